#pragma once

#include "platform/process/SpawnOptions.h"
#include "shared/agents/BoundedLineRing.h"
#include "shared/agents/ClaudeCodeProcessPipes.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <mutex>

namespace quorvel {

class ChildProcess;

// One print-mode run of a local agent's process: launched away from the UI thread, its two
// pipes read to their end on threads of their own while an exit watchdog closes them once the
// output has ended or gone quiet, and ended with its whole process group on cancel. Shared
// between the run and those threads.
class AgentProcessRun {
public:
    explicit AgentProcessRun(QString logPrefix, ClaudeCodeProcessPipes::Readers readers = ClaudeCodeProcessPipes::Readers::claudeCode,
                             qsizetype stderrLines = 24)
        : stderrTail(stderrLines), m_logPrefix(std::move(logPrefix)), m_readers(readers)
    {
    }

    LockedStringBox sessionIdBox;
    BoundedLineRing stderrTail;
    ClaudeCodePipeDrainState drainState;

    std::shared_ptr<ChildProcess> currentProcess();
    // Cancels the run: SIGTERM to the process group, so a tool call's children do not outlive
    // it, and its pipes are let go at the watchdog's next check even while a descendant that
    // escaped the group still writes to them.
    void terminate();

    // Whether this process can open "/dev/null" for reading, the standard input an agent run is
    // given so that it never waits for input; a run falls back to another input where it cannot.
    static bool canOpenNullDevice();

    // Starts the process on a thread of its own; rethrows the launch error. With
    // `closeInputAtOnce` the writing end of its input pipe is closed as soon as it has started,
    // so that the process reads the end of its input at once.
    static QCoro::Task<std::shared_ptr<ChildProcess>> launch(SpawnOptions options, bool closeInputAtOnce = false);
    void adopt(std::shared_ptr<ChildProcess> process);
    // Resumes once both pipes are read to their end (each stdout line to `onStdoutLine`, each
    // stderr line to the tail and the log) and the process has exited.
    static QCoro::Task<> drain(std::shared_ptr<AgentProcessRun> run, std::function<void(const QString &)> onStdoutLine);

private:
    QString m_logPrefix;
    ClaudeCodeProcessPipes::Readers m_readers;
    CancellationToken m_cancellation;
    std::shared_ptr<ChildProcess> m_process;
    std::mutex m_processLock; // guards m_process between the launching thread and cancel()
};

} // namespace quorvel
