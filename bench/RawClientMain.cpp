// quorvel-bench-raw-client <socket path> <frame file> <calls>
// The raw client of the broker call's benchmark, in a process of its own: per call it connects
// to the Unix socket, sends the frame the file holds (a whole call, length prefix included) in
// one write, reads one whole frame back and closes, with nothing but blocking system calls. It
// prints the nanoseconds all the calls took together, or fails at the first call that breaks off.

#include "bench/RawFrames.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

int connectTo(const sockaddr_un &address)
{
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor >= 0 && ::connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: quorvel-bench-raw-client <socket path> <frame file> <calls>\n");
        return 2;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(argv[1]) >= sizeof(address.sun_path)) {
        std::fprintf(stderr, "quorvel-bench-raw-client: the socket path is too long\n");
        return 2;
    }
    std::strcpy(address.sun_path, argv[1]);
    std::ifstream file(argv[2], std::ios::binary);
    const std::string frame{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const long calls = std::strtol(argv[3], nullptr, 10);
    if (frame.size() < 4 || calls <= 0) {
        std::fprintf(stderr, "quorvel-bench-raw-client: no frame or no calls\n");
        return 2;
    }
    std::string reply;
    const auto start = std::chrono::steady_clock::now();
    for (long call = 0; call < calls; ++call) {
        const int descriptor = connectTo(address);
        const bool answered = descriptor >= 0 && quorvel::bench::sendFrame(descriptor, frame) && quorvel::bench::readFrame(descriptor, reply);
        if (descriptor >= 0)
            ::close(descriptor);
        if (!answered) {
            std::fprintf(stderr, "quorvel-bench-raw-client: call %ld broke off\n", call + 1);
            return 1;
        }
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()));
    return 0;
}
