#include "platform/media/VideoTrackDecoder.h"

#include "tests/testkit/DecodedFramePixels.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// Frames as wide as cameras, screen recorders and cropped exports make them, whose rows are
// not a multiple of the 16 or 32 pixels the converter's vector code writes at a time: each
// picture comes out whole at its own size and at a preview size, matching ffmpeg's decode, and
// converting them writes nothing outside the picture (the memory checker and the allocator
// catch a write past the last row).
TEST(VideoFrameWidths, FramesOfAnyWidthConvertWithinTheirPicture)
{
    ScratchDir scratch;
    const QSize sizes[] = {{1000, 376}, {1002, 376}, {994, 562}, {330, 186}, {1920, 1080}};
    for (const QSize &size : sizes) {
        const QString name = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        SCOPED_TRACE(name.toStdString());
        const QString clip = scratch.path() + QLatin1Char('/') + name + QStringLiteral(".mp4");
        ASSERT_EQ(runMediaTool(QStringLiteral("ffmpeg"),
                               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                                QStringLiteral("lavfi"), QStringLiteral("-i"),
                                QStringLiteral("testsrc2=s=%1:r=10:d=1").arg(name), QStringLiteral("-c:v"),
                                QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
                                QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), clip}),
                  QString());
        const QList<QByteArray> decoded = decodeFramesWithFFmpeg(clip, size.width(), size.height());
        ASSERT_EQ(decoded.size(), 10);
        auto reader = VideoTrackDecoder::open(clip);
        ASSERT_TRUE(reader);
        for (int repeat = 0; repeat < 3; ++repeat) {
            const auto read = reader.value()->frameAt(0.5, 0.05);
            ASSERT_TRUE(read);
            const QImage whole = reader.value()->image(read.value(), QSize());
            ASSERT_EQ(whole.size(), size);
            const auto [nearest, difference] = nearestDecodedFrame(whole, decoded, 5);
            EXPECT_EQ(nearest, 5);
            EXPECT_LE(difference, 2.0);
            const QImage preview = reader.value()->image(read.value(), QSize(585, 220));
            const QSize bounds(585, 220);
            const bool fits = size.width() <= bounds.width() && size.height() <= bounds.height();
            EXPECT_EQ(preview.size(), fits ? size : size.scaled(bounds, Qt::KeepAspectRatio)) << "never enlarged";
        }
    }
}

} // namespace
