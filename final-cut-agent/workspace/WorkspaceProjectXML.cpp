/*
 * Cuts a single project out of a whole library export as a small FCPXML document of its own, and
 * reads or writes the FCPXML files kept in a workspace. Extraction parses the export, narrows the
 * projects of the first library by event and project name, insists on one match, then rebuilds the
 * path from root to project in a new document and returns its canonical text. An export that
 * cannot be parsed, matched or copied ends in a WorkspaceError, while a library or event scope
 * gives an empty result. The file methods resolve paths against the workspace root and go through
 * WorkspaceFiles, which checks them against that root.
 */
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"

#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"
#include "platform/foundation/NonEmptyTrimmed.h"
#include "final-cut-agent/workspace/WorkspaceFiles.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/XmlDocument.h"

#include <libxml/tree.h>

namespace quorvel {

namespace {

// A null node counts as no match, so a document's root can be passed without a test of its own.
// The comparison takes the local name alone and ignores any namespace.
bool isElement(const xmlNode *node, const char *name)
{
    return node != nullptr && node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, BAD_CAST name);
}

// Both pointers are borrowed from the parsed export and die with its document. The event is kept
// beside the project because the rebuilt document needs the event's attributes too.
struct ProjectCandidate {
    xmlNode *event;
    xmlNode *project;
};

// An absent filter matches everything. Names from the XML are trimmed before the comparison but
// the filters are not, so callers pass them trimmed already: " Cut 1 " in the export matches the
// filter "Cut 1", while "cut 1" does not, because case counts.
QList<ProjectCandidate> projectCandidates(xmlNode *library, const std::optional<QString> &projectName,
                                          const std::optional<QString> &eventName)
{
    QList<ProjectCandidate> candidates;
    for (xmlNode *event : Xml::childElements(library, "event")) {
        if (eventName) {
            const std::optional<QString> name = Xml::attribute(event, "name");
            if (!name || Text::trimmingWhitespaceAndNewlines(*name) != *eventName)
                continue;
        }
        for (xmlNode *project : Xml::childElements(event, "project")) {
            // A project without a name is compared as an empty string, so it fails any non-empty
            // filter.
            if (projectName && Text::trimmingWhitespaceAndNewlines(Xml::attribute(project, "name").value_or(QString())) != *projectName)
                continue;
            candidates.append(ProjectCandidate{event, project});
        }
    }
    return candidates;
}

// Makes a shallow copy: the attributes of the source but none of its children. The result is not
// linked into the tree yet, so the caller has to attach it.
xmlNode *newElementWithAttributesOf(xmlDoc *doc, const char *name, xmlNode *source, const QString &failure)
{
    xmlNode *element = xmlNewDocNode(doc, nullptr, BAD_CAST name, nullptr);
    if (element == nullptr)
        throw WorkspaceError::invalidFCPXML(failure);
    if (source->properties != nullptr) {
        // xmlCopyPropList sets the parent of the copied attributes but does not hang the list on
        // the element, hence the assignment.
        element->properties = xmlCopyPropList(element, source->properties);
        if (element->properties == nullptr) {
            // The element has no parent at this point, so freeing the document would not release
            // it.
            xmlFreeNode(element);
            throw WorkspaceError::invalidFCPXML(failure);
        }
    }
    return element;
}

// Copies the node with its whole subtree, allocated for the target document. The copy has no
// parent until the caller links it.
xmlNode *copiedXMLNode(xmlNode *node, xmlDoc *doc, const QString &what)
{
    xmlNode *copy = xmlDocCopyNode(node, doc, 1);
    if (copy == nullptr || copy->type != XML_ELEMENT_NODE) {
        if (copy != nullptr)
            xmlFreeNode(copy);
        throw WorkspaceError::invalidFCPXML(QStringLiteral("Could not copy ") + what + QLatin1Char('.'));
    }
    return copy;
}

// Rebuilds only the path that leads to the chosen project: root, library and event are copied with
// their attributes alone, which leaves out sibling events and projects. The resources elements are
// copied whole, whether or not the project refers to every entry in them.
QString serialisedProjectDocument(xmlDoc *exportDoc, xmlNode *exportRoot, xmlNode *library,
                                  const ProjectCandidate &chosen)
{
    XmlDocument document;
    xmlDoc *out = document.get();
    if (exportDoc->version != nullptr) {
        // The document owns its version string, so the default is freed first and the export's
        // string is duplicated. Sharing the pointer would have both documents free the same
        // memory.
        xmlFree(const_cast<xmlChar *>(out->version));
        out->version = xmlStrdup(exportDoc->version);
    }
    out->encoding = xmlStrdup(exportDoc->encoding != nullptr ? exportDoc->encoding : BAD_CAST "UTF-8");

    xmlNode *root = newElementWithAttributesOf(out, "fcpxml", exportRoot,
                                               QStringLiteral("Could not copy FCPXML root attribute."));
    document.setRoot(root);
    for (xmlNode *resources : Xml::childElements(exportRoot, "resources"))
        xmlAddChild(root, copiedXMLNode(resources, out, QStringLiteral("resources element")));
    xmlNode *newLibrary = newElementWithAttributesOf(out, "library", library,
                                                     QStringLiteral("Could not copy library attribute."));
    xmlAddChild(root, newLibrary);
    xmlNode *newEvent = newElementWithAttributesOf(out, "event", chosen.event,
                                                   QStringLiteral("Could not copy event attribute."));
    xmlAddChild(newEvent, copiedXMLNode(chosen.project, out, QStringLiteral("project element")));
    xmlAddChild(newLibrary, newEvent);

    const std::optional<QString> text = Text::strictUtf8(document.toBytes(XmlSerializeOptions{.format = true}));
    if (!text)
        throw WorkspaceError::invalidFCPXML(QStringLiteral("Could not serialize active Project XML."));
    return *text;
}

} // namespace

