#include "platform/sandbox/Sandbox.h"

#include "platform/sandbox/OpenSupervisor.h"
#include "platform/sandbox/SandboxError.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#ifndef __NR_landlock_create_ruleset
#define __NR_landlock_create_ruleset 444
#define __NR_landlock_add_rule 445
#define __NR_landlock_restrict_self 446
#endif

namespace quorvel {

namespace {

// The access rights by the ABI that brought them; the system headers here predate some.
constexpr std::uint64_t fsExecute = 1ULL << 0;
constexpr std::uint64_t fsWriteFile = 1ULL << 1;
constexpr std::uint64_t fsReadFile = 1ULL << 2;
constexpr std::uint64_t fsReadDir = 1ULL << 3;
constexpr std::uint64_t fsRemoveDir = 1ULL << 4;
constexpr std::uint64_t fsRemoveFile = 1ULL << 5;
constexpr std::uint64_t fsMakeDir = 1ULL << 7;
constexpr std::uint64_t fsMakeRegular = 1ULL << 8;
constexpr std::uint64_t fsMakeSymlink = 1ULL << 12;
constexpr std::uint64_t fsRefer = 1ULL << 13;    // ABI 2
constexpr std::uint64_t fsTruncate = 1ULL << 14; // ABI 3
constexpr std::uint64_t fsIoctlDevice = 1ULL << 15; // ABI 5
// Connecting to (or sending to) a UNIX socket by its path (ABI 9). Handled with no rule: a child
// reaches no socket by a path, wherever it lies, so a socket outside answers no one in here.
constexpr std::uint64_t fsResolveUnix = 1ULL << 16;
constexpr std::uint64_t fsFileRights = fsExecute | fsWriteFile | fsReadFile | fsTruncate | fsIoctlDevice;
constexpr std::uint64_t netBindTCP = 1ULL << 0;    // ABI 4
constexpr std::uint64_t netConnectTCP = 1ULL << 1; // ABI 4
constexpr std::uint64_t scopeAbstractUnix = 1ULL << 0; // ABI 6
constexpr std::uint64_t scopeSignal = 1ULL << 1;       // ABI 6

// The ruleset attributes as the newest kernels read them; an older kernel is handed only the
// part it knows.
struct RulesetAttributes {
    std::uint64_t handledAccessFS;
    std::uint64_t handledAccessNet;
    std::uint64_t scoped;
};

std::uint64_t handledFileRights(int abi)
{
    std::uint64_t rights = (1ULL << 13) - 1; // ABI 1: execute through make-symlink
    if (abi >= 2)
        rights |= fsRefer;
    if (abi >= 3)
        rights |= fsTruncate;
    if (abi >= 5)
        rights |= fsIoctlDevice;
    if (abi >= 9)
        rights |= fsResolveUnix;
    return rights;
}

constexpr std::uint64_t readRights = fsReadFile | fsReadDir;
constexpr std::uint64_t writeRights = readRights | fsWriteFile | fsRemoveFile | fsMakeRegular | fsTruncate | fsRefer
                                    | fsMakeDir | fsRemoveDir;

void addRule(int ruleset, const QString &path, std::uint64_t rights, std::uint64_t handled)
{
    const UniqueFd item(::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC));
    if (!item.isValid())
        return; // nothing there: nothing to allow
    struct stat info {};
    if (::fstat(item.get(), &info) != 0)
        return;
    if (!S_ISDIR(info.st_mode))
        rights &= fsFileRights;
    landlock_path_beneath_attr rule{};
    rule.allowed_access = rights & handled;
    rule.parent_fd = item.get();
    if (rule.allowed_access == 0)
        return;
    if (::syscall(__NR_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0)
        throw SandboxError(QStringLiteral("landlock_add_rule ") + path, errno);
}

UniqueFd landlockRuleset(const SandboxPolicy &policy, int abi)
{
    RulesetAttributes attributes{handledFileRights(abi), 0, 0};
    std::size_t size = sizeof attributes.handledAccessFS;
    if (abi >= 4) {
        attributes.handledAccessNet = netBindTCP | netConnectTCP;
        size += sizeof attributes.handledAccessNet;
    }
    if (abi >= 6) {
        attributes.scoped = scopeAbstractUnix | scopeSignal;
        size += sizeof attributes.scoped;
    }
    UniqueFd ruleset(int(::syscall(__NR_landlock_create_ruleset, &attributes, size, 0)));
    if (!ruleset.isValid())
        throw SandboxError(QStringLiteral("landlock_create_ruleset"), errno);
    const std::uint64_t handled = attributes.handledAccessFS;
    for (const QString &folder : Sandbox::systemFolders())
        addRule(ruleset.get(), folder, readRights | fsExecute, handled);
    for (const QString &folder : policy.executable)
        addRule(ruleset.get(), folder, readRights | fsExecute, handled);
    for (const QString &folder : policy.readable)
        addRule(ruleset.get(), folder, readRights, handled);
    for (const QString &folder : policy.writable)
        addRule(ruleset.get(), folder, writeRights & ~fsMakeSymlink, handled);
    addRule(ruleset.get(), QStringLiteral("/dev/null"), fsReadFile | fsWriteFile | fsIoctlDevice, handled);
    for (const char *device : {"/dev/zero", "/dev/urandom", "/dev/random"})
        addRule(ruleset.get(), QString::fromLatin1(device), fsReadFile, handled);
    return ruleset;
}

void checkedSeccomp(int result, const char *step)
{
    if (result < 0)
        throw SandboxError(QString::fromLatin1(step), -result);
}

// A libseccomp filter that allows every call no rule names, leaving no new privileges to the
// child's own step, exported as the BPF program the child hands the kernel itself.
class SeccompFilter {
public:
    SeccompFilter() : m_context(seccomp_init(SCMP_ACT_ALLOW))
    {
        if (!m_context)
            throw SandboxError(QStringLiteral("seccomp_init"), ENOMEM);
        checkedSeccomp(seccomp_attr_set(m_context, SCMP_FLTATR_CTL_NNP, 0), "seccomp_attr_set");
    }
    ~SeccompFilter() { seccomp_release(m_context); }
    SeccompFilter(const SeccompFilter &) = delete;
    SeccompFilter &operator=(const SeccompFilter &) = delete;

