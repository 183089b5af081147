/*
 * Keeps one decoded frame of a clip on the canvas and always has something to paint while the next
 * one decodes. setInputs and showEvent start the load coroutine, which asks the shared loader for
 * a frame, crops it, may run the filter engine, flips it and hands it to publish; paintEvent then
 * picks the best picture at hand through shownImage and draws it with paintCanvasFrame. Two
 * identities steer this: the task identity names one exact request, times included, while the
 * render identity names the picture regardless of time. A load may change the view only while its
 * task identity is still m_activeTaskIdentifier, so it is checked again after the waits.
 */
#include "Quorvel/editor/ui/canvas/VideoFrameView.h"

#include "Quorvel/editor/rendering/playback-layers/SegmentPicture.h"
#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "Quorvel/editor/rendering/preview/VideoFilterEngineService.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/canvas/CanvasMissingAssetMarker.h"
#include "Quorvel/editor/rendering/playback-layers/PictureCropFlip.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/Sleep.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"
#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/KitAnimation.h"
#include "shared/ui-kit/Spinner.h"
#include "shared/ui-kit/SystemColors.h"

#include <QPainter>
#include <QElapsedTimer>
#include <QPainterPath>

#include <cmath>
#include <limits>

namespace quorvel {

namespace {

// The progress indicator of a placeholder, scaled 0.8 from the canvas's 20-point indicator.
constexpr double placeholderSpinnerSide = 20 * 0.8;

// How long a scrub rests on one tenth of a second, showing the skim proxy, before the exact
// frame is asked for.
constexpr int skimSettleMilliseconds = 200;

// The rectangle is centred on the origin because paintCanvasFrame has already moved the painter to
// the container's centre. A 1920×1080 image in a 400×400 frame gives about 711×400 at (-355.6,
// -200) for fill, which overflows and is cut by the clip, and 400×225 at (-200, -112.5) for fit.
// The other modes, and a null image, take the frame's own size.
QRectF frameViewTargetRect(const QImage &image, QSizeF frame, VideoFitMode fit)
{
    QSizeF size = frame;
    if ((fit == VideoFitMode::fill || fit == VideoFitMode::fit) && !image.isNull())
        size = QSizeF(image.size()).scaled(frame, fit == VideoFitMode::fill ? Qt::KeepAspectRatioByExpanding
                                                                           : Qt::KeepAspectRatio);
    return {-size.width() / 2, -size.height() / 2, size.width(), size.height()};
}

bool playbackDebugLogging()
{
    return FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::playback, false);
}

QString frameViewPresetName(const std::optional<VideoLayoutPreset> &preset)
{
    // A clip without a preset is logged as "full". The switch has no default, so a compiler can
    // warn when a new preset gets no name here; the return after it covers a value outside the
    // enumerators.
    switch (preset.value_or(VideoLayoutPreset::full)) {
    case VideoLayoutPreset::full: return QStringLiteral("full");
    case VideoLayoutPreset::topLeftQuad: return QStringLiteral("top_left_quad");
    case VideoLayoutPreset::topRightQuad: return QStringLiteral("top_right_quad");
    case VideoLayoutPreset::bottomLeftQuad: return QStringLiteral("bottom_left_quad");
    case VideoLayoutPreset::bottomRightQuad: return QStringLiteral("bottom_right_quad");
    case VideoLayoutPreset::topHalf: return QStringLiteral("top_half");
    case VideoLayoutPreset::rightHalf: return QStringLiteral("right_half");
    case VideoLayoutPreset::bottomHalf: return QStringLiteral("bottom_half");
    case VideoLayoutPreset::leftHalf: return QStringLiteral("left_half");
    }
    return QStringLiteral("full");
}

QString frameViewFitName(const std::optional<VideoFitMode> &fit)
{
    switch (fit.value_or(VideoFitMode::fill)) {
    case VideoFitMode::fill: return QStringLiteral("fill");
    case VideoFitMode::fit: return QStringLiteral("fit");
    case VideoFitMode::stretch: return QStringLiteral("stretch");
    case VideoFitMode::native: return QStringLiteral("native");
    }
    return QStringLiteral("fill");
}

QString frameViewBool(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString frameViewSegmentHead(const SegmentModel &segment)
{
    // Eight hex digits keep the log lines short; they tell clips apart for a reader but are not a
    // unique key.
    return segment.id.toString(QUuid::WithoutBraces).toUpper().left(8);
}

bool hasActiveBeauty(const SegmentModel &segment)
{
    // The strength is compared by magnitude, so -0.5 counts as active and 0.00005 does not.
    // beautySummary uses the same threshold; keep the two equal, or a clip logged as having beauty
    // could be summed up as "none".
    return std::any_of(segment.beautyFilters.begin(), segment.beautyFilters.end(),
                       [](const BeautyFilterModel &beauty) { return std::abs(beauty.intensity) >= 1e-4; });
}

QString beautyTimes(const VideoFrameView::Inputs &inputs)
{
    // Starts with a space because it is appended straight after the segment's short id.
    return QStringLiteral(" sourceTime=") + formatFixed(inputs.timeSeconds, 3) + QStringLiteral(" playhead=") +
           formatFixed(inputs.playhead, 3);
}

} // namespace

// Every parameter is taken by value on purpose: a coroutine copies such parameters into its own
// frame, so the loader and the strings last until the answer comes, even when the load that asked
// is gone. References here would dangle.
QCoro::Task<ExtractionAttempt> frameHoldingLoader(std::shared_ptr<PreviewFrameLoader> loader, QString contentHash,
                                                  QString assetURL, double timeSeconds, FrameQuality quality,
                                                  QString supersedeKey)
{
    QCoro::Task<ExtractionAttempt> request = loader->frame(contentHash, assetURL, timeSeconds, quality, supersedeKey);
    co_return co_await std::move(request);
}

std::optional<QString> VideoFrameView::playbackBoundaryFrameLine(const Inputs &inputs, const QString &event,
                                                                 bool debugLoggingEnabled)
{
    const SegmentModel &segment = inputs.segment;
    if (!debugLoggingEnabled || segment.type != AssetModelType::video)
        return std::nullopt;
    // Negative before the clip starts on the timeline. With a start of 10 s, a playhead at 9.9
    // gives -0.1 and is logged, while 10.5 gives 0.5 and is not.
    const double delta = inputs.playhead - segment.targetStart;
    // Written as a negated range so that a NaN delta, for which both comparisons are false, is
    // turned away too.
    if (!(delta >= -0.2 && delta <= 0.4))
        return std::nullopt;
    return QStringLiteral("[PlaybackBoundaryFrame] seg=") + frameViewSegmentHead(segment) + QStringLiteral(" event=") +
           event + QStringLiteral(" delta=") + formatFixed(delta, 4) + QStringLiteral(" playhead=") +
           formatFixed(inputs.playhead, 4) + QStringLiteral(" sourceTime=") + formatFixed(inputs.timeSeconds, 4) +
           QStringLiteral(" start=") + formatFixed(segment.targetStart, 4) +
           QStringLiteral(" preset=") + frameViewPresetName(segment.layoutPreset) + QStringLiteral(" fit=") +
           frameViewFitName(segment.fitMode);
}

QString VideoFrameView::beautySummary(const SegmentModel &segment)
{
    QStringList parts;
    for (const BeautyFilterModel &beauty : segment.beautyFilters) {
        if (std::abs(beauty.intensity) >= 1e-4)
            parts << BeautyFilterModel::rawValue(beauty.type) + QLatin1Char('=') + formatFixed(beauty.intensity, 2);
    }
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QLatin1Char(','));
}

