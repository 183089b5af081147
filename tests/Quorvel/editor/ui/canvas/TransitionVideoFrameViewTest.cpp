#include "Quorvel/editor/ui/canvas/CanvasView.h"
#include "Quorvel/editor/ui/canvas/TransitionVideoFrameView.h"
#include "Quorvel/editor/ui/canvas/VideoFrameView.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/process/ChildProcess.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/process/LoggingService.h"
#include "tests/Quorvel/editor/ui/canvas/CanvasTestKit.h"
#include "tests/Quorvel/editor/ui/canvas/CanvasVideoFrames.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

TEST_F(CanvasVideoFrames, TransitionBlendsTheOutgoingAndIncomingClips)
{
    const QString reversed = makeColourClip(dir.path(), QStringLiteral("reversed.mp4"), 320, 180, 4, 30, true);
    ASSERT_FALSE(reversed.isEmpty());
    const AssetModel first = clipAsset(clip, QStringLiteral("colours"));
    const AssetModel second = clipAsset(reversed, QStringLiteral("reversed"));
    const auto [outgoing, incoming] = placeTransition(first, second, QStringLiteral("Dissolve"));

    CanvasView view(store, {}, quietCanvasController());
    view.resize(680, 500);
    view.show();
    // From the cut on the incoming clip's layer carries the blend; the outgoing one, where it is
    // still placed, draws without it.
    EXPECT_FALSE(qobject_cast<TransitionVideoFrameView *>(view.layerWidget(outgoing.id)));
    auto *blend = qobject_cast<TransitionVideoFrameView *>(view.layerWidget(incoming.id));
    ASSERT_TRUE(blend);
    // Halfway through: the outgoing clip at the end of its range (held at its last millisecond, so
    // on its last frame) and the incoming one half a second in, which the window before its start
    // consumed.
    EXPECT_DOUBLE_EQ(blend->outgoingTime(), 1.999);
    EXPECT_DOUBLE_EQ(blend->incomingTime(), 0.5);
    ASSERT_TRUE(canvasSpinUntil([&] { return blend->frameImage().has_value() && !blend->isLoading(); }));
    const QImage shot = view.grab().toImage();
    const QPointF centre = view.canvasRect().center();
    const unsigned expected = midway(colourClipRgb(2), colourClipRgb(0, true));
    EXPECT_TRUE(nearRgb(shot.pixel(centre.toPoint()), expected, 45)) << std::hex << shot.pixel(centre.toPoint());

    // Past the window the incoming clip is drawn on its own again.
    store.setPlayhead(3.0);
    auto *plain = qobject_cast<VideoFrameView *>(view.layerWidget(incoming.id));
    ASSERT_TRUE(plain);
    // Its range's last 1.5 s from the 0.5 s the window showed, spread over its 2 s slot.
    EXPECT_DOUBLE_EQ(CanvasView::videoSourceTime(incoming, 3.0, 0.5), 1.25);
    EXPECT_DOUBLE_EQ(CanvasView::videoSourceTime(incoming, 3.8, 0.5), 1.85);
    ASSERT_TRUE(canvasSpinUntil([&] { return plain->frameImage().has_value() && !plain->isLoading(); }));
}

TEST_F(CanvasVideoFrames, HalfwayThroughABlackFadeTheCanvasIsBlack)
{
    const QString reversed = makeColourClip(dir.path(), QStringLiteral("reversed.mp4"), 320, 180, 4, 30, true);
    ASSERT_FALSE(reversed.isEmpty());
    const AssetModel first = clipAsset(clip, QStringLiteral("colours"));
    const AssetModel second = clipAsset(reversed, QStringLiteral("reversed"));
    const auto [outgoing, incoming] = placeTransition(first, second, QStringLiteral("Black_Fade"));

    CanvasView view(store, {}, quietCanvasController());
    view.resize(680, 500);
    view.show();
    auto *blend = qobject_cast<TransitionVideoFrameView *>(view.layerWidget(incoming.id));
    ASSERT_TRUE(blend);
    ASSERT_TRUE(canvasSpinUntil([&] { return blend->frameImage().has_value() && !blend->isLoading(); }));
    const QRgb centre = blend->frameImage()->pixel(blend->frameImage()->width() / 2, blend->frameImage()->height() / 2);
    EXPECT_LE(std::max({qRed(centre), qGreen(centre), qBlue(centre)}), 6) << std::hex << centre;
    EXPECT_EQ(qAlpha(centre), 255);
}

