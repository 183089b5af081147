/*
 * Runs document imports, thumbnail requests and library discovery through a handler from
 * makeFCPIntentHandler and checks the reply fields and refusal texts. Requests name their
 * workspace by path, so the fixture creates a directory with a workspace.json on disk before a
 * test sends anything. Documents, pictures and the fake pgrep are kept apart from it in a scratch
 * directory. Calls block until the reply is there, so the discovery test needs a second thread to
 * have two requests open at once.
 */
#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"
#include "final-cut-agent/intents/FCPIntentHandler.h"
#include "final-cut-agent/intents/FCPIntentServices.h"
#include "final-cut-agent/media/MediaManifestFile.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "platform/desktop/SecurityScopedBookmark.h"
#include "shared/protocol/FCPContextRequests.h"
#include "tests/final-cut-agent/automation/RuntimeTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include <thread>

namespace quorvel {
namespace {

using testing::ScratchDir;
using testing::ScopedEnvironmentVariable;

// What a refused reply says; "(success)" for one that was not refused.
QString mediaRefusalText(const FCPIntentReply &reply)
{
    // A refusal without text gives an empty string, so the comparison fails in the test instead of
    // reading an empty optional.
    return reply.success ? QStringLiteral("(success)") : reply.errorText.value_or(QString());
}

// The media intents through the agent's own intent handler.
class MediaIntentsTest : public ::testing::Test {
protected:
    // Members are initialized before this body runs, so the workspace path is already set and the
    // handler already exists when the shared store is reset.
    MediaIntentsTest()
    {
        FCPBrokerRuntimeDataStore::shared().resetForTesting();
        // The directory has to exist before writeMetadata puts workspace.json into it.
        QDir().mkpath(workspace);
        const auto metadata = QuorvelFinalCutWorkspaceMetadata::makeNew(QStringLiteral("/Libraries/Trip.fcpbundle"),
                                                                        std::nullopt, QDateTime::currentDateTimeUtc());
        QuorvelFinalCutWorkspaceService::writeMetadata(metadata, workspace + QStringLiteral("/workspace.json"));
    }
    // The workspace lies under finalCutWorkspacesRoot() and not in scratch, and its path is the
    // same for every test here, so leftovers would show up in the next test.
    ~MediaIntentsTest() override { QDir(workspace).removeRecursively(); }

    // Sends with a null event sink, so only the returned reply can be checked. The discovery test
    // calls this from two threads at once.
    FCPIntentReply handle(FCPIntent intent) const
    {
        return handler->handle(FCPIntentEnvelope{std::move(intent), std::nullopt}, FCPClientEventSinkHandle{});
    }

