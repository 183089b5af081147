#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class SerialQueue;

// The row of thumbnails a video segment shows on the timeline: one strip of 6 to 20 tiles per
// request, each the frame at the middle of its share of the visible source range, aspect-filled.
// Strips are cached under quantised keys (first in, first out), a cached strip of nearly the same
// geometry is reused, and concurrent requests for one key share one render; rendered strips come
// on the UI thread. Opened assets are kept per file version, so a file changed on disk is read
// again.
class TimelineFilmstripProvider {
public:
    struct CacheKey {
        QString sourceIdentity;
        qint64 startBucket = 0;    // steps of 0.25 s
        qint64 durationBucket = 0; // steps of 0.25 s
        qint64 widthBucket = 0;    // steps of 4 points
        qint64 heightBucket = 0;   // steps of 4 points
        qint64 scaleBucket = 0;    // steps of 0.05
        qint64 frameCount = 0;
        bool operator==(const CacheKey &) const = default;
    };

    struct CacheEntry {
        QImage image;
        // The geometry the image was rendered with (a reused entry keeps its own).
        qint64 actualStartBucket = 0;
        qint64 actualDurationBucket = 0;
        qint64 actualFrameCount = 0;
        qint64 actualScaleBucket = 0;
    };

    using Completion = std::function<void(std::optional<QImage>)>;

    static constexpr int kMaxCachedEntries = 36;
    static constexpr int kMaxCachedAssets = 64;
    static constexpr int kMaxCachedGenerators = 64;

    static TimelineFilmstripProvider &shared();
    TimelineFilmstripProvider();
    ~TimelineFilmstripProvider();
    TimelineFilmstripProvider(const TimelineFilmstripProvider &) = delete;
    TimelineFilmstripProvider &operator=(const TimelineFilmstripProvider &) = delete;

    // A cached or compatible strip completes at once on the calling thread; a lane below
    // 32 × 18 points completes at once with none; otherwise the strip is rendered off the UI
    // thread and delivered on it (dropped when `context` is destroyed first).
    void requestFrames(const QString &path, const std::optional<QString> &contentHash, double sourceStart,
                       double sourceDuration, double width, double height, double scale, QObject *context,
                       Completion completion);

    // The cached entry of a key, and how many strips have been rendered.
    std::optional<CacheEntry> cachedEntry(const CacheKey &key) const;
    int renderCount() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    // Last: it ends, with the jobs still on it, before the state goes.
    std::unique_ptr<SerialQueue> m_queue;
};

size_t qHash(const TimelineFilmstripProvider::CacheKey &key, size_t seed = 0);

} // namespace quorvel
