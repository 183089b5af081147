// A card's picture beyond the grid: the count badge's texts for real drafts, and the background
// prefetch that loads a project once at a time while the thumbnail loads' permits are taken.
#include "Quorvel/editor/ui/project-picker/ProjectThumbnailLoading.h"
#include "Quorvel/editor/ui/project-picker/ProjectThumbnailView.h"
#include "tests/testkit/TestEnvironment.h"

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

} // namespace
} // namespace quorvel
