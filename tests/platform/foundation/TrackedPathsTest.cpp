#include "platform/foundation/TrackedPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace quorvel;

namespace {

// A scratch folder of `files` small files in two levels, as an export's frames folder holds.
void fillFolder(const QString &path, int files)
{
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/media")));
    for (int i = 0; i < files; ++i) {
        QFile file(path + (i % 2 ? QStringLiteral("/media/") : QStringLiteral("/")) + QString::number(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("frame");
    }
}

} // namespace

// A program ended by a signal removes what it tracks while its own work may be unwinding and
// removing the same folder: the two removals race over the same entries, and the folder must
// still be gone, not left behind empty because each removal missed an entry the other took.
TEST(TrackedPathTest, RemovesAFolderThatItsOwnerIsRemovingAtTheSameTime)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const QString folder = scratch.filePath(QStringLiteral("frames_") + QString::number(round));
        fillFolder(folder, 400);
        const TrackedPath tracked(folder);
        std::thread owner([folder] { QDir(folder).removeRecursively(); });
        TrackedPath::removeAll();
        owner.join();
        EXPECT_FALSE(QFileInfo::exists(folder));
    }
}

// Tracked files and folders go with everything in them; what is no longer tracked stays.
TEST(TrackedPathTest, RemovesWhatIsTrackedAndLeavesWhatWasReleased)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString folder = scratch.filePath(QStringLiteral("frames")), partial = scratch.filePath(QStringLiteral("out.part")),
                  released = scratch.filePath(QStringLiteral("kept"));
    fillFolder(folder, 4);
    fillFolder(released, 1);
    QFile file(partial);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const TrackedPath trackedFolder(folder), trackedFile(partial);
    {
        const TrackedPath once(released);
    }
    TrackedPath::removeAll();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFileInfo::exists(partial));
    EXPECT_TRUE(QFileInfo::exists(released + QStringLiteral("/0")));
}
