/*
 * Loads the two clips' frames of a running transition one after the other, blends them and paints
 * the result in the layer's rectangle. A changed task identifier or a show event starts load(),
 * which gets each side from sideFrame(), blends, and hands the picture to present(). Two texts
 * steer this: the task identifier tells a running load whether it is still wanted, and the render
 * identity tells paintEvent() whether the stored picture still belongs to the current inputs.
 * Because inputs can change whenever a load is suspended, currency is tested again after the
 * waits.
 */
#include "Quorvel/editor/ui/canvas/TransitionVideoFrameView.h"

#include "Quorvel/editor/rendering/playback-layers/PictureCropFlip.h"
#include "Quorvel/editor/rendering/playback-layers/SegmentPicture.h"
#include "Quorvel/editor/rendering/preview/VideoFilterEngineService.h"
#include "Quorvel/editor/ui/canvas/CanvasView.h"
#include "Quorvel/editor/ui/canvas/VideoFrameIdentity.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/StringEnum.h"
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

// A missing hash and an empty one give the same text, so switching between them changes neither
// identity.
QString transitionHashPart(const std::optional<QString> &contentHash)
{
    return contentHash && !contentHash->isEmpty() ? *contentHash : QStringLiteral("no-content-hash");
}

QString transitionFitName(const SegmentModel &segment)
{
    return coding::toRaw(segment.fitMode.value_or(VideoFitMode::fill));
}

} // namespace

// The ticker's condition reads m_spinnerShown, which paintEvent() sets. The widget lets mouse
// events through, since it covers the canvas and would otherwise take them from what lies beneath.
TransitionVideoFrameView::TransitionVideoFrameView(std::shared_ptr<PreviewFrameLoader> frameLoader, QWidget *parent)
    : QWidget(parent), m_frameLoader(std::move(frameLoader)),
      m_loadingTicker(new FrameTicker(this, [this] { return m_spinnerShown; })),
      m_tasks(QStringLiteral("TransitionVideoFrameView"))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

TransitionVideoFrameView::~TransitionVideoFrameView() = default;

double TransitionVideoFrameView::outgoingTimelineTime() const
{
    // Once the playhead has passed the cut the outgoing clip stays on its frame there.
    return std::min(m_inputs.transition.incoming.targetStart, m_inputs.playhead);
}

double TransitionVideoFrameView::outgoingTime() const
{
    return CanvasView::videoSourceTime(m_inputs.transition.outgoing, outgoingTimelineTime(),
                                       m_inputs.outgoingConsumedIncomingDuration);
}

double TransitionVideoFrameView::incomingTime() const
{
    // The incoming clip plays over the whole window, from its media before its in-point where it
    // has some, else from its own start.
    const SegmentModel &incoming = m_inputs.transition.incoming;
    // The side's start, in-point and speed are the ones used under the transition, while the
    // result is held to the range of the unchanged clip. With a side starting at 9 s, source start
    // 2 s and speed 2, a playhead at 9.5 s asks for 2 + 2 * 0.5 = 3 s. A playhead before the
    // side's start counts as zero elapsed time.
    const SegmentModel side = TimelineHelpers::playedUnderTransition(incoming, m_inputs.transition.duration / 2);
    return TimelineHelpers::sourceTimeHeldInRange(incoming,
                                                  side.sourceStart + side.speed * std::max(0.0, m_inputs.playhead - side.targetStart));
}

// The frame's size is part of the picture but its position is not: moving the layer keeps the
// blend, while resizing it by a hundredth of a point or more asks for a new one.
QStringList TransitionVideoFrameView::pictureParts() const
{
    const SegmentModel &outgoing = m_inputs.transition.outgoing;
    const SegmentModel &incoming = m_inputs.transition.incoming;
    const QRectF &frame = m_inputs.placement.frameRect;
    return {outgoing.effectCacheKey(),
            incoming.effectCacheKey(),
            VideoFrameIdentity::cropKey(outgoing.cropRect),
            VideoFrameIdentity::cropKey(incoming.cropRect),
            VideoFrameIdentity::flipKey(outgoing.flipHorizontal, outgoing.flipVertical),
            VideoFrameIdentity::flipKey(incoming.flipHorizontal, incoming.flipVertical),
            transitionFitName(outgoing),
            transitionFitName(incoming),
            formatFixed(frame.width(), 2) + QLatin1Char('x') + formatFixed(frame.height(), 2)};
}

// Leaves out the playhead, the progress and the transition type. That is what lets the previous
// blend stay up while the next one loads; adding a time here would blank the view at each step.
QString TransitionVideoFrameView::currentRenderIdentity() const
{
    const TimelineHelpers::ActiveTimelineTransition &transition = m_inputs.transition;
    const QStringList parts = QStringList{transitionSegmentKey(transition.outgoing), transitionSegmentKey(transition.incoming),
                                          transitionHashPart(m_inputs.outgoingContentHash),
                                          transitionHashPart(m_inputs.incomingContentHash)}
                              + pictureParts();
    return QStringLiteral("transition-") + parts.join(QLatin1Char('-'));
}

