#pragma once

#include "shared/agents/SessionJSONLTailer.h"
#include "shared/opencode/OpenCodeManager.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quorvel {

// Scripted stand-ins for the OpenCode server manager. Each one is an OpenCodeManager whose
// server-facing operations are replaced, so the chat store or the self-heal service holding it
// cannot tell it from the real one; no process, port, file or connection is used. They live on
// the main thread. Every stream they hand out is filled and finished before it is returned.
class ScriptedOpenCodeManager : public OpenCodeManager {
    Q_OBJECT
public:
    // What most doubles need of these: a cancel that does nothing, a healthy server, bound while
    // running, and any model configuration accepted. A double that scripts one of them overrides it.
    QCoro::Task<> cancel(QString) override { co_return; }
    QCoro::Task<bool> verifyHealth() override { co_return true; }
    bool isBound(const QString &) const override { return isRunning(); }
    bool matchesModelConfig(const QString &, const std::optional<QString> &) const override { return true; }

protected:
    ScriptedOpenCodeManager();

    // The manager's own published state, as the real server sets it.
    void setSessionId(std::optional<QString> id) { setCurrentSessionId(std::move(id)); }

    // A stream holding `events`, already ended (with `error` when one is given).
    static AgentEventStream finishedStream(const QList<AgentEvent> &events, std::exception_ptr error = nullptr);
    // "<prefix>" followed by six characters of a new upper-case UUID.
    static QString prefixedShortId(const QString &prefix);
    // The resume id without surrounding white space; none when nothing is left.
    static std::optional<QString> trimmedResumeId(const std::optional<QString> &resumeSessionId);
    // A backend that hands every call to this object: what "a fresh instance" is for doubles
    // that keep one conversation whatever the component under test derives from them.
    std::unique_ptr<AgentBackend> forwardingInstance() const;
};

// What every instance made from one shared-state double records and is scripted by.
struct OpenCodeMockSharedState {
    std::function<QCoro::Task<QString>()> onCreateSession;
    std::function<AgentEventStream(const QString &content, const QString &sessionId)> onSendMessage;
    std::function<QCoro::Task<>(QString sessionId)> onCancelMessage;
    std::function<QCoro::Task<QList<OpenCodeMessageResponse>>(QString sessionId)> onFetchSessionMessages;
    int startCallCount = 0;
    int stopCallCount = 0;
    int createSessionCallCount = 0;
    QList<std::pair<QString, QString>> sendMessageCalls;
    QStringList cancelMessageCalls;
    // Streams a hook left open, by session id; a cancel or a stop finishes them.
    QHash<QString, AgentEventStream::Sender> parkedContinuations;
};
struct MockOpenCodeManagerSharedState : OpenCodeMockSharedState {};
struct StabilityPushMockState : OpenCodeMockSharedState {};

// A well-behaved server whose answers a suite replaces through the shared state's hooks, and
// which records every call there; fresh instances share the state, so the records gather the
// calls of every manager a component derives from the first.
class SharedStateOpenCodeManager : public ScriptedOpenCodeManager {
    Q_OBJECT
public:
    const std::shared_ptr<OpenCodeMockSharedState> shared;
    // The sessions this instance started with, created or sent to; it only grows.
    QSet<QString> ownedSessionIds;

    QCoro::Task<> start(QString projectPath, std::optional<QString> resumeSessionId) override;
    QCoro::Task<> stop() override;
    QCoro::Task<QString> createSession() override;
    AgentEventStream sendMessage(const QString &content, const QString &sessionId) override;
    QCoro::Task<> cancel(QString sessionId) override;
    QCoro::Task<QList<OpenCodeMessageResponse>> messages(QString sessionId) override;
    bool isBound(const QString &) const override { return true; }

protected:
    SharedStateOpenCodeManager(std::shared_ptr<OpenCodeMockSharedState> state, QString sessionPrefix,
                               bool stopFinishesEveryParkedStream);

private:
    const QString m_sessionPrefix;
    const bool m_stopFinishesEveryParkedStream;
};

