#pragma once

#include "Quorvel/editor/document/canvas-geometry/CanvasSnapping.h"
#include "Quorvel/editor/document/canvas-geometry/SegmentPlacements.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/canvas/CanvasImageView.h"
#include "Quorvel/editor/ui/canvas/EditCanvasHitCandidate.h"
#include "Quorvel/editor/rendering/playback-layers/PlaybackRenderingHelpers.h"
#include "Quorvel/editor/ui/canvas/TransitionVideoFrameView.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;

namespace quorvel {

class CanvasInteractionOverlay;
class MultisourcePlaybackController;
class PreviewFrameLoader;

namespace canvas {
class PlaybackCanvasContents;
class PlaybackStartGate;
class PlaybackTransportBar;
} // namespace canvas

// The editing canvas in the middle of the editor: a rounded canvas of the draft's shape, fitted
// into the space the view is given, showing the draft's frame at the playhead. In edit mode the
// canvas holds one layer per segment placed at the playhead; in playback and audio-recording
// modes it holds the playback contents (the player's picture with the still layers over it).
// Under the canvas sits the transport row, and every start of playback passes the start gate.
// The view keeps its player controller in step with the store's canvas mode and play state,
// stops playback when it goes or the project changes, and carries the aspect-ratio picker in its
// top-right corner.
//
// The store is read, never owned: the view owns only its controller (the store holds it weakly)
// and the transient state of a drag (live transforms, snap guides, the segments being dragged).
class CanvasView : public QWidget {
    Q_OBJECT

public:
    using ControllerFactory = std::function<std::shared_ptr<MultisourcePlaybackController>()>;

    // Layout constants of the view.
    static constexpr double canvasCornerRadius = 16;
    static constexpr int aspectBarHeight = 32;
    static constexpr int aspectBarPadding = 12;
    static constexpr int aspectPickerWidth = 140;
    static constexpr double canvasColumnSpacing = 2;

    // `draftSize` is the draft's size as the creator knows it, used only while the store has none.
    // Without a factory the view makes a controller around a new software player.
    CanvasView(EditorStore &store, QSizeF draftSize, ControllerFactory makeController = {},
               QWidget *parent = nullptr, CanvasImageView::Decoder imageDecoder = {});
    ~CanvasView() override;

    // A text, image, sticker or caption layer, or a natively fitted video, moves with the pointer.
    static bool isDraggableLayer(const SegmentModel &segment);
    // The source time a video shows at `playhead`: its source start plus its speed times the time
    // since its start plus `transitionAdjustment` (never before 0); within its slot after a
    // transition whose window showed its first `transitionAdjustment` (> 0) seconds, the rest of
    // its source spread over the slot (TimelineHelpers::playedAfterLead; `fileDuration` 0 when
    // unknown).
    static double videoSourceTime(const SegmentModel &segment, double playhead, double transitionAdjustment,
                                  double fileDuration = 0);
    // The time an animated sticker shows at `playhead`: its local time looped over the asset's
    // duration (else over its source range), from its source start.
    static double stickerFrameTime(const SegmentModel &segment, double assetDuration, double playhead);
    // A sticker whose playable file is a movie (".mov", ".mp4") is drawn frame by frame.
    static bool isAnimatedStickerFile(const QString &path);

    double draftAspectRatio() const;
    // The canvas's size and its place in this view.
    QSizeF canvasSize() const;
    QRectF canvasRect() const;

    const std::shared_ptr<MultisourcePlaybackController> &playbackController() const { return m_playbackController; }
    QComboBox *aspectRatioPicker() const { return m_aspectPicker; }
    // The bar under the canvas (the transport); the view lays it out beneath the canvas. The view
    // starts with its own transport row; another bar set here takes its place.
    void setTransportBar(QWidget *bar);
    canvas::PlaybackTransportBar *playbackTransportBar() const { return m_playbackTransport; }
    // Every start of playback goes through the gate; the contents show the playback modes.
    canvas::PlaybackStartGate &playbackStartGate() const { return *m_startGate; }
    canvas::PlaybackCanvasContents *playbackContents() const { return m_playbackContents; }

    // The placements drawn now, bottom layer first, and the layer widget of a segment.
    const QList<CanvasLayerPlacement> &placements() const { return m_placements; }
    QWidget *layerWidget(const QUuid &segmentID) const;

    // ---- Transient drag state, written by the interaction on the canvas --------------------
    const QHash<QUuid, SegmentTransformModel> &previewTransforms() const { return m_previewTransformsBySegmentID; }
    void setPreviewTransform(const QUuid &segmentID, const SegmentTransformModel &transform);
    const QSet<QUuid> &draggingSegmentIDs() const { return m_draggingSegmentIDs; }
    // A drag of the segment began to move (true) or ended (false: its live transform goes too).
    void dragStateChanged(const QUuid &segmentID, bool started);
    const std::optional<CanvasSnapGuide> &canvasSnapGuides() const { return m_canvasSnapGuides; }
    void setCanvasSnapGuides(const std::optional<CanvasSnapGuide> &guides);
    const QHash<QUuid, QSizeF> &renderedImageContentSizes() const { return m_renderedImageContentSizesBySegmentID; }
    // Keeps a positive size as the segment's picture size; anything else removes its entry.
    void recordRenderedImageContentSize(const QUuid &segmentID, const std::optional<QSizeF> &size);
    std::optional<QUuid> resizingSegmentID() const { return m_resizingSegmentID; }
    void setResizingSegmentID(const std::optional<QUuid> &segmentID) { m_resizingSegmentID = segmentID; }

