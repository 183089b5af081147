/*
 * Builds segment geometries and turns them into the handshakes for canvas, playback and FFmpeg,
 * checking that each carries the right frame, window, text sizing or position. A segment goes
 * through SegmentGeometry::make first, and the handshake is then made from that geometry plus a
 * target size and an optional time window. A handshake that cannot be made comes back empty.
 */
#include "Quorvel/editor/document/canvas-geometry/GeometryHandshakes.h"

#include "shared/timeline-model/SegmentModel.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

const QSizeF handshakeDraft(1080, 1920);

// The segment covers seconds 2 to 5, which the window checks below rely on.
SegmentModel handshakeSegmentOf(AssetModelType type)
{
    SegmentModel segment;
    segment.type = type;
    segment.targetStart = 2;
    segment.duration = 3;
    return segment;
}

TEST(GeometryHandshakes, CanvasHandshake)
{
    SegmentModel text = handshakeSegmentOf(AssetModelType::text);
    text.fontSize = 54;
    text.borderWidth = 2;
    text.boxWidth = 540;
    text.boxHeight = 200;
    const SegmentGeometry geometry = SegmentGeometry::make(text, nullptr, {}, {}, {}, handshakeDraft);
    // A text box replaces scale × draft: 540 × 200 padded by the default 1.2.
    EXPECT_EQ(geometry.canonicalRect().size(), QSizeF(540 * 1.2, 200 * 1.2));
    const auto drafted = CanvasGeometryHandshake::make(geometry, std::nullopt, std::nullopt, 1);
    ASSERT_TRUE(drafted);
    EXPECT_EQ(drafted->frame, geometry.canonicalRect());
    EXPECT_EQ(drafted->textSizing->fontSize, 54);

    const auto half = CanvasGeometryHandshake::make(geometry, QSizeF(540, 960), SegmentTimelineWindow{0, 2}, 2);
    ASSERT_TRUE(half);
    // The request {0, 2} meets the segment only at its first instant, so the window shrinks to {2,
    // 2} and the handshake is still made.
    EXPECT_EQ(half->timeline, (SegmentTimelineWindow{2, 2}));
    EXPECT_EQ(half->textSizing->fontSize, 27);
    EXPECT_EQ(half->textSizing->borderWidth, 100);
    EXPECT_EQ(half->center, half->frame.center());
    EXPECT_FALSE(CanvasGeometryHandshake::make(geometry, QSizeF(540, 960), SegmentTimelineWindow{5.000001, 6}, 1));

    SegmentGeometry::Inputs anonymous = geometry.inputs();
    // Metadata is optional in a geometry, but neither the canvas nor the FFmpeg handshake is made
    // without it.
    anonymous.metadata.reset();
    EXPECT_FALSE(CanvasGeometryHandshake::make(SegmentGeometry(anonymous), std::nullopt, std::nullopt, 1));
    EXPECT_FALSE(FFmpegSegmentGeometryHandshake::make(SegmentGeometry(anonymous), "w", "h", std::nullopt, handshakeDraft));
}

TEST(GeometryHandshakes, PlaybackAndFFmpeg)
{
    const SegmentGeometry video = SegmentGeometry::make(handshakeSegmentOf(AssetModelType::video), nullptr, {}, {}, {}, handshakeDraft);
    const auto playback = PlaybackGeometryHandshake::make(video, std::nullopt, QSizeF(100, 100), handshakeDraft);
    ASSERT_TRUE(playback);
    // The overlay is centred in the draft: (1080 - 100) / 2 = 490 and (1920 - 100) / 2 = 910.
    EXPECT_EQ(playback->overlayRectTopLeft, QRectF(490, 910, 100, 100));
    EXPECT_FALSE(PlaybackGeometryHandshake::make(video, std::nullopt, QSizeF(0, 100), handshakeDraft));

    // An odd target width puts the centre on a half pixel, so the rounding rule shows in the
    // expression.
    const auto ffmpeg = FFmpegSegmentGeometryHandshake::make(video, "w", "h", std::nullopt, QSizeF(1281, 720));
    ASSERT_TRUE(ffmpeg);
    EXPECT_EQ(ffmpeg->xExpression, QStringLiteral("641-w/2")); // centre 640.5
    EXPECT_EQ(ffmpeg->yExpression, QStringLiteral("360-h/2"));
    EXPECT_FALSE(FFmpegSegmentGeometryHandshake::make(video, "w", "h", std::nullopt, QSizeF(0, 720)));
}

} // namespace
