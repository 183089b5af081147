#include "Quorvel/editor/ui/canvas/CanvasView.h"

#include "Quorvel/editor/rendering/compositor/FaceBeautyPipeline.h"
#include "Quorvel/editor/rendering/playback/MultisourcePlaybackController.h"
#include "Quorvel/editor/ui/canvas/CanvasCaptionDiagnostics.h"
#include "Quorvel/editor/ui/canvas/CanvasDisplaySize.h"
#include "Quorvel/editor/ui/canvas/CanvasHelperImageLayer.h"
#include "Quorvel/editor/ui/canvas/CanvasImageLayer.h"
#include "Quorvel/editor/ui/canvas/CanvasInteractionOverlay.h"
#include "Quorvel/editor/ui/canvas/CanvasMissingAssetMarker.h"
#include "Quorvel/editor/ui/canvas/CanvasTextLayer.h"
#include "Quorvel/editor/rendering/playback-layers/PlaybackRenderingHelpers.h"
#include "Quorvel/editor/rendering/playback-layers/PlaybackTextPainting.h"
#include "shared/timeline-model/StickerMovieTime.h"
#include "Quorvel/editor/store/state/CaptionOverlayCache.h"
#include "Quorvel/editor/ui/canvas/ImageLayerWithBorder.h"
#include "Quorvel/editor/ui/canvas/TransitionVideoFrameView.h"
#include "Quorvel/editor/ui/canvas/VideoFrameView.h"
#include "Quorvel/editor/ui/timeline/TimelineLaneMeasures.h"
#include "shared/timeline-model/TimelineTransitions.h"
#include "shared/timeline-model/OpacityFade.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"
#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "Quorvel/editor/ui/canvas/PlaybackCanvasContents.h"
#include "Quorvel/editor/ui/canvas/PlaybackStartGate.h"
#include "Quorvel/editor/ui/canvas/PlaybackTrackNormalization.h"
#include "Quorvel/editor/ui/canvas/PlaybackTransportBar.h"
#include "platform/player/SoftwarePlayer.h"
#include "platform/visualeffects/VisualEffectBackground.h"
#include "shared/config/UserSettings.h"
#include "shared/toolkit/CanvasAspectRatio.h"
#include "shared/ui-kit/ContinuousCorners.h"

#include <QComboBox>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QSignalBlocker>

#include <algorithm>
#include <numeric>

