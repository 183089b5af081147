/*
 * Reads event, project and clip names directly from the SQLite databases inside a library bundle.
 * A directory walk finds the databases, each one's path tells which event it belongs to, and its
 * metadata blobs are decoded into dictionaries that hold the names. Two results are built on this:
 * an inventory of events with their projects, and a map from media file name to clip name. A
 * database that cannot be opened or queried contributes fewer names or none, and is not reported
 * as an error.
 */
#include "final-cut-agent/media/QuorvelFCPBundleMetadataReader.h"

#include "final-cut-agent/media/EventMetadataArchive.h"
#include "final-cut-agent/media/MediaDiscovery.h"
#include "platform/foundation/Collation.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SqliteLibrary.h"
#include "platform/foundation/TextUtilities.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <deque>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace quorvel::QuorvelFCPBundleMetadataReader {

namespace {

// Projects are the rows of type FFSequence. The inner join leaves out collections that have no
// metadata row.
const char *const projectMetadataQuery = "SELECT cm.ZDICTIONARYDATA\nFROM ZCOLLECTION c\nJOIN ZCOLLECTIONMD cm ON c.ZMETADATA = cm.Z_PK\n"
                                         "WHERE c.ZTYPE = 'FFSequence' AND cm.ZDICTIONARYDATA IS NOT NULL";
// The column order is part of the contract: collectionRows reads key, type and blob by position.
// The type is the single bound parameter.
const char *const rowsOfTypeQuery = "SELECT c.Z_PK, c.ZTYPE, cm.ZDICTIONARYDATA\nFROM ZCOLLECTION c\nJOIN ZCOLLECTIONMD cm ON c.ZMETADATA = cm.Z_PK\n"
                                    "WHERE c.ZTYPE = ? AND cm.ZDICTIONARYDATA IS NOT NULL";
// Column 0 is the parent and column 1 the child; swapping them would turn the descendant search
// upside down.
const char *const childLinksQuery = "SELECT Z_3PARENTCOLLECTIONS, Z_3CHILDCOLLECTIONS FROM Z_3CHILDCOLLECTIONS";
const char *const allTypesQuery = "SELECT Z_PK, ZTYPE FROM ZCOLLECTION";

struct CollectionRow {
    qint64 pk = 0;
    QString type;
    // Absent when the column held something other than a non-empty blob, even though the query has
    // already dropped NULLs.
    std::optional<QByteArray> metadataBlob;
};

using ChildLinks = std::unordered_map<qint64, std::vector<qint64>>;
using TypesByKey = std::unordered_map<qint64, QString>;

// One read-only connection (no shared-cache mutex, no busy timeout: a locked database gives
// no rows at once rather than waiting for Final Cut).
class EventDatabase {
public:
    // Does not throw on failure: isOpen() tells the outcome, and queries on a closed database
    // simply give no rows.
    explicit EventDatabase(const QString &path)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr)
            != SQLITE_OK) {
            // SQLite can hand back a handle even when opening fails, and that handle must be
            // closed too. Resetting the pointer keeps the destructor from closing it a second
            // time.
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }
    ~EventDatabase() { sqlite3_close(m_db); }
    // A copy would hold the same handle, and both objects would close it.
    EventDatabase(const EventDatabase &) = delete;
    EventDatabase &operator=(const EventDatabase &) = delete;

    bool isOpen() const { return m_db != nullptr; }

    // Runs the query and hands each row to onRow while stepping gives rows; a query that does
    // not prepare, or a step that fails, ends with the rows read so far.
    template <typename OnRow>
    void query(const char *sql, const std::optional<QByteArray> &parameter, const OnRow &onRow) const
    {
        sqlite3_stmt *statement = nullptr;
        if (!m_db || sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            // After a failed prepare the statement is null, and finalizing null does nothing.
            sqlite3_finalize(statement);
            return;
        }
        // SQLITE_STATIC means SQLite keeps the pointer without copying, so the parameter must
        // outlive the stepping; it does, as the caller's argument lives until this call returns.
        // The length of -1 reads up to the terminating zero.
        if (parameter)
            sqlite3_bind_text(statement, 1, parameter->constData(), -1, SQLITE_STATIC);
        while (sqlite3_step(statement) == SQLITE_ROW)
            onRow(statement);
        sqlite3_finalize(statement);
    }

