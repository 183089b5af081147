/*
 * Renders single export frames from a hand-built view and checks pixels and rectangles, then runs
 * real shell commands through the export's process runner. The view tests share three helpers: one
 * makes a segment, one a plain picture, and one places both in a view whose canvas is half the
 * draft's size, so draft units halve on screen. The runner tests need a POSIX shell and check
 * output capture, cancellation and a program that cannot be started.
 */
#include "Quorvel/editor/rendering/frame-export/ExportPlaybackView.h"
#include "Quorvel/editor/rendering/frame-export/FrameEncoding.h"
#include "platform/foundation/CancelledError.h"
#include "tests/testkit/TestEnvironment.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <signal.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

SegmentModel videoSegment(std::optional<VideoFitMode> fit, std::optional<VideoLayoutPreset> preset)
{
    SegmentModel segment;
    segment.id = QUuid::createUuid();
    segment.type = AssetModelType::video;
    segment.trackName = QStringLiteral("V");
    segment.duration = 10;
    segment.assetKey = QUuid::createUuid();
    segment.fitMode = fit;
    segment.layoutPreset = preset;
    return segment;
}

// The picture is stored under the segment's id, so the segment handed in here must be the one
// later asked about. A draft of 1080 × 1920 on a canvas of 540 × 960 gives a factor of 0.5.
ExportPlaybackView viewOf(const SegmentModel &segment, const QImage &picture, QList<AssetModel> assets = {})
{
    ExportPlaybackView view;
    view.tracks = {TrackRowModel{QUuid::createUuid(), AssetModelType::video, QStringLiteral("V"), 0, {}, false, false, {segment}}};
    view.assets = std::move(assets);
    view.draftSize = QSizeF(1080, 1920);
    view.canvasSize = QSizeF(540, 960);
    view.playhead = 1;
    view.rendererScale = 1;
    view.videoFrames.insert(segment.id, picture);
    return view;
}