// Numbers its sessions "mock-session-<n>"; a stop ends only the parked streams of sessions this
// instance owns.
class MockOpenCodeManager : public SharedStateOpenCodeManager {
    Q_OBJECT
public:
    explicit MockOpenCodeManager(std::shared_ptr<MockOpenCodeManagerSharedState> state = {});
    std::shared_ptr<AgentBackend> makeFreshInstance() const override;
    MockOpenCodeManagerSharedState &state() const { return static_cast<MockOpenCodeManagerSharedState &>(*shared); }
};

// Numbers its sessions "stability-session-<n>"; a stop ends every parked stream.
class StabilityPushMockOpenCodeManager : public SharedStateOpenCodeManager {
    Q_OBJECT
public:
    explicit StabilityPushMockOpenCodeManager(std::shared_ptr<StabilityPushMockState> state = {});
    std::shared_ptr<AgentBackend> makeFreshInstance() const override;
    StabilityPushMockState &state() const { return static_cast<StabilityPushMockState &>(*shared); }
};

// A server whose first answer breaks off at a chosen point and whose recovery (later prompts
// and resumed streams) delivers, breaks again or is refused.
class ChaosOpenCodeManager : public ScriptedOpenCodeManager {
    Q_OBJECT
public:
    enum class CrashPoint { beforeAnyEvent, afterMessageStart, midContent, afterContentBeforeStop, connectionLost };
    enum class RecoveryBehavior { succeedAndDeliver, succeedThenCrashAgain, failPermanently };
    static const QList<CrashPoint> &allCrashPoints();
    static QString rawValue(CrashPoint point);
    static std::optional<CrashPoint> crashPointFromRawValue(const QString &text);

    ChaosOpenCodeManager(CrashPoint crashPoint, RecoveryBehavior recoveryBehavior, QString cannedResponseText,
                         std::optional<QString> durableHistoryText = std::nullopt,
                         std::optional<QString> durableHistoryUserText = std::nullopt);

    const CrashPoint crashPoint;
    const RecoveryBehavior recoveryBehavior;
    const QString cannedResponseText;
    const std::optional<QString> durableHistoryText;
    const std::optional<QString> durableHistoryUserText;
    int startCallCount = 0;
    int stopCallCount = 0;
    int sendMessageCallCount = 0;
    int fetchSessionMessagesCallCount = 0;
    int resumeMessageStreamCallCount = 0;
    int sessionCounter = 0;

    std::shared_ptr<AgentBackend> makeFreshInstance() const override { return forwardingInstance(); }
    QCoro::Task<> start(QString projectPath, std::optional<QString> resumeSessionId) override;
    QCoro::Task<> stop() override;
    QCoro::Task<QString> createSession() override;
    AgentEventStream sendMessage(const QString &content, const QString &sessionId) override;
    AgentEventStream resumeMessageStream(const QString &sessionId) override;
    QCoro::Task<QList<OpenCodeMessageResponse>> messages(QString sessionId) override;
    QCoro::Task<bool> verifyHealth() override { co_return isRunning(); }

private:
    AgentEventStream recoveryStream();
    AgentEventStream crashStream(CrashPoint point);
};

// The stored history of a session that answered: the user's prompt a second before the
// assistant's answer; each message only when its text is given.
QList<OpenCodeMessageResponse> durableSessionHistory(const QString &sessionId, const std::optional<QString> &userText,
                                                     const std::optional<QString> &assistantText);

// A stream that finishes without answer text while the session's stored history holds it.
class DurableHistoryOnlyMock : public ScriptedOpenCodeManager {
    Q_OBJECT
public:
    DurableHistoryOnlyMock(std::optional<QString> durableHistoryText, std::optional<QString> durableHistoryUserText);

    const std::optional<QString> durableHistoryText;
    const std::optional<QString> durableHistoryUserText;