namespace quorvel {

namespace {

using Mode = EditorStore::CanvasMode;

// A picture layer leaves as it does on screen, telling its size handler none, before it goes: the
// size it measured goes with it.
void dropLayerWidget(QWidget *widget)
{
    if (auto *image = qobject_cast<ImageLayerWithBorder *>(widget))
        image->disappear();
    delete widget;
}

// The glass: the heads-up-display material behind the window around the canvas.
constexpr VisualEffectBackground glassOuterBackground{VisualEffectBackground::Material::hudWindow,
                                                      VisualEffectBackground::BlendingMode::behindWindow};

QColor canvasBlackWithOpacity(double opacity)
{
    QColor black(Qt::black);
    black.setAlphaF(float(opacity));
    return black;
}

bool isPlaybackMode(Mode mode)
{
    return mode == Mode::playback || mode == Mode::audioRecording;
}

// The canvas's faint white rim, 2 points wide and centred on its rounded edge: the frame draws the
// inner half under its content, the view the outer half, which stays in sight whatever the canvas shows.
void strokeCanvasRim(QPainter &painter, const QRectF &canvas)
{
    QColor rim(Qt::white);
    rim.setAlphaF(0.1f);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(rim, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(continuousRoundedRect(canvas, CanvasView::canvasCornerRadius));
}

// The rounded canvas: its fill, the faint white rim, and the mode content clipped to its shape.
// The fill is the draft's empty picture, black as both exports write it where no clip draws (the
// bars beside a 4:3 clip fitted into 16:9, a gap between clips), so the canvas and the player over
// it show the movie's own picture; the glass stays around the canvas.
class CanvasViewFrame : public QWidget {
public:
    explicit CanvasViewFrame(QWidget *parent) : QWidget(parent) {}

    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        QPainterPath shape;
        shape.addPath(continuousRoundedRect(QRectF(rect()), CanvasView::canvasCornerRadius));
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawPath(continuousRoundedRect(QRectF(rect()), CanvasView::canvasCornerRadius));
        strokeCanvasRim(painter, QRectF(rect()));
    }
};

} // namespace

// One layer widget of the edit canvas and what it was made for.
struct CanvasView::Layer {
    enum class Kind {
        image,
        helperImage,
        stillSticker,
        video,
        transitionVideo,
        animatedSticker,
        text,
        missingImage,
        missingSticker,
        missingVideo
    };
    Kind kind;
    QPointer<QWidget> widget;
};

CanvasView::CanvasView(EditorStore &store, QSizeF draftSize, ControllerFactory makeController, QWidget *parent,
                       CanvasImageView::Decoder imageDecoder)
    : QWidget(parent), m_store(&store), m_draftSize(draftSize), m_imageDecoder(std::move(imageDecoder)),
      m_playbackController(makeController ? makeController()
                                          : std::make_shared<MultisourcePlaybackController>(
                                                std::make_shared<SoftwarePlayer>())),
      m_lastCanvasMode(store.canvasMode())
{
    if (store.project().currentProject())
        m_lastProjectID = store.project().currentProject()->id;
    // When playback stops the store empties what it left behind: this canvas's frame cache, which
    // becomes the store's when it has none, and the face history the beauty filter shares.
    if (!store.playback().frameLoader())
        store.playback().setFrameLoader(frameLoader());
    if (!store.playback().beautyFilterPipeline())
        store.playback().setBeautyFilterPipeline(FaceBeautyPipeline::shared());

    m_frame = new CanvasViewFrame(this);
    m_editCanvas = new QWidget(m_frame);
    m_editCanvas->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_playbackContents = new canvas::PlaybackCanvasContents(
        store, m_playbackController, [this](const SegmentModel &segment) { return nativeFitContentSize(segment); },
        m_frame);
    m_playbackContents->setImageSizeRecorder(
        [this](const QUuid &segmentID, const std::optional<QSizeF> &size) { recordRenderedImageContentSize(segmentID, size); });
    m_startGate = std::make_unique<canvas::PlaybackStartGate>(
        store, [this] { return m_playbackContents->prewarmPlaybackBoundaryImages(); },
        [store = QPointer<EditorStore>(&store)](const QString &reason) {
            if (store)
                canvas::logPlaybackToggle(*store, reason);
        });
    m_overlay = new CanvasInteractionOverlay(m_frame);
    m_overlay->setTapHandler([this](QPointF point) { handleCanvasTap(point); });

    m_aspectPicker = new QComboBox(this);
    m_aspectPicker->setToolTip(QStringLiteral("Canvas aspect ratio"));
    m_aspectPicker->setFixedWidth(aspectPickerWidth);
    for (CanvasAspectRatio ratio : CanvasAspectRatios::allCases())
        m_aspectPicker->addItem(CanvasAspectRatios::displayName(ratio), int(ratio));
    connect(m_aspectPicker, &QComboBox::activated, this, [this](int index) {
        if (m_store && index >= 0)
            m_store->segmentEdits().setCanvasAspectRatio(CanvasAspectRatio(m_aspectPicker->itemData(index).toInt()));
        syncAspectPicker();
    });

    connect(&store, &EditorStore::observedWrite, this, &CanvasView::observedStoreWrite);
    connect(&store, &EditorStore::isPlayingPublished, this, &CanvasView::playingChanged);
    connect(&store, &EditorStore::assetInvalidationPublished, this, &CanvasView::refreshEditLayers);

    m_playbackContents->setVisible(isPlaybackMode(m_lastCanvasMode));
    m_editCanvas->setVisible(!isPlaybackMode(m_lastCanvasMode));
    m_overlay->setVisible(!isPlaybackMode(m_lastCanvasMode));
    m_playbackTransport = new canvas::PlaybackTransportBar(
        store, m_playbackController,
        [this](const QString &reason) {
            if (m_startGate)
                m_startGate->startPlaybackPrerender(reason);
        },
        this);
    syncAspectPicker();
    setTransportBar(m_playbackTransport);
}

CanvasView::~CanvasView()
{
    // The layers report to this view as they go; they go while its fields are still here. The
    // overlay lets go of its gestures first, without calling back.
    m_overlay->detach();
    m_startGate.reset();
    // A canvas that goes takes playback with it, without hearing back about it.
    if (m_store) {
        disconnect(m_store, nullptr, this, nullptr);
        m_store->playback().stopPlayback();
    }
    delete m_frame;
}

bool CanvasView::isDraggableLayer(const SegmentModel &segment)
{
    switch (segment.type) {
    case AssetModelType::text:
    case AssetModelType::image:
    case AssetModelType::sticker:
    case AssetModelType::caption: return true;
    case AssetModelType::video: return segment.fitMode == VideoFitMode::native;
    default: return false;
    }
}

double CanvasView::videoSourceTime(const SegmentModel &segment, double playhead, double transitionAdjustment,
                                   double fileDuration)
{
    const double sinceStart = playhead - segment.targetStart;
    // Over its slot, a clip whose first seconds a transition showed plays the rest of its source
    // (issues 213 and 234); otherwise the adjustment moves its time, never before its source start.
    if (transitionAdjustment > 0 && sinceStart >= 0) {
        const SegmentModel played = TimelineHelpers::playedAfterLead(segment, transitionAdjustment, fileDuration);
        return TimelineHelpers::sourceTimeHeldInRange(played, played.sourceStart + played.speed * sinceStart);
    }
    return TimelineHelpers::sourceTimeHeldInRange(
        segment, segment.sourceStart + segment.speed * std::max(0.0, sinceStart + transitionAdjustment));
}

double CanvasView::stickerFrameTime(const SegmentModel &segment, double assetDuration, double playhead)
{
    return stickerMovieTime(segment, assetDuration, playhead);
}

bool CanvasView::isAnimatedStickerFile(const QString &path)
{
    return isStickerMovieFile(path);
}

const std::shared_ptr<PreviewFrameLoader> &CanvasView::frameLoader()
{
    // The store's loader, whose caches the timeline and the player share; a private one without it.
    if (!m_frameLoader && m_store)
        m_frameLoader = std::dynamic_pointer_cast<PreviewFrameLoader>(m_store->playback().frameLoader());
    if (!m_frameLoader)
        m_frameLoader = PreviewFrameLoader::create();
    return m_frameLoader;
}

double CanvasView::draftAspectRatio() const
{
    return m_store ? canvasDraftAspectRatio(m_store->draftWidth(), m_store->draftHeight(), m_draftSize)
                   : canvasDraftAspectRatio(0, 0, m_draftSize);
}

QSizeF CanvasView::canvasSize() const
{
    // The whole fitted size: the aspect-ratio bar lies over the view's top-right corner, over the
    // canvas where the two meet, and takes no room from it.
    return canvasDisplaySize(QSizeF(size()), draftAspectRatio());
}

QRectF CanvasView::canvasRect() const
{
    const QSizeF canvas = canvasSize();
    const double barHeight = m_transportBar ? m_transportBar->sizeHint().height() + canvasColumnSpacing : 0;
    const double columnHeight = canvas.height() + barHeight;
    return {(width() - canvas.width()) / 2.0, (height() - columnHeight) / 2.0, canvas.width(), canvas.height()};
}

void CanvasView::setTransportBar(QWidget *bar)
{
    if (m_transportBar && m_transportBar != bar)
        m_transportBar->hide();
    m_transportBar = bar;
    if (bar) {
        if (bar->parentWidget() != this)
            bar->setParent(this);
        bar->show();
    }
    layOut();
}

QWidget *CanvasView::layerWidget(const QUuid &segmentID) const
{
    const auto found = m_layers.find(segmentID);
    return found == m_layers.end() ? nullptr : found.value()->widget.data();
}

void CanvasView::setPreviewTransform(const QUuid &segmentID, const SegmentTransformModel &transform)
{
    m_previewTransformsBySegmentID.insert(segmentID, transform);
    refreshEditLayers();
}

void CanvasView::dragStateChanged(const QUuid &segmentID, bool started)
{
    if (started) {
        m_draggingSegmentIDs.insert(segmentID);
        return;
    }
    m_draggingSegmentIDs.remove(segmentID);
    if (m_previewTransformsBySegmentID.remove(segmentID) > 0)
        refreshEditLayers();
}

void CanvasView::recordRenderedImageContentSize(const QUuid &segmentID, const std::optional<QSizeF> &size)
{
    if (size && size->width() > 0 && size->height() > 0)
        m_renderedImageContentSizesBySegmentID.insert(segmentID, *size);
    else
        m_renderedImageContentSizesBySegmentID.remove(segmentID);
}

void CanvasView::observedStoreWrite(const QString &field)
{
    if (!m_store)
        return;
    if (field == QLatin1String("canvasMode")) {
        if (m_store->canvasMode() != m_lastCanvasMode)
            canvasModeChanged(m_store->canvasMode());
        return;
    }
    if (field == QLatin1String("currentProject")) {
        std::optional<QUuid> id;
        if (m_store->project().currentProject())
            id = m_store->project().currentProject()->id;
        if (id != m_lastProjectID) {
            m_lastProjectID = id;
            m_store->playback().stopPlayback();
        }
        return;
    }
    if (field == QLatin1String("draftWidth") || field == QLatin1String("draftHeight")) {
        syncAspectPicker();
        layOut();
        return;
    }
    if (field == QLatin1String("tracks") || field == QLatin1String("playhead") ||
        field == QLatin1String("selectedTimelineElement") || field == QLatin1String("assets"))
        refreshEditLayers();
}

void CanvasView::canvasModeChanged(Mode mode)
{
    m_lastCanvasMode = mode;
    syncPlaybackController(mode);
    m_draggingSegmentIDs.clear();
    m_playbackContents->setVisible(isPlaybackMode(mode));
    m_editCanvas->setVisible(!isPlaybackMode(mode));
    m_overlay->setVisible(!isPlaybackMode(mode));
    refreshEditLayers();
}

void CanvasView::syncPlaybackController(Mode mode)
{
    if (!m_store)
        return;
    if (!isPlaybackMode(mode)) {
        m_store->playback().setIsPlaybackOutputReady(false);
        m_playbackController->leavePlaybackSurface();
        return;
    }
    m_playbackController->setPlaybackMode(true);
    if (m_store->playback().isPlaying())
        m_playbackController->play();
    else
        m_playbackController->pausePlayer();
}

void CanvasView::playingChanged(bool playing)
{
    if (!m_store || !isPlaybackMode(m_store->canvasMode()))
        return;
    if (playing)
        m_playbackController->play();
    else
        m_playbackController->pausePlayer();
}

void CanvasView::syncAspectPicker()
{
    const QSignalBlocker blocker(m_aspectPicker);
    int index = -1;
    if (m_store) {
        if (const auto ratio = CanvasAspectRatios::fromSize(m_store->draftWidth(), m_store->draftHeight()))
            index = m_aspectPicker->findData(int(*ratio));
    }
    m_aspectPicker->setCurrentIndex(index);
}

void CanvasView::layOut()
{
    const QRectF canvas = canvasRect();
    m_frame->setGeometry(canvas.toRect());
    m_editCanvas->setGeometry(m_frame->rect());
    m_playbackContents->setGeometry(m_frame->rect());
    m_overlay->setGeometry(m_frame->rect());
    m_overlay->raise();
    if (m_transportBar) {
        const int barTop = int(canvas.bottom() + canvasColumnSpacing);
        m_transportBar->setGeometry(int(canvas.left()), barTop, int(canvas.width()), m_transportBar->sizeHint().height());
    }
    const QSize picker = m_aspectPicker->sizeHint();
    m_aspectPicker->setGeometry(width() - aspectBarPadding - aspectPickerWidth, (aspectBarHeight - picker.height()) / 2,
                                aspectPickerWidth, picker.height());
    m_aspectPicker->raise(); // over the canvas and the transport bar wherever they meet
    update(); // the rim's outer half follows the canvas
    refreshEditLayers();
}

std::optional<AssetModel> CanvasView::assetOf(const SegmentModel &segment) const
{
    // A clip whose file is missing keeps its asset and is drawn with the missing-asset marker.
    return m_store ? canvas::canvasAssetOf(*m_store, segment) : std::nullopt;
}

std::optional<AssetModel> CanvasView::projectAssetOf(const SegmentModel &segment) const
{
    return m_store ? canvas::canvasProjectAssetOf(*m_store, segment) : std::nullopt;
}

void CanvasView::refreshEditLayers()
{
    // While playback runs the edit layers are hidden under the playback contents: they would only
    // load frames nobody sees at every tick. Leaving playback builds them afresh.
    if (!m_store || (isPlaybackMode(m_store->canvasMode()) && m_store->playback().isPlaying()))
        return;
    const QSizeF canvas = canvasSize();
    const QSizeF draft(double(m_store->draftWidth()), double(m_store->draftHeight()));
    m_placements = CanvasLayerPlacement::placements(
        m_store->playback().playbackTracks(), [this](const SegmentModel &segment) { return nativeFitContentSize(segment); }, {},
        draft, canvas, m_store->playhead(), 1.0);

    // Higher z-indices above lower ones; a tie keeps the placements' order, the later on top.
    QList<int> order(m_placements.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return m_placements[a].handshake.zIndex < m_placements[b].handshake.zIndex;
    });

