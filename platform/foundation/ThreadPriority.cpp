#include "platform/foundation/ThreadPriority.h"

#include <algorithm>
#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quorvel {

void lowerCurrentThreadPriority(int niceSteps)
{
    // The thread is named by its thread ID; the process's value is its first thread's.
    const auto thread = id_t(::syscall(SYS_gettid));
    errno = 0;
    const int process = ::getpriority(PRIO_PROCESS, id_t(::getpid()));
    const int current = ::getpriority(PRIO_PROCESS, thread);
    if (errno != 0)
        return;
    const int wanted = std::min(19, process + std::max(0, niceSteps));
    if (current < wanted)
        (void)::setpriority(PRIO_PROCESS, thread, wanted);
}

} // namespace quorvel
