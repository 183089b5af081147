#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"

#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"
#include "final-cut-agent/workspace/WorkspaceFiles.h"
#include "platform/foundation/FileOps.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <utility>

namespace quorvel {

namespace {

struct DocFree {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
using DocPointer = std::unique_ptr<xmlDoc, DocFree>;

bool isElement(const xmlNode *node, const char *name)
{
    return node != nullptr && node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, BAD_CAST name);
}

std::optional<QString> attributeText(xmlNode *node, const char *name)
{
    xmlChar *value = xmlGetProp(node, BAD_CAST name);
    if (value == nullptr)
        return std::nullopt;
    QString text = QString::fromUtf8(reinterpret_cast<const char *>(value));
    xmlFree(value);
    return text;
}

std::optional<QString> nonEmpty(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

struct ProjectCandidate {
    xmlNode *event;
    xmlNode *project;
};

QList<ProjectCandidate> projectCandidates(xmlNode *library, const std::optional<QString> &projectName,
                                          const std::optional<QString> &eventName)
{
    QList<ProjectCandidate> candidates;
    for (xmlNode *event = library->children; event != nullptr; event = event->next) {
        if (!isElement(event, "event"))
            continue;
        if (eventName) {
            const std::optional<QString> name = attributeText(event, "name");
            if (!name || name->trimmed() != *eventName)
                continue;
        }
        for (xmlNode *project = event->children; project != nullptr; project = project->next) {
            if (!isElement(project, "project"))
                continue;
            if (projectName && attributeText(project, "name").value_or(QString()).trimmed() != *projectName)
                continue;
            candidates.append(ProjectCandidate{event, project});
        }
    }
    return candidates;
}

// Parsed as exported: whitespace, entities as references, CDATA and character references
// kept; no DTD loading and no network.
DocPointer parseExport(const QString &libraryXML)
{
    const QByteArray bytes = libraryXML.toUtf8();
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    return DocPointer(xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8", options));
}

xmlNode *newElementWithAttributesOf(xmlDoc *doc, const char *name, xmlNode *source, const QString &failure)
{
    xmlNode *element = xmlNewDocNode(doc, nullptr, BAD_CAST name, nullptr);
    if (element == nullptr)
        throw WorkspaceError::invalidFCPXML(failure);
    if (source->properties != nullptr) {
        element->properties = xmlCopyPropList(element, source->properties);
        if (element->properties == nullptr) {
            xmlFreeNode(element);
            throw WorkspaceError::invalidFCPXML(failure);
        }
    }
    return element;
}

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

QString serialisedProjectDocument(xmlDoc *exportDoc, xmlNode *exportRoot, xmlNode *library,
                                  const ProjectCandidate &chosen)
{
    const char *version = exportDoc->version ? reinterpret_cast<const char *>(exportDoc->version) : "1.0";
    DocPointer out(xmlNewDoc(BAD_CAST version));
    const char *encoding = exportDoc->encoding ? reinterpret_cast<const char *>(exportDoc->encoding) : "UTF-8";
    out->encoding = xmlStrdup(BAD_CAST encoding);

    xmlNode *root = newElementWithAttributesOf(out.get(), "fcpxml", exportRoot,
                                               QStringLiteral("Could not copy FCPXML root attribute."));
    xmlDocSetRootElement(out.get(), root);
    for (xmlNode *child = exportRoot->children; child != nullptr; child = child->next) {
        if (isElement(child, "resources"))
            xmlAddChild(root, copiedXMLNode(child, out.get(), QStringLiteral("resources element")));
    }
    xmlNode *newLibrary = newElementWithAttributesOf(out.get(), "library", library,
                                                     QStringLiteral("Could not copy library attribute."));
    xmlAddChild(root, newLibrary);
    xmlNode *newEvent = newElementWithAttributesOf(out.get(), "event", chosen.event,
                                                   QStringLiteral("Could not copy event attribute."));
    xmlAddChild(newEvent, copiedXMLNode(chosen.project, out.get(), QStringLiteral("project element")));
    xmlAddChild(newLibrary, newEvent);

    xmlChar *bytes = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(out.get(), &bytes, &size, "UTF-8", 1);
    std::optional<QString> text =
        bytes ? WorkspaceFiles::strictUtf8(QByteArray(reinterpret_cast<const char *>(bytes), size)) : std::nullopt;
    xmlFree(bytes);
    if (!text)
        throw WorkspaceError::invalidFCPXML(QStringLiteral("Could not serialize active Project XML."));
    return *text;
}

} // namespace

std::optional<ExtractedProjectXML> QuorvelFinalCutWorkspaceService::extractProjectXML(
    const QString &libraryXML, const std::optional<QString> &projectName, const std::optional<QString> &eventName,
    const std::optional<QString> &scope)
{
    if (scope) {
        const QString kind = scope->trimmed().toLower();
        if (kind == QLatin1String("library") || kind == QLatin1String("event"))
            return std::nullopt;
    }
    DocPointer doc = parseExport(libraryXML);
    if (!doc)
        throw WorkspaceError::invalidFCPXML(QStringLiteral("Could not parse raw exporter XML."));
    xmlNode *root = xmlDocGetRootElement(doc.get());
    if (!isElement(root, "fcpxml"))
        throw WorkspaceError::invalidFCPXML(QStringLiteral("Missing <fcpxml> root element."));
    xmlNode *library = root->children;
    while (library != nullptr && !isElement(library, "library"))
        library = library->next;
    if (library == nullptr)
        throw WorkspaceError::invalidFCPXML(QStringLiteral("Missing <library> element."));

    const std::optional<QString> wantedProject = nonEmpty(projectName);
    const std::optional<QString> wantedEvent = nonEmpty(eventName);
    const QList<ProjectCandidate> candidates = projectCandidates(library, wantedProject, wantedEvent);
    if (candidates.size() != 1) {
        if (!wantedProject)
            throw WorkspaceError::missingCurrentProjectName();
        if (candidates.isEmpty())
            throw WorkspaceError::activeProjectNotFound(*wantedProject, wantedEvent);
        throw WorkspaceError::activeProjectAmbiguous(*wantedProject, wantedEvent);
    }
    const ProjectCandidate &chosen = candidates.first();
    std::optional<QString> resolvedName = nonEmpty(attributeText(chosen.project, "name"));
    if (!resolvedName)
        resolvedName = wantedProject;

    const QString serialised = serialisedProjectDocument(doc.get(), root, library, chosen);
    return ExtractedProjectXML{FCPXMLProfileService::canonicalXMLString(serialised), resolvedName};
}

QString QuorvelFinalCutWorkspaceService::projectXML(const QString &libraryXML, const QString &projectName,
                                                    const std::optional<QString> &eventName)
{
    const QString name = projectName.trimmed();
    if (name.isEmpty())
        throw WorkspaceError::missingCurrentProjectName();
    return extractProjectXML(libraryXML, name, eventName, QStringLiteral("project"))->xml;
}

QString QuorvelFinalCutWorkspaceService::readCurrentProjectXML(const QString &workspacePath)
{
    const QuorvelFinalCutWorkspaceMetadata metadata = loadMetadata(workspacePath);
    const QString relative = metadata.authoritativeDocument.path.trimmed();
    const QString lower = relative.toLower();
    if (lower == QLatin1String("fcp/current_project.fcpxml") || lower == QLatin1String("current_project.fcpxml"))
        throw WorkspaceError::rejectedSharedSnapshotPath(relative);
    const QString file = QuorvelFinalCutWorkspacePaths(workspacePath).join(relative);
    if (!FileOps::itemExists(file))
        throw WorkspaceError::missingCurrentXML(file);
    const std::optional<QString> text = WorkspaceFiles::strictUtf8(WorkspaceFiles::readWholeFile(file));
    if (!text)
        throw WorkspaceError::unreadableUTF8(file);
    return *text;
}

QString QuorvelFinalCutWorkspaceService::writeFCPXMLDocument(const QString &workspacePath, const QString &name,
                                                             const QString &xml)
{
    loadMetadata(workspacePath);
    const QString relative = fcpxmlFileName(name);
    const QString canonical = FCPXMLProfileService::canonicalXMLString(xml);
    const QuorvelFinalCutWorkspacePaths paths(workspacePath);
    WorkspaceFiles::writeInsideWorkspace(paths.root, paths.join(relative), canonical.toUtf8());
    return canonical;
}

} // namespace quorvel