QImage solid(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

TEST(ExportPlaybackViewVideo, LayoutRegionsClipAndTheMissingPictureDrawsNothing)
{
    const SegmentModel quad = videoSegment(VideoFitMode::fill, VideoLayoutPreset::topRightQuad);
    const QImage frame = viewOf(quad, solid({1080, 1920}, Qt::red)).render();
    ASSERT_EQ(frame.size(), QSize(540, 960));
    EXPECT_EQ(frame.pixel(400, 240), 0xFFFF0000u);    // inside (270, 0, 270, 480)
    EXPECT_EQ(qAlpha(frame.pixel(100, 240)), 0);      // left of it
    EXPECT_EQ(qAlpha(frame.pixel(400, 700)), 0);      // below it
    EXPECT_EQ(qAlpha(frame.pixel(539, 240)), 255);    // its straight edge
    // Pixel (539, 479) is the last one of the region's bottom right corner. The rounding leaves it
    // nearly transparent, while (539, 240) on the same column stays opaque.
    EXPECT_LT(qAlpha(frame.pixel(539, 479)), 64);     // its rounded corner

    // Native fit ignores the preset: the picture is not cut to the half.
    const SegmentModel native = videoSegment(VideoFitMode::native, VideoLayoutPreset::leftHalf);
    // The left half would end at x = 270, so a blue pixel at x = 400 shows that the preset was not
    // applied.
    EXPECT_EQ(viewOf(native, solid({1080, 1920}, Qt::blue)).render().pixel(400, 480), 0xFF0000FFu);

    // Without a stored picture the render still returns a full-size image, transparent where the
    // quad would be, and does not fail.
    ExportPlaybackView empty = viewOf(quad, solid({10, 10}, Qt::red));
    empty.videoFrames.clear();
    const QImage nothing = empty.render();
    EXPECT_EQ(nothing.size(), QSize(540, 960));
    EXPECT_EQ(qAlpha(nothing.pixel(400, 240)), 0);
}

TEST(ExportPlaybackViewVideo, NativeFitShowsTheDeclaredSizeLessTheCrop)
{
    SegmentModel native = videoSegment(VideoFitMode::native, std::nullopt);
    AssetModel asset;
    asset.assetKey = *native.assetKey;
    asset.type = AssetModelType::video;
    asset.metadata = QMap<QString, QString>{{QStringLiteral("width"), QStringLiteral("540")}, {QStringLiteral("height"), QStringLiteral("960")}};
    const QImage picture = solid({100, 100}, Qt::green);
    ExportPlaybackView view = viewOf(native, picture, {asset});
    // 540 × 960 draft units on a 1080 × 1920 draft: half the canvas, centred.
    EXPECT_EQ(view.videoFrameRect(native, QRectF(0, 0, 540, 960), picture), QRectF(135, 240, 270, 480));
    // The crop holds left, top, right and bottom as fractions. From 0.25 to 0.75 keeps half of the
    // 270 width, 135, which is centred at (540 - 135) / 2 = 202.5.
    native.cropRect = SegmentCropRect{0.25, 0, 0.75, 1};
    EXPECT_EQ(view.videoFrameRect(native, QRectF(0, 0, 540, 960), picture), QRectF(202.5, 240, 135, 480));
    // A crop within a ten-thousandth of the full picture counts as no crop. Applied literally, it
    // would shave about 0.01 off each side length and the exact rectangle would not match.
    native.cropRect = SegmentCropRect{0.00005, 0, 1, 0.99995};
    EXPECT_EQ(view.videoFrameRect(native, QRectF(0, 0, 540, 960), picture), QRectF(135, 240, 270, 480));
    // A width of 0 is no declared size: the measured source size, then the picture's own.
    native.cropRect.reset();
    view.assets.first().metadata->insert(QStringLiteral("width"), QStringLiteral("0"));
    // The measured size is looked up by segment id: 270 × 480 halves to 135 × 240. Once it is
    // cleared, the 100 × 100 picture gives 50 × 50.
    view.videoSourceSizes.insert(native.id, QSizeF(270, 480));
    EXPECT_EQ(view.videoFrameRect(native, QRectF(0, 0, 540, 960), picture), QRectF(202.5, 360, 135, 240));
    view.videoSourceSizes.clear();
    EXPECT_EQ(view.videoFrameRect(native, QRectF(0, 0, 540, 960), picture), QRectF(245, 455, 50, 50));
    // With no asset behind the segment's key, the container rectangle comes back unchanged, even
    // though a picture is at hand.
    native.assetKey = QUuid::createUuid();
    EXPECT_EQ(view.videoFrameRect(native, QRectF(1, 2, 3, 4), picture), QRectF(1, 2, 3, 4));
}

TEST(ExportPlaybackViewVideo, DeclaredPixelSizeReadsWholePositiveNumbers)
{
    // The entire text must parse as a positive number, so 1920.5 passes but a unit, a space or a
    // grouping comma fails. One bad side voids both.
    struct Case {
        const char *name;
        QMap<QString, QString> metadata;
        std::optional<QSizeF> expected;
    };
    const Case cases[] = {
        {"both", {{"width", "1920"}, {"height", "1080"}}, QSizeF(1920, 1080)},
        {"decimal", {{"width", "1920.5"}, {"height", "1080"}}, QSizeF(1920.5, 1080)},
        {"missing height", {{"width", "1920"}}, std::nullopt},
        {"zero", {{"width", "0"}, {"height", "1080"}}, std::nullopt},
        {"negative", {{"width", "-5"}, {"height", "1080"}}, std::nullopt},
        {"unit after digits", {{"width", "1920px"}, {"height", "1080"}}, std::nullopt},
        {"trailing space", {{"width", "1920"}, {"height", "1080 "}}, std::nullopt},
        {"digits grouped", {{"width", "1,920"}, {"height", "1080"}}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AssetModel asset;
        asset.metadata = c.metadata;
        EXPECT_EQ(declaredPixelSize(asset), c.expected);
    }
    EXPECT_EQ(declaredPixelSize(AssetModel()), std::nullopt);
}

TEST(ExportChildProcessRunner, DrainsLargeOutputsAndEndsTheTreeOnCancellation)
{
    {
        SCOPED_TRACE("several megabytes on standard error");
        // Five million bytes exceed what a pipe buffers, so a runner that waited for the exit
        // before reading would hang. The exit status 3 is returned as data, not thrown.
        const auto output = runTask(ImageRendererExport::runProcess(
            QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("head -c 5000000 /dev/zero | tr '\\000' x >&2; echo done; exit 3")}, {}));
        EXPECT_EQ(output.terminationStatus, 3);
        EXPECT_EQ(output.standardError.size(), 5000000);
        EXPECT_EQ(output.standardOutput, QByteArray("done\n"));
    }
    {
        SCOPED_TRACE("cancelled while waiting");
        const ScratchDir scratch;
        const QString started = scratch.filePath(QStringLiteral("started"));
        CancellationToken token;
        QElapsedTimer timer;
        timer.start();
        // The grandchild keeps the pipes open: only ending the whole tree lets the wait end. The
        // shell marks the moment both run, and the wait is cancelled then.
        const QStringList script{QStringLiteral("-c"), QStringLiteral("sleep 60 & : > \"$0\"; sleep 60; wait"), started};
        // The argument after the script becomes the shell's $0, which is how the marker file's
        // path gets in without quoting it into the script.
        QCoro::Task<ImageRendererExport::ImageRendererProcessOutput> waiting =
            ImageRendererExport::runProcess(QStringLiteral("/bin/sh"), script, {}, token);
        ASSERT_TRUE(processEventsUntil([&] { return QFileInfo::exists(started); }, startupWait()));
        token.cancel();
        EXPECT_THROW(runTask(std::move(waiting)), CancelledError);
        // Both sleeps last 60 seconds, so finishing under 20 means the processes were ended, not
        // waited out.
        EXPECT_LT(timer.elapsed(), 20000);
    }
    EXPECT_ANY_THROW(runTask(ImageRendererExport::runProcess(QStringLiteral("/no/such/program"), {}, {})));
}

} // namespace
