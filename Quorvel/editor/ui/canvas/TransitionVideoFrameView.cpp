#include "Quorvel/editor/ui/canvas/TransitionVideoFrameView.h"

#include "Quorvel/editor/rendering/playback-layers/PictureCropFlip.h"
#include "Quorvel/editor/rendering/playback-layers/SegmentPicture.h"
#include "Quorvel/editor/rendering/preview/VideoFilterEngineService.h"
#include "Quorvel/editor/ui/canvas/CanvasView.h"
#include "Quorvel/editor/ui/canvas/VideoFrameIdentity.h"
#include "platform/foundation/BlockingExecutor.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"
#include "shared/timeline-model/TimelineTransitions.h"
#include "shared/ui-kit/KitAnimation.h"

#include <algorithm>

#include <QPainter>

#include <cmath>

namespace quorvel {

namespace {

QString transitionSegmentKey(const SegmentModel &segment)
{
    return segment.id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

TransitionVideoFrameView::TransitionVideoFrameView(std::shared_ptr<PreviewFrameLoader> frameLoader, QWidget *parent)
    : QWidget(parent), m_frameLoader(std::move(frameLoader)),
      m_loadingTicker(new FrameTicker(this, [this] { return m_spinnerShown; })),
      m_tasks(QStringLiteral("TransitionVideoFrameView"))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

TransitionVideoFrameView::~TransitionVideoFrameView() = default;

double TransitionVideoFrameView::outgoingTime() const
{
    return CanvasView::videoSourceTime(m_inputs.transition.outgoing, m_inputs.playhead,
                                       m_inputs.outgoingConsumedIncomingDuration);
}

double TransitionVideoFrameView::incomingTime() const
{
    // The incoming clip plays from its own start over the whole window.
    const SegmentModel &incoming = m_inputs.transition.incoming;
    const double intoWindow = m_inputs.playhead - incoming.targetStart + m_inputs.incomingConsumedIncomingDuration;
    return TimelineHelpers::sourceTimeHeldInRange(incoming, incoming.sourceStart + incoming.speed * std::max(0.0, intoWindow));
}

QString TransitionVideoFrameView::currentRenderIdentity() const
{
    const TimelineHelpers::ActiveTimelineTransition &transition = m_inputs.transition;
    return VideoFrameIdentity::renderIdentity(transition.outgoing, m_inputs.outgoingAssetURL, m_inputs.outgoingContentHash) +
           QLatin1Char('|') +
           VideoFrameIdentity::renderIdentity(transition.incoming, m_inputs.incomingAssetURL.value_or(QString()),
                                              m_inputs.incomingContentHash.value_or(QString())) +
           QLatin1Char('|') + QString::number(int(transition.type)) + QLatin1Char('|') +
           QString::number(int(m_inputs.placement.fitMode)) + QLatin1Char('|') +
           QString::number(int(transition.outgoing.fitMode.value_or(VideoFitMode::fill))) + QLatin1Char('-') +
           QString::number(int(transition.incoming.fitMode.value_or(VideoFitMode::fill)));
}

QString TransitionVideoFrameView::currentTaskIdentifier() const
{
    const bool skim = m_inputs.frameQuality == FrameQuality::skim;
    // While skimming the progress is as coarse as the times, so a scrub inside one bucket reloads nothing.
    return currentRenderIdentity() + QLatin1Char('|') + VideoFrameIdentity::timeKey(outgoingTime(), skim) +
           QLatin1Char('-') + VideoFrameIdentity::timeKey(incomingTime(), skim) + QLatin1Char('-') +
           QString::number(m_inputs.transition.progress, 'f', skim ? 2 : 4) + QLatin1Char('-') +
           QString::number(qRound(m_inputs.placement.frameRect.width())) + QLatin1Char('x') +
           QString::number(qRound(m_inputs.placement.frameRect.height()));
}

void TransitionVideoFrameView::setInputs(const Inputs &inputs)
{
    const QString before = currentTaskIdentifier();
    m_inputs = inputs;
    if (isVisible() && currentTaskIdentifier() != before)
        startLoad();
    update();
}

void TransitionVideoFrameView::startLoad()
{
    m_tasks.start([this] { return load(); });
}

QCoro::Task<TransitionVideoFrameView::SideFrame> TransitionVideoFrameView::sideFrame(SegmentModel segment, QString url,
                                                                                     QString hash, double time,
                                                                                     FrameQuality quality,
                                                                                     QString supersedeKey)
{
    if (url.isEmpty() || !m_frameLoader)
        co_return SideFrame{};
    m_frameLoader->prefetchFrame(hash, url);
    QCoro::Task<ExtractionAttempt> request =
        frameHoldingLoader(m_frameLoader, hash, url, time, quality, supersedeKey);
    QCoro::Task<ExtractionAttempt> waiting = unlessCancelled(std::move(request), m_tasks.token());
    const ExtractionAttempt attempt = co_await std::move(waiting);
    if (const auto *failure = std::get_if<ExtractionFailure>(&attempt)) {
        const bool stale = failure->kind == ExtractionFailureKind::superseded ||
                           failure->kind == ExtractionFailureKind::cancelled;
        co_return SideFrame{stale, std::nullopt};
    }
    const QImage image = std::get<ImageResult>(attempt).image;
    if (image.isNull())
        co_return SideFrame{};
    // Each side keeps its own grade through the transition, as outside it; the engine runs off
    // the UI thread.
    const double localTime = std::max(m_inputs.playhead - segment.targetStart, 0.0);
    if (!needsFilterEngine(segment, localTime))
        co_return SideFrame{false, segmentPicture(image, segment, localTime)};
    const double playhead = m_inputs.playhead;
    const bool beauty = VideoFrameView::beautySummary(segment) != QLatin1String("none");
    const QString head = transitionSegmentKey(segment).left(8);
    if (beauty)
        logTransitionPreview(QStringLiteral("transitionRequest segment=") + head +
                             QString::asprintf(" sourceTime=%.3f playhead=%.3f beauty=", time, playhead) +
                             VideoFrameView::beautySummary(segment));
    const QImage picture = cropped(image, segment.cropRect);
    QCoro::Task<QImage> grading = BlockingExecutor::shared().runBlocking(
        [picture, segment, localTime] {
            return VideoFilterEngineService::shared().applyFilters(picture, segment.filters, segment.beautyFilters,
                                                                   segment.id, segment.chromaKeyConfig,
                                                                   segment.clipEffects, localTime);
        },
        m_tasks.token());
    const QImage graded = co_await std::move(grading);
    if (m_tasks.token().isCancelled())
        co_return SideFrame{true, std::nullopt};
    if (beauty)
        logTransitionPreview(QStringLiteral("transitionApplied segment=") + head +
                             QString::asprintf(" sourceTime=%.3f playhead=%.3f rendered=", time, playhead) +
                             (graded.isNull() ? QStringLiteral("false") : QStringLiteral("true")));
    co_return SideFrame{false, flipped(graded.isNull() ? picture : graded, segment.flipHorizontal, segment.flipVertical)};
}

void TransitionVideoFrameView::logTransitionPreview(const QString &message)
{
    if (!FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::playback, false))
        return;
    LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("BeautyDebug"),
                          QStringLiteral("TransitionPreview ") + message);
}

QCoro::Task<> TransitionVideoFrameView::load()
{
    const QString task = currentTaskIdentifier();
    const QString render = currentRenderIdentity();
    m_activeTaskIdentifier = task;
    m_isLoading = true;
    m_loadingTicker->kick();
    const Inputs inputs = m_inputs;
    const TimelineHelpers::ActiveTimelineTransition &transition = inputs.transition;

    const double outgoingAt = outgoingTime();
    const double incomingAt = incomingTime();
    QCoro::Task<SideFrame> outgoingLoad =
        sideFrame(transition.outgoing, inputs.outgoingAssetURL, inputs.outgoingContentHash, outgoingAt,
                  inputs.frameQuality, QStringLiteral("transitionframe-out-") + transitionSegmentKey(transition.outgoing));
    const SideFrame outgoingSide = co_await std::move(outgoingLoad);
    if (m_tasks.token().isCancelled())
        co_return;
    QCoro::Task<SideFrame> incomingLoad =
        sideFrame(transition.incoming, inputs.incomingAssetURL.value_or(QString()),
                  inputs.incomingContentHash.value_or(QString()), incomingAt, inputs.frameQuality,
                  QStringLiteral("transitionframe-in-") + transitionSegmentKey(transition.incoming));
    const SideFrame incomingSide = co_await std::move(incomingLoad);
    if (m_tasks.token().isCancelled() || m_activeTaskIdentifier != task)
        co_return;
    if (outgoingSide.stale || incomingSide.stale) {
        // A newer request took over: the blend on screen stays until that one answers.
        m_isLoading = false;
        update();
        co_return;
    }
    const std::optional<QImage> &outgoing = outgoingSide.image;
    const std::optional<QImage> &incoming = incomingSide.image;

    const QSize size = (inputs.placement.frameRect.size() * devicePixelRatioF()).toSize();
    std::optional<QImage> blend;
    // Each clip keeps the fit it has outside the transition, so neither jumps at the window's edges.
    if (outgoing && incoming)
        blend = VideoFilterEngineService::renderTransitionFrame(
            *outgoing, transition.outgoing.fitMode.value_or(VideoFitMode::fill), *incoming,
            transition.incoming.fitMode.value_or(VideoFitMode::fill), transition.type, size.width(), size.height(),
            transition.progress);
    else if (outgoing || incoming)
        blend = VideoFilterEngineService::fittedFrame(outgoing ? *outgoing : *incoming, inputs.placement.fitMode, size);
    if (blend && !blend->isNull()) {
        m_frameImage = *blend;
        m_displayedRenderIdentity = render;
    } else if (!outgoing && !incoming) {
        // Neither side could be read (not a stale request: those leave the view alone).
        m_frameImage.reset();
        m_displayedRenderIdentity.clear();
    }
    m_isLoading = false;
    update();
}

void TransitionVideoFrameView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool current = m_frameImage && m_displayedRenderIdentity == currentRenderIdentity();
    CanvasFramePlacement placement = m_inputs.placement;
    // The blend is already fitted into the frame rectangle.
    placement.fitMode = VideoFitMode::stretch;
    placement.isLoading = m_isLoading;
    placement.outlinedWhenUnselected = true;
    m_spinnerShown = paintCanvasFrame(painter, current ? &*m_frameImage : nullptr, placement);
}

void TransitionVideoFrameView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    startLoad();
}

} // namespace quorvel
