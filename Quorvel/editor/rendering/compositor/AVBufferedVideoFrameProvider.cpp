#include "Quorvel/editor/rendering/compositor/AVBufferedVideoFrameProvider.h"

#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/media/MediaAssetReader.h"
#include "shared/process/LoggingService.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

constexpr double kRecoveryWindowSeconds = 0.25;

void logBufferedProvider(const QString &message)
{
    LoggingService::log(QStringList{QStringLiteral("[AVBufferedVideoFrameProvider] ") + message}, QStringLiteral(" "),
                        QStringLiteral("AVBufferedVideoFrameProvider"));
}

QString errorText(const MediaReadError &error)
{
    return error.description.isEmpty() ? QStringLiteral("unknown error") : error.description;
}

// The upright frame made no larger than the limit: scaled by min(limit ÷ size, 1) on the tighter
// axis (an axis whose limit is not above 0 sets none), its size rounded outward to whole pixels;
// a scale of 0.999 or more leaves it as it is.
QImage withinLimit(const QImage &image, QSize limit)
{
    const double w = image.width(), h = image.height();
    const double sx = limit.width() > 0 ? limit.width() / w : 1.0;
    const double sy = limit.height() > 0 ? limit.height() / h : 1.0;
    const double scale = std::min({sx, sy, 1.0});
    if (!(scale < 0.999))
        return image;
    const int width = std::max(1, int(std::ceil(w * scale - 1e-9))), height = std::max(1, int(std::ceil(h * scale - 1e-9)));
    return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

struct AVBufferedVideoFrameProvider::State {
    QSize maxFrameSize;
    std::mutex mutex; // one request at a time; guards the sessions
    QHash<QString, AssetSession> sessions;

    // The file's session, kept for the provider's life once made: a file that changes on disk
    // keeps its first duration and rate.
    AssetSession *session(const QString &path)
    {
        if (const auto it = sessions.find(path); it != sessions.end())
            return &*it;
        if (!MediaSourceIdentity::of(path)) {
            logBufferedProvider(QStringLiteral("File not found: ") + path);
            return nullptr;
        }
        MediaResult<std::shared_ptr<const MediaAsset>> asset = MediaAsset::open(path);
        if (!asset || !asset.value()->videoTrack()) {
            logBufferedProvider(QStringLiteral("No video track found for: ") + path);
            return nullptr;
        }
        return &*sessions.insert(path, AssetSession{asset.value()});
    }

    std::optional<QImage> frame(const QString &path, double requested)
    {
        const std::lock_guard lock(mutex);
        AssetSession *found = session(path);
        if (!found)
            return std::nullopt;
        const double duration = found->asset->durationSeconds();
        const double t = clampedTime(requested, duration);
        // A new reader for every request, so that one a damaged file upset leaves nothing behind.
        MediaAssetReader reader(found->asset);
        if (MediaResult<bool> opened = reader.openVideo(); !opened) {
            const MediaReadError &error = opened.error();
            if (error.kind == MediaReadError::Kind::noVideoTrack || error.kind == MediaReadError::Kind::noDecoder)
                logBufferedProvider(QStringLiteral("Cannot add recovery output for: ") + path);
            else
                logBufferedProvider(QStringLiteral("Failed to create recovery reader for ") + path + QStringLiteral(": ")
                                    + errorText(error));
            return std::nullopt;
        }
        const double tol = tolerance(found->asset->videoTrack()->nominalFrameRate);
        const double start = std::max(t - kRecoveryWindowSeconds, 0.0);
        const double end = duration > 0 ? std::min(t + kRecoveryWindowSeconds, duration) : t + kRecoveryWindowSeconds;
        const double length = std::max(tol, end - start);

        std::optional<DecodedVideoFrame> best;
        double bestDistance = 0;
        MediaResult<bool> read = reader.readVideoFrames(start, length, [&](const DecodedVideoFrame &sample) {
            const double distance = std::abs(sample.seconds - t);
            if (!best || distance < bestDistance) {
                best = sample;
                bestDistance = distance;
            }
            return sample.seconds <= t + tol;
        });
        if (!read) {
            // A decoder that rejects the data fails the read; anything else stops it from starting.
            const bool failed = read.error().kind == MediaReadError::Kind::decoderMalfunction;
            logBufferedProvider((failed ? QStringLiteral("Recovery reader failed for ") : QStringLiteral("Failed to start recovery reader for "))
                                + path + QStringLiteral(": ") + errorText(read.error()));
            return std::nullopt;
        }
        // The time a request past the end is moved to lies in the last frame, whose start may be
        // further from it than the tolerance: the frame on screen then is still the one found.
        const double rate = found->asset->videoTrack()->nominalFrameRate;
        const bool onScreen = best && rate > 0 && std::isfinite(rate) && best->seconds <= t && t < best->seconds + 1.0 / rate;
        if (!best || (bestDistance > tol && !onScreen)) {
            logBufferedProvider(QStringLiteral("Recovery reader found no frame near ") + formatFixed(t, 6) + QStringLiteral("s in ")
                                + path);
            return std::nullopt;
        }
        logBufferedProvider(QStringLiteral("Recovered image-generator decoder malfunction at ") + formatFixed(t, 6)
                            + QStringLiteral("s using sample ") + formatFixed(best->seconds, 6) + QStringLiteral("s"));
        const QImage image = reader.image(*best, QSize());
        if (image.isNull())
            return std::nullopt;
        return withinLimit(image, maxFrameSize);
    }
};

AVBufferedVideoFrameProvider::AVBufferedVideoFrameProvider(QSize maxFrameSize) : m_state(std::make_shared<State>())
{
    m_state->maxFrameSize = maxFrameSize;
}

AVBufferedVideoFrameProvider::~AVBufferedVideoFrameProvider() = default;

std::optional<QImage> AVBufferedVideoFrameProvider::frame(const QString &path, double seconds)
{
    return m_state->frame(path, seconds);
}

QCoro::Task<std::optional<QImage>> AVBufferedVideoFrameProvider::frameAsync(QString path, double seconds)
{
    // The work holds the provider's state, so releasing the provider meanwhile is safe.
    QCoro::Task<std::optional<QImage>> reading =
        BlockingExecutor::shared().runBlocking([state = m_state, path = std::move(path), seconds] { return state->frame(path, seconds); });
    co_return co_await std::move(reading);
}

double AVBufferedVideoFrameProvider::tolerance(double nominalFrameRate)
{
    if (nominalFrameRate > 0 && std::isfinite(nominalFrameRate))
        return std::max(0.5 / nominalFrameRate, 1.0 / 120.0);
    return 1.0 / 30.0;
}

double AVBufferedVideoFrameProvider::clampedTime(double seconds, double durationSeconds)
{
    if (std::isnan(seconds))
        return 0.0;
    if (durationSeconds > 0 && std::isfinite(durationSeconds)) {
        const double t = std::min(std::max(durationSeconds - 0.001, 0.0), seconds);
        return t < 0 ? 0.0 : t;
    }
    return std::max(seconds, 0.0);
}

} // namespace quorvel