// For a skim, playheads 3.21 and 3.27 both give "b32" and the progress keeps two decimals; an
// exact request keeps four decimals of each. The quality word separates the two, so ending a scrub
// at the same spot still loads the exact frame.
QString TransitionVideoFrameView::currentTaskIdentifier() const
{
    const TimelineHelpers::ActiveTimelineTransition &transition = m_inputs.transition;
    const bool skim = m_inputs.frameQuality == FrameQuality::skim;
    // While skimming the playhead and the progress are coarse, so a scrub inside one bucket reloads nothing.
    const QStringList parts = QStringList{transitionSegmentKey(transition.outgoing), transitionSegmentKey(transition.incoming),
                                          transitionHashPart(m_inputs.outgoingContentHash),
                                          transitionHashPart(m_inputs.incomingContentHash),
                                          VideoFrameIdentity::timeKey(m_inputs.playhead, skim),
                                          formatFixed(transition.progress, skim ? 2 : 4),
                                          skim ? QStringLiteral("skim") : QStringLiteral("exact")}
                              + pictureParts()
                              // The kind of blend too, so that a transition changed in place while
                              // the playhead rests in it loads the new blend instead of keeping the old.
                              + QStringList{transitionCaseName(transition.type)};
    return QStringLiteral("transition-") + parts.join(QLatin1Char('-'));
}

void TransitionVideoFrameView::setInputs(const Inputs &inputs)
{
    // Taken before m_inputs is replaced, because the identifier is computed from that field. While
    // hidden no load starts here; showEvent() makes up for it.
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

// Both tests are needed: the token tells that this load was cancelled, the identifier that another
// load has since become the active one.
bool TransitionVideoFrameView::isCurrentTask(const QString &taskIdentifier) const
{
    return !m_tasks.token().isCancelled() && m_activeTaskIdentifier == taskIdentifier;
}

void TransitionVideoFrameView::finishLoading(const QString &taskIdentifier)
{
    // A load that has been overtaken must not switch off the loading state that now belongs to its
    // successor.
    if (m_activeTaskIdentifier != taskIdentifier)
        return;
    m_isLoading = false;
    update();
}

// The parameters are taken by value because the coroutine outlives the call's arguments across its
// waits. There are three outcomes: a picture, no picture (the side cannot be read, and the other
// may stand in), and abandoned (the caller must leave the shown picture alone).
QCoro::Task<TransitionVideoFrameView::SideFrame>
TransitionVideoFrameView::sideFrame(SegmentModel segment, QString url, QString hash, double sourceTime, double timelineTime,
                                    QString task)
{
    if (url.isEmpty() || !m_frameLoader)
        co_return SideFrame{};
    m_frameLoader->prefetchFrame(hash, url);
    QCoro::Task<ExtractionAttempt> request = frameHoldingLoader(m_frameLoader, hash, url, sourceTime, m_inputs.frameQuality,
                                                                QStringLiteral("transitionframe-") + transitionSegmentKey(segment));
    QCoro::Task<ExtractionAttempt> waiting = unlessCancelled(std::move(request), m_tasks.token());
    const ExtractionAttempt attempt = co_await std::move(waiting);
    if (const auto *failure = std::get_if<ExtractionFailure>(&attempt)) {
        // Only these two kinds mean that the request lost its purpose. Other failures count as an
        // unreadable side, so the transition can still show the other clip.
        const bool abandoned = failure->kind == ExtractionFailureKind::superseded ||
                               failure->kind == ExtractionFailureKind::cancelled;
        co_return SideFrame{abandoned, std::nullopt};
    }
    if (!isCurrentTask(task))
        co_return SideFrame{true, std::nullopt};
    const QImage image = std::get<ImageResult>(attempt).image;
    if (image.isNull())
        co_return SideFrame{};
    // Each side keeps its own grade through the transition, as outside it; the engine runs off
    // the UI thread.
    const double localTime = std::max(timelineTime - segment.targetStart, 0.0);
    if (!needsFilterEngine(segment, localTime))
        co_return SideFrame{false, segmentPicture(image, segment, localTime)};
    const bool beauty = VideoFrameView::beautySummary(segment) != QLatin1String("none");
    const QString head = transitionSegmentKey(segment).left(8);
    if (beauty)
        logTransitionPreview(QStringLiteral("transitionRequest segment=") + head +
                             QStringLiteral(" sourceTime=") + formatFixed(sourceTime, 3) +
                             QStringLiteral(" playhead=") + formatFixed(timelineTime, 3) + QStringLiteral(" beauty=") +
                             VideoFrameView::beautySummary(segment));
    // On the engine path the crop comes before the filters and the flip after them. The worker
    // gets copies of the picture, segment and time, so it reads no field of the view while the UI
    // thread changes them.
    const QImage picture = cropped(image, segment.cropRect);
    QCoro::Task<QImage> grading = BlockingExecutor::shared().runBlocking(
        [picture, segment, localTime] {
            return VideoFilterEngineService::shared().applyFilters(picture, segment.filters, segment.beautyFilters,
                                                                   segment.id, segment.chromaKeyConfig,
                                                                   segment.clipEffects, localTime);
        },
        m_tasks.token());
    const QImage graded = co_await std::move(grading);
    if (!isCurrentTask(task))
        co_return SideFrame{true, std::nullopt};
    if (beauty)
        logTransitionPreview(QStringLiteral("transitionApplied segment=") + head +
                             QStringLiteral(" sourceTime=") + formatFixed(sourceTime, 3) +
                             QStringLiteral(" playhead=") + formatFixed(timelineTime, 3) + QStringLiteral(" rendered=") +
                             (graded.isNull() ? QStringLiteral("false") : QStringLiteral("true")));
    // If the engine returns a null picture, the cropped, ungraded one is shown instead, still
    // mirrored.
    co_return SideFrame{false, flipped(graded.isNull() ? picture : graded, segment.flipHorizontal, segment.flipVertical)};
}

void TransitionVideoFrameView::logTransitionPreview(const QString &message)
{
    if (!FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::playback, false))
        return;
    LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("BeautyDebug"),
                          QStringLiteral("TransitionPreview ") + message);
}

