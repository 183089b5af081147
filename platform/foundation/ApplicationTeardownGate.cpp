#include "platform/foundation/ApplicationTeardownGate.h"

#include <QCoreApplication>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace quorvel::ApplicationTeardownGate {

namespace {

struct Gate {
    std::mutex mutex;
    std::condition_variable finished;
    int running = 0;
    // Written under the mutex, read without it: work asks between the packets it decodes, on
    // threads of the scheduler's idle class too, which would hold the mutex up when preempted.
    std::atomic<bool> closed{false};
};

Gate &gate()
{
    static auto *made = new Gate; // never destroyed: workers may still ask it during exit
    return *made;
}

void closeAndWait()
{
    Gate &g = gate();
    std::unique_lock lock(g.mutex);
    g.closed = true;
    g.finished.wait(lock, [&] { return g.running == 0; });
}

// Run as each application object is made, so that the gate closes with it even when the first
// work only starts during its teardown, and opens again for a process that makes a new one. The
// GUI application runs its post routines before it takes the platform down.
void closeWithTheApplication()
{
    {
        Gate &g = gate();
        const std::lock_guard lock(g.mutex);
        g.closed = false;
    }
    qAddPostRoutine(closeAndWait);
}
Q_COREAPP_STARTUP_FUNCTION(closeWithTheApplication)

} // namespace

Pass::Pass(Pass &&other) noexcept
    : m_held(other.m_held)
{
    other.m_held = false;
}

Pass::~Pass()
{
    if (!m_held)
        return;
    Gate &g = gate();
    const std::lock_guard lock(g.mutex);
    if (--g.running == 0)
        g.finished.notify_all();
}

std::optional<Pass> enter()
{
    Gate &g = gate();
    const std::lock_guard lock(g.mutex);
    if (g.closed)
        return std::nullopt;
    ++g.running;
    return Pass();
}

bool isClosing()
{
    return gate().closed.load();
}

} // namespace quorvel::ApplicationTeardownGate
