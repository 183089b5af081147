#include "ToolInterruption.h"

#include "platform/foundation/FileOps.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/ProcessTree.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace quorvel {

namespace {

// How long the tool's processes get to end on SIGTERM before what is left is killed: ffmpeg
// closes its file and goes at once, and the caller that told this command to end may not wait
// much longer.
constexpr std::chrono::milliseconds grace{500};

struct Watch {
    std::mutex mutex;
    std::shared_ptr<const ChildProcess> tool;
    QString output;
};

Watch &watch()
{
    static auto *watched = new Watch; // never destroyed: the watcher may still read it as the process exits
    return *watched;
}

// The write end of the pipe the handler wakes the watcher through; -1 until armed.
int wakeDescriptor = -1;

void noteSignal(int signalNumber)
{
    const int saved = errno;
    const auto number = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(wakeDescriptor, &number, 1);
    errno = saved;
}

// Runs on a thread of its own, since the command's own thread is blocked on the tool's output.
void endOnSignal(int readEnd)
{
    unsigned char number = 0;
    ssize_t got = 0;
    while ((got = ::read(readEnd, &number, 1)) < 0 && errno == EINTR) {
    }
    if (got != 1)
        return;
    // Held to the end: the command's thread, back from the tool, waits here rather than carry on
    // while the tool's tree is being ended.
    const std::lock_guard lock(watch().mutex);
    // The tool is not reaped while this holds it: its numbers stay its own while its tree ends.
    if (watch().tool && watch().tool->isRunning())
        ProcessTree::capture(*watch().tool).terminate(grace);
    if (!watch().output.isEmpty())
        FileOps::discardItem(watch().output);
    std::fprintf(stderr, "quorvel: Stopped by signal %d before the work was done.\n", number);
    std::fflush(stderr);
    ::_exit(128 + number);
}

} // namespace

void ToolInterruption::arm()
{
    static std::once_flag armed;
    std::call_once(armed, [] {
        int ends[2];
        // Without the pipe the signals keep their default and end the command alone, as before.
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return;
        wakeDescriptor = ends[1];
        std::thread(endOnSignal, ends[0]).detach();
        struct sigaction action = {};
        action.sa_handler = noteSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP})
            ::sigaction(signalNumber, &action, nullptr);
    });
}

void ToolInterruption::setRunningTool(std::shared_ptr<const ChildProcess> tool)
{
    const std::lock_guard lock(watch().mutex);
    watch().tool = std::move(tool);
}

void ToolInterruption::setUnfinishedOutput(const QString &path)
{
    const std::lock_guard lock(watch().mutex);
    watch().output = path;
}

} // namespace quorvel
