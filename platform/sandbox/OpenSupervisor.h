#pragma once

#include "platform/foundation/UniqueFd.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace quorvel {

struct SandboxPolicy;

// Where a supervised child may open files, judged by what each opened file is and where it
// really lies, never by the name the child gave: a name can be a link, a pattern's match, a
// list's entry or a file swapped in after any check.
struct OpenRules {
    // Read (files and listings) at any link count: the system's folders and the tool's own.
    std::vector<std::string> systemRoots;
    // Read; a regular file only with one link (a second name may be a hard link the agent made
    // to a file outside, which the kernel, allowing by path, would let through).
    std::vector<std::string> readRoots;
    // Read, written and created in; one link as above.
    std::vector<std::string> writeRoots;
    // Files read by their identity at the time the rules were made (the media a render names).
    struct Identity {
        dev_t device;
        ino_t inode;
    };
    std::vector<Identity> readFiles;
    // /proc, read by this build's own instrumented programs: left to the kernel, since only the
    // child's own view of it is right for it.
    bool procLeftToKernel = false;

    // The rules of a policy, its folders resolved as they stand now.
    static std::shared_ptr<const OpenRules> of(const SandboxPolicy &policy);
};

// Opens the files a sandboxed child asks for, in its stead: the child's open, openat and creat
// stop in the kernel (seccomp user notification) and this process resolves the name as the
// child would (from its working folder or the folder it names), judges the file it reached by
// the rules, and hands the child a descriptor of that very file, or the error. What the child
// then reads is what was judged, whatever happens to the names meanwhile. Its connects stop
// here too, and are refused: no socket is within what it may reach.
namespace OpenSupervisor {

// Whether this kernel can hand a child the files it opens (user notification and added
// descriptors, Linux 5.9).
bool isAvailable();

// Serves the listener of one child (and everything it starts) on a thread of its own until none
// of them is left.
void serve(UniqueFd listener, std::shared_ptr<const OpenRules> rules);

// Opens an absolute path for reading in this process as a child's open of it would be judged:
// resolved as the child would resolve it, the file reached judged by the rules. The descriptor
// (opened without blocking), or the errno. For a route that reads a file for an agent itself.
UniqueFd openForReading(const OpenRules &rules, const std::string &path, int &error);

} // namespace OpenSupervisor

} // namespace quorvel
