#include "platform/player/PictureThreadPriority.h"

#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quorvel {

namespace {

// Nice steps below the sound: a competing thread at this value gets about two fifths of the
// share of a thread at the default.
constexpr int kPictureNice = 4;

} // namespace

void lowerPictureThreadPriority()
{
    // On Linux the nice value belongs to each thread, named by its thread ID.
    // The process's own value (its first thread's) is where the sound runs.
    const auto thread = id_t(::syscall(SYS_gettid));
    errno = 0;
    const int process = ::getpriority(PRIO_PROCESS, id_t(::getpid()));
    const int current = ::getpriority(PRIO_PROCESS, thread);
    if (errno != 0)
        return;
    const int wanted = process + kPictureNice < 19 ? process + kPictureNice : 19;
    if (current < wanted)
        (void)::setpriority(PRIO_PROCESS, thread, wanted);
}

} // namespace quorvel
