#pragma once

#include "Quorvel/editor/rendering/playback-layers/PlaybackRenderingHelpers.h"
#include "Quorvel/editor/store/EditorStore.h"

#include <optional>

namespace quorvel::canvas {

// The ways the canvas draws one image clip, tried in this order.
enum class CanvasImageBranch {
    // In playback, as the playback contents draw their pictures.
    playbackHelper,
    // A clip effect at the playhead is drawn as playback draws it, also while editing.
    clipEffectHelper,
    // So is an image transition in progress.
    transitionHelper,
    // The picture itself, or the missing-asset marker while the clip's asset is gone.
    plain,
};

// Which way an image clip is drawn at `playhead` in `mode`; the helper branches need the clip's
// asset. With `diagnostics`, a canvas in a playback mode under the playback debug switch writes
// the "[PlaybackImagePath]" lines of a clip whose start lies within 0.6 s of the playhead.
CanvasImageBranch canvasImageBranch(const SegmentModel &segment, bool hasAsset, bool hasTransition,
                                    EditorStore::CanvasMode mode, double playhead, bool diagnostics);

// The project's first asset with the clip's key, whether or not its file is there.
std::optional<AssetModel> canvasProjectAssetOf(const EditorStore &store, const SegmentModel &segment);
// The clip's asset as the canvas draws it: none while that asset's file is missing (the marker
// stands in).
std::optional<AssetModel> canvasAssetOf(const EditorStore &store, const SegmentModel &segment);

// The missing picture's marker as a layer the playback contents paint: a pale pink rectangle a
// quarter of the frame, framed in pink while selected.
PlaybackLayer missingImageMarkerLayer(const CanvasLayerPlacement &placement, bool isSelected, double cornerRadius);

} // namespace quorvel::canvas
