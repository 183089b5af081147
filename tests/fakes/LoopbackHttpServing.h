#pragma once

#include <httplib.h>

#include <thread>

namespace quorvel::testing {

// Serves `server` on a free port of 127.0.0.1 from `thread` and returns the port once the
// serving loop runs. Waiting for the loop matters: a stop() that arrives before it has started
// is lost, and joining the thread would then wait for ever. Throws std::runtime_error when no
// port can be bound or the loop does not start within ten seconds.
int startLoopbackServing(httplib::Server &server, std::thread &thread);

// Stops the loop and joins its thread; harmless when serving never started.
void stopLoopbackServing(httplib::Server &server, std::thread &thread);

} // namespace quorvel::testing
