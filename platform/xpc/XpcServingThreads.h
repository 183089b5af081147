#pragma once

#include <cstdint>
#include <functional>

// The threads that serve resumed connections, one connection at a time each. A thread whose
// connection has ended waits a while for the next one, so that a connection made per call (the
// panel makes one for every request) starts on a thread that is already there instead of paying
// for a new thread each time.
//
// They also accept: every waiting thread waits on the listening sockets, and the kernel wakes one
// of them when a socket is ready. That thread calls the socket's accept function, which takes one
// connection and offers it on the same thread, so a new connection is served by the thread it
// woke, with no hand-off; the last waiter to take work starts another once it has taken the
// connection (so the new one never wakes for the connection already taken), so a socket never
// lacks one.
namespace quorvel::XpcServingThreads {

// Runs the function on a thread of its own, for as long as it takes; from a listening socket's
// accept function, on the accepting thread once that function has returned.
void run(std::function<void()> function);

// Waits on the listening socket from now on: `acceptOne` runs on the thread that saw it ready,
// and the first function it gives run() (the offered connection's service, when the handler
// accepted it) runs on that same thread right after it. Returns the name stopListening() takes.
std::uint64_t listen(int descriptor, std::function<void()> acceptOne);
// From an accept function, once it has taken its connection off the socket: the thread's place
// in the wait is taken by another now, before the connection is offered. Nothing elsewhere.
void acceptedOne();
// Stops waiting on the socket. Once it returns no thread waits on it or accepts from it, except
// the caller when it runs that socket's accept function, so the descriptor may be closed.
void stopListening(std::uint64_t listening);

} // namespace quorvel::XpcServingThreads