    void add(std::uint32_t action, int call, const char *step, const scmp_arg_cmp *condition = nullptr)
    {
        checkedSeccomp(seccomp_rule_add_array(m_context, action, call, condition ? 1 : 0, condition), step);
    }

    std::vector<sock_filter> program() const
    {
        const UniqueFd memory(::memfd_create("quorvel-seccomp", MFD_CLOEXEC));
        if (!memory.isValid())
            throw SandboxError(QStringLiteral("memfd_create"), errno);
        checkedSeccomp(seccomp_export_bpf(m_context, memory.get()), "seccomp_export_bpf");
        const off_t size = ::lseek(memory.get(), 0, SEEK_END);
        if (size <= 0 || size % off_t(sizeof(sock_filter)) != 0)
            throw SandboxError(QStringLiteral("seccomp_export_bpf"), EINVAL);
        std::vector<sock_filter> program(std::size_t(size) / sizeof(sock_filter));
        if (::pread(memory.get(), program.data(), std::size_t(size), 0) != size)
            throw SandboxError(QStringLiteral("reading the seccomp program"), errno ? errno : EIO);
        return program;
    }

private:
    scmp_filter_ctx m_context;
};

// Sockets of any family but AF_UNIX (so no TCP, UDP, raw or netlink), and io_uring, which could
// make one without the socket call, fail with EACCES. Every open goes to this process, which
// opens the file in the child's stead (OpenSupervisor), and every connect, which it refuses;
// openat2, which glibc never needs, fails as on an older kernel, and an open by file handle,
// which goes by no path at all, is refused.
std::vector<sock_filter> childFilter()
{
    SeccompFilter filter;
    // The first argument (the family) is not AF_UNIX; spelled as a plain record, not SCMP_A0's
    // compound literal, which is C and not C++.
    const scmp_arg_cmp notUnix{0, SCMP_CMP_NE, AF_UNIX, 0};
    filter.add(SCMP_ACT_ERRNO(EACCES), SCMP_SYS(socket), "seccomp socket", &notUnix);
    filter.add(SCMP_ACT_ERRNO(EACCES), SCMP_SYS(socketpair), "seccomp socketpair", &notUnix);
    for (const int call : {SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register)})
        filter.add(SCMP_ACT_ERRNO(EACCES), call, "seccomp io_uring");
    for (const int call : {SCMP_SYS(open), SCMP_SYS(openat), SCMP_SYS(creat), SCMP_SYS(connect)})
        filter.add(SCMP_ACT_NOTIFY, call, "seccomp open");
    filter.add(SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(openat2), "seccomp openat2");
    filter.add(SCMP_ACT_ERRNO(EACCES), SCMP_SYS(open_by_handle_at), "seccomp open_by_handle_at");
    return filter.program();
}

// Entered once the child has handed over its listener, which takes a sendmsg: a datagram sent
// to an address reaches a socket by its path without any connect, so it is refused with the
// address in a register, and always for sendmsg, whose address lies in memory the child could
// change after any look at it.
std::vector<sock_filter> sendFilter()
{
    SeccompFilter filter;
    const scmp_arg_cmp toAnAddress{4, SCMP_CMP_NE, 0, 0};
    filter.add(SCMP_ACT_ERRNO(EACCES), SCMP_SYS(sendto), "seccomp sendto", &toAnAddress);
    for (const int call : {SCMP_SYS(sendmsg), SCMP_SYS(sendmmsg)})
        filter.add(SCMP_ACT_ERRNO(EACCES), call, "seccomp sendmsg");
    return filter.program();
}

std::atomic<int> abiForTesting{-1};
std::atomic<bool> childSkipsLandlock{false};

// A message of one byte that carries one descriptor: the child's open listener.
struct DescriptorMessage {
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};

