#include "platform/process/ChildrenEndedAtExit.h"

#include "platform/process/ChildrenGuard.h"
#include "platform/process/PidFd.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <csignal>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel::ChildrenEndedAtExit {

namespace {

struct Registry {
    std::mutex lock;
    std::unordered_map<pid_t, int> signalByGroup;
    std::atomic<bool> exiting{false};
    std::thread::id exitingThread;
    // This process's end of the guard's socket and the guard itself; -1 until the first child
    // that ends with this process, or when no guard could be started.
    int guard = -1;
    int guardPidfd = -1;
    bool guardTried = false;
    int lastRequest = 0;
    // Set in the child of a fork, which may run nothing but system calls until its exec (another
    // thread may have held the allocator's locks at the fork): a fork that goes on without exec
    // (a test's stand-in parent) forgets its copy of the groups at its first use of the registry.
    bool copiedByFork = false;
};

std::atomic<bool> everyChild{false};

Registry &registry();

// A fork that goes on without exec (a test's stand-in parent) has children of its own: it starts
// with none to end and no guard, rather than the copy of this process's. Only system calls in
// the child's handler: every child this process starts runs it between its fork and its exec.
void lockForFork()
{
    registry().lock.lock();
}

void unlockAfterFork()
{
    registry().lock.unlock();
}

void startAfreshAfterFork()
{
    Registry &r = registry();
    if (r.guard >= 0)
        ::close(r.guard);
    if (r.guardPidfd >= 0)
        ::close(r.guardPidfd);
    r.guard = -1;
    r.guardPidfd = -1;
    r.guardTried = false;
    r.copiedByFork = true;
    r.lock.unlock();
}

// Called with the registry locked, before anything reads its groups.
void forgetWhatAForkCopied(Registry &r)
{
    if (!r.copiedByFork)
        return;
    r.signalByGroup.clear();
    r.copiedByFork = false;
}

// Never destroyed: the exit handler runs while static objects are being destroyed.
Registry &registry()
{
    static Registry *instance = [] {
        auto *made = new Registry;
        ::pthread_atfork(lockForFork, unlockAfterFork, startAfreshAfterFork);
        return made;
    }();
    return *instance;
}

// Called with the registry locked.
bool guardIsRunning(Registry &r)
{
    if (!r.guardTried) {
        r.guardTried = true;
        const ChildrenGuard::Started started = ChildrenGuard::start();
        r.guard = started.socket;
        if (started.pid > 0)
            r.guardPidfd = pidfd::open(started.pid).release();
    }
    if (r.guard < 0 || r.guardPidfd < 0)
        return false;
    return !pidfd::hasEnded(r.guardPidfd);
}

// Called with the registry locked. A guard that is gone (killed by someone) is left so: the
// exit handler still ends the groups when this process exits its way out.
void tell(Registry &r, const ChildrenGuard::Message &message, const QByteArray &bytes = {})
{
    if (r.guard < 0)
        return;
    QByteArray datagram(reinterpret_cast<const char *>(&message), sizeof message);
    datagram += bytes;
    ssize_t sent = 0;
    do
        sent = ::send(r.guard, datagram.constData(), std::size_t(datagram.size()), MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
}

void endEveryGroup()
{
    Registry &r = registry();
    const std::lock_guard guard(r.lock);
    forgetWhatAForkCopied(r);
    r.exitingThread = std::this_thread::get_id();
    r.exiting = true;
    if (guardIsRunning(r)) {
        // The guard ends each child with all it started, also what left the child's group.
        tell(r, ChildrenGuard::Message{.kind = ChildrenGuard::Message::Kind::endNow});
        char done = 0;
        ssize_t got = 0;
        do
            got = ::recv(r.guard, &done, 1, 0);
        while (got < 0 && errno == EINTR);
        if (got == 1)
            return;
    }
    for (const auto &[group, signal] : r.signalByGroup)
        ::killpg(group, signal);
}

void endAtExit()
{
    static std::once_flag handler;
    std::call_once(handler, [] { std::atexit(endEveryGroup); });
}

} // namespace

bool guardsEveryDescendant()
{
    Registry &r = registry();
    const std::lock_guard guard(r.lock);
    return guardIsRunning(r);
}

void startGuard()
{
    Registry &r = registry();
    const std::lock_guard guard(r.lock);
    guardIsRunning(r);
}

void add(pid_t processGroup, int signal)
{
    endAtExit();
    Registry &r = registry();
    const std::lock_guard guard(r.lock);
    forgetWhatAForkCopied(r);
    r.signalByGroup[processGroup] = signal;
    if (guardIsRunning(r))
        tell(r, ChildrenGuard::Message{.kind = ChildrenGuard::Message::Kind::endGroup, .group = processGroup, .signal = signal});
}

void remove(pid_t processGroup)
{
    Registry &r = registry();
    const std::lock_guard guard(r.lock);
    forgetWhatAForkCopied(r);
    if (r.signalByGroup.erase(processGroup) != 0)
        tell(r, ChildrenGuard::Message{.kind = ChildrenGuard::Message::Kind::keepGroup, .group = processGroup});
}

int sendWhenEnded(quint16 port, const QByteArray &request)
{
    endAtExit();
    Registry &r = registry();
    const std::lock_guard guard(r.lock);
    if (!guardIsRunning(r))
        return -1;
    const int number = ++r.lastRequest;
    tell(r, ChildrenGuard::Message{.kind = ChildrenGuard::Message::Kind::sendOnEnd, .request = number, .port = port}, request);
    return number;
}

void takeBack(int request)
{
    if (request < 0)
        return;
    Registry &r = registry();
    const std::lock_guard guard(r.lock);
    tell(r, ChildrenGuard::Message{.kind = ChildrenGuard::Message::Kind::keepRequest, .request = request});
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

void coverEveryChild()
{
    everyChild = true;
}

bool coversEveryChild()
{
    return everyChild.load();
}

} // namespace quorvel::ChildrenEndedAtExit
