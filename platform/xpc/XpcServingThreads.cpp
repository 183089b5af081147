#include "platform/xpc/XpcServingThreads.h"

#include "platform/foundation/PosixIO.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace quorvel::XpcServingThreads {

namespace {

// How long a thread without a connection waits for the next one before it ends.
constexpr std::chrono::seconds idleLifetime{30};
// The wait's name for the job wake; listening sockets are named by their ids, which start at 1.
constexpr std::uint64_t jobWakeName = 0;

struct Listening {
    std::uint64_t id = 0;
    int descriptor = -1;
    std::shared_ptr<const std::function<void()>> acceptOne;
    int uses = 0;  // threads accepting from it
    bool stopped = false;
};

// Every thread waits in an epoll set of its own, which holds the listening sockets and the job
// wake, each added as exclusive: the kernel wakes one waiting thread per arrival, so a connection
// is accepted and served by the thread it woke, with no hand-off between threads and nothing to
// arm again after each accept. The sets are changed only under the lock, so a socket that starts
// or stops listening is in every thread's set or in none.
struct Threads {
    std::mutex mutex;
    std::condition_variable released;  // a listening socket's use ended
    std::deque<std::function<void()>> jobs;
    std::vector<Listening> listening;
    std::uint64_t nextListening = 1;
    // Threads in (or on their way into) the wait. When the last one takes work while a socket
    // listens or a job waits, it starts another, so a ready socket or a job always has a waiter.
    std::size_t waiting = 0;
    int jobWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::vector<int> sets;  // of the threads that run

    static void add(int set, int descriptor, std::uint64_t name)
    {
        epoll_event event {};
        event.events = EPOLLIN | EPOLLEXCLUSIVE;
        event.data.u64 = name;
        ::epoll_ctl(set, EPOLL_CTL_ADD, descriptor, &event);
    }
    // The calling thread's set, holding the job wake and every socket that listens, or -1 when
    // no descriptor was left for it. Called with the lock held.
    int openSet()
    {
        const int set = ::epoll_create1(EPOLL_CLOEXEC);
        if (set < 0)
            return -1;
        if (jobWake >= 0)
            add(set, jobWake, jobWakeName);
        for (const Listening &entry : listening)
            if (!entry.stopped)
                add(set, entry.descriptor, entry.id);
        sets.push_back(set);
        return set;
    }
    // Called with the lock held.
    void closeSet(int set)
    {
        if (set < 0)
            return;
        sets.erase(std::find(sets.begin(), sets.end(), set));
        ::close(set);
    }

    bool listeningOpen() const
    {
        return std::any_of(listening.begin(), listening.end(), [](const Listening &entry) { return !entry.stopped; });
    }
    bool needsWaiter() const { return !jobs.empty() || listeningOpen(); }
    Listening *find(std::uint64_t id)
    {
        const auto found = std::find_if(listening.begin(), listening.end(), [id](const Listening &entry) { return entry.id == id; });
        return found == listening.end() ? nullptr : &*found;
    }
    void release(std::uint64_t id)
    {
        Listening *entry = find(id);
        if (!entry || --entry->uses > 0)
            return;
        if (entry->stopped)
            listening.erase(listening.begin() + (entry - listening.data()));
        released.notify_all();
    }
    void signalJob() const
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(jobWake, &one, sizeof(one));
    }
};

// Never destroyed: a condition variable torn down at exit would wait for the threads that
// wait on it.
Threads &threads()
{
    static Threads *const shared = new Threads;
    return *shared;
}

// While an accept function runs: where run() leaves the first function it is given.
thread_local std::function<void()> *t_handedOn = nullptr;
// The listening socket whose accept function this thread runs.
thread_local std::uint64_t t_accepting = 0;
// Whether this thread's accept function has had another thread take its place in the wait.
thread_local bool t_replaced = false;

void work();

void startThread()
{
    std::thread(work).detach();
}

// For a thread leaving the wait to work: when it was the last waiter and a socket listens or a
// job waits, it starts another; else a job left waiting wakes a waiter. Called with the lock
// held, which it may let go for a while.
void keepAWaiter(Threads &t, std::unique_lock<std::mutex> &lock)
{
    if (t.waiting == 0 && t.needsWaiter()) {
        ++t.waiting;
        lock.unlock();
        startThread();
        lock.lock();
    } else if (!t.jobs.empty()) {
        t.signalJob();
    }
}

// Accepts one connection from the ready socket and serves what its accept function offers, on
// this thread, with another thread waiting in its place from the moment the connection is taken.
// Called and returns with the lock held.
void acceptFrom(Threads &t, std::unique_lock<std::mutex> &lock, std::uint64_t id)
{
    Listening *entry = t.find(id);
    // Stopped since the wait reported it.
    if (!entry || entry->stopped) {
        keepAWaiter(t, lock);
        return;
    }
    ++entry->uses;
    std::shared_ptr<const std::function<void()>> acceptOne = entry->acceptOne;
    lock.unlock();
    std::function<void()> serve;
    t_handedOn = &serve;
    t_accepting = id;
    t_replaced = false;
    (*acceptOne)();
    t_accepting = 0;
    t_handedOn = nullptr;
    acceptOne.reset();
    lock.lock();
    t.release(id);
    // An accept function that found no connection, or never said it took one.
    if (!std::exchange(t_replaced, false))
        keepAWaiter(t, lock);
    if (!serve)
        return;
    lock.unlock();
    serve();
    serve = nullptr;
    lock.lock();
}

