#include "LaneTestMedia.h"

#include "Quorvel/editor/rendering/preview/TimelineAudioVisualizerProvider.h"
#include "Quorvel/editor/rendering/preview/TimelineFilmstripProvider.h"
#include "Quorvel/editor/ui/timeline-lanes/SegmentLayer.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "platform/foundation/ManualClock.h"
#include "shared/config/LaunchEnvironment.h"
#include "tests/Quorvel/editor/ui/timeline/TimelineTestTracks.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QCoreApplication>
#include <QPainter>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;
using namespace std::chrono_literals;

namespace {

// Clip layers shown with real providers on a clock the test moves.
class SegmentPreviewTest : public ::testing::Test {
protected:
    std::shared_ptr<SegmentLayer> clipLayer(QSizeF size) const
    {
        auto layer = std::make_shared<SegmentLayer>(2);
        layer->setFrame(QRectF(QPointF(0, 0), size));
        layer->setCornerRadius(4);
        layer->setBackgroundColor(TimelineLaneStyle::segmentColor(QStringLiteral("video")));
        return layer;
    }

    TimelineSegmentSnapshot videoClip(double duration = 1) const
    {
        TimelineSegmentSnapshot segment = clipAt(0, duration);
        segment.name = QStringLiteral("Colours");
        segment.assetURL = LaneTestMedia::colourClip();
        segment.assetDuration = 4;
        segment.assetContentHash = QStringLiteral("colours-v1");
        return segment;
    }

    void show(SegmentLayer &layer, const TimelineSegmentSnapshot &segment, double pps = 100)
    {
        layer.update(segment, pps, &filmstrips, &audio);
    }

