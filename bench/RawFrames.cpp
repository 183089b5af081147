#include "bench/RawFrames.h"

#include <cstdint>

#include <sys/socket.h>

namespace quorvel::bench {

namespace {

std::string bigEndian(std::uint32_t value)
{
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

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
    return bigEndian(std::uint32_t(payload.size())) + payload;
}

std::string healthReplyFrame(const std::string &payload)
{
    // A call is its kind byte 02 and its 8-byte id, a reply the kind byte 03 and the id it
    // answers, then the values: a count, and each value's type (01 data), length and bytes.
    constexpr std::size_t idEnd = 1 + 8;
    if (payload.size() < idEnd || payload[0] != '\x02')
        return {};
    const std::string health = R"({"ok":true,"accessibilityTrusted":false})";
    const std::string reply = '\x03' + payload.substr(1, 8) + bigEndian(1) + '\x01'
                              + bigEndian(std::uint32_t(health.size())) + health;
    return framed(reply);
}

} // namespace quorvel::bench
