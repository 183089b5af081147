#include "platform/imagefilters/RowStripes.h"
#include "platform/imagefilters/VectorUnits.h"

#include "platform/foundation/ThreadPriority.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace quorvel::imagefilters {

namespace {

// Rows below this are not worth a hand-over to another thread.
constexpr int kRowsPerStripe = 32;

std::atomic<int> handsAllowed{0};

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx")]] void zeroUpperHalves() { _mm256_zeroupper(); }
#endif

// Code built for the wider vector units (the decoders', Qt's conversions) may leave the upper
// halves of the vector registers in use on a thread. Until they are cleared, every instruction of
// the 16-byte vector code in these loops waits on them, which made the passes three times slower.
// No caller keeps anything in those halves across a call, so clearing them here is safe.
void clearUpperVectorHalves()
{
#if defined(__x86_64__) || defined(__i386__)
    if (hasWideVectors())
        zeroUpperHalves();
#endif
}

struct Stripes {
    std::function<void(int, int)> rows;
    int count = 0;
    int stripes = 0;
    std::atomic<int> next{0};
    std::mutex mutex;
    std::condition_variable done;
    int finished = 0; // under mutex

    // Takes stripes until none are left.
    void work()
    {
        clearUpperVectorHalves();
        for (int stripe = next++; stripe < stripes; stripe = next++) {
            const int begin = int(qint64(count) * stripe / stripes), end = int(qint64(count) * (stripe + 1) / stripes);
            rows(begin, end);
            const std::lock_guard lock(mutex);
            if (++finished == stripes)
                done.notify_all();
        }
    }
};

// The helpers of a loop work at its caller's priority: a still the user waits for must not have
// its stripes done at a utility thread's, nor a utility job's above its own. A pool's threads
// take the nice value and scheduling class of the thread that starts them and keep them for good,
// so each priority has a pool of its own, only ever fed (and so only ever grown) by callers of
// that priority. The pools live as long as the process.
QThreadPool &helpersAtCallersPriority()
{
    const std::pair<int, bool> level{currentThreadNiceValue().value_or(0), currentThreadIsInIdleClass()};
    // Each thread remembers the pool of its priority, so a thread of the idle class, which any
    // other thread's wake preempts, takes the lock the other priorities share only once.
    thread_local std::pair<int, bool> rememberedLevel;
    thread_local QThreadPool *remembered = nullptr;
    if (remembered && rememberedLevel == level)
        return *remembered;
    static std::mutex lock;
    static auto *pools = new std::map<std::pair<int, bool>, QThreadPool *>;
    const std::lock_guard guard(lock);
    QThreadPool *&pool = (*pools)[level];
    if (!pool)
        pool = new QThreadPool;
    rememberedLevel = level;
    remembered = pool;
    return *pool;
}

} // namespace

void forEachRowStripe(int count, const std::function<void(int begin, int end)> &rows)
{
    if (count <= 0)
        return;
    const int allowed = handsAllowed.load();
    const int hands = allowed > 0 ? allowed : std::max(1, QThread::idealThreadCount());
    const int stripes = std::clamp(count / kRowsPerStripe, 1, 4 * hands);
    if (stripes == 1 || hands == 1) {
        clearUpperVectorHalves();
        rows(0, count);
        return;
    }
    // Shared with the helpers, so one that starts after the work is done finds nothing to do.
    auto shared = std::make_shared<Stripes>();
    shared->rows = rows;
    shared->count = count;
    shared->stripes = stripes;
    QThreadPool &helpers = helpersAtCallersPriority();
    for (int helper = 1; helper < std::min(hands, stripes); ++helper)
        helpers.start([shared] { shared->work(); });
    shared->work();
    std::unique_lock lock(shared->mutex);
    shared->done.wait(lock, [&] { return shared->finished == shared->stripes; });
}

void setRowStripeHands(int hands)
{
    handsAllowed = std::max(0, hands);
}

} // namespace quorvel::imagefilters
