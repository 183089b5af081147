#pragma once

// Internal to the semantic writer's sources: libxml2 stays out of every other header.

#include "Quorvel/editor/services/fcpxml-export/FCPXMLSemanticPlan.h"

#include <QList>
#include <QString>

#include <libxml/tree.h>

namespace quorvel::FCPXMLSemanticWriter {

// A new element that belongs to no parent yet.
xmlNodePtr newElement(const char *name);
// A new element appended as the last child of parent.
xmlNodePtr appendElement(xmlNodePtr parent, const char *name);
// Appends (or, for a name already there, replaces in place) an attribute; the value is made
// XML-safe and escaped by libxml2 when written.
void setAttribute(xmlNodePtr element, const char *name, const QString &value);
// Appends text content, made XML-safe and escaped by libxml2 when written.
void appendText(xmlNodePtr element, const QString &text);

// Clip elements (no offset, lane or parent set here).
xmlNodePtr storyElementNode(const FCPXMLSemanticPlan::StoryElement &story, const FCPXMLSemanticPlan &plan);
xmlNodePtr assetClipElement(const FCPXMLSemanticPlan::StoryElement &story, const FCPXMLSemanticPlan &plan);
xmlNodePtr videoElement(const FCPXMLSemanticPlan::StoryElement &story, const FCPXMLSemanticPlan &plan);
xmlNodePtr titleElement(const FCPXMLSemanticPlan::StoryElement &story, const FCPXMLSemanticPlan &plan);
xmlNodePtr captionElement(const FCPXMLSemanticPlan::StoryElement &story, const FCPXMLSemanticPlan &plan);

// Effects, metadata and event clips.
void appendTransitionFilters(const FCPXMLNativeMappingRegistry::TransitionMapping &mapping, xmlNodePtr transition);
void appendVideoFilters(const FCPXMLSemanticPlan::StoryElement &story, xmlNodePtr element);
void appendMetadata(const QList<FCPXMLSemanticPlan::MetadataPair> &pairs, xmlNodePtr element);
void appendEventClips(const FCPXMLSemanticPlan &plan, xmlNodePtr event);

// The spine of the sequence: the primary storyline and everything connected to it.
void appendSpineContent(const FCPXMLSemanticPlan &plan, const FCPXMLSemanticPlan::Track &primary, xmlNodePtr spine);
void appendTimelineGap(const FCPXMLSemanticPlan &plan, xmlNodePtr spine);

const FCPXMLSemanticPlan::Resource *resourceNamed(const FCPXMLSemanticPlan &plan, const std::optional<QString> &id);

} // namespace quorvel::FCPXMLSemanticWriter
