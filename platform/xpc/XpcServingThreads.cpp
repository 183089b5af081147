#include "platform/xpc/XpcServingThreads.h"

#include "platform/foundation/PosixIO.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace quorvel::XpcServingThreads {

namespace {

// How long a thread without a connection waits for the next one before it ends.
constexpr std::chrono::seconds idleLifetime{30};

struct Listening {
    std::uint64_t id = 0;
    int descriptor = -1;
    std::shared_ptr<const std::function<void()>> acceptOne;
    int uses = 0;  // threads waiting on it or accepting from it
    bool stopped = false;
};

struct Threads {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable released;  // a listening socket's use ended
    std::deque<std::function<void()>> jobs;
    // Threads waiting for work; each takes a job, or the wait on the listening sockets, when it
    // wakes.
    std::size_t waiting = 0;
    std::vector<Listening> listening;
    std::uint64_t nextListening = 1;
    bool leading = false;  // a thread waits on the listening sockets
    int leaderWake = -1;   // ends that wait early, when a socket stops

    bool listeningOpen() const
    {
        return std::any_of(listening.begin(), listening.end(), [](const Listening &entry) { return !entry.stopped; });
    }
    // Jobs and a vacant wait on the listening sockets: each needs a thread.
    std::size_t needs() const { return jobs.size() + (!leading && listeningOpen() ? 1 : 0); }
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

void work();

// Wakes a waiting thread for the needs, or starts one when none is free. Called without the lock,
// with what was decided under it.
void provide(bool threadWaits)
{
    if (threadWaits)
        threads().wake.notify_one();
    else
        std::thread(work).detach();
}

void start(std::function<void()> job)
{
    Threads &t = threads();
    bool threadWaits = false;
    {
        std::lock_guard lock(t.mutex);
        t.jobs.push_back(std::move(job));
        // A woken thread counts as waiting until it takes its work, as that work counts as
        // needed: with at least as many waiting as needed, every need has its thread.
        threadWaits = t.waiting >= t.needs();
    }
    // Woken after the lock is let go, so the thread does not wake only to wait for the lock.
    provide(threadWaits);
}

// Waits on the listening sockets until one is ready or one stops; accepts from the ready one and
// serves what it offers, once another thread has been given the wait. Called and returns with
// the lock held.
void lead(Threads &t, std::unique_lock<std::mutex> &lock)
{
    t.leading = true;
    std::vector<pollfd> waits{{t.leaderWake, POLLIN, 0}};
    std::vector<std::uint64_t> ids;
    for (Listening &entry : t.listening) {
        if (entry.stopped)
            continue;
        ++entry.uses;
        waits.push_back({entry.descriptor, POLLIN, 0});
        ids.push_back(entry.id);
    }
    lock.unlock();
    // Without a wake descriptor a stop is noticed within a short wait.
    const int timeout = t.leaderWake < 0 ? 100 : -1;
    PosixIO::retryingInterrupted([&] { return ::poll(waits.data(), nfds_t(waits.size()), timeout); });
    if (waits[0].revents != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(t.leaderWake, &count, sizeof(count));
    }
    lock.lock();
    t.leading = false;
    std::uint64_t ready = 0;
    std::shared_ptr<const std::function<void()>> acceptOne;
    for (std::size_t index = 0; index < ids.size(); ++index) {
        Listening *entry = t.find(ids[index]);
        if (!acceptOne && waits[index + 1].revents != 0 && entry && !entry->stopped) {
            ready = ids[index];
            acceptOne = entry->acceptOne;
            continue;
        }
        t.release(ids[index]);
    }
    if (!acceptOne)
        return;
    const bool threadWaits = t.waiting >= t.needs();
    lock.unlock();
    provide(threadWaits);
    // What the accept function offers is served here, once the socket's use has ended.
    std::function<void()> serve;
    t_handedOn = &serve;
    t_accepting = ready;
    (*acceptOne)();
    t_accepting = 0;
    t_handedOn = nullptr;
    acceptOne.reset();
    lock.lock();
    t.release(ready);
    if (!serve)
        return;
    lock.unlock();
    serve();
    serve = nullptr;
    lock.lock();
}

void work()
{
    Threads &t = threads();
    std::unique_lock lock(t.mutex);
    for (;;) {
        if (t.jobs.empty()) {
            if (!t.leading && t.listeningOpen()) {
                lead(t, lock);
                continue;
            }
            ++t.waiting;
            const bool woken = t.wake.wait_for(lock, idleLifetime, [&t] { return t.needs() > 0; });
            --t.waiting;
            if (!woken)
                return;
            continue;
        }
        std::function<void()> job = std::move(t.jobs.front());
        t.jobs.pop_front();
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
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
    start(std::move(function));
}

std::uint64_t listen(int descriptor, std::function<void()> acceptOne)
{
    Threads &t = threads();
    bool threadWaits = false;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(t.mutex);
        if (t.leaderWake < 0)
            t.leaderWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        id = t.nextListening++;
        t.listening.push_back(Listening{id, descriptor, std::make_shared<const std::function<void()>>(std::move(acceptOne))});
        if (t.leading) {
            // The thread that waits takes the new socket into its wait.
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(t.leaderWake, &one, sizeof(one));
            return id;
        }
        threadWaits = t.waiting >= t.needs();
    }
    provide(threadWaits);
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
    if (entry->uses > 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(t.leaderWake, &one, sizeof(one));
    }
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
