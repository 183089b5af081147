/*
 * Checks library bundles from three sides: the keyed archives that hold metadata, the SQLite
 * catalogues that other programs query, and the merging of FCPXML documents into a library. The
 * catalogue helpers open the database read-only and decode each metadata blob through
 * KeyedArchive, so a test sees what an outside reader would. Tests that change a library work on a
 * copy in a scratch directory, while the shared sample is only read.
 */
#include "tests/fakes/FinalCutFixtures.h"

#include "platform/finalcut/FcpxmlImport.h"
#include "platform/finalcut/FinalCutLibrary.h"
#include "platform/finalcut/KeyedArchive.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// The rows that a reader of the catalogue gets from the queries it runs, read-only.
struct CatalogueRow {
    qint64 pk;
    QString type;
    // Empty when the blob is not a readable archive, so the row itself is still reported.
    KeyedArchive::Dictionary metadata;
};

// A database that cannot be opened and one without matching rows both give an empty vector, so
// callers check for that before they use front().
std::vector<CatalogueRow> catalogueRows(const QString &database)
{
    std::vector<CatalogueRow> rows;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(database.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        // SQLite can hand out a handle even when opening fails, and it has to be closed too;
        // closing a null handle does nothing.
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt *statement = nullptr;
    // The inner join leaves out collections without metadata. If the query cannot be prepared, for
    // instance because a table is absent, statement stays null, the loop is skipped and the result
    // is empty.
    sqlite3_prepare_v2(db, "SELECT c.Z_PK, c.ZTYPE, cm.ZDICTIONARYDATA\nFROM ZCOLLECTION c\nJOIN ZCOLLECTIONMD cm ON "
                           "c.ZMETADATA = cm.Z_PK\nWHERE cm.ZDICTIONARYDATA IS NOT NULL", -1, &statement, nullptr);
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        // The column pointer is valid only until the next step or finalize, so the bytes are
        // copied into the QByteArray at once.
        const QByteArray blob(static_cast<const char *>(sqlite3_column_blob(statement, 2)), sqlite3_column_bytes(statement, 2));
        rows.push_back({sqlite3_column_int64(statement, 0),
                        QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 1))),
                        KeyedArchive::unarchiveDictionary(blob).value_or(KeyedArchive::Dictionary{})});
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

QString displayName(const CatalogueRow &row)
{
    // A row without the key gives an empty name, but a displayName of another type makes std::get
    // throw and fails the test.
    auto it = row.metadata.find(QStringLiteral("displayName"));
    return it != row.metadata.end() ? std::get<QString>(it->second) : QString();
}

} // namespace

TEST(KeyedArchiveTest, DictionariesRoundTripAndOtherBytesAreRefused)
{
    // One entry for each kind of value the test covers: text beyond ASCII, a URL distinct from
    // plain text, an integer, a fraction, and bytes that begin with NUL.
    const KeyedArchive::Dictionary dictionary{
        {QStringLiteral("displayName"), QStringLiteral("Rough Cut ✂")},
        {QStringLiteral("originalMediaURL"), KeyedArchive::Url{QStringLiteral("file:///a/Media/A001.mov")}},
        {QStringLiteral("count"), qint64(42)},
        {QStringLiteral("rate"), 29.97},
        {QStringLiteral("blob"), QByteArray("\x00\x01", 2)}};
    // unarchiveDictionary() returns an optional, and an empty one never equals a dictionary, so
    // this also fails when decoding is refused.
    EXPECT_EQ(KeyedArchive::unarchiveDictionary(KeyedArchive::archiveDictionary(dictionary)), dictionary);
    EXPECT_EQ(KeyedArchive::readPropertyListDictionary(KeyedArchive::propertyListDictionary({{QStringLiteral("k"), qint64(1)}}))
                  ->at(QStringLiteral("k")),
              KeyedArchive::Value(qint64(1)));

    struct Case {
        const char *name;
        QByteArray bytes;
    };
    // The last case parses as a property list and is refused only because it lacks the structure
    // of an archive.
    const Case refused[] = {
        {"empty", {}},
        {"not a property list", "hello world"},
        {"a plain property list, no archive", KeyedArchive::propertyListDictionary({{QStringLiteral("a"), QStringLiteral("b")}})},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(KeyedArchive::unarchiveDictionary(c.bytes));
    }
}

