/*
 * Turns the current layer placements into frames in canvas points, and those frames into hit
 * candidates for picking, drag elements and one resize frame for the overlay. Gestures come back
 * through callbacks bound to a segment id. While one runs, its live transform in
 * m_previewTransformsBySegmentID takes the place of the model's own in interactionFrame; a commit
 * writes the final transform to the store and drops the live one. m_resizingSegmentID holds the
 * one segment being resized, and while it is set the drag elements are told to take no pointer.
 */
#include "Quorvel/editor/ui/canvas/CanvasView.h"

#include "Quorvel/editor/document/canvas-geometry/CanvasRects.h"
#include "Quorvel/editor/ui/canvas/CanvasDisplaySize.h"
#include "Quorvel/editor/ui/canvas/CanvasInteractionOverlay.h"
#include "Quorvel/editor/ui/canvas/CanvasMissingAssetMarker.h"
#include "Quorvel/editor/ui/canvas/CanvasTextLayer.h"
#include "Quorvel/editor/ui/canvas/NativeCanvasSelectionDiagnostics.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"

#include <algorithm>

// Picking and editing on the canvas: which layer a tap or drag reaches, where its handles are
// drawn, and the transforms the overlay commits.
namespace quorvel {

namespace {

using Mode = EditorStore::CanvasMode;

} // namespace

namespace {

// A segment without a fit mode counts as fill, so only a video explicitly set to native passes.
bool isNativeVideo(const SegmentModel &segment)
{
    return segment.type == AssetModelType::video && segment.fitMode.value_or(VideoFitMode::fill) == VideoFitMode::native;
}

// The part of a frame that lies on the canvas, or nothing when no area is left. A frame from x =
// -50 to 150 on a canvas 100 wide becomes 0 to 100. The frame is normalized first, so one with a
// negative width or height is cut like its positive twin.
std::optional<QRectF> clippedToCanvas(const QRectF &frame, QSizeF canvasSize)
{
    // Written as negated comparisons so that a NaN side is turned away together with zero and
    // negative ones.
    if (!(canvasSize.width() > 0) || !(canvasSize.height() > 0))
        return std::nullopt;
    const QRectF clipped = frame.normalized().intersected(QRectF(QPointF(0, 0), canvasSize));
    if (!(clipped.width() > 0) || !(clipped.height() > 0))
        return std::nullopt;
    return clipped;
}

// Text, captions, subtitles and other types without a case of their own take the default blue.
QColor selectionColour(const SegmentModel &segment)
{
    switch (segment.type) {
    case AssetModelType::video: return CanvasMissingAssetMarker::green();
    case AssetModelType::audio: return SystemColors::accent();
    case AssetModelType::image: return CanvasMissingAssetMarker::pink();
    case AssetModelType::sticker: return CanvasMissingAssetMarker::orange();
    default: return SystemColors::blue();
    }
}

} // namespace

void CanvasView::logNativeSelectionDiagnostics(const SegmentModel &segment, const SegmentTransformModel &transform,
                                               const QRectF &measured, const QRectF &painted,
                                               const std::optional<AssetModel> &asset)
{
    // Off, the check costs one flag lookup.
    if (!FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::playback, false) || !m_store)
        return;
    NativeSelectionDiagnosticInputs inputs;
    inputs.debugLoggingEnabled = true;
    inputs.inEditMode = m_store->canvasMode() == Mode::edit;
    inputs.segment = segment;
    inputs.transform = transform;
    inputs.measuredFrame = measured;
    inputs.paintedFrame = painted;
    inputs.canvasSize = canvasSize();
    inputs.draftSize = draftSizeOfStore();
    inputs.selectedSegmentID = selectedSegmentID();
    inputs.asset = asset;
    // The native size is looked up only for the selected native video in edit mode; for other
    // layers the field is left as constructed.
    if (inputs.inEditMode && isNativeVideo(segment) && inputs.selectedSegmentID == segment.id && asset)
        inputs.nativeSize = nativeContentSize(*asset);
    // Written under the canvas's own category, as its other layer lines are.
    if (const std::optional<QString> line = nativeSelectionDiagnostic(inputs))
        LoggingService::log(QStringList{*line}, QStringLiteral(" "), QStringLiteral("CanvasView.cpp"));
}

