/*
 * Checks the two steps of chunk planning apart from each other. parseSegmentList() turns rows of
 * name, start and end into PlannedChunk values with a size of 0, and validate() judges sizes and
 * times in a finished list. Both report a fault by throwing ChunkPlanningError, whose text the
 * tests compare.
 */
#include "shared/media/VideoChunkPlanner.h"
#include "tests/shared/media/MediaTestSupport.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using VideoChunkPlanner::ChunkPlanningError;
using VideoChunkPlanner::PlannedChunk;

TEST(VideoChunkPlannerTest, ParsesSegmentRowsInsideTheChunkFolder)
{
    // Blank rows and carriage returns are skipped and spaces around a field are dropped. Indexes
    // count from 1 over the rows kept, so chunk_000 becomes chunk 1 in spite of the blank row
    // before it.
    const QList<PlannedChunk> chunks = VideoChunkPlanner::parseSegmentList(
        QStringLiteral("\r\nchunk_000.mp4,0.000000,30.016000\r\n\n  \nchunk_001.mp4, 30.016000 ,41.500000\n"),
        QStringLiteral("/scratch/chunks-1"));
    ASSERT_EQ(chunks.size(), 2);
    EXPECT_EQ(chunks[0], (PlannedChunk{1, QStringLiteral("/scratch/chunks-1/chunk_000.mp4"), 0.0, 30.016, 0}));
    EXPECT_EQ(chunks[1], (PlannedChunk{2, QStringLiteral("/scratch/chunks-1/chunk_001.mp4"), 30.016, 41.5, 0}));
    // Text with no rows is not an error here; validate() is what refuses an empty list.
    EXPECT_TRUE(VideoChunkPlanner::parseSegmentList(QStringLiteral("\n  \n"), QStringLiteral("/x")).isEmpty());
    // A name that starts with "/" is still a name inside the folder.
    EXPECT_EQ(VideoChunkPlanner::parseSegmentList(QStringLiteral("/abs/evil.mp4,0,1\n"), QStringLiteral("/tmp/chunks"))
                  .value(0)
                  .filePath,
              QStringLiteral("/tmp/chunks/abs/evil.mp4"));
}

TEST(VideoChunkPlannerTest, MalformedRowsNameTheTrimmedRow)
{
    const struct {
        const char *name;
        QString row;
    } cases[] = {
        {"four fields", QStringLiteral("a.mp4,0,1,2")},
        {"blank name", QStringLiteral(",0,1")},
        {"nan end", QStringLiteral("a.mp4,0,nan")},
        {"infinite start", QStringLiteral("a.mp4,inf,1")},
        {"unit after time", QStringLiteral("a.mp4,0s,1")},
        {"comma in name", QStringLiteral("a,b.mp4,0,1")},
        {"name leading out of the folder", QStringLiteral("chunks/../../etc/passwd,0,1")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Spaces are put around the row, while the expected message holds it without them.
        const auto error = testing::errorOf<ChunkPlanningError>(
            [&] { VideoChunkPlanner::parseSegmentList(QStringLiteral("  ") + c.row + QStringLiteral("  \n"), QStringLiteral("/x")); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), ChunkPlanningError::Case::malformedSegmentListRow);
        EXPECT_EQ(error->description(), QStringLiteral("Video chunk segment list has a malformed row: ") + c.row);
    }
}

TEST(VideoChunkPlannerTest, ValidationRefusesSizeAndTimeFaults)
{
    const auto chunk = [](int index, double start, double end, qint64 size = 1) {
        return PlannedChunk{index, QStringLiteral("/c"), start, end, size};
    };
    // The size limit is exclusive here: 20971519 passes and 20971520 does not. A chunk must end
    // after it starts, and its start may lie up to 0.5 s from the previous end on either side:
    // 30.5 after 30 passes, 30.6 and 29 fail. The first chunk has no predecessor, so a start at 5
    // is accepted.
    const struct {
        const char *name;
        QList<PlannedChunk> chunks;
        QString description; // empty: accepted
    } cases[] = {
        {"empty list", {}, QStringLiteral("Video chunk segment list was empty: validate received zero chunks")},
        {"at the limit", {chunk(1, 0, 1, 20971520)},
         QStringLiteral("Chunk 1 is 20971520 bytes, which is at or above the 20971520-byte inline limit. The client must "
                        "produce chunks under the limit; the backend does not compress or re-chunk.")},
        {"under the limit", {chunk(1, 0, 1, 20971519)}, {}},
        {"empty range", {chunk(1, 10, 10)},
         QStringLiteral("Video chunk segment times are not monotonic: chunk 1 has end 10.0 <= start 10.0")},
        {"gap of exactly half a second", {chunk(1, 0, 30), chunk(2, 30.5, 40)}, {}},
        {"gap too wide", {chunk(1, 0, 30), chunk(2, 30.6, 40)},
         QStringLiteral("Video chunk segment times are not monotonic: chunk 2 start 30.6 does not align with previous end "
                        "30.0 (gap 0.6000000000000014s exceeds 0.5s tolerance)")},
        {"overlap too wide", {chunk(1, 0, 30), chunk(2, 29, 40)},
         QStringLiteral("Video chunk segment times are not monotonic: chunk 2 start 29.0 does not align with previous end "
                        "30.0 (gap 1.0s exceeds 0.5s tolerance)")},
        {"first chunk may start late", {chunk(1, 5, 30)}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = testing::errorOf<ChunkPlanningError>([&] { VideoChunkPlanner::validate(c.chunks); });
        // No error becomes an empty text, which matches the rows that expect acceptance.
        EXPECT_EQ(error ? error->description() : QString(), c.description);
    }
}

} // namespace
} // namespace quorvel
