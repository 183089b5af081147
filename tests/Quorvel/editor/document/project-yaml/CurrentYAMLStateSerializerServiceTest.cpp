/*
 * Exercises the service that keeps the current timeline as a YAML file in a workspace folder,
 * together with a dated archive of earlier snapshots. Before replacing the file it classifies both
 * texts, so that an empty timeline cannot wipe out one with steps. Most tests write straight to a
 * scratch folder under a manual clock, which makes archive names predictable. The last test swaps
 * in a blocking writer to observe the queue.
 */
#include "Quorvel/editor/document/project-yaml/CurrentYAMLStateSerializerService.h"

#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/ManualClock.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/FileContents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <sys/stat.h>

using namespace quorvel;
using Service = CurrentYAMLStateSerializerService;

namespace {

const QString videoYAML = QStringLiteral("draft:\n  fps: 30\nassets: {}\nsteps:\n  - add_video:\n      resource: $assets.a\n");
const QString emptyYAML = QStringLiteral("draft:\n  fps: 30\nassets: {}\nsteps: []\n");

class CurrentYAMLStateTest : public ::testing::Test {
protected:
    // Sorted by name, and since names begin with the timestamp this puts dated snapshots in order
    // of time.
    QStringList archive() const
    {
        return QDir(scratch.filePath(Service::historyFolderName)).entryList(QDir::Files, QDir::Name);
    }
    QString write(const QString &yaml)
    {
        // Moves on by 1 ms before each attempt so that snapshots get distinct archive names; the
        // first one ends in .001Z.
        clock->advance(std::chrono::milliseconds(1));
        return Service::writeSnapshot(yaml, scratch.path());
    }

    quorvel::testing::ScratchDir scratch;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Declared after clock because members are initialized in declaration order and this one takes
    // the clock as its argument.
    ScopedSharedClock scopedClock{clock};
};

TEST_F(CurrentYAMLStateTest, ClassifiesTimelines)
{
    struct Case {
        const char *name;
        QString yaml;
        Service::TimelineSteps steps;
    };
    // Subtitles alone are neither yes nor no, which matters for overwriting below. An unindented
    // empty list decides for no, even with trailing blanks, a carriage return or a comment, and
    // even if an add_video line follows. The same text inside a quoted string or an indented block
    // is ignored.
    const Case cases[] = {
        {"empty steps", emptyYAML, Service::TimelineSteps::no},
        {"video steps", videoYAML, Service::TimelineSteps::yes},
        {"subtitle only", "steps:\n  - add_subtitle:\n      srt_path: a.srt\n", Service::TimelineSteps::undetermined},
        {"empty steps with a comment", "draft: {}\nsteps: []  # cleared\n", Service::TimelineSteps::no},
        {"empty steps among video steps", "steps: [] \r\n  - add_video:\n", Service::TimelineSteps::no},
        {"caption quoting the empty list",
         "steps:\n  - add_text:\n      text: 'steps: []'\nnote: |\n  steps: []\n", Service::TimelineSteps::yes},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Service::timelineHasSteps(c.yaml), c.steps);
    }
}

TEST_F(CurrentYAMLStateTest, WritesReadOnlyNeverEmptyOverStepsAndArchives)
{
    const QString target = write(videoYAML);
    EXPECT_EQ(quorvel::testing::fileText(target, QStringLiteral("<missing>")), videoYAML);
    struct ::stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &status), 0);
    // The mask keeps the permission and special bits: the file must be readable for everyone and
    // writable for nobody.
    EXPECT_EQ(status.st_mode & 07777, 0444u);
    ASSERT_EQ(archive().size(), 1);
    EXPECT_TRUE(archive().first().endsWith("T00_00_00.001Z.yaml")) << archive().first().toStdString();

    try {
        write(emptyYAML);
        FAIL() << "an empty timeline replaced one with steps";
    } catch (const Service::SerializationError &error) {
        EXPECT_EQ(error.kind(), Service::SerializationError::Kind::blockedEmptyTimelineOverwrite);
    }
    // The refusal comes before both the file and the archive are touched, so there is still one
    // archived snapshot.
    EXPECT_EQ(quorvel::testing::fileText(target, QStringLiteral("<missing>")), videoYAML);
    EXPECT_EQ(archive().size(), 1);
    EXPECT_THROW(write("draft: {}\nsteps: []  # cleared"), Service::SerializationError);
    EXPECT_EQ(quorvel::testing::fileText(target, QStringLiteral("<missing>")), videoYAML)
        << "a commented empty timeline replaced one with steps";
    EXPECT_EQ(archive().size(), 1);

    const QString subtitles = QStringLiteral("steps:\n  - add_subtitle:\n      srt_path: a.srt\n");
    // A timeline classed as undetermined may replace one with steps. The file then no longer
    // counts as having steps, which is why the empty timeline is accepted next.
    write(subtitles);
    EXPECT_EQ(quorvel::testing::fileText(target, QStringLiteral("<missing>")), subtitles) << "a read-only file is still replaced";
    write(emptyYAML);
    EXPECT_EQ(quorvel::testing::fileText(target, QStringLiteral("<missing>")), emptyYAML);

    // The current file is already an empty timeline, so this refusal is about the blank text and
    // not about losing steps.
    EXPECT_THROW(write(" \n\t\n"), Service::SerializationError);
}