// Prefers the size the frame loader measures for the file over the one recorded on the asset. A
// result with a zero side counts as no result, so the next source is tried, and the caller gets
// nothing when both fail.
std::optional<QSizeF> CanvasView::nativeContentSize(const AssetModel &asset)
{
    if (const std::shared_ptr<PreviewFrameLoader> &loader = frameLoader()) {
        const std::optional<QSize> measured =
            loader->displaySize(asset.workspaceContentMD5.value_or(QString()), asset.playbackFileURL().toLocalFile());
        if (measured && measured->width() > 0 && measured->height() > 0)
            return QSizeF(*measured);
    }
    if (asset.intrinsicWidth && asset.intrinsicHeight && *asset.intrinsicWidth > 0 && *asset.intrinsicHeight > 0)
        return QSizeF(double(*asset.intrinsicWidth), double(*asset.intrinsicHeight));
    return std::nullopt;
}

std::optional<QSizeF> CanvasView::nativeFitContentSize(const SegmentModel &segment)
{
    if (!isNativeVideo(segment))
        return std::nullopt;
    // A clip whose file went missing keeps the size its asset recorded, so its marker and its
    // frame stay where the clip is.
    const std::optional<AssetModel> asset = projectAssetOf(segment);
    if (!asset)
        return std::nullopt;
    const std::optional<QSizeF> native = nativeContentSize(*asset);
    if (!native)
        return std::nullopt;
    // Crop and scale come from the model's transform here, whereas interactionFrame passes the
    // live one.
    return scaledContentSize(*native, segment.cropRect, segment.transform);
}

// Puts the recorded size of the rendered image around the centre of the given frame: a 40 by 20
// image around (100, 50) gives a rectangle at (80, 40). Without a usable recorded size there is no
// result, and the caller keeps the frame it had.
std::optional<QRectF> CanvasView::renderedImageRect(const SegmentModel &segment, const QRectF &around) const
{
    if (segment.type != AssetModelType::image)
        return std::nullopt;
    const auto it = m_renderedImageContentSizesBySegmentID.constFind(segment.id);
    if (it == m_renderedImageContentSizesBySegmentID.cend() || !(it->width() > 0) || !(it->height() > 0))
        return std::nullopt;
    return QRectF(around.center().x() - it->width() / 2, around.center().y() - it->height() / 2, it->width(), it->height());
}

// The whole frame of a layer, not cut to the canvas; hit testing, snapping and the resize frame
// all start from it, so they agree on where the layer is. The sources are tried in order: native
// geometry, the rendered image, a layout preset, then the plain display frame.
std::optional<QRectF> CanvasView::interactionFrame(const CanvasLayerPlacement &placement)
{
    const SegmentModel &segment = placement.segment;
    const QSizeF canvas = canvasSize();
    // A live transform wins over the model's, so the frame follows a gesture before anything is
    // committed.
    const SegmentTransformModel transform = m_previewTransformsBySegmentID.value(segment.id, segment.transform);
    // Every placement carries its measured frame, so a native video takes its display frame; the
    // measured native size serves only one that has none.
    if (isNativeVideo(segment) && placement.handshake.frame.isEmpty()) {
        if (const std::optional<AssetModel> asset = projectAssetOf(segment)) {
            if (const std::optional<QSizeF> native = nativeContentSize(*asset)) {
                if (const std::optional<QSizeF> content = scaledContentSize(*native, segment.cropRect, transform)) {
                    const QRectF rect = nativeGeometryRect(segment, transform, draftSizeOfStore(), *content, canvas);
                    // A rectangle without area is not returned; the display frame below is used
                    // instead.
                    if (rect.width() > 0 && rect.height() > 0)
                        return rect;
                }
            }
        }
    }
    const QRectF display = displayFrame(segment, transform, placement.handshake.frame, canvas);
    // The image keeps the centre of the display frame, and so follows a move, but takes its
    // rendered size.
    if (const std::optional<QRectF> image = renderedImageRect(segment, display))
        return image;
    // A preset rectangle depends on the preset, the canvas and the draft size only; the transform
    // plays no part in it.
    if (segment.type == AssetModelType::video && !isNativeVideo(segment) && segment.layoutPreset &&
        *segment.layoutPreset != VideoLayoutPreset::full)
        return presetRect(*segment.layoutPreset, canvas, draftSizeOfStore());
    return display;
}