    const QList<TrackRowModel> tracks = m_store->playback().playbackTracks();
    m_activeVideoTransitions = TimelineHelpers::activeTransitions(tracks, {AssetModelType::video}, m_store->playhead());
    m_activeImageTransitions = TimelineHelpers::activeTransitions(tracks, {AssetModelType::image}, m_store->playhead());
    m_transitionTimeAdjustments = TimelineHelpers::transitionTimeAdjustments(tracks, {AssetModelType::video});

    QSet<QUuid> placed;
    const bool inEdit = m_store->canvasMode() == Mode::edit;
    const std::optional<TimelineSelection> selection = inEdit ? std::nullopt : m_store->selection().selectedTimelineElement();
    for (int index : order) {
        const CanvasLayerPlacement &placement = m_placements[index];
        const QUuid id = placement.segment.id;
        placed.insert(id);
        const SegmentTransformModel transform = m_previewTransformsBySegmentID.value(id, placement.segment.transform);
        const bool isSelected = selection && selection->kind == TimelineSelection::Kind::segment && selection->id == id;
        if (QWidget *layer = editLayer(placement, transform, isSelected)) {
            layer->setGeometry(m_editCanvas->rect());
            layer->raise();
        }
    }
    for (auto it = m_layers.begin(); it != m_layers.end();) {
        if (placed.contains(it.key())) {
            ++it;
            continue;
        }
        if (it.value())
            dropLayerWidget(it.value()->widget);
        it = m_layers.erase(it);
    }
    refreshInteractionOverlay();
}

