/*
 * Runs the workspace inspector and the settings reader on real files and checks the names, chat
 * rows, media inventory and activity events they derive. Some workspaces are written through the
 * agent's own store and services, which ties the reader to the format the agent writes; others
 * hold JSON written by hand, for missing, blank or mistyped fields. The inspector is given the
 * workspace folder, while the agent's store takes the library folder that
 * FinalCutPaths::libraryWorkspace() derives from it, and the two must not be mixed up. The fixture
 * tests share one workspaces root, so they cannot run at the same time in one home.
 */
#include "Quorvel/companion/finalcut/FinalCutPaths.h"
#include "Quorvel/companion/finalcut/FinalCutWorkspaceInspector.h"
#include "QuorvelDazovUreZezazadi/host/FCPSensorCore.h"
#include "final-cut-agent/media/MediaManifestFile.h"
#include "final-cut-agent/workspace/QuorvelFCPChatThreadsStore.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "tests/Quorvel/companion/CompanionWorkspaces.h"
#include "tests/Quorvel/companion/finalcut/TestFiles.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/time.h>

using namespace quorvel;
using namespace quorvel::testing;
using namespace quorvel::FinalCutWorkspaceInspector;

namespace {

// Sets the access and modification times to a whole second, for a file or a folder. Call it after
// the last write: adding an entry to a folder or rewriting a file renews its time. A failed
// ASSERT_EQ leaves only this helper, and the calling test goes on.
void setModified(const QString &path, qint64 secondsSinceEpoch)
{
    const struct timeval times[2] = {{secondsSinceEpoch, 0}, {secondsSinceEpoch, 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
}

// A workspaces root of its own below the isolated home, emptied for each test.
class WorkspacesFixture : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so the root is cleared before the body
    // runs and removed after it, even when an ASSERT leaves the body early.
    ScratchWorkspacesRoot root;
};

} // namespace

TEST(FinalCutWorkspaceInspectorTest, DisplayNames)
{
    struct Case {
        const char *name;
        QString id;
        QString display;
    };
    // Only a last dash followed by exactly eight hexadecimal digits is cut off, in either case of
    // letters. "Edit-2024-DEADBEEF" therefore keeps its "-2024", and an id that would have nothing
    // left is shown whole.
    const Case cases[] = {
        {"hex suffix", "My Library-3fa94c2e", "My Library"},
        {"last dash, upper-case hex", "Edit-2024-DEADBEEF", "Edit-2024"},
        {"seven digits", "My Library-3fa94c2", "My Library-3fa94c2"},
        {"not hexadecimal", "My Library-3fa94c2g", "My Library-3fa94c2g"},
        {"nothing before the dash", "-3fa94c2e", "-3fa94c2e"},
        {"no dash", "Library", "Library"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(displayName(c.id), c.display);
    }
}

TEST_F(WorkspacesFixture, AWorkspaceThePanelBindsIsListedWithItsChats)
{
    ScratchDir scratch;
    const QString library = scratch.filePath("My Show.fcpbundle");
    ASSERT_TRUE(QDir().mkpath(library));
    // The place is computed by the panel's own code, not by makeWorkspace(), so the test fails if
    // the panel and the inspector come to disagree about where workspaces live.
    const QString workspace = FCPSensorCore::libraryWorkspacePath(library, FCPSensorCore::workspaceRootPath());
    const QuorvelFinalCutWorkspacePaths paths(workspace);
    QuorvelFinalCutWorkspaceService::createWorkspaceDirectories(paths);
    QuorvelFinalCutWorkspaceService::writeMetadata(
        QuorvelFinalCutWorkspaceMetadata::makeNew(library, std::nullopt, QDateTime::currentDateTimeUtc()), paths.metadata);
    QuorvelFCPChatThreadsStore::createThread(workspace, QUuid::createUuid(), "Cut the intro", std::nullopt, std::nullopt,
                                             std::nullopt);

    const QList<FinalCutWorkspaceSummary> listed = enumerate();
    ASSERT_EQ(listed.size(), 1);
    // The store's own count is the measure here, with one only as the lower bound, so the test
    // does not fix how many records the store keeps beside the created chat.
    EXPECT_EQ(listed[0].threadCount, QuorvelFCPChatThreadsStore::load(workspace).threads.size());
    EXPECT_GE(listed[0].threadCount, 1);
    EXPECT_EQ(listed[0].activeThreadTitle, "Cut the intro");
    // The space in "My Show" comes out as a dash in the folder's name, and displayName() does not
    // turn it back.
    EXPECT_EQ(displayName(listed[0].id), "My-Show");
    // The row names the workspace folder; its library folder has to be the very path the panel
    // computed.
    EXPECT_EQ(FinalCutPaths::libraryWorkspace(listed[0].path), workspace);
}

TEST_F(WorkspacesFixture, SummariesOfWorkspacesTheAgentWrote)
{
    const QString first = makeWorkspace("My Library-3fa94c2e");
    const QString second = makeWorkspace("Edit-2024-DEADBEEF");
    // Neither this plain file nor the hidden folder may become a row: the list below has exactly
    // two.
    writeBytes(FinalCutPaths::workspacesRoot() + "/notes.txt", "not a workspace");
    QDir().mkpath(FinalCutPaths::workspacesRoot() + "/.hidden");
    // A link to a workspace outside the root is not one of its workspaces.
    ScratchDir elsewhere;
    // makeWorkspace() builds only below the root, so the workspace is made there, moved out and
    // then linked back. It holds a real chat, so it is left out for being a link and not for being
    // empty.
    const QString outside = makeWorkspace("Elsewhere-87654321");
    addChatWithOneExchange(outside, "Linked cut", QStringLiteral("claudecodePTY"));
    ASSERT_TRUE(QDir().rename(outside, elsewhere.filePath("Elsewhere-87654321")));
    ASSERT_TRUE(QFile::link(elsewhere.filePath("Elsewhere-87654321"), FinalCutPaths::workspacesRoot() + "/Linked-87654321"));

    addChatWithOneExchange(first, "Intro cut", QStringLiteral("claudecodePTY"));
    // The chat created last is the active one, which is why the summary below carries the title
    // "Color pass" and not "Intro cut".
    const QUuid active = addChatWithOneExchange(first, "Color pass", QStringLiteral("claudecodePTY"));
    // With no manifest written, the asset count comes from the folders in the proxies directory:
    // two folders, two assets.
    QDir().mkpath(FinalCutPaths::assetProxiesDirectory(first) + "/a_proxy_dir");
    QDir().mkpath(FinalCutPaths::assetProxiesDirectory(first) + "/b_proxy_dir");
    // This puts the second workspace far behind the first, so the order of the list, newest first,
    // does not hang on two folders made within the same moment.
    setModified(second, 1000);

    const QList<FinalCutWorkspaceSummary> summaries = enumerate();
    ASSERT_EQ(summaries.size(), 2);
    const FinalCutWorkspaceSummary &newest = summaries[0];
    EXPECT_EQ(newest.id, "My Library-3fa94c2e");
    const auto stored = QuorvelFCPChatThreadsStore::load(FinalCutPaths::libraryWorkspace(first));
    EXPECT_EQ(newest.threadCount, stored.threads.size()) << "every record the agent stored";
    EXPECT_EQ(newest.assetCount, 2);
    EXPECT_EQ(newest.activeThreadTitle, "Color pass");
    // The stored identifier "claudecodePTY" is turned into a name fit for display.
    EXPECT_EQ(newest.backend, "Claude Code");
    EXPECT_TRUE(newest.lastUpdated);
    EXPECT_EQ(summaries[1].id, "Edit-2024-DEADBEEF");
    EXPECT_EQ(summaries[1].threadCount, 0);
    // A missing folder gives no count at all, which stays distinct from a count of zero.
    EXPECT_FALSE(summaries[1].assetCount) << "no proxy folder";
    // Without chats to take a date from, the folder's own modification time is used.
    EXPECT_EQ(summaries[1].lastUpdated, QDateTime::fromSecsSinceEpoch(1000, Qt::UTC));

    const QList<FinalCutWorkspaceThread> threads = readChatThreads(first);
    ASSERT_EQ(threads.size(), stored.threads.size());
    // The row is found by its flag, not by its position: the two chats were written moments apart,
    // so their order is nothing to rely on.
    const auto activeRow = std::find_if(threads.begin(), threads.end(), [](const auto &t) { return t.isActive; });
    ASSERT_NE(activeRow, threads.end());
    // Rows carry the id in upper case without braces, while QUuid::toString() gives lower-case
    // digits.
    EXPECT_EQ(activeRow->id, active.toString(QUuid::WithoutBraces).toUpper());
    // One exchange is two messages, the request and the answer.
    EXPECT_EQ(activeRow->messageCount, 2);
}

TEST_F(WorkspacesFixture, ThreadFileRules)
{
    const QString workspace = makeWorkspace("Rules-0badf00d");
    // Each record lacks or bends something: the first has no id, the second a title of spaces, the
    // third no thread, and the fourth an empty title with a date that has no time.
    writeBytes(FinalCutPaths::chatThreadsFile(workspace), R"({
        "activeThreadId": "missing",
        "threads": [
          {"thread": {"title": "Intro", "updatedAt": "2024-03-01T10:00:00Z", "messages": [1, "two", {}]}},
          {"agentBinding": {"backendIdentifier": "chatgpt", "modelDisplayName": "GPT"},
           "thread": {"id": "b", "title": "   ", "updatedAt": "2024-03-02T10:00:00.250Z"}},
          {"agentBinding": {"modelDisplayName": "Other"}},
          {"thread": {"id": "c", "title": "", "messages": [], "updatedAt": "2024-03-02"}}
        ]})");
    const FinalCutWorkspaceSummary row = summary(workspace);
    EXPECT_EQ(row.threadCount, 4) << "a record without thread still counts";
    EXPECT_EQ(row.activeThreadTitle, "Intro") << "an unknown active id makes the first record active";
    EXPECT_FALSE(row.backend) << "the active record has no binding";
    // The newest date of all the records counts, not that of the active one: 1709373600250 ms is
    // 2024-03-02 10:00:00.250 UTC, from the second record, with its milliseconds kept.
    EXPECT_EQ(row.lastUpdated, QDateTime::fromMSecsSinceEpoch(1709373600250, Qt::UTC));

    const QList<FinalCutWorkspaceThread> threads = readChatThreads(workspace);
    // The record without a thread gives no row, hence three rows against a count of four. Rows run
    // from the newest date to the oldest, and the one without a usable date comes last.
    ASSERT_EQ(threads.size(), 3);
    EXPECT_EQ(threads[0].id, "b");
    EXPECT_EQ(threads[0].title, "   ") << "a title of spaces is kept";
    // The provider is named after the backend identifier; the model's name "GPT" does not take its
    // place.
    EXPECT_EQ(threads[0].provider, "ChatGPT Codex");
    EXPECT_EQ(threads[1].id, "Intro") << "the title stands in for a missing id";
    EXPECT_EQ(threads[1].messageCount, 3);
    // Only an empty title is replaced, unlike the title of spaces above.
    EXPECT_EQ(threads[2].title, "Untitled chat");
    EXPECT_FALSE(threads[2].updatedAt) << "a calendar date alone is no date";

    // One field of the wrong type rejects the whole file, not just its record, and the summary
    // then counts no chats instead of failing.
    writeBytes(FinalCutPaths::chatThreadsFile(workspace), R"({"threads": [{"thread": {"updatedAt": 5}}]})");
    EXPECT_TRUE(readChatThreads(workspace).isEmpty()) << "a number makes the file undecodable";
    EXPECT_EQ(summary(workspace).threadCount, 0);
}

TEST_F(WorkspacesFixture, MediaRowsProxiesSummariesAndTheLibraryBundle)
{
    const QString workspace = makeWorkspace("Media-12345678");
    const QString library = FinalCutPaths::libraryWorkspace(workspace);
    const QString original = library + "/originals/clip.mov";
    writeBytes(original, "movie");
    // The sizes set the rules against each other: the web_ file wins with 10 bytes against 300,
    // the two 10-byte movies tie so that the name decides, and the text file is the largest in its
    // folder but is no movie.
    writeBytes(library + "/asset_proxies/fcp_media/b_proxy_dir/big.mp4", QByteArray(300, 'x'));
    writeBytes(library + "/asset_proxies/fcp_media/b_proxy_dir/web_small.mp4", QByteArray(10, 'x'));
    writeBytes(library + "/asset_proxies/fcp_media/c_proxy_dir/B.mov", QByteArray(10, 'x'));
    writeBytes(library + "/asset_proxies/fcp_media/c_proxy_dir/a.mov", QByteArray(10, 'x'));
    writeBytes(library + "/asset_proxies/fcp_media/c_proxy_dir/notes.txt", QByteArray(900, 'x'));
    writeBytes(library + "/summaries/b/summary.txt", "a beach");

    QuorvelFCPMediaManifestState state;
    state.workspacePath = library;
    state.scope = "library";
    state.updatedAt = "2024-03-01T10:00:00Z";
    QuorvelFCPMediaManifestRecord a;
    a.id = "a";
    a.displayName = "Clip A";
    a.kind = "Video";
    a.inTimeline = true;
    a.resolvedPath = original;
    a.sourcePath = "/Volumes/Media/Trip.fcpbundle/Original Media/clip.mov";
    QuorvelFCPMediaManifestRecord b;
    b.id = "b";
    b.kind = "subtitle";
    b.summaryPath = "summaries/b";
    QuorvelFCPMediaManifestRecord c;
    c.id = "c";
    c.displayName = "Clip C";
    c.kind = "audio";
    state.records = {a, b, c};
    // The agent's own writer makes the file, so the field names the inspector reads are checked
    // against those the agent writes.
    MediaManifestFile::write(library, state);

    const MediaInventory inventory = readMediaInventory(workspace);
    ASSERT_EQ(inventory.assets.size(), 3);
    // The record says "Video" with a capital, so kinds match whatever the case. A kind such as
    // "subtitle" that is not known becomes other.
    EXPECT_EQ(inventory.assets[0].kind, FinalCutAssetKind::video);
    EXPECT_TRUE(inventory.assets[0].inTimeline);
    EXPECT_EQ(inventory.assets[0].playablePath, original) << "the resolved path wins over proxies";
    EXPECT_EQ(inventory.assets[1].displayName, "(unnamed clip)");
    EXPECT_EQ(inventory.assets[1].kind, FinalCutAssetKind::other);
    EXPECT_EQ(inventory.assets[1].playablePath, library + "/asset_proxies/fcp_media/b_proxy_dir/web_small.mp4")
        << "a web_ proxy wins over a larger one";
    // The record names a folder relative to the library folder; the result is the absolute path of
    // the summary.txt inside it.
    EXPECT_EQ(inventory.assets[1].summaryPath, library + "/summaries/b/summary.txt");
    EXPECT_EQ(inventory.assets[2].playablePath, library + "/asset_proxies/fcp_media/c_proxy_dir/a.mov")
        << "equal sizes order by name, whatever the case; a text file is never chosen";
    // The bundle is found by cutting the first clip's source path after its ".fcpbundle" part; the
    // other two clips have no source path.
    EXPECT_EQ(inventory.fcpBundlePath, "/Volumes/Media/Trip.fcpbundle");

    FinalCutManifestRecord encoded;
    // A URI loses its scheme and its percent encoding, so "%20" comes back as a space. The
    // extension is matched exactly as written, and "FCPBundle" below is not taken for a bundle.
    encoded.canonicalURI = "file:///Users/me/My%20Movies/Trip.fcpbundle/Original%20Media/x.mov";
    EXPECT_EQ(fcpBundlePath({encoded}), "/Users/me/My Movies/Trip.fcpbundle");
    FinalCutManifestRecord otherCase;
    otherCase.sourcePath = "/Users/me/Trip.FCPBundle/x.mov";
    EXPECT_EQ(fcpBundlePath({otherCase}), std::nullopt);

    FinalCutManifestRecord escaping;
    escaping.summaryPath = "../../../etc";
    EXPECT_EQ(summaryPath(escaping, library), std::nullopt) << "a summary outside the workspace is not offered";

    // An id is the start of its proxy folder's name: "." and ".." name folders of their own in
    // the proxies; only a separator could lead out of them.
    writeBytes(library + "/asset_proxies/fcp_media/._proxy_dir/dot.mp4", "x");
    writeBytes(library + "/asset_proxies/fcp_media/.._proxy_dir/dots.mp4", "x");
    // Joined to the proxies path, "../b" would lead to exactly this folder. The file really
    // exists, so the empty result below comes from refusing the id and not from a missing file.
    writeBytes(library + "/asset_proxies/b_proxy_dir/outside.mp4", "x");
    const struct {
        const char *id;
        std::optional<QString> playable;
    } ids[] = {
        {".", library + "/asset_proxies/fcp_media/._proxy_dir/dot.mp4"},
        {"..", library + "/asset_proxies/fcp_media/.._proxy_dir/dots.mp4"},
        {"../b", std::nullopt},
    };
    for (const auto &entry : ids) {
        SCOPED_TRACE(entry.id);
        // The empty record offers no path of its own, so only the id can lead to a file.
        EXPECT_EQ(playablePath(FinalCutManifestRecord{}, entry.id, library), entry.playable);
    }
}

// Files far larger than an agent usually writes are read whole: the chat's thread and the
// manifest's clips reach the summary, the rows and the feed.
TEST_F(WorkspacesFixture, LargeChatAndManifestFilesAreReadWhole)
{
    const QString workspace = makeWorkspace("Big-0123abcd");
    const QByteArray words(66 * 1024 * 1024, 'w');
    // The long text sits in the first message and a second one follows it, so a count of 2 shows
    // that reading went past it. The nested arrays and the null are values the inspector has to
    // pass over without rejecting the file.
    writeBytes(FinalCutPaths::chatThreadsFile(workspace),
               R"({"activeThreadId": "a", "threads": [{"thread": {"id": "a", "title": "Long chat",
                   "updatedAt": "2024-03-01T10:00:00Z", "messages": [{"text": ")" +
                   words + R"("}, {"text": "ok", "parts": [[1, 2], {"x": null}]}]}}]})");
    // The long text belongs to the first clip, and only the second has a source path: the bundle
    // path can be found only by a reader that gets to the end.
    writeBytes(FinalCutPaths::mediaManifestFile(workspace),
               R"({"records": [{"id": "a", "display_name": "Clip A", "notes": ")" + words +
                   R"("}, {"id": "b", "source_path": "/Volumes/Media/Trip.fcpbundle/Original Media/b.mov"}]})");

    const FinalCutWorkspaceSummary row = summary(workspace);
    EXPECT_EQ(row.threadCount, 1);
    EXPECT_EQ(row.activeThreadTitle, "Long chat");
    const QList<FinalCutWorkspaceThread> threads = readChatThreads(workspace);
    ASSERT_EQ(threads.size(), 1);
    EXPECT_EQ(threads[0].title, "Long chat");
    EXPECT_EQ(threads[0].messageCount, 2);
    const MediaInventory inventory = readMediaInventory(workspace);
    ASSERT_EQ(inventory.assets.size(), 2);
    EXPECT_EQ(inventory.assets[0].displayName, "Clip A");
    EXPECT_EQ(inventory.fcpBundlePath, "/Volumes/Media/Trip.fcpbundle");
    QStringList titles;
    for (const auto &event : recentActivity(40))
        titles << event.title;
    EXPECT_TRUE(titles.contains("Long chat")) << titles.join(u'|').toStdString();
    EXPECT_TRUE(titles.contains("Analyzed 2 clips")) << titles.join(u'|').toStdString();
}

