#pragma once

#include "Quorvel/editor/services/fcpxml-export/FCPXMLSemanticPlan.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace quorvel {

// Declared only: the editor demo reads this header beside the agent's FCPXML element, whose
// name the writer's own element tree in FCPXMLTimeValues.h shares.
struct FCPXMLFraction;

// The FCPXML 1.14 document of a plan, as UTF-8: resources (sequence format, effects, image and
// source formats, assets), one event with the project, whose spine holds the primary storyline
// with every other track connected to it, and the event clips. Built as a libxml2 tree, so every
// text and attribute is escaped by the library; characters XML 1.0 forbids are dropped from
// texts and names, so the document always parses. Every plan gives a document.
namespace FCPXMLSemanticWriter {

QByteArray write(const FCPXMLSemanticPlan &plan);

// The track whose items become the primary storyline: a full-frame picture track on a lane
// above, whose clips do not overlap by more than a frame; the lowest such lane. None when no
// track qualifies (the spine is then one gap holding every track).
std::optional<FCPXMLSemanticPlan::Track> primaryTrack(const FCPXMLSemanticPlan &plan);
bool isUpperConnectedTrack(const FCPXMLSemanticPlan::Track &track, const QUuid &primaryID);

// Where a story element starts inside its source: stills at one hour, plain retimed clips at 0.
qint64 clipStartFrames(const FCPXMLSemanticPlan::StoryElement &story, const FCPXMLSemanticPlan &plan);
// The start on the media's own grid, in project frames (a fraction of one where the grids
// differ); none where the start is written from the project's frames.
std::optional<FCPXMLFraction> exactClipStart(const FCPXMLSemanticPlan::StoryElement &story, const FCPXMLSemanticPlan &plan);
// The `start` text of a story element's media clip.
QString clipStartText(const FCPXMLSemanticPlan::StoryElement &story, const FCPXMLSemanticPlan &plan);
// The note with the element's metadata appended, for elements that carry no metadata element.
QString noteText(const FCPXMLSemanticPlan::StoryElement &story);
// "quorvel-" and 32 hex digits of the SHA-256 of the URL's encoded text: the same file gets the
// same identifier in every export.
QString assetIdentifier(const QUrl &url);
// The text without the characters XML 1.0 cannot hold (controls other than tab, line feed and
// carriage return, lone surrogates, U+FFFE and U+FFFF).
QString xmlSafeText(const QString &text);

} // namespace FCPXMLSemanticWriter

} // namespace quorvel