// The middle of a one-second dissolve from red to blue at 1080p, grabbed from the canvas, is the
// half mix of the two clips' pictures as ffmpeg decodes them, within a few levels, as the player
// and both exports draw it: of pure colours, and of colours whose YUV holds more than RGB can.
TEST_F(CanvasVideoFrames, TheMiddleOfADissolveIsTheHalfMixOfItsClips)
{
    for (const bool beyondRGB : {false, true}) {
        SCOPED_TRACE(beyondRGB ? "beyond RGB" : "pure colours");
        const DissolveColourClips clips = makeDissolveColourClips(dir.path(), beyondRGB);
        ASSERT_FALSE(clips.red.isEmpty() || clips.blue.isEmpty());
        const QString kind = beyondRGB ? QStringLiteral("-beyond") : QString();
        const QList<AssetModel> assets{clipAsset(clips.red, QStringLiteral("red") + kind), clipAsset(clips.blue, QStringLiteral("blue") + kind)};
        const SegmentModel incoming = placeTransition(assets[0], assets[1], QStringLiteral("Dissolve")).incoming;

        CanvasView view(store, {}, quietCanvasController());
        view.resize(964, 542);
        view.show();
        auto *blend = qobject_cast<TransitionVideoFrameView *>(view.layerWidget(incoming.id));
        ASSERT_TRUE(blend);
        ASSERT_TRUE(canvasSpinUntil([&] { return blend->frameImage().has_value() && !blend->isLoading(); }));
        const QRgb centre = view.grab().toImage().pixel(view.canvasRect().center().toPoint());
        const QColor mix(clips.halfMix);
        EXPECT_LE(std::max({std::abs(qRed(centre) - mix.red()), std::abs(qGreen(centre) - mix.green()),
                            std::abs(qBlue(centre) - mix.blue())}),
                  4)
            << std::hex << centre << " " << mix.name().toStdString();
    }
}

// A clip with ten seconds of media before its in-point (its range 10 to 14 s) after a one-second
// dissolve at 3 s: the window shows its media before the in-point, and after the cut it plays at
// its own speed, so the canvas shows its flashes (at 10.25, 11.25, ... s of its source) where
// they fall (the middle of each, a twentieth of a second in), and nothing between them.
TEST_F(CanvasVideoFrames, AClipWithMediaBeforeItsInPointIsShownAtItsOwnSpeedAroundATransition)
{
    const auto asset = [this](const QString &name, double seconds, double at, double period) {
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.type = AssetModelType::video;
        fields.duration = seconds;
        fields.fileURL = QUrl::fromLocalFile(makeFlashBeepClip(dir.path(), name, seconds, at, period));
        fields.workspaceContentMD5 = name;
        return AssetModel::make(fields);
    };
    const AssetModel quiet = asset(QStringLiteral("a.mp4"), 3, 100, 0);
    const AssetModel flashing = asset(QStringLiteral("b.mp4"), 16, 0.25, 1);
    SegmentModel outgoing = clipOn(quiet, 0, 3);
    outgoing.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 1};
    SegmentModel incoming = clipOn(flashing, 3, 4);
    incoming.sourceStart = 10;
    incoming.sourceEnd = 14;
    store.setDraftSize(160, 120, 30);
    store.assetList().setAssets({quiet, flashing});
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, "Video 1", std::nullopt,
                                         std::nullopt, {outgoing, incoming})});
    const struct {
        const char *name;
        double playhead;
        bool flash;
    } cases[] = {
        {"in the window, past the cut", 3.30, true},
        {"a second after it", 4.30, true},
        {"between two flashes", 4.7, false},
        {"two seconds after it", 5.30, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        store.setPlayhead(c.playhead);
        CanvasView view(store, {}, quietCanvasController());
        view.resize(680, 500);
        view.show();
        // Before the cut the transition's layer is the outgoing clip's.
        QWidget *layer = view.layerWidget(c.playhead < 3 ? outgoing.id : incoming.id);
        ASSERT_TRUE(layer);
        ASSERT_TRUE(canvasSpinUntil([&] {
            if (auto *blend = qobject_cast<TransitionVideoFrameView *>(layer))
                return blend->frameImage().has_value() && !blend->isLoading();
            auto *frames = qobject_cast<VideoFrameView *>(layer);
            return frames && frames->frameImage().has_value() && !frames->isLoading();
        }));
        const QRgb centre = view.grab().toImage().pixel(view.canvasRect().center().toPoint());
        EXPECT_EQ(qGray(centre) > 128, c.flash) << std::hex << centre;
    }
}