TEST_F(WorkspacesFixture, ActivityFeed)
{
    const QString workspace = makeWorkspace("Feed-abcdef12");
    const QString library = FinalCutPaths::libraryWorkspace(workspace);
    // The first title is trimmed and the blank one becomes "Sent a chat". The chat without
    // messages and the one without a date give no event, although "No messages" has the latest
    // date.
    writeBytes(FinalCutPaths::chatThreadsFile(workspace), R"({"threads": [
          {"thread": {"id": "a", "title": "  Trim the end  ", "updatedAt": "2024-03-01T10:00:00Z", "messages": [1]}},
          {"thread": {"id": "b", "title": "   ", "updatedAt": "2024-03-01T09:00:00Z", "messages": [1]}},
          {"thread": {"id": "c", "title": "No messages", "updatedAt": "2024-03-01T11:00:00Z", "messages": []}},
          {"thread": {"id": "d", "title": "No date", "messages": [1]}}
        ]})");
    writeBytes(FinalCutPaths::mediaManifestFile(workspace), R"({"records": [{"id": "x"}, {"id": "y"}, {"id": "z"}]})");
    // This is 2024-03-01 10:46:40 UTC, later than both chats that give an event, and yet the clips
    // follow them in the expected list: activityEvents() groups by kind and does not sort by time.
    setModified(FinalCutPaths::mediaManifestFile(workspace), 1709290000);
    // Only a folder whose name starts with "proposal-" counts; "draft-1" fails by its name and
    // "proposal-file" by being a file.
    QDir().mkpath(FinalCutPaths::proposalsDirectory(workspace) + "/proposal-20240301");
    QDir().mkpath(FinalCutPaths::proposalsDirectory(workspace) + "/draft-1");
    writeBytes(FinalCutPaths::proposalsDirectory(workspace) + "/proposal-file", "x");
    setModified(FinalCutPaths::proposalsDirectory(workspace) + "/proposal-20240301", 1709200000);
    // Links are no folders of their own: neither a linked proposal nor a linked workspace counts.
    ASSERT_TRUE(QFile::link(FinalCutPaths::proposalsDirectory(workspace) + "/proposal-20240301",
                            FinalCutPaths::proposalsDirectory(workspace) + "/proposal-linked"));
    ASSERT_TRUE(QFile::link(workspace, FinalCutPaths::workspacesRoot() + "/Linked-44444444"));

    const QList<FinalCutActivityEvent> events = activityEvents(workspace);
    QStringList titles;
    for (const auto &event : events)
        titles.append(event.title);
    QStringList expected{"Trim the end", "Sent a chat", "Analyzed 3 clips", "Proposed a timeline"};
    if (events.size() == 5) // where the file system records creation times
        expected.prepend("Created this workspace");
    EXPECT_EQ(titles, expected);
    // The id joins the workspace, the kind of event and the folder's name, so it is the same at
    // every reading.
    EXPECT_EQ(events.back().id, "Feed-abcdef12:proposal:proposal-20240301");
    EXPECT_EQ(events.back().workspaceName, "Feed");

    const QList<FinalCutActivityEvent> feed = recentActivity(40);
    // This is the only workspace in the root, so the feed holds just its events. Had the linked
    // copy been followed, each would appear twice.
    ASSERT_EQ(feed.size(), events.size());
    // Unlike activityEvents(), the feed of all workspaces runs from newest to oldest, so a limit
    // keeps the latest events. A limit of zero or less gives an empty feed.
    EXPECT_EQ(feed[0].timestamp >= feed[1].timestamp, true);
    EXPECT_EQ(recentActivity(2).size(), 2);
    EXPECT_TRUE(recentActivity(0).isEmpty());
    EXPECT_TRUE(recentActivity(-1).isEmpty());

    // The count is read again at each call, and a single clip takes the singular.
    writeBytes(FinalCutPaths::mediaManifestFile(workspace), R"({"records": [{"id": "x"}]})");
    const auto single = activityEvents(workspace);
    EXPECT_TRUE(std::any_of(single.begin(), single.end(), [](const auto &e) { return e.title == "Analyzed 1 clip"; }));
}

