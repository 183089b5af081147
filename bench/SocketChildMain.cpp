// quorvel-bench-socket-child <socket path>
// The baseline child of the background agent's benchmark: binds a Unix socket and answers every
// call frame with the agent's health reply, with nothing but the system calls. It leaves by
// itself after a minute without a connection.

#include "bench/RawFrames.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int idleLimitMs = 60000;

int listenAt(const char *path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof(address.sun_path))
        return -1;
    std::strcpy(address.sun_path, path);
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::unlink(path);
    if (descriptor < 0 || ::bind(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(descriptor, 16) != 0)
        return -1;
    return descriptor;
}

// Answers the calls of one connection until its peer goes; the hello needs no answer.
void serve(int connection)
{
    std::string frame;
    while (quorvel::bench::readFrame(connection, frame)) {
        const std::string reply = quorvel::bench::healthReplyFrame(frame.substr(4));
        if (!reply.empty() && !quorvel::bench::sendFrame(connection, reply))
            break;
    }
    ::close(connection);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: quorvel-bench-socket-child <socket path>\n");
        return 2;
    }
    const int listening = listenAt(argv[1]);
    if (listening < 0) {
        std::perror("quorvel-bench-socket-child");
        return 1;
    }
    pollfd waiting{listening, POLLIN, 0};
    while (::poll(&waiting, 1, idleLimitMs) > 0) {
        const int connection = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0)
            serve(connection);
    }
    ::unlink(argv[1]);
    return 0;
}