// Waits for a listening socket to be ready or for a job. Called and returns with the lock held:
// the ready socket's id, or 0 (a job may wait, or nothing: a wake for a socket that has stopped,
// or the idle lifetime's end, when `idle` is set).
std::uint64_t waitForWork(Threads &t, int set, std::unique_lock<std::mutex> &lock, bool &idle)
{
    lock.unlock();
    epoll_event ready {};
    const auto timeout = int(std::chrono::milliseconds(idleLifetime).count());
    const int count = set < 0 ? -1 : PosixIO::retryingInterrupted([&] { return ::epoll_wait(set, &ready, 1, timeout); });
    if (count < 0) {
        // No set (descriptors ran out when it was made): jobs are looked at again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } else if (count > 0 && ready.data.u64 == jobWakeName) {
        std::uint64_t posts = 0;
        [[maybe_unused]] const ssize_t read = ::read(t.jobWake, &posts, sizeof(posts));
    }
    lock.lock();
    idle = count == 0;
    if (count <= 0 || ready.data.u64 == jobWakeName)
        return 0;
    const Listening *entry = t.find(ready.data.u64);
    return entry && !entry->stopped ? entry->id : 0;
}

void work()
{
    // Named once, as it starts: the kernel takes 15 bytes at most.
    ::pthread_setname_np(::pthread_self(), "quorvel.xpc.srv");
    Threads &t = threads();
    std::unique_lock lock(t.mutex);
    const int set = t.openSet();
    // Counted as waiting from the start (by the thread that started this one) and between its
    // pieces of work.
    for (;;) {
        std::uint64_t accepting = 0;
        if (t.jobs.empty()) {
            bool idle = false;
            accepting = waitForWork(t, set, lock, idle);
            if (accepting == 0 && t.jobs.empty()) {
                // Idle for its lifetime: ends, unless it is the last waiter of a listening socket.
                if (idle && (t.waiting > 1 || !t.listeningOpen())) {
                    --t.waiting;
                    t.closeSet(set);
                    return;
                }
                continue;
            }
        }
        std::function<void()> job;
        if (accepting == 0) {
            job = std::move(t.jobs.front());
            t.jobs.pop_front();
        }
        // Out of the wait: the last waiter starts another while a socket listens or a job waits,
        // and a job left waiting wakes a waiter. A thread that accepts starts it only once the
        // connection is taken, so that the new waiter never finds the socket still ready for the
        // connection this thread takes, and wakes for nothing.
        --t.waiting;
        if (job) {
            keepAWaiter(t, lock);
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
        } else {
            acceptFrom(t, lock, accepting);
        }
        ++t.waiting;
    }
}

} // namespace

void run(std::function<void()> function)
{
    if (t_handedOn && !*t_handedOn) {
        *t_handedOn = std::move(function);
        t_handedOn = nullptr;
        return;
    }
    Threads &t = threads();
    bool startOne = false;
    {
        std::lock_guard lock(t.mutex);
        t.jobs.push_back(std::move(function));
        if (t.waiting == 0) {
            ++t.waiting;
            startOne = true;
        } else {
            t.signalJob();
        }
    }
    if (startOne)
        startThread();
}

void acceptedOne()
{
    if (t_accepting == 0 || std::exchange(t_replaced, true))
        return;
    Threads &t = threads();
    std::unique_lock lock(t.mutex);
    keepAWaiter(t, lock);
}

std::uint64_t listen(int descriptor, std::function<void()> acceptOne)
{
    Threads &t = threads();
    bool startOne = false;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(t.mutex);
        id = t.nextListening++;
        t.listening.push_back(Listening{id, descriptor, std::make_shared<const std::function<void()>>(std::move(acceptOne))});
        for (const int set : t.sets)
            Threads::add(set, descriptor, id);
        if (t.waiting == 0) {
            ++t.waiting;
            startOne = true;
        }
    }
    if (startOne)
        startThread();
    return id;
}

void stopListening(std::uint64_t listening)
{
    Threads &t = threads();
    std::unique_lock lock(t.mutex);
    Listening *entry = t.find(listening);
    if (!entry)
        return;
    entry->stopped = true;
    // Out of every wait at once; a waiter the socket woke already finds it stopped.
    for (const int set : t.sets)
        ::epoll_ctl(set, EPOLL_CTL_DEL, entry->descriptor, nullptr);
    // The caller's own use, when it stops the socket from its accept function, ends after it.
    const int own = t_accepting == listening ? 1 : 0;
    t.released.wait(lock, [&] {
        const Listening *current = t.find(listening);
        return !current || current->uses <= own;
    });
    if (const Listening *current = t.find(listening); current && current->uses == 0)
        t.listening.erase(t.listening.begin() + (current - t.listening.data()));
}

} // namespace quorvel::XpcServingThreads
