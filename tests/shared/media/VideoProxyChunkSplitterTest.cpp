/*
 * Checks how a video proxy is divided for upload by running the splitter on real files on both
 * sides of its size limit. A small proxy comes back as a single chunk that is the source file
 * itself, while a larger one is cut into files in a work folder that the caller removes
 * afterwards. The remaining tests cover a failed cut and sources whose size or duration cannot be
 * read.
 */
#include "shared/media/VideoProxyChunkSplitter.h"
#include "tests/shared/media/MediaTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

namespace Splitter = VideoProxyChunkSplitter;
using Splitter::SplitError;

// 45 s of raw 128x96 RGB at 15 frames a second: about 25 MB, and under 17 MB per 30 s piece.
QString makeLargeRawClip(const QString &path)
{
    // Uncompressed video makes the size plain arithmetic: 128 x 96 x 3 = 36,864 bytes a frame,
    // times 15 x 45 = 675 frames. Every raw frame is also a possible cut point, so pieces can end
    // close to 30 s.
    testing::makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("testsrc=size=128x96:rate=15:duration=45"), QStringLiteral("-c:v"),
                        QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"), path});
    return path;
}

void writeFile(const QString &path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Growing the file this way fills it with zero bytes, so it has the wanted size but no
    // readable media.
    ASSERT_TRUE(file.resize(size));
}

TEST(VideoProxyChunkSplitterTest, SmallProxyIsOneChunkWithoutAFolder)
{
    testing::ScratchDir scratch;
    const QString clip = testing::makeClip(scratch.filePath(QStringLiteral("proxy.mp4")), 160, 90, 3);
    const QString work = scratch.filePath(QStringLiteral("chunks-x"));
    const Splitter::SplitResult result = testing::runTask(Splitter::split(clip, work));
    ASSERT_EQ(result.chunks.size(), 1);
    EXPECT_EQ(result.chunks[0].index, 1);
    EXPECT_EQ(result.chunks[0].filePath, clip);
    EXPECT_EQ(result.chunks[0].startSeconds, 0);
    EXPECT_NEAR(result.chunks[0].endSeconds, 3.0, 0.05);
    EXPECT_EQ(result.chunks[0].sizeBytes, QFileInfo(clip).size());
    EXPECT_EQ(result.workDirectory, work);
    EXPECT_FALSE(QFileInfo::exists(work));
    Splitter::removeWorkDirectory(result); // nothing there: nothing happens
    // The only chunk is the caller's own file, so cleaning up must go by the work folder and not
    // by the chunk paths.
    EXPECT_TRUE(QFileInfo::exists(clip));
}

TEST(VideoProxyChunkSplitterTest, LargeProxyIsCutIntoThirtySecondPieces)
{
    testing::ScratchDir scratch;
    const QString clip = makeLargeRawClip(scratch.filePath(QStringLiteral("clip.MOV")));
    // Without this check, a raised limit would silently send the clip down the single-chunk path.
    ASSERT_GT(QFileInfo(clip).size(), Splitter::singleChunkLimit);
    const QString work = scratch.filePath(QStringLiteral("chunks-y"));
    const Splitter::SplitResult result = testing::runTask(Splitter::split(clip, work));
    ASSERT_EQ(result.chunks.size(), 2);
    // The chunk keeps the source's extension in lower case: MOV becomes mov.
    EXPECT_EQ(result.chunks[0].filePath, QDir(work).filePath(QStringLiteral("chunk_000.mov")));
    EXPECT_EQ(result.chunks[1].filePath, QDir(work).filePath(QStringLiteral("chunk_001.mov")));
    EXPECT_NEAR(result.chunks[0].endSeconds, 30.0, 0.1);
    // The chunks must join without a gap or overlap, so this tolerance is tighter than the one for
    // the cut at 30 s.
    EXPECT_NEAR(result.chunks[1].startSeconds, result.chunks[0].endSeconds, 0.01);
    EXPECT_NEAR(result.chunks[1].endSeconds, 45.0, 0.1);
    for (const auto &chunk : result.chunks)
        EXPECT_EQ(chunk.sizeBytes, QFileInfo(chunk.filePath).size());
    EXPECT_TRUE(QFileInfo::exists(QDir(work).filePath(QStringLiteral("segments.csv"))));
    Splitter::removeWorkDirectory(result);
    EXPECT_FALSE(QFileInfo::exists(work));
    EXPECT_TRUE(QFileInfo::exists(clip));
}

// The work folder is the caller's once made: a split that fails after making it leaves it there.
TEST(VideoProxyChunkSplitterTest, FailedSegmentationLeavesItsWorkFolderToTheCaller)
{
    testing::ScratchDir scratch;
    const QString garbage = scratch.filePath(QStringLiteral("broken"));
    writeFile(garbage, Splitter::singleChunkLimit + 1);
    const QString work = scratch.filePath(QStringLiteral("chunks-z"));
    // One byte over the limit leads to cutting, so ffmpeg's own error comes out here, not the
    // SplitError that a small unreadable file gives.
    EXPECT_THROW(testing::runTask(Splitter::split(garbage, work)), FFmpegServiceError);
    EXPECT_TRUE(QFileInfo(work).isDir());
    // The failed split returned no result, so one is built by hand; removal needs only the folder
    // path.
    Splitter::removeWorkDirectory({{}, work});
    EXPECT_FALSE(QFileInfo::exists(work));
}

// The size is read before the duration. A missing file therefore fails at the first step, while
// the 100-byte file passes it and fails at the probe.
TEST(VideoProxyChunkSplitterTest, UnreadableSourcesAreNamed)
{
    testing::ScratchDir scratch;
    const QString missing = scratch.filePath(QStringLiteral("missing.mp4"));
    auto error = testing::errorOf<SplitError>([&] { testing::runTask(Splitter::split(missing, scratch.filePath(QStringLiteral("w")))); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), SplitError::Case::cannotStatSource);
    EXPECT_TRUE(error->description().startsWith(QStringLiteral("Could not read the size of the video proxy at ") + missing + u':'));

    const QString small = scratch.filePath(QStringLiteral("small.mp4"));
    writeFile(small, 100);
    error = testing::errorOf<SplitError>([&] { testing::runTask(Splitter::split(small, scratch.filePath(QStringLiteral("w")))); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), SplitError::Case::cannotProbeDuration);
    EXPECT_TRUE(error->description().startsWith(QStringLiteral("Could not probe the duration of the video proxy at ") + small))
        << error->description().toStdString();
}

} // namespace
} // namespace quorvel
