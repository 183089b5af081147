/*
 * Launches, reads and ends one agent process, with the blocking work on detached threads that
 * settle a one-shot the caller awaits. launch() yields the child, adopt() stores it under the lock
 * and drain() fetches it from there, so adopt() has to come before drain(). terminate() may come
 * at any point and works through the cancellation token and the stored child.
 */
#include "shared/agents/AgentProcessRun.h"

#include "platform/foundation/OneShot.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/process/ChildProcess.h"

#include <csignal>
#include <thread>

#include <fcntl.h>

namespace quorvel {

std::shared_ptr<ChildProcess> AgentProcessRun::currentProcess()
{
    std::lock_guard lock(m_processLock);
    return m_process;
}

void AgentProcessRun::adopt(std::shared_ptr<ChildProcess> process)
{
    std::lock_guard lock(m_processLock);
    m_process = std::move(process);
}

void AgentProcessRun::terminate()
{
    // Cancelled even when no child has been adopted yet, so that the watchdog in drain() still
    // learns of it.
    m_cancellation.cancel();
    if (auto child = currentProcess(); child && child->isRunning())
        child->signalGroup(SIGTERM);
}

bool AgentProcessRun::canOpenNullDevice()
{
    // Without blocking: whatever stands at that path, the check never waits for a writer.
    const UniqueFd device(::open("/dev/null", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    return device.isValid();
}

QCoro::Task<std::shared_ptr<ChildProcess>> AgentProcessRun::launch(SpawnOptions options, bool closeInputAtOnce)
{
    OneShot<std::shared_ptr<ChildProcess>> launched;
    std::thread([options, closeInputAtOnce, launched] {
        try {
            std::shared_ptr<ChildProcess> child(ChildProcess::spawn(options));
            if (closeInputAtOnce)
                child->closeStdin();
            launched.resume(std::move(child));
        } catch (...) {
            // An exception leaving a thread's function would end the whole program, so it travels
            // through the one-shot to the awaiting caller.
            launched.fail(std::current_exception());
        }
    }).detach();
    return launched.wait();
}

QCoro::Task<> AgentProcessRun::drain(std::shared_ptr<AgentProcessRun> run, std::function<void(const QString &)> onStdoutLine)
{
    // Not a coroutine itself: the threads settle the one-shot the caller awaits.
    OneShot<> drained;
    // Holding the run by value keeps its tail and drain state alive for both readers, which
    // capture by reference and are joined before this thread ends.
    std::thread([run, onStdoutLine, drained] {
        const std::shared_ptr<ChildProcess> child = run->currentProcess();
        std::thread out([&] {
            ClaudeCodeProcessPipes::drainStdoutLines(child->stdoutFd(), onStdoutLine, run->drainState, run->m_logPrefix,
                                                     run->m_readers);
        });
        std::thread err([&] {
            ClaudeCodeProcessPipes::drainStderrLines(child->stderrFd(), run->stderrTail, nullptr, run->drainState, run->m_logPrefix,
                                                     run->m_readers);
        });
        ClaudeCodeProcessPipes::forcePipeCloseAfterExit(*child, run->drainState, run->m_logPrefix, run->m_cancellation, {},
                                                        run->m_readers);
        out.join();
        err.join();
        drained.resume();
    }).detach();
    return drained.wait();
}

} // namespace quorvel
