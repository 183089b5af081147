#pragma once

#include <sys/types.h>

namespace quorvel {

// The process groups of the children that end with this process. The kernel's parent-death
// signal reaches a child alone, and only once the thread that started it is gone; when this
// process exits its way out (a termination signal it handles, the end of main), the groups of
// these children are ended first with the child's own death signal, so that nothing they
// started goes on without them.
//
// A thread that waits for such a child and sees it end during the exit stays where it is until
// the process is gone: what it would do with the result could only race the exit's own clean-up.
namespace ChildrenEndedAtExit {

void add(pid_t processGroup, int signal);
// Before the child is reaped, while its number is still its group's.
void remove(pid_t processGroup);
// Called by a thread that has seen such a child end: holds the thread if the exit ended it.
void holdIfEndedByTheExit();

} // namespace ChildrenEndedAtExit

} // namespace quorvel