TEST_F(CanvasVideoFrames, EachClipKeepsItsGradeThroughATransition)
{
    const QString reversed = makeColourClip(dir.path(), QStringLiteral("reversed.mp4"), 320, 180, 4, 30, true);
    ASSERT_FALSE(reversed.isEmpty());
    const AssetModel first = clipAsset(clip, QStringLiteral("colours"));
    const AssetModel second = clipAsset(reversed, QStringLiteral("reversed"));
    VideoFilterModel grey;
    grey.type = VideoFilterModel::FilterType::saturation;
    grey.value = 0;
    const auto grade = [&](SegmentModel &going, SegmentModel &coming) {
        going.filters = {grey};
        coming.filters = {grey};
    };
    const SegmentModel incoming = placeTransition(first, second, QStringLiteral("Dissolve"), grade).incoming;

    CanvasView view(store, {}, quietCanvasController());
    view.resize(680, 500);
    view.show();
    auto *blend = qobject_cast<TransitionVideoFrameView *>(view.layerWidget(incoming.id));
    ASSERT_TRUE(blend);
    ASSERT_TRUE(canvasSpinUntil([&] { return blend->frameImage().has_value() && !blend->isLoading(); }));
    // Both coloured clips drawn without saturation: the mix of two greys is grey, and not black.
    const auto spread = [](QRgb colour) {
        return std::max({qRed(colour), qGreen(colour), qBlue(colour)}) - std::min({qRed(colour), qGreen(colour), qBlue(colour)});
    };
    const QRgb centre = view.grab().toImage().pixel(view.canvasRect().center().toPoint());
    const QRgb ungraded = midway(colourClipRgb(2), colourClipRgb(0, true));
    ASSERT_GT(spread(ungraded), 25) << std::hex << ungraded;
    EXPECT_LE(spread(centre), 8) << std::hex << centre;
    EXPECT_GT(qGreen(centre), 30) << std::hex << centre;
}

// With playback debug logging on, a side whose beauty filters act writes what it asked the
// engine for and whether the engine drew; a side with only a faint beauty filter writes nothing.
TEST_F(CanvasVideoFrames, ATransitionsBeautyLinesNameTheSideItsTimesAndTheFilters)
{
    const LaunchEnvironment::ScopedOverride launch({QStringLiteral("quorvel"), QStringLiteral("--log-debug-playback")},
                                                   std::nullopt);
    const QString reversed = makeColourClip(dir.path(), QStringLiteral("reversed.mp4"), 320, 180, 4, 30, true);
    ASSERT_FALSE(reversed.isEmpty());
    const AssetModel first = clipAsset(clip, QStringLiteral("colours"));
    const AssetModel second = clipAsset(reversed, QStringLiteral("reversed"));
    const auto retouch = [](SegmentModel &going, SegmentModel &coming) {
        going.beautyFilters = {BeautyFilterModel{BeautyFilterModel::BeautyEffectType::skinSmoothing, 0.5}};
        coming.beautyFilters = {BeautyFilterModel{BeautyFilterModel::BeautyEffectType::teethWhitening, 0.00005}};
    };
    const auto [outgoing, incoming] = placeTransition(first, second, QStringLiteral("Dissolve"), retouch);

    CanvasView view(store, {}, quietCanvasController());
    view.resize(680, 500);
    view.show();
    auto *blend = qobject_cast<TransitionVideoFrameView *>(view.layerWidget(incoming.id));
    ASSERT_TRUE(blend);
    ASSERT_TRUE(canvasSpinUntil([&] { return blend->frameImage().has_value() && !blend->isLoading(); }));
    LoggingService::drain();
    QFile log(LoggingService::logFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QStringList lines;
    for (const QString &line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral("TransitionPreview ")))
            lines.append(line.mid(line.indexOf(QStringLiteral("TransitionPreview "))));
    const QString head = outgoing.id.toString(QUuid::WithoutBraces).toUpper().left(8);
    const QString times = QStringLiteral(" sourceTime=%1 playhead=2.000").arg(formatFixed(blend->outgoingTime(), 3));
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("TransitionPreview transitionRequest segment=") + head + times +
                             QStringLiteral(" beauty=skin_smoothing=0.50"),
                         QStringLiteral("TransitionPreview transitionApplied segment=") + head + times +
                             QStringLiteral(" rendered=true"),
                     }));
}

