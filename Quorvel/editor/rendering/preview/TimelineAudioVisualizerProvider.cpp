/*
 * Turns the audio of a media file into a strip of white bars for a stretch of source time. Audio
 * is first reduced to peak points, the points are resampled to a fixed number of bars per second,
 * and the bars of the wanted stretch are painted into an image. File reading and drawing run as
 * jobs on one serial queue, with requests for the same file sharing one read. Envelopes and images
 * are kept in a State that the jobs hold weakly, so pending work does not keep it alive. Its lock
 * covers bookkeeping, and completions are called after it is released.
 */
#include "Quorvel/editor/rendering/preview/TimelineAudioVisualizerProvider.h"

#include "Quorvel/editor/rendering/preview/TimelineMediaSupport.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MediaAssetReader.h"
#include "shared/process/LoggingService.h"

#include <QPainter>
#include <QPointer>

#include <atomic>
#include <cmath>
#include <deque>
#include <mutex>

namespace quorvel {

namespace {

// The height given to bars when there is nothing to measure, such as a track that yields no
// frames, so the strip still shows something.
constexpr double kQuietBar = 0.05;

using EnvelopeWaiter = MainThreadWaiter<std::optional<EnvelopeData>>;

// Peaks of the audio: 8 points per bar (at least 32), each the loudest frame since the last.
std::optional<QList<float>> readPeakPoints(const std::shared_ptr<const MediaAsset> &asset, int barCount)
{
    // The caller must have checked that the asset has an audio track and a finite, positive
    // duration; neither is tested here.
    const double duration = asset->durationSeconds();
    const int channels = std::max(1, asset->audioTrack()->channels);
    const int rate = asset->audioTrack()->sampleRate > 0 ? asset->audioTrack()->sampleRate : 44100;
    const qint64 targetPoints = std::max<qint64>(qint64(barCount) * 8, 32);
    const qint64 estimatedFrames = std::max<qint64>(qint64(duration * rate), channels);
    // For 10 s at 44100 Hz and 100 bars, 441000 frames over 800 wanted points give 551 frames per
    // point. The division rounds down, so the last 200 frames form an 801st point; the count is a
    // target, which resampling evens out later. Short audio falls back to one frame per point.
    const qint64 framesPerPoint = estimatedFrames >= targetPoints ? estimatedFrames / targetPoints : 1;

    QList<float> points;
    float peak = 0;
    qint64 count = 0;
    MediaAssetReader reader(asset);
    MediaResult<bool> read = reader.readAudioPcm(0, duration, [&](const qint16 *samples, int frames, int sampleChannels) {
        const int c = std::max(1, sampleChannels);
        for (int frame = 0; frame < frames; ++frame) {
            float sum = 0;
            for (int channel = 0; channel < c; ++channel)
                sum += float(std::abs(int(samples[std::size_t(frame) * c + channel])));
            // Channels are averaged by magnitude, so opposite phases do not cancel out. A sample
            // of -32768 divided by 32767 lands just above 1, hence the cap.
            const float amplitude = std::min(sum / float(c) * (1.0f / 32767.0f), 1.0f);
            peak = std::max(peak, amplitude);
            // The counters live outside the callback because a point may span several delivered
            // blocks.
            if (++count >= framesPerPoint) {
                points.append(peak);
                peak = 0;
                count = 0;
            }
        }
        return true;
    });
    if (!read) {
        // A reader that could not start reading says so; one that failed partway ends quietly.
        if (read.error().kind != MediaReadError::Kind::decoderMalfunction)
            LoggingService::warn(QStringLiteral("AudioVisualizer"),
                                 QStringLiteral("Failed to create AVAssetReader: ") + read.error().description);
        // Points gathered before a failure are dropped, so a partly read file never passes for a
        // whole envelope.
        return std::nullopt;
    }
    // Frames left over after the last full point still get one. With no frames at all the list
    // already has one entry per bar, which resampling passes through unchanged.
    if (count > 0)
        points.append(peak);
    else if (points.isEmpty())
        return QList<float>(barCount, float(kQuietBar));
    return points;
}

} // namespace

struct TimelineAudioVisualizerProvider::State {
    SerialQueue *queue = nullptr; // the provider's, which outlives every job on it
    std::atomic<bool> stopping{false}; // set as the provider goes: queued jobs then do nothing
    mutable std::mutex lock; // guards everything below; never held while reading media or drawing
    QHash<ImageCacheKey, QImage> imageCache;
    std::deque<ImageCacheKey> imageCacheOrder;
    // Each envelope is stored with the identity of the source it was read from, so a replaced file
    // is noticed at lookup.
    QHash<QString, std::pair<MediaSourceIdentity, EnvelopeData>> envelopeCache;
    // An entry here means a read for that file is already queued or running; later requests join
    // its list.
    QHash<QString, QList<EnvelopeWaiter>> envelopeInFlight;
    QHash<QString, std::shared_ptr<const MediaAsset>> assetCache;
    // Counts attempts, including those that fail or find no audio.
    int envelopeReads = 0;

