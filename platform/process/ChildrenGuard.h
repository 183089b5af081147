#pragma once

#include <sys/types.h>

namespace quorvel::ChildrenGuard {

// What this process tells its guard, one message a datagram: a group to end (`signal` above 0),
// a group no longer to end (0), or, with `endNow`, to end every group at once and answer one
// byte when it has.
struct Message {
    pid_t group = 0;
    int signal = 0;
    bool endNow = false;
};

// Forks the guard: a process of its own group that holds the groups this process tells it and,
// once this process is gone (the other end of the socket closed, however this process ended),
// ends each of them, a group whose signal is SIGKILL with every process descended from its
// leader or in its session, wherever they went since. Gives this process's end of the socket
// (close-on-exec) and the guard's process id, or -1 and -1 when no guard could be started.
struct Started {
    int socket = -1;
    pid_t pid = -1;
};
Started start();

} // namespace quorvel::ChildrenGuard
