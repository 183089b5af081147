/*
 * Watches a kernel pressure trigger on a separate thread and passes each event to a serial queue.
 * The constructor arms the trigger and starts the thread; cancel() wakes that thread through an
 * eventfd, joins it and only then closes both descriptors.
 */
#include "shared/process/MemoryPressureSource.h"

#include "platform/foundation/PosixIO.h"
#include "platform/foundation/SerialQueue.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace quorvel {

namespace {

constexpr char kTrigger[] = "some 150000 2000000";

} // namespace

MemoryPressureSource::MemoryPressureSource(SerialQueue &queue, std::function<void()> handler)
    : m_queue(queue), m_handler(std::move(handler))
{
    UniqueFd trigger(::open("/proc/pressure/memory", O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!trigger.isValid() || ::write(trigger.get(), kTrigger, std::strlen(kTrigger) + 1) < 0)
        return;
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.isValid())
        return;
    // Members are set only once both descriptors are good, so after a failure isWatching() is
    // false and cancel() has no thread to join. The thread starts last because watch() reads them.
    m_triggerFd = std::move(trigger);
    m_wakeFd = std::move(wake);
    m_thread = std::thread([this] { watch(); });
}

MemoryPressureSource::~MemoryPressureSource()
{
    cancel();
}

void MemoryPressureSource::cancel()
{
    if (m_thread.joinable()) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd.get(), &one, sizeof one);
        // The join comes before the resets, since the watcher still polls these descriptors.
        m_thread.join();
    }
    m_triggerFd.reset();
    m_wakeFd.reset();
}

void MemoryPressureSource::watch()
{
    for (;;) {
        pollfd fds[2] = {{m_triggerFd.get(), POLLPRI, 0}, {m_wakeFd.get(), POLLIN, 0}};
        if (PosixIO::retryingInterrupted([&] { return ::poll(fds, 2, -1); }) < 0)
            return;
        // Checked before the pressure event, so one that arrives together with the wake-up is
        // dropped.
        if (fds[1].revents != 0 || (fds[0].revents & (POLLERR | POLLNVAL)))
            return;
        if (fds[0].revents & POLLPRI)
            m_queue.post(m_handler);
    }
}

} // namespace quorvel
