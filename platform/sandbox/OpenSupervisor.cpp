#include "platform/sandbox/OpenSupervisor.h"

#include "platform/sandbox/Sandbox.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>
#include <variant>

#include <fcntl.h>
#include <linux/openat2.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace quorvel {

namespace {

std::string canonical(const QString &path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? std::string() : QFile::encodeName(resolved).toStdString();
}

bool beneath(const std::string &path, const std::string &root)
{
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

bool beneathAny(const std::string &path, const std::vector<std::string> &roots)
{
    return std::any_of(roots.begin(), roots.end(), [&](const std::string &root) { return beneath(path, root); });
}

// Where an open descriptor's file lies now, as the kernel names it; empty for what has no path.
std::string whereItLies(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::string path(PATH_MAX, '\0');
    const ssize_t length = ::readlink(link, path.data(), path.size());
    if (length <= 0 || std::size_t(length) >= path.size() || path[0] != '/')
        return {};
    path.resize(std::size_t(length));
    return path;
}

enum class Access { read, write, createIn, pathOnly };

// The judgement of one opened file: 0, or the errno the child gets.
int judge(const OpenRules &rules, int fd, Access access)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return EACCES;
    const std::string path = whereItLies(fd);
    // This process's own /proc is never the child's: what the child reads there is left to the
    // kernel, or refused.
    if (path.empty() || beneath(path, "/proc"))
        return EACCES;
    if (access == Access::pathOnly)
        return 0;
    const bool writable = beneathAny(path, rules.writeRoots);
    const bool readable = writable || beneathAny(path, rules.readRoots);
    if (S_ISDIR(info.st_mode)) {
        if (access == Access::createIn)
            return writable ? 0 : EACCES;
        if (access == Access::write)
            return EISDIR;
        return readable || beneathAny(path, rules.systemRoots) ? 0 : EACCES;
    }
    if (access == Access::createIn)
        return ENOTDIR;
    if (S_ISREG(info.st_mode)) {
        // A file named by its identity is read whatever its links and wherever it lies; below the
        // workspace and the private folders a file has one name; the system's and the tool's own
        // files are read whatever their links.
        const bool named = std::any_of(rules.readFiles.begin(), rules.readFiles.end(), [&](const OpenRules::Identity &file) {
            return file.device == info.st_dev && file.inode == info.st_ino;
        });
        if (named && access == Access::read)
            return 0;
        if (readable)
            return info.st_nlink == 1 && (writable || access == Access::read) ? 0 : EACCES;
        return access == Access::read && beneathAny(path, rules.systemRoots) ? 0 : EACCES;
    }
    if (S_ISCHR(info.st_mode)) {
        if (path == "/dev/null")
            return 0;
        const bool source = path == "/dev/zero" || path == "/dev/urandom" || path == "/dev/random";
        return source && access == Access::read ? 0 : EACCES;
    }
    // A FIFO the agent made, read only: whatever comes through it is the agent's own.
    if (S_ISFIFO(info.st_mode))
        return readable && access == Access::read && info.st_nlink == 1 ? 0 : EACCES;
    return EACCES;
}

struct Call {
    int folder;
    std::uint64_t path;
    int flags;
    mode_t mode;
};

std::optional<Call> callOf(const seccomp_notif &request)
{
    const auto &args = request.data.args;
    switch (request.data.nr) {
    case SYS_open: return Call{AT_FDCWD, args[0], int(args[1]), mode_t(args[2])};
    case SYS_openat: return Call{int(args[0]), args[1], int(args[2]), mode_t(args[3])};
    case SYS_creat: return Call{AT_FDCWD, args[0], O_CREAT | O_WRONLY | O_TRUNC, mode_t(args[1])};
    default: return std::nullopt;
    }
}

// The name the child passed, read from its memory a page at a time up to its end; or the errno.
std::variant<std::string, int> childName(pid_t pid, std::uint64_t address)
{
    static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    std::string name;
    char buffer[4096];
    while (name.size() < PATH_MAX) {
        const std::uint64_t at = address + name.size();
        const std::size_t wanted = std::min({page - std::size_t(at % page), sizeof buffer, std::size_t(PATH_MAX) - name.size()});
        iovec local{buffer, wanted};
        iovec remote{reinterpret_cast<void *>(at), wanted};
        const ssize_t got = ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
        if (got <= 0)
            return EFAULT;
        if (const void *end = std::memchr(buffer, '\0', std::size_t(got))) {
            name.append(buffer, std::size_t(static_cast<const char *>(end) - buffer));
            return name;
        }
        name.append(buffer, std::size_t(got));
    }
    return ENAMETOOLONG;
}

// The folder a relative name starts from: the child's working folder, or the folder it names
// by descriptor. Invalid for an absolute name.
std::variant<UniqueFd, int> startingFolder(pid_t pid, int folder, const std::string &name)
{
    if (name.front() == '/')
        return UniqueFd();
    char path[64];
    if (folder == AT_FDCWD)
        std::snprintf(path, sizeof path, "/proc/%d/cwd", int(pid));
    else
        std::snprintf(path, sizeof path, "/proc/%d/fd/%d", int(pid), folder);
    UniqueFd start(::open(path, O_PATH | O_CLOEXEC));
    if (!start.isValid())
        return folder == AT_FDCWD ? ESRCH : EBADF;
    return start;
}

// The name resolved from the folder as the kernel would, without following /proc's magic links
// (this process's descriptors are not the child's), as a handle of its own.
UniqueFd resolved(int folder, const std::string &name, std::uint64_t flags)
{
    open_how how{};
    how.flags = flags | O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_NO_MAGICLINKS;
    return UniqueFd(int(::syscall(SYS_openat2, folder >= 0 ? folder : AT_FDCWD, name.c_str(), &how, sizeof how)));
}

// What the child gets: a descriptor to hand it, the errno, or its call let through to the kernel.
struct Answer {
    UniqueFd file;
    int error = 0;
    bool letThrough = false;
    // A FIFO opened without waiting, to be handed over once a writer comes.
    bool waitsForWriter = false;
};

Answer failed(int error)
{
    return Answer{UniqueFd(), error};
}

UniqueFd reopened(int handle, int flags)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", handle);
    return UniqueFd(::open(path, (flags & ~(O_CREAT | O_EXCL | O_NOFOLLOW)) | O_CLOEXEC));
}

