/*
 * Checks that the context writer merges waiting requests, removes track files that are no longer
 * listed and doesn't write or delete through links. Requests made on the test thread are carried
 * out on a serial queue that the fixture shares with the writer. A test that needs requests to
 * pile up blocks that queue first, issues them and then releases it; tests call settle() before
 * looking at the disk, since the files are not ready earlier.
 */
#include "Quorvel/editor/services/project-manager/WorkspaceContextWriterService.h"

#include "platform/foundation/SerialQueue.h"
#include "tests/Quorvel/editor/services/project-manager/ProjectManagerTestSupport.h"
#include "tests/testkit/FileContents.h"

#include <condition_variable>

using namespace quorvel;
using quorvel::testing::ProjectManagerFixture;
using quorvel::testing::ScratchDir;
using Entry = WorkspaceContextWriterService::TrackContextEntry;

namespace {

class WorkspaceContextWriterTest : public ProjectManagerFixture {
protected:
    QString ws() const { return m_workspace.path(); }
    QString at(const QString &relative) const { return m_workspace.filePath(relative); }
    // Hidden and system entries are included so that dot files and broken links show up too;
    // without them a folder could look empty when it is not. Sorting by name gives a fixed order
    // to compare with.
    QStringList names(const QString &relative) const
    {
        return QDir(at(relative)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Keeps the worker busy until release(), so that requests pile up as they would while it writes.
    void holdWorker()
    {
        // The job uses this fixture's mutex and condition, so a test that calls holdWorker() must
        // call release() and then settle() before it ends.
        queue->post([this] {
            std::unique_lock lock(m_mutex);
            // The condition is checked before waiting and after each wake-up, so a release() that
            // comes before the worker gets here is not missed.
            m_released.wait(lock, [this] { return m_open; });
        });
    }
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            // Set under the lock so that the change can't fall between the worker's check and its
            // wait, which would lose the notification. The flag is not reset, so a test can hold
            // the worker only once.
            m_open = true;
        }
        m_released.notify_all();
    }
    // Returns once every drain queued so far, with its removal, has finished.
    void settle() { queue->runSync([] {}); }

    // The fixture keeps its own reference, so the queue goes on running after a test has destroyed
    // its writer.
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>(QStringLiteral("test.context-writer"));

private:
    ScratchDir m_workspace;
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_open = false;
};

} // namespace

TEST_F(WorkspaceContextWriterTest, WaitingWritesMergeAndTracksThatWentAreRemoved)
{
    // Covers the kinds of leftovers: a stale file and a hidden one in a folder that stays in use,
    // folders that no longer have a track, and a plain file directly under tracks.
    writeFile(at(QStringLiteral("tracks/video/Old")), "stale");
    writeFile(at(QStringLiteral("tracks/video/.keep")), "hidden");
    writeFile(at(QStringLiteral("tracks/audio/Gone")), "stale");
    writeFile(at(QStringLiteral("tracks/text/.only-hidden")), "hidden");
    writeFile(at(QStringLiteral("tracks/stray.txt")), "plain");
    WorkspaceContextWriterService writer(queue);

    holdWorker();
    writer.writeTrackContext({Entry{QStringLiteral("video"), QStringLiteral("Main"), QStringLiteral("first")},
                              Entry{QStringLiteral("video"), QStringLiteral("B-roll"), QStringLiteral("b")}},
                             ws());
    writer.scheduleWrite(QStringLiteral("playhead_time"), QStringLiteral("1.000"), ws());
    writer.scheduleWrite(QStringLiteral("active_segment"), QStringLiteral("clip 1"), ws());
    // This list replaces the earlier one as a whole. B-roll is missing from it and must not be on
    // disk afterwards, while Main takes the later text.
    writer.writeTrackContext({Entry{QStringLiteral("video"), QStringLiteral("Main"), QStringLiteral("second")}}, ws());
    // For a single file the last value wins: 2.500 replaces 1.000, and active_segment, scheduled
    // in between under another name, is kept.
    writer.scheduleWrite(QStringLiteral("playhead_time"), QStringLiteral("2.500"), ws());
    release();
    settle();

    EXPECT_EQ(quorvel::testing::fileBytes(at(QStringLiteral("tracks/video/Main"))), "second");
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("tracks/video/B-roll"))));
    EXPECT_EQ(quorvel::testing::fileBytes(at(QStringLiteral("playhead_time"))), "2.500");
    EXPECT_EQ(quorvel::testing::fileBytes(at(QStringLiteral("active_segment"))), "clip 1");
    // A folder with no current track goes even if it holds only a hidden file, as text does.
    // Inside video, which is still used, the hidden .keep stays and the stale Old is removed.
    EXPECT_EQ(names(QStringLiteral("tracks")), QStringList{QStringLiteral("video")});
    EXPECT_EQ(names(QStringLiteral("tracks/video")), (QStringList{QStringLiteral(".keep"), QStringLiteral("Main")}));
    EXPECT_TRUE(logMessages(QStringLiteral("ERROR"), QStringLiteral("WorkspaceContextWriter")).isEmpty());
}