// A layer with no area on the canvas yields no candidate, so it can neither be tapped nor block
// another layer.
std::optional<EditCanvasHitCandidate> CanvasView::hitCandidate(const CanvasLayerPlacement &placement)
{
    const std::optional<QRectF> frame = interactionFrame(placement);
    if (!frame)
        return std::nullopt;
    const std::optional<QRectF> clipped = clippedToCanvas(*frame, canvasSize());
    if (!clipped)
        return std::nullopt;
    // The segment's own start: the handshake's window is only the part of it at the playhead,
    // which every layer on screen shares.
    return EditCanvasHitCandidate{placement.segment.id, isDraggableLayer(placement.segment), *clipped,
                                  placement.handshake.zIndex, placement.segment.targetTimeRange().first};
}

// Built anew from m_placements at each call, in their order. That order decides between candidates
// that rank equal, as the later sort is stable.
QList<EditCanvasHitCandidate> CanvasView::hitCandidates()
{
    QList<EditCanvasHitCandidate> candidates;
    for (const CanvasLayerPlacement &placement : std::as_const(m_placements)) {
        if (std::optional<EditCanvasHitCandidate> candidate = hitCandidate(placement))
            candidates.append(*candidate);
    }
    return candidates;
}

// A timeline selection of another kind than a segment counts as no selection on the canvas.
std::optional<QUuid> CanvasView::selectedSegmentID() const
{
    if (!m_store)
        return std::nullopt;
    const std::optional<TimelineSelection> selection = m_store->selection().selectedTimelineElement();
    if (selection && selection->kind == TimelineSelection::Kind::segment)
        return selection->id;
    return std::nullopt;
}

void CanvasView::selectSegment(const QUuid &segmentID)
{
    if (m_store)
        m_store->selection().setSelectedTimelineElement(TimelineSelection::segment(segmentID));
}

// The selected layer keeps the tap when its frame holds the point, even under a higher layer. A
// tap that hits no frame clears the timeline selection, whatever kind it was.
void CanvasView::handleCanvasTap(QPointF point)
{
    if (!m_store)
        return;
    const std::optional<QUuid> hit = resolveCanvasTap(hitCandidates(), selectedSegmentID(), point);
    m_store->selection().setSelectedTimelineElement(hit ? std::optional(TimelineSelection::segment(*hit)) : std::nullopt);
}

// Runs for each step of a drag or resize. The check keeps the selection from being set again at
// every step; with nothing selected the ids differ too, so the segment gets selected.
void CanvasView::previewTransformChanged(const QUuid &segmentID, const SegmentTransformModel &transform)
{
    setPreviewTransform(segmentID, transform);
    if (selectedSegmentID() != segmentID)
        selectSegment(segmentID);
}

// An end is accepted only from the segment that is being resized: while A is resizing, an end
// reported for B leaves A in place.
void CanvasView::resizeStateChanged(bool isResizing, const QUuid &segmentID)
{
    // Kept for the comparison below. Refreshing without a real change would let an end reported
    // during a rebuild start the next rebuild.
    const std::optional<QUuid> before = m_resizingSegmentID;
    if (isResizing)
        m_resizingSegmentID = segmentID;
    else if (m_resizingSegmentID == segmentID)
        m_resizingSegmentID.reset();
    // A resize frame going idle reports an end too, mostly from inside a rebuild of the overlay.
    if (m_resizingSegmentID != before)
        refreshInteractionOverlay();
}

