#include "platform/process/PipeWrite.h"

#include "platform/foundation/PosixIO.h"

#include <cerrno>
#include <csignal>
#include <ctime>

#include <pthread.h>
#include <unistd.h>

namespace quorvel {

ssize_t writeWithoutSigpipe(int fd, const char *data, std::size_t size)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t written = PosixIO::retryingInterrupted([&] { return ::write(fd, data, size); });
    const int writeError = errno;
    // The signal raised while blocked is taken off this thread, so it cannot fire later. A write
    // that the reader's going cut short returns the bytes it wrote and raises the signal too.
    sigset_t pending;
    if (!sigismember(&previous, SIGPIPE) && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) {
        const timespec noWait{};
        sigtimedwait(&pipeSignal, nullptr, &noWait);
    }
    errno = writeError;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

} // namespace quorvel
