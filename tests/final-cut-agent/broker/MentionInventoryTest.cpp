/*
 * Checks the list of things that can be mentioned from a Final Cut workspace, and the token text
 * written for a mentioned timeline clip. The fixture makes a scratch folder with workspace
 * metadata; the tests add a media manifest and files to it, then compare the broker's items or
 * reply with expected ones. Event media come from the manifest and the rest from the folders
 * assets, docs and scripts, so a missing source leaves the others listed. The token test needs no
 * workspace and works on a segment held in memory.
 */
#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"
#include "final-cut-agent/media/MediaManifestFile.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "platform/foundation/Collation.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

using Broker = QuorvelFinalCutAgentBrokerService;
using Item = QuorvelFinalCutMentionInventoryReply::Item;
using Kind = Item::Kind;

// ASSERT_TRUE needs a function returning void, and on failure it leaves this helper, not the test
// that called it. Parent folders are created as needed.
void writeInventoryFile(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// By default the record is one that gets listed, ready and in scope, so a test states just what
// differs. The reference carries the first eight characters of the id after the #, the same text
// eventAsset expects.
QuorvelFCPMediaManifestRecord inventoryRecord(const QString &eventAssetPath, const QString &displayName,
                                     const QString &status = QStringLiteral("ready"), bool inScope = true,
                                     bool inTimeline = false)
{
    QuorvelFCPMediaManifestRecord result;
    result.id = QStringLiteral("0123456789abcdef");
    result.shortID = result.id.left(8);
    result.eventAssetPath = eventAssetPath;
    result.reference = QStringLiteral("[FCP::Event::Asset::") + eventAssetPath + QStringLiteral("#01234567]");
    result.displayName = displayName;
    // Takes the last part of the event path, so Interviews/Take 1 becomes /Volumes/Media/Take
    // 1.mov.
    result.sourcePath = QStringLiteral("/Volumes/Media/") + eventAssetPath.section(QLatin1Char('/'), -1) + QStringLiteral(".mov");
    result.sourceURI = QStringLiteral("file://") + result.sourcePath;
    result.resolvedPath = result.sourcePath;
    result.canonicalURI = result.sourceURI;
    result.kind = QStringLiteral("video");
    result.inScope = inScope;
    result.inTimeline = inTimeline;
    result.status = status;
    result.summaryPath = QStringLiteral("asset_summaries/fcp_media/0123456789abcdef_summary_dir");
    return result;
}

// The expected item for a record from inventoryRecord. Items are compared whole, so the kind and
// the reference here must stay in step with that helper.
Item eventAsset(const QString &path, const QString &displayName)
{
    return {Kind::fcpEventAsset, path, displayName, QStringLiteral("video"),
            QStringLiteral("[FCP::Event::Asset::") + path + QStringLiteral("#01234567]")};
}

// The display name is the file name alone, so assets/sub/song.mp3 shows as song.mp3. A file whose
// extension is not recognised is still listed, with nullopt as its kind.
Item assetPath(const QString &path, std::optional<QString> assetKind)
{
    return {Kind::assetPath, path, path.section(QLatin1Char('/'), -1), std::move(assetKind), std::nullopt};
}

// Unlike an asset, a text file shows its whole relative path as its display name.
Item textFile(const QString &path)
{
    return {Kind::workspaceTextFile, path, path, std::nullopt, std::nullopt};
}

class MentionInventory : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order of names can depend on the locale, so it is fixed here and released in
        // TearDown. The pin does not belong to the fixture object and would otherwise reach later
        // tests.
        Collation::pinLocale(QLocale(QStringLiteral("en_US")));
        const auto metadata = QuorvelFinalCutWorkspaceMetadata::makeNew(QStringLiteral("/Volumes/Media/Trip.fcpbundle"),
                                                                        std::nullopt, QDateTime::currentDateTimeUtc());
        // This metadata makes the folder count as a workspace; StatusTextsOfTheReply shows a
        // folder without it being refused.
        QuorvelFinalCutWorkspaceService::writeMetadata(metadata, workspace.filePath(QStringLiteral("workspace.json")));
    }
    void TearDown() override { Collation::unpinLocale(); }

    void writeManifest(QList<QuorvelFCPMediaManifestRecord> records)
    {
        QuorvelFCPMediaManifestState state;
        state.workspacePath = workspace.path();
        state.scope = QStringLiteral("library");
        state.updatedAt = QStringLiteral("2025-03-07T14:05:09Z");
        state.exportDegraded = false;
        state.records = std::move(records);
        MediaManifestFile::write(workspace.path(), state);
    }
    void touch(const QString &relativePath) { writeInventoryFile(workspace.filePath(relativePath)); }

    ScratchDir workspace;
};

} // namespace