// The open of an existing file through its judged handle.
Answer openExisting(const OpenRules &rules, UniqueFd handle, int flags)
{
    struct stat info {};
    if (::fstat(handle.get(), &info) != 0)
        return failed(EACCES);
    if (flags & O_PATH) {
        if (const int refusal = judge(rules, handle.get(), Access::pathOnly))
            return failed(refusal);
        return Answer{std::move(handle)};
    }
    if (S_ISLNK(info.st_mode))
        return failed(ELOOP); // O_NOFOLLOW on a link
    if (S_ISDIR(info.st_mode) && (flags & O_CREAT))
        return failed(EISDIR);
    const int mode = flags & O_ACCMODE;
    const bool writes = mode == O_WRONLY || mode == O_RDWR || (flags & O_TRUNC);
    if (const int refusal = judge(rules, handle.get(), writes ? Access::write : Access::read))
        return failed(refusal);
    const bool fifo = S_ISFIFO(info.st_mode);
    // A FIFO opened for reading waits for a writer: here it is opened at once and handed over
    // when one comes, so that a FIFO never holds this thread.
    Answer answer{reopened(handle.get(), fifo ? flags | O_NONBLOCK : flags)};
    if (!answer.file.isValid())
        return failed(errno);
    answer.waitsForWriter = fifo && !(flags & O_NONBLOCK);
    return answer;
}

