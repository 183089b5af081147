#include "Quorvel/editor/rendering/frame-export/FrameLayerSources.h"
#include "Quorvel/editor/rendering/frame-export/ImageRendererExport.h"
#include "shared/timeline-model/TimelineTransitions.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

QColor centre(const QImage &image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

QColor rgb(unsigned value)
{
    return QColor(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

bool closeTo(QColor seen, QColor wanted, int tolerance = 14)
{
    return std::abs(seen.red() - wanted.red()) <= tolerance && std::abs(seen.green() - wanted.green()) <= tolerance
           && std::abs(seen.blue() - wanted.blue()) <= tolerance;
}

// Two clips on one track meet at 3 s with a one-second transition of `type` (window 2.5 s to
// 3.5 s): the colour clip, then the reversed one.
struct TransitionDraft {
    ScratchDir scratch;
    QList<AssetModel> assets;
    QList<SegmentModel> segments;
    Draft draft;

    explicit TransitionDraft(const QString &type)
    {
        const QString forward = makeColourClip(scratch.path(), QStringLiteral("a.mp4"), 160, 120, 5, 30);
        const QString backward = makeColourClip(scratch.path(), QStringLiteral("b.mp4"), 160, 120, 5, 30, true);
        EXPECT_FALSE(forward.isEmpty());
        EXPECT_FALSE(backward.isEmpty());
        for (const auto &[path, start] : {std::pair(forward, 0.0), std::pair(backward, 3.0)}) {
            AssetModel asset;
            asset.assetKey = QUuid::createUuid();
            asset.fileURL = QUrl::fromLocalFile(path);
            asset.type = AssetModelType::video;
            asset.duration = 5;
            assets.append(asset);
            SegmentModel segment;
            segment.id = QUuid::createUuid();
            segment.type = AssetModelType::video;
            segment.trackName = QStringLiteral("V");
            segment.targetStart = start;
            segment.duration = 3;
            segment.assetKey = asset.assetKey;
            segments.append(segment);
        }
        segments[0].transition = SegmentTransitionModel{type, 1.0};
        draft.width = 160;
        draft.height = 120;
        draft.fps = 30;
        draft.duration = 6;
        draft.timeline.assets = assets;
        draft.timeline.tracks = {TrackRowModel{QUuid::createUuid(), AssetModelType::video, QStringLiteral("V"), 0, {}, false, false, segments}};
    }

    QHash<QUuid, VideoFrameSurface> framesAt(double time) const
    {
        const auto sources = ImageRendererExport::prepareFrameSources(draft, false, 160, 120, scratch.path() + QStringLiteral("/media"));
        const auto adjustments = TimelineHelpers::transitionTimeAdjustments(sources.preparedTracks, {AssetModelType::video});
        return runTask(ImageRendererExport::gatherVideoFrames(time, 30, QSizeF(160, 120), QSizeF(160, 120), assets, nullptr,
                                                              sources, adjustments));
    }

    // The frame at `time` of the draft exported to a file (the frames of 2.9 s to 3.1 s) and
    // decoded again by ffmpeg; null when either step fails.
    QImage exportedFrameAt(double time) const
    {
        const QString output = scratch.path() + QStringLiteral("/exported.mp4");
        QFile::remove(output);
        ImageRendererExportConfig config(QUrl::fromLocalFile(output));
        config.noAudio = true;
        config.timeSlice = std::pair(2.9, 3.1);
        const auto result = runTask(ImageRendererExport::exportToVideoViaImageRenderer(draft, QUrl::fromLocalFile(output),
                                                                                     ImageRendererExport::SingleRunOptions{config}));
        if (!result.success)
            return {};
        const QString still = scratch.path() + QStringLiteral("/exported.png");
        QFile::remove(still);
        const int index = int(std::lround(time * 30)) - 87;
        if (!runMediaTool(QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"), output,
                                                     QStringLiteral("-vf"), QStringLiteral("select=eq(n\\,%1)").arg(index),
                                                     QStringLiteral("-frames:v"), QStringLiteral("1"), still})
                 .isEmpty())
            return {};
        return QImage(still);
    }
};

TEST(VideoTransitionFrames, TheOwnerOfThePlayheadCarriesTheBlendAndTheIncomingClipKeepsItsTimes)
{
    const TransitionDraft made(QStringLiteral("Dissolve"));
    const QList<SegmentModel> &segments = made.segments;
    auto frameAt = [&](double time) { return made.framesAt(time); };

    {
        SCOPED_TRACE("before the window");
        const auto frames = frameAt(1.5);
        ASSERT_EQ(frames.size(), 1);
        EXPECT_TRUE(closeTo(centre(frames.value(segments[0].id)), rgb(colourClipRgb(1))));
    }
    {
        SCOPED_TRACE("inside the window, after the cut");
        const auto frames = frameAt(3.0);
        ASSERT_EQ(frames.size(), 1);
        ASSERT_TRUE(frames.contains(segments[1].id));
        // Outgoing at its last millisecond (second 2), incoming at 0.5 s into its span, half and half.
        const QColor a = rgb(colourClipRgb(2));
        const QColor b = rgb(colourClipRgb(0, true));
        const QColor mixed((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
        EXPECT_TRUE(closeTo(centre(frames.value(segments[1].id)), mixed, 20)) << centre(frames.value(segments[1].id)).name().toStdString();
    }
    {
        SCOPED_TRACE("after the window the incoming clip runs half the transition ahead");
        const auto frames = frameAt(4.0);
        ASSERT_EQ(frames.size(), 1);
        EXPECT_TRUE(closeTo(centre(frames.value(segments[1].id)), rgb(colourClipRgb(1, true))));
    }
    {
        SCOPED_TRACE("naming no source end, it plays on into its file to its own end, never stopped on a frame");
        for (const double time : {5.6, 5.95}) {
            const auto frames = frameAt(time);
            ASSERT_EQ(frames.size(), 1);
            EXPECT_TRUE(closeTo(centre(frames.value(segments[1].id)), rgb(colourClipRgb(3, true)))) << time;
        }
    }
}

TEST(VideoTransitionFrames, ASideWithoutAPictureLeavesTheOtherUnblendedUnderTheOwner)
{
    struct Case {
        const char *name;
        int missing; // the side whose file is gone
        double time;
        int owner;
        QColor shown;
    };
    const Case cases[] = {
        // At 2.8 s the outgoing clip owns the playhead; the incoming one is 0.3 s into its span.
        {"only the incoming picture", 0, 2.8, 0, rgb(colourClipRgb(0, true))},
        // At 3.2 s the incoming clip owns it; the outgoing one holds its last millisecond.
        {"only the outgoing picture", 1, 3.2, 1, rgb(colourClipRgb(2))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TransitionDraft made(QStringLiteral("Dissolve"));
        ASSERT_TRUE(QFile::remove(made.assets[c.missing].fileURL.toLocalFile()));
        const auto frames = made.framesAt(c.time);
        ASSERT_EQ(frames.size(), 1);
        ASSERT_TRUE(frames.contains(made.segments[c.owner].id));
        EXPECT_TRUE(closeTo(centre(frames.value(made.segments[c.owner].id)), c.shown))
            << centre(frames.value(made.segments[c.owner].id)).name().toStdString();
    }
    {
        SCOPED_TRACE("neither picture");
        const TransitionDraft made(QStringLiteral("Dissolve"));
        for (const AssetModel &asset : made.assets)
            ASSERT_TRUE(QFile::remove(asset.fileURL.toLocalFile()));
        EXPECT_TRUE(made.framesAt(3.0).isEmpty());
    }
}

TEST(VideoSourceSizes, DeclaredThenDecodedSizesOfVideoTracksOnly)
{
    TransitionDraft made(QStringLiteral("Dissolve"));
    QList<AssetModel> assets = made.assets;
    assets[0].metadata = QMap<QString, QString>{{QStringLiteral("width"), QStringLiteral("1920")},
                                                {QStringLiteral("height"), QStringLiteral("1080")}};
    AssetModel gone = assets[1];
    gone.assetKey = QUuid::createUuid();
    gone.fileURL = QUrl::fromLocalFile(made.scratch.path() + QStringLiteral("/gone.mp4"));
    assets.append(gone);
    SegmentModel lost = made.segments[1];
    lost.id = QUuid::createUuid();
    lost.targetStart = 7;
    lost.assetKey = gone.assetKey;
    SegmentModel untracked = made.segments[1];
    untracked.id = QUuid::createUuid();
    QList<TrackRowModel> tracks = made.draft.timeline.tracks;
    tracks[0].segments.append(lost);
    tracks.append(TrackRowModel::make(QUuid::createUuid(), std::nullopt, QStringLiteral("Loose"), std::nullopt, std::nullopt,
                                      {untracked}));
    const auto sources = ImageRendererExport::prepareFrameSources(made.draft, false, 160, 120, made.scratch.path() + QStringLiteral("/media"));
    const QHash<QUuid, QSizeF> sizes = ImageRendererExport::videoSourceSizes(tracks, assets, *sources.frameLoader, nullptr);
    EXPECT_EQ(sizes.value(made.segments[0].id), QSizeF(1920, 1080)) << "the metadata's size";
    EXPECT_EQ(sizes.value(made.segments[1].id), QSizeF(160, 120)) << "the decoded size";
    EXPECT_FALSE(sizes.contains(lost.id)) << "a file that cannot be read";
    EXPECT_FALSE(sizes.contains(untracked.id)) << "a track without a type";
    EXPECT_EQ(sizes.size(), 2);
}

// Halfway through the window the exported frame is the exact half-and-half mix for a dissolve,
// black for a black fade, and for a wipe to the left one clip on each side of the middle; the file
// the export writes, decoded again, shows the same picture.
TEST(VideoTransitionFrames, HalfwayADissolveMixesEvenlyABlackFadeIsBlackAndAWipeSplitsTheFrame)
{
    const QColor outgoing = rgb(colourClipRgb(2));
    const QColor incoming = rgb(colourClipRgb(0, true));
    const QColor mixed((outgoing.red() + incoming.red()) / 2, (outgoing.green() + incoming.green()) / 2,
                       (outgoing.blue() + incoming.blue()) / 2);
    for (const QString &type : {QStringLiteral("Dissolve"), QStringLiteral("Black_Fade"), QStringLiteral("Wipe_left")}) {
        SCOPED_TRACE(type.toStdString());
        const TransitionDraft made(type);
        const auto frames = made.framesAt(3.0);
        ASSERT_TRUE(frames.contains(made.segments[1].id));
        const QImage frame = frames.value(made.segments[1].id);
        const QImage exported = made.exportedFrameAt(3.0);
        ASSERT_EQ(exported.size(), frame.size());
        for (const QPoint at : {QPoint(frame.width() / 8, frame.height() / 2), QPoint(frame.width() / 2, frame.height() / 2),
                                QPoint(frame.width() * 7 / 8, frame.height() / 2)})
            EXPECT_TRUE(closeTo(exported.pixelColor(at), frame.pixelColor(at)))
                << at.x() << ": " << exported.pixelColor(at).name().toStdString() << " exported, "
                << frame.pixelColor(at).name().toStdString() << " composed";
        if (type == QStringLiteral("Dissolve")) {
            EXPECT_TRUE(closeTo(centre(frame), mixed, 12)) << centre(frame).name().toStdString();
        } else if (type == QStringLiteral("Black_Fade")) {
            EXPECT_TRUE(closeTo(centre(frame), QColor(0, 0, 0), 6)) << centre(frame).name().toStdString();
        } else {
            const QColor left = frame.pixelColor(frame.width() / 8, frame.height() / 2);
            const QColor right = frame.pixelColor(frame.width() * 7 / 8, frame.height() / 2);
            EXPECT_NE(left.name(), right.name());
            EXPECT_TRUE(closeTo(left, outgoing) || closeTo(left, incoming)) << left.name().toStdString();
            EXPECT_TRUE(closeTo(right, outgoing) || closeTo(right, incoming)) << right.name().toStdString();
        }
    }
}

} // namespace

namespace {

// A clip of the dissolve drafts below: its file, its file's length, its place and its range's end.
struct DissolveClip {
    QString path;
    double fileLength;
    double start;
    double duration;
    double sourceStart = 0;
};

// Two clips on track V, the first dissolving into the second over a second.
Draft dissolveDraft(int width, int height, double duration, const QList<DissolveClip> &clips)
{
    Draft draft;
    draft.width = width;
    draft.height = height;
    draft.fps = 30;
    draft.duration = duration;
    QList<SegmentModel> segments;
    for (const DissolveClip &clip : clips) {
        AssetModel asset;
        asset.assetKey = QUuid::createUuid();
        asset.fileURL = QUrl::fromLocalFile(clip.path);
        asset.type = AssetModelType::video;
        asset.duration = clip.fileLength;
        draft.timeline.assets.append(asset);
        SegmentModel segment;
        segment.id = QUuid::createUuid();
        segment.type = AssetModelType::video;
        segment.trackName = QStringLiteral("V");
        segment.targetStart = clip.start;
        segment.duration = clip.duration;
        segment.sourceStart = clip.sourceStart;
        segment.sourceEnd = clip.sourceStart + clip.duration;
        segment.assetKey = asset.assetKey;
        segments.append(segment);
    }
    segments[0].transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 1.0};
    draft.timeline.tracks = {TrackRowModel{QUuid::createUuid(), AssetModelType::video, QStringLiteral("V"), 0, {}, false, false, segments}};
    return draft;
}

// The draft exported frame by frame to `output`, without sound when `noAudio`.
bool exported(const Draft &draft, const QString &output, bool noAudio)
{
    ImageRendererExportConfig config(QUrl::fromLocalFile(output));
    config.noAudio = noAudio;
    return runTask(ImageRendererExport::exportToVideoViaImageRenderer(draft, QUrl::fromLocalFile(output),
                                                                      ImageRendererExport::SingleRunOptions{config}))
        .success;
}

} // namespace

// A flash and a beep at one moment of the clip after a one-second dissolve come out of the export
// together: the clip plays from the half second the window showed, the rest of its range over its
// slot, picture and sound alike.
TEST(VideoTransitionFrames, PictureAndSoundOfTheClipAfterATransitionStayTogether)
{
    ScratchDir scratch;
    const Draft draft = dissolveDraft(160, 120, 7,
                                      {{makeFlashBeepClip(scratch.path(), QStringLiteral("a.mp4"), 3, 100), 3, 0, 3},
                                       {makeFlashBeepClip(scratch.path(), QStringLiteral("b.mp4"), 5, 2), 5, 3, 4}});
    const QString output = scratch.filePath(QStringLiteral("out.mp4"));
    ASSERT_TRUE(exported(draft, output, false));
    // 3.5 s of its range from 0.5 s over its 4 s slot: the flash, at 2 s of it, at 3 + 1.5 / 0.875 s.
    const double flash = firstFlashSeconds(output, 3.5);
    EXPECT_NEAR(flash, 3 + 1.5 / 0.875, 1.5 / 30);
    EXPECT_NEAR(firstBeepSeconds(output, 3.5), flash, 1.5 / 30);
}

// A clip with ten seconds of media before its in-point (its range 10 to 14 s) plays at its own
// speed after a one-second dissolve into it: the window shows the half second before the in-point,
// so its flashes and beeps, a second apart in its source, come out a second apart and together.
TEST(VideoTransitionFrames, AClipWithMediaBeforeItsInPointPlaysAtItsOwnSpeedAfterATransition)
{
    ScratchDir scratch;
    const Draft draft = dissolveDraft(160, 120, 7,
                                      {{makeFlashBeepClip(scratch.path(), QStringLiteral("a.mp4"), 3, 100), 3, 0, 3},
                                       {makeFlashBeepClip(scratch.path(), QStringLiteral("b.mp4"), 16, 0.25, 1), 16, 3, 4, 10}});
    const QString output = scratch.filePath(QStringLiteral("out.mp4"));
    ASSERT_TRUE(exported(draft, output, false));
    // Its source's 11.25, 12.25 and 13.25 s, past the window.
    expectFlashesWithBeepsASecondApart(flashOnsets(output, 3.5), beepOnsets(output, 3.5), 4.25, 3);
}

// The middle of a one-second dissolve from red to blue at 1080p is the half mix of the two clips'
// pictures as ffmpeg decodes them, within a few levels, as the player, the canvas and the FFmpeg
// export draw it: of pure colours, and of colours whose YUV holds more than RGB can.
TEST(VideoTransitionFrames, TheMiddleOfADissolveIsTheHalfMixOfItsClips)
{
    ScratchDir scratch;
    for (const bool beyondRGB : {false, true}) {
        SCOPED_TRACE(beyondRGB ? "beyond RGB" : "pure colours");
        const DissolveColourClips clips = makeDissolveColourClips(scratch.path(), beyondRGB);
        ASSERT_FALSE(clips.red.isEmpty() || clips.blue.isEmpty());
        const QString output = scratch.filePath(QStringLiteral("out.mp4"));
        QFile::remove(output);
        ASSERT_TRUE(exported(dissolveDraft(1920, 1080, 4, {{clips.red, 2, 0, 2}, {clips.blue, 2, 2, 2}}), output, true));
        const QList<QByteArray> middle = decodeFramesWithFFmpeg(output, 2, 2, QStringLiteral("select=eq(n\\,60),crop=2:2"));
        ASSERT_FALSE(middle.isEmpty());
        const QColor seen = QColor(quint8(middle[0][0]), quint8(middle[0][1]), quint8(middle[0][2]));
        EXPECT_TRUE(closeTo(seen, QColor(clips.halfMix), 4)) << seen.name().toStdString() << " " << std::hex << clips.halfMix;
    }
}
