#include "Quorvel/editor/rendering/playback/MultisourcePlaybackController.h"
#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/canvas/CanvasView.h"
#include "Quorvel/editor/ui/canvas/VideoFrameIdentity.h"
#include "Quorvel/editor/ui/canvas/VideoFrameView.h"
#include "platform/foundation/ManualClock.h"
#include "platform/player/AudioOutput.h"
#include "platform/player/SoftwarePlayer.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QThread>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

SegmentModel frameSegment(const QString &id)
{
    SegmentModel segment;
    segment.id = QUuid(id);
    segment.type = AssetModelType::video;
    return segment;
}

bool frameSpinUntil(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 20000) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return done();
}

bool nearRgb(QRgb got, unsigned expected, int tolerance = 40)
{
    return std::abs(qRed(got) - int((expected >> 16) & 0xFF)) <= tolerance &&
           std::abs(qGreen(got) - int((expected >> 8) & 0xFF)) <= tolerance &&
           std::abs(qBlue(got) - int(expected & 0xFF)) <= tolerance;
}

} // namespace

TEST(VideoFrameIdentity, KeysOfCropFlipsHashAndTimes)
{
    EXPECT_EQ(VideoFrameIdentity::cropKey(std::nullopt), QStringLiteral("nocrop"));
    EXPECT_EQ(VideoFrameIdentity::cropKey(SegmentCropRect{0.1, 0.2, 0.9, 0.8}), QStringLiteral("0.1000-0.2000-0.9000-0.8000"));
    EXPECT_EQ(VideoFrameIdentity::flipKey(false, true), QStringLiteral("h0v1"));

    const struct {
        const char *name;
        double seconds;
        bool skimming;
        const char *key;
    } times[] = {{"skim low", 3.21, true, "b32"}, {"skim high", 3.29, true, "b32"}, {"next bucket", 3.30, true, "b33"},
                 {"small", 0.09, true, "b0"}, {"negative", -0.15, true, "b-1"}, {"exact", 1.2, false, "1.2000"},
                 {"not finite", std::nan(""), true, "b0"}};
    for (const auto &t : times) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(VideoFrameIdentity::timeKey(t.seconds, t.skimming), QString::fromLatin1(t.key));
    }

    const SegmentModel segment = frameSegment(QStringLiteral("{12345678-9abc-def0-1234-56789abcdef0}"));
    const QString render = VideoFrameIdentity::renderIdentity(segment, QStringLiteral("/m/a.mov"), QString());
    EXPECT_TRUE(render.startsWith(QStringLiteral("12345678-9ABC-DEF0-1234-56789ABCDEF0-/m/a.mov-no-content-hash-")));
    EXPECT_TRUE(render.endsWith(QStringLiteral("-nocrop-h0v0")));
    // While scrubbing 3.21 s and 3.29 s share one load; 3.30 s starts another. Exact times never do.
    const auto task = [&](double t, bool scrubbing) {
        return VideoFrameIdentity::taskIdentifier(segment, QStringLiteral("/m/a.mov"), QStringLiteral("h"), t, t, scrubbing);
    };
    EXPECT_EQ(task(3.21, true), task(3.29, true));
    EXPECT_NE(task(3.29, true), task(3.30, true));
    EXPECT_NE(task(3.21, false), task(3.29, false));
    EXPECT_TRUE(task(3.25, true).contains(QStringLiteral("-b32-b32-skim-")));
}

TEST(VideoFrameFallbackStore, KeepsTheNewestTwentyFourAndMatchesWithinTwoPoints)
{
    VideoFrameFallbackStore store;
    const QRectF rect(10, 20, 100, 50);
    for (int i = 0; i < 25; ++i) {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(qRgb(i, 0, 0));
        store.store(image, VideoFrameFallbackScope::videoSegment, QStringLiteral("id-%1").arg(i), rect);
    }
    EXPECT_EQ(store.count(), 24);
    EXPECT_FALSE(store.image(VideoFrameFallbackScope::videoSegment, QStringLiteral("id-0"), rect));
    EXPECT_TRUE(store.image(VideoFrameFallbackScope::videoSegment, QStringLiteral("id-1"), rect));

    const QString id = QStringLiteral("id-24");
    EXPECT_TRUE(store.image(VideoFrameFallbackScope::videoSegment, id, rect.adjusted(-2, -2, 2, 2)));
    EXPECT_FALSE(store.image(VideoFrameFallbackScope::videoSegment, id, rect.adjusted(0, 0, 2.01, 0)));
    EXPECT_FALSE(store.image(VideoFrameFallbackScope::animatedSticker, id, rect));

    QImage newer(4, 4, QImage::Format_RGB32);
    newer.fill(qRgb(0, 0, 255));
    store.store(newer, VideoFrameFallbackScope::videoSegment, id, rect);
    EXPECT_EQ(qBlue(store.image(VideoFrameFallbackScope::videoSegment, id, rect)->pixel(0, 0)), 255);
}