    // An envelope whose source identity no longer matches counts as a miss. It stays stored until
    // a later successful read overwrites it.
    std::optional<EnvelopeData> cachedEnvelope(const QString &url) const
    {
        const std::optional<MediaSourceIdentity> source = MediaSourceIdentity::of(url);
        const std::lock_guard guard(lock);
        const auto it = envelopeCache.constFind(url);
        if (it == envelopeCache.cend() || !source || it->first != *source)
            return std::nullopt;
        return it->second;
    }

    // Runs on the queue and returns the identity of the asset actually read along with the bars.
    // The lock is taken for the asset lookup and the insert, but not while opening or reading.
    std::optional<std::pair<MediaSourceIdentity, EnvelopeData>> computeEnvelope(const QString &url)
    {
        std::shared_ptr<const MediaAsset> asset;
        {
            const std::lock_guard guard(lock);
            ++envelopeReads;
            asset = assetCache.value(url);
        }
        if (!asset || !asset->isCurrent()) {
            MediaResult<std::shared_ptr<const MediaAsset>> opened = MediaAsset::open(url);
            if (!opened)
                return std::nullopt;
            asset = opened.value();
            const std::lock_guard guard(lock);
            assetCache.insert(url, asset);
        }
        if (!asset->audioTrack())
            return std::nullopt;
        const double duration = asset->durationSeconds();
        // Converting a NaN or infinite bar count to int would be undefined, so such durations stop
        // here.
        if (!std::isfinite(duration) || duration <= 0)
            return std::nullopt;
        // Rounding up gives the last partial bar a place: at 10 bars per second, 2.31 s would make
        // 24 bars.
        const int barCount = std::max(1, int(std::ceil(duration * kBarsPerSecond)));
        const std::optional<QList<float>> points = readPeakPoints(asset, barCount);
        if (!points || points->isEmpty())
            return std::nullopt;
        return std::pair{asset->identity(), EnvelopeData{resampleAmplitudes(*points, barCount), duration, kBarsPerSecond}};
    }
};

TimelineAudioVisualizerProvider::ImageCacheKey TimelineAudioVisualizerProvider::ImageCacheKey::make(
    const QString &assetURL, double sourceStart, double sourceDuration, double width, double height, double scale)
{
    // Coarse steps let nearly equal requests share one image while a user scrolls or zooms. Sizes
    // below 1 count as 1.
    return {assetURL,
            bucket(sourceStart, 0.1),
            bucket(sourceDuration, 0.1),
            bucket(std::max(width, 1.0), 4),
            bucket(std::max(height, 1.0), 4),
            bucket(scale, 0.05)};
}

TimelineAudioVisualizerProvider &TimelineAudioVisualizerProvider::shared()
{
    // Never deleted, so the destructor does not run for the shared instance at exit.
    static auto *instance = new TimelineAudioVisualizerProvider;
    return *instance;
}

TimelineAudioVisualizerProvider::TimelineAudioVisualizerProvider()
    : m_state(std::make_shared<State>()), m_queue(std::make_unique<SerialQueue>(QStringLiteral("quorvel.timeline.audio.waveform")))
{
    m_state->queue = m_queue.get();
}

TimelineAudioVisualizerProvider::~TimelineAudioVisualizerProvider()
{
    // Set before the members, the queue among them, are destroyed, so jobs that have yet to start
    // return early.
    m_state->stopping = true;
}

// A lookup does not refresh the key's place in the eviction order.
std::optional<QImage> TimelineAudioVisualizerProvider::cachedImage(const ImageCacheKey &key) const
{
    const std::lock_guard guard(m_state->lock);
    if (const auto it = m_state->imageCache.constFind(key); it != m_state->imageCache.cend())
        return *it;
    return std::nullopt;
}

int TimelineAudioVisualizerProvider::envelopeReadCount() const
{
    const std::lock_guard guard(m_state->lock);
    return m_state->envelopeReads;
}

void TimelineAudioVisualizerProvider::loadEnvelope(const QString &assetURL, QObject *context, EnvelopeCompletion completion)
{
    requestEnvelope(m_state, assetURL, context, std::move(completion));
}

void TimelineAudioVisualizerProvider::requestEnvelope(const std::shared_ptr<State> &state, const QString &assetURL,
                                                      QObject *context, EnvelopeCompletion completion)
{
    // A cached envelope is delivered at once on the caller's thread, before this method returns,
    // and without consulting the context.
    if (std::optional<EnvelopeData> cached = state->cachedEnvelope(assetURL)) {
        completion(std::move(cached));
        return;
    }
    {
        const std::lock_guard guard(state->lock);
        QList<EnvelopeWaiter> &waiters = state->envelopeInFlight[assetURL];
        waiters.append(EnvelopeWaiter::make(context, std::move(completion)));
        // The first waiter posts the job; the others just wait for its result.
        if (waiters.size() > 1)
            return;
    }
    state->queue->post([weak = std::weak_ptr<State>(state), assetURL] {
        const std::shared_ptr<State> self = weak.lock();
        if (!self || self->stopping)
            return;
        std::optional<std::pair<MediaSourceIdentity, EnvelopeData>> computed = self->computeEnvelope(assetURL);
        QList<EnvelopeWaiter> waiters;
        {
            const std::lock_guard guard(self->lock);
            // A failure is not cached, so the next request tries the file again.
            if (computed)
                self->envelopeCache.insert(assetURL, *computed);
            // Taken under the same lock as the insert: a waiter is either in this list and gets
            // notified, or arrives later and starts a new one.
            waiters = self->envelopeInFlight.take(assetURL);
        }
        // Called without the lock, which is not recursive, so a completion may request another
        // envelope.
        notifyWaiters(std::move(waiters), computed ? std::optional(computed->second) : std::nullopt);
    });
}

// Works in two steps: obtain the envelope, then draw on the queue. The image cache is not
// consulted here, and the key is stored as given, so it must be built from the same values as the
// other arguments.
void TimelineAudioVisualizerProvider::waveformImage(const QString &assetURL, const ImageCacheKey &key, double sourceStart,
                                                    double sourceDuration, double width, double height, double scale,
                                                    QObject *context, ImageCompletion completion)
{
    // A null QPointer could mean either no context or a destroyed one. This flag tells them apart:
    // without a context the completion still runs, with a destroyed one it is dropped.
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    requestEnvelope(m_state, assetURL, context,
                    [weak = std::weak_ptr<State>(m_state), key, sourceStart, sourceDuration, width, height, scale, guard,
                     hasContext, completion = std::move(completion)](std::optional<EnvelopeData> envelope) {
                        const std::shared_ptr<State> self = weak.lock();
                        if (!envelope || !self) {
                            deliverOnMainThread(guard, [completion, hasContext, guard] {
                                if (!hasContext || guard)
                                    completion(std::nullopt);
                            });
                            return;
                        }
                        // Posted rather than drawn here, since a cached envelope brings control to
                        // this point on the caller's own thread.
                        self->queue->post([weak, key, envelope = *envelope, sourceStart, sourceDuration, width, height, scale,
                                          guard, hasContext, completion] {
                            const std::shared_ptr<State> state = weak.lock();
                            if (!state || state->stopping)
                                return;
                            std::optional<QImage> image = renderWindow(envelope, sourceStart, sourceDuration, width, height, scale);
                            if (image) {
                                const std::lock_guard lock(state->lock);
                                state->imageCache.insert(key, *image);
                                state->imageCacheOrder.push_back(key);
                                // Each job adds one key, so removing the oldest one is enough to
                                // hold the limit.
                                if (state->imageCacheOrder.size() > std::size_t(kMaxCachedImages)) {
                                    state->imageCache.remove(state->imageCacheOrder.front());
                                    state->imageCacheOrder.pop_front();
                                }
                            }
                            deliverOnMainThread(guard, [completion, image, hasContext, guard] {
                                if (!hasContext || guard)
                                    completion(image);
                            });
                        });
                    });
}

QList<double> TimelineAudioVisualizerProvider::resampleAmplitudes(const QList<float> &points, int barCount)
{
    if (barCount <= 0)
        return {};
    if (points.isEmpty())
        return QList<double>(barCount, kQuietBar);
    const qsizetype pointCount = points.size();
    QList<double> bars;
    bars.reserve(barCount);
    if (pointCount == barCount) {
        for (const float point : points)
            bars.append(std::clamp(double(point), 0.0, 1.0));
        return bars;
    }
    for (int i = 0; i < barCount; ++i) {
        // Spreads the bars so the first and last fall on the first and last points: with 4 points
        // and 3 bars the positions are 0, 1.5 and 3, and the middle bar is the mean of points 1
        // and 2. The lower limits of 1 avoid dividing by zero for a single bar.
        const double c = double(i) / double(std::max(barCount - 1, 1)) * double(std::max<qsizetype>(pointCount - 1, 1));
        const qsizetype j = std::min<qsizetype>(qsizetype(std::floor(c)), pointCount - 1);
        const qsizetype k = std::min<qsizetype>(j + 1, pointCount - 1);
        const float fraction = float(c - double(j));
        const float value = points[j] * (1 - fraction) + points[k] * fraction;
        bars.append(std::clamp(double(value), 0.0, 1.0));
    }
    return bars;
}

std::optional<QImage> TimelineAudioVisualizerProvider::renderWindow(const EnvelopeData &envelope, double sourceStart,
                                                                    double sourceDuration, double width, double height,
                                                                    double scale)
{
    const qsizetype count = envelope.amplitudes.size();
    if (sourceDuration <= 0 || count == 0)
        return std::nullopt;
    // Bars touched in part are included: at 10 bars per second, 1.25 s to 1.75 s covers bars 12 to
    // 17. A start past the end is clamped to the last bar, and at least one bar is drawn.
    const qsizetype first = std::clamp<qsizetype>(qsizetype(std::floor(envelope.barsPerSecond * sourceStart)), 0, count - 1);
    const qsizetype end = std::max<qsizetype>(
        first + 1, std::min<qsizetype>(count, qsizetype(std::ceil((sourceStart + sourceDuration) * envelope.barsPerSecond))));
    return renderBars(envelope.amplitudes.mid(first, end - first), width, height, scale);
}

std::optional<QImage> TimelineAudioVisualizerProvider::renderBars(const QList<double> &amplitudes, double width, double height,
                                                                  double scale)
{
    const std::optional<QSize> drawing = barDrawingSize(width, height, scale);
    if (amplitudes.isEmpty() || !drawing)
        return std::nullopt;
    const int w = drawing->width(), h = drawing->height();
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Heights are relative to the loudest bar of this window, so quiet passages remain readable.
    // The floor of 0.01 keeps silence from dividing by zero.
    double peak = 0.01;
    for (const double amplitude : amplitudes)
        peak = std::max(peak, amplitude);
    const auto white = [](double alpha) { return QColor::fromRgbF(1, 1, 1, float(alpha)); };
    painter.fillRect(QRectF(0, h * 0.5 - 0.5, w, 1), white(0.12));
    const double pitch = double(w) / double(amplitudes.size());
    const double barWidth = std::max(pitch * 0.35, 1.0);
    const double usable = h * 0.9;
    const double minimum = std::max(usable * 0.02, 1.0);
    const double offset = (pitch - barWidth) * 0.5;
    for (qsizetype i = 0; i < amplitudes.size(); ++i) {
        const double a = std::min(amplitudes[i] / peak, 1.0);
        // With a height of 100, usable is 90: a bar at half the peak is 45 high, and one below 2%
        // gets the minimum of 1.8.
        const double outer = a >= 0.02 ? std::max(usable * a, 1.0) : minimum;
        const double x = offset + pitch * double(i);
        painter.fillRect(QRectF(x, h * 0.5 - outer * 0.5, barWidth, outer), white(0.9));
        const double inner = std::max(outer * 0.35, 1.0);
        painter.fillRect(QRectF(x, h * 0.5 - inner * 0.5, barWidth, inner), white(0.45));
    }
    painter.end();
    return image;
}

std::optional<QSize> TimelineAudioVisualizerProvider::barDrawingSize(double width, double height, double scale)
{
    // Qt's raster painter reaches 2^23 pixels: past that a bitmap would come back blank.
    constexpr double painterReach = 1 << 23;
    const double wide = width * scale, high = height * scale;
    // The negated comparisons also reject NaN, and the upper bound keeps the conversions to int in
    // range.
    if (!(wide > 1) || !(high > 1) || wide >= painterReach || high >= painterReach)
        return std::nullopt;
    const int w = int(wide), h = int(high);
    // A size such as 1.5 passes the first test but truncates to 1, so it is checked again.
    if (w <= 1 || h <= 1)
        return std::nullopt;
    return QSize(w, h);
}

size_t qHash(const TimelineAudioVisualizerProvider::ImageCacheKey &key, size_t seed)
{
    return qHashMulti(seed, key.assetURL, key.sourceStartBucket, key.sourceDurationBucket, key.widthBucket, key.heightBucket,
                      key.scaleBucket);
}

} // namespace quorvel
