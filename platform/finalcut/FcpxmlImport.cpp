/*
 * Merges an FCPXML document into a library's tree in two phases. The first maps each incoming
 * resource to an id in the library, lists the items with the event each goes to and checks their
 * references; an error there ends the run with the library unchanged. The second copies in the new
 * resources and then the items, rewriting references through the rename table filled by the first.
 * A document that cannot be parsed or has the wrong root comes back as a report holding the error.
 */
#include "platform/finalcut/FcpxmlImport.h"

#include "platform/finalcut/FinalCutLibrary.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UuidText.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

namespace quorvel {

namespace {

// The attributes that hold resource ids. Checking and renaming both walk this list, so a name
// added here is covered by both.
const char *referenceAttributes[] = {"ref", "format"};

// Whether an element's references name resources: a text run's "ref" names the text style
// defined beside it in its title or caption, and a media-rep holds none.
bool refersToResources(xmlNodePtr element)
{
    const QString name = Xml::name(element);
    return name != QLatin1String("media-rep") && name != QLatin1String("text-style");
}

// The node itself is visited too, so a reference on an item's own element is handled like those
// nested in it.
void forEachElement(xmlNodePtr node, const std::function<void(xmlNodePtr)> &visit)
{
    visit(node);
    for (xmlNodePtr child = node->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            forEachElement(child, visit);
}

// Good for a single run, since its id sets, rename table and report are not reset. It keeps
// references to the library and the progress observer, which must outlive it.
class Merger {
public:
    Merger(FinalCutLibrary &library, const FcpxmlImport::ProgressObserver &progress, const FcpxmlImportOptions &options)
        : m_library(library), m_progress(progress), m_options(options)
    {
        for (xmlNodePtr item : Xml::childElements(library.resourcesElement())) {
            if (auto id = Xml::attribute(item, "id"))
                m_takenIds.insert(*id);
            if (auto uid = Xml::attribute(item, "uid"))
                m_idByUid.insert(*uid, Xml::attribute(item, "id").value_or(QString()));
        }
    }

    // A null root returns the report as it stands, which is how merge hands back a parse failure.
    FcpxmlImportReport run(xmlNodePtr root, xmlNodePtr targetEvent)
    {
        if (!root)
            return m_report;
        // All ids of the document are reserved before any is mapped, so that a fresh id cannot
        // equal one a later resource still uses. If the library has r1 and r2 and the document
        // brings different resources r1, r2 and r3, its r1 becomes r4, its r2 becomes r5 and r3
        // stays.
        for (xmlNodePtr resources : Xml::childElements(root, "resources"))
            for (xmlNodePtr item : Xml::childElements(resources))
                if (auto id = Xml::attribute(item, "id"))
                    m_reservedIds.insert(*id);
        report(QStringLiteral("Reading resources"));
        std::vector<xmlNodePtr> newResources;
        for (xmlNodePtr resources : Xml::childElements(root, "resources"))
            for (xmlNodePtr item : Xml::childElements(resources))
                mapResource(item, newResources);

        // Items and the event each goes to, collected before anything is changed.
        std::vector<std::pair<QString, xmlNodePtr>> placements;  // event name ("" = target/default)
        for (xmlNodePtr child : Xml::childElements(root)) {
            const QString kind = Xml::name(child);
            if (kind == QLatin1String("resources"))
                continue;
            if (kind == QLatin1String("library")) {
                for (xmlNodePtr event : Xml::childElements(child, "event"))
                    placeEvent(event, placements);
            } else if (kind == QLatin1String("event")) {
                placeEvent(child, placements);
            } else {
                // An item outside any event has an empty name here, and eventFor chooses its
                // event.
                placements.emplace_back(QString(), child);
            }
        }
        for (const auto &placement : placements)
            checkReferences(placement.second, newResources);
        for (xmlNodePtr item : newResources)
            checkReferences(item, newResources);
        // Nothing below undoes a partial merge, so a check that can refuse the document belongs
        // above this point. All errors are gathered first, so one report lists them together.
        if (!m_report.errors.isEmpty())
            return m_report;

        for (xmlNodePtr item : newResources) {
            xmlNodePtr copy = xmlCopyNode(item, 1);
            renameReferences(copy);
            // The resource's own id is set separately because renameReferences changes only ref
            // and format. An id without an entry in the table stays as it is.
            if (auto id = Xml::attribute(copy, "id"))
                Xml::setAttribute(copy, "id", m_renamed.value(*id, *id));
            // The library's tree owns the copy from here on; the source node stays with the parsed
            // document.
            xmlAddChild(m_library.resourcesElement(), copy);
            checkMedia(copy);
        }
        for (const auto &[eventName, item] : placements)
            place(eventName, item, targetEvent);
        return m_report;
    }

    // Public so that merge can record a failure before run is called.
    void error(const QString &text) { m_report.errors << text; }

private:
    void report(const QString &message)
    {
        if (m_progress)
            m_progress(message);
    }

    // A warning goes both into the report and to the progress observer, and does not stop the
    // import.
    void warn(const QString &text)
    {
        m_report.warnings << text;
        report(text);
    }

    QString nextFreeId()
    {
        for (int n = 1;; ++n) {
            const QString id = QStringLiteral("r%1").arg(n);
            if (!m_takenIds.contains(id) && !m_reservedIds.contains(id))
                return id;
        }
    }

    // A resource is shared by uid, shared by equal content, or imported, under a fresh id when its
    // own is taken. In each case its document id ends up in m_renamed or m_importedIds, which is
    // what checkReferences accepts. Only imported ones join newResources.
    void mapResource(xmlNodePtr item, std::vector<xmlNodePtr> &newResources)
    {
        const QString id = Xml::attribute(item, "id").value_or(QString());
        if (id.isEmpty()) {
            error(QStringLiteral("A <%1> resource has no id.").arg(Xml::name(item)));
            return;
        }
        const auto uid = Xml::attribute(item, "uid");
        if (uid && m_idByUid.contains(*uid)) {
            m_renamed.insert(id, m_idByUid.value(*uid));
            return;
        }
        // A resource without a uid that the library already holds as it is (a format, most
        // often) is shared rather than copied again.
        if (!uid) {
            if (const QString existing = identicalResource(item); !existing.isEmpty()) {
                m_renamed.insert(id, existing);
                return;
            }
        }
        if (m_takenIds.contains(id)) {
            const QString fresh = nextFreeId();
            m_renamed.insert(id, fresh);
            m_takenIds.insert(fresh);
        } else {
            m_takenIds.insert(id);
        }
        m_importedIds.insert(id);
        newResources.push_back(item);
    }

    // The id of a library resource equal to item but for its id, or "".
    QString identicalResource(xmlNodePtr item) const
    {
        const QByteArray wanted = withoutId(item);
        for (xmlNodePtr existing : Xml::childElements(m_library.resourcesElement()))
            if (withoutId(existing) == wanted)
                return Xml::attribute(existing, "id").value_or(QString());
        return {};
    }

    // Works on a copy so that the id can be removed without touching the tree the item belongs to.
    // The copy is in no tree, so it has to be freed here.
    static QByteArray withoutId(xmlNodePtr item)
    {
        xmlNodePtr copy = xmlCopyNode(item, 1);
        xmlUnsetProp(copy, BAD_CAST "id");
        const QByteArray bytes = XmlDocument::nodeToBytes(copy);
        xmlFreeNode(copy);
        return bytes;
    }

    void placeEvent(xmlNodePtr event, std::vector<std::pair<QString, xmlNodePtr>> &placements)
    {
        const QString name = elementName(event);
        const auto items = Xml::childElements(event);
        if (items.empty())
            m_emptyEvents << name;
        // An unnamed event gets a name here because an empty one stands for an item outside any
        // event, which may land in the library's first event.
        for (xmlNodePtr item : items)
            placements.emplace_back(name.isEmpty() ? QStringLiteral("Imported Items") : name, item);
    }

    // Looks only at ids from the document. An id that exists in the library alone is still an
    // error, since the same id may name different resources in the two.
    void checkReferences(xmlNodePtr item, const std::vector<xmlNodePtr> &)
    {
        forEachElement(item, [&](xmlNodePtr element) {
            for (const char *attribute : referenceAttributes) {
                auto value = Xml::attribute(element, attribute);
                if (!value || !refersToResources(element))
                    continue;
                if (!m_importedIds.contains(*value) && !m_renamed.contains(*value))
                    error(QStringLiteral("The %1 \"%2\" of <%3> names no resource of the document.")
                              .arg(QString::fromLatin1(attribute), *value, Xml::name(element)));
            }
        });
    }

    // Run this once per copy. Each value is replaced straight from the table, so with r1 mapped to
    // r2 and r2 to r4, a reference to r1 ends as r2; a second pass would turn it into r4.
    void renameReferences(xmlNodePtr item)
    {
        forEachElement(item, [&](xmlNodePtr element) {
            if (!refersToResources(element))
                return;
            for (const char *attribute : referenceAttributes)
                if (auto value = Xml::attribute(element, attribute); value && m_renamed.contains(*value))
                    Xml::setAttribute(element, attribute, m_renamed.value(*value));
        });
    }

    void checkMedia(xmlNodePtr resource)
    {
        for (xmlNodePtr rep : Xml::childElements(resource, "media-rep")) {
            const QString src = Xml::attribute(rep, "src").value_or(QString());
            // A source that is not a file URL is checked as a plain path.
            const QString path = src.startsWith(QLatin1String("file:")) ? Paths::pathFromFileURLText(src) : src;
            if (!path.isEmpty() && !QFileInfo::exists(path))
                warn(QStringLiteral("The media of \"%1\" is missing: %2").arg(elementName(resource), path));
        }
    }

    // A given target wins over the names in the document. Otherwise a named event is found or
    // created, so further items of that name join it, and an unnamed item goes to the first event,
    // one being created if there is none.
    xmlNodePtr eventFor(const QString &name, xmlNodePtr targetEvent)
    {
        if (targetEvent)
            return targetEvent;
        if (!name.isEmpty()) {
            if (xmlNodePtr existing = m_library.findEvent(name))
                return existing;
            return m_library.addEvent(name);
        }
        const auto events = m_library.events();
        return events.empty() ? m_library.addEvent(QStringLiteral("Imported Items")) : events.front();
    }

    void place(const QString &eventName, xmlNodePtr item, xmlNodePtr targetEvent)
    {
        xmlNodePtr event = eventFor(eventName, targetEvent);
        xmlNodePtr copy = xmlCopyNode(item, 1);
        renameReferences(copy);
        const QString kind = Xml::name(copy);
        if (kind == QLatin1String("project")) {
            const auto uid = Xml::attribute(copy, "uid");
            if (uid) {
                // Only the receiving event is searched for a project to replace. One with the same
                // uid in another event stays, and the imported project gets a new uid below.
                xmlNodePtr replaced = m_options.replacesProjectsWithSameUID ? projectWithUID(*uid, event) : nullptr;
                if (replaced) {
                    report(QStringLiteral("Replacing project \"%1\"").arg(elementName(replaced)));
                    // Replacing only unlinks the old project, so it is freed here; its name is
                    // reported before that.
                    xmlReplaceNode(replaced, copy);
                    xmlFreeNode(replaced);
                    ++m_report.importedItems;
                    return;
                }
                // Two projects never share an identity (not even across events): this one is new.
                if (projectWithUID(*uid, nullptr))
                    Xml::setAttribute(copy, "uid", uuidText(QUuid::createUuid()));
            }
            // Every project of a library has an identity; a document's project without one gets its own.
            if (!uid)
                Xml::setAttribute(copy, "uid", uuidText(QUuid::createUuid()));
            const QString name = uniqueProjectName(event, elementName(copy));
            if (name != elementName(copy)) {
                // The old name is read from the copy, so this must come before the name is
                // changed.
                warn(QStringLiteral("A project named \"%1\" already exists; the imported one is \"%2\".")
                         .arg(elementName(copy), name));
                Xml::setAttribute(copy, "name", name);
            }
        }
        report(QStringLiteral("Importing %1 \"%2\"").arg(kind, elementName(copy)));
        xmlAddChild(event, copy);
        ++m_report.importedItems;
    }

    // The project with that uid in the event, or anywhere in the library when event is null.
    xmlNodePtr projectWithUID(const QString &uid, xmlNodePtr event) const
    {
        const std::vector<xmlNodePtr> events = event ? std::vector<xmlNodePtr>{event} : m_library.events();
        for (xmlNodePtr candidateEvent : events)
            for (xmlNodePtr project : m_library.projects(candidateEvent))
                if (Xml::attribute(project, "uid") == uid)
                    return project;
        return nullptr;
    }

    // Names are kept apart within one event only. With "Cut" and "Cut 1" present, an imported
    // "Cut" becomes "Cut 2".
    QString uniqueProjectName(xmlNodePtr event, const QString &name)
    {
        QSet<QString> taken;
        for (xmlNodePtr project : m_library.projects(event))
            taken.insert(elementName(project));
        if (!taken.contains(name))
            return name;
        for (int n = 1;; ++n)
            if (const QString numbered = name + u' ' + QString::number(n); !taken.contains(numbered))
                return numbered;
    }

    FinalCutLibrary &m_library;
    const FcpxmlImport::ProgressObserver &m_progress;
    const FcpxmlImportOptions m_options;
    FcpxmlImportReport m_report;
    // Ids in use in the library, including those given out during this run.
    QSet<QString> m_takenIds;
    // Ids as the document writes them, before renaming, of the resources to be copied in.
    QSet<QString> m_importedIds;
    QSet<QString> m_reservedIds;
    QHash<QString, QString> m_idByUid;
    // From document id to library id, for shared resources and for those whose id was taken.
    QHash<QString, QString> m_renamed;
    QStringList m_emptyEvents;
};

} // namespace

FcpxmlImportReport FcpxmlImport::merge(FinalCutLibrary &library, const QByteArray &fcpxml, xmlNodePtr targetEvent,
                                        const ProgressObserver &progress, const FcpxmlImportOptions &options)
{
    Merger merger(library, progress, options);
    // Must live until run returns, since the collected items and resources point into its tree.
    std::optional<XmlDocument> document;
    try {
        // Dropping blank nodes keeps the document's indentation out of the copies and out of the
        // byte comparison in identicalResource.
        document.emplace(XmlDocument::parse(fcpxml, {.keepBlankNodes = false}));
    } catch (const XmlError &error) {
        merger.error(error.description());
        return merger.run(nullptr, nullptr);
    }
    if (!document->root() || Xml::name(document->root()) != QLatin1String("fcpxml")) {
        merger.error(QStringLiteral("The document's root element is not <fcpxml>."));
        return merger.run(nullptr, nullptr);
    }
    return merger.run(document->root(), targetEvent);
}

} // namespace quorvel
