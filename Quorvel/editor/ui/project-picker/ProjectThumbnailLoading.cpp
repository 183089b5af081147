/*
 * Loads thumbnails a few at a time and keeps the decoded pictures in a bounded cache. A prefetch
 * claims its key in the tracker, waits for a permit, has the picture read or made on a worker
 * thread, then caches it and frees the key. loadThroughLimiter does not cache, so a direct caller
 * must insert the result itself. Cache and tracker lock their mutex per call, so the answer of
 * contains() may be outdated by the next call.
 */
#include "Quorvel/editor/ui/project-picker/ProjectThumbnailLoading.h"

#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/MachineMemory.h"

#include <algorithm>
#include <limits>

namespace quorvel {

namespace {

constexpr qint64 thumbnailCacheUnit = 1024; // QCache counts costs in int: kibibytes

// Rounds up, so that even one byte costs a unit: 1024 bytes give 1 and 1025 give 2.
qint64 inUnits(qint64 bytes) { return (bytes + thumbnailCacheUnit - 1) / thumbnailCacheUnit; }

} // namespace

// With 16 GiB of memory the share is 2 GiB, a 200th of it is 10737418 bytes, or 10486 units
// rounded up, and the maximum cost becomes 2097200.
ProjectThumbnailCache::ProjectThumbnailCache()
    : m_leastCost(inUnits(costLimitBytes() / countLimit))
{
    // Room for exactly countLimit pictures of the least cost.
    m_cache.setMaxCost(int(std::min<qint64>(m_leastCost * countLimit, std::numeric_limits<int>::max())));
}

qint64 ProjectThumbnailCache::costLimitBytes()
{
    return MachineMemory::physicalBytes() / 8;
}

std::optional<QImage> ProjectThumbnailCache::image(const QString &key) const
{
    const std::lock_guard lock(m_mutex);
    // The cache owns the object and another thread's insert may delete it, so a copy is returned
    // while the lock is held; QImage shares its pixels, which keeps that cheap. The lookup also
    // marks the entry as recently used, which contains() does not.
    if (const QImage *found = m_cache.object(key))
        return *found;
    return std::nullopt;
}

bool ProjectThumbnailCache::contains(const QString &key) const
{
    const std::lock_guard lock(m_mutex);
    return m_cache.contains(key);
}

void ProjectThumbnailCache::insert(const QString &key, const QImage &image)
{
    if (image.isNull())
        return;
    const std::lock_guard lock(m_mutex);
    // A small picture is charged the least cost, so no more than countLimit fit; a larger one pays
    // its real size and leaves room for fewer. QCache takes ownership of the new image, even when
    // it is too costly to keep.
    const qint64 cost = std::max(inUnits(image.sizeInBytes()), m_leastCost);
    m_cache.insert(key, new QImage(image), int(std::min<qint64>(cost, std::numeric_limits<int>::max())));
}

void ProjectThumbnailCache::clear()
{
    const std::lock_guard lock(m_mutex);
    m_cache.clear();
}

int ProjectThumbnailCache::count() const
{
    const std::lock_guard lock(m_mutex);
    return int(m_cache.count());
}

bool ThumbnailPrefetchTracker::begin(const QString &key)
{
    const std::lock_guard lock(m_mutex);
    // Test and mark happen under one lock, so of two threads with the same key only one gets true.
    // That caller must call finish(), or the key stays refused.
    if (m_inFlight.contains(key))
        return false;
    m_inFlight.insert(key);
    return true;
}

void ThumbnailPrefetchTracker::finish(const QString &key)
{
    const std::lock_guard lock(m_mutex);
    m_inFlight.remove(key);
}

bool ThumbnailPrefetchTracker::isInFlight(const QString &key) const
{
    const std::lock_guard lock(m_mutex);
    return m_inFlight.contains(key);
}

namespace ProjectThumbnails {

ProjectThumbnailCache &cache()
{
    // Held by pointer, so no destructor runs at exit and a job that ends late can still use it.
    static auto *shared = new ProjectThumbnailCache;
    return *shared;
}

FIFOPermitLimiter &loadLimiter()
{
    static auto *shared = new FIFOPermitLimiter(loadPermits);
    return *shared;
}

ThumbnailPrefetchTracker &prefetchTracker()
{
    static auto *shared = new ThumbnailPrefetchTracker;
    return *shared;
}

QImage loadThumbnailPicture(const Project &project)
{
    QImage picture;
    if (!project.cachedOrGeneratedThumbnail(&picture))
        return QImage();
    return picture;
}

QCoro::Task<std::optional<QImage>> loadThroughLimiter(Project project)
{
    // No token: a waiter keeps its place in line, and its file is written in its turn.
    co_await loadLimiter().acquire();
    PermitGuard permit(loadLimiter());
    // The picture is drawn with Qt's painter and image writers: the application's teardown
    // waits for it as for the project manager's own thumbnails.
    auto work = std::make_shared<ProjectManagerService::ThumbnailWork>();
    QCoro::Task<QImage> loading = BlockingExecutor::shared().runBlocking([project, work = std::move(work)] {
        QImage picture = loadThumbnailPicture(project);
        return picture;
    });
    QImage picture = co_await std::move(loading);
    // Given back as soon as the blocking work is over, so the next waiter need not wait for this
    // coroutine's caller to resume and finish.
    permit.release();
    if (picture.isNull())
        co_return std::nullopt;
    co_return picture;
}

QCoro::Task<> prefetch(QString key, Project project)
{
    if (!prefetchTracker().begin(key))
        co_return;
    try {
        QCoro::Task<std::optional<QImage>> loading = loadThroughLimiter(std::move(project));
        if (const std::optional<QImage> picture = co_await std::move(loading))
            cache().insert(key, *picture);
    } catch (...) {
        // The key is freed on failure too, otherwise it could never be prefetched again in this
        // process. A null picture is not cached but frees its key as well, so a later prefetch
        // tries again.
        prefetchTracker().finish(key);
        throw;
    }
    prefetchTracker().finish(key);
}

} // namespace ProjectThumbnails

} // namespace quorvel