// Picture and identity change together; paintEvent() relies on the identity describing exactly the
// stored picture.
void TransitionVideoFrameView::present(std::optional<QImage> image, const QString &renderIdentity)
{
    m_frameImage = std::move(image);
    m_displayedRenderIdentity = m_frameImage ? renderIdentity : QString();
}

QCoro::Task<> TransitionVideoFrameView::load()
{
    // Both texts are fixed before the first wait, so the result is filed under the inputs it was
    // made from and not under those that arrived meanwhile.
    const QString task = currentTaskIdentifier();
    const QString render = currentRenderIdentity();
    m_activeTaskIdentifier = task;
    m_isLoading = true;
    m_loadingTicker->kick();
    const Inputs inputs = m_inputs;
    const TimelineHelpers::ActiveTimelineTransition &transition = inputs.transition;
    // Computed now, although used only after the outgoing side has loaded, because incomingTime()
    // reads m_inputs, which may differ by then.
    const double incomingAt = incomingTime();

    QCoro::Task<SideFrame> outgoingLoad = sideFrame(transition.outgoing, inputs.outgoingAssetURL, inputs.outgoingContentHash,
                                                    outgoingTime(), outgoingTimelineTime(), task);
    const SideFrame outgoing = co_await std::move(outgoingLoad);
    // A cancelled load leaves at once and touches no field.
    if (m_tasks.token().isCancelled())
        co_return;
    // The picture on screen stays as it is; only the loading state ends, and only if this load is
    // still the active one.
    if (outgoing.abandoned) {
        finishLoading(task);
        co_return;
    }
    // Without an incoming file the outgoing frame stands alone. If that is missing too, present()
    // clears the picture and the placeholder appears.
    if (!inputs.incomingAssetURL) {
        if (isCurrentTask(task))
            present(outgoing.image, render);
        finishLoading(task);
        co_return;
    }
    QCoro::Task<SideFrame> incomingLoad = sideFrame(transition.incoming, *inputs.incomingAssetURL,
                                                    inputs.incomingContentHash.value_or(QString()), incomingAt,
                                                    inputs.playhead, task);
    const SideFrame incoming = co_await std::move(incomingLoad);
    if (m_tasks.token().isCancelled())
        co_return;
    if (incoming.abandoned || !isCurrentTask(task)) {
        finishLoading(task);
        co_return;
    }
    if (!outgoing.image) {
        // This may be empty as well; with neither side readable the old blend is dropped.
        present(incoming.image, render);
    } else if (incoming.image) {
        // Each clip keeps the fit it has outside the transition, so neither jumps at the window's edges.
        const QSize size = inputs.placement.frameRect.size().toSize();
        std::optional<QImage> blend = VideoFilterEngineService::renderTransitionFrame(
            *outgoing.image, transition.outgoing.fitMode.value_or(VideoFitMode::fill), *incoming.image,
            transition.incoming.fitMode.value_or(VideoFitMode::fill), transition.type, size.width(), size.height(),
            transition.progress);
        // A failed blend falls back to the outgoing frame, so the layer does not go blank in the
        // middle of a transition.
        present(blend && !blend->isNull() ? blend : outgoing.image, render);
    } else {
        present(outgoing.image, render);
    }
    finishLoading(task);
}

void TransitionVideoFrameView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Compared with the inputs of this moment, not those of the load: once the clips, crop or size
    // change, the old picture is no longer drawn, even before a new load has finished.
    const bool current = m_frameImage && m_displayedRenderIdentity == currentRenderIdentity();
    CanvasFramePlacement placement = m_inputs.placement;
    placement.isLoading = m_isLoading;
    placement.outlinedWhenUnselected = true;
    // The painter reports whether it drew the spinner, and the ticker's condition reads this on
    // later ticks.
    m_spinnerShown = paintCanvasFrame(painter, current ? &*m_frameImage : nullptr, placement);
}

void TransitionVideoFrameView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Loads on each show, even with unchanged inputs, since changes made while hidden started
    // nothing.
    startLoad();
}

} // namespace quorvel
