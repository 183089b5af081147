#include "platform/process/ChildrenEndedAtExit.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <csignal>
#include <unistd.h>

namespace quorvel::ChildrenEndedAtExit {

namespace {

struct Registry {
    std::mutex lock;
    std::unordered_map<pid_t, int> signalByGroup;
    std::atomic<bool> exiting{false};
    std::thread::id exitingThread;
};

// Never destroyed: the exit handler runs while static objects are being destroyed.
Registry &registry()
{
    static Registry *instance = new Registry;
    return *instance;
}

void endEveryGroup()
{
    Registry &r = registry();
    const std::lock_guard guard(r.lock);
    r.exitingThread = std::this_thread::get_id();
    r.exiting = true;
    for (const auto &[group, signal] : r.signalByGroup)
        ::killpg(group, signal);
}

} // namespace

void add(pid_t processGroup, int signal)
{
    static std::once_flag handler;
    std::call_once(handler, [] { std::atexit(endEveryGroup); });
    Registry &r = registry();
    const std::lock_guard guard(r.lock);
    r.signalByGroup[processGroup] = signal;
}

void remove(pid_t processGroup)
{
    Registry &r = registry();
    const std::lock_guard guard(r.lock);
    r.signalByGroup.erase(processGroup);
}

void holdIfEndedByTheExit()
{
    Registry &r = registry();
    if (!r.exiting.load())
        return;
    {
        const std::lock_guard guard(r.lock);
        if (r.exitingThread == std::this_thread::get_id())
            return;
    }
    for (;;)
        ::pause();
}

} // namespace quorvel::ChildrenEndedAtExit