private:
    sqlite3 *m_db = nullptr;
};

std::optional<QByteArray> blobColumn(sqlite3_stmt *statement, int column)
{
    // The type is asked first, because reading a column in another form can convert it and make
    // its reported type meaningless.
    if (sqlite3_column_type(statement, column) != SQLITE_BLOB)
        return std::nullopt;
    const void *bytes = sqlite3_column_blob(statement, column);
    const int length = sqlite3_column_bytes(statement, column);
    if (!bytes || length <= 0)
        return std::nullopt;
    // The bytes are copied, since SQLite's pointer is good only until the next step or finalize.
    return QByteArray(static_cast<const char *>(bytes), length);
}

QString textColumn(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    // A NULL column gives a null pointer, which is read as empty text.
    return QString::fromUtf8(text ? text : "");
}

std::optional<QString> nonEmptyText(const EventMetadataArchive::Dictionary &dictionary, const char *key)
{
    const auto found = dictionary.constFind(QString::fromLatin1(key));
    if (found == dictionary.constEnd())
        return std::nullopt;
    // A value that is not text counts as absent, the same as a missing key or an empty text.
    const auto *text = std::get_if<QString>(&*found);
    return text && !text->isEmpty() ? std::optional(*text) : std::nullopt;
}

std::optional<EventMetadataArchive::Dictionary> metadataDictionary(const std::optional<QByteArray> &blob)
{
    // A missing blob and one that does not decode look the same to callers.
    return blob ? EventMetadataArchive::dictionary(*blob) : std::nullopt;
}

std::vector<CollectionRow> collectionRows(const EventDatabase &database, const char *type)
{
    std::vector<CollectionRow> rows;
    database.query(rowsOfTypeQuery, QByteArray(type), [&](sqlite3_stmt *statement) {
        rows.push_back({sqlite3_column_int64(statement, 0), textColumn(statement, 1), blobColumn(statement, 2)});
    });
    return rows;
}

ChildLinks childCollectionsByParent(const EventDatabase &database)
{
    ChildLinks links;
    database.query(childLinksQuery, std::nullopt, [&](sqlite3_stmt *statement) {
        links[sqlite3_column_int64(statement, 0)].push_back(sqlite3_column_int64(statement, 1));
    });
    return links;
}

std::vector<std::pair<qint64, QString>> allCollectionTypes(const EventDatabase &database)
{
    std::vector<std::pair<qint64, QString>> types;
    database.query(allTypesQuery, std::nullopt, [&](sqlite3_stmt *statement) {
        // A row without a type could never match a type searched for, so it is left out.
        if (sqlite3_column_type(statement, 1) != SQLITE_NULL)
            types.emplace_back(sqlite3_column_int64(statement, 0), textColumn(statement, 1));
    });
    return types;
}

// Breadth first from start's children; every key is visited once, so cycles end.
std::vector<qint64> descendantCollectionPKs(qint64 start, const QString &type, const ChildLinks &links, const TypesByKey &types)
{
    // Matching keys come out nearest first. With links 1 to 2 and 3, 2 to 4 and 3 to 4, and with 3
    // and 4 of the wanted type, a search from 1 gives 3, 4; the second 4 in the queue is dropped.
    std::vector<qint64> result;
    const auto startChildren = links.find(start);
    if (startChildren == links.end())
        return result;
    // The start counts as visited, so a cycle leading back to it does not report it as its own
    // descendant.
    std::unordered_set<qint64> visited{start};
    std::deque<qint64> queue(startChildren->second.begin(), startChildren->second.end());
    while (!queue.empty()) {
        const qint64 key = queue.front();
        queue.pop_front();
        // Tested when a key leaves the queue, since the same key may have been queued by several
        // parents.
        if (!visited.insert(key).second)
            continue;
        const auto found = types.find(key);
        if (found != types.end() && found->second == type)
            result.push_back(key);
        // Children are followed whatever the key's own type, so a match can lie below collections
        // of other types.
        const auto children = links.find(key);
        if (children != links.end())
            queue.insert(queue.end(), children->second.begin(), children->second.end());
    }
    return result;
}

