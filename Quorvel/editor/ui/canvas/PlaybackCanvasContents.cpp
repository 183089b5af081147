/*
 * Evaluates, on each refresh, what four stacked child widgets show: the renderer's picture, the
 * still layers, a buffering indicator and a prerender card. A refresh places the layers from the
 * store's tracks and playhead, hands the stills to the overlay widget and sets which indicator
 * fades in or out. It then compares the playhead's buckets with the last ones and, on a change,
 * starts a cancellable coroutine that runs one event-loop turn later and reads the store again.
 * Outside the playback and recording modes the same call clears all of this instead.
 */
#include "Quorvel/editor/ui/canvas/PlaybackCanvasContents.h"

#include "Quorvel/editor/rendering/playback/MultisourcePlaybackController.h"
#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "Quorvel/editor/rendering/preview/StickerFrameDecoder.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/canvas/CanvasImageLayer.h"
#include "Quorvel/editor/ui/canvas/PlaybackImagePrewarm.h"
#include "Quorvel/editor/ui/canvas/PlaybackRendererView.h"
#include "Quorvel/editor/ui/canvas/PlaybackTrackNormalization.h"
#include "Quorvel/editor/ui/timeline/TimelineLaneMeasures.h"
#include "platform/foundation/EventLoopTurn.h"
#include "platform/imagefilters/ShadowBlur.h"
#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/KitAnimation.h"
#include "shared/ui-kit/Spinner.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

namespace quorvel::canvas {

namespace {

using Mode = EditorStore::CanvasMode;

// Decides whether refresh() shows anything. The buffering indicator and the image prewarm ask for
// playback itself, so recording sound brings up the layers without either of them.
bool contentsInPlaybackMode(Mode mode)
{
    return mode == Mode::playback || mode == Mode::audioRecording;
}

// The slate of the prerender card and its dimming, sRGB (0.16, 0.17, 0.19) at 0.92.
QColor prerenderSlate(double opacity)
{
    QColor colour = QColor::fromRgbF(0.16f, 0.17f, 0.19f);
    // The argument multiplies the slate's own 0.92: the dimming at 0.45 ends at an alpha of 0.414,
    // the card at 0.78 at about 0.72.
    colour.setAlphaF(float(0.92 * opacity));
    return colour;
}

// The platform's indeterminate progress indicator, tinted white.
void paintContentsSpinner(QPainter &painter, QPointF centre, double side)
{
    paintSpinner(painter, QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), Qt::white, side / 10);
}

// Turns while it is on screen, and comes and goes with a fade of its whole drawing (the
// platform's default ease-in-out, 0.35 s); once faded out it hides.
class ContentsSpinningWidget : public QWidget {
public:
    explicit ContentsSpinningWidget(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Twenty repaints a second, running only between the show and hide events below.
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
        // True keeps the ticker going while the fade is under way, false ends it.
        m_fadeFrames = new FrameTicker(this, [this] {
            if (!m_presence.isSettled())
                return true;
            // A finished fade-in gets here too, so the target has to tell the two apart before
            // hiding.
            if (m_presence.target() == 0)
                hide();
            return false;
        });
        hide();
    }

    static KitTiming fadeTiming() { return {KitCurve::easeInOut, 0.35}; }