void VideoFrameView::logPlaybackBoundaryFrame(const QString &event) const
{
    // The cheap tests come first, so no line is put together when logging is off; this is also why
    // the flag is passed on as a plain true below.
    if (m_inputs.segment.type != AssetModelType::video || !playbackDebugLogging())
        return;
    if (const std::optional<QString> line = playbackBoundaryFrameLine(m_inputs, event, true))
        LoggingService::log({*line}, QStringLiteral(" "), QStringLiteral("CanvasView.cpp"));
}

void VideoFrameView::logBeauty(const QString &message)
{
    // The callers build the message before this test, so they call only for clips with an active
    // beauty filter.
    if (!playbackDebugLogging())
        return;
    LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("BeautyDebug"),
                          QStringLiteral("EditPreview ") + message);
}

VideoFrameView::VideoFrameView(EditorStore &store, std::shared_ptr<PreviewFrameLoader> frameLoader, QWidget *parent)
    : QWidget(parent), m_store(&store), m_frameLoader(std::move(frameLoader)),
      m_loadingTicker(new FrameTicker(this, [this] { return m_spinnerShown; })), m_tasks(QStringLiteral("VideoFrameView"))
{
    // The widget covers the whole canvas, so without this it would swallow the clicks and drags
    // meant for what lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&store, &EditorStore::observedWrite, this, [this](const QString &field) {
        if (field == QLatin1String("isScrubbing"))
            setInputs(m_inputs);
    });
}

