#include "platform/foundation/ThreadPriority.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>

#include <csignal>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quorvel {

namespace {

id_t currentThreadId()
{
    return id_t(::syscall(SYS_gettid));
}

// Starts threads for callers of another priority than the process's. Made before main runs,
// on the first thread, so it has the process's priority; never destroyed, so a thread may be
// started however late the process is in its exit.
class ThreadStarter {
public:
    ThreadStarter() : m_pid(::getpid())
    {
        // The starter takes no signal meant for the process: a program that blocks a signal on
        // its threads to wait for it on one of them (an export's SIGTERM) would otherwise have it
        // delivered here, made before the program could block it, and be ended by its default.
        sigset_t all;
        sigset_t before;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &before);
        try {
            std::thread([this] { serve(); }).detach();
            m_running = true;
        } catch (const std::system_error &) {
            // Callers start their own threads, as they would without a starter.
        }
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }

    // False in a child forked from this process, where the starter's thread does not exist.
    bool servesThisProcess() const { return m_running && ::getpid() == m_pid; }

    void run(const std::function<void()> &starting)
    {
        Request request{starting, {}};
        // The thread started takes its caller's signal mask, as a thread the caller made would.
        ::pthread_sigmask(SIG_SETMASK, nullptr, &request.mask);
        std::unique_lock lock(m_mutex);
        m_requests.push_back(&request);
        m_arrived.notify_one();
        m_done.wait(lock, [&] { return request.done; });
        if (request.error)
            std::rethrow_exception(request.error);
    }

private:
    struct Request {
        const std::function<void()> &starting;
        sigset_t mask;
        std::exception_ptr error;
        bool done = false;
    };

    void serve()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_arrived.wait(lock, [&] { return !m_requests.empty(); });
            Request &request = *m_requests.front();
            m_requests.pop_front();
            lock.unlock();
            sigset_t idle;
            ::pthread_sigmask(SIG_SETMASK, &request.mask, &idle);
            try {
                request.starting();
            } catch (...) {
                request.error = std::current_exception();
            }
            ::pthread_sigmask(SIG_SETMASK, &idle, nullptr);
            lock.lock();
            request.done = true;
            m_done.notify_all();
        }
    }

    const pid_t m_pid;
    bool m_running = false;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::condition_variable m_done;
    std::deque<Request *> m_requests;
};

ThreadStarter &threadStarter()
{
    static auto *made = new ThreadStarter;
    return *made;
}

// Made while the process starts, not when first asked for: the first to ask may be lowered.
[[maybe_unused]] const bool starterMade = (threadStarter(), true);

// The process's nice value is its first thread's, named by the process ID.
std::optional<int> processNiceValue()
{
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, id_t(::getpid()));
    return errno == 0 ? std::optional<int>(nice) : std::nullopt;
}

} // namespace

std::optional<int> currentThreadNiceValue()
{
    // A nice value may be -1, so only errno tells a failure.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, currentThreadId());
    return errno == 0 ? std::optional<int>(nice) : std::nullopt;
}

void lowerCurrentThreadPriority(int niceSteps)
{
    const auto process = processNiceValue();
    const auto current = currentThreadNiceValue();
    if (!process || !current)
        return;
    const int wanted = std::min(19, *process + std::max(0, niceSteps));
    if (*current < wanted)
        (void)::setpriority(PRIO_PROCESS, currentThreadId(), wanted);
}

void moveCurrentThreadToIdleClass()
{
    sched_param none{};
    none.sched_priority = 0;
    (void)::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &none);
}

bool currentThreadIsInIdleClass()
{
    int policy = 0;
    sched_param parameters{};
    return ::pthread_getschedparam(::pthread_self(), &policy, &parameters) == 0 && policy == SCHED_IDLE;
}

void startThreadsAtProcessPriority(const std::function<void()> &starting)
{
    const auto process = processNiceValue();
    const auto current = currentThreadNiceValue();
    ThreadStarter &starter = threadStarter();
    // A thread of the process's priority starts its own: a new thread is named after it, as any
    // thread's is.
    if (!process || !current || (*current == *process && !currentThreadIsInIdleClass()) || !starter.servesThisProcess())
        starting();
    else
        starter.run(starting);
}

std::thread startThreadAtProcessPriority(std::function<void()> body)
{
    std::thread started;
    startThreadsAtProcessPriority([&] { started = std::thread(std::move(body)); });
    return started;
}

} // namespace quorvel
