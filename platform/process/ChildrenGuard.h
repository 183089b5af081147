#pragma once

#include <sys/types.h>

namespace quorvel::ChildrenGuard {

// What this process tells its guard, one message a datagram.
struct Message {
    enum class Kind : int {
        endGroup,    // a group to end with `signal`
        keepGroup,   // a group no longer to end
        endNow,      // end every group at once and answer one byte when done
        sendOnEnd,   // the request `request`, whose bytes follow the message, for the loopback `port`
        keepRequest, // the request `request` no longer to send
    };
    Kind kind = Kind::endGroup;
    pid_t group = 0;
    int signal = 0;
    int request = 0;
    unsigned short port = 0;
};

// Forks the guard: a process of its own group that holds what this process tells it and, once
// this process is gone (the other end of the socket closed, however this process ended), ends
// each group, one whose signal is SIGKILL with every process descended from its leader or in
// its session, wherever they went since, then sends each request to its loopback port and waits
// for the answer as long as a launcher call is given (60 s). Gives this process's end of the
// socket (close-on-exec) and the guard's process id, or -1 and -1 when no guard could be started.
struct Started {
    int socket = -1;
    pid_t pid = -1;
};
Started start();

} // namespace quorvel::ChildrenGuard