std::optional<QString> mediaFilename(const std::optional<EventMetadataArchive::Dictionary> &metadata)
{
    if (!metadata)
        return std::nullopt;
    const auto original = metadata->constFind(QStringLiteral("originalMediaURL"));
    if (original != metadata->constEnd()) {
        // A URL value settles the answer even when its file name is empty; clipNameMappings drops
        // empty names.
        if (const auto *url = std::get_if<EventMetadataArchive::Url>(&*original))
            return QUrl(url->text).fileName();
        const QString &text = std::get<QString>(*original);
        const QUrl parsed(text, QUrl::StrictMode);
        const QString name = parsed.isValid() ? parsed.fileName() : QFileInfo(text).fileName();
        if (!name.isEmpty())
            return name;
    }
    return nonEmptyText(*metadata, "displayName");
}

void sortCaseInsensitive(QStringList &names)
{
    const QCollator collator = Collation::caseInsensitiveCollator();
    std::stable_sort(names.begin(), names.end(), [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
}

// The path's components below root, both cleaned up; empty unless path lies strictly inside.
QStringList relativeComponents(const QString &path, const QString &root)
{
    const QStringList pathParts = Paths::standardized(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList rootParts = Paths::standardized(root).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Whole components are compared, not text prefixes, so "/a/bc" does not count as inside
    // "/a/b". Equal paths give an empty list as well.
    if (pathParts.size() <= rootParts.size() || pathParts.mid(0, rootParts.size()) != rootParts)
        return {};
    return pathParts.mid(rootParts.size());
}

} // namespace

QString bundleComponentDisplayName(const QString &component)
{
    // The numbers removed are the lengths of the two suffixes, and at most one suffix goes. A "/"
    // in a displayed name is stored as ":" on macOS, hence the swap: "Day 1:2.fcpevent" gives "Day
    // 1/2".
    QString name = component;
    if (name.endsWith(QLatin1String(".fcpevent")))
        name.chop(9);
    else if (name.endsWith(QLatin1String(".fcpproject")))
        name.chop(11);
    return name.replace(QLatin1Char(':'), QLatin1Char('/'));
}

QStringList eventDatabasePaths(const QString &libraryPath)
{
    QStringList paths;
    // A library folder that cannot be walked gives an empty list, the same as one without
    // databases.
    const auto walk = QuorvelFCPMediaDiscoveryService::openDirectoryWalk(Paths::standardized(libraryPath));
    if (!walk)
        return paths;
    while (auto entry = walk->next()) {
        const QString name = QFileInfo(entry->path).fileName();
        if (name == QLatin1String("Old Versions")) {
            // Without this the databases below that folder would be listed beside the current
            // ones. Other folders are searched to any depth.
            walk->skipDescendants();
            continue;
        }
        // Only a regular file is handed to SQLite: opening a named pipe would block.
        if (name == QLatin1String("CurrentVersion.fcpevent") && entry->isRegularFile.value_or(false))
            paths << entry->path;
    }
    return paths;
}

std::optional<EventDatabaseLocation> eventDatabaseLocation(const QString &databasePath, const QString &libraryPath)
{
    const QString folder = Paths::standardized(QFileInfo(databasePath).path());
    const QString folderName = QFileInfo(folder).fileName();
    // A database directly in an event bundle belongs to that event, and its folder names no
    // project.
    if (folderName.endsWith(QLatin1String(".fcpevent")))
        return EventDatabaseLocation{bundleComponentDisplayName(folderName), folder, std::nullopt};
    // Otherwise the first folder below the library is the event. A database in "Day 1/Cut" belongs
    // to event "Day 1" with fallback project "Cut"; one directly in "Day 1" has no fallback, and
    // one in the library folder itself gives no location.
    const QStringList components = relativeComponents(folder, libraryPath);
    if (components.isEmpty())
        return std::nullopt;
    EventDatabaseLocation location;
    location.eventName = bundleComponentDisplayName(components.first());
    location.eventPath = Paths::standardized(Paths::joined(Paths::standardized(libraryPath), components.first()));
    if (components.size() >= 2)
        location.fallbackProjectName = bundleComponentDisplayName(components.last());
    return location;
}

QStringList projectNames(const QString &eventDatabasePath)
{
    QStringList names;
    const EventDatabase database(eventDatabasePath);
    database.query(projectMetadataQuery, std::nullopt, [&](sqlite3_stmt *statement) {
        // Rows that do not decode or have no name are skipped. Repeated names stay in this list;
        // libraryInventory folds them through a set.
        if (const auto metadata = metadataDictionary(blobColumn(statement, 0)))
            if (auto name = nonEmptyText(*metadata, "displayName"))
                names << *name;
    });
    sortCaseInsensitive(names);
    return names;
}

std::vector<ClipNameMapping> clipNameMappings(const QString &eventDatabasePath)
{
    std::vector<ClipNameMapping> mappings;
    const EventDatabase database(eventDatabasePath);
    if (!database.isOpen())
        return mappings;
    const std::vector<CollectionRow> collections = collectionRows(database, "FFAnchoredCollection");
    const std::vector<CollectionRow> clips = collectionRows(database, "FFAnchoredClip");
    const std::vector<CollectionRow> assetRefs = collectionRows(database, "FFAssetRef");
    const ChildLinks links = childCollectionsByParent(database);

    std::unordered_map<qint64, QByteArray> assetMetadata;
    TypesByKey types;
    // Types come from these rows first and then from the whole table, which adds collections
    // without metadata. If that second query gives nothing, the asset references found here still
    // have their types.
    for (const auto *rows : {&collections, &clips, &assetRefs})
        for (const CollectionRow &row : *rows)
            types[row.pk] = row.type;
    // An asset reference without a usable blob gets no entry, and the search below passes over it.
    for (const CollectionRow &row : assetRefs)
        if (row.metadataBlob)
            assetMetadata[row.pk] = *row.metadataBlob;
    for (const auto &[pk, type] : allCollectionTypes(database))
        types[pk] = type;
    // Only FFAnchoredCollection rows count as primary; the flag lets
    // clipDisplayNamesByMediaFilename prefer their names over those of FFAnchoredClip rows.
    std::unordered_set<qint64> primaryKeys;
    for (const CollectionRow &row : collections)
        primaryKeys.insert(row.pk);

    for (const auto *rows : {&collections, &clips}) {
        for (const CollectionRow &row : *rows) {
            const auto metadata = metadataDictionary(row.metadataBlob);
            const auto clipName = metadata ? nonEmptyText(*metadata, "displayName") : std::nullopt;
            if (!clipName)
                continue;
            // The search is breadth first, so the nearest asset reference that yields a file name
            // is taken.
            for (qint64 assetRef : descendantCollectionPKs(row.pk, QStringLiteral("FFAssetRef"), links, types)) {
                const auto blob = assetMetadata.find(assetRef);
                if (blob == assetMetadata.end())
                    continue;
                const auto name = mediaFilename(EventMetadataArchive::dictionary(blob->second));
                if (name && !name->isEmpty()) {
                    mappings.push_back({*clipName, *name, primaryKeys.count(row.pk) > 0});
                    // One mapping per collection or clip: further asset references below it are
                    // ignored.
                    break;
                }
            }
        }
    }
    return mappings;
}

QuorvelFinalCutLibraryInventoryReply libraryInventorySummary(const QList<QuorvelFinalCutLibraryInventoryReply::Event> &events)
{
    qsizetype projects = 0;
    for (const auto &event : events)
        projects += event.projects.size();
    QuorvelFinalCutLibraryInventoryReply reply;
    reply.success = true;
    // Two events holding three and two projects read "2 event(s), 5 project(s)". No events at all
    // is still a success, with zeros.
    reply.statusText = QString::number(events.size()) + QStringLiteral(" event(s), ") + QString::number(projects)
                       + QStringLiteral(" project(s)");
    reply.events = events;
    return reply;
}

QuorvelFinalCutLibraryInventoryReply libraryInventory(const QString &libraryPath)
{
    // Only the status text is filled in here, so success and the event list keep the reply's
    // defaults.
    if (!QFileInfo::exists(libraryPath)) {
        QuorvelFinalCutLibraryInventoryReply reply;
        reply.statusText = QStringLiteral("Library not found at path: ") + libraryPath;
        return reply;
    }
    struct Accumulator {
        QString name;
        QString path;
        QSet<QString> projectNames;
    };
    std::vector<Accumulator> accumulators;
    // Holds positions, not pointers, because the vector may move its elements as it grows. Several
    // databases with the same event path share one entry.
    QHash<QString, size_t> byPath;
    for (const QString &database : eventDatabasePaths(libraryPath)) {
        const auto location = eventDatabaseLocation(database, libraryPath);
        if (!location)
            continue;
        auto found = byPath.constFind(location->eventPath);
        if (found == byPath.constEnd()) {
            found = byPath.insert(location->eventPath, accumulators.size());
            accumulators.push_back({location->eventName, location->eventPath, {}});
        }
        // Taken after the possible push_back above, which could have invalidated an earlier
        // reference.
        Accumulator &accumulator = accumulators[*found];
        QStringList names = projectNames(database);
        // The folder's name joins the names from the database, so a project is still listed when
        // its database cannot be read; if both agree, the set keeps one.
        if (location->fallbackProjectName)
            names << *location->fallbackProjectName;
        for (const QString &name : names) {
            const QString trimmed = Text::trimmingWhitespaceAndNewlines(name);
            if (!trimmed.isEmpty())
                accumulator.projectNames.insert(trimmed);
        }
    }

    QList<QuorvelFinalCutLibraryInventoryReply::Event> events;
    for (const Accumulator &accumulator : accumulators) {
        QuorvelFinalCutLibraryInventoryReply::Event event;
        event.name = accumulator.name;
        event.path = accumulator.path;
        event.projects = QStringList(accumulator.projectNames.begin(), accumulator.projectNames.end());
        // A set has no defined order, so without sorting the list could differ from run to run.
        sortCaseInsensitive(event.projects);
        events << event;
    }
    const QCollator collator = Collation::caseInsensitiveCollator();
    // Events with equal names, told apart by their paths, stay in the order the walk found them.
    std::stable_sort(events.begin(), events.end(), [&](const auto &a, const auto &b) { return collator.compare(a.name, b.name) < 0; });
    return libraryInventorySummary(events);
}

QHash<QString, QString> clipDisplayNamesByMediaFilename(const QString &libraryPath)
{
    QHash<QString, QString> names;
    QHash<QString, bool> fromPrimary;
    for (const QString &database : eventDatabasePaths(libraryPath)) {
        for (const ClipNameMapping &mapping : clipNameMappings(database)) {
            const auto stored = fromPrimary.constFind(mapping.mediaFilename);
            // The first name found for a file stays, unless it came from a non-primary row and a
            // primary one turns up. If one database offers "Interview" from a clip and a later one
            // "Interview A" from a collection, the latter wins, and no further name replaces it.
            if (stored == fromPrimary.constEnd() || (mapping.isPrimary && !*stored)) {
                names.insert(mapping.mediaFilename, mapping.clipDisplayName);
                fromPrimary.insert(mapping.mediaFilename, mapping.isPrimary);
            }
        }
    }
    return names;
}

} // namespace quorvel::QuorvelFCPBundleMetadataReader
