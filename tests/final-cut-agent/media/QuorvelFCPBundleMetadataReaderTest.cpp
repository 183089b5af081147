/*
 * Checks what the bundle reader makes of an irregular Final Cut library on disk, then feeds
 * hand-made keyed archives to the metadata decoder. The fixture saves a well-formed library first
 * and afterwards edits its databases with SQL and adds odd files, since the rows and folders it
 * changes exist only after the save. The fixture's tests read that bundle for its inventory, its
 * clip names and its behaviour under a lock, while the edge tests use bare paths or empty folders.
 * The archive tests need no bundle: they build objects by index and compare what is decoded for
 * the key "k".
 */
#include "final-cut-agent/media/EventMetadataArchive.h"
#include "final-cut-agent/media/QuorvelFCPBundleMetadataReader.h"
#include "platform/finalcut/FinalCutLibrary.h"
#include "platform/finalcut/KeyedArchive.h"
#include "platform/foundation/Collation.h"
#include "platform/foundation/Paths.h"
#include "tests/fakes/FinalCutFixtures.h"
#include "tests/final-cut-agent/media/MediaTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <plist/plist.h>
#include <sqlite3.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;
namespace Reader = quorvel::QuorvelFCPBundleMetadataReader;

namespace {

// With a null namespace, xmlNewChild gives the node the parent's namespace. The node belongs to
// the parent's tree, so callers do not free it; it is returned so that calls can be nested, as the
// project helper does for project, sequence and spine.
xmlNodePtr addChild(xmlNodePtr parent, const char *name, std::initializer_list<std::pair<const char *, QString>> attributes)
{
    xmlNodePtr node = xmlNewChild(parent, nullptr, BAD_CAST name, nullptr);
    for (const auto &[key, value] : attributes)
        Xml::setAttribute(node, key, value);
    return node;
}

// Runs one statement that yields no rows: sqlite3_prepare_v2 compiles only the first statement of
// the text, and the step has to end in SQLITE_DONE. The create flag lets the same helper make the
// Rough Cut database, for which no file exists yet.
void runSql(const QString &database, const QString &sql, const std::vector<QByteArray> &blobs = {})
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    sqlite3_stmt *statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    // SQLite counts parameters from 1, so blobs[0] fills the first question mark. SQLITE_TRANSIENT
    // makes SQLite take its own copy of the bytes.
    for (size_t i = 0; i < blobs.size(); ++i)
        sqlite3_bind_blob(statement, int(i + 1), blobs[i].constData(), int(blobs[i].size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

QByteArray archive(const KeyedArchive::Dictionary &dictionary)
{
    return KeyedArchive::archiveDictionary(dictionary);
}

// A library made by the Final Cut stand-in, then given the oddities real bundles have:
//   "Day 1"        browser clips "Interview A" (A001.mov) and "Broll" (B002.mov, its metadata
//                  blob undecodable); projects " alpha ", "Beta" and "gamma" in project folders,
//                  gamma's timeline using A001.mov, B002.mov and C003.mov; an "Old Versions"
//                  copy of another event's project; a link back to the bundle.
//   "Trip/Day 2"   browser clip "Sunset" (C003.mov) and "Two refs", whose first asset reference
//                  has no file name and whose child links form cycles; project "Sunset Edit".
//   "_Trash"       project "Discarded".
//   "Broken"       a database that is not one.
//   "Interview"    a project folder "Rough Cut.fcpproject" whose database has no sequence rows.
//   a database directly in the bundle folder.
class BundleReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The inventory is expected in collation order, "alpha", "Beta", "gamma", where plain byte
        // order would put "Beta" first. Pinning the locale keeps that order the same on every
        // machine; TearDown releases it.
        Collation::pinLocale(QLocale(QStringLiteral("en_US")));
        m_bundle = m_folder.filePath(QStringLiteral("Trip & Co.fcpbundle"));
        FinalCutLibrary library = FinalCutLibrary::create(m_bundle);
        xmlNodePtr resources = library.resourcesElement();
        // The name A001 gives a src ending in "Media/A001.mov", and the clip name tests look names
        // up by that last part. SetUp itself writes no such media file.
        const auto asset = [&](const char *id, const char *name) {
            xmlNodePtr node = addChild(resources, "asset", {{"id", QString::fromLatin1(id)}, {"name", QString::fromLatin1(name)}});
            addChild(node, "media-rep",
                     {{"kind", QStringLiteral("original-media")},
                      {"src", Paths::fileURLText(m_folder.filePath(QStringLiteral("Media/%1.mov").arg(QString::fromLatin1(name))))}});
        };
        asset("r2", "A001");
        asset("r3", "B002");
        asset("r4", "C003");
        // An empty clip list still makes the sequence and its spine, so such a project has an
        // empty timeline rather than none.
        const auto project = [&](xmlNodePtr event, const QString &name, std::initializer_list<std::pair<const char *, const char *>> clips) {
            xmlNodePtr spine = addChild(addChild(addChild(event, "project", {{"name", name}}), "sequence", {}), "spine", {});
            for (const auto &[ref, clipName] : clips)
                addChild(spine, "asset-clip", {{"ref", QString::fromLatin1(ref)}, {"name", QString::fromLatin1(clipName)}});
        };

        xmlNodePtr day1 = library.addEvent(QStringLiteral("Day 1"));
        addChild(day1, "asset-clip", {{"ref", QStringLiteral("r2")}, {"name", QStringLiteral("Interview A")}});
        addChild(day1, "asset-clip", {{"ref", QStringLiteral("r3")}, {"name", QStringLiteral("Broll")}});
        project(day1, QStringLiteral(" alpha "), {});
        project(day1, QStringLiteral("gamma"), {{"r2", "Timeline Interview"}, {"r3", "Broll timeline"}, {"r4", "Only timeline"}});
        project(day1, QStringLiteral("Beta"), {});
        xmlNodePtr day2 = library.addEvent(QStringLiteral("Trip/Day 2"));
        addChild(day2, "asset-clip", {{"ref", QStringLiteral("r4")}, {"name", QStringLiteral("Sunset")}});
        project(day2, QStringLiteral("Sunset Edit"), {});
        project(library.addEvent(QStringLiteral("_Trash")), QStringLiteral("Discarded"), {});
        // The steps from here on change or copy the databases and folders made by this save, so
        // they cannot come before it.
        library.save();

        const QString day1Database = m_bundle + QStringLiteral("/Day 1/CurrentVersion.fcpevent");
        // A slash cannot stand in a folder name, so the event "Trip/Day 2" lies on disk as
        // "Trip:Day 2".
        const QString day2Database = m_bundle + QStringLiteral("/Trip:Day 2/CurrentVersion.fcpevent");
        // The highest key among the browser clips belongs to "Broll" because it was added after
        // "Interview A"; swapping those two lines would spoil the other clip. The new bytes keep
        // the signature of a binary property list, so a look at the first eight bytes does not
        // give the damage away.
        runSql(day1Database,
               QStringLiteral("UPDATE ZCOLLECTIONMD SET ZDICTIONARYDATA = ? WHERE Z_PK = (SELECT ZMETADATA FROM ZCOLLECTION "
                              "WHERE ZTYPE = 'FFAnchoredCollection' AND Z_PK = (SELECT MAX(Z_PK) FROM ZCOLLECTION WHERE ZTYPE = "
                              "'FFAnchoredCollection'))"),
               {QByteArray("bplist00 this is no archive")});

        // "Two refs": pk 100, asset references 101 (no usable name) and 102 (a URL as text);
        // links 100 -> 100, 100 -> 101 -> 102 -> 100.
        runSql(day2Database, QStringLiteral("INSERT INTO ZCOLLECTIONMD (Z_PK, ZDICTIONARYDATA) VALUES (100, ?), (101, ?), (102, ?)"),
               {archive({{QStringLiteral("displayName"), QStringLiteral("Two refs")}}), archive({}),
                archive({{QStringLiteral("originalMediaURL"), QStringLiteral("file:///Volumes/M/Media/D004.mov")}})});
        // ZMETADATA repeats each row's key, which leads it to the blob inserted above: 102 finds
        // the D004.mov URL. Keys from 100 upward keep clear of the few rows that the save wrote.
        runSql(day2Database, QStringLiteral("INSERT INTO ZCOLLECTION (Z_PK, ZTYPE, ZMETADATA) VALUES "
                                            "(100, 'FFAnchoredCollection', 100), (101, 'FFAssetRef', 101), (102, 'FFAssetRef', 102)"));
        runSql(day2Database, QStringLiteral("INSERT INTO Z_3CHILDCOLLECTIONS VALUES (100, 100), (100, 101), (101, 102), (102, 100)"));

        // The copied project is valid and belongs to another event. A reader that went into "Old
        // Versions" would list "Sunset Edit" a second time and break the count of 6 projects.
        const QString oldVersion = m_bundle + QStringLiteral("/Day 1/Old Versions/Sunset Edit.fcpproject/CurrentVersion.fcpevent");
        QDir().mkpath(QFileInfo(oldVersion).path());
        ASSERT_TRUE(QFile::copy(m_bundle + QStringLiteral("/Trip:Day 2/Sunset Edit.fcpproject/CurrentVersion.fcpevent"), oldVersion));
        // A walk of the folders that followed this link would meet the whole bundle again below
        // "Day 1".
        ASSERT_EQ(::symlink(QFile::encodeName(m_bundle).constData(), QFile::encodeName(m_bundle + QStringLiteral("/Day 1/loop")).constData()), 0);
        writeBytes(m_bundle + QStringLiteral("/Broken/CurrentVersion.fcpevent"), "this is not an SQLite database");
        const QString roughCut = m_bundle + QStringLiteral("/Interview/Rough Cut.fcpproject/CurrentVersion.fcpevent");
        QDir().mkpath(QFileInfo(roughCut).path());
        // The table exists but stays empty, so opening and querying the database succeed and the
        // project's name can come only from its folder.
        runSql(roughCut, QStringLiteral("CREATE TABLE ZCOLLECTION (Z_PK INTEGER PRIMARY KEY, ZTYPE VARCHAR, ZMETADATA INTEGER)"));
        // This copy holds good rows, so it has to be passed over because of where it lies: a
        // database directly in the bundle folder has no event folder to belong to.
        ASSERT_TRUE(QFile::copy(day1Database, m_bundle + QStringLiteral("/CurrentVersion.fcpevent")));
    }
    void TearDown() override { Collation::unpinLocale(); }

    ScratchDir m_folder;
    QString m_bundle;
};

QStringList inventoryEventNames(const QuorvelFinalCutLibraryInventoryReply &reply)
{
    QStringList names;
    for (const auto &event : reply.events)
        names << event.name;
    return names;
}

TEST_F(BundleReader, InventoryListsEventsWithTheirProjects)
{
    const auto reply = Reader::libraryInventory(m_bundle);
    EXPECT_TRUE(reply.success);
    // "_Trash" is listed as the bundle holds it; the intents that show events leave it out.
    EXPECT_EQ(inventoryEventNames(reply), (QStringList{QStringLiteral("_Trash"), QStringLiteral("Broken"), QStringLiteral("Day 1"),
                                              QStringLiteral("Interview"), QStringLiteral("Trip/Day 2")}));
    // The six are one in "_Trash", three in "Day 1", one in "Interview" and one in "Trip/Day 2".
    // "Broken" counts as an event although its database cannot be read.
    EXPECT_EQ(reply.statusText, QStringLiteral("5 event(s), 6 project(s)"));
    // The project saved as " alpha " is expected without its spaces, and "Rough Cut" without the
    // suffix of its folder.
    const std::map<QString, QStringList> expected{
        {QStringLiteral("_Trash"), {QStringLiteral("Discarded")}},
        {QStringLiteral("Broken"), {}},
        {QStringLiteral("Day 1"), {QStringLiteral("alpha"), QStringLiteral("Beta"), QStringLiteral("gamma")}},
        {QStringLiteral("Interview"), {QStringLiteral("Rough Cut")}},
        {QStringLiteral("Trip/Day 2"), {QStringLiteral("Sunset Edit")}},
    };
    for (const auto &event : reply.events) {
        SCOPED_TRACE(event.name.toStdString());
        EXPECT_EQ(event.projects, expected.at(event.name));
        EXPECT_FALSE(event.assetPreprocessingSkipped);
    }
    // The positions 3 and 4 follow from the order checked above. The path keeps the colon of the
    // folder on disk, while the name shown for the same event has a slash.
    EXPECT_EQ(reply.events[3].path, Paths::standardized(m_bundle) + QStringLiteral("/Interview"));
    EXPECT_EQ(reply.events[4].path, Paths::standardized(m_bundle) + QStringLiteral("/Trip:Day 2"));
}

TEST_F(BundleReader, ClipNamesPreferBrowserClipsAndPassOverWhatDoesNotDecode)
{
    // The library is read through a link beside it, so a linked bundle path has to work just like
    // the real one, although the link inside "Day 1" must not be followed round in circles.
    const QString linkedBundle = m_folder.filePath(QStringLiteral("Linked.fcpbundle"));
    ASSERT_EQ(::symlink(QFile::encodeName(m_bundle).constData(), QFile::encodeName(linkedBundle).constData()), 0);
    const auto names = Reader::clipDisplayNamesByMediaFilename(linkedBundle);
    // A001.mov has two candidates, the browser clip and "Timeline Interview" in gamma, and the
    // browser clip's name is taken.
    EXPECT_EQ(names.value(QStringLiteral("A001.mov")), QStringLiteral("Interview A"));
    EXPECT_EQ(names.value(QStringLiteral("B002.mov")), QStringLiteral("Broll timeline")) << "the browser clip's blob does not decode";
    EXPECT_EQ(names.value(QStringLiteral("C003.mov")), QStringLiteral("Sunset")) << "a browser clip wins whatever comes first";
    // The search from clip 100 meets reference 101 first, whose archive is empty, and goes on to
    // 102, which names D004.mov. It has to remember where it has been, as 100 links to itself and
    // 102 links back to 100.
    EXPECT_EQ(names.value(QStringLiteral("D004.mov")), QStringLiteral("Two refs")) << "the next asset reference, through cycles";
    // The exact size shows that reference 101, which has no file name, left no entry of its own.
    EXPECT_EQ(names.size(), 4);
}

TEST_F(BundleReader, ALockedDatabaseGivesNoRowsAtOnce)
{
    sqlite3 *holder = nullptr;
    // In rollback-journal mode an exclusive transaction keeps other connections from reading. Only
    // gamma's database is held, so the rest of the bundle stays readable and shows that one locked
    // file does not spoil the whole answer.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(m_bundle + QStringLiteral("/Day 1/gamma.fcpproject/CurrentVersion.fcpevent")).constData(), &holder),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    QElapsedTimer timer;
    timer.start();
    const auto reply = Reader::libraryInventory(m_bundle);
    const auto names = Reader::clipDisplayNamesByMediaFilename(m_bundle);
    // The limit covers both reads together and is wide enough for a slow machine; it is there to
    // catch a reader that keeps waiting for the lock.
    EXPECT_LT(timer.elapsed(), 10000) << "no busy wait";
    const auto day1 = std::find_if(reply.events.begin(), reply.events.end(), [](const auto &e) { return e.name == QLatin1String("Day 1"); });
    ASSERT_NE(day1, reply.events.end());
    EXPECT_EQ(day1->projects, (QStringList{QStringLiteral("alpha"), QStringLiteral("Beta"), QStringLiteral("gamma")}))
        << "the locked project is still named by its folder";
    EXPECT_FALSE(names.contains(QStringLiteral("B002.mov"))) << "only the locked timeline used it";
    // The same call gives nothing now and "gamma" after the rollback, which ties the empty answer
    // to the lock and not to the file's content.
    EXPECT_EQ(Reader::projectNames(m_bundle + QStringLiteral("/Day 1/gamma.fcpproject/CurrentVersion.fcpevent")), QStringList());
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(Reader::projectNames(m_bundle + QStringLiteral("/Day 1/gamma.fcpproject/CurrentVersion.fcpevent")),
              QStringList{QStringLiteral("gamma")});
}

TEST(BundleReaderEdges, MissingAndEmptyBundles)
{
    ScratchDir folder;
    const QString missing = folder.filePath(QStringLiteral("Nope.fcpbundle"));
    auto reply = Reader::libraryInventory(missing);
    EXPECT_FALSE(reply.success);
    EXPECT_EQ(reply.statusText, QStringLiteral("Library not found at path: ") + missing);
    EXPECT_TRUE(reply.events.isEmpty());
    EXPECT_TRUE(Reader::clipDisplayNamesByMediaFilename(missing).isEmpty());

    // An empty folder counts as a library with nothing in it, so it succeeds with zero counts,
    // whereas a missing one fails and names its path.
    QDir().mkpath(folder.filePath(QStringLiteral("Empty.fcpbundle")));
    reply = Reader::libraryInventory(folder.filePath(QStringLiteral("Empty.fcpbundle")));
    EXPECT_TRUE(reply.success);
    EXPECT_EQ(reply.statusText, QStringLiteral("0 event(s), 0 project(s)"));
}

TEST(BundleReaderEdges, EventLocationsOfDatabases)
{
    // The paths are taken as text and nothing is created under them. An empty expectation means
    // that the database belongs to no event. "Trip:Day 1.fcpevent" shows both changes to a name,
    // the suffix dropped and the colon turned into a slash, while eventPath keeps the folder as it
    // is.
    const struct {
        const char *name;
        const char *database;
        std::optional<Reader::EventDatabaseLocation> expected;
    } cases[] = {
        {"event bundle folder", "/L.fcpbundle/Trip:Day 1.fcpevent/CurrentVersion.fcpevent",
         Reader::EventDatabaseLocation{QStringLiteral("Trip/Day 1"), QStringLiteral("/L.fcpbundle/Trip:Day 1.fcpevent"), std::nullopt}},
        {"project folder", "/L.fcpbundle/Interview/Rough Cut.fcpproject/CurrentVersion.fcpevent",
         Reader::EventDatabaseLocation{QStringLiteral("Interview"), QStringLiteral("/L.fcpbundle/Interview"), QStringLiteral("Rough Cut")}},
        {"event folder", "/L.fcpbundle/Day 1/CurrentVersion.fcpevent", Reader::EventDatabaseLocation{QStringLiteral("Day 1"), QStringLiteral("/L.fcpbundle/Day 1"), std::nullopt}},
        {"library folder itself", "/L.fcpbundle/CurrentVersion.fcpevent", std::nullopt},
        {"outside the library", "/Other/Day 1/CurrentVersion.fcpevent", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The library path is given with a trailing slash on purpose; the event paths expected
        // back have no doubled slash.
        const auto location = Reader::eventDatabaseLocation(QString::fromUtf8(c.database), QStringLiteral("/L.fcpbundle/"));
        // Comparing presence with ASSERT_EQ first means that, inside the branch below, the
        // expected location is known to exist as well.
        ASSERT_EQ(location.has_value(), c.expected.has_value());
        if (location) {
            EXPECT_EQ(location->eventName, c.expected->eventName);
            EXPECT_EQ(location->eventPath, c.expected->eventPath);
            EXPECT_EQ(location->fallbackProjectName, c.expected->fallbackProjectName);
        }
    }
}

// --- The keyed-archive reader -----------------------------------------------------------------

plist_t uid(uint64_t index)
{
    return plist_new_uid(index);
}

// An archive whose root dictionary maps "k" to the object at valueIndex; extra objects follow
// the fixed ones: 0 "$null", 1 root, 2 "k", 3 NSDictionary class, 4 NSURL class, 5 NSString class.
QByteArray handArchive(uint64_t valueIndex, const std::vector<plist_t> &extra, uint64_t rootIndex = 1)
{
    // Keys and values are two parallel arrays of references, not the objects themselves: entry 0
    // of NS.keys points at object 2, the text "k", and entry 0 of NS.objects at valueIndex.
    plist_t root = plist_new_dict();
    plist_t keys = plist_new_array();
    plist_array_append_item(keys, uid(2));
    plist_t values = plist_new_array();
    plist_array_append_item(values, uid(valueIndex));
    plist_dict_set_item(root, "NS.keys", keys);
    plist_dict_set_item(root, "NS.objects", values);
    plist_dict_set_item(root, "$class", uid(3));
    std::vector<plist_t> objects{plist_new_string("$null"), root, plist_new_string("k"), archivedClass("NSDictionary"),
                                 archivedClass("NSURL"), archivedClass("NSString")};
    // The fixed objects take the indexes 0 to 5, so extra[0] becomes object 6, extra[1] object 7
    // and so on. The references inside the extra objects have to be written with these numbers;
    // adding a fixed object would shift them all.
    objects.insert(objects.end(), extra.begin(), extra.end());
    return keyedArchiveOf(objects, rootIndex);
}

// A base of 0 points at "$null" and so stands for no base. The class reference 4 fits only the
// layout of handArchive, where that index holds NSURL.
plist_t urlObject(uint64_t base, uint64_t relative)
{
    plist_t object = plist_new_dict();
    plist_dict_set_item(object, "NS.base", uid(base));
    plist_dict_set_item(object, "NS.relative", uid(relative));
    plist_dict_set_item(object, "$class", uid(4));
    return object;
}

TEST(EventMetadataArchiveReader, ReadsTextsAndUrlsWithinItsBounds)
{
    using EventMetadataArchive::Url;
    using EventMetadataArchive::Value;
    plist_t nsString = plist_new_dict();
    plist_dict_set_item(nsString, "NS.string", plist_new_string("boxed"));
    plist_dict_set_item(nsString, "$class", uid(5));

    std::vector<plist_t> deepChain;
    // Entries 0 to 39 become objects 6 to 45 and the shared text "a.mov" becomes object 46. Entry
    // 0 points at base 7, entry 38 at base 45, and entry 39 has none, so the chain does end and is
    // turned down for its length alone.
    for (uint64_t i = 0; i < 40; ++i)  // each URL's base is the next one; the last has none
        deepChain.push_back(i + 1 < 40 ? urlObject(6 + i + 1, 46) : urlObject(0, 46));
    deepChain.push_back(plist_new_string("a.mov"));

    std::vector<plist_t> many;
    // With the six fixed objects added, the archive holds maxObjects + 6. Its case points "k" at
    // object 2, a plain text, so that nothing but the count can be the reason for refusing it.
    for (int i = 0; i < int(EventMetadataArchive::maxObjects); ++i)
        many.push_back(plist_new_bool(0));

    plist_t nested = plist_new_array();
    // Each round puts the array so far inside a new one, which gives 3001 levels. The array is the
    // value of "k", and the case expects that value to be dropped while the dictionary around it
    // still decodes.
    for (int i = 0; i < 3000; ++i) {
        plist_t outer = plist_new_array();
        plist_array_append_item(outer, nested);
        nested = outer;
    }

    const struct {
        const char *name;
        QByteArray blob;
        std::optional<Value> expected;  // the value of "k"
        bool decodes;
    } cases[] = {
        {"stand-in archive", archive({{QStringLiteral("k"), KeyedArchive::Url{QStringLiteral("file:///M/a.mov")}}}),
         Value(Url{QStringLiteral("file:///M/a.mov")}), true},
        {"boxed string", handArchive(6, {nsString}), Value(QStringLiteral("boxed")), true},
        {"relative URL on a base", handArchive(6, {urlObject(7, 8), urlObject(0, 9), plist_new_string("a.mov"), plist_new_string("file:///M/")}),
         Value(Url{QStringLiteral("file:///M/a.mov")}), true},
        {"reference out of range", handArchive(99, {}), std::nullopt, true},
        {"URL that is its own base", handArchive(6, {urlObject(6, 7), plist_new_string("a.mov")}), std::nullopt, true},
        {"base chain too deep", handArchive(6, deepChain), std::nullopt, true},
        {"number value", handArchive(6, {plist_new_uint(5)}), std::nullopt, true},
        {"deeply nested arrays", handArchive(6, {nested}), std::nullopt, true},
        {"root is no dictionary", handArchive(2, {}, 2), std::nullopt, false},
        {"too many objects", handArchive(2, many), std::nullopt, false},
        {"plain property list", KeyedArchive::propertyListDictionary({{QStringLiteral("k"), QStringLiteral("v")}}), std::nullopt, false},
        {"no property list", QByteArray("definitely not"), std::nullopt, false},
        {"oversized", QByteArray("bplist00") + QByteArray(EventMetadataArchive::maxBlobBytes, 'x'), std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto dictionary = EventMetadataArchive::dictionary(c.blob);
        ASSERT_EQ(dictionary.has_value(), c.decodes);
        if (!dictionary)
            continue;
        const auto found = dictionary->constFind(QStringLiteral("k"));
        // A value that could not be read shows up as a missing key, so the end iterator has to be
        // ruled out before the entry is dereferenced.
        EXPECT_EQ(found == dictionary->constEnd() ? std::nullopt : std::optional<Value>(*found), c.expected);
    }
}

} // namespace