VideoFrameView::~VideoFrameView()
{
    // Tells the loader that nobody waits for this view's frame any more, while the fields
    // leaveLoad reads still exist.
    leaveLoad();
}

QString VideoFrameView::supersedeKey(const SegmentModel &segment)
{
    // The key holds the clip but not the time, so a request for 2.1 s takes the same slot as the
    // one for 2.0 s before it. load and leaveLoad must build it the same way, or leaving would not
    // reach the pending request.
    return QStringLiteral("videoframe-") + segment.id.toString(QUuid::WithoutBraces).toUpper();
}

// Uses m_loadingSegment rather than the current inputs, which may already name another clip than
// the one the request was made for. The last picture is kept, so a view shown again can paint it
// at once.
void VideoFrameView::leaveLoad()
{
    // A frame far into a long group of pictures takes seconds to decode: one no view waits for
    // (the canvas turned to playing, the project closed) is left on the way, not decoded beside
    // what the user looks at now.
    if (m_isLoading && m_frameLoader)
        m_frameLoader->leaveRequest(supersedeKey(m_loadingSegment));
    // With the identifier cleared, a load that still resumes finds itself inactive and can neither
    // publish nor reset the loading flag.
    m_activeTaskIdentifier.clear();
    m_isLoading = false;
}

QString VideoFrameView::currentTaskIdentifier() const
{
    // Scrubbing is part of the identity because it decides the quality asked for: the same time
    // wants a skim frame during a scrub and an exact one after it. A store that is gone counts as
    // not scrubbing.
    return VideoFrameIdentity::taskIdentifier(m_inputs.segment, m_inputs.assetURL, m_inputs.assetContentHash,
                                              m_inputs.timeSeconds, m_inputs.playhead,
                                              m_store && m_store->playback().isScrubbing());
}

QString VideoFrameView::currentRenderIdentity() const
{
    // Leaves out both times, so a frame of another moment of the same picture still matches and
    // can stay on screen while the playhead moves.
    return VideoFrameIdentity::renderIdentity(m_inputs.segment, m_inputs.assetURL, m_inputs.assetContentHash);
}

void VideoFrameView::setInputs(const Inputs &inputs)
{
    const QString before = currentTaskIdentifier();
    m_inputs = inputs;
    // A hidden view only remembers the inputs; showEvent starts the load later. The repaint below
    // is asked for in either case, since selection, opacity or the frame rectangle can change
    // while the task identity stays the same.
    if (isVisible() && currentTaskIdentifier() != before)
        startLoad();
    update();
}

void VideoFrameView::startLoad()
{
    m_tasks.start([this] { return load(); });
}

bool VideoFrameView::isActive(const QString &taskIdentifier) const
{
    // A load loses its right to change the view in two ways: the whole scope is cancelled, or
    // another load or leaveLoad has replaced the identifier.
    return !m_tasks.token().isCancelled() && m_activeTaskIdentifier == taskIdentifier;
}

void VideoFrameView::finish(const QString &taskIdentifier)
{
    // Loads can end out of order. If the load for 1.0 s ends after the one for 2.0 s has begun, it
    // finds the other's identifier here and must leave the loading flag, and so the spinner,
    // alone.
    if (m_activeTaskIdentifier == taskIdentifier) {
        m_isLoading = false;
        update();
    }
}