// A clip's load lines and beauty lines print times midway between two printed values as printf
// does, to the even side: 0.03125 s is 0.0312 at four decimals and 2.0625 s is 2.062 at three.
TEST_F(CanvasVideoFrames, LoadAndBeautyLinesRoundMidwayTimesToTheEvenSide)
{
    resetApplicationLog();
    const LaunchEnvironment::ScopedOverride launch({QStringLiteral("quorvel"), QStringLiteral("--log-debug-playback")},
                                                   std::nullopt);
    const AssetModel asset = clipAsset(clip, QStringLiteral("colours"));
    SegmentModel segment = clipOn(asset, 2.03125, 1.5);
    segment.layoutPreset = VideoLayoutPreset::topRightQuad;
    segment.beautyFilters = {BeautyFilterModel{BeautyFilterModel::BeautyEffectType::skinSmoothing, 0.5}};
    store.setDraftSize(1920, 1080, 30);
    store.assetList().setAssets({asset});
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, "Video 1", std::nullopt,
                                         std::nullopt, {segment})});
    store.setPlayhead(2.0625);

    CanvasView view(store, {}, quietCanvasController());
    view.resize(680, 500);
    view.show();
    auto *frames = qobject_cast<VideoFrameView *>(view.layerWidget(segment.id));
    ASSERT_TRUE(frames);
    ASSERT_TRUE(canvasSpinUntil([&] { return frames->frameImage().has_value() && !frames->isLoading(); }));

    const QString head = segment.id.toString(QUuid::WithoutBraces).toUpper().left(8);
    const QString frameTail = QStringLiteral(" delta=0.0312 playhead=2.0625 sourceTime=0.0312 start=2.0312 "
                                             "preset=top_right_quad fit=fill");
    QStringList loads;
    for (const QString &line : applicationLogMessages(QStringLiteral("CanvasView")))
        if (line.startsWith(QStringLiteral("[PlaybackBoundaryFrame] seg=") + head + QStringLiteral(" event=load=")))
            loads.append(line);
    ASSERT_EQ(loads.size(), 2) << loads.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(loads[0], QStringLiteral("[PlaybackBoundaryFrame] seg=") + head +
                            QStringLiteral(" event=load=start hadFrame=false hadFallback=false taskID=") +
                            frames->currentTaskIdentifier() + frameTail);
    EXPECT_TRUE(loads[1].endsWith(QStringLiteral(" filters=0 beauty=1") + frameTail)) << loads[1].toStdString();

    const QString times = QStringLiteral(" sourceTime=0.031 playhead=2.062");
    EXPECT_EQ(applicationLogMessages(QStringLiteral("BeautyDebug")),
              (QStringList{QStringLiteral("EditPreview request segment=") + head + times +
                               QStringLiteral(" filters=0 beauty=skin_smoothing=0.50"),
                           QStringLiteral("EditPreview applied segment=") + head + times +
                               QStringLiteral(" rendered=true")}));
}

TEST_F(CanvasVideoFrames, TransitionViewDestroyedWhileLoadingRunsNothingAfter)
{
    QPointer<TransitionVideoFrameView> gone;
    {
        const ExtractionHold hold(*loader, {QStringLiteral("colours"), clip});
        TransitionVideoFrameView view(loader);
        gone = &view;
        view.setInputs(halfwayThroughClipToItself());
        view.resize(160, 90);
        view.show();
        EXPECT_TRUE(view.isLoading());
    }
    EXPECT_TRUE(gone.isNull());
    drainExtractions({QStringLiteral("colours"), clip}); // the frame in hand finds its view gone
}

