#pragma once

#include "Quorvel/editor/rendering/playback/CompositionBuilder.h"
#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"

#include <QString>

#include <memory>

namespace quorvel::testing {

// Clips made by the real ffmpeg, each once per test process on first use.
namespace CompositionTestMedia {
QString folder();
QString colourClip();  // 1920 × 1080, 10 s, 30 fps, no sound
QString soundClip();   // 1280 × 720, 10 s, 30 fps, with a sine tone
QString alphaClip();   // 320 × 240 RGBA, 2 s
QString tone();        // 3 s of sound only
} // namespace CompositionTestMedia

std::shared_ptr<PreviewFrameLoader> makeTestFrameLoader();

// A video segment on `track` at `start` for `duration`, playing its source from `sourceStart`.
SegmentModel clipSegment(double start, double duration, double sourceStart = 0, const QString &track = QStringLiteral("Main"));
CompositionTrackInput videoInput(const QList<SegmentModel> &segments, const QString &path, double zIndex = 0,
                                 const QString &name = QStringLiteral("Main"));
CompositionTrackInput audioInput(const QList<SegmentModel> &segments, const QString &path,
                                 std::optional<double> volume = std::nullopt);
CaptionOverlayDraftSpec draft1080(qint64 fps = 30);

// The build's plain answer: one build of the tuples at 1920 × 1080.
CompositionBuilder::Result buildTracks(const QList<CompositionTrackInput> &tracks, qint64 fps = 30,
                                       const std::optional<BlackBackgroundAsset> &background = std::nullopt);

// The layer instruction of a track in the one instruction of a result, or none.
std::shared_ptr<const VideoCompositionLayerInstruction> layerOf(const CompositionBuilder::Result &result, std::int32_t trackID);

// Seconds of a time, for readable expectations.
inline double secondsOf(const CompositionTime &time)
{
    return time.seconds();
}

} // namespace quorvel::testing