// Runs in steps with waits between them: settle during a scrub, fetch, crop, filter, flip,
// publish. The inputs and both identities are captured at the start and used throughout, since
// m_inputs may change during any wait; after each wait the load checks whether it is still wanted.
QCoro::Task<> VideoFrameView::load()
{
    if (!m_frameLoader || !m_store)
        co_return;
    const QString task = currentTaskIdentifier();
    const QString render = currentRenderIdentity();
    // Set before the first wait, so an earlier load that is still under way becomes inactive from
    // here on.
    m_activeTaskIdentifier = task;
    m_isLoading = true;
    m_loadingSegment = m_inputs.segment;
    m_loadingTicker->kick();
    const Inputs inputs = m_inputs;
    const std::shared_ptr<PreviewFrameLoader> loader = m_frameLoader;
    loader->prefetchFrame(inputs.assetContentHash, inputs.assetURL);

    // During a scrub a frame the skim proxy lacks is asked for at skim quality at once. One the
    // proxy holds is already visible, so the load first waits 200 ms: a scrub that moves on sooner
    // costs no exact decode.
    FrameQuality quality = m_store->playback().isScrubbing() ? FrameQuality::skim : FrameQuality::exact;
    if (m_store->playback().isScrubbing() && !inputs.assetContentHash.isEmpty() &&
        loader->skimProxyStore().containsFrame(inputs.assetContentHash, inputs.timeSeconds)) {
        // The proxy is on screen already; the exact frame only once the scrub rests here.
        QCoro::Task<> settling = sleep(std::chrono::milliseconds(skimSettleMilliseconds), m_tasks.token());
        co_await std::move(settling);
        // The scrub moved on or the view was left during the wait. finish does nothing when a
        // newer load owns the view.
        if (!isActive(task)) {
            finish(task);
            co_return;
        }
        quality = FrameQuality::exact;
    }

    // Started after the settling wait, so elapsedMs counts decoding and filtering but not those
    // 200 ms.
    QElapsedTimer started;
    started.start();
    // Looked up for the log lines only; what is painted is decided anew in shownImage.
    const bool hadFallback =
        VideoFrameFallbackStore::shared().image(inputs.fallbackScope, render, inputs.frameRect).has_value();
    logPlaybackBoundaryFrame(QStringLiteral("load=start hadFrame=") + frameViewBool(m_frameImage.has_value()) +
                             QStringLiteral(" hadFallback=") + frameViewBool(hadFallback) + QStringLiteral(" taskID=") + task);
    QCoro::Task<ExtractionAttempt> request =
        frameHoldingLoader(loader, inputs.assetContentHash, inputs.assetURL, inputs.timeSeconds, quality,
                           supersedeKey(inputs.segment));
    QCoro::Task<ExtractionAttempt> waiting = unlessCancelled(std::move(request), m_tasks.token());
    const ExtractionAttempt attempt = co_await std::move(waiting);
    // A cancelled scope can mean the view is going away, so the load ends here without finish.
    if (m_tasks.token().isCancelled())
        co_return;
    if (const auto *failure = std::get_if<ExtractionFailure>(&attempt)) {
        // Superseded and cancelled are no errors of the picture: another request took the slot or
        // nobody waits, so the frame on screen stays. Any other failure of the active load drops
        // it.
        const bool stale = failure->kind == ExtractionFailureKind::superseded ||
                           failure->kind == ExtractionFailureKind::cancelled;
        if (stale) {
            logPlaybackBoundaryFrame(QStringLiteral("load=superseded hadFallback=") + frameViewBool(hadFallback));
        } else if (isActive(task)) {
            // The picture and its identities are cleared together, since a left-over identity
            // would describe a frame that is gone. The fallback store is not touched, so an
            // earlier frame of the same picture may still be painted instead of the placeholder.
            m_frameImage.reset();
            m_displayedRenderIdentity.clear();
            m_displayedTaskIdentifier.clear();
            logPlaybackBoundaryFrame(QStringLiteral("load=failed elapsedMs=") + formatFixed(double(started.nsecsElapsed()) / 1e6, 1) +
                                     QStringLiteral(" hadFallback=") + frameViewBool(hadFallback));
        }
        finish(task);
        co_return;
    }
    // Checked before the crop and the filters, so no engine time goes into a frame nobody will
    // see.
    if (!isActive(task)) {
        finish(task);
        co_return;
    }
    const SegmentModel &segment = inputs.segment;
    // The crop comes before the filters and the flip after them. asShown crops and flips in the
    // same order, so proxy and cached pictures line up with the final frame.
    QImage frame = cropped(std::get<ImageResult>(attempt).image, segment.cropRect);
    const bool beauty = hasActiveBeauty(segment);
    std::optional<bool> rendered; // whether the engine gave a picture, once it ran
    if (needsFilterEngine(segment, inputs.playhead)) {
        if (beauty)
            logBeauty(QStringLiteral("request segment=") + frameViewSegmentHead(segment) +
                                  beautyTimes(inputs) + QStringLiteral(" filters=") +
                                  QString::number(segment.filters.size()) + QStringLiteral(" beauty=") +
                                  beautySummary(segment));
        // The engine works one frame at a time for every caller: off the UI thread.
        const double localTime = std::max(inputs.playhead - segment.targetStart, 0.0);
        // The lambda captures copies of the frame, the segment and the clip's local time, so the
        // worker thread touches no field of the view. The local time is held at 0 for a playhead
        // still before the clip: 9.7 against a start of 10 gives 0, not -0.3.
        QCoro::Task<QImage> filtering = BlockingExecutor::shared().runBlocking(
            [frame, segment, localTime] {
                return VideoFilterEngineService::shared().applyFilters(frame, segment.filters, segment.beautyFilters,
                                                                       segment.id, segment.chromaKeyConfig,
                                                                       segment.clipEffects, localTime);
            },
            m_tasks.token());
        QImage filtered = co_await std::move(filtering);
        if (m_tasks.token().isCancelled())
            co_return;
        // A null result means the engine gave no picture. The cropped, unfiltered frame is then
        // published rather than nothing, and the log says rendered=false.
        rendered = !filtered.isNull();
        if (!filtered.isNull())
            frame = std::move(filtered);
    }
    // Asked again because filtering may have taken long enough for a newer load to begin.
    if (isActive(task)) {
        publish(flipped(frame, segment.flipHorizontal, segment.flipVertical), task, render, inputs.timeSeconds);
        if (beauty && rendered)
            logBeauty(QStringLiteral("applied segment=") + frameViewSegmentHead(segment) +
                                  beautyTimes(inputs) + QStringLiteral(" rendered=") +
                                  frameViewBool(*rendered));
        logPlaybackBoundaryFrame(QStringLiteral("load=success elapsedMs=") + formatFixed(double(started.nsecsElapsed()) / 1e6, 1) +
                                 QStringLiteral(" filters=") + QString::number(segment.filters.size()) +
                                 QStringLiteral(" beauty=") + QString::number(segment.beautyFilters.size()));
    }
    finish(task);
}