TEST(LibraryBundleTest, SampleLibraryHasTheCatalogueThatReadersQuery)
{
    const QString bundle = sharedSampleLibrary();
    EXPECT_TRUE(QFileInfo::exists(bundle + "/CurrentVersion.flexolibrary"));
    EXPECT_TRUE(QFileInfo::exists(bundle + "/.standin/library.fcpxml"));
    EXPECT_TRUE(QFileInfo(bundle + "/Day 1/Original Media/Clip 1.mov").size() > 0);

    // A project has a catalogue of its own inside its .fcpproject folder, separate from the one of
    // the event, and its first row has to be the sequence.
    const auto projectRows = catalogueRows(bundle + "/Day 1/Rough Cut.fcpproject/CurrentVersion.fcpevent");
    ASSERT_FALSE(projectRows.empty());
    EXPECT_EQ(projectRows.front().type, "FFSequence");
    EXPECT_EQ(displayName(projectRows.front()), "Rough Cut");

    // Keyed by display name, so the size of 2 checked below means two differently named clips, not
    // just two rows.
    std::map<QString, QString> mediaByType;
    for (const auto &row : catalogueRows(bundle + "/Day 1/CurrentVersion.fcpevent")) {
        if (row.type != QLatin1String("FFAssetRef"))
            continue;
        const auto url = std::get<KeyedArchive::Url>(row.metadata.at(QStringLiteral("originalMediaURL")));
        mediaByType[displayName(row)] = url.absoluteString;
    }
    // Media is stored as an encoded URL, so "Day 1" has to appear as "Day%201".
    EXPECT_TRUE(mediaByType[QStringLiteral("Clip 1")].endsWith("/Day%201/Original%20Media/Clip%201.mov"));
    EXPECT_EQ(mediaByType.size(), 2u);
}

TEST(LibraryBundleTest, ACopiedBundleNamesItsNewLocationAndSavingRewritesTheCatalogue)
{
    ScratchDir scratch;
    // The name holds spaces and an ampersand, which need escaping in a URL or in XML, so a
    // location put together without escaping would not match.
    const QString bundle = copyOfSampleLibrary(scratch.path(), QStringLiteral("Moved & Renamed.fcpbundle"));
    FinalCutLibrary library = FinalCutLibrary::open(bundle);
    EXPECT_EQ(Xml::attribute(library.libraryElement(), "location"), library.locationURL());
    const auto asset = library.resource(QStringLiteral("r2"));
    ASSERT_TRUE(asset);
    // Media sources are absolute URLs. One that kept the old location would lead from the copy
    // back into the sample bundle.
    EXPECT_TRUE(Xml::attribute(Xml::childElements(asset, "media-rep").front(), "src")->startsWith(library.locationURL()));

    const QByteArray project = R"(<fcpxml version="1.14"><project name="Second Cut"><sequence format="r1" duration="2s">
        <spine><asset-clip ref="r2" offset="0s" name="Clip 1" duration="2s"/></spine></sequence></project></fcpxml>)";
    // The replacement works on a temporary copy because replace() changes its array in place and
    // project is const.
    const auto report = FcpxmlImport::merge(library, QByteArray(project).replace("ref=\"r2\"", "ref=\"rX\""), nullptr);
    EXPECT_FALSE(report.succeeded()) << "a reference to no resource of the document is an error";

    library.save();
    const auto rows = catalogueRows(bundle + "/Day 1/Rough Cut.fcpproject/CurrentVersion.fcpevent");
    ASSERT_FALSE(rows.empty());
    // No file with the suffix .new may stay beside the catalogue once save() has returned.
    EXPECT_FALSE(QFileInfo::exists(bundle + "/Day 1/CurrentVersion.fcpevent.new"));
}

