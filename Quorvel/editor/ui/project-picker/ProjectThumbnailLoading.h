#pragma once

// Where the picker's card pictures come from: the project's "project_thumbnail.png" (made from
// its media and written when missing or damaged), decoded off the main thread, at most four
// loads at once in arrival order, kept in one process-wide memory cache bounded by cost.
//
// A load is a job that owns copies of what it reads: a card that leaves the grid stops waiting
// for it, while the job still runs in its turn, writes the file and caches the picture.

#include "shared/process/FIFOPermitLimiter.h"
#include "shared/workspace/Project.h"

#include <QCache>
#include <QCoroTask>
#include <QImage>
#include <QSet>
#include <QString>

#include <mutex>
#include <optional>

namespace quorvel {

// Decoded thumbnails by project key, safe from any thread. At most `countLimit` entries and
// `costLimitBytes` of pixels: each picture costs its bytes, and at least its share of the budget.
class ProjectThumbnailCache {
public:
    static constexpr int countLimit = 200;
    static constexpr qint64 costLimitBytes = 96LL * 1024 * 1024;

    ProjectThumbnailCache();
    std::optional<QImage> image(const QString &key) const;
    bool contains(const QString &key) const;
    void insert(const QString &key, const QImage &image);
    void clear();
    int count() const;
    static qint64 cost(const QImage &image);

private:
    mutable std::mutex m_mutex;
    QCache<QString, QImage> m_cache; // guarded by m_mutex; costs in kibibytes
};

// The keys whose prefetch runs, so one key is prefetched once at a time.
class ThumbnailPrefetchTracker {
public:
    // False when the key is already in flight; otherwise marks it.
    bool begin(const QString &key);
    void finish(const QString &key);
    bool isInFlight(const QString &key) const;

private:
    mutable std::mutex m_mutex;
    QSet<QString> m_inFlight;
};

namespace ProjectThumbnails {

inline constexpr int loadPermits = 4;
// Pictures are kept at most this large (twice the card's size), so the cache holds small images.
inline constexpr QSize keptPictureBound{960, 540};

// The shared instances, made on first use and never destroyed.
ProjectThumbnailCache &cache();
// `ThumbnailLoadLimiter`: 4 permits, handed out first come first served.
FIFOPermitLimiter &loadLimiter();
ThumbnailPrefetchTracker &prefetchTracker();

// Blocking: the project's thumbnail picture, read or made (and written), decoded and brought
// within keptPictureBound. Null when nothing could be made.
QImage loadThumbnailPicture(const Project &project);

// The job of one load: a permit and the blocking load on a worker thread (which writes a missing
// file). It owns its copies, so its caller may stop waiting (the job then runs on in its turn);
// the caller caches what it receives.
QCoro::Task<std::optional<QImage>> loadThroughLimiter(Project project);

// Loads and caches one project's picture unless a prefetch of its key already runs.
QCoro::Task<> prefetch(QString key, Project project);

} // namespace ProjectThumbnails

} // namespace quorvel
