#include "platform/foundation/ForegroundActivity.h"

#include <atomic>
#include <climits>
#include <ctime>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quorvel {

namespace {

// The claims held, read and changed without a lock: the background threads that read it run in
// the scheduler's idle class, and one descheduled by the load while it held a lock for the count
// would hold up the Play or Pause that claims or releases it for as long as its cores stay busy.
// Waiters sleep on the count's own word, woken when it falls to none.
std::atomic<int> &held()
{
    static auto *made = new std::atomic<int>(0); // outlives the threads that still wait at exit
    return *made;
}

static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);

int *heldWord()
{
    return reinterpret_cast<int *>(&held());
}

constexpr long kLeaveCheckNanoseconds = 50'000'000;

} // namespace

ForegroundActivity::Claim::Claim()
{
    held().fetch_add(1);
}

ForegroundActivity::Claim::~Claim()
{
    if (held().fetch_sub(1) == 1)
        (void)::syscall(SYS_futex, heldWord(), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

bool ForegroundActivity::isActive()
{
    return held().load() > 0;
}

void ForegroundActivity::waitWhileActive(const std::function<bool()> &leave)
{
    for (;;) {
        const int now = held().load();
        if (now <= 0 || (leave && leave()))
            return;
        // Sleeps only while the count is still what was read: a release meanwhile wakes it at once.
        const timespec check{0, kLeaveCheckNanoseconds};
        (void)::syscall(SYS_futex, heldWord(), FUTEX_WAIT_PRIVATE, now, &check, nullptr, 0);
    }
}

} // namespace quorvel