    // Fades in (shown at once, from clear) or out; asking again for where it is going changes nothing.
    void setPresent(bool present)
    {
        // Has to come before the test below, which returns for a hidden widget. The value is reset
        // so that the fade starts from clear whatever an earlier one left.
        if (present && isHidden()) {
            m_presence.set(0);
            show();
        }
        // Still hidden here means it was asked to leave while already gone. isHidden() looks at
        // the widget's own flag, so the answer is the same when the canvas around it is off
        // screen.
        if (isHidden() || m_presence.target() == (present ? 1 : 0))
            return;
        transition(m_presence, present ? 1 : 0, fadeTiming());
        // When the transition settles at once on the way in, the widget stays shown and the
        // ticker's first call finds nothing left to do.
        if (m_presence.isSettled() && !present)
            hide(); // a desktop that reduces motion: gone at once
        else
            m_fadeFrames->kick();
    }
    // Gone at once, without a fade: the contents themselves leave the screen.
    void dismiss()
    {
        m_presence.set(0);
        hide();
    }

protected:
    static constexpr double indicatorSide = 20;
    // Qt sends these events for an ancestor's showing and hiding as well, so the repaints also
    // stop when the window is hidden, without a call to dismiss().
    void showEvent(QShowEvent *) override { m_timer.start(); }
    void hideEvent(QHideEvent *) override { m_timer.stop(); }
    // Every part of the drawing takes the fade's opacity of this moment.
    void applyFade(QPainter &painter) const { painter.setOpacity(m_presence.value()); }

private:
    QTimer m_timer;
    // 0 is clear and 1 fully drawn. The target, not the current value, is what setPresent()
    // compares with, so repeated calls from refresh() do not restart a fade.
    AnimatedValue m_presence{0};
    FrameTicker *m_fadeFrames = nullptr;
};

// A progress indicator scaled 1.3 in a black circle at 0.65, 18 points of padding. The scale only
// draws the indicator larger about its centre: the circle is sized by the indicator's own side.
class ContentsBufferingIndicator final : public ContentsSpinningWidget {
public:
    static constexpr double padding = 18;
    explicit ContentsBufferingIndicator(QWidget *parent) : ContentsSpinningWidget(parent)
    {
        // 20 + 2 * 18 gives a circle 56 across; the indicator is drawn at 26, which leaves 15
        // around it rather than the nominal 18.
        const int side = int(std::lround(indicatorSide + 2 * padding));
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        applyFade(painter);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, int(std::lround(0.65 * 255))));
        painter.drawEllipse(QRectF(rect()));
        paintContentsSpinner(painter, QRectF(rect()).center(), indicatorSide * 1.3);
    }
};

// The whole canvas dimmed, and a centred card with a progress indicator scaled 1.5 about its
// centre (the card is sized by the indicator's own side and 32 points of padding), casting a
// shadow of black at 0.3, radius 20, 10 points down.
class ContentsPrerenderOverlay final : public ContentsSpinningWidget {
public:
    static constexpr double cardPadding = 32;
    static constexpr double cardRadius = 16;
    static constexpr double shadowRadius = 20;
    static constexpr double shadowOffsetY = 10;
    using ContentsSpinningWidget::ContentsSpinningWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        applyFade(painter);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), prerenderSlate(0.45));
        // 20 + 2 * 32 gives a card of 84, in which the indicator is drawn at 30.
        const double side = indicatorSide + 2 * cardPadding;
        const QPointF centre = QRectF(rect()).center();
        const QRectF card(centre.x() - side / 2, centre.y() - side / 2, side, side);
        // Twice the radius, 40, gives the blur room to fade out before the edge of the shadow
        // image.
        const double margin = 2 * shadowRadius;
        // The image starts 40 left of the card and 30 above it: its own margin is taken back, then
        // the shadow is moved down by 10. It is drawn before the card, whose translucent slate
        // lets some of it through.
        painter.drawImage(card.topLeft() + QPointF(-margin, shadowOffsetY - margin), cardShadow(side, margin));
        painter.setPen(Qt::NoPen);
        painter.setBrush(prerenderSlate(0.78));
        painter.drawPath(continuousRoundedRect(card, cardRadius));
        paintContentsSpinner(painter, centre, indicatorSide * 1.5);
    }

private:
    // The card's shape blurred, with `margin` of room on every side; made once, the card's size is fixed.
    const QImage &cardShadow(double side, double margin)
    {
        if (m_shadow.isNull()) {
            // 84 + 2 * 40 makes an image 164 on a side.
            const int extent = int(std::ceil(side + 2 * margin));
            QImage shape(extent, extent, QImage::Format_ARGB32_Premultiplied);
            shape.fill(Qt::transparent);
            QPainter painter(&shape);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::black);
            painter.drawPath(continuousRoundedRect(QRectF(margin, margin, side, side), cardRadius));
            // Drawing on the image has to be finished before the blur reads it.
            painter.end();
            m_shadow = blurredShadow(shape, QColor(0, 0, 0, int(std::lround(0.3 * 255))), shadowRadius);
        }
        return m_shadow;
    }

    QImage m_shadow;
};

