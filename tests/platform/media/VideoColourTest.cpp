#include "platform/media/MediaAsset.h"
#include "platform/media/MediaImageGenerator.h"
#include "platform/media/VideoTrackDecoder.h"

#include "tests/testkit/DecodedFramePixels.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TaggedColourClips.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

// Footage as cameras and phones tag it (BT.709 in limited and full range, 10-bit HEVC, DNxHR in
// QuickTime, HLG BT.2020, tags only the container carries, SD BT.601): the decoder's
// images and the image generator's stills have the colours ffmpeg's own conversion of the same
// frames to RGB gives, not those of BT.601 in limited range.
TEST(VideoColour, TaggedFootageShowsTheColoursFFmpegConvertsItTo)
{
    ScratchDir scratch;
    for (const TaggedColourClip &clip : taggedColourClips()) {
        SCOPED_TRACE(clip.name);
        const QString path = makeTaggedColourClip(scratch.path(), clip);
        ASSERT_FALSE(path.isEmpty());
        ASSERT_EQ(probeMedia(path, QStringLiteral("stream=color_space,color_range")),
                  QLatin1String(clip.range) + QLatin1Char('\n') + QLatin1String(clip.matrix));
        const QList<QByteArray> decoded = decodeTaggedColourClipWithFFmpeg(path, clip);
        ASSERT_EQ(decoded.size(), 12);

        auto reader = VideoTrackDecoder::open(path);
        ASSERT_TRUE(reader);
        for (const int frame : {0, 7, 11}) {
            SCOPED_TRACE(frame);
            const auto read = reader.value()->frameAt(frame / 30.0, 0.01);
            ASSERT_TRUE(read);
            const QImage image = reader.value()->image(read.value(), QSize());
            EXPECT_LE(meanChannelDifference(image, decoded[frame]), 2.0);
        }

        auto asset = MediaAsset::open(path);
        ASSERT_TRUE(asset);
        MediaImageGenerator generator(asset.value(), MediaImageGenerator::Settings{true, 0, 0, QSize()});
        const auto still = generator.copyImage(5 / 30.0);
        ASSERT_TRUE(still);
        EXPECT_LE(meanChannelDifference(still.value(), decoded[5]), 2.0);
    }
}
