#pragma once

#include "platform/foundation/UniqueFd.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <linux/filter.h>
#include <sys/resource.h>

namespace quorvel {

struct OpenRules;

// What a child run for an agent may touch. Paths that do not exist are left out; a path that is
// a link is followed (the system folders are links on a merged /usr), except below the
// workspace, where the caller lists real folders only.
struct SandboxPolicy {
    // Hierarchies read (files and listings): the workspace, the media it references.
    QStringList readable;
    // Hierarchies read, listed and written (new files, truncation, renames, removal): private
    // folders, never a folder holding files of others (Landlock allows by path, so a hard link
    // there to a file elsewhere would be written through). Never links, devices or sockets.
    QStringList writable;
    // Hierarchies read and run, beside the system's own: where the tool is installed.
    QStringList executable;
    // Resource limits; 0 leaves one unlimited as this process has it.
    std::uint64_t addressSpaceBytes = 0;
    // The memory the child and what it starts may hold resident, watched by whoever runs it (the
    // kernel bounds no such sum without a control group); 0 watches nothing. What a program
    // reserves and never uses (an encoder's frame pools sized for every core) costs nothing here.
    std::uint64_t residentBytes = 0;
    std::uint64_t fileSizeBytes = 0;
    std::uint64_t openFiles = 0;
    std::uint64_t cpuSeconds = 0;
};

// A kernel sandbox for one child process, made whole before the fork and entered between fork
// and exec with system calls alone (nothing there allocates, locks or logs):
// - no new privileges (set-user-ID programs run without them);
// - every file the child and what it starts open is opened for them by this process and judged
//   by what it is (OpenSupervisor): beneath the policy's folders, and there with one link only;
// - Landlock, where the kernel has it: reads only beneath the policy's readable, writable and
//   executable hierarchies and the system's read-only folders (libraries, fonts, ffmpeg's data),
//   writes only beneath the writable ones, no TCP bind or connect (ABI 4), no abstract Unix
//   sockets or signals reaching outside the sandbox (ABI 6), no Unix socket reached by a path
//   (ABI 9);
// - a seccomp filter: sockets of every family but AF_UNIX and io_uring are refused (EACCES);
//   every connect is judged like an open (OpenSupervisor: a Unix socket by a path or an abstract
//   name is none the child may reach, on every kernel), a datagram sent to an address refused;
// - the resource limits (address space, file size, open files, CPU time; no core files).
class Sandbox {
public:
    // The kernel's Landlock ABI version, 0 when it has none (read once).
    static int landlockABI();
    // Tests stand in for a kernel without Landlock with 0; nullopt restores the kernel's answer.
    static void setLandlockABIForTesting(std::optional<int> abi);
    // Whether the files a child opens are confined by the kernel here.
    static bool confinesFiles() { return landlockABI() > 0; }
    // Tests make the child start without Landlock, as on a kernel without it, while this process
    // still sees the kernel's answer: what confines the child then is the judging of its opens.
    static void setChildSkipsLandlockForTesting(bool skips);
    // The environment switch QUORVEL_SANDBOX_REPORT=1: callers that judge a command before it
    // runs let a refused one through, so that what the kernel refuses shows. For tests and for
    // checking the sandbox on a machine; the sandbox itself is never lighter for it.
    static bool reportsOnly();

    // The folders every sandboxed tool reads and runs from.
    static const QStringList &systemFolders();
    // What a program of this build reads for its own instrumentation: under AddressSanitizer
    // /proc (the runtime finds its stack there, the leak check its threads) and the suppressions
    // files the sanitizers' options name; nothing in other builds. For our own programs only:
    // /proc shows the environments of the user's other processes.
    static QStringList instrumentationReadable();

    // Builds the Landlock ruleset, the seccomp filter and the rules the child's opens are judged
    // by. Throws SandboxError, also where the kernel cannot hand a child the files it opens.
    static std::shared_ptr<const Sandbox> prepare(const SandboxPolicy &policy);

    // Enters the sandbox in a forked child before exec; async-signal-safe. The listener of the
    // child's opens goes to this process through `listenerSocket` (one end of a Unix socket
    // pair). 0, or the errno of the step that failed.
    int enterInChild(int listenerSocket) const noexcept;
    // In this process, once the child has started its program: takes the listener it sent on
    // the other end of the pair and serves its opens until the child and what it started have
    // ended. Throws SandboxError when none came.
    void superviseChild(int listenerSocket) const;

    // Whether Landlock rules are part of it.
    bool confines() const { return m_ruleset.isValid(); }
    // The resident memory the child's tree may hold (SandboxPolicy::residentBytes).
    std::uint64_t residentLimit() const { return m_residentLimit; }

private:
    Sandbox() = default;

    struct Limit {
        int resource;
        rlimit value;
    };

    UniqueFd m_ruleset;
    std::vector<sock_filter> m_filter;
    std::vector<sock_filter> m_sendFilter;
    std::shared_ptr<const OpenRules> m_opens;
    std::array<Limit, 5> m_limits{};
    std::size_t m_limitCount = 0;
    std::uint64_t m_residentLimit = 0;
};

} // namespace quorvel