    const QString workspace = QuorvelFinalCutWorkspaceService::finalCutWorkspacesRoot() + QStringLiteral("/Media");
    std::shared_ptr<FCPIntentHandler> handler = makeFCPIntentHandler();
    ScratchDir scratch;
};

TEST_F(MediaIntentsTest, AnImportAnswersWithTheRefreshedFilesSection)
{
    const QString picked = scratch.filePath("brief.md");
    QFile file(picked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# Brief\n");
    file.close();
    // Bookmarks and paths are parallel lists: one bookmark for each picked path.
    const FCPIntentReply reply = handle(FCPIntent(FCPIntent::ImportDocuments{
        {workspace, {SecurityScopedBookmark::create(picked)}, {picked}}}));
    ASSERT_TRUE(reply.success) << reply.errorText.value_or("").toStdString();
    ASSERT_TRUE(reply.patch && reply.patch->files);
    // The patch carries the files section the import changed and leaves the chat section unset.
    EXPECT_FALSE(reply.patch->chat);
    ASSERT_EQ(reply.patch->files->documentRoots.size(), 1);
    EXPECT_EQ(reply.patch->files->documentRoots.first().children.first().relativePath, "docs/brief.md");
    ASSERT_TRUE(reply.documentImport);
    EXPECT_EQ(reply.documentImport->importedCount, 1);
    EXPECT_EQ(reply.documentImport->statusText, "Imported 1 document.");

    // Sources that were looked at but of which none could be taken make a failed import.
    const QString unsupported = scratch.filePath("clip.mov");
    QFile movie(unsupported);
    ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
    // Opening for writing already created the file, so the source exists, though empty, when the
    // import looks at it.
    movie.close();
    const FCPIntentReply nothing = handle(FCPIntent(FCPIntent::ImportDocuments{
        {workspace, {SecurityScopedBookmark::create(unsupported)}, {unsupported}}}));
    EXPECT_EQ(mediaRefusalText(nothing), "No supported documents were imported.");

    // Two bookmarks against one path cannot be paired, so the whole request is refused, although
    // the path itself was importable a moment ago.
    const FCPIntentReply refused = handle(FCPIntent(FCPIntent::ImportDocuments{{workspace, {"a", "b"}, {picked}}}));
    EXPECT_EQ(mediaRefusalText(refused), "Import request had 2 bookmarks but 1 paths.");
}

TEST_F(MediaIntentsTest, AThumbnailCarriesItsImageAndCacheKeyOnly)
{
    // The longer side is scaled to the requested 128 and the other follows: 200 * 128 / 300 =
    // 85.3, hence the 128 by 85 expected below.
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkRed);
    ASSERT_TRUE(picture.save(scratch.filePath("still.png")));
    QuorvelFCPMediaManifestRecord record;
    record.id = "img";
    record.displayName = "Still";
    record.resolvedPath = scratch.filePath("still.png");
    record.kind = "image";
    record.inTimeline = true;
    record.status = "ready";
    QuorvelFCPMediaManifestState state;
    state.workspacePath = workspace;
    state.scope = "library";
    state.updatedAt = "2025-03-07T14:05:09Z";
    state.records = {record};
    // The asset is looked up by id in the manifest on disk, so the manifest must be written before
    // the request.
    MediaManifestFile::write(workspace, state);

    const FCPIntentReply reply = handle(FCPIntent(FCPIntent::AssetThumbnail{{workspace, "img", 128}}));
    ASSERT_TRUE(reply.success) << reply.errorText.value_or("").toStdString();
    ASSERT_TRUE(reply.thumbnailData);
    EXPECT_EQ(QImage::fromData(*reply.thumbnailData).size(), QSize(128, 85));
    EXPECT_TRUE(reply.thumbnailCacheKey->startsWith("img-"));
    EXPECT_FALSE(reply.patch);

    // An id without a manifest record is refused; the size is left out here, as it is optional.
    EXPECT_EQ(mediaRefusalText(handle(FCPIntent(FCPIntent::AssetThumbnail{{workspace, "other", std::nullopt}}))),
              "Asset preview was not found in the Final Cut media manifest.");
}

TEST_F(MediaIntentsTest, ConcurrentDiscoveriesShareOneRun)
{
    // A pgrep that is slow, counts its runs and finds no Final Cut.
    const QString runs = scratch.filePath("runs");
    QFile pgrep(scratch.filePath("pgrep"));
    ASSERT_TRUE(pgrep.open(QIODevice::WriteOnly));
    // Each run appends one line, so the number of lines is the number of runs. Exit status 1 is
    // how pgrep reports that no process matched.
    pgrep.write("#!/bin/sh\necho run >> '" + QFile::encodeName(runs) + "'\nsleep 1\nexit 1\n");
    pgrep.close();
    pgrep.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The scratch directory comes first so that the fake pgrep is found before the system's; the
    // other two entries let the script find sleep.
    const ScopedEnvironmentVariable path("PATH", QFile::encodeName(scratch.path()) + ":/usr/bin:/bin");

    FCPIntentReply first;
    FCPIntentReply second;
    std::thread other([&] { first = handle(FCPIntent(FCPIntent::DiscoverOpenLibraries{})); });
    // The fake pgrep takes one second, so a request sent after 200 ms arrives while the first run
    // is still going.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    second = handle(FCPIntent(FCPIntent::DiscoverOpenLibraries{}));
    // The first reply is written by the other thread and may be read only after the join.
    other.join();
    EXPECT_EQ(mediaRefusalText(first), "Final Cut Pro is not running.");
    EXPECT_EQ(mediaRefusalText(second), "Final Cut Pro is not running.");
    QFile counted(runs);
    ASSERT_TRUE(counted.open(QIODevice::ReadOnly));
    EXPECT_EQ(counted.readAll(), "run\n");

    // A request after both answers starts a new run.
    handle(FCPIntent(FCPIntent::DiscoverOpenLibraries{}));
    // The earlier readAll left the position at the end, so rewind to read both lines and not just
    // the new one.
    counted.seek(0);
    EXPECT_EQ(counted.readAll(), "run\nrun\n");
}

} // namespace
} // namespace quorvel