    std::shared_ptr<AgentBackend> makeFreshInstance() const override { return forwardingInstance(); }
    QCoro::Task<> start(QString, std::optional<QString>) override;
    QCoro::Task<> stop() override;
    AgentEventStream sendMessage(const QString &content, const QString &sessionId) override;
    QCoro::Task<QList<OpenCodeMessageResponse>> messages(QString sessionId) override;
};

// Every prompt is refused as an invalid request.
class NonTransientErrorMock : public ScriptedOpenCodeManager {
    Q_OBJECT
public:
    int sendMessageCallCount = 0;

    std::shared_ptr<AgentBackend> makeFreshInstance() const override { return forwardingInstance(); }
    QCoro::Task<> start(QString, std::optional<QString>) override;
    QCoro::Task<> stop() override;
    AgentEventStream sendMessage(const QString &content, const QString &sessionId) override;
    QCoro::Task<QList<OpenCodeMessageResponse>> messages(QString) override { co_return {}; }
};

// Every start comes back on another session, and every stream ends at once leaving the manager
// not running.
class SessionLossMock : public ScriptedOpenCodeManager {
    Q_OBJECT
public:
    int sendMessageCallCount = 0;

    std::shared_ptr<AgentBackend> makeFreshInstance() const override { return forwardingInstance(); }
    QCoro::Task<> start(QString, std::optional<QString>) override;
    QCoro::Task<> stop() override;
    AgentEventStream sendMessage(const QString &content, const QString &sessionId) override;
    QCoro::Task<QList<OpenCodeMessageResponse>> messages(QString) override { co_return {}; }
};

// Stubbed session lists and histories for the chat-thread self-heal, with a record of starts.
class OpenCodeSelfHealMockManager : public ScriptedOpenCodeManager {
    Q_OBJECT
public:
    explicit OpenCodeSelfHealMockManager(QString defaultNewSessionId = QStringLiteral("selfheal-new-session"),
                                         QString stubbedSendResponseText = QStringLiteral("Self-heal mock response"));

    const QString defaultNewSessionId;
    QList<OpenCodeCreateSessionResponse> stubbedSessions;
    QHash<QString, QList<OpenCodeMessageResponse>> stubbedMessagesBySessionId;
    QString stubbedSendResponseText;
    int listAllSessionsCallCount = 0;
    QStringList fetchSessionMessagesCalls;
    QList<std::pair<QString, std::optional<QString>>> startCalls;
    QList<std::pair<QString, QString>> sendMessageCalls;
    std::optional<QString> runningWorkspacePath;

    std::shared_ptr<AgentBackend> makeFreshInstance() const override { return forwardingInstance(); }
    QCoro::Task<> start(QString projectPath, std::optional<QString> resumeSessionId) override;
    QCoro::Task<> stop() override;
    bool isBound(const QString &folder) const override;
    QCoro::Task<QList<OpenCodeCreateSessionResponse>> listSessions() override;
    QCoro::Task<QList<OpenCodeMessageResponse>> messages(QString sessionId) override;
    AgentEventStream sendMessage(const QString &content, const QString &sessionId) override;
};

// Holders for what callbacks deliver on other threads, each guarded by its own lock.
class TranslatorEventCollector {
public:
    void append(const AgentEvent &event);
    QList<AgentEvent> snapshot() const;

private:
    mutable std::mutex lock;
    QList<AgentEvent> events;
};

class LineCollector {
public:
    void append(const QString &line);
    QStringList snapshot() const;
    // Waits up to `timeout` until at least `count` lines arrived; answers whether they did.
    bool waitForLines(qsizetype count, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex lock;
    QStringList lines;
    mutable std::condition_variable condition;
};

class StopReasonBox {
public:
    void set(SessionJSONLTailer::StopReason reason);
    std::optional<SessionJSONLTailer::StopReason> get() const;

private:
    mutable std::mutex lock;
    std::optional<SessionJSONLTailer::StopReason> value;
};

class ThreadSafeStringAccumulator {
public:
    void append(const QString &text);
    QString text() const;

private:
    QString buffer;
    mutable std::mutex lock;
};

} // namespace quorvel
