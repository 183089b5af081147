// A card's picture beyond the grid: the count badge's texts for real drafts, and the background
// prefetch that loads a project once at a time while the thumbnail loads' permits are taken.
#include "Quorvel/editor/ui/project-picker/ProjectThumbnailLoading.h"
#include "Quorvel/editor/ui/project-picker/ProjectThumbnailView.h"
#include "platform/foundation/MachineMemory.h"
#include "tests/testkit/FileContents.h"
#include "tests/testkit/TestEnvironment.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(ProjectThumbnailBadgeTest, CountsEverySegmentOfEveryTrackAndTheAssetsAlwaysInThePlural)
{
    struct Case {
        const char *name;
        QList<int> segmentsPerTrack;
        int assets;
        QString segmentsText;
        QString assetsText;
    };
    const Case cases[] = {
        {"no tracks, no assets", {}, 0, QStringLiteral("0 segments"), QStringLiteral("0 assets")},
        {"two tracks of 2 and 3", {2, 3}, 4, QStringLiteral("5 segments"), QStringLiteral("4 assets")},
        {"one of each", {1}, 1, QStringLiteral("1 segments"), QStringLiteral("1 assets")},
        {"an empty track among others", {0, 7, 0}, 12, QStringLiteral("7 segments"), QStringLiteral("12 assets")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Project project = Project::newEmpty(QStringLiteral("Counts"));
        for (const int count : c.segmentsPerTrack) {
            TrackRowModel track;
            for (int i = 0; i < count; ++i)
                track.segments.append(SegmentModel());
            project.draft.timeline.tracks.append(track);
        }
        for (int i = 0; i < c.assets; ++i)
            project.draft.timeline.assets.append(AssetModel());
        EXPECT_EQ(ProjectThumbnailView::segmentsText(project), c.segmentsText);
        EXPECT_EQ(ProjectThumbnailView::assetsText(project), c.assetsText);
    }
}

// Two prefetches of one key at once: the second returns at once while the first waits for a
// permit; once the first has finished, a later prefetch of that key loads again.
TEST(ProjectThumbnailPrefetchTest, OneKeyIsPrefetchedOnceAtATime)
{
    ProjectThumbnails::cache().clear();
    const Project project = Project::newEmpty(QStringLiteral("Prefetched"));
    const QString key = project.id.toString(QUuid::WithoutBraces).toUpper();
    // Every load permit taken: a prefetch then waits in line for one until they are given back.
    const auto holdPermits = [] {
        for (int held = 0; held < ProjectThumbnails::loadPermits; ++held)
            testing::runTask(ProjectThumbnails::loadLimiter().acquire());
    };
    const auto releasePermits = [] {
        for (int held = 0; held < ProjectThumbnails::loadPermits; ++held)
            ProjectThumbnails::loadLimiter().release();
    };
    holdPermits();

    QCoro::Task<> first = ProjectThumbnails::prefetch(key, project);
    EXPECT_FALSE(first.isReady()) << "waiting for a permit";
    EXPECT_TRUE(ProjectThumbnails::prefetchTracker().isInFlight(key));
    QCoro::Task<> second = ProjectThumbnails::prefetch(key, project);
    EXPECT_TRUE(second.isReady()) << "the same key's second prefetch returns at once";
    EXPECT_EQ(ProjectThumbnails::loadLimiter().queuedCount(), 1) << "only the first waits";

    releasePermits();
    testing::runTask(std::move(first));
    EXPECT_FALSE(ProjectThumbnails::prefetchTracker().isInFlight(key));
    EXPECT_TRUE(ProjectThumbnails::cache().contains(key));
    EXPECT_TRUE(QFileInfo(project.thumbnailCachePath()).isFile()) << "the made thumbnail is written";

    // The permits held again: the later load waits in line, as the first did, instead of racing
    // its worker, which reads the thumbnail just written in a moment.
    ProjectThumbnails::cache().clear();
    holdPermits();
    QCoro::Task<> later = ProjectThumbnails::prefetch(key, project);
    EXPECT_TRUE(ProjectThumbnails::prefetchTracker().isInFlight(key)) << "a later prefetch loads again";
    releasePermits();
    testing::runTask(std::move(later));
    EXPECT_TRUE(ProjectThumbnails::cache().contains(key));
    EXPECT_FALSE(ProjectThumbnails::prefetchTracker().isInFlight(key));
    EXPECT_EQ(ProjectThumbnails::loadLimiter().activeCount(), 0);
}

// What the picker loads is kept as the file holds it: a picture at its own size, and a file that
// does not decode gives no picture and stays as it was.
TEST(ProjectThumbnailPrefetchTest, APictureIsKeptAtItsSizeAndADamagedFileStaysAsItIs)
{
    ProjectThumbnails::cache().clear();
    const auto withFile = [](const QString &name, const QByteArray &bytes) {
        const Project project = Project::newEmpty(name);
        QDir().mkpath(QFileInfo(project.thumbnailCachePath()).path());
        QFile file(project.thumbnailCachePath());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return project;
    };
    const auto load = [](const Project &project) {
        const QString key = project.id.toString(QUuid::WithoutBraces).toUpper();
        testing::runTask(ProjectThumbnails::prefetch(key, project));
        return ProjectThumbnails::cache().image(key);
    };

    QImage wide(1920, 1080, QImage::Format_ARGB32);
    wide.fill(QColor(30, 90, 200));
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && wide.save(&buffer, "PNG"));
    const std::optional<QImage> picture = load(withFile(QStringLiteral("Wide"), png));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), QSize(1920, 1080));

    const Project damaged = withFile(QStringLiteral("Damaged"), QByteArrayLiteral("no picture at all"));
    EXPECT_FALSE(load(damaged)) << "nothing cached";
    EXPECT_EQ(testing::fileBytes(damaged.thumbnailCachePath()), "no picture at all");
}

// The memory cache holds 200 pictures of a card's size; the 201st gives the oldest's place. Only
// pictures that would take more than an eighth of the machine's memory together give way sooner.
TEST(ProjectThumbnailCacheTest, HoldsTwoHundredPictures)
{
    ProjectThumbnailCache cache;
    QImage picture(960, 540, QImage::Format_ARGB32);
    picture.fill(Qt::black);
    for (int i = 0; i <= ProjectThumbnailCache::countLimit; ++i)
        cache.insert(QString::number(i), picture);
    EXPECT_EQ(cache.count(), 200);
    EXPECT_FALSE(cache.contains(QStringLiteral("0")));
    EXPECT_TRUE(cache.contains(QStringLiteral("1")));

    MachineMemory::setPhysicalBytesForTesting(800LL * 1024 * 1024);
    ProjectThumbnailCache small;
    MachineMemory::setPhysicalBytesForTesting(std::nullopt);
    const QImage frame(1920, 1080, QImage::Format_ARGB32); // 7.9 MiB each, 100 MiB for all
    for (int i = 0; i < ProjectThumbnailCache::countLimit; ++i)
        small.insert(QString::number(i), frame);
    EXPECT_EQ(small.count(), 12);
}

} // namespace
} // namespace quorvel