// A new file in the folder the name leads to, made here and never one that appeared meanwhile.
std::variant<Answer, int> openNew(const OpenRules &rules, int start, const std::string &name, int flags, mode_t mode)
{
    if (name.back() == '/')
        return failed(EISDIR);
    const std::size_t slash = name.rfind('/');
    const std::string folderName = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    const std::string fileName = slash == std::string::npos ? name : name.substr(slash + 1);
    const UniqueFd folder = resolved(start, folderName, O_DIRECTORY);
    if (!folder.isValid())
        return failed(errno);
    if (const int refusal = judge(rules, folder.get(), Access::createIn))
        return failed(refusal);
    UniqueFd file(::openat(folder.get(), fileName.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (file.isValid())
        return Answer{std::move(file)};
    return errno;
}

Answer openFor(const OpenRules &rules, int start, const std::string &name, int flags, mode_t mode)
{
    flags &= ~O_CLOEXEC;
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        const UniqueFd folder = resolved(start, name, O_DIRECTORY);
        if (!folder.isValid())
            return failed(errno);
        if (const int refusal = judge(rules, folder.get(), Access::createIn))
            return failed(refusal);
        UniqueFd file(::openat(folder.get(), ".", flags | O_CLOEXEC, mode));
        return file.isValid() ? Answer{std::move(file)} : failed(errno);
    }
    const bool exclusive = (flags & O_CREAT) && (flags & O_EXCL);
    // A name that appears between the two tries is judged again as what it is.
    for (int attempt = 0; attempt < 8; ++attempt) {
        UniqueFd handle = resolved(start, name, (flags & (O_NOFOLLOW | O_DIRECTORY)) | (exclusive ? O_NOFOLLOW : 0));
        if (handle.isValid())
            return exclusive ? failed(EEXIST) : openExisting(rules, std::move(handle), flags);
        if (errno != ENOENT || !(flags & O_CREAT))
            return failed(errno);
        auto made = openNew(rules, start, name, flags, mode);
        if (Answer *answer = std::get_if<Answer>(&made))
            return std::move(*answer);
        const int error = std::get<int>(made);
        if (error != EEXIST || exclusive)
            return failed(error);
    }
    return failed(EACCES);
}

bool startsWithProc(const std::string &name)
{
    return name == "/proc" || name.rfind("/proc/", 0) == 0;
}

Answer answerFor(const OpenRules &rules, int listener, const seccomp_notif &request)
{
    // No socket is one the child may reach: a Unix socket by its path or an abstract name leads
    // to a program outside (a sound server, a display, a session bus) whatever file rules hold.
    if (request.data.nr == SYS_connect)
        return failed(EACCES);
    const std::optional<Call> call = callOf(request);
    if (!call)
        return failed(ENOSYS);
    auto name = childName(pid_t(request.pid), call->path);
    if (const int *error = std::get_if<int>(&name))
        return failed(*error);
    const std::string &text = std::get<std::string>(name);
    if (text.empty())
        return failed(ENOENT);
    if (rules.procLeftToKernel && startsWithProc(text))
        return Answer{UniqueFd(), 0, true};
    auto start = startingFolder(pid_t(request.pid), call->folder, text);
    if (const int *error = std::get_if<int>(&start))
        return failed(*error);
    // The child's number named the child while its folder was taken.
    std::uint64_t id = request.id;
    if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &id) != 0)
        return failed(ESRCH);
    const UniqueFd &folder = std::get<UniqueFd>(start);
    return openFor(rules, folder.isValid() ? folder.get() : -1, text, call->flags, call->mode);
}

void respond(int listener, std::uint64_t id, const Answer &answer, bool closeOnExec, std::size_t responseSize)
{
    std::vector<std::uint8_t> buffer(std::max(responseSize, sizeof(seccomp_notif_resp)), 0);
    auto *response = reinterpret_cast<seccomp_notif_resp *>(buffer.data());
    response->id = id;
    if (answer.file.isValid()) {
        seccomp_notif_addfd add{};
        add.id = id;
        add.flags = SECCOMP_ADDFD_FLAG_SEND;
        add.srcfd = std::uint32_t(answer.file.get());
        add.newfd_flags = closeOnExec ? O_CLOEXEC : 0;
        if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_ADDFD, &add) >= 0 || errno != EINVAL)
            return;
        // A kernel before 5.14 adds the descriptor and is told its number in a second step.
        add.flags = 0;
        const int added = ::ioctl(listener, SECCOMP_IOCTL_NOTIF_ADDFD, &add);
        if (added < 0)
            response->error = -EACCES;
        else
            response->val = added;
    } else if (answer.letThrough) {
        response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    } else {
        response->error = -answer.error;
    }
    ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, response);
}

struct Sizes {
    std::size_t request = sizeof(seccomp_notif);
    std::size_t response = sizeof(seccomp_notif_resp);
};

Sizes notificationSizes()
{
    seccomp_notif_sizes sizes{};
    if (::syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0)
        return {};
    return {std::max<std::size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)),
            std::max<std::size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp))};
}

