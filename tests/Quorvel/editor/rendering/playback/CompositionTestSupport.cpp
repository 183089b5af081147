/*
 * Makes the media, segments and track inputs that the playback composition tests share, and runs
 * the builder on them. The clip functions write into one scratch folder and hold their paths in
 * function-local statics. A test shapes segments with clipSegment, wraps them with videoInput or
 * audioInput, passes the tracks to buildTracks and looks up a layer of the result with layerOf.
 */
#include "CompositionTestSupport.h"

#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

namespace quorvel::testing {

QString CompositionTestMedia::folder()
{
    static ScratchDir scratch;
    return scratch.path();
}

QString CompositionTestMedia::colourClip()
{
    static const QString path = makeColourClip(folder(), QStringLiteral("colour.mp4"));
    return path;
}

QString CompositionTestMedia::soundClip()
{
    // The lambda's result is kept even when the tool fails, so one failed run leaves an empty path
    // for the rest of the process.
    static const QString path = [] {
        const QString made = folder() + QStringLiteral("/sound.mp4");
        const QString failure = runMediaTool(
            QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
             QStringLiteral("-i"), QStringLiteral("testsrc=s=1280x720:r=30:d=10"), QStringLiteral("-f"), QStringLiteral("lavfi"),
             QStringLiteral("-i"), QStringLiteral("sine=f=440:d=10"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
             QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
             QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest"), made});
        return failure.isEmpty() ? made : QString();
    }();
    return path;
}

QString CompositionTestMedia::alphaClip()
{
    static const QString path = makeAlphaClip(folder());
    return path;
}

QString CompositionTestMedia::tone()
{
    static const QString path = makeTone(folder(), 3);
    return path;
}

std::shared_ptr<PreviewFrameLoader> makeTestFrameLoader()
{
    PreviewFrameLoader::Limits limits;
    limits.mediaDirectory = CompositionTestMedia::folder() + QStringLiteral("/media");
    return PreviewFrameLoader::create(limits);
}

SegmentModel clipSegment(double start, double duration, double sourceStart, const QString &track)
{
    SegmentModel segment;
    // A fresh id keeps segments with equal times apart, and lets a test find a segment's own log
    // lines by that id.
    segment.id = QUuid::createUuid();
    segment.type = AssetModelType::video;
    segment.trackName = track;
    segment.targetStart = start;
    segment.duration = duration;
    segment.sourceStart = sourceStart;
    return segment;
}

CompositionTrackInput videoInput(const QList<SegmentModel> &segments, const QString &path, double zIndex, const QString &name)
{
    CompositionTrackInput input{QUuid::createUuid(), AssetModelType::video, name, std::nullopt, zIndex, {}};
    // An empty path becomes nullopt, so a clip that could not be made reaches the builder as a
    // segment without a source.
    for (const auto &segment : segments)
        input.segments.append({segment, path.isEmpty() ? std::nullopt : std::optional(path)});
    return input;
}

CompositionTrackInput audioInput(const QList<SegmentModel> &segments, const QString &path, std::optional<double> volume)
{
    CompositionTrackInput input{QUuid::createUuid(), AssetModelType::audio, QStringLiteral("Sound"), volume, -1, {}};
    // Loops by value because clipSegment yields video segments: the copy's type is changed while
    // the caller's list stays as it was.
    for (SegmentModel segment : segments) {
        segment.type = AssetModelType::audio;
        input.segments.append({segment, path});
    }
    return input;
}

CaptionOverlayDraftSpec draft1080(qint64 fps)
{
    return CaptionOverlayDraftSpec{1920, 1080, fps, std::nullopt};
}

CompositionBuilder::Result buildTracks(const QList<CompositionTrackInput> &tracks, qint64 fps,
                                       const std::optional<BlackBackgroundAsset> &background)
{
    // The loader stays in a local for the whole call, since build takes it by reference.
    const auto loader = makeTestFrameLoader();
    return CompositionBuilder::build(tracks, *loader, {}, {}, draft1080(fps), background);
}

std::shared_ptr<const VideoCompositionLayerInstruction> layerOf(const CompositionBuilder::Result &result, std::int32_t trackID)
{
    // Checks both before first(), which must not be called on an empty list. A null return thus
    // means either no instruction or no layer with this id.
    if (!result.videoComposition || result.videoComposition->instructions.isEmpty())
        return nullptr;
    for (const auto &layer : result.videoComposition->instructions.first()->layerInstructions())
        if (layer->trackID() == trackID)
            return layer;
    return nullptr;
}

} // namespace quorvel::testing