TEST_F(MentionInventory, ListsReadyEventMediaThenWorkspaceAssetsThenTextFiles)
{
    // Out of scope but used in the timeline, which is enough to be listed; Hidden below is neither
    // and drops out. The blank name makes the item fall back to the source file's name, Take
    // 2.mov.
    QuorvelFCPMediaManifestRecord blankName = inventoryRecord(QStringLiteral("Interviews/Take 2"), QStringLiteral(" \n"),
                                                     QStringLiteral("ready"), false, true);
    blankName.sourcePath = QStringLiteral("/Volumes/Media/Take 2.mov");
    // Gone is left out for its status, and Capital because the status is compared with its case:
    // Ready is not ready. The name with spaces around it comes back trimmed to lower.
    writeManifest({
        inventoryRecord(QStringLiteral("Interviews/Take 1"), QStringLiteral("Upper")),
        inventoryRecord(QStringLiteral("B-roll/Harbour"), QStringLiteral("Harbour")),
        inventoryRecord(QStringLiteral("B-roll/Hidden"), QStringLiteral("out of scope"), QStringLiteral("ready"), false, false),
        inventoryRecord(QStringLiteral("B-roll/Gone"), QStringLiteral("gone"), QStringLiteral("missing")),
        inventoryRecord(QStringLiteral("B-roll/Capital"), QStringLiteral("capital"), QStringLiteral("Ready")),
        blankName,
        inventoryRecord(QStringLiteral("interviews/take 1"), QStringLiteral("  lower  ")),
    });

    // Absent from the result are hidden files and folders, whatever lies inside the .fcpbundle or
    // .app folder, deck.key and run.exe as files that are not text, and files directly in the
    // workspace. assetsfile.mov checks that a name merely beginning with assets is not taken for
    // the folder.
    for (const char *path : {"assets/clip.MOV", "assets/Zebra.png", "assets/sub/song.mp3", "assets/notes.xyz",
                             "assets/still.jpeg", "assets/.hidden.mov", "assets/.cache/cached.mov",
                             "assets/Show.fcpbundle/Original Media/inside.mov", "assets/Tool.app/Contents/icon.png",
                             "docs/README.MD", "docs/b.txt", "docs/deck.key", "docs/.draft.md", "scripts/a.py",
                             "scripts/run.exe", "top.md", "assetsfile.mov"})
        touch(QString::fromUtf8(path));
    ScratchDir outside;
    writeInventoryFile(outside.filePath(QStringLiteral("elsewhere.mov")));
    // A link inside assets that leads out of the workspace is left out as well, though its own
    // name and extension would qualify.
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("elsewhere.mov")), workspace.filePath(QStringLiteral("assets/link.mov"))));

    // The three runs do not sort alike. Event paths ignore case first, so interviews/take 1 stands
    // before Interviews/Take 2. Asset paths put upper case first, so Zebra.png is before clip.MOV,
    // while among the text files b.txt comes before README.MD.
    const QList<Item> expected{
        eventAsset(QStringLiteral("B-roll/Harbour"), QStringLiteral("Harbour")),
        eventAsset(QStringLiteral("Interviews/Take 1"), QStringLiteral("Upper")),
        eventAsset(QStringLiteral("interviews/take 1"), QStringLiteral("lower")),
        eventAsset(QStringLiteral("Interviews/Take 2"), QStringLiteral("Take 2.mov")),
        assetPath(QStringLiteral("assets/Zebra.png"), QStringLiteral("image")),
        assetPath(QStringLiteral("assets/clip.MOV"), QStringLiteral("video")),
        assetPath(QStringLiteral("assets/notes.xyz"), std::nullopt),
        assetPath(QStringLiteral("assets/still.jpeg"), QStringLiteral("image")),
        assetPath(QStringLiteral("assets/sub/song.mp3"), QStringLiteral("audio")),
        textFile(QStringLiteral("docs/b.txt")),
        textFile(QStringLiteral("docs/README.MD")),
        textFile(QStringLiteral("scripts/a.py")),
    };
    const QList<Item> items = Broker::mentionInventoryItems(workspace.path());
    // Stops on a length mismatch, as the loop below indexes both lists by the same number.
    ASSERT_EQ(items.size(), expected.size());
    for (qsizetype index = 0; index < items.size(); ++index)
        EXPECT_EQ(items[index], expected[index]) << "item " << index << ": " << items[index].relativePath.toStdString();

    // White space around the path and a trailing slash are tolerated and change nothing in the
    // items.
    const QuorvelFinalCutMentionInventoryReply reply = Broker::workspaceMentionItems(QStringLiteral("  ") + workspace.path() + QStringLiteral("/\n"));
    EXPECT_TRUE(reply.success);
    // Four event assets, five files under assets and three text files make 12.
    EXPECT_EQ(reply.statusText, QStringLiteral("Loaded 12 Final Cut workspace mention items."));
    EXPECT_EQ(reply.items, items);
}

