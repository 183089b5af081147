#pragma once

#include "final-cut-agent/turns/FCPSessionBridge.h"
#include "final-cut-agent/turns/FCPTurnDriverSupport.h"
#include "final-cut-agent/turns/FCPTurnStreamItem.h"
#include "platform/foundation/CancellationToken.h"

#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace quorvel {

class FCPClaudeCodePrintRuntime;
class QuorvelFCPWorkflowLocalAPIServer;

// Runs one Final Cut chat turn on Claude Code: checks the thread's model, starts the turn's
// tool API, prepares the workspace, resumes (or replaces) the thread's Claude Code session and
// streams the print runtime's events as items. One driver serves one turn, which runs on a
// blocking worker and holds the turn's own state, never the driver: a driver that goes away
// mid-turn ends the turn's stream at once and tells Claude Code to stop.
class FCPClaudeCodeDriver final : public FCPAgentTurnDriver, public std::enable_shared_from_this<FCPClaudeCodeDriver> {
public:
    struct Configuration {
        // The backend and its model proxy; create() without a configuration takes the agent's setting.
        QUrl backendURL;
        quint16 startingPort = 19876;
        std::chrono::seconds idleTimeout{300};
        // Defaults: the workspace preparer and the login shell's claude.
        std::function<void(const QString &workspacePath)> prepareWorkspace;
        std::function<std::optional<QString>()> locateClaude;
    };

    static std::shared_ptr<FCPClaudeCodeDriver> create();
    static std::shared_ptr<FCPClaudeCodeDriver> create(Configuration configuration);

    ~FCPClaudeCodeDriver() override;
    FCPClaudeCodeDriver(const FCPClaudeCodeDriver &) = delete;
    FCPClaudeCodeDriver &operator=(const FCPClaudeCodeDriver &) = delete;

    FCPTurnItemStream startTurn(FCPOpenCodeTurnInput input) override;
    void cancel() override;

    const QString &localAPISecret() const;

    static FCPSessionBridge::Loaded loadSessionBridge(const QString &workspacePath, const FCPOpenCodeTurnInput &input);
    // The Claude Code model name of a thread model; nothing when Claude Code cannot run it.
    static std::optional<QString> claudeModelName(const QString &modelId);

private:
    class TurnRun;

    explicit FCPClaudeCodeDriver(Configuration configuration);

    FCPTurnTaskState m_task;
    const std::shared_ptr<TurnRun> m_run;
};

} // namespace quorvel