TEST(LibraryBundleTest, ImportMergesRenamesTakenIdsAndReportsMissingMedia)
{
    ScratchDir scratch;
    FinalCutLibrary library = FinalCutLibrary::open(copyOfSampleLibrary(scratch.path()));
    // The document is built to collide: r1 and r2 are ids the library already uses, and "Day 1"
    // already has a "Rough Cut". Its media file does not exist, so the import must succeed with
    // warnings rather than errors.
    const QByteArray document = R"(<?xml version="1.0" encoding="UTF-8"?>
<fcpxml version="1.14">
  <resources>
    <format id="r1" name="FFVideoFormat1080p25" frameDuration="1/25s" width="1920" height="1080"/>
    <asset id="r2" name="Interview" uid="NEW-ASSET-UID" start="0s" duration="10s" hasVideo="1" format="r1">
      <media-rep kind="original-media" src="file:///nowhere/Interview.mov"/>
    </asset>
  </resources>
  <library>
    <event name="Day 1">
      <project name="Rough Cut">
        <sequence format="r1" duration="10s"><spine><asset-clip ref="r2" offset="0s" name="Interview" duration="10s">
          <caption lane="1" offset="1s" duration="2s" name="Hi" role="iTT?captionFormat=ITT.en">
            <text><text-style ref="ts1">Hi</text-style></text><text-style-def id="ts1"><text-style font="Helvetica"/></text-style-def>
          </caption>
        </asset-clip></spine></sequence>
      </project>
    </event>
    <event name="Day 2"><asset-clip ref="r2" name="Interview" duration="10s"/></event>
  </library>
</fcpxml>)";
    QStringList progress;
    const auto report = FcpxmlImport::merge(library, document, nullptr, [&](const QString &m) { progress << m; });
    ASSERT_TRUE(report.succeeded()) << report.errors.join("\n").toStdString();
    // The two items are the project in "Day 1" and the clip placed directly in "Day 2"; resources
    // are not counted.
    EXPECT_EQ(report.importedItems, 2);

    // r1..r3 were taken: the imported format and asset get the next free ids.
    const xmlNodePtr format = library.resource(QStringLiteral("r4"));
    const xmlNodePtr asset = library.resource(QStringLiteral("r5"));
    ASSERT_TRUE(format && asset);
    EXPECT_EQ(Xml::attribute(format, "name"), "FFVideoFormat1080p25");
    // Renaming an id has to reach its references as well: r1 became r4, so the asset must name r4,
    // or it would point at the library's own r1. The clip below follows its asset from r2 to r5 in
    // the same way.
    EXPECT_EQ(Xml::attribute(asset, "format"), "r4");

    const auto day1Projects = library.projects(library.findEvent(QStringLiteral("Day 1")));
    ASSERT_EQ(day1Projects.size(), 2u);
    // The project already there keeps its name and place, and the imported one is numbered and
    // comes after it.
    EXPECT_EQ(elementName(day1Projects[1]), "Rough Cut 1");
    const auto clip = library.document().select(QStringLiteral("//project[@name='Rough Cut 1']//asset-clip"));
    ASSERT_EQ(clip.size(), 1u);
    EXPECT_EQ(Xml::attribute(clip[0], "ref"), "r5");
    const auto run = library.document().select(QStringLiteral("//project[@name='Rough Cut 1']//caption/text/text-style"));
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(Xml::attribute(run[0], "ref"), "ts1") << "a text run names its text style, not a resource";
    ASSERT_TRUE(library.findEvent(QStringLiteral("Day 2")));

    EXPECT_EQ(report.warnings.size(), 2);
    EXPECT_TRUE(report.warnings.join("\n").contains("/nowhere/Interview.mov"));
    // Warnings also go to the progress callback, so whoever watches the import sees them before
    // the report is returned.
    EXPECT_TRUE(progress.contains(report.warnings[0]));

    // A second import of the same asset (same uid) reuses it instead of copying it again.
    const auto again = FcpxmlImport::merge(library, document, nullptr);
    EXPECT_TRUE(again.succeeded());
    // The first import ended at r5. If the second adds the format again, that takes r6, so an r7
    // would mean that the asset was copied too.
    EXPECT_FALSE(library.resource(QStringLiteral("r7")));

    // A taken name is numbered after the name as it is, whatever it holds.
    const QByteArray percent = QByteArray(document).replace("Rough Cut", "Cut %1 50%");
    // The first pass takes the name "Cut %1 50%" unchanged and the second must append " 1". A name
    // pasted into a pattern for QString::arg would have its own %1 filled in instead.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(FcpxmlImport::merge(library, percent, nullptr).succeeded());
    QStringList names;
    for (const xmlNodePtr project : library.projects(library.findEvent(QStringLiteral("Day 1"))))
        names << elementName(project);
    EXPECT_TRUE(names.contains("Cut %1 50%") && names.contains("Cut %1 50% 1")) << names.join(" | ").toStdString();
}

