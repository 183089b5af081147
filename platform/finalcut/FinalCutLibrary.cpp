/*
 * Keeps a library bundle as an in-memory XML tree and hands out raw nodes of it for lookup and
 * editing. A library comes from open(), which parses the catalogue inside the bundle, or from
 * create(), which builds an empty one; changes then stay in memory until save() writes the
 * catalogue and the databases. The nodes belong to the document held by the library object, so
 * they must not be used after it is gone.
 */
#include "platform/finalcut/FinalCutLibrary.h"

#include "platform/finalcut/FinalCutError.h"
#include "platform/finalcut/LibraryDatabases.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UuidText.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <functional>

namespace quorvel {

namespace {

// Visits descendants in document order, parents before children, and leaves out the starting node;
// null visits nothing. The next sibling is read after the visit, so the visitor may change
// attributes but must not unlink or free the node.
void forEachLibraryElement(xmlNodePtr node, const std::function<void(xmlNodePtr)> &visit)
{
    for (xmlNodePtr child = node ? node->children : nullptr; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        visit(child);
        forEachLibraryElement(child, visit);
    }
}

} // namespace

QString elementName(xmlNodePtr element)
{
    return Xml::attribute(element, "name").value_or(QString());
}

// Reads "5s" as 5 and "1001/30000s" as about 0.0334. A missing "s", a second slash, a bad number
// or a denominator that is not positive gives 0, which cannot be told from a real zero time.
double fcpxmlSeconds(const QString &text)
{
    if (!text.endsWith(QLatin1Char('s')))
        return 0;
    const auto parts = text.chopped(1).split(QLatin1Char('/'));
    bool ok = false;
    const double numerator = parts.value(0).toDouble(&ok);
    if (!ok || parts.size() > 2)
        return 0;
    if (parts.size() == 2) {
        const double denominator = parts[1].toDouble(&ok);
        return ok && denominator > 0 ? numerator / denominator : 0;
    }
    return numerator;
}

FinalCutLibrary::FinalCutLibrary(QString path, std::unique_ptr<XmlDocument> document)
    : m_path(std::move(path)), m_document(std::move(document))
{
}
// Moving hands over the document without copying the tree, so nodes obtained earlier stay valid
// with the new owner.
FinalCutLibrary::FinalCutLibrary(FinalCutLibrary &&) noexcept = default;
FinalCutLibrary &FinalCutLibrary::operator=(FinalCutLibrary &&) noexcept = default;
FinalCutLibrary::~FinalCutLibrary() = default;

QString FinalCutLibrary::truthPath(const QString &bundlePath)
{
    return bundlePath + QStringLiteral("/.standin/library.fcpxml");
}

QString FinalCutLibrary::libraryDatabasePath(const QString &bundlePath)
{
    return bundlePath + QStringLiteral("/CurrentVersion.flexolibrary");
}

FinalCutLibrary FinalCutLibrary::open(const QString &bundlePath)
{
    const QString path = Paths::standardized(QFileInfo(bundlePath).absoluteFilePath());
    if (!QFileInfo(path).isDir())
        throw FinalCutError(FinalCutError::Kind::libraryNotFound, path);
    std::unique_ptr<XmlDocument> document;
    try {
        // Whitespace between elements is dropped because libxml2 does not indent around such text
        // nodes, and save() asks for formatted output.
        document = std::make_unique<XmlDocument>(XmlDocument::parseFile(truthPath(path), {.keepBlankNodes = false}));
    } catch (const XmlError &error) {
        throw FinalCutError(FinalCutError::Kind::libraryUnreadable, error.description());
    }
    FinalCutLibrary library(path, std::move(document));
    // Must precede rebaseLocation(), which uses the library element without a null test.
    if (!library.libraryElement())
        throw FinalCutError(FinalCutError::Kind::libraryUnreadable, QStringLiteral("the catalogue has no library"));
    library.rebaseLocation();
    return library;
}

// Touches no files; the bundle's catalogue appears with the first save().
FinalCutLibrary FinalCutLibrary::create(const QString &bundlePath)
{
    const QString path = Paths::standardized(QFileInfo(bundlePath).absoluteFilePath());
    auto document = std::make_unique<XmlDocument>();
    xmlNodePtr root = xmlNewNode(nullptr, BAD_CAST "fcpxml");
    document->setRoot(root);
    Xml::setAttribute(root, "version", QString::fromLatin1(fcpxmlVersion));
    xmlNewChild(root, nullptr, BAD_CAST "resources", nullptr);
    xmlNodePtr library = xmlNewChild(root, nullptr, BAD_CAST "library", nullptr);
    FinalCutLibrary result(path, std::move(document));
    // The location comes from the stored path, so it can be set only once the object exists.
    Xml::setAttribute(library, "location", result.locationURL());
    return result;
}

QString FinalCutLibrary::name() const
{
    QString base = QFileInfo(m_path).fileName();
    // ".fcpbundle" is 10 characters long: "Holiday.fcpbundle" becomes "Holiday", and other names
    // are returned whole.
    if (base.endsWith(QLatin1String(".fcpbundle")))
        base.chop(10);
    return base;
}

QString FinalCutLibrary::locationURL() const
{
    return Paths::fileURLText(m_path, true);
}

// Although const, this may change the document: a missing resources element is created just before
// the library, so the result can be filled at once.
xmlNodePtr FinalCutLibrary::resourcesElement() const
{
    auto found = Xml::childElements(m_document->root(), "resources");
    if (!found.empty())
        return found.front();
    return xmlAddPrevSibling(libraryElement(), xmlNewNode(nullptr, BAD_CAST "resources"));
}

xmlNodePtr FinalCutLibrary::libraryElement() const
{
    auto found = Xml::childElements(m_document->root(), "library");
    return found.empty() ? nullptr : found.front();
}

std::vector<xmlNodePtr> FinalCutLibrary::events() const
{
    return Xml::childElements(libraryElement(), "event");
}

std::vector<xmlNodePtr> FinalCutLibrary::projects(xmlNodePtr event) const
{
    return Xml::childElements(event, "project");
}

// Whatever element is not a project counts as a clip, whatever its kind.
std::vector<xmlNodePtr> FinalCutLibrary::clips(xmlNodePtr event) const
{
    std::vector<xmlNodePtr> result;
    for (xmlNodePtr child : Xml::childElements(event))
        if (Xml::name(child) != QLatin1String("project"))
            result.push_back(child);
    return result;
}

// The match is exact and the first one wins; a later event of the same name is not reached.
xmlNodePtr FinalCutLibrary::findEvent(const QString &name) const
{
    for (xmlNodePtr event : events())
        if (elementName(event) == name)
            return event;
    return nullptr;
}

xmlNodePtr FinalCutLibrary::resource(const QString &id) const
{
    for (xmlNodePtr item : Xml::childElements(resourcesElement()))
        if (Xml::attribute(item, "id") == id)
            return item;
    return nullptr;
}

// Does not look for an event of the same name; callers that want unique names call findEvent()
// first.
xmlNodePtr FinalCutLibrary::addEvent(const QString &name)
{
    xmlNodePtr event = xmlNewChild(libraryElement(), nullptr, BAD_CAST "event", nullptr);
    Xml::setAttribute(event, "name", name);
    Xml::setAttribute(event, "uid", uuidText(QUuid::createUuid()));
    return event;
}

// A slash would start a subfolder, so "A/B" becomes "A:B". Empty, "." and ".." would name the
// bundle itself or its parent, hence the fixed name.
QString FinalCutLibrary::eventFolder(xmlNodePtr event) const
{
    QString folder = elementName(event);
    folder.replace(QLatin1Char('/'), QLatin1Char(':'));
    if (folder.isEmpty() || folder == QLatin1String(".") || folder == QLatin1String(".."))
        folder = QStringLiteral("Untitled Event");
    return m_path + QLatin1Char('/') + folder;
}

QString FinalCutLibrary::mediaFolder(xmlNodePtr event) const
{
    return eventFolder(event) + QStringLiteral("/Original Media");
}

void FinalCutLibrary::rebaseLocation()
{
    xmlNodePtr library = libraryElement();
    const QString old = Xml::attribute(library, "location").value_or(QString());
    const QString current = locationURL();
    if (old == current)
        return;
    Xml::setAttribute(library, "location", current);
    // Every string starts with an empty prefix, so going on would put the new location in front of
    // each src.
    if (old.isEmpty())
        return;
    // Media kept inside the bundle moved with it.
    forEachLibraryElement(resourcesElement(), [&](xmlNodePtr element) {
        // Only the prefix is exchanged: old + "E/x.mov" becomes current + "E/x.mov". Media outside
        // the old location keeps its src.
        auto src = Xml::attribute(element, "src");
        if (src && src->startsWith(old))
            Xml::setAttribute(element, "src", current + src->mid(old.size()));
    });
}

void FinalCutLibrary::save() const
{
    try {
        QDir().mkpath(m_path + QStringLiteral("/.standin"));
        // The catalogue goes first, so if writing the databases fails, the new catalogue is
        // already on disk.
        AtomicFile::write(truthPath(m_path), m_document->toBytes({.format = true}));
        LibraryDatabases::write(*this);
    } catch (const FinalCutError &) {
        throw;
    } catch (const std::exception &error) {
        throw FinalCutError(FinalCutError::Kind::saveFailed, QString::fromUtf8(error.what()));
    }
}

} // namespace quorvel