TEST(FinalCutAgentSettingsReaderTest, ReadsTheDisplayNames)
{
    quorvel::testing::ScratchDir scratch;
    const QString path = scratch.filePath("settings.json");
    writeBytes(path, R"({"chatAgentBackendDisplayName": "Claude Code", "other": 1})");
    // Unknown keys are ignored and absent ones leave their field empty. A known key with a value
    // of another type, like the number below, gives no settings at all, the same result as a
    // missing file.
    EXPECT_EQ(FinalCutAgentSettingsReader::read(path), (FinalCutAgentSettings{"Claude Code", std::nullopt, std::nullopt}));
    writeBytes(path, R"({"reasoningEffortDisplayName": 3})");
    EXPECT_EQ(FinalCutAgentSettingsReader::read(path), std::nullopt);
    EXPECT_EQ(FinalCutAgentSettingsReader::read(scratch.filePath("none.json")), std::nullopt);
    // A settings file grown past a megabyte with keys of other readers is read whole.
    writeBytes(path, R"({"notes": ")" + QByteArray(1100 * 1000, 'n') + R"(", "openCodeModelDisplayName": "Sonnet"})");
    EXPECT_EQ(FinalCutAgentSettingsReader::read(path), (FinalCutAgentSettings{std::nullopt, "Sonnet", std::nullopt}));
}
