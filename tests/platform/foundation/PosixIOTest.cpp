/*
 * Drives PosixIO::writeAll and PosixIO::read over real pipes. One test pushes a megabyte through
 * while signals hit the writing thread and compares what arrives with what was sent; the other
 * provokes two write failures and checks errno. Both get their descriptors from makePipe, and
 * closing one end early is a reset() on its UniqueFd.
 */
#include "platform/foundation/PosixIO.h"
#include "platform/foundation/UniqueFd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

void ignoreSignal(int) {}

// A SIGUSR1 handler installed without SA_RESTART, so a blocked read or write is interrupted.
class InterruptingSignal {
public:
    InterruptingSignal()
    {
        struct sigaction action {};
        action.sa_handler = ignoreSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGUSR1, &action, &m_previous);
    }
    ~InterruptingSignal() { sigaction(SIGUSR1, &m_previous, nullptr); }

private:
    struct sigaction m_previous {};
};

struct Pipe {
    UniqueFd readEnd;
    UniqueFd writeEnd;
};

Pipe makePipe()
{
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

} // namespace

// The writer blocks on a full pipe again and again while signals land on it: every byte still
// arrives, in order, and the write reports success.
TEST(PosixIO, WriteAllSurvivesInterruptionsAndShortWrites)
{
    // Installed before the writer thread starts and restored after it is joined, because the
    // default action of SIGUSR1 ends the process.
    const InterruptingSignal handler;
    Pipe pipe = makePipe();
    QByteArray payload(1 << 20, Qt::Uninitialized);
    // Since 7 is odd, the pattern repeats after 256 bytes, so a chunk lost or doubled in the
    // middle shifts the rest unless its length is a multiple of 256.
    for (qsizetype i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 7);

    std::atomic<bool> writerDone = false;
    bool written = false;
    std::thread writer([&] {
        written = PosixIO::writeAll(pipe.writeEnd.get(), payload);
        // Closing the write end is what makes the reader's next read on the drained pipe return 0
        // and leave its loop.
        pipe.writeEnd.reset();
        writerDone = true;
    });
    const pthread_t writerThread = writer.native_handle();

    QByteArray received;
    char buffer[4096];
    for (int round = 0;; ++round) {
        if (!writerDone && round % 4 == 0)
            pthread_kill(writerThread, SIGUSR1);
        const ssize_t got = PosixIO::read(pipe.readEnd.get(), buffer, sizeof buffer);
        ASSERT_GE(got, 0) << std::strerror(errno);
        if (got == 0)
            break;
        received.append(buffer, got);
        // The pause lets the pipe fill up, so that the writer really blocks.
        if (round % 64 == 0)
            std::this_thread::sleep_for(1ms);
    }
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(received.size(), payload.size());
    EXPECT_TRUE(received == payload);
}

TEST(PosixIO, FailuresKeepTheirErrorNumber)
{
    struct Case {
        const char *name;
        bool readerGone;
        int expectedErrno;
    };
    const Case cases[] = {
        {"no descriptor", false, EBADF},
        {"reader gone", true, EPIPE},
    };
    // EPIPE instead of a process-ending SIGPIPE.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Pipe pipe = makePipe();
        const int fd = c.readerGone ? pipe.writeEnd.get() : -1;
        pipe.readEnd.reset();
        // Cleared so that a value left by an earlier call cannot pass for the expected one.
        errno = 0;
        EXPECT_FALSE(PosixIO::writeAll(fd, QByteArray("bytes")));
        EXPECT_EQ(errno, c.expectedErrno);
    }
    std::signal(SIGPIPE, previous);
}