QWidget *CanvasView::editLayer(const CanvasLayerPlacement &placement, const SegmentTransformModel &placed,
                               bool isSelected)
{
    const SegmentModel &segment = placement.segment;
    // Each layer is drawn at the level its opacity fades give it at the playhead, as the player
    // and both exports draw it: a picture, video or sticker through its opacity, a text or
    // caption as a whole.
    const double fade = OpacityFade::level(segment, m_store->playhead());
    SegmentTransformModel transform = placed;
    if (segment.type != AssetModelType::text && segment.type != AssetModelType::caption)
        transform.alpha *= fade;
    const QRectF frame = displayFrame(segment, transform, placement.handshake.frame, canvasSize());
    const std::optional<AssetModel> asset = assetOf(segment);

    std::optional<Layer::Kind> kind;
    std::optional<CaptionLiveTextSnapshot> caption;
    switch (segment.type) {
    case AssetModelType::image:
        if (asset && usesPlaybackImageDrawing(segment))
            kind = Layer::Kind::helperImage;
        else if (frame.width() > 0 && frame.height() > 0)
            kind = asset ? Layer::Kind::image : Layer::Kind::missingImage;
        break;
    case AssetModelType::text:
        if (frame.width() > 0 && frame.height() > 0 && placement.handshake.textSizing)
            kind = Layer::Kind::text;
        break;
    case AssetModelType::caption:
        if (canvas::playbackDebugEnabled())
            canvas::writeCanvasPlaybackLine(
                CanvasCaptionDiagnostics::layerLine(segment, transform, m_store->playhead(), hasRenderableCaption(segment)));
        if (frame.width() > 0 && frame.height() > 0 && placement.handshake.textSizing && hasRenderableCaption(segment)) {
            caption = CaptionLiveTextResolver::resolve(segment, m_store->playhead());
            if (caption)
                kind = Layer::Kind::text;
            if (caption && canvas::playbackDebugEnabled())
                canvas::writeCanvasPlaybackLine(CanvasCaptionDiagnostics::colourLine(*caption, transform));
        }
        break;
    case AssetModelType::sticker:
        if (frame.width() > 0 && frame.height() > 0) {
            if (!asset)
                kind = Layer::Kind::missingSticker;
            else
                kind = isAnimatedStickerFile(asset->playbackFileURL().toLocalFile()) ? Layer::Kind::animatedSticker
                                                                                     : Layer::Kind::stillSticker;
        }
        break;
    case AssetModelType::video:
        // The check reads the project's asset also while its file is missing, as the marker stands in.
        logNativeSelectionDiagnostics(segment, transform, placement.handshake.frame, frame, projectAssetOf(segment));
        if (frame.width() > 0 && frame.height() > 0) {
            if (!asset)
                kind = Layer::Kind::missingVideo;
            else
                kind = m_activeVideoTransitions.contains(segment.id) ? Layer::Kind::transitionVideo : Layer::Kind::video;
        }
        break;
    default: break;
    }

    std::shared_ptr<Layer> &entry = m_layers[segment.id];
    if (!kind || !entry || entry->kind != *kind || !entry->widget) {
        if (entry)
            dropLayerWidget(entry->widget);
        entry.reset();
        if (!kind) {
            // A placement that draws nothing keeps no entry: every entry holds a layer.
            m_layers.remove(segment.id);
            return nullptr;
        }
        entry = std::make_shared<Layer>();
        entry->kind = *kind;
        if (*kind == Layer::Kind::image || *kind == Layer::Kind::stillSticker) {
            auto *image = new ImageLayerWithBorder(m_editCanvas, m_imageDecoder);
            // Only image clips record their picture's size; a sticker does not.
            if (*kind == Layer::Kind::image) {
                image->setImageSizeHandler([this, id = segment.id](const std::optional<QSizeF> &size) {
                    recordRenderedImageContentSize(id, size);
                });
            }
            entry->widget = image;
        } else if (*kind == Layer::Kind::helperImage) {
            entry->widget = new CanvasHelperImageLayer(m_editCanvas);
        } else if (*kind == Layer::Kind::text) {
            entry->widget = new CanvasTextLayer(m_editCanvas);
        } else if (*kind == Layer::Kind::video || *kind == Layer::Kind::animatedSticker) {
            entry->widget = new VideoFrameView(*m_store, frameLoader(), m_editCanvas);
        } else if (*kind == Layer::Kind::transitionVideo) {
            entry->widget = new TransitionVideoFrameView(frameLoader(), m_editCanvas);
        } else {
            const auto markerKind = *kind == Layer::Kind::missingImage     ? CanvasMissingAssetMarker::Kind::image
                                    : *kind == Layer::Kind::missingSticker ? CanvasMissingAssetMarker::Kind::sticker
                                                                           : CanvasMissingAssetMarker::Kind::video;
            entry->widget = new CanvasMissingAssetMarker(markerKind, m_editCanvas);
        }
        entry->widget->show();
    }

    if (auto *image = qobject_cast<ImageLayerWithBorder *>(entry->widget.data())) {
        image->setInputs({segment, *asset, frame, transform, canvasSize(), isSelected, TimelineLaneMeasures::segmentCornerRadius});
    } else if (auto *text = qobject_cast<CanvasTextLayer *>(entry->widget.data())) {
        const CanvasTextSizing &sizing = *placement.handshake.textSizing;
        CanvasTextLayer::Inputs inputs;
        inputs.segment = segment;
        inputs.transform = transform;
        inputs.opacity = fade;
        inputs.isSelected = isSelected;
        inputs.displayFrame = frame;
        if (caption) {
            const QColor base = QColor::fromRgbF(float(caption->fontColor.red), float(caption->fontColor.green), float(caption->fontColor.blue),
                                                 float(std::clamp(caption->fontAlpha, 0.0, 1.0) * std::clamp(caption->fontColor.alpha, 0.0, 1.0)));
            inputs.runs = PlaybackRenderingHelpers::captionText(*caption, base);
            // The live text's size relative to the size the geometry scaled.
            const double reference = !segment.fontSize ? 54.0 : std::max(*segment.fontSize, 1.0);
            inputs.fontSize = caption->fontSize * sizing.fontSize / reference;
            inputs.fontName = caption->fontName && !caption->fontName->isEmpty() ? caption->fontName : std::nullopt;
            inputs.fontWeight = QFont::Normal;
            inputs.alignment = horizontalAlignment(caption->textAlignment);
            if (caption->backgroundColor && caption->backgroundAlpha > 0)
                inputs.background = QColor::fromRgbF(float(caption->backgroundColor->red), float(caption->backgroundColor->green),
                                                     float(caption->backgroundColor->blue),
                                                     float(std::clamp(caption->backgroundAlpha, 0.0, 1.0)
                                                           * std::clamp(caption->backgroundColor->alpha, 0.0, 1.0)));
        } else {
            inputs.runs = {ColouredTextRun{CanvasTextLayer::textLabel(segment), CanvasTextLayer::fontColour(segment)}};
            inputs.fontSize = sizing.fontSize;
            inputs.fontName = sizing.fontName;
            inputs.alignment = horizontalAlignment(segment.textAlignment);
            inputs.background = CanvasTextLayer::textBackgroundColor(segment);
        }
        inputs.borderWidth = sizing.borderWidth;
        inputs.draftSize = m_draftSize;
        inputs.canvasSize = canvasSize();
        inputs.cornerRadius = TimelineLaneMeasures::segmentCornerRadius;
        text->setInputs(inputs);
    } else if (auto *helper = qobject_cast<CanvasHelperImageLayer *>(entry->widget.data())) {
        // Drawn at the live transform: the helpers place the picture by the segment and its frame.
        CanvasLayerPlacement live = placement;
        live.segment.transform = transform;
        live.handshake.frame = frame;
        const std::optional<TimelineHelpers::ActiveTimelineTransition> transition =
            m_activeImageTransitions.contains(segment.id) ? std::optional(m_activeImageTransitions.value(segment.id))
                                                          : std::nullopt;
        helper->setLayer(editRenderingHelpers().imageSegmentView(live, transition),
                         isSelected ? std::optional(frame) : std::nullopt, TimelineLaneMeasures::segmentCornerRadius);
    } else if (auto *blend = qobject_cast<TransitionVideoFrameView *>(entry->widget.data())) {
        blend->setInputs(transitionInputs(m_activeVideoTransitions.value(segment.id), segment, transform, frame, isSelected));
    } else if (auto *video = qobject_cast<VideoFrameView *>(entry->widget.data())) {
        VideoFrameView::Inputs inputs;
        inputs.segment = segment;
        inputs.assetURL = entry->kind == Layer::Kind::animatedSticker ? asset->playbackFileURL().toLocalFile()
                                                                       : m_store->project().assetSnapshotOrFilePath(*asset);
        inputs.assetContentHash = asset->workspaceContentMD5.value_or(QString());
        inputs.playhead = m_store->playhead();
        inputs.transform = transform;
        inputs.frameRect = frame;
        inputs.isSelected = isSelected;
        inputs.cornerRadius = TimelineLaneMeasures::segmentCornerRadius;
        if (entry->kind == Layer::Kind::animatedSticker) {
            inputs.timeSeconds = stickerFrameTime(segment, asset->duration, m_store->playhead());
            inputs.fitMode = VideoFitMode::fit;
            inputs.fallbackScope = VideoFrameFallbackScope::animatedSticker;
        } else {
            inputs.timeSeconds =
                videoSourceTime(segment, m_store->playhead(), m_transitionTimeAdjustments.value(segment.id, 0), asset->duration);
            inputs.fitMode = segment.fitMode.value_or(VideoFitMode::fill);
            inputs.slotClipRect = slotClipRect(segment, canvasSize(), draftSizeOfStore());
            inputs.layerOpacity = videoLayerOpacity(segment, isPlaybackMode(m_store->canvasMode()), m_store->playhead());
        }
        video->setInputs(inputs);
    } else if (auto *marker = qobject_cast<CanvasMissingAssetMarker *>(entry->widget.data())) {
        // A missing video's marker sits in its layout slot when it has one.
        const std::optional<QRectF> slot = entry->kind == Layer::Kind::missingVideo
                                               ? slotClipRect(segment, canvasSize(), draftSizeOfStore())
                                               : std::nullopt;
        marker->setMarker(slot.value_or(frame), isSelected, TimelineLaneMeasures::segmentCornerRadius);
    }
    return entry->widget.data();
}

