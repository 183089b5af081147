#pragma once

#include "final-cut-agent/turns/FCPOpenCodeTurnManager.h"
#include "final-cut-agent/turns/FCPSessionBridge.h"
#include "final-cut-agent/turns/FCPTurnDriverSupport.h"
#include "final-cut-agent/turns/FCPTurnStreamItem.h"
#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/TaskScope.h"

#include <QUrl>

#include <QCoroTask>

#include <memory>

namespace quorvel {

class QuorvelFCPWorkflowLocalAPIServer;

// Runs one Final Cut chat turn on an OpenCode server in the workspace (hosted models through the
// backend's proxy, or the user's own ChatGPT sign-in). The turn, its teardown and every touch of
// the manager and the tool API server happen on the main thread. One driver serves one turn, and
// owns it: a driver that goes away mid-turn ends the turn's stream, drops the OpenCode server
// (which takes its process tree along) and closes the tool API server. It is deleted on the main
// thread, whichever thread lets go of it last (the turn run lets go on its call thread).
class FCPOpenCodeDriver final : public FCPAgentTurnDriver, public std::enable_shared_from_this<FCPOpenCodeDriver> {
public:
    struct Configuration {
        // The backend and its model proxy; create() without a configuration takes the agent's setting.
        QUrl backendURL;
        quint16 startingPort = 19876;
        // The OpenCode manager by default.
        FCPOpenCodeTurnManager::Factory makeManager;
    };

    static std::shared_ptr<FCPOpenCodeDriver> create();
    static std::shared_ptr<FCPOpenCodeDriver> create(Configuration configuration);

    FCPTurnItemStream startTurn(FCPOpenCodeTurnInput input) override;
    void cancel() override;

    const QString &localAPISecret() const { return m_localAPISecret; }

    static FCPSessionBridge::Loaded loadSessionBridge(const QString &workspacePath, const FCPOpenCodeTurnInput &input);
    // A service usage-limit error shortened to the service's own sentence.
    static QString usageLimitMessage(const QString &message);
    static QString openCodeModelId(const QString &modelId);

private:
    explicit FCPOpenCodeDriver(Configuration configuration);

    QCoro::Task<> turnTask(FCPOpenCodeTurnInput input, FCPTurnItemStream::Sender sender, CancellationToken cancellation);
    QCoro::Task<> runTurn(const FCPOpenCodeTurnInput &input, const FCPTurnItemStream::Sender &sender,
                          const CancellationToken &cancellation);
    QCoro::Task<> teardown();

    const Configuration m_config;
    const QString m_localAPISecret;

    FCPTurnTaskState m_task;

    // Main thread only.
    std::shared_ptr<FCPOpenCodeTurnManager> m_manager;
    std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer> m_localAPIServer;

    TaskScope m_tasks{QStringLiteral("FCPOpenCodeDriver")}; // last: the turn ends before the members it reads go
};

} // namespace quorvel
