#include "bench/RawFrames.h"

#include <cstdint>

#include <sys/socket.h>

namespace quorvel::bench {

namespace {

bool receiveExactly(int socket, char *bytes, std::size_t size)
{
    return size == 0 || ::recv(socket, bytes, size, MSG_WAITALL) == ssize_t(size);
}

} // namespace

bool readFrame(int socket, std::string &frame)
{
    frame.resize(4);
    if (!receiveExactly(socket, frame.data(), 4))
        return false;
    const auto *prefix = reinterpret_cast<const unsigned char *>(frame.data());
    const std::uint32_t length = std::uint32_t(prefix[0]) << 24 | std::uint32_t(prefix[1]) << 16
                                 | std::uint32_t(prefix[2]) << 8 | prefix[3];
    frame.resize(4 + std::size_t(length));
    return receiveExactly(socket, frame.data() + 4, length);
}

bool sendFrame(int socket, const std::string &frame)
{
    return ::send(socket, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size());
}

std::string framed(const std::string &payload)
{
    const auto length = std::uint32_t(payload.size());
    std::string bytes{char(length >> 24), char(length >> 16), char(length >> 8), char(length)};
    return bytes + payload;
}

} // namespace quorvel::bench
