#pragma once

#include <cstddef>

#include <sys/types.h>

namespace quorvel {

// write(2) to a pipe whose reader may be gone: fails with EPIPE instead of letting SIGPIPE end
// this process. Retries EINTR.
ssize_t writeWithoutSigpipe(int fd, const char *data, std::size_t size);

} // namespace quorvel