TEST_F(MentionInventory, MissingOrDamagedManifestAndFoldersLeaveTheirRunsEmpty)
{
    // Neither a manifest nor any of the folders exists yet, which gives an empty list and not an
    // error.
    EXPECT_TRUE(Broker::mentionInventoryItems(workspace.path()).isEmpty());

    // This text has just two keys, so none of the scope, time or workspace values that
    // writeManifest fills in. The listing carries on in spite of it, and in spite of docs being a
    // file: cut.sh still appears.
    writeInventoryFile(MediaManifestFile::path(workspace.path()), "{\"schema_version\": 1, \"records\": []}");
    writeInventoryFile(workspace.filePath(QStringLiteral("docs")), "a file where a folder belongs");
    touch(QStringLiteral("scripts/cut.sh"));
    EXPECT_EQ(Broker::mentionInventoryItems(workspace.path()), QList<Item>{textFile(QStringLiteral("scripts/cut.sh"))});
}

TEST_F(MentionInventory, AssetsFolderThatLeadsOutOfTheWorkspaceIsNotListed)
{
    ScratchDir outside;
    writeInventoryFile(outside.filePath(QStringLiteral("private.mov")));
    // Here the folder itself is the link, unlike the single linked file in the first test, and
    // private.mov must not appear through it.
    ASSERT_TRUE(QFile::link(outside.path(), workspace.filePath(QStringLiteral("assets"))));
    EXPECT_TRUE(Broker::mentionInventoryItems(workspace.path()).isEmpty());
}

TEST_F(MentionInventory, StatusTextsOfTheReply)
{
    ScratchDir notAWorkspace;
    // A path of nothing but white space is treated as missing. An existing folder without metadata
    // is refused with its path in the text.
    const struct {
        QString path;
        bool success;
        QString statusText;
    } failures[] = {
        {QStringLiteral(" \n\t"), false, QStringLiteral("workspacePath is required.")},
        {notAWorkspace.path(), false, QStringLiteral("Workspace is not a Quorvel Final Cut workspace: ") + notAWorkspace.path()},
    };
    for (const auto &c : failures) {
        const QuorvelFinalCutMentionInventoryReply reply = Broker::workspaceMentionItems(c.path);
        EXPECT_EQ(reply.success, c.success);
        EXPECT_EQ(reply.statusText, c.statusText);
        EXPECT_TRUE(reply.items.isEmpty());
    }

    // Indexed by the number of items; the text for one item is the one in the singular.
    const char *texts[] = {"Loaded 0 Final Cut workspace mention items.", "Loaded 1 Final Cut workspace mention item.",
                           "Loaded 2 Final Cut workspace mention items."};
    // Each round after the first adds one note and leaves the earlier ones, so the workspace holds
    // exactly count items when the reply is asked for.
    for (int count = 0; count < 3; ++count) {
        if (count > 0)
            touch(QStringLiteral("docs/note %1.md").arg(count));
        const QuorvelFinalCutMentionInventoryReply reply = Broker::workspaceMentionItems(workspace.path());
        EXPECT_TRUE(reply.success);
        EXPECT_EQ(reply.statusText, QString::fromUtf8(texts[count]));
        EXPECT_EQ(reply.items.size(), count);
    }
}

