#include "platform/process/ChildrenGuard.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <linux/close_range.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quorvel::ChildrenGuard {

namespace {

// The guard is a fork of this process that never runs its code: only system calls from here
// on (another thread may have held any lock at the fork), and nothing AddressSanitizer would
// have to know about, as its lists live in memory of the guard's own.
#define QUORVEL_GUARD_CODE __attribute__((no_sanitize_address))

// A list of numbers in pages of the guard's own, grown as needed.
struct PidList {
    pid_t *items = nullptr;
    std::size_t count = 0;
    std::size_t capacity = 0;
};

QUORVEL_GUARD_CODE bool append(PidList &list, pid_t value)
{
    if (list.count == list.capacity) {
        const std::size_t grown = list.capacity == 0 ? std::size_t(::sysconf(_SC_PAGESIZE)) / sizeof(pid_t) : 2 * list.capacity;
        void *memory = list.items == nullptr
            ? ::mmap(nullptr, grown * sizeof(pid_t), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
            : ::mremap(list.items, list.capacity * sizeof(pid_t), grown * sizeof(pid_t), MREMAP_MAYMOVE);
        if (memory == MAP_FAILED)
            return false;
        list.items = static_cast<pid_t *>(memory);
        list.capacity = grown;
    }
    list.items[list.count++] = value;
    return true;
}

QUORVEL_GUARD_CODE bool contains(const PidList &list, pid_t value)
{
    for (std::size_t i = 0; i < list.count; ++i)
        if (list.items[i] == value)
            return true;
    return false;
}

QUORVEL_GUARD_CODE long parseNumber(const char *&at, const char *end)
{
    while (at < end && *at == ' ')
        ++at;
    long value = 0;
    bool negative = at < end && *at == '-';
    if (negative)
        ++at;
    while (at < end && *at >= '0' && *at <= '9')
        value = value * 10 + (*at++ - '0');
    return negative ? -value : value;
}

// The parent, process group and session of a process, from its stat line (after the name in
// parentheses, which may hold anything, the last ")" of the line).
QUORVEL_GUARD_CODE bool readLinks(const char *pidName, pid_t &parent, pid_t &group, pid_t &session)
{
    char path[64] = "/proc/";
    std::size_t length = 6;
    for (const char *c = pidName; *c && length < sizeof path - 6; ++c)
        path[length++] = *c;
    std::memcpy(path + length, "/stat", 6);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char line[1024];
    const ssize_t got = ::read(fd, line, sizeof line);
    ::close(fd);
    if (got <= 0)
        return false;
    const char *end = line + got;
    const char *close = nullptr;
    for (const char *c = line; c < end; ++c)
        if (*c == ')')
            close = c;
    if (!close || close + 3 >= end)
        return false;
    const char *at = close + 3; // past ") " and the state letter
    parent = pid_t(parseNumber(at, end));
    group = pid_t(parseNumber(at, end));
    session = pid_t(parseNumber(at, end));
    return true;
}

// Adds to `tree`, stopped so that none of them starts another, every process whose parent is in
// it or whose group or session is one of the leaders'; gives whether it found any new one.
QUORVEL_GUARD_CODE bool stopMore(PidList &tree, const PidList &leaders)
{
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0)
        return false;
    bool found = false;
    alignas(8) char buffer[16384];
    for (;;) {
        const long got = ::syscall(SYS_getdents64, proc, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (long offset = 0; offset < got;) {
            const auto *entry = reinterpret_cast<const struct dirent64 *>(buffer + offset);
            offset += entry->d_reclen;
            const char *name = entry->d_name;
            if (*name < '1' || *name > '9')
                continue;
            const char *at = name;
            const pid_t pid = pid_t(parseNumber(at, name + 32));
            pid_t parent = 0, group = 0, session = 0;
            if (contains(tree, pid) || !readLinks(name, parent, group, session))
                continue;
            if (contains(tree, parent) || contains(leaders, group) || contains(leaders, session)) {
                ::kill(pid, SIGSTOP);
                found = append(tree, pid) || found;
            }
        }
    }
    ::close(proc);
    return found;
}

QUORVEL_GUARD_CODE void endEvery(const Message *groups, std::size_t count)
{
    PidList leaders;
    PidList tree;
    for (std::size_t i = 0; i < count; ++i) {
        if (groups[i].signal != SIGKILL) {
            // A child given a signal it may handle ends its own way, with its group.
            ::kill(-groups[i].group, groups[i].signal);
            continue;
        }
        ::kill(-groups[i].group, SIGSTOP);
        append(leaders, groups[i].group);
        append(tree, groups[i].group);
    }
    // Stopped as they are found, a few rounds find every process that was still being started.
    for (int round = 0; round < 64 && stopMore(tree, leaders); ++round) {
    }
    for (std::size_t i = 0; i < leaders.count; ++i)
        ::kill(-leaders.items[i], SIGKILL);
    for (std::size_t i = 0; i < tree.count; ++i)
        ::kill(tree.items[i], SIGKILL);
    if (leaders.items)
        ::munmap(leaders.items, leaders.capacity * sizeof(pid_t));
    if (tree.items)
        ::munmap(tree.items, tree.capacity * sizeof(pid_t));
}

// One request to send at the end, in pages of its own.
struct Request {
    int number;
    unsigned short port;
    char *bytes;
    std::size_t length;
    std::size_t mapped;
};

QUORVEL_GUARD_CODE void *pages(std::size_t bytes)
{
    void *memory = ::mmap(nullptr, bytes == 0 ? 1 : bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

QUORVEL_GUARD_CODE int connectToLoopback(unsigned short port)
{
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&v4), sizeof v4) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    // "localhost" may be the IPv6 loopback alone.
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    v6.sin6_addr = in6addr_loopback;
    fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&v6), sizeof v6) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Sends the request and waits for the beginning of its answer (the service acts on a whole
// request; the answer only says it has), as long as a launcher call is given.
QUORVEL_GUARD_CODE void send(const Request &request)
{
    const int fd = connectToLoopback(request.port);
    if (fd < 0)
        return;
    std::size_t sent = 0;
    while (sent < request.length) {
        const ssize_t count = ::send(fd, request.bytes + sent, request.length - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        sent += std::size_t(count);
    }
    pollfd answer{fd, POLLIN, 0};
    if (sent == request.length && ::poll(&answer, 1, 60'000) > 0) {
        char ignored[512];
        [[maybe_unused]] const ssize_t read = ::recv(fd, ignored, sizeof ignored, 0);
    }
    ::close(fd);
}

QUORVEL_GUARD_CODE void sendEvery(Request *requests, std::size_t &count)
{
    for (std::size_t i = 0; i < count; ++i) {
        send(requests[i]);
        ::munmap(requests[i].bytes, requests[i].mapped);
    }
    count = 0;
}

[[noreturn]] QUORVEL_GUARD_CODE void guard(int socket)
{
    // Signals meant for this process or its job (a terminal's interrupt, a service manager's
    // stop) are this process's to handle: the guard waits for it to be gone either way. Faults
    // keep their default, so a broken guard ends instead of spinning.
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal == SIGKILL || signal == SIGSTOP)
            continue;
        const bool fault = signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL || signal == SIGABRT
            || signal == SIGTRAP || signal == SIGSYS || signal == SIGCHLD;
        ::sigaction(signal, fault ? &defaults : &ignored, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // A group of its own, so that a signal to this process's group leaves it to do its work;
    // no folder and no descriptor of this process kept busy.
    ::setpgid(0, 0);
    ::prctl(PR_SET_NAME, "quorvel-guard", 0, 0, 0);
    [[maybe_unused]] const int rooted = ::chdir("/");
    if (socket != 3) {
        ::dup2(socket, 3);
        socket = 3;
    }
    const int null = ::open("/dev/null", O_RDWR);
    for (int stream = 0; stream < 3; ++stream)
        if (null >= 0)
            ::dup2(null, stream);
    ::syscall(SYS_close_range, 4U, ~0U, 0U);

    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    std::size_t capacity = page / sizeof(Message);
    auto *groups = static_cast<Message *>(pages(capacity * sizeof(Message)));
    std::size_t requestCapacity = page / sizeof(Request);
    auto *requests = static_cast<Request *>(pages(requestCapacity * sizeof(Request)));
    if (!groups || !requests)
        ::_exit(1);
    std::size_t count = 0;
    std::size_t requestCount = 0;
    for (;;) {
        // The length of the next message, its bytes left where they are.
        const ssize_t length = ::recv(socket, nullptr, 0, MSG_PEEK | MSG_TRUNC);
        if (length < 0 && errno == EINTR)
            continue;
        if (length < ssize_t(sizeof(Message))) {
            // The other end closed: the process is gone, however it ended.
            endEvery(groups, count);
            sendEvery(requests, requestCount);
            ::_exit(0);
        }
        auto *received = static_cast<char *>(pages(std::size_t(length)));
        if (!received || ::recv(socket, received, std::size_t(length), 0) != length) {
            endEvery(groups, count);
            sendEvery(requests, requestCount);
            ::_exit(1);
        }
        Message message;
        std::memcpy(&message, received, sizeof message);
        using Kind = Message::Kind;
        if (message.kind == Kind::sendOnEnd) {
            if (requestCount == requestCapacity) {
                void *grown = ::mremap(requests, requestCapacity * sizeof(Request), 2 * requestCapacity * sizeof(Request),
                                       MREMAP_MAYMOVE);
                if (grown == MAP_FAILED) {
                    ::munmap(received, std::size_t(length));
                    continue;
                }
                requests = static_cast<Request *>(grown);
                requestCapacity *= 2;
            }
            // The request's bytes are moved to the front of its own pages.
            const std::size_t bytes = std::size_t(length) - sizeof message;
            std::memmove(received, received + sizeof message, bytes);
            requests[requestCount++] = Request{message.request, message.port, received, bytes, std::size_t(length)};
            continue;
        }
        ::munmap(received, std::size_t(length));
        if (message.kind == Kind::keepRequest) {
            for (std::size_t i = 0; i < requestCount; ++i) {
                if (requests[i].number == message.request) {
                    ::munmap(requests[i].bytes, requests[i].mapped);
                    requests[i] = requests[--requestCount];
                    break;
                }
            }
            continue;
        }
        if (message.kind == Kind::endNow) {
            endEvery(groups, count);
            count = 0;
            const char done = 1;
            ::send(socket, &done, 1, MSG_NOSIGNAL);
            sendEvery(requests, requestCount);
            continue;
        }
        std::size_t at = 0;
        while (at < count && groups[at].group != message.group)
            ++at;
        if (message.kind == Kind::keepGroup) {
            if (at < count)
                groups[at] = groups[--count];
            continue;
        }
        if (at == count) {
            if (count == capacity) {
                void *grown = ::mremap(groups, capacity * sizeof(Message), 2 * capacity * sizeof(Message), MREMAP_MAYMOVE);
                if (grown == MAP_FAILED) {
                    endEvery(groups, count);
                    ::_exit(1);
                }
                groups = static_cast<Message *>(grown);
                capacity *= 2;
            }
            ++count;
        }
        groups[at] = message;
    }
}

} // namespace

Started start()
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return {};
    // A fork of the kernel's alone: the fork handlers of this process (which lock what the
    // caller holds) have nothing to do for a guard that runs no code of theirs.
    const pid_t pid = pid_t(::syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr));
    if (pid == 0)
        guard(pair[1]);
    ::close(pair[1]);
    if (pid < 0) {
        ::close(pair[0]);
        return {};
    }
    return {pair[0], pid};
}

} // namespace quorvel::ChildrenGuard