bool VideoFrameView::needsFilterEngine(const SegmentModel &segment, double playhead)
{
    // The qualifier is needed: inside the class the plain name means this very method, which would
    // call itself without end. The free function expects time counted from the clip's start, hence
    // the subtraction.
    return quorvel::needsFilterEngine(segment, std::max(playhead - segment.targetStart, 0.0));
}

void VideoFrameView::publish(const QImage &image, const QString &taskIdentifier, const QString &renderIdentity,
                             double sourceTime)
{
    // These four fields describe one picture and change together: shownImage compares the
    // identities and nearestPictureAtHand the source time to judge whether this frame still fits.
    // The copy in the fallback store serves later lookups with the same scope, render identity and
    // rectangle.
    m_frameImage = image;
    m_displayedRenderIdentity = renderIdentity;
    m_displayedTaskIdentifier = taskIdentifier;
    m_displayedSourceTime = sourceTime;
    VideoFrameFallbackStore::shared().store(image, m_inputs.fallbackScope, renderIdentity, m_inputs.frameRect);
    update();
}

QImage VideoFrameView::asShown(const QImage &frame) const
{
    return flipped(cropped(frame, m_inputs.segment.cropRect), m_inputs.segment.flipHorizontal, m_inputs.segment.flipVertical);
}

