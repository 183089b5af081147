#pragma once

#include "Quorvel/editor/rendering/playback-layers/PlaybackRenderingHelpers.h"
#include "Quorvel/editor/store/EditorStore.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

namespace quorvel {
class ImageLayerWithBorder;
}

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

// The image clips as the playback contents draw them, each the first of the canvas's ways that
// applies: in playback as the contents' own pictures; else (recording sound) a clip effect or an
// image transition at the playhead as playback draws it, a picture missing from the cache loaded
// at once, framed in pink round its frame while selected; else the picture by an
// ImageLayerWithBorder of its own, which decodes the file off the UI thread and frames the fitted
// picture in pink while selected; the marker while the clip's asset is gone. A clip keeps its
// layer, and the picture it decoded, from one drawing pass to the next while it is drawn.
class CanvasImageLayer {
public:
    // `host` holds the layers, hidden: the contents paint them among their other layers.
    // `repaint` is called when a layer's picture arrives.
    CanvasImageLayer(QWidget *host, std::function<void()> repaint);
    ~CanvasImageLayer();
    CanvasImageLayer(const CanvasImageLayer &) = delete;
    CanvasImageLayer &operator=(const CanvasImageLayer &) = delete;

    // The layer of one image clip, `pictures` being the contents' helpers of this pass.
    PlaybackLayer draw(const EditorStore &store, const CanvasLayerPlacement &placement,
                       const std::optional<TimelineHelpers::ActiveTimelineTransition> &transition,
                       const PlaybackRenderingHelpers &pictures);
    // Ends a drawing pass: the layers of the clips it did not draw go.
    void endPass();
    // Every layer goes.
    void clear();
    // Told each picture's fitted on-screen size as its layer reports it, and none as it goes.
    void setImageSizeRecorder(std::function<void(const QUuid &, const std::optional<QSizeF> &)> recorder)
    {
        m_recordImageSize = std::move(recorder);
    }

private:
    PlaybackLayer pictureLayer(const CanvasLayerPlacement &placement, const AssetModel &asset, bool isSelected,
                               double cornerRadius, QSizeF canvasSize);

    QPointer<QWidget> m_host;
    std::function<void()> m_repaint;
    std::function<void(const QUuid &, const std::optional<QSizeF> &)> m_recordImageSize;
    QHash<QUuid, QPointer<ImageLayerWithBorder>> m_layers;
    QSet<QUuid> m_drawn;
};

// The missing picture's marker as a layer the playback contents paint: a pale pink rectangle a
// quarter of the frame, framed in pink while selected.
PlaybackLayer missingImageMarkerLayer(const CanvasLayerPlacement &placement, bool isSelected, double cornerRadius);

} // namespace quorvel::canvas
