#pragma once

#include "shared/agents/AgentBackend.h"

#include <QMap>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// What the OpenCode turn driver needs of an OpenCode server for one workspace: start it with a
// session, send the prompt, stop it. The shipped one is the OpenCode manager; stop() may be
// called more than once.
class FCPOpenCodeTurnManager {
public:
    struct Settings {
        QString backendURL;
        QString modelId;
        std::optional<QString> reasoningEffort;
        quint16 localAPIPort = 0;
        QString localAPISecret;
        bool forceDirectOpenAIAuth = false;
        QString accessToken;
        std::optional<QString> userId;
        QString agentTurnCorrelationId;
        QMap<QString, QString> finalCutRuntimeEnvironment;
    };
    using Factory = std::function<std::unique_ptr<FCPOpenCodeTurnManager>(const Settings &)>;

    virtual ~FCPOpenCodeTurnManager() = default;

    virtual QCoro::Task<> start(QString projectPath, std::optional<QString> resumeSessionId) = 0;
    virtual std::optional<QString> currentSessionId() const = 0;
    virtual AgentEventStream sendMessage(const QString &prompt) = 0;
    virtual QCoro::Task<> stop() = 0;
    // A line for the turn's status before the start, when this start will take something the
    // user should know of (OpenCode fetching the Final Cut tools' package, which needs the
    // internet); nothing otherwise.
    virtual std::optional<QString> startNotice() const { return std::nullopt; }

    // The OpenCode manager configured with the settings.
    static std::unique_ptr<FCPOpenCodeTurnManager> openCodeManager(const Settings &settings);
};

} // namespace quorvel