// Leaves early for a scope that names no project; an absent scope or any other word goes on as a
// project extraction.
std::optional<ExtractedProjectXML> QuorvelFinalCutWorkspaceService::extractProjectXML(
    const QString &libraryXML, const std::optional<QString> &projectName, const std::optional<QString> &eventName,
    const std::optional<QString> &scope)
{
    if (scope) {
        // Trimming and lower case make " Library " count as "library". This comes before parsing,
        // so such a scope gives an empty result even for malformed XML.
        const QString kind = Text::trimmingWhitespaceAndNewlines(*scope).toLower();
        if (kind == QLatin1String("library") || kind == QLatin1String("event"))
            return std::nullopt;
    }
    // Declared outside the try block because the node pointers used further down point into this
    // tree.
    XmlDocument doc;
    try {
        // Kept as exported: whitespace, entity and character references, CDATA.
        doc = XmlDocument::parse(libraryXML.toUtf8(), XmlParseOptions{.keepBlankNodes = true});
    } catch (const XmlError &) {
        throw WorkspaceError::invalidFCPXML(QStringLiteral("Could not parse raw exporter XML."));
    }
    xmlNode *root = doc.root();
    if (!isElement(root, "fcpxml"))
        throw WorkspaceError::invalidFCPXML(QStringLiteral("Missing <fcpxml> root element."));
    const std::vector<xmlNode *> libraries = Xml::childElements(root, "library");
    if (libraries.empty())
        throw WorkspaceError::invalidFCPXML(QStringLiteral("Missing <library> element."));

    const std::optional<QString> wantedProject = nonEmptyTrimmed(projectName);
    const std::optional<QString> wantedEvent = nonEmptyTrimmed(eventName);
    // Projects in any further library element are not searched.
    xmlNode *library = libraries.front();
    const QList<ProjectCandidate> candidates = projectCandidates(library, wantedProject, wantedEvent);
    // Without a wanted name, a library holding a single project is still accepted, and none or
    // several means the name is needed. With a name, none is "not found" and several is
    // "ambiguous": "Cut 1" in two events fails until an event name narrows it to one.
    if (candidates.size() != 1) {
        if (!wantedProject)
            throw WorkspaceError::missingCurrentProjectName();
        if (candidates.isEmpty())
            throw WorkspaceError::activeProjectNotFound(*wantedProject, wantedEvent);
        throw WorkspaceError::activeProjectAmbiguous(*wantedProject, wantedEvent);
    }
    const ProjectCandidate &chosen = candidates.first();
    // The document's own spelling wins. A sole project without a name, picked with no name filter,
    // leaves the resolved name absent.
    std::optional<QString> resolvedName = nonEmptyTrimmed(Xml::attribute(chosen.project, "name"));
    if (!resolvedName)
        resolvedName = wantedProject;

    const QString serialised = serialisedProjectDocument(doc.get(), root, library, chosen);
    return ExtractedProjectXML{FCPXMLProfileService::canonicalXMLString(serialised), resolvedName};
}

QString QuorvelFinalCutWorkspaceService::projectXML(const QString &libraryXML, const QString &projectName,
                                                    const std::optional<QString> &eventName)
{
    // A blank name is refused here because the extraction would otherwise drop the filter and
    // accept whichever project stands alone.
    const QString name = Text::trimmingWhitespaceAndNewlines(projectName);
    if (name.isEmpty())
        throw WorkspaceError::missingCurrentProjectName();
    // The fixed "project" scope never takes the branch that returns nothing, so the result can be
    // dereferenced directly.
    return extractProjectXML(libraryXML, name, eventName, QStringLiteral("project"))->xml;
}

QString QuorvelFinalCutWorkspaceService::readCurrentProjectXML(const QString &workspacePath)
{
    const QuorvelFinalCutWorkspaceMetadata metadata = loadMetadata(workspacePath);
    const QString relative = Text::trimmingWhitespaceAndNewlines(metadata.authoritativeDocument.path);
    const QString lower = relative.toLower();
    // The shared snapshot is refused as an authoritative document, in any mix of upper and lower
    // case.
    if (lower == QLatin1String("fcp/current_project.fcpxml") || lower == QLatin1String("current_project.fcpxml"))
        throw WorkspaceError::rejectedSharedSnapshotPath(relative);
    const QuorvelFinalCutWorkspacePaths paths(workspacePath);
    const QString file = paths.join(relative);
    // The metadata file may be written by the agent: its path never reads outside the workspace.
    WorkspaceFiles::requireInsideWorkspace(paths.root, file);
    // Existence is tested after the containment check, so a path that fails that check is not
    // probed on disk.
    if (!FileOps::itemExists(file))
        throw WorkspaceError::missingCurrentXML(file);
    const std::optional<QString> text = Text::strictUtf8(BoundedFile::read(file, WorkspaceFiles::largeFileCap));
    if (!text)
        throw WorkspaceError::unreadableUTF8(file);
    return *text;
}

QString QuorvelFinalCutWorkspaceService::writeFCPXMLDocument(const QString &workspacePath, const QString &name,
                                                             const QString &xml)
{
    // The metadata itself is not used. The call stands first so that a throw from it ends the
    // method before anything is written.
    loadMetadata(workspacePath);
    const QString relative = fcpxmlFileName(name);
    const QString canonical = FCPXMLProfileService::canonicalXMLString(xml);
    const QuorvelFinalCutWorkspacePaths paths(workspacePath);
    WorkspaceFiles::writeInsideWorkspace(paths.root, paths.join(relative), canonical.toUtf8());
    // The caller gets the text that was stored, which may differ from the text it passed in.
    return canonical;
}

} // namespace quorvel
