#pragma once

// Where the picker's card pictures come from: the project's "project_thumbnail.png" (made from
// its media and written when missing), decoded off the main thread at its own size, at most four
// loads at once in arrival order, kept in one process-wide memory cache of 200 pictures.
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

// Decoded thumbnails by project key, safe from any thread. At most `countLimit` entries; with no
// word from the system when memory runs short, the cache also gives way once its pictures would
// take an eighth of the machine's memory (each picture costs its bytes, and at least a
// `countLimit`-th of that share, which is what holds the count).
class ProjectThumbnailCache {
public:
    static constexpr int countLimit = 200;

    ProjectThumbnailCache();
    // The pixel bytes the pictures may take together: an eighth of the machine's memory.
    static qint64 costLimitBytes();
    std::optional<QImage> image(const QString &key) const;
    bool contains(const QString &key) const;
    void insert(const QString &key, const QImage &image);
    void clear();
    int count() const;

private:
    const qint64 m_leastCost; // in kibibytes, a countLimit-th of the share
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

// The shared instances, made on first use and never destroyed.
ProjectThumbnailCache &cache();
// `ThumbnailLoadLimiter`: 4 permits, handed out first come first served.
FIFOPermitLimiter &loadLimiter();
ThumbnailPrefetchTracker &prefetchTracker();

// Blocking: the project's thumbnail picture, read or made (and written), decoded at its own size.
// Null when nothing could be made or the file read does not decode.
QImage loadThumbnailPicture(const Project &project);

// The job of one load: a permit and the blocking load on a worker thread (which writes a missing
// file). It owns its copies, so its caller may stop waiting (the job then runs on in its turn);
// the caller caches what it receives.
QCoro::Task<std::optional<QImage>> loadThroughLimiter(Project project);

// Loads and caches one project's picture unless a prefetch of its key already runs.
QCoro::Task<> prefetch(QString key, Project project);

} // namespace ProjectThumbnails

} // namespace quorvel
