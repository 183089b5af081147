/*
 * Runs keyframe extraction on small clips generated in scratch folders and checks both the
 * returned records and the files on disk. The first test follows the good path from clip to scaled
 * JPEG files. The next two cover failures, one found before any work is done and one that comes
 * from ffmpeg itself. The last calls the parsing helpers directly, without a clip.
 */
#include "shared/media/VideoKeyframeExtractionService.h"
#include "tests/shared/media/MediaTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvel {
namespace {

namespace Keyframes = VideoKeyframeExtractionService;
using Keyframes::KeyframeError;

// The times are the four inner borders of five equal parts: 10 s / 5 gives 2, 4, 6 and 8 s, so
// neither end of the clip is used. A frame is reduced but not enlarged: 1600x900 times 768/1600 =
// 0.48 becomes 768x432.
TEST(VideoKeyframeExtractionServiceTest, TakesFourScaledFramesAtEvenSpacing)
{
    const struct {
        const char *name;
        int width, height;
        int expectedWidth, expectedHeight;
    } cases[] = {
        {"large frame is fitted inside 768", 1600, 900, 768, 432},
        {"small frame keeps its size", 320, 180, 320, 180},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScratchDir scratch;
        const QString clip = testing::makeClip(scratch.filePath(QStringLiteral("clip.mp4")), c.width, c.height, 10, 5);
        // Neither folder level exists yet, so extraction has to create the parent as well.
        const QString folder = scratch.filePath(QStringLiteral("nested/keyframes"));
        const auto keyframes = testing::runTask(Keyframes::extractKeyframes(clip, folder, 10.0));
        ASSERT_EQ(keyframes.size(), 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(keyframes[i].index, i + 1);
            EXPECT_DOUBLE_EQ(keyframes[i].timestampSeconds, 2.0 * (i + 1));
            EXPECT_EQ(keyframes[i].filePath, QDir(folder).filePath(QStringLiteral("keyframe_0%1.jpg").arg(i + 1)));
            EXPECT_TRUE(QFileInfo(keyframes[i].filePath).isFile());
            EXPECT_EQ(keyframes[i].width, c.expectedWidth);
            EXPECT_EQ(keyframes[i].height, c.expectedHeight);
        }
    }
}

// The clip path does not exist either, so getting the duration error shows that the duration is
// checked before a missing source can be reported.
TEST(VideoKeyframeExtractionServiceTest, BadDurationsFailBeforeTheFolderIsMade)
{
    testing::ScratchDir scratch;
    const QString folder = scratch.filePath(QStringLiteral("never"));
    const struct {
        const char *name;
        double duration;
        QString text;
    } cases[] = {
        {"zero", 0.0, QStringLiteral("0.0")},
        {"negative", -3.0, QStringLiteral("-3.0")},
        {"not a number", std::nan(""), QStringLiteral("nan")},
        {"infinite", std::numeric_limits<double>::infinity(), QStringLiteral("inf")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = testing::errorOf<KeyframeError>(
            [&] { testing::runTask(Keyframes::extractKeyframes(QStringLiteral("/nowhere.mp4"), folder, c.duration)); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->description(), QStringLiteral("Cannot extract keyframes: video duration ") + c.text +
                                            QStringLiteral(" is not a positive number."));
        // The cases share one folder path, so a case that created it would make the later ones
        // fail too.
        EXPECT_FALSE(QFileInfo::exists(folder));
    }
}

TEST(VideoKeyframeExtractionServiceTest, FfmpegFailureCarriesItsStandardError)
{
    testing::ScratchDir scratch;
    const QString notVideo = scratch.filePath(QStringLiteral("notes.mp4"));
    testing::writeBytes(notVideo, "plain text, not a movie");
    const auto error = testing::errorOf<KeyframeError>(
        [&] { testing::runTask(Keyframes::extractKeyframes(notVideo, scratch.filePath(QStringLiteral("k")), 10)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), KeyframeError::Case::extractionFailed);
    EXPECT_TRUE(error->description().startsWith(QStringLiteral("ffmpeg failed to extract keyframe 1 at 2.000s: ")))
        << error->description().toStdString();
    // The prefix checked above holds no file name, so the name must come from the text after it,
    // where ffmpeg's own message stands.
    EXPECT_TRUE(error->description().contains(QStringLiteral("notes.mp4"))) << error->description().toStdString();
}

// The text must split into exactly two integers, and white space around either is ignored.
// Anything else gives no value instead of an error.
TEST(VideoKeyframeExtractionServiceTest, ReadsDimensionsOnlyFromTwoIntegers)
{
    const struct {
        const char *name;
        QString output;
        std::optional<std::pair<int, int>> size;
    } cases[] = {
        {"with newline", QStringLiteral("768x432\n"), std::pair(768, 432)},
        {"spaces around parts", QStringLiteral(" 640 x 360 "), std::pair(640, 360)},
        {"not available", QStringLiteral("N/A"), std::nullopt},
        {"three parts", QStringLiteral("1x2x3"), std::nullopt},
        {"empty", QString(), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Keyframes::parseDimensions(c.output), c.size);
    }
    EXPECT_EQ(Keyframes::keyframeTimestamps(0, 10).size(), 0);
}

} // namespace
} // namespace quorvel
