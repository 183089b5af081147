#include "platform/foundation/ForegroundActivity.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quorvel {

namespace {

struct Claims {
    std::mutex mutex;
    std::condition_variable ended;
    int held = 0;
};

Claims &claims()
{
    static auto *made = new Claims; // outlives the threads that still wait at exit
    return *made;
}

constexpr auto kLeaveCheck = std::chrono::milliseconds(50);

} // namespace

ForegroundActivity::Claim::Claim()
{
    const std::lock_guard lock(claims().mutex);
    ++claims().held;
}

ForegroundActivity::Claim::~Claim()
{
    Claims &all = claims();
    {
        const std::lock_guard lock(all.mutex);
        --all.held;
    }
    all.ended.notify_all();
}

bool ForegroundActivity::isActive()
{
    Claims &all = claims();
    const std::lock_guard lock(all.mutex);
    return all.held > 0;
}

void ForegroundActivity::waitWhileActive(const std::function<bool()> &leave)
{
    Claims &all = claims();
    std::unique_lock lock(all.mutex);
    while (all.held > 0) {
        if (leave && leave())
            return;
        all.ended.wait_for(lock, kLeaveCheck);
    }
}

} // namespace quorvel