std::optional<QImage> VideoFrameView::skimProxyFrame() const
{
    if (!m_frameLoader || m_inputs.assetContentHash.isEmpty())
        return std::nullopt;
    std::optional<QImage> proxy = m_frameLoader->skimProxyStore().frameImage(m_inputs.assetContentHash, m_inputs.timeSeconds);
    if (!proxy)
        return std::nullopt;
    return asShown(*proxy);
}

// After a drag or a jump, while the frame of the time it ended on decodes (seconds for a long
// group of 4K pictures), the picture of the clip nearest that time that is already at hand: a
// frame the loader decoded before (for a scrub's step, another view or the warming around the
// playhead) or the skim index's, where either lies nearer than the frame on screen. Neither went
// through the filter engine, so a clip it changes keeps its own last frame.
std::optional<QImage> VideoFrameView::nearestPictureAtHand(const QString &renderIdentity) const
{
    if (!m_frameLoader || !m_store || m_store->playback().isScrubbing() || m_inputs.assetContentHash.isEmpty()
        || needsFilterEngine(m_inputs.segment, m_inputs.playhead))
        return std::nullopt;
    // The skim index holds a picture every tenth of a second: one of them lies this near.
    constexpr double skimReach = 0.1;
    const double time = m_inputs.timeSeconds;
    // The distance a candidate has to beat. Without a frame of this picture on screen it is
    // infinite, so any cached frame wins; on a tie the frame on screen stays.
    double nearest = m_frameImage && m_displayedRenderIdentity == renderIdentity ? std::abs(m_displayedSourceTime - time)
                                                                                 : std::numeric_limits<double>::infinity();
    std::optional<QImage> picture;
    if (auto cached = m_frameLoader->nearestCachedFrame(m_inputs.assetContentHash, time);
        cached && std::abs(cached->timeSeconds - time) < nearest) {
        nearest = std::abs(cached->timeSeconds - time);
        picture = asShown(cached->image);
    }
    // The proxy is asked only when nothing lies within its own reach. For a wanted time of 5.0, a
    // cached frame at 4.96 is kept, while one at 4.5 gives way to the proxy's picture.
    if (nearest > skimReach && m_frameLoader->skimProxyStore().containsFrame(m_inputs.assetContentHash, time)) {
        if (std::optional<QImage> proxy = skimProxyFrame())
            picture = std::move(proxy);
    }
    // Empty when nothing nearer was found; shownImage then goes on to the frame on screen.
    return picture;
}

// Picks in a fixed order: skim proxy during a scrub, a nearer picture while loading, the view's
// own frame, a remembered one, nothing. The first two are skipped once the frame on screen belongs
// to the current task. `content` is written on every path and must not be null.
std::optional<QImage> VideoFrameView::shownImage(QString *content) const
{
    if (m_store && m_store->playback().isScrubbing() && m_displayedTaskIdentifier != currentTaskIdentifier()) {
        if (std::optional<QImage> proxy = skimProxyFrame()) {
            *content = QStringLiteral("skim");
            return proxy;
        }
    }
    const QString render = currentRenderIdentity();
    if (m_isLoading && m_displayedTaskIdentifier != currentTaskIdentifier()) {
        if (std::optional<QImage> nearer = nearestPictureAtHand(render)) {
            *content = QStringLiteral("nearest");
            return nearer;
        }
    }
    // Only the render identity has to match, not the task: a frame of an earlier time is better
    // than a flash of grey.
    if (m_frameImage && m_displayedRenderIdentity == render) {
        *content = QStringLiteral("frame");
        return m_frameImage;
    }
    if (std::optional<QImage> fallback =
            VideoFrameFallbackStore::shared().image(m_inputs.fallbackScope, render, m_inputs.frameRect)) {
        *content = QStringLiteral("fallback");
        return fallback;
    }
    *content = QStringLiteral("placeholder");
    return std::nullopt;
}