    // What a filmstrip draws at scale 2, from `left` points into it for `width` points.
    static QImage drawn(const layers::Layer &filmstrip, double left, double width)
    {
        QImage image(int(width * 2), int(filmstrip.frame().height() * 2), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.scale(2, 2);
        painter.translate(-left, 0);
        filmstrip.paint(painter, 0);
        return image;
    }

    // A row through a waveform's bars, above the centre line: the bars crossed, the clear pixels.
    struct Bars {
        int count = 0;
        int clear = 0;
        int width = 0;
    };
    static Bars barsIn(const QImage &shown)
    {
        Bars bars{0, 0, shown.width()};
        const int y = shown.height() / 4;
        bool inBar = false;
        for (int x = 0; x < shown.width(); ++x) {
            const bool lit = qAlpha(shown.pixel(x, y)) > 128;
            bars.clear += qAlpha(shown.pixel(x, y)) == 0;
            bars.count += lit && !inBar;
            inBar = lit;
        }
        return bars;
    }

    // The providers' and decoders' work has ended and its deliveries to the UI thread have run;
    // a delivery may start more work, so it is drained once a round of them started none.
    static void drain()
    {
        do {
            ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
            ASSERT_TRUE(backgroundWorkSettled());
        } while (QThreadPool::globalInstance()->activeThreadCount() > 0);
    }

    const LaunchEnvironment::ScopedOverride look{classicLook, std::nullopt};
    const std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    const ScopedSharedClock clockInstalled{clock};
    TimelineFilmstripProvider filmstrips;
    TimelineAudioVisualizerProvider audio;
};

} // namespace

TEST_F(SegmentPreviewTest, AVideoClipGetsItsFilmstripFromThirtyTwoPointsOnWithOneRequestPerBurst)
{
    ASSERT_FALSE(LaneTestMedia::colourClip().isEmpty());
    const auto narrow = clipLayer({31, 40});
    show(*narrow, videoClip());
    EXPECT_EQ(narrow->textLayer()->string(), QStringLiteral("Colours (colours.mp4)"));
    EXPECT_FALSE(narrow->textLayer()->isHidden());
    EXPECT_FALSE(narrow->hasPendingPreviewRequest());
    EXPECT_FALSE(narrow->filmstripLayer());

    const auto layer = clipLayer({32, 18});
    show(*layer, videoClip());
    clock->advance(100ms);
    show(*layer, videoClip()); // within 0.15 s: the first wait starts again
    clock->advance(149ms);
    EXPECT_FALSE(layer->currentPreviewRequestID()) << "still waiting";
    EXPECT_TRUE(layer->hasPendingPreviewRequest());
    clock->advance(2ms);
    EXPECT_TRUE(layer->currentPreviewRequestID());
    ASSERT_TRUE(processEventsUntil([&] { return !layer->filmstripLayer(true)->contents().isNull(); }));
    drain();
    EXPECT_EQ(filmstrips.renderCount(), 1) << "two updates within 0.15 s make one request";

    // No leading context at the asset's start, 3 s trailing: the strip spans the asset's 4 s.
    EXPECT_EQ(layer->videoFilmstripOffsetX(), 0);
    EXPECT_EQ(layer->videoFilmstripFullWidth(), 32 * 4);
    const layers::Layer::Ptr filmstrip = layer->filmstripLayer();
    EXPECT_EQ(filmstrip->frame(), QRectF(0, 0, 128, 18));
    EXPECT_FALSE(filmstrip->isHidden());
    EXPECT_TRUE(layer->textLayer()->isHidden());
    const QImage strip = filmstrip->contents();
    for (const int second : {0, 1, 2, 3}) {
        SCOPED_TRACE(second);
        const QColor seen = strip.pixelColor(int(strip.width() * (second + 0.5) / 4), strip.height() / 2);
        EXPECT_TRUE(nearRgb(seen, colourClipRgb(second))) << seen.name().toStdString();
    }

    // The same geometry keeps the strip without asking again.
    show(*layer, videoClip());
    EXPECT_FALSE(layer->hasPendingPreviewRequest());
}

TEST_F(SegmentPreviewTest, ResultsForAReusedOrDestroyedLayerAreDropped)
{
    ASSERT_FALSE(LaneTestMedia::colourClip().isEmpty());
    // A late strip for a layer reused meanwhile changes nothing.
    const auto reused = clipLayer({120, 40});
    show(*reused, videoClip());
    clock->advance(160ms);
    ASSERT_TRUE(reused->currentPreviewRequestID());
    reused->prepareForReuse();
    TimelineSegmentSnapshot text = clipAt(0, 1, QStringLiteral("text"));
    text.text = QStringLiteral("Hello");
    show(*reused, text);
    ASSERT_TRUE(eventually([&] { return filmstrips.renderCount() == 1; }));
    drain();
    EXPECT_TRUE(!reused->filmstripLayer() || reused->filmstripLayer()->contents().isNull());
    EXPECT_EQ(reused->textLayer()->string(), QStringLiteral("\"Hello\""));
    EXPECT_FALSE(reused->textLayer()->isHidden());

    // A layer destroyed while it waits asks for nothing; one destroyed while the provider works
    // takes nothing.
    auto waiting = clipLayer({121, 40});
    show(*waiting, videoClip(2));
    waiting.reset();
    clock->advance(200ms);
    auto working = clipLayer({122, 40});
    show(*working, videoClip(3));
    clock->advance(200ms);
    const std::weak_ptr<layers::Layer> gone = working;
    working.reset();
    ASSERT_TRUE(eventually([&] { return filmstrips.renderCount() == 2; }));
    drain();
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(filmstrips.renderCount(), 2) << "the waiting layer's request never started";
}

TEST_F(SegmentPreviewTest, AnImageClipShowsItsThumbnailDecodedSmallAndItsNameWhenTheFileIsMissing)
{
    ASSERT_FALSE(LaneTestMedia::image().isEmpty());
    TimelineSegmentSnapshot image = clipAt(0, 3, QStringLiteral("image"));
    image.name = QStringLiteral("Poster");
    image.assetURL = LaneTestMedia::image();
    const auto layer = clipLayer({80, 40});
    show(*layer, image);
    EXPECT_TRUE(layer->currentPreviewRequestID()) << "images are not debounced";
    ASSERT_TRUE(processEventsUntil([&] { return !layer->filmstripLayer()->contents().isNull(); }));
    const QImage thumbnail = layer->filmstripLayer()->contents();
    // 1600 × 1200 decoded for an 80 × 40-point lane at scale 2: at most 160 × 80 pixels.
    EXPECT_LE(thumbnail.width(), 160);
    EXPECT_LE(thumbnail.height(), 80);
    EXPECT_TRUE(nearRgb(thumbnail.pixelColor(thumbnail.width() / 2, thumbnail.height() / 2), LaneTestMedia::imageRgb, 2));
    EXPECT_EQ(layer->previewMode(), SegmentLayer::PreviewMode::image);

    image.assetURL = LaneTestMedia::image() + QStringLiteral(".missing");
    show(*layer, image);
    ASSERT_TRUE(processEventsUntil([&] { return !layer->textLayer()->isHidden(); }));
    EXPECT_EQ(layer->textLayer()->string(), QStringLiteral("Poster (poster.png.missing)"));
    EXPECT_TRUE(layer->filmstripLayer()->isHidden());

    // A folder in place of the file is refused by the bounded reader the same way.
    image.assetURL = QFileInfo(LaneTestMedia::image()).absolutePath();
    show(*layer, image);
    ASSERT_TRUE(processEventsUntil([&] { return !layer->textLayer()->isHidden(); }));
    EXPECT_TRUE(layer->filmstripLayer()->contents().isNull());
}

TEST_F(SegmentPreviewTest, AnAudioClipsWaveformFollowsTheTonesEnvelopeAndATrimOnlyShiftsIt)
{
    ASSERT_FALSE(LaneTestMedia::envelopeTone().isEmpty());
    TimelineSegmentSnapshot tone = clipAt(0, 2, QStringLiteral("audio"));
    tone.assetURL = LaneTestMedia::envelopeTone();
    const auto layer = clipLayer({200, 10}); // 10 points high still gets a waveform
    show(*layer, tone);
    clock->advance(160ms);
    ASSERT_TRUE(processEventsUntil([&] { return layer->isAudioWaveform; }));
    EXPECT_TRUE(layer->textLayer()->isHidden());
    const layers::Layer::Ptr filmstrip = layer->filmstripLayer();
    EXPECT_EQ(filmstrip->frame(), QRectF(0, 0, 200, 10));
    const QImage wave = drawn(*filmstrip, 0, 200);
    ASSERT_FALSE(wave.isNull());
    // Lit rows per column: tall bars over the loud second, a hairline over the silent one.
    const auto litRows = [&](int x0, int x1) {
        int most = 0;
        for (int x = x0; x < x1; ++x) {
            int lit = 0;
            for (int y = 0; y < wave.height(); ++y)
                lit += qAlpha(wave.pixel(x, y)) > 128;
            most = std::max(most, lit);
        }
        return most;
    };
    const int loud = litRows(wave.width() / 10, wave.width() * 4 / 10);
    const int quiet = litRows(wave.width() * 6 / 10, wave.width() * 9 / 10);
    EXPECT_GE(loud, wave.height() * 8 / 10);
    EXPECT_LE(quiet, 2);

    // Trimming the start re-frames the whole-asset waveform and asks for nothing.
    tone.sourceStart = 0.5;
    tone.duration = 1.5;
    layer->setFrame(QRectF(50, 0, 150, 10));
    show(*layer, tone);
    EXPECT_FALSE(layer->hasPendingPreviewRequest());
    EXPECT_EQ(layer->audioSourceStartOffset, 50);
    EXPECT_EQ(filmstrip->frame(), QRectF(-50, 0, 200, 10));
    EXPECT_EQ(audio.envelopeReadCount(), 1);

    // Zoomed far in, the whole-asset waveform is 40,000 points wide: one bitmap of 80,000 pixels
    // at scale 2, the filmstrip's own.
    const auto zoomed = clipLayer({400, 40});
    tone.sourceStart = 0;
    show(*zoomed, tone, 20000);
    clock->advance(160ms);
    ASSERT_TRUE(processEventsUntil([&] { return zoomed->isAudioWaveform; }));
    EXPECT_EQ(zoomed->filmstripLayer()->frame().width(), 40000);
    EXPECT_EQ(zoomed->filmstripLayer()->contents().size(), QSize(80000, 80));
    EXPECT_TRUE(zoomed->filmstripLayer()->sublayers().empty());
}

// A clip of a 10-minute file at 100 points a second: its waveform is 60,000 points wide, and
// where the clip shows it, half way in, the bars stand apart as they were drawn.
TEST_F(SegmentPreviewTest, ALongAssetsWaveformIsDrawnAtItsWholeWidthWithItsBarsApart)
{
    ASSERT_FALSE(LaneTestMedia::longTone().isEmpty());
    TimelineSegmentSnapshot tone = clipAt(0, 20, QStringLiteral("audio"));
    tone.assetURL = LaneTestMedia::longTone();
    tone.sourceStart = 300;
    const auto layer = clipLayer({2000, 40});
    show(*layer, tone);
    clock->advance(160ms);
    ASSERT_TRUE(processEventsUntil([&] { return layer->isAudioWaveform; }, 60s));
    const layers::Layer::Ptr filmstrip = layer->filmstripLayer();
    EXPECT_EQ(filmstrip->frame(), QRectF(-30000, 0, 60000, 40));
    // 25 bars a second are 500 in these 20 s, each some 3 pixels wide with 5 clear ones after it.
    const Bars bars = barsIn(drawn(*filmstrip, 30000, 2000));
    EXPECT_GE(bars.clear, bars.width / 2);
    EXPECT_GE(bars.count, 490);
    EXPECT_LE(bars.count, 510);
}

// An hour's recording: its waveform is one bitmap of the whole asset, its bars drawn to the clip's
// end as soon as it shows, while it can be made. Zoomed in as far as the lanes go, 500 points a
// second, that bitmap would take over a gigabyte: it is not made, and the clip shows its fill.
TEST_F(SegmentPreviewTest, AWaveformIsOneBitmapOfTheWholeAssetOrNoneWhenTooLargeToMake)
{
    ASSERT_FALSE(LaneTestMedia::hourTone().isEmpty());
    TimelineSegmentSnapshot tone = clipAt(0, 3600, QStringLiteral("audio"));
    tone.assetURL = LaneTestMedia::hourTone();
    const auto near = clipLayer({3600 * 50, 40});
    const auto far = clipLayer({3600 * 500, 40});
    show(*near, tone, 50);
    show(*far, tone, 500);
    clock->advance(160ms);
    ASSERT_TRUE(processEventsUntil([&] { return near->isAudioWaveform; }, 60s));
    const layers::Layer::Ptr filmstrip = near->filmstripLayer();
    EXPECT_EQ(filmstrip->frame(), QRectF(0, 0, 180000, 40));
    EXPECT_EQ(filmstrip->contents().size(), QSize(360000, 80));
    // 25 bars a second, 2 points apart: the last 20 seconds' 500 bars are there already.
    const Bars bars = barsIn(drawn(*filmstrip, 180000 - 1000, 1000));
    EXPECT_GE(bars.count, 490);
    EXPECT_LE(bars.count, 510);

    drain();
    QCoreApplication::processEvents();
    drain();
    QCoreApplication::processEvents();
    EXPECT_FALSE(far->isAudioWaveform);
    EXPECT_TRUE(far->filmstripLayer()->isHidden());
    EXPECT_TRUE(far->textLayer()->isHidden());
}

TEST_F(SegmentPreviewTest, ATrimHoldsTheFilmstripStillInTheLaneUntilItEnds)
{
    ASSERT_FALSE(LaneTestMedia::colourClip().isEmpty());
    const auto layer = clipLayer({200, 40});
    layer->setFrame(QRectF(100, 0, 200, 40));
    TimelineSegmentSnapshot clip = videoClip(2);
    clip.sourceStart = 1;
    show(*layer, clip);
    clock->advance(160ms);
    ASSERT_TRUE(processEventsUntil([&] { return !layer->filmstripLayer(true)->contents().isNull(); }));
    const QRectF live = layer->filmstripLayer()->frame();
    EXPECT_EQ(live.left(), -layer->videoFilmstripOffsetX()) << "the clip's first frame at its left edge";

    // A left trim by 30 points: the strip keeps its place in the lane while the edge moves over it.
    layer->freezeVideoFilmstrip();
    layer->setFrame(QRectF(130, 0, 170, 40));
    layer->layoutSublayers();
    EXPECT_EQ(layer->filmstripLayer()->frame(), QRectF(live.left() - 30, 0, live.width(), 40));
    layer->unfreezeVideoFilmstrip();
    EXPECT_FALSE(layer->frozenVideoFilmstripState());
    EXPECT_EQ(layer->filmstripLayer()->frame().left(), -layer->videoFilmstripOffsetX());

    // A filmstrip with an empty frame is pinned to the clip's bounds.
    layer->filmstripLayer()->setFrame({});
    layer->freezeVideoFilmstrip();
    EXPECT_EQ(layer->frozenVideoFilmstripState()->originalFilmstripFrame, QRectF(0, 0, 170, 40));
}

TEST_F(SegmentPreviewTest, TheMagneticLookLaysTheClipsOwnSoundAlongItsTopEdge)
{
    ASSERT_FALSE(LaneTestMedia::talkingClip().isEmpty());
    const LaunchEnvironment::ScopedOverride magnetic(magneticLook, std::nullopt);
    TimelineSegmentSnapshot clip = videoClip(2);
    clip.assetURL = LaneTestMedia::talkingClip();
    clip.assetDuration = 2;
    const auto layer = clipLayer({200, 40});
    show(*layer, clip);
    EXPECT_TRUE(layer->videoAudioStripRequestID()) << "the strip is not debounced";
    const layers::Layer::Ptr strip = layer->videoAudioStripLayer();
    ASSERT_TRUE(processEventsUntil([&] { return !strip->contents().isNull(); }));
    EXPECT_FALSE(strip->isHidden());
    EXPECT_EQ(strip->frame(), QRectF(0, 1, 200, 12));
    // The loud first second has tall bars, the silent second none.
    const QImage wave = strip->contents();
    const auto lit = [&](int x0, int x1) {
        int count = 0;
        for (int x = x0; x < x1; ++x)
            for (int y = 0; y < wave.height(); ++y)
                count += qAlpha(wave.pixel(x, y)) > 160;
        return count;
    };
    EXPECT_GT(lit(0, wave.width() / 2), 5 * lit(wave.width() / 2, wave.width()));

    // An equal update keeps it; a clip 6 points high has no room for it; the classic look none.
    show(*layer, clip);
    EXPECT_FALSE(strip->contents().isNull());
    layer->setFrame(QRectF(0, 0, 200, 6));
    layer->layoutSublayers();
    EXPECT_TRUE(strip->isHidden());
    EXPECT_TRUE(strip->contents().isNull());
    const LaunchEnvironment::ScopedOverride classic(classicLook, std::nullopt);
    layer->setFrame(QRectF(0, 0, 200, 40));
    show(*layer, clip);
    EXPECT_TRUE(strip->isHidden());
    EXPECT_FALSE(layer->videoAudioStripRequestID());
}

TEST_F(SegmentPreviewTest, AStickerShowsAFilmstripAPictureOrItsNameByItsFile)
{
    ScratchDir dir;
    const QString movie = dir.filePath(QStringLiteral("Wave.MP4"));
    ASSERT_TRUE(QFile::copy(LaneTestMedia::colourClip(), movie));
    struct Case {
        const char *name;
        std::optional<QString> asset;
        SegmentLayer::PreviewMode mode;
        bool showsName;
    };
    const Case cases[] = {
        {"an upper-case .MP4 file", movie, SegmentLayer::PreviewMode::videoFilmstrip, false},
        {"a PNG file", LaneTestMedia::image(), SegmentLayer::PreviewMode::image, false},
        {"no asset", std::nullopt, SegmentLayer::PreviewMode::none, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TimelineSegmentSnapshot sticker = clipAt(0, 2, QStringLiteral("sticker"));
        sticker.name = QStringLiteral("Wave");
        sticker.assetURL = c.asset;
        sticker.assetDuration = 4;
        const auto layer = clipLayer({160, 40});
        show(*layer, sticker);
        EXPECT_EQ(layer->previewMode(), c.mode);
        clock->advance(1s); // past the filmstrip's debounce
        if (c.mode != SegmentLayer::PreviewMode::none) {
            EXPECT_TRUE(processEventsUntil([&] { return !layer->filmstripLayer(true)->contents().isNull(); }));
        }
        drain();
        EXPECT_EQ(!layer->textLayer()->isHidden(), c.showsName);
        if (c.showsName) {
            EXPECT_EQ(layer->textLayer()->string(), QStringLiteral("Wave"));
        }
        layer->prepareForReuse(); // nothing is left to arrive at a layer the next clip takes
        drain();
    }
}
