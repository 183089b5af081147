#pragma once

#include "platform/foundation/AsyncChannel.h"
#include "shared/agents/AgentEvent.h"
#include "shared/agents/OpenCodeError.h"
#include "shared/agents/OpenCodeRecords.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace quorvel {

// The stream of one run's events: unbounded, in order, finished exactly once (with the run's
// OpenCodeError when it failed). Every backend hands out this one type.
using AgentEventStream = AsyncChannel<AgentEvent>;

// What the chat store needs of a backend that answers chat messages by running a coding agent on
// this machine. Backends live on the main thread; the events of a run are produced elsewhere and
// reach the consumer through the stream. Observers are told through objectWillChange() before a
// published property (isRunning, currentSessionId, lastError, lastTerminationWasLikelyOOM) changes.
// Backends are held by shared ownership, so that one may answer a request for a fresh backend
// with itself.
class AgentBackend : public QObject, public std::enable_shared_from_this<AgentBackend> {
    Q_OBJECT

public:
    using QObject::QObject;
    ~AgentBackend() override = default;

    virtual bool isRunning() const = 0;
    virtual std::optional<QString> currentSessionId() const = 0;
    virtual std::optional<OpenCodeError> lastError() const = 0;
    virtual bool lastTerminationWasLikelyOOM() const = 0;
    // The agent process that runs now; 0 when none.
    virtual qint32 inFlightProcessPID() const = 0;
    virtual bool supportsStoppedSessionHistory() const = 0;

    virtual void setDraftSessionID(const std::optional<QString> &draftSessionID) = 0;
    // Binds the backend to a workspace folder and the session to continue (none for a new one).
    virtual QCoro::Task<> start(QString projectPath, std::optional<QString> sessionId) = 0;
    virtual QCoro::Task<> stop() = 0;
    // A backend of the same settings that has not been started.
    virtual std::shared_ptr<AgentBackend> makeFreshInstance() const = 0;
    virtual bool isBound(const QString &folder) const = 0;
    virtual QCoro::Task<bool> verifyHealth() = 0;

    virtual QCoro::Task<> deleteSession(QString sessionId) = 0;
    virtual QCoro::Task<std::optional<OpenCodeCreateSessionResponse>> sessionInfo(QString sessionId) = 0;
    virtual QCoro::Task<QList<OpenCodeCreateSessionResponse>> listSessions() = 0;
    virtual QCoro::Task<QList<OpenCodeMessageResponse>> messages(QString sessionId) = 0;

    // Returns at once; the run goes on in the background and ends the stream.
    virtual AgentEventStream sendMessage(const QString &content, const QString &sessionId) = 0;
    virtual AgentEventStream resumeMessageStream(const QString &sessionId) = 0;
    virtual QCoro::Task<> cancel(QString sessionId) = 0;

    virtual bool updateModelConfig(const QString &modelId, const std::optional<QString> &reasoningEffort) = 0;
    virtual bool matchesModelConfig(const QString &modelId, const std::optional<QString> &reasoningEffort) const = 0;

signals:
    void objectWillChange();
};

} // namespace quorvel
