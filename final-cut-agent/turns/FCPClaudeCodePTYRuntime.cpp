/*
 * Holds the parts of a terminal turn and releases them together. The adopt methods fill the slots
 * and stop(), which the destructor also calls, empties them.
 */
#include "final-cut-agent/turns/FCPClaudeCodePTYRuntime.h"

#include "platform/process/ChildProcess.h"
#include "shared/agents/SessionJSONLTailer.h"

#include <QSocketNotifier>

#include <csignal>
#include <unistd.h>

namespace quorvel {

FCPClaudeCodePTYRuntime::FCPClaudeCodePTYRuntime(QString workspaceURL, QUrl backendURL, quint16 localAPIPort,
                                                 QString localAPISecret)
    : m_workspaceURL(std::move(workspaceURL))
    , m_backendURL(std::move(backendURL))
    , m_localAPIPort(localAPIPort)
    , m_localAPISecret(std::move(localAPISecret))
{
}

FCPClaudeCodePTYRuntime::~FCPClaudeCodePTYRuntime()
{
    stop();
}

// The descriptor belongs to this object from here on, and stop() closes it.
void FCPClaudeCodePTYRuntime::adoptTerminal(int masterFD, std::shared_ptr<ChildProcess> process,
                                            std::unique_ptr<QSocketNotifier> outputDrainSource)
{
    m_masterFD = masterFD;
    m_process = std::move(process);
    m_outputDrainSource = std::move(outputDrainSource);
}

void FCPClaudeCodePTYRuntime::adoptTurn(CancellationToken sendTask, std::shared_ptr<SessionJSONLTailer> tailer)
{
    m_sendTask = std::move(sendTask);
    m_activeTailer = std::move(tailer);
}

// Each slot is emptied as it is read, which makes a repeated call do nothing. Readers stop before
// the process is signalled and the terminal closed, so none is left watching a closed descriptor.
void FCPClaudeCodePTYRuntime::stop()
{
    if (auto task = std::exchange(m_sendTask, std::nullopt))
        task->cancel();
    if (const auto tailer = std::exchange(m_activeTailer, nullptr))
        tailer->stop();
    if (const auto source = std::exchange(m_outputDrainSource, nullptr))
        source->setEnabled(false);
    // An exited process is not signalled again; signal() says so and does nothing.
    if (const auto process = std::exchange(m_process, nullptr))
        process->signal(SIGTERM);
    if (m_masterFD >= 0) {
        ::close(m_masterFD);
        // Marks the descriptor as gone; its number may be reused by the system, and a second close
        // would hit someone else's file.
        m_masterFD = -1;
    }
}

} // namespace quorvel