TEST(CanvasVideoLayer, SourceTimeFollowsSpeedAndTransitionAdjustment)
{
    SegmentModel segment;
    segment.targetStart = 8;
    segment.sourceStart = 2;
    segment.speed = 1.5;
    EXPECT_DOUBLE_EQ(CanvasView::videoSourceTime(segment, 10, -0.5), 4.25);
    EXPECT_DOUBLE_EQ(CanvasView::videoSourceTime(segment, 10, -3), 2);
}

class CanvasVideoFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        clip = makeColourClip(dir.path(), QStringLiteral("colours.mp4"), 320, 180, 4);
        ASSERT_FALSE(clip.isEmpty());
        PreviewFrameLoader::Limits limits;
        limits.mediaDirectory = dir.filePath(QStringLiteral("media"));
        loader = PreviewFrameLoader::create(limits);
        store.setFrameLoader(loader);
    }

    ScratchDir dir;
    QString clip;
    std::shared_ptr<PreviewFrameLoader> loader;
    EditorStore store;
};

TEST_F(CanvasVideoFrames, CanvasShowsTheClipsFrameAtThePlayhead)
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.type = AssetModelType::video;
    fields.duration = 4;
    fields.fileURL = QUrl::fromLocalFile(clip);
    fields.workspaceContentMD5 = QStringLiteral("colours");
    const AssetModel asset = AssetModel::make(fields);

    SegmentModel segment;
    segment.id = QUuid::createUuid();
    segment.type = AssetModelType::video;
    segment.trackName = QStringLiteral("Video 1");
    segment.duration = 4;
    segment.sourceEnd = 4;
    segment.assetKey = asset.assetKey;
    segment = SegmentModel::make(segment);

    store.setDraftSize(1920, 1080, 30);
    store.setAssets({asset});
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, "Video 1", std::nullopt,
                                         std::nullopt, {segment})});
    store.setPlayhead(2.5);

    CanvasView view(store, {}, [] {
        auto clock = std::make_shared<ManualClock>();
        SoftwarePlayer::Options options;
        options.clock = clock;
        options.makeAudioOutput = [clock] { return std::make_unique<NullAudioSink>(clock); };
        return std::make_shared<MultisourcePlaybackController>(std::make_shared<SoftwarePlayer>(options));
    });
    view.resize(680, 500);
    view.show();
    auto *frames = qobject_cast<VideoFrameView *>(view.layerWidget(segment.id));
    ASSERT_TRUE(frames);
    ASSERT_TRUE(frameSpinUntil([&] { return frames->frameImage().has_value(); }));
    EXPECT_EQ(frames->displayedContent(), QStringLiteral("frame"));
    const QImage shot = view.grab().toImage();
    const QPointF centre = view.canvasRect().topLeft() + view.placements().front().handshake.frame.center();
    EXPECT_TRUE(nearRgb(shot.pixel(int(centre.x()), int(centre.y())), colourClipRgb(2)))
        << std::hex << shot.pixel(int(centre.x()), int(centre.y()));

    // Moving in time keeps the picture until the next frame arrives, then shows that one.
    store.setPlayhead(3.5);
    EXPECT_EQ(frames->displayedContent(), QStringLiteral("frame"));
    ASSERT_TRUE(frameSpinUntil([&] {
        const QImage now = view.grab().toImage();
        return nearRgb(now.pixel(int(centre.x()), int(centre.y())), colourClipRgb(3));
    }));
    ASSERT_TRUE(frameSpinUntil([&] { return !frames->isLoading(); }));
}

TEST_F(CanvasVideoFrames, DestroyedWhileLoadingRunsNothingAfter)
{
    SegmentModel segment = frameSegment(QUuid::createUuid().toString());
    QPointer<VideoFrameView> gone;
    {
        VideoFrameView view(store, loader);
        gone = &view;
        VideoFrameView::Inputs inputs;
        inputs.segment = segment;
        inputs.assetURL = clip;
        inputs.assetContentHash = QStringLiteral("colours");
        inputs.timeSeconds = 1.5;
        inputs.frameRect = QRectF(0, 0, 160, 90);
        view.setInputs(inputs);
        view.resize(160, 90);
        view.show();
        EXPECT_TRUE(view.isLoading());
    }
    EXPECT_TRUE(gone.isNull());
    QThread::msleep(300);
    QCoreApplication::processEvents();
}