TEST_F(CurrentYAMLStateTest, AWorkspaceFolderThatCannotBeMadeFailsWithTheSystemsReason)
{
    {
        QFile file(scratch.filePath("plain"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    try {
        // The parent is a regular file, so the folder cannot be created and the system's own error
        // text has to reach the caller.
        Service::writeSnapshot(videoYAML, scratch.filePath("plain/workspace"));
        FAIL() << "a snapshot was written under a file";
    } catch (const FileSystemError &error) {
        EXPECT_TRUE(error.description().endsWith(QStringLiteral(": Not a directory"))) << error.description().toStdString();
    }
}

TEST_F(CurrentYAMLStateTest, ArchiveKeepsFiftyYamlFilesAndRefusesALinkedFolder)
{
    const QString folder = scratch.filePath(Service::historyFolderName);
    QDir().mkpath(folder);
    // Both names sort ahead of every dated snapshot, so pruning by name would remove them first if
    // it counted them.
    for (const char *name : {"0000-keep.YAML", "0000-keep.txt"}) {
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    for (int index = 0; index < 51; ++index)
        write(QStringLiteral("steps:\n  - add_video:\n      start: %1\n").arg(index));
    const QStringList kept = archive();
    // The 51 snapshots are cut to 50, and with the two files made above that gives 52. The oldest,
    // ending in .001Z, is the one dropped.
    EXPECT_EQ(kept.size(), 52);
    EXPECT_TRUE(kept.contains("0000-keep.YAML"));
    EXPECT_TRUE(kept.contains("0000-keep.txt"));
    EXPECT_FALSE(kept.contains(QStringLiteral("2024-01-01T00_00_00.001Z.yaml")));
    EXPECT_TRUE(kept.contains(QStringLiteral("2024-01-01T00_00_00.002Z.yaml")));

    // A link planted in place of the archive: nothing is written or deleted through it.
    quorvel::testing::ScratchDir elsewhere;
    const QString victim = elsewhere.filePath("a.yaml");
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The folder has to go first, because a link cannot be created under a name that is taken.
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder));
    const QString target = write(videoYAML);
    EXPECT_EQ(quorvel::testing::fileText(target, QStringLiteral("<missing>")), videoYAML);
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files), QStringList{"a.yaml"});
}

TEST_F(CurrentYAMLStateTest, CoalescesSnapshotsWhileAWriteIsRunning)
{
    // Declared ahead of the service, which is therefore destroyed before the variables its writer
    // captures by reference.
    std::mutex mutex;
    std::condition_variable changed;
    bool firstStarted = false;
    bool release = false;
    QStringList written;
    auto service = Service::make([&](const QString &yaml, const QString &) {
        std::unique_lock lock(mutex);
        written.append(yaml);
        firstStarted = true;
        changed.notify_all();
        // Holds the first write open until the test lets go. release then stays true, so the
        // second write passes straight through.
        changed.wait(lock, [&] { return release; });
        return QString();
    });
    service->enqueueSnapshot("steps: 1", scratch.path());
    {
        std::unique_lock lock(mutex);
        // Without this wait the later snapshots could replace the first before its write began.
        changed.wait(lock, [&] { return firstStarted; });
    }
    for (int index = 2; index <= 10; ++index)
        service->enqueueSnapshot(QStringLiteral("steps: %1").arg(index), scratch.path());
    // A blank snapshot must not push out the pending "steps: 10".
    service->enqueueSnapshot("  \n", scratch.path());
    {
        std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    }
    // written is read without the lock below, which is fine once no write is running.
    service->waitUntilIdle();
    EXPECT_EQ(written, (QStringList{"steps: 1", "steps: 10"}));
}

} // namespace