// One child's supervision: the listener, and the FIFO opens waiting for their writers.
class Supervision {
public:
    Supervision(UniqueFd listener, std::shared_ptr<const OpenRules> rules)
        : m_listener(std::move(listener)), m_rules(std::move(rules)), m_stop(::eventfd(0, EFD_CLOEXEC)), m_sizes(notificationSizes())
    {
    }

    void run()
    {
        std::vector<std::uint8_t> buffer(m_sizes.request);
        for (;;) {
            pollfd waiting{m_listener.get(), POLLIN, 0};
            if (::poll(&waiting, 1, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (!(waiting.revents & POLLIN))
                break; // every process of the child's tree has ended
            std::fill(buffer.begin(), buffer.end(), 0);
            auto *request = reinterpret_cast<seccomp_notif *>(buffer.data());
            if (::ioctl(m_listener.get(), SECCOMP_IOCTL_NOTIF_RECV, request) != 0)
                continue; // the caller is gone, or a signal came first
            const std::optional<Call> call = callOf(*request);
            const bool closeOnExec = call && (call->flags & O_CLOEXEC);
            Answer answer = answerFor(*m_rules, m_listener.get(), *request);
            if (answer.waitsForWriter)
                m_waiting.emplace_back([this, id = request->id, file = std::move(answer.file), closeOnExec]() mutable {
                    handOverOnceWritten(id, std::move(file), closeOnExec);
                });
            else
                respond(m_listener.get(), request->id, answer, closeOnExec, m_sizes.response);
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(m_stop.get(), &one, sizeof one);
        for (std::thread &waiter : m_waiting)
            waiter.join();
    }

private:
    // A FIFO's reader is handed its descriptor when a writer has written or come and gone, as
    // its own blocking open would have returned; nothing is handed once the child's tree is gone.
    void handOverOnceWritten(std::uint64_t id, UniqueFd file, bool closeOnExec)
    {
        pollfd waiting[] = {{file.get(), POLLIN, 0}, {m_stop.get(), POLLIN, 0}};
        while (::poll(waiting, 2, -1) < 0 && errno == EINTR) {
        }
        if (waiting[1].revents != 0 || waiting[0].revents == 0)
            return;
        const int status = ::fcntl(file.get(), F_GETFL);
        ::fcntl(file.get(), F_SETFL, status & ~O_NONBLOCK);
        respond(m_listener.get(), id, Answer{std::move(file)}, closeOnExec, m_sizes.response);
    }

    UniqueFd m_listener;
    std::shared_ptr<const OpenRules> m_rules;
    UniqueFd m_stop;
    Sizes m_sizes;
    std::vector<std::thread> m_waiting;
};

} // namespace

std::shared_ptr<const OpenRules> OpenRules::of(const SandboxPolicy &policy)
{
    auto rules = std::make_shared<OpenRules>();
    const auto add = [](std::vector<std::string> &roots, const QString &path) {
        if (std::string root = canonical(path); !root.empty())
            roots.push_back(std::move(root));
    };
    for (const QString &folder : Sandbox::systemFolders() + policy.executable)
        add(rules->systemRoots, folder);
    for (const QString &path : policy.readable) {
        if (path == u"/proc") {
            rules->procLeftToKernel = true;
            continue;
        }
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            add(rules->readRoots, path);
        else
            rules->readFiles.push_back({info.st_dev, info.st_ino});
    }
    for (const QString &folder : policy.writable)
        add(rules->writeRoots, folder);
    return rules;
}

bool OpenSupervisor::isAvailable()
{
    static const bool available = [] {
        std::uint32_t action = SECCOMP_RET_USER_NOTIF;
        return ::syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, &action) == 0;
    }();
    return available;
}

UniqueFd OpenSupervisor::openForReading(const OpenRules &rules, const std::string &path, int &error)
{
    if (path.empty() || path.front() != '/') {
        error = ENOENT;
        return UniqueFd();
    }
    Answer answer = openFor(rules, -1, path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
    error = answer.file.isValid() ? 0 : answer.error;
    return std::move(answer.file);
}

void OpenSupervisor::serve(UniqueFd listener, std::shared_ptr<const OpenRules> rules)
{
    auto supervision = std::make_shared<Supervision>(std::move(listener), std::move(rules));
    std::thread([supervision] { supervision->run(); }).detach();
}

} // namespace quorvel
