/*
 * Runs read and write through the shared EINTR retry; both writeAll overloads end in one loop.
 */
#include "platform/foundation/PosixIO.h"

#include <unistd.h>

namespace quorvel::PosixIO {

ssize_t read(int fd, void *buffer, std::size_t size)
{
    return retryingInterrupted([&] { return ::read(fd, buffer, size); });
}

bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = retryingInterrupted([&] { return ::write(fd, data, size); });
        if (written < 0)
            return false;
        // After a short write of 4 out of 10 bytes, the next round offers the remaining 6 from
        // offset 4.
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    return writeAll(fd, bytes.constData(), std::size_t(bytes.size()));
}

} // namespace quorvel::PosixIO