// The still layers at the playhead, clipped to the canvas.
class ContentsOverlayLayer final : public QWidget {
public:
    explicit ContentsOverlayLayer(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Where no still layer paints, the renderer's picture beneath has to stay visible.
        setAttribute(Qt::WA_TranslucentBackground);
    }
    void setLayers(QList<PlaybackLayer> layers)
    {
        // The list replaces the former one whole, so an empty list clears the overlay.
        m_layers = std::move(layers);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setClipRect(rect());
        paintPlaybackLayers(painter, m_layers);
    }

private:
    QList<PlaybackLayer> m_layers;
};

} // namespace

// The store is held through a QPointer and may go first. The image cache and the sticker decoder
// are plain pointers and have to outlive the widget; a null decoder selects the shared one, while
// the cache is dereferenced and must be given. The callbacks passed to the sticker movies and
// image layers capture this widget.
PlaybackCanvasContents::PlaybackCanvasContents(EditorStore &store, std::shared_ptr<MultisourcePlaybackController> controller,
                                               NativeSizeFunction nativeSize, QWidget *parent, PlaybackImageCache *imageCache,
                                               StickerFrameDecoder *stickerDecoder)
    : QWidget(parent), m_store(&store), m_controller(std::move(controller)), m_nativeSize(std::move(nativeSize)),
      m_imageCache(imageCache), m_stickerDecoder(stickerDecoder ? stickerDecoder : &StickerFrameDecoder::shared()),
      m_stickerMovies([this] { return frameLoader(); }, [this] { refresh(); }),
      m_imageLayers(this, [this] {
          // The overlay is created in the constructor's body, after this member; until then the
          // pointer is null and there is nothing to repaint.
          if (m_overlayLayer)
              m_overlayLayer->update();
      })
{
    // Applies to the child widgets as well, so clicks reach whatever lies under the contents.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The children are created back to front, the same order resizeEvent() raises them in.
    m_renderer = new PlaybackRendererView(m_layers.useSoftwareLayers, store, m_controller, {}, this);
    m_overlayLayer = new ContentsOverlayLayer(this);
    m_bufferingIndicator = new ContentsBufferingIndicator(this);
    m_prerenderOverlay = new ContentsPrerenderOverlay(this);

    connect(&store, &EditorStore::observedWrite, this, [this](const QString &field) {
        // Matched by name: a store field that the evaluation comes to depend on has to be listed
        // here, and a renamed one changed here, or its writes no longer cause a refresh.
        static const QSet<QString> evaluated = {
            QStringLiteral("tracks"),        QStringLiteral("playhead"),     QStringLiteral("isPlaying"),
            QStringLiteral("isPrerending"),  QStringLiteral("canvasMode"),   QStringLiteral("isPlaybackOutputReady"),
            QStringLiteral("assets"),        QStringLiteral("draftWidth"),   QStringLiteral("draftHeight"),
            QStringLiteral("draftFPS"),      QStringLiteral("selectedTimelineElement"),
        };
        if (evaluated.contains(field))
            refresh();
    });
    connect(&store, &EditorStore::assetInvalidationPublished, this, [this] {
        // Comes before the refresh so that the new evaluation no longer counts stickers that
        // failed earlier as failed.
        m_stickerDecoder->forgetFailures();
        refresh();
    });
}

PlaybackCanvasContents::~PlaybackCanvasContents()
{
    // The coroutines hold copies of these tokens, so one still waiting for its turn learns that it
    // must not go on.
    m_prewarmRun.cancel();
    m_diagnosticsRun.cancel();
}

bool PlaybackCanvasContents::isPrerenderOverlayVisible() const
{
    // True from the start of the fade-in to the end of the fade-out, and independent of whether
    // the contents themselves are on screen.
    return m_prerenderOverlay->isVisibleTo(this);
}

