#pragma once

#include <functional>

// The threads that serve resumed connections, one connection at a time each. A thread whose
// connection has ended waits a while for the next one, so that a connection made per call (the
// panel makes one for every request) starts on a thread that is already there instead of paying
// for a new thread each time.
namespace quorvel::XpcServingThreads {

// Runs the function on a thread of its own, for as long as it takes.
void run(std::function<void()> function);

// Runs the function (a listener's offer of a new connection) on a thread of its own; the first
// function that run() is given on that thread while it runs (the offered connection's service,
// when the handler accepted it) then runs on the same thread right after it, instead of waking
// another.
void runHandingOn(std::function<void()> function);

// Starts a thread that then waits for work, unless one waits already: a listener that starts
// accepting has it ready for its first connection.
void prepare();

} // namespace quorvel::XpcServingThreads