QString VideoFrameView::displayedContent() const
{
    QString content;
    // Runs the same choice as a paint and drops the picture, so the answer holds for this moment,
    // not for the last paint.
    shownImage(&content);
    return content;
}

bool paintCanvasFrame(QPainter &painter, const QImage *image, const CanvasFramePlacement &placement)
{
    const QRectF container = placement.slotClipRect.value_or(placement.frameRect);
    // Nothing is drawn for an empty rectangle or an invisible layer, and false then also tells the
    // caller that no spinner needs repainting.
    if (container.isEmpty() || placement.layerOpacity <= 0)
        return false;
    painter.save();
    painter.setOpacity(std::clamp(placement.layerOpacity, 0.0, 1.0));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A corner radius of 12 is drawn as 8.04; the placeholder, the clip and the outline share this
    // value so that their corners coincide.
    const double radius = 0.67 * placement.cornerRadius;
    if (!image || image->isNull()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(SystemColors::withOpacity(SystemColors::gray(), 0.2));
        painter.drawPath(continuousRoundedRect(container, radius));
        if (placement.isLoading) {
            const double side = placeholderSpinnerSide;
            // A 16-point square around the container's centre, its corner 8 points up and left,
            // with 1.6 passed as the last argument.
            paintSpinner(painter, QRectF(container.center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
                         SystemColors::secondaryText(), side / 10);
        }
        painter.restore();
        return placement.isLoading;
    }
    // The two opacities multiply: a layer at 0.5 with a transform alpha of 0.8 draws at 0.4. This
    // comes after the placeholder's return, so the placeholder takes only the layer's opacity.
    painter.setOpacity(painter.opacity() * std::clamp(placement.transform.alpha, 0.0, 1.0));
    painter.translate(container.center());
    painter.rotate(placement.transform.rotation);
    const QRectF local(-container.width() / 2, -container.height() / 2, container.width(), container.height());
    QPainterPath clip;
    clip.addPath(continuousRoundedRect(local, radius));
    // A second save around the clip alone: the outline below is centred on the same path, and with
    // the clip still set its outer half would be cut away.
    painter.save();
    painter.setClipPath(clip);
    // Moves the picture from the slot's centre to the frame rectangle's own. With the frame
    // centred at x 300 and the slot at x 250, it is drawn 50 to the right; without a slot the
    // offset is zero.
    const QPointF offset = placement.frameRect.center() - container.center();
    painter.drawImage(frameViewTargetRect(*image, placement.frameRect.size(), placement.fitMode).translated(offset), *image);
    painter.restore();
    if (placement.isSelected || placement.outlinedWhenUnselected) {
        QPen pen(placement.isSelected ? CanvasMissingAssetMarker::green()
                                      : SystemColors::withOpacity(CanvasMissingAssetMarker::green(), 0.6),
                 placement.isSelected ? 3 : 1.5);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(continuousRoundedRect(local, radius));
    }
    painter.restore();
    return false;
}

void VideoFrameView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QString content;
    const std::optional<QImage> image = shownImage(&content);
    // A frame or fallback that comes on screen is noted once, not at every repaint.
    if (content != m_lastLoggedDisplay) {
        m_lastLoggedDisplay = content;
        if (content == QLatin1String("frame") || content == QLatin1String("fallback"))
            logPlaybackBoundaryFrame(QStringLiteral("display=") + content);
    }
    // The values are positional and must follow the field order of CanvasFramePlacement; the last
    // field is left at its default, so this view has no outline while unselected. The result is
    // what the ticker's condition reads, so painting a frame instead of the spinner also ends the
    // ticking.
    m_spinnerShown = paintCanvasFrame(painter, image ? &*image : nullptr,
                                      {m_inputs.frameRect, m_inputs.slotClipRect, m_inputs.fitMode,
                                       m_inputs.cornerRadius, m_inputs.transform, m_inputs.isSelected,
                                       m_inputs.layerOpacity, m_isLoading});
}

void VideoFrameView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Loads without comparing identities, since inputs set while hidden started nothing and
    // hideEvent gave up any load under way.
    startLoad();
}

void VideoFrameView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    leaveLoad();
}

} // namespace quorvel