bool PlaybackCanvasContents::isBufferingIndicatorVisible() const
{
    // Follows the fade in the same way, so it can stay true for up to 0.35 s after output is
    // ready.
    return m_bufferingIndicator->isVisibleTo(this);
}

// Gathers the store's values of this moment for one evaluation. The store must exist; refresh()
// has checked that before calling.
PlaybackRenderingHelpers PlaybackCanvasContents::renderingHelpers(const QList<TrackRowModel> &tracks)
{
    PlaybackRenderingHelpers helpers;
    helpers.tracks = tracks;
    helpers.assets = m_store->assetList().assets();
    helpers.draftSize = QSizeF(double(m_store->draftWidth()), double(m_store->draftHeight()));
    helpers.canvasSize = QSizeF(size());
    helpers.playhead = m_store->playhead();
    helpers.segmentCornerRadius = TimelineLaneMeasures::segmentCornerRadius;
    helpers.rendererScale = 1.0;
    // Drawing decodes no picture but a sticker's: the prewarm fills the cache ahead of the playhead.
    helpers.imageLoadingMode = PlaybackImageLoadingMode::cacheOnly;
    helpers.imageCache = m_imageCache;
    helpers.stickerDecoder = m_stickerDecoder;
    helpers.stickerMovieFrames = m_stickerMovies.frames(tracks, helpers.assets, helpers.playhead);
    helpers.snapshotManager = imageSources().snapshotManager;
    // Image clips are drawn by the canvas's image layer: its diagnostics, its ways of drawing each
    // mode, and the marker of a clip whose asset is gone.
    helpers.drawImageSegment = [this, pictures = helpers](const CanvasLayerPlacement &placement,
                                                          const std::optional<TimelineHelpers::ActiveTimelineTransition> &transition) {
        // `pictures` was copied before this function was assigned, so it has every field set above
        // but not the function itself. A field set after the assignment would not reach the image
        // layer.
        return m_imageLayers.draw(*m_store, placement, transition, pictures);
    };
    return helpers;
}

std::shared_ptr<PreviewFrameLoader> PlaybackCanvasContents::frameLoader()
{
    // The cast gives null when the store's loader is of another kind, and a private loader is
    // created below. Whichever is found first is kept for the widget's lifetime.
    if (!m_frameLoader && m_store)
        m_frameLoader = std::dynamic_pointer_cast<PreviewFrameLoader>(m_store->playback().frameLoader());
    if (!m_frameLoader)
        m_frameLoader = PreviewFrameLoader::create();
    return m_frameLoader;
}

PlaybackImageSources PlaybackCanvasContents::imageSources() const
{
    // Without a project host the snapshot manager is null, and file paths then come from the
    // assets themselves.
    const std::shared_ptr<EditorProjectHost> host = m_store->project().projectHost();
    return PlaybackImageSources{m_store->assetList().assets(), host ? host->assetSnapshotManager() : nullptr};
}