// The guide is stored as well as shown, because refreshInteractionOverlay hands it to the overlay
// again after each rebuild.
void CanvasView::setCanvasSnapGuides(const std::optional<CanvasSnapGuide> &guides)
{
    m_canvasSnapGuides = guides;
    m_overlay->setSnapGuide(guides);
}

// The steps depend on their order: the clamped transform stands in as the live one during the
// edit, is dropped once the model holds it, and the layers are refreshed last, from the model's
// value.
void CanvasView::commitTransform(const QUuid &segmentID, const SegmentTransformModel &transform)
{
    if (!m_store)
        return;
    SegmentTransformModel clamped = transform;
    // Only the position is limited; the other parts of the transform pass unchanged. A transformX
    // of 1.3 is stored as 1.0.
    clamped.transformX = std::clamp(clamped.transformX, -1.0, 1.0);
    clamped.transformY = std::clamp(clamped.transformY, -1.0, 1.0);
    // If the edit causes frames to be read while it runs, they already show the final place and
    // not the one before the gesture.
    m_previewTransformsBySegmentID.insert(segmentID, clamped);
    // The overlay only takes gestures in edit mode, so the commit has no playback to leave.
    m_store->edit(QStringLiteral("Update Transform"), {segmentID},
                  [&](EditorTransaction &tx) { tx.setSegmentTransform(clamped, segmentID); },
                  EditorStore::PlaybackOnEdit::keep, EditorStore::SyncOnEdit::pass);
    // An entry left behind would keep hiding the model's transform, so later changes such as an
    // undo would not move the layer's frame.
    m_previewTransformsBySegmentID.remove(segmentID);
    if (selectedSegmentID() != segmentID)
        selectSegment(segmentID);
    refreshEditLayers();
}