TEST(LibraryBundleTest, AProjectOfAnIdentityTheLibraryHoldsIsReplacedOnlyWhenTheImportSaysSo)
{
    ScratchDir scratch;
    FinalCutLibrary library = FinalCutLibrary::open(copyOfSampleLibrary(scratch.path()));
    const xmlNodePtr roughCut = library.projects(library.findEvent(QStringLiteral("Day 1"))).front();
    const QString uid = *Xml::attribute(roughCut, "uid");
    // The project shares only its uid with the one in the library and has another name, so a match
    // can come from the uid alone.
    const QByteArray document = QStringLiteral(R"(<fcpxml version="1.14"><event name="Day 1">
        <project name="Short Cut" uid="%1"><sequence duration="2s"><spine/></sequence></project></event></fcpxml>)")
                                    .arg(uid)
                                    .toUtf8();
    const auto projectsOf = [](const FinalCutLibrary &of) {
        QStringList names;
        for (xmlNodePtr project : of.projects(of.findEvent(QStringLiteral("Day 1"))))
            names << *Xml::attribute(project, "name");
        return names;
    };

    ASSERT_TRUE(FcpxmlImport::merge(library, document, nullptr).succeeded());
    EXPECT_EQ(projectsOf(library), (QStringList{"Rough Cut", "Short Cut"}));
    const auto added = library.projects(library.findEvent(QStringLiteral("Day 1")));
    EXPECT_EQ(Xml::attribute(added[0], "uid"), uid);
    // Without the option both projects stay, and the newcomer gets a fresh uid so that two
    // projects never share one.
    EXPECT_NE(Xml::attribute(added[1], "uid"), uid);

    // A second copy is needed because the first library now holds both projects; it gets its own
    // name because both copies lie in the same scratch directory.
    FinalCutLibrary replacing = FinalCutLibrary::open(copyOfSampleLibrary(scratch.path(), QStringLiteral("Other.fcpbundle")));
    ASSERT_TRUE(FcpxmlImport::merge(replacing, document, nullptr, {}, {.replacesProjectsWithSameUID = true}).succeeded());
    // "Rough Cut" is gone although the names differ, which shows that the replacement goes by uid.
    EXPECT_EQ(projectsOf(replacing), (QStringList{"Short Cut"}));

    // Replacing reaches only the target event; elsewhere the project still comes in under an identity of its own.
    QByteArray elsewhere = document;
    // The only "Day 1" in the document is the event name, so the uid stays the same and just the
    // target changes.
    elsewhere.replace("Day 1", "Day 2");
    ASSERT_TRUE(FcpxmlImport::merge(replacing, elsewhere, nullptr, {}, {.replacesProjectsWithSameUID = true}).succeeded());
    const auto moved = replacing.projects(replacing.findEvent(QStringLiteral("Day 2")));
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_NE(Xml::attribute(moved[0], "uid"), uid);
}

TEST(LibraryBundleTest, DocumentsThatAreNotFcpxmlAreErrorsAndChangeNothing)
{
    ScratchDir scratch;
    FinalCutLibrary library = FinalCutLibrary::open(copyOfSampleLibrary(scratch.path()));
    // All cases run against this one library and are compared with this one snapshot, so a
    // document that is refused halfway must leave no trace in the tree.
    const QByteArray before = library.document().toBytes();
    struct Case {
        const char *name;
        QByteArray document;
    };
    // The cases fail at different depths: the parser, the check of the root element, and the check
    // of the resources, where the XML itself is well formed.
    const Case cases[] = {
        {"not XML", "<fcpxml"},
        {"another root", "<project name='x'/>"},
        {"resource without id", "<fcpxml version='1.14'><resources><format name='f'/></resources></fcpxml>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(FcpxmlImport::merge(library, c.document, nullptr).succeeded());
        EXPECT_EQ(library.document().toBytes(), before);
    }
}