void PlaybackCanvasContents::refresh()
{
    // A resize or a sticker callback can still arrive after the store is destroyed.
    if (!m_store)
        return;
    const Mode mode = m_store->canvasMode();
    if (!contentsInPlaybackMode(mode)) {
        // The members are declared as plain QWidget because their classes are local to this
        // source; the constructor fixes the real types these casts rely on.
        static_cast<ContentsSpinningWidget *>(m_bufferingIndicator)->dismiss();
        static_cast<ContentsSpinningWidget *>(m_prerenderOverlay)->dismiss();
        static_cast<ContentsOverlayLayer *>(m_overlayLayer)->setLayers({});
        m_imageLayers.clear();
        m_layers = {};
        // The contents are off screen: their playhead tasks end with them and start afresh, at
        // whatever bucket, the next time playback shows them.
        m_prewarmRun.cancel();
        m_diagnosticsRun.cancel();
        // An empty bucket differs from the next one computed, so a run starts even if the playhead
        // has not moved in between.
        m_prewarmBucket.reset();
        m_diagnosticsBucket.reset();
        return;
    }
    // Taken before the layers are resolved, so that the log line can account for that work.
    const Clock::TimePoint startedAt = Clock::shared()->now();
    PlaybackLayerInputs inputs;
    inputs.playbackTracks = m_store->playback().playbackTracks();
    inputs.draftFPS = m_store->draftFPS();
    inputs.draftSize = QSizeF(double(m_store->draftWidth()), double(m_store->draftHeight()));
    inputs.canvasSize = QSizeF(size());
    inputs.playhead = m_store->playhead();
    inputs.nativeSize = m_nativeSize;
    m_layers = resolvePlaybackLayers(inputs);
    // The playhead reader handed to the log holds this guarded pointer and answers 0 should the
    // store be gone when it is called.
    const QPointer<EditorStore> store = m_store;
    logPlaybackCanvasBodyEval(m_layers.useSoftwareLayers, m_layers.placements.size(), m_layers.tracks.size(), startedAt,
                              [store] { return store ? store->playhead() : 0.0; });

    const bool prerendering = m_store->isPrerending();
    // With software layers the overlay is emptied and the helpers are not built at all, so no
    // sticker frames are asked for. The flag passed to playbackLayers() leaves live captions out
    // while prerendering.
    static_cast<ContentsOverlayLayer *>(m_overlayLayer)
        ->setLayers(m_layers.useSoftwareLayers ? QList<PlaybackLayer>{}
                                               : renderingHelpers(m_layers.tracks).playbackLayers(!prerendering));
    // Reached on both branches above, so a pass in which no image clip was drawn is closed as
    // well.
    m_imageLayers.endPass();
    // The card and the buffering indicator are never both asked to be present, since prerendering
    // rules out the second; they can overlap briefly while one fades out and the other in.
    static_cast<ContentsSpinningWidget *>(m_prerenderOverlay)->setPresent(prerendering);
    static_cast<ContentsSpinningWidget *>(m_bufferingIndicator)
        ->setPresent(mode == Mode::playback && m_store->playback().isPlaying() && !prerendering &&
                     !m_layers.useSoftwareLayers && !m_store->playback().isPlaybackOutputReady());
    restartBucketTasks(m_layers);
}

QCoro::Task<> PlaybackCanvasContents::prewarmPlaybackBoundaryImages()
{
    // The caller gets a task it can await even without a store. The lambda captures nothing, so
    // its coroutine does not depend on the closure, which is gone once this returns.
    if (!m_store)
        return []() -> QCoro::Task<> { co_return; }();
    // Normalises the store's tracks anew instead of using m_layers, which is empty outside the
    // playback modes.
    return prewarmPlaybackImagesForSetup(normalizedPlaybackTracks(m_store->playback().playbackTracks(), m_store->draftFPS()),
                                         imageSources(), *m_imageCache);
}

// Evaluations within one bucket, such as those from a resize, start nothing, while a jump
// backwards counts as a change like any other. The two buckets are tracked apart, each with its
// own token.
void PlaybackCanvasContents::restartBucketTasks(const PlaybackLayers &layers)
{
    const double playhead = m_store->playhead();
    // A task whose identifier changed is cancelled before its body ran, and the new one starts.
    if (const std::optional<qint64> bucket = playbackPrewarmBucket(playhead); bucket != m_prewarmBucket) {
        m_prewarmBucket = bucket;
        m_prewarmRun.cancel();
        // A cancelled token stays cancelled, so the new run needs one of its own; the replaced run
        // keeps its copy of the old one.
        m_prewarmRun = CancellationToken();
        // Without a bucket the former run is cancelled and none takes its place.
        if (bucket) {
            const CancellationToken cancel = m_prewarmRun;
            // The tracks are copied into the task, so a later refresh that replaces m_layers does
            // not change what this run works on.
            m_tasks.start([this, tracks = layers.tracks, cancel] { return runBoundaryPrewarm(tracks, cancel); });
        }
    }
    if (const std::optional<qint64> bucket = playbackDiagnosticsBucket(playhead); bucket != m_diagnosticsBucket) {
        m_diagnosticsBucket = bucket;
        m_diagnosticsRun.cancel();
        m_diagnosticsRun = CancellationToken();
        if (bucket) {
            const CancellationToken cancel = m_diagnosticsRun;
            // Layers and canvas size are kept as they were in this evaluation; the rest is read
            // from the store when the run gets its turn.
            m_tasks.start([this, layers, canvas = QSizeF(size()), cancel] {
                return runBoundaryDiagnostics(layers, canvas, cancel);
            });
        }
    }
}