    // ---- Picking and editing ------------------------------------------------------------------
    // Where a layer takes the pointer: its display frame, a native video's measured frame, an
    // image's painted picture once reported, or a video's whole layout slot.
    std::optional<QRectF> interactionFrame(const CanvasLayerPlacement &placement);
    // A native video's size: the frame loader's measure of its file, else the asset's own.
    std::optional<QSizeF> nativeContentSize(const AssetModel &asset);
    // That size cut by the crop and scaled, for a native video of a known asset.
    std::optional<QSizeF> nativeFitContentSize(const SegmentModel &segment);
    std::optional<QRectF> renderedImageRect(const SegmentModel &segment, const QRectF &around) const;
    std::optional<EditCanvasHitCandidate> hitCandidate(const CanvasLayerPlacement &placement);
    QList<EditCanvasHitCandidate> hitCandidates();
    // A click selects the layer under it (the selection first), or nothing on empty canvas.
    void handleCanvasTap(QPointF point);
    // The end of a move or resize: one "Update Transform" edit with the position held to −1…1,
    // the live transform dropped, the segment selected.
    void commitTransform(const QUuid &segmentID, const SegmentTransformModel &transform);
    CanvasInteractionOverlay *interactionOverlay() const { return m_overlay; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct Layer;

    void observedStoreWrite(const QString &field);
    // Edit mode takes the controller out of playback; the playback modes put it in and play or
    // pause it as the store does.
    void syncPlaybackController(EditorStore::CanvasMode mode);
    void playingChanged(bool playing);
    void canvasModeChanged(EditorStore::CanvasMode mode);
    void syncAspectPicker();
    void layOut();
    void refreshEditLayers();
    void refreshInteractionOverlay();
    void logNativeSelectionDiagnostics(const SegmentModel &segment, const SegmentTransformModel &transform,
                                       const QRectF &measured, const QRectF &painted,
                                       const std::optional<AssetModel> &asset);
    std::optional<QUuid> selectedSegmentID() const;
    void selectSegment(const QUuid &segmentID);
    void previewTransformChanged(const QUuid &segmentID, const SegmentTransformModel &transform);
    void resizeStateChanged(bool isResizing, const QUuid &segmentID);
    QWidget *editLayer(const CanvasLayerPlacement &placement, const SegmentTransformModel &transform, bool isSelected);
    std::optional<AssetModel> assetOf(const SegmentModel &segment) const;
    // The first of the project's assets with the segment's key, whether or not its file is there.
    std::optional<AssetModel> projectAssetOf(const SegmentModel &segment) const;
    QSizeF draftSizeOfStore() const;
    bool usesPlaybackImageDrawing(const SegmentModel &segment) const;
    PlaybackRenderingHelpers editRenderingHelpers() const;
    TransitionVideoFrameView::Inputs transitionInputs(const TimelineHelpers::ActiveTimelineTransition &transition,
                                                      const SegmentModel &segment, const SegmentTransformModel &transform,
                                                      QRectF frame, bool isSelected);
    const std::shared_ptr<PreviewFrameLoader> &frameLoader();

    QPointer<EditorStore> m_store;
    QSizeF m_draftSize;
    CanvasImageView::Decoder m_imageDecoder;
    std::shared_ptr<MultisourcePlaybackController> m_playbackController;
    std::shared_ptr<PreviewFrameLoader> m_frameLoader;
    // The video transitions at the playhead (by the id of the segment current there) and the time
    // each segment's content is moved by its transitions, as of the last layer refresh.
    QHash<QUuid, TimelineHelpers::ActiveTimelineTransition> m_activeVideoTransitions;
    QHash<QUuid, TimelineHelpers::ActiveTimelineTransition> m_activeImageTransitions;
    QHash<QUuid, double> m_transitionTimeAdjustments;
    std::optional<CanvasSnapGuide> m_canvasSnapGuides;
    QSet<QUuid> m_draggingSegmentIDs;
    QHash<QUuid, SegmentTransformModel> m_previewTransformsBySegmentID;
    QHash<QUuid, QSizeF> m_renderedImageContentSizesBySegmentID;
    std::optional<QUuid> m_resizingSegmentID;

    EditorStore::CanvasMode m_lastCanvasMode = EditorStore::CanvasMode::edit;
    std::optional<QUuid> m_lastProjectID;
    QList<CanvasLayerPlacement> m_placements;
    QHash<QUuid, std::shared_ptr<Layer>> m_layers;

    QWidget *m_frame = nullptr;
    QWidget *m_editCanvas = nullptr;
    canvas::PlaybackCanvasContents *m_playbackContents = nullptr;
    canvas::PlaybackTransportBar *m_playbackTransport = nullptr;
    CanvasInteractionOverlay *m_overlay = nullptr;
    QComboBox *m_aspectPicker = nullptr;
    QPointer<QWidget> m_transportBar;
    // Goes first in the teardown: its work reads the playback contents.
    std::unique_ptr<canvas::PlaybackStartGate> m_startGate;
};

} // namespace quorvel
