#include "Quorvel/editor/rendering/compositor/AVBufferedVideoFrameProvider.h"

#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QColor>

#include <gtest/gtest.h>

#include <cmath>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

bool centreShows(const QImage &image, unsigned rgb)
{
    const QColor seen = image.pixelColor(image.width() / 2, image.height() / 2);
    return std::abs(seen.red() - int(rgb >> 16)) <= 8 && std::abs(seen.green() - int((rgb >> 8) & 0xFF)) <= 8
        && std::abs(seen.blue() - int(rgb & 0xFF)) <= 8;
}

} // namespace

TEST(BufferedFrameProvider, TolerancesAndClampedTimes)
{
    EXPECT_DOUBLE_EQ(AVBufferedVideoFrameProvider::tolerance(30), 1.0 / 60);
    EXPECT_DOUBLE_EQ(AVBufferedVideoFrameProvider::tolerance(240), 1.0 / 120);
    EXPECT_DOUBLE_EQ(AVBufferedVideoFrameProvider::tolerance(0), 1.0 / 30);
    EXPECT_DOUBLE_EQ(AVBufferedVideoFrameProvider::tolerance(NAN), 1.0 / 30);
    EXPECT_DOUBLE_EQ(AVBufferedVideoFrameProvider::clampedTime(12, 10), 9.999);
    EXPECT_DOUBLE_EQ(AVBufferedVideoFrameProvider::clampedTime(-1, 10), 0);
    EXPECT_DOUBLE_EQ(AVBufferedVideoFrameProvider::clampedTime(NAN, 10), 0);
    EXPECT_DOUBLE_EQ(AVBufferedVideoFrameProvider::clampedTime(-1, 0), 0);
    EXPECT_DOUBLE_EQ(AVBufferedVideoFrameProvider::clampedTime(3, 0), 3);
}

TEST(BufferedFrameProvider, ReadsTheFrameNearestTheTimeWithinItsSizeLimit)
{
    ScratchDir scratch;
    const QString uhd = makeColourClip(scratch.path(), QStringLiteral("uhd.mp4"), 3840, 2160, 3);
    const QString hd = makeColourClip(scratch.path(), QStringLiteral("hd.mp4"), 1280, 720, 3);
    const QString rotated = makeRotatedClip(scratch.path());
    ASSERT_FALSE(uhd.isEmpty() || hd.isEmpty() || rotated.isEmpty());

    AVBufferedVideoFrameProvider limited(QSize(1920, 1080));
    AVBufferedVideoFrameProvider unlimited;
    struct Case {
        const char *name;
        AVBufferedVideoFrameProvider *provider;
        QString path;
        double time;
        QSize size;
        int second;
    };
    const Case cases[] = {
        {"4K shrunk to the limit", &limited, uhd, 1.5, {1920, 1080}, 1},
        {"720p not enlarged", &limited, hd, 0, {1280, 720}, 0},
        {"no limit keeps the size", &unlimited, uhd, 2.2, {3840, 2160}, 2},
        {"past the end reads the last frame", &limited, hd, 60, {1280, 720}, 2},
        {"a negative time reads the first", &limited, hd, -3, {1280, 720}, 0},
        {"the same file again", &limited, hd, 1.1, {1280, 720}, 1},
        {"a turned track comes upright", &unlimited, rotated, 0.5, {240, 320}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QImage> frame = c.provider->frame(c.path, c.time);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->size(), c.size);
        if (c.second >= 0) {
            EXPECT_TRUE(centreShows(*frame, colourClipRgb(c.second)));
        }
    }
    EXPECT_FALSE(limited.frame(scratch.filePath(QStringLiteral("missing.mp4")), 1));
    const std::optional<QImage> async = runTask(limited.frameAsync(hd, 2.5));
    ASSERT_TRUE(async);
    EXPECT_TRUE(centreShows(*async, colourClipRgb(2)));
}