// Waits one turn and tells the caller whether to go on. Cancelling the task scope also cancels the
// run's token for as long as this coroutine lives, so either one ends the wait.
QCoro::Task<bool> PlaybackCanvasContents::bucketTurn(CancellationToken cancel)
{
    // The body runs after the evaluation that started it, unless a newer one replaced it meanwhile.
    const CancellationRegistration linked(m_tasks.token(), [cancel]() mutable { cancel.cancel(); });
    // A turn of the event loop, so the evaluation that started it finishes first.
    QCoro::Task<> turn = nextEventLoopTurn(cancel);
    co_await std::move(turn);
    // Checked after the wait because a newer bucket, the end of the scope or the loss of the store
    // can all happen during it. Callers rely on this before they dereference m_store.
    co_return !cancel.isCancelled() && !m_tasks.token().isCancelled() && m_store;
}

QCoro::Task<> PlaybackCanvasContents::runBoundaryPrewarm(QList<TrackRowModel> tracks, CancellationToken cancel)
{
    QCoro::Task<bool> turn = bucketTurn(cancel);
    if (!co_await std::move(turn))
        co_return;
    PlaybackBoundaryPrewarmInputs inputs;
    inputs.tracks = tracks;
    inputs.sources = imageSources();
    inputs.nativeSize = m_nativeSize;
    inputs.draftSize = QSizeF(double(m_store->draftWidth()), double(m_store->draftHeight()));
    // Read after the turn, so it can be slightly past the position that started the run.
    inputs.playhead = m_store->playhead();
    inputs.isPlayingInPlaybackMode = m_store->canvasMode() == Mode::playback && m_store->playback().isPlaying();
    prewarmBoundaryImages(inputs, *m_imageCache);
}

QCoro::Task<> PlaybackCanvasContents::runBoundaryDiagnostics(PlaybackLayers layers, QSizeF canvasSize,
                                                             CancellationToken cancel)
{
    QCoro::Task<bool> turn = bucketTurn(cancel);
    // The wait comes first, so the debug switch is read when the run would write, not when it was
    // scheduled.
    if (!co_await std::move(turn) || !playbackDebugEnabled())
        co_return;
    PlaybackDiagnosticsInputs inputs;
    // These are the store's tracks of now, whereas the normalised tracks and placements below
    // belong to the evaluation that started the run.
    inputs.rawTracks = m_store->playback().playbackTracks();
    inputs.normalizedTracks = layers.tracks;
    inputs.placements = layers.placements;
    inputs.useSoftwareLayers = layers.useSoftwareLayers;
    inputs.inPlaybackMode = m_store->canvasMode() == Mode::playback;
    inputs.playhead = m_store->playhead();
    inputs.draftSize = QSizeF(double(m_store->draftWidth()), double(m_store->draftHeight()));
    inputs.canvasSize = canvasSize;
    inputs.nativeSize = m_nativeSize;
    m_diagnostics.logBoundaryDiagnostics(inputs);
}

void PlaybackCanvasContents::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_renderer->setGeometry(rect());
    m_overlayLayer->setGeometry(rect());
    m_prerenderOverlay->setGeometry(rect());
    // The indicator has a fixed size and is only moved: on a canvas 640 wide, its 56 put it at x =
    // 292.
    m_bufferingIndicator->move((width() - m_bufferingIndicator->width()) / 2, (height() - m_bufferingIndicator->height()) / 2);
    // Back to front: picture, still layers (1000), buffering (1500), prerender card (2000).
    m_overlayLayer->raise();
    m_bufferingIndicator->raise();
    m_prerenderOverlay->raise();
    // Placements depend on the canvas size, so they are resolved again once the children have
    // their new geometry.
    refresh();
}

} // namespace quorvel::canvas