// Works in two passes, since each element carries the snap rectangles of all draggable layers and
// the map must be complete before the first element is filled. The resize frame for the selected
// segment follows on its own.
void CanvasView::refreshInteractionOverlay()
{
    if (!m_store || !m_overlay)
        return;
    const QSizeF canvas = canvasSize();
    const std::optional<QUuid> selected = selectedSegmentID();
    // The callbacks may be kept longer than the overlay lives; the QPointer turns null when it is
    // destroyed, and the call then does nothing.
    const auto cursor = [overlay = QPointer<CanvasInteractionOverlay>(m_overlay)](Qt::CursorShape shape) {
        if (overlay)
            overlay->setCursor(shape);
    };

    // Holds the frames uncut, so layers snap to the true edges and centres of their neighbours and
    // not to where the canvas cuts them off.
    QHash<QUuid, QRectF> snapRects;
    // The pointers refer into m_placements and hold only until that list changes, so they are used
    // up within this function and not captured by a callback.
    QList<std::pair<const CanvasLayerPlacement *, QRectF>> draggable;
    for (const CanvasLayerPlacement &placement : std::as_const(m_placements)) {
        // A layer that cannot be dragged is no snap target either, but it still takes part in
        // hitCandidates and can block a drag below it.
        if (!isDraggableLayer(placement.segment))
            continue;
        if (const std::optional<QRectF> frame = interactionFrame(placement)) {
            snapRects.insert(placement.segment.id, *frame);
            draggable.append({&placement, *frame});
        }
    }

    QList<CanvasInteractionOverlay::Element> elements;
    for (const auto &[placement, frame] : std::as_const(draggable)) {
        // A layer wholly outside the canvas gets no element, though its frame stays in snapRects
        // for the others.
        const std::optional<QRectF> hitRect = clippedToCanvas(frame, canvas);
        if (!hitRect)
            continue;
        const SegmentModel &segment = placement->segment;
        const QUuid id = segment.id;
        CanvasInteractionOverlay::Element element;
        // Filled by position, so the order matters: the hit rectangle is cut to the canvas while
        // the reference size is that of the whole frame. The selected layer is lifted by 10000, so
        // a z-index of 3 becomes 10003 and its element outranks unselected ones within that
        // distance. A resize of any segment suppresses every element.
        element.fields = {segment,
                          canvas,
                          draftSizeOfStore(),
                          *hitRect,
                          frame.size(),
                          placement->handshake.zIndex + (selected == id ? 10000 : 0),
                          m_resizingSegmentID.has_value(),
                          snapRects};
        element.callbacks.onSnapGuideChange = [this](const std::optional<CanvasSnapGuide> &guide) {
            setCanvasSnapGuides(guide);
        };
        // The id is captured by value because the callback outlives this loop and the placement it
        // came from.
        element.callbacks.onPreviewChange = [this, id](const SegmentTransformModel &t) { previewTransformChanged(id, t); };
        element.callbacks.onCommit = [this, id](const SegmentTransformModel &, const SegmentTransformModel &final) {
            commitTransform(id, final);
        };
        element.callbacks.onDragStateChange = [this, id](bool started) { dragStateChanged(id, started); };
        // Candidates and selection are read when the press happens, so the answer fits the layers
        // as they are then.
        element.callbacks.canBeginDragAtStartPoint = [this, id](QPointF point) {
            return canBeginCanvasDrag(id, hitCandidates(), selectedSegmentID(), point);
        };
        // A press refused for this layer selects the one on top of it. Nothing changes when no
        // frame holds the point or this layer is itself on top.
        element.callbacks.onBlockedPointerDown = [this, id](QPointF point) {
            const std::optional<QUuid> top = topmostHitCandidate(hitCandidates(), point);
            if (top && *top != id)
                selectSegment(*top);
        };
        element.callbacks.onClick = [this, id] { selectSegment(id); };
        element.callbacks.onCursorChange = cursor;
        elements.append(element);
    }
    m_overlay->setElements(elements);

    // Stays empty without a selected segment or when its frame is off the canvas; passing the
    // empty value on removes the previous resize frame.
    std::optional<CanvasInteractionOverlay::ResizeFrame> resize;
    if (selected) {
        for (const CanvasLayerPlacement &placement : std::as_const(m_placements)) {
            if (placement.segment.id != *selected)
                continue;
            const std::optional<QRectF> frame = interactionFrame(placement);
            const std::optional<QRectF> clipped = frame ? clippedToCanvas(*frame, canvas) : std::nullopt;
            // The search ends at the first placement of the selected segment, even when that one
            // has no area on the canvas.
            if (!clipped)
                break;
            const SegmentModel &segment = placement.segment;
            const QUuid id = segment.id;
            const bool textual = segment.type == AssetModelType::text || segment.type == AssetModelType::caption ||
                                 segment.type == AssetModelType::subtitle;
            CanvasInteractionOverlay::ResizeFrame value;
            // Takes the live transform where there is one, so a rebuild in the middle of a gesture
            // does not set the frame back. The last flag is off for text, captions and subtitles
            // even when they can be dragged.
            value.fields = {id,
                            *clipped,
                            m_previewTransformsBySegmentID.value(id, segment.transform),
                            canvas,
                            selectionColour(segment),
                            !textual && isDraggableLayer(segment)};
            value.callbacks.onPreviewChange = [this, id](const SegmentTransformModel &t) { previewTransformChanged(id, t); };
            value.callbacks.onCommit = [this, id](const SegmentTransformModel &, const SegmentTransformModel &final) {
                commitTransform(id, final);
            };
            value.callbacks.onResizeStateChange = [this, id](bool resizing) {
                // The frame also reports an end as it goes while idle, when a drag of the layer
                // may still own the live transform.
                const bool wasResizing = m_resizingSegmentID == id;
                // This call clears m_resizingSegmentID, which is why wasResizing has to be read
                // before it.
                resizeStateChanged(resizing, id);
                // A resize that ends takes its live transform with it.
                if (!resizing && wasResizing && m_previewTransformsBySegmentID.remove(id) > 0)
                    refreshEditLayers();
            };
            value.callbacks.onCursorChange = cursor;
            resize = value;
            break;
        }
    }
    m_overlay->setResizeFrame(resize);
    m_overlay->setSnapGuide(m_canvasSnapGuides);
}

} // namespace quorvel