TEST(TimelineClipMention, WritesOneCleanLineToken)
{
    // A complete segment with equal asset and resource names. Its ranges follow from start plus
    // duration: 12.5 + 7.5 = 20 on the timeline and 3 + 7.5 = 10.5 in the source.
    QuorvelFinalCutMatchedTimelineSegment interview;
    interview.clipName = QStringLiteral("Interview A");
    interview.elementName = QStringLiteral("asset-clip");
    interview.elementKind = QStringLiteral("Media Clip");
    interview.moniker = QStringLiteral("Media Clip: Interview A");
    interview.assetName = QStringLiteral("Interview A.mov");
    interview.resourceName = QStringLiteral("Interview A.mov");
    interview.timelineStartSeconds = 12.5;
    interview.sourceStartSeconds = 3;
    interview.durationSeconds = 7.5;

    // Changes a copy, so each case starts from the same interview.
    const auto with = [&](auto change) {
        QuorvelFinalCutMatchedTimelineSegment segment = interview;
        change(segment);
        return segment;
    };
    using Segment = QuorvelFinalCutMatchedTimelineSegment;
    // The moniker is taken from the segment as it stands: the case that changes clipName still
    // expects Interview A here.
    const QString head = QStringLiteral("[FCP::TimelineClip::moniker=Media Clip: Interview A::project=Cut 1::element=asset-clip::kind=Media Clip::");
    const QString ranges = QStringLiteral("::timeline=12.500s-20.000s::source=3.000s-10.500s]");
    // A closing bracket ends the token and a double colon separates fields, so values are
    // rewritten: the clip name in the second case is trimmed, its line breaks become spaces, ]
    // becomes ) and each run of colons shrinks to one, giving Take [1) :x:y. A resource name or
    // uid equal to the asset's is left out, even when it differs in case or outer spaces, and for
    // names in accents. Times have three decimals, so 2.0004 is written 2.000.
    const struct {
        const char *name;
        Segment segment;
        QString project;
        QString token;
    } cases[] = {
        {"the documented example", interview, QStringLiteral("Cut 1"),
         head + QStringLiteral("clip=Interview A::asset=Interview A.mov") + ranges},
        {"line breaks, brackets and colon runs",
         with([](Segment &s) { s.clipName = QStringLiteral(" Take\n[1]\r:::x::::y "); }), QStringLiteral("Cut 1"),
         head + QStringLiteral("clip=Take [1) :x:y::asset=Interview A.mov") + ranges},
        {"project name with separators", interview, QStringLiteral("Cut::1]\n"),
         QStringLiteral("[FCP::TimelineClip::moniker=Media Clip: Interview A::project=Cut:1)::element=asset-clip::kind=Media Clip::clip=Interview A::asset=Interview A.mov") + ranges},
        {"blank asset name, resource then written",
         with([](Segment &s) { s.assetName = QStringLiteral("   "); }), QStringLiteral("Cut 1"),
         head + QStringLiteral("clip=Interview A::resource=Interview A.mov") + ranges},
        {"resource differing only in case and accents",
         with([](Segment &s) { s.resourceName = QStringLiteral(" INTÉRVIEW a.MOV "); }), QStringLiteral("Cut 1"),
         head + QStringLiteral("clip=Interview A::asset=Interview A.mov") + ranges},
        {"resource without asset",
         with([](Segment &s) { s.assetName.reset(); s.resourceName = QStringLiteral(" Compound ]1 "); }), QStringLiteral("Cut 1"),
         head + QStringLiteral("clip=Interview A::resource=Compound )1") + ranges},
        {"unique ids, equal ones folded away",
         with([](Segment &s) { s.assetUID = QStringLiteral(" ab12 "); s.resourceUID = QStringLiteral("AB12"); }), QStringLiteral("Cut 1"),
         head + QStringLiteral("clip=Interview A::asset=Interview A.mov::asset_uid=ab12") + ranges},
        {"resource uid that differs",
         with([](Segment &s) { s.assetUID = QStringLiteral("ab12"); s.resourceUID = QStringLiteral("cd34"); }), QStringLiteral("Cut 1"),
         head + QStringLiteral("clip=Interview A::asset=Interview A.mov::asset_uid=ab12::resource_uid=cd34") + ranges},
        {"zero duration",
         with([](Segment &s) { s.timelineStartSeconds = 1; s.sourceStartSeconds = 2.0004; s.durationSeconds = 0; }), QStringLiteral("Cut 1"),
         head + QStringLiteral("clip=Interview A::asset=Interview A.mov::timeline=1.000s-1.000s::source=2.000s-2.000s]")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Broker::timelineClipMentionSyntax(c.segment, c.project), c.token) << c.name;
}
