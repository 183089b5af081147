/*
 * Chooses how the canvas draws one image clip and returns a PlaybackLayer to be painted later.
 * draw looks up the asset and asks canvasImageBranch for the way; then it takes the playback
 * helpers' layer, keeps a hidden ImageLayerWithBorder for the clip's id, or falls back to the
 * marker. A pass is a run of draw calls closed by endPass, which deletes the widgets whose ids did
 * not enter m_drawn since the last one. Without that call, widgets would outlive their clips.
 */
#include "Quorvel/editor/ui/canvas/CanvasImageLayer.h"

#include "Quorvel/editor/ui/canvas/CanvasHelperImageLayer.h"
#include "Quorvel/editor/ui/canvas/CanvasMissingAssetMarker.h"
#include "Quorvel/editor/ui/canvas/ImageLayerWithBorder.h"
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
    // Playback is settled before effects and transitions are looked at, since draw hands the
    // transition to the playback helpers on this way too.
    if (mode == Mode::playback) {
        if (logs)
            writeCanvasPlaybackLine(pathLinePrefix(segment, delta) + QStringLiteral(" branch=playback_helper"));
        return CanvasImageBranch::playbackHelper;
    }
    // Before the clip's start delta is negative and is raised to the clip's first instant: a
    // playhead at 4.8 with a start of 5.0 asks for the effect at 0, not at -0.2.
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
    // A key listed as missing is turned away before the lookup, because the project's list can
    // still hold an asset under it. draw then has no asset and ends at the marker.
    if (segment.assetKey && store.assetList().missingAssetKeys().contains(*segment.assetKey))
        return std::nullopt;
    return canvasProjectAssetOf(store, segment);
}

CanvasImageLayer::CanvasImageLayer(QWidget *host, std::function<void()> repaint)
    : m_host(host), m_repaint(std::move(repaint))
{
}

CanvasImageLayer::~CanvasImageLayer()
{
    // The host may outlive this object, and each widget's size handler captures this. Deleting the
    // widgets here keeps a late size report from calling into a destroyed object.
    clear();
}

PlaybackLayer CanvasImageLayer::draw(const EditorStore &store, const CanvasLayerPlacement &placement,
                                     const std::optional<TimelineHelpers::ActiveTimelineTransition> &transition,
                                     const PlaybackRenderingHelpers &pictures)
{
    const SegmentModel &segment = placement.segment;
    const std::optional<AssetModel> asset = canvasAssetOf(store, segment);
    const Mode mode = store.canvasMode();
    const std::optional<TimelineSelection> &selection = store.selection().selectedTimelineElement();
    // While editing this stays false even for the selected clip, so no way of drawing below gets a
    // selection border.
    const bool isSelected = mode != Mode::edit && selection && selection->kind == TimelineSelection::Kind::segment
                            && selection->id == segment.id;
    const double radius = pictures.segmentCornerRadius;
    switch (canvasImageBranch(segment, asset.has_value(), transition.has_value(), mode, pictures.playhead, true)) {
    case CanvasImageBranch::playbackHelper: return pictures.imageSegmentView(placement, transition);
    case CanvasImageBranch::clipEffectHelper:
    case CanvasImageBranch::transitionHelper: {
        // Shown at once, as while editing: the stored tracks, and a cache miss decoded here.
        PlaybackRenderingHelpers helpers = pictures;
        // The changes go to a copy, so the caller's helpers keep their own tracks and loading mode
        // for the clips drawn after this one.
        helpers.tracks = store.playback().playbackTracks();
        helpers.imageLoadingMode = PlaybackImageLoadingMode::synchronousFallback;
        const std::optional<QRectF> border = isSelected ? std::optional(placement.handshake.frame) : std::nullopt;
        // imageSegmentView runs now, as the capture is made. The closure owns that layer and
        // copies of the border and radius, so it holds no reference to the local helpers or to the
        // placement.
        return PlaybackLayer{segment.id, placement.handshake.zIndex,
                             [layer = helpers.imageSegmentView(placement, transition), border, radius](QPainter &painter) {
                                 CanvasHelperImageLayer::paint(painter, layer, border, radius);
                             }};
    }
    case CanvasImageBranch::plain: break;
    }
    if (!asset)
        return missingImageMarkerLayer(placement, isSelected, radius);
    return pictureLayer(placement, *asset, isSelected, radius, pictures.canvasSize);
}

PlaybackLayer CanvasImageLayer::pictureLayer(const CanvasLayerPlacement &placement, const AssetModel &asset,
                                             bool isSelected, double cornerRadius, QSizeF canvasSize)
{
    const SegmentModel &segment = placement.segment;
    const QRectF frame = placement.handshake.frame;
    // Returning before m_layers and m_drawn are touched means a clip with an empty frame paints
    // nothing and endPass removes the widget it had, so its picture must be loaded again once the
    // frame has a size.
    if (!(frame.width() > 0 && frame.height() > 0) || !m_host)
        return PlaybackLayer{segment.id, placement.handshake.zIndex, {}};
    // A new id gets a null pointer here, and a widget destroyed along with its host reads as null
    // too, so both cases create a widget and count as appearing.
    QPointer<ImageLayerWithBorder> &layer = m_layers[segment.id];
    const bool appearing = !layer;
    if (appearing) {
        layer = new ImageLayerWithBorder(m_host);
        layer->hide();
        // The recorder is looked up on each report, so one set after the widget was made still
        // hears of it. It may be unset; m_repaint is called untested and must be callable.
        layer->setImageSizeHandler([this, id = segment.id](const std::optional<QSizeF> &size) {
            if (m_recordImageSize)
                m_recordImageSize(id, size);
            m_repaint();
        });
    }
    layer->setInputs({segment, asset, frame, segment.transform, canvasSize, isSelected, cornerRadius});
    // The widget stays hidden and gets no show event, so appear is called by hand, once for each
    // new widget and after setInputs, when the clip's asset and frame are in place.
    if (appearing)
        layer->appear();
    m_drawn.insert(segment.id);
    // The closure can be painted after endPass or clear deleted the widget; the QPointer is then
    // null and nothing is drawn.
    return PlaybackLayer{segment.id, placement.handshake.zIndex, [layer = QPointer(layer)](QPainter &painter) {
                             if (layer)
                                 layer->paintLayer(painter);
                         }};
}

void CanvasImageLayer::endPass()
{
    for (auto it = m_layers.begin(); it != m_layers.end();) {
        if (m_drawn.contains(it.key())) {
            ++it;
            continue;
        }
        // If the host already destroyed the widget the pointer is null: disappear is skipped, the
        // delete does nothing, and just the map entry goes.
        if (it.value())
            it.value()->disappear();
        delete it.value().data();
        it = m_layers.erase(it);
    }
    m_drawn.clear();
}

void CanvasImageLayer::clear()
{
    // With the set emptied first, endPass takes each layer for undrawn, so the same disappear and
    // delete steps serve here.
    m_drawn.clear();
    endPass();
}

PlaybackLayer missingImageMarkerLayer(const CanvasLayerPlacement &placement, bool isSelected, double cornerRadius)
{
    // The frame is copied for the closure, since the placement is a reference that need not live
    // until painting.
    const QRectF frame = placement.handshake.frame;
    return PlaybackLayer{placement.segment.id, placement.handshake.zIndex, [frame, isSelected, cornerRadius](QPainter &painter) {
                             CanvasMissingAssetMarker::paint(painter, CanvasMissingAssetMarker::Kind::image, frame,
                                                             isSelected, cornerRadius);
                         }};
}

} // namespace quorvel::canvas