bool CanvasView::usesPlaybackImageDrawing(const SegmentModel &segment) const
{
    // A clip effect at the playhead, or an image transition in progress, is drawn as playback
    // draws it, also while editing. These layers draw as the edit canvas does in every mode: in
    // the playback modes they rest hidden, and the playback contents draw the picture (and write
    // the diagnostics) themselves.
    return canvas::canvasImageBranch(segment, true, m_activeImageTransitions.contains(segment.id), Mode::edit,
                                     m_store->playhead(), false)
           != canvas::CanvasImageBranch::plain;
}

PlaybackRenderingHelpers CanvasView::editRenderingHelpers() const
{
    PlaybackRenderingHelpers helpers;
    helpers.tracks = m_store->playback().playbackTracks();
    helpers.assets = m_store->assetList().assets();
    helpers.draftSize = QSizeF(double(m_store->draftWidth()), double(m_store->draftHeight()));
    helpers.canvasSize = canvasSize();
    helpers.playhead = m_store->playhead();
    helpers.segmentCornerRadius = TimelineLaneMeasures::segmentCornerRadius;
    helpers.rendererScale = 1.0;
    // Edits show the picture at once: a cache miss loads it here.
    helpers.imageLoadingMode = canvas::PlaybackImageLoadingMode::synchronousFallback;
    const std::shared_ptr<EditorProjectHost> host = m_store->project().projectHost();
    helpers.snapshotManager = host ? host->assetSnapshotManager() : nullptr;
    return helpers;
}

