#pragma once

#include <QByteArray>

#include <cerrno>
#include <cstddef>

#include <sys/types.h>

// Thin loops over the POSIX calls that a signal can interrupt. Every caller retries EINTR the
// same way, so a stray signal never turns into a short write or a spurious error.
namespace quorvel::PosixIO {

// Calls `call` again for as long as it fails with EINTR; returns its first other result.
// A poll with a timeout starts its wait afresh after an interruption: use it with -1 or 0, or
// with a timeout that the caller's own loop recomputes.
template <class Call>
auto retryingInterrupted(Call &&call)
{
    auto result = call();
    while (result < 0 && errno == EINTR)
        result = call();
    return result;
}

// read(2), retried on EINTR: the bytes read, 0 at end of file, -1 with errno set.
ssize_t read(int fd, void *buffer, std::size_t size);

// Writes every byte, retrying EINTR and short writes. False with errno set on the first other
// failure (a descriptor in non-blocking mode that would block fails with EAGAIN).
bool writeAll(int fd, const char *data, std::size_t size);
bool writeAll(int fd, const QByteArray &bytes);

} // namespace quorvel::PosixIO
