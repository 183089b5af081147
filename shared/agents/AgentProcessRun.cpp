#include "shared/agents/AgentProcessRun.h"

#include "platform/foundation/OneShot.h"
#include "platform/process/ChildProcess.h"

#include <csignal>
#include <thread>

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
    if (auto child = currentProcess(); child && child->isRunning())
        child->signalGroup(SIGTERM);
}

QCoro::Task<std::shared_ptr<ChildProcess>> AgentProcessRun::launch(SpawnOptions options)
{
    OneShot<std::shared_ptr<ChildProcess>> launched;
    std::thread([options, launched] {
        try {
            launched.resume(std::shared_ptr<ChildProcess>(ChildProcess::spawn(options)));
        } catch (...) {
            launched.fail(std::current_exception());
        }
    }).detach();
    return launched.wait();
}

QCoro::Task<> AgentProcessRun::drain(std::shared_ptr<AgentProcessRun> run, std::function<void(const QString &)> onStdoutLine)
{
    // Not a coroutine itself: the threads settle the one-shot the caller awaits.
    OneShot<> drained;
    std::thread([run, onStdoutLine, drained] {
        const std::shared_ptr<ChildProcess> child = run->currentProcess();
        std::thread out([&] {
            ClaudeCodeProcessPipes::drainStdoutLines(child->stdoutFd(), onStdoutLine, run->drainState, run->m_logPrefix,
                                                     run->m_lineEnds);
        });
        std::thread err([&] {
            ClaudeCodeProcessPipes::drainStderrLines(child->stderrFd(), run->stderrTail, nullptr, run->drainState, run->m_logPrefix,
                                                     run->m_lineEnds);
        });
        ClaudeCodeProcessPipes::forcePipeCloseAfterExit(*child, run->drainState, run->m_logPrefix);
        out.join();
        err.join();
        drained.resume();
    }).detach();
    return drained.wait();
}

} // namespace quorvel
