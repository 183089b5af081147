#include "bench/RawFrames.h"

#include <cerrno>
#include <cstdint>

#include <unistd.h>

namespace quorvel::bench {

namespace {

bool readAll(int descriptor, char *bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t got = ::read(descriptor, bytes, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= std::size_t(got);
    }
    return true;
}

} // namespace

bool writeAll(int descriptor, const char *bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(descriptor, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= std::size_t(written);
    }
    return true;
}

bool writeAll(int descriptor, const std::string &bytes)
{
    return writeAll(descriptor, bytes.data(), bytes.size());
}

bool readFrame(int descriptor, std::string &frame)
{
    frame.resize(4);
    if (!readAll(descriptor, frame.data(), 4))
        return false;
    const auto *prefix = reinterpret_cast<const unsigned char *>(frame.data());
    const std::uint32_t length = std::uint32_t(prefix[0]) << 24 | std::uint32_t(prefix[1]) << 16
                                 | std::uint32_t(prefix[2]) << 8 | prefix[3];
    frame.resize(4 + std::size_t(length));
    return readAll(descriptor, frame.data() + 4, length);
}

std::string framed(const std::string &payload)
{
    const auto length = std::uint32_t(payload.size());
    std::string bytes{char(length >> 24), char(length >> 16), char(length >> 8), char(length)};
    return bytes + payload;
}

} // namespace quorvel::bench
