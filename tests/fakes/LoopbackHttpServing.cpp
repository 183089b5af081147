#include "tests/fakes/LoopbackHttpServing.h"

#include <chrono>
#include <stdexcept>

namespace quorvel::testing {

int startLoopbackServing(httplib::Server &server, std::thread &thread)
{
    // One request per connection: a connection the client keeps for its next request would hold
    // stop() for the whole keep-alive wait (5 s), and the fakes never need the connection again.
    server.set_keep_alive_max_count(1);
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port < 0)
        throw std::runtime_error("A loopback test server could not bind a port on 127.0.0.1.");
    thread = std::thread([&server] { server.listen_after_bind(); });
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server.is_running()) {
        if (std::chrono::steady_clock::now() >= giveUp) {
            stopLoopbackServing(server, thread);
            throw std::runtime_error("A loopback test server did not start serving within 10 s.");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return port;
}

void stopLoopbackServing(httplib::Server &server, std::thread &thread)
{
    server.stop();
    if (thread.joinable())
        thread.join();
}

} // namespace quorvel::testing