    DescriptorMessage()
    {
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    DescriptorMessage(const DescriptorMessage &) = delete;
    DescriptorMessage &operator=(const DescriptorMessage &) = delete;
};

// Hands the listener to the parent; async-signal-safe.
int sendListener(int socket, int listener)
{
    DescriptorMessage sent;
    cmsghdr *header = CMSG_FIRSTHDR(&sent.message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    *reinterpret_cast<int *>(CMSG_DATA(header)) = listener;
    return ::sendmsg(socket, &sent.message, MSG_NOSIGNAL) == 1 ? 0 : errno;
}

UniqueFd receivedListener(int socket)
{
    DescriptorMessage received;
    if (::recvmsg(socket, &received.message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC) != 1)
        return UniqueFd();
    const cmsghdr *header = CMSG_FIRSTHDR(&received.message);
    if (!header || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS || header->cmsg_len != CMSG_LEN(sizeof(int)))
        return UniqueFd();
    return UniqueFd(*reinterpret_cast<const int *>(CMSG_DATA(header)));
}

} // namespace

void Sandbox::setLandlockABIForTesting(std::optional<int> abi)
{
    abiForTesting = abi.value_or(-1);
}

void Sandbox::setChildSkipsLandlockForTesting(bool skips)
{
    childSkipsLandlock = skips;
}

int Sandbox::landlockABI()
{
    if (const int testing = abiForTesting.load(); testing >= 0)
        return testing;
    static const int abi = [] {
        const long version = ::syscall(__NR_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
        return version > 0 ? int(version) : 0;
    }();
    return abi;
}

bool Sandbox::reportsOnly()
{
    return qEnvironmentVariable("QUORVEL_SANDBOX_REPORT") == u"1";
}

QStringList Sandbox::instrumentationReadable()
{
#if defined(__SANITIZE_ADDRESS__)
    QStringList readable{QStringLiteral("/proc")};
    // The runtime reads these as the program starts and stops the program when it cannot.
    for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const QString options = qEnvironmentVariable(name);
        for (const QString &option : options.split(u':', Qt::SkipEmptyParts))
            if (option.startsWith(u"suppressions="))
                readable.append(option.mid(int(qstrlen("suppressions="))));
    }
    return readable;
#else
    return {};
#endif
}

const QStringList &Sandbox::systemFolders()
{
    // Libraries, programs, fonts and ffmpeg's data (below /usr), the loader's and fontconfig's
    // configuration, the time zone, and the processor list threads are sized by. Never /proc,
    // where the environments of the user's other processes can be read, nor the home folder.
    static const QStringList folders{
        "/usr", "/lib", "/lib64", "/lib32", "/libx32", "/bin", "/sbin", "/etc/ld.so.cache", "/etc/ld.so.conf",
        "/etc/ld.so.conf.d", "/etc/fonts", "/etc/localtime", "/etc/alternatives", "/var/cache/fontconfig",
        "/sys/devices/system/cpu"};
    return folders;
}

std::shared_ptr<const Sandbox> Sandbox::prepare(const SandboxPolicy &policy)
{
    if (!OpenSupervisor::isAvailable())
        throw SandboxError(QStringLiteral("judging what the tool opens (this kernel has no seccomp user notification)"), ENOSYS);
    std::shared_ptr<Sandbox> sandbox(new Sandbox);
    if (const int abi = landlockABI(); abi > 0 && !childSkipsLandlock)
        sandbox->m_ruleset = landlockRuleset(policy, abi);
    sandbox->m_filter = childFilter();
    sandbox->m_sendFilter = sendFilter();
    sandbox->m_opens = OpenRules::of(policy);
    const auto limit = [&](int resource, std::uint64_t value) {
        if (value > 0)
            sandbox->m_limits[sandbox->m_limitCount++] = {resource, rlimit{value, value}};
    };
    limit(RLIMIT_AS, policy.addressSpaceBytes);
    sandbox->m_residentLimit = policy.residentBytes;
    limit(RLIMIT_FSIZE, policy.fileSizeBytes);
    limit(RLIMIT_NOFILE, policy.openFiles);
    // SIGXCPU at the limit, SIGKILL a little after for a child that handles it.
    if (policy.cpuSeconds > 0)
        sandbox->m_limits[sandbox->m_limitCount++] = {RLIMIT_CPU, rlimit{policy.cpuSeconds, policy.cpuSeconds + 5}};
    sandbox->m_limits[sandbox->m_limitCount++] = {RLIMIT_CORE, rlimit{0, 0}};
    return sandbox;
}

int Sandbox::enterInChild(int listenerSocket) const noexcept
{
    if (::syscall(SYS_prctl, PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return errno;
    for (std::size_t i = 0; i < m_limitCount; ++i) {
        // Lower only: a limit this process already has below ours stays.
        rlimit current{};
        if (::syscall(SYS_prlimit64, 0, m_limits[i].resource, nullptr, &current) != 0)
            return errno;
        rlimit wanted = m_limits[i].value;
        wanted.rlim_cur = std::min(wanted.rlim_cur, current.rlim_max);
        wanted.rlim_max = std::min(wanted.rlim_max, current.rlim_max);
        if (::syscall(SYS_prlimit64, 0, m_limits[i].resource, &wanted, nullptr) != 0)
            return errno;
    }
    if (m_ruleset.isValid() && ::syscall(__NR_landlock_restrict_self, m_ruleset.get(), 0) != 0)
        return errno;
    const sock_fprog program{static_cast<unsigned short>(m_filter.size()), const_cast<sock_filter *>(m_filter.data())};
    const long listener = ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
    if (listener < 0)
        return errno;
    const int sent = sendListener(listenerSocket, int(listener));
    ::close(int(listener));
    if (sent != 0)
        return sent;
    const sock_fprog sending{static_cast<unsigned short>(m_sendFilter.size()), const_cast<sock_filter *>(m_sendFilter.data())};
    return ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &sending) == 0 ? 0 : errno;
}

void Sandbox::superviseChild(int listenerSocket) const
{
    UniqueFd listener = receivedListener(listenerSocket);
    if (!listener.isValid())
        throw SandboxError(QStringLiteral("receiving the child's open listener"), errno ? errno : EPROTO);
    OpenSupervisor::serve(std::move(listener), m_opens);
}

} // namespace quorvel