QSizeF CanvasView::draftSizeOfStore() const
{
    if (m_store && m_store->draftWidth() > 0 && m_store->draftHeight() > 0)
        return {double(m_store->draftWidth()), double(m_store->draftHeight())};
    return m_draftSize;
}

TransitionVideoFrameView::Inputs CanvasView::transitionInputs(const TimelineHelpers::ActiveTimelineTransition &transition,
                                                              const SegmentModel &segment,
                                                              const SegmentTransformModel &transform, QRectF frame,
                                                              bool isSelected)
{
    const std::optional<AssetModel> outgoing = assetOf(transition.outgoing);
    const std::optional<AssetModel> incoming = assetOf(transition.incoming);
    TransitionVideoFrameView::Inputs inputs;
    inputs.transition = transition;
    inputs.outgoingAssetURL = outgoing ? m_store->project().assetSnapshotOrFilePath(*outgoing) : QString();
    inputs.outgoingContentHash = outgoing ? outgoing->workspaceContentMD5.value_or(QString()) : QString();
    if (incoming) {
        inputs.incomingAssetURL = m_store->project().assetSnapshotOrFilePath(*incoming);
        inputs.incomingContentHash = incoming->workspaceContentMD5;
    }
    inputs.playhead = m_store->playhead();
    inputs.outgoingConsumedIncomingDuration = m_transitionTimeAdjustments.value(transition.outgoing.id, 0);
    inputs.placement = {frame,
                        slotClipRect(segment, canvasSize(), draftSizeOfStore()),
                        segment.fitMode.value_or(VideoFitMode::fill),
                        TimelineLaneMeasures::segmentCornerRadius,
                        transform,
                        isSelected,
                        videoLayerOpacity(segment, isPlaybackMode(m_store->canvasMode()), m_store->playhead())};
    inputs.frameQuality = m_store->playback().isScrubbing() ? FrameQuality::skim : FrameQuality::exact;
    return inputs;
}

void CanvasView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (FeatureFlags::UserSettings::glassCanvasBackground())
        glassOuterBackground.paint(painter, QRectF(rect()));
    else
        painter.fillRect(rect(), canvasBlackWithOpacity(0.9));
    // Only the rim's outer half: the frame over it draws the inner half itself.
    const QRectF canvas = QRectF(m_frame->geometry());
    if (canvas.isEmpty())
        return;
    // Outside exactly the pixels the canvas's mask shows: around the corners no pixel falls
    // between the content and the rim.
    painter.setClipRegion(QRegion(rect()).subtracted(m_frame->mask().translated(m_frame->pos())));
    strokeCanvasRim(painter, canvas);
}

void CanvasView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void CanvasView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window restored from the dock is no new appearance.
    if (event->spontaneous() || !m_store)
        return;
    syncPlaybackController(m_store->canvasMode());
    // The player builds the draft's composition and readies its decoders at the playhead while
    // the page rests in edit mode: attached only once the playback surface showed, the first Play
    // after opening a project would wait for the whole build and decode from cold.
    m_playbackController->attach(*m_store);
    m_store->playback().setPlaybackController(m_playbackController);
}

void CanvasView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous() && m_store)
        m_store->playback().stopPlayback();
}

} // namespace quorvel