// Both clips read but no blend made (here: a frame with no width): the outgoing clip's frame is
// the preview, under the current render identity, not the placeholder.
TEST_F(CanvasVideoFrames, ATransitionWhoseBlendFailsShowsTheOutgoingFrame)
{
    TransitionVideoFrameView view(loader);
    TransitionVideoFrameView::Inputs inputs = halfwayThroughClipToItself();
    inputs.incomingContentHash = QStringLiteral("colours");
    inputs.placement.frameRect = QRectF(0, 0, 0, 90);
    view.setInputs(inputs);
    view.resize(160, 90);
    view.show();
    ASSERT_TRUE(canvasSpinUntil([&] { return !view.isLoading(); }));
    ASSERT_TRUE(view.frameImage().has_value());
    EXPECT_EQ(view.frameImage()->size(), QSize(320, 180));
    EXPECT_TRUE(nearRgb(view.frameImage()->pixel(160, 90), colourClipRgb(1))) << std::hex << view.frameImage()->pixel(160, 90);
}

TEST_F(CanvasVideoFrames, EachClipKeepsItsOwnFitThroughATransition)
{
    // A square clip filling the wide frame hands over to a wide clip set to fit: through the blend
    // the square one still fills the frame to its edges, as it does before the window.
    const QString square = makeColourClip(dir.path(), QStringLiteral("square.mp4"), 180, 180, 4);
    const QString reversed = makeColourClip(dir.path(), QStringLiteral("reversed.mp4"), 320, 180, 4, 30, true);
    ASSERT_FALSE(square.isEmpty());
    ASSERT_FALSE(reversed.isEmpty());
    const AssetModel first = clipAsset(square, QStringLiteral("square"));
    const AssetModel second = clipAsset(reversed, QStringLiteral("reversed"));
    const auto fitted = [](SegmentModel &, SegmentModel &coming) { coming.fitMode = VideoFitMode::fit; };
    const SegmentModel incoming = placeTransition(first, second, QStringLiteral("Dissolve"), fitted).incoming;

    CanvasView view(store, {}, quietCanvasController());
    view.resize(680, 500);
    view.show();
    auto *blend = qobject_cast<TransitionVideoFrameView *>(view.layerWidget(incoming.id));
    ASSERT_TRUE(blend);
    ASSERT_TRUE(canvasSpinUntil([&] { return blend->frameImage().has_value() && !blend->isLoading(); }));
    const QImage image = *blend->frameImage();
    const unsigned expected = midway(colourClipRgb(2), colourClipRgb(0, true));
    for (const double fx : {0.03, 0.5, 0.97}) {
        const QRgb pixel = image.pixel(int(fx * image.width()), image.height() / 2);
        EXPECT_TRUE(nearRgb(pixel, expected, 45)) << fx << ' ' << std::hex << pixel;
        EXPECT_EQ(qAlpha(pixel), 255) << fx;
    }
}

// The blend is made at the layer's rectangle in points, also on a screen of two pixels per point:
// the test runs itself again with the screen scaled by 2.
TEST_F(CanvasVideoFrames, ATransitionsBlendIsMadeAtItsRectangleInPointsOnADenseScreen)
{
    if (qEnvironmentVariable("QT_SCALE_FACTOR") != QLatin1String("2")) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        auto run = ChildProcess::spawn(
            {.program = QCoreApplication::applicationFilePath(),
             .arguments = {QStringLiteral("--gtest_filter=CanvasVideoFrames.ATransitionsBlendIsMadeAtItsRectangleInPointsOnADenseScreen")},
             .environment = environment});
        const auto output = run->communicate({}, ChildProcess::Clock::now() + startupWait() * 4);
        ASSERT_FALSE(output.timedOut);
        EXPECT_TRUE(run->waitForExit().succeeded()) << output.standardOutput.toStdString() << output.standardError.toStdString();
        EXPECT_TRUE(output.standardOutput.contains("[  PASSED  ] 1 test.")) << output.standardOutput.toStdString();
        return;
    }
    TransitionVideoFrameView view(loader);
    TransitionVideoFrameView::Inputs inputs = halfwayThroughClipToItself();
    inputs.incomingContentHash = QStringLiteral("colours");
    view.setInputs(inputs);
    view.resize(160, 90);
    view.show();
    ASSERT_EQ(view.devicePixelRatioF(), 2);
    ASSERT_TRUE(canvasSpinUntil([&] { return !view.isLoading(); }));
    ASSERT_TRUE(view.frameImage().has_value());
    EXPECT_EQ(view.frameImage()->size(), QSize(160, 90));
}
