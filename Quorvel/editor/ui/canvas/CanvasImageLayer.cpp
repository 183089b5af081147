#include "Quorvel/editor/ui/canvas/CanvasImageLayer.h"

#include "Quorvel/editor/ui/canvas/CanvasMissingAssetMarker.h"
#include "Quorvel/editor/ui/canvas/PlaybackTrackNormalization.h"
#include "platform/foundation/NumberFormat.h"

#include <cmath>

namespace quorvel::canvas {

namespace {

using Mode = EditorStore::CanvasMode;

// Times are written in decimal seconds: a playhead 0.6 s from the start counts as within the
// window whatever the binary rounding of the two times, and 0.61 s does not.
constexpr double pathWindowSeconds = 0.6 + 1e-9;

QString pathLinePrefix(const SegmentModel &segment, double delta)
{
    return QStringLiteral("[PlaybackImagePath] seg=") + playbackLogID(segment.id) + QStringLiteral(" delta=")
           + formatFixed(delta, 4);
}

} // namespace

CanvasImageBranch canvasImageBranch(const SegmentModel &segment, bool hasAsset, bool hasTransition, Mode mode,
                                    double playhead, bool diagnostics)
{
    const double delta = playhead - segment.targetStart;
    // Written in playback only: recording sound shows the same picture without these lines.
    const bool logs =
        diagnostics && mode == Mode::playback && std::abs(delta) <= pathWindowSeconds && playbackDebugEnabled();
    const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    if (logs)
        writeCanvasPlaybackLine(pathLinePrefix(segment, delta) + QStringLiteral(" asset=") + flag(hasAsset)
                                + QStringLiteral(" transition=") + flag(hasTransition) + QStringLiteral(" branch=enter"));
    if (!hasAsset)
        return CanvasImageBranch::plain;
    if (mode == Mode::playback) {
        if (logs)
            writeCanvasPlaybackLine(pathLinePrefix(segment, delta) + QStringLiteral(" branch=playback_helper"));
        return CanvasImageBranch::playbackHelper;
    }
    if (segment.hasActiveClipEffect(std::max(delta, 0.0)))
        return CanvasImageBranch::clipEffectHelper;
    if (hasTransition) {
        if (logs)
            writeCanvasPlaybackLine(pathLinePrefix(segment, delta) + QStringLiteral(" branch=transition_helper"));
        return CanvasImageBranch::transitionHelper;
    }
    return CanvasImageBranch::plain;
}

std::optional<AssetModel> canvasProjectAssetOf(const EditorStore &store, const SegmentModel &segment)
{
    if (!segment.assetKey)
        return std::nullopt;
    for (const AssetModel &asset : store.assetList().assets()) {
        if (asset.assetKey == *segment.assetKey)
            return asset;
    }
    return std::nullopt;
}

std::optional<AssetModel> canvasAssetOf(const EditorStore &store, const SegmentModel &segment)
{
    if (segment.assetKey && store.assetList().missingAssetKeys().contains(*segment.assetKey))
        return std::nullopt;
    return canvasProjectAssetOf(store, segment);
}

PlaybackLayer missingImageMarkerLayer(const CanvasLayerPlacement &placement, bool isSelected, double cornerRadius)
{
    const QRectF frame = placement.handshake.frame;
    return PlaybackLayer{placement.segment.id, placement.handshake.zIndex, [frame, isSelected, cornerRadius](QPainter &painter) {
                             CanvasMissingAssetMarker::paint(painter, CanvasMissingAssetMarker::Kind::image, frame,
                                                             isSelected, cornerRadius);
                         }};
}

} // namespace quorvel::canvas