TEST_F(WorkspaceContextWriterTest, NamesWithSlashesShareOneFileAndTheLaterWins)
{
    WorkspaceContextWriterService writer(queue);
    // Creating the service alone touches nothing on disk.
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("tracks"))));
    // A slash in a track name becomes an underscore, so both names lead to intro_outro, and the
    // entry later in the list supplies the content.
    writer.writeTrackContext({Entry{QStringLiteral("video"), QStringLiteral("intro/outro"), QStringLiteral("one")},
                              Entry{QStringLiteral("video"), QStringLiteral("intro_outro"), QStringLiteral("two")}},
                             ws());
    settle();
    EXPECT_EQ(names(QStringLiteral("tracks/video")), QStringList{QStringLiteral("intro_outro")});
    EXPECT_EQ(quorvel::testing::fileBytes(at(QStringLiteral("tracks/video/intro_outro"))), "two");

    // The resulting name must be one usable path component: ".." becomes "__" and an empty name
    // "_", while a harmless leading dot is kept.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("intro/outro"), QStringLiteral("video/intro_outro")},
        {QStringLiteral(".."), QStringLiteral("video/__")},
        {QString(), QStringLiteral("video/_")},
        {QStringLiteral(".notes"), QStringLiteral("video/.notes")},
    };
    for (const auto &[name, file] : cases)
        EXPECT_EQ(WorkspaceContextWriterService::trackFileName(QStringLiteral("video"), name), file) << name.toStdString();
}

TEST_F(WorkspaceContextWriterTest, AnEmptyTrackListClearsTheTracksFolder)
{
    writeFile(at(QStringLiteral("tracks/video/A")), "a");
    writeFile(at(QStringLiteral("tracks/caption/subs")), "s");
    writeFile(at(QStringLiteral("tracks/plain")), "p");
    WorkspaceContextWriterService writer(queue);
    // An empty list is a real request meaning that no tracks remain, not a call to be ignored. The
    // tracks folder itself stays.
    writer.writeTrackContext({}, ws());
    settle();
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("tracks"))).isDir());
    EXPECT_TRUE(names(QStringLiteral("tracks")).isEmpty());
}

TEST_F(WorkspaceContextWriterTest, LinksNeitherLeadWritesOutNorGetFollowedByTheRemoval)
{
    ScratchDir outside;
    writeFile(outside.filePath(QStringLiteral("video/A")), "theirs");
    writeFile(outside.filePath(QStringLiteral("precious")), "keep");
    makeLink(at(QStringLiteral("tracks")), outside.path());

    WorkspaceContextWriterService writer(queue);
    // With tracks being a link, the target already has a file at video/A, so a write that followed
    // the link would show as changed content.
    writer.writeTrackContext({Entry{QStringLiteral("video"), QStringLiteral("A"), QStringLiteral("ours")}}, ws());
    settle();
    EXPECT_EQ(quorvel::testing::fileBytes(outside.filePath(QStringLiteral("video/A"))), "theirs");
    EXPECT_EQ(quorvel::testing::fileBytes(outside.filePath(QStringLiteral("precious"))), "keep");
    const QStringList errors = logMessages(QStringLiteral("ERROR"), QStringLiteral("WorkspaceContextWriter"));
    // Two steps fail separately and in this order: writing the track file, then listing the folder
    // for the removal. The assert also guards the two index accesses below.
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Failed to write tracks/video/A: "))) << errors[0].toStdString();
    EXPECT_TRUE(errors[1].startsWith(QStringLiteral("Failed to list tracks directory: "))) << errors[1].toStdString();

    // A link inside the tracks folder is removed itself; its target stays.
    QFile::remove(at(QStringLiteral("tracks")));
    // Now tracks is a real folder and only one entry in it is a link, so the write succeeds and
    // the removal has to deal with that link.
    makeLink(at(QStringLiteral("tracks/audio")), outside.path());
    writer.writeTrackContext({Entry{QStringLiteral("video"), QStringLiteral("A"), QStringLiteral("ours")}}, ws());
    settle();
    EXPECT_EQ(names(QStringLiteral("tracks")), QStringList{QStringLiteral("video")});
    EXPECT_EQ(quorvel::testing::fileBytes(at(QStringLiteral("tracks/video/A"))), "ours");
    // If the removal had descended into the link instead of deleting it, this file would be gone.
    EXPECT_EQ(quorvel::testing::fileBytes(outside.filePath(QStringLiteral("precious"))), "keep");
}

TEST_F(WorkspaceContextWriterTest, WritesQueuedAfterTheServiceIsGoneAreDropped)
{
    holdWorker();
    {
        // The inner scope destroys the writer while the worker is still held, so the request is
        // certain to be waiting at that moment. Releasing the worker before the scope ends would
        // let the write happen.
        WorkspaceContextWriterService writer(queue);
        writer.scheduleWrite(QStringLiteral("playhead_time"), QStringLiteral("3.000"), ws());
    }
    release();
    settle();
    // A missing file shows that the request went away with its writer, although the queue itself
    // kept running.
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("playhead_time"))));
}
