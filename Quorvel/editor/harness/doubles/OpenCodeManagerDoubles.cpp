/*
 * Plays the agent server's part from scripts, so suites can drive sessions, replies, crashes and
 * recoveries without a running server. Unless a hook in the shared state supplies the stream, a
 * scripted reply is filled and closed before sendMessage() returns it. One family of doubles keeps
 * its counters, hooks and parked streams in a state object that several instances share, while the
 * others keep their script and counts in themselves. The collectors at the end take a lock in
 * every method, so one thread can append while another reads.
 */
#include "Quorvel/editor/harness/doubles/OpenCodeManagerDoubles.h"

#include "Quorvel/editor/harness/runner/HarnessError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"

#include <QDateTime>
#include <QPointer>
#include <QUuid>

namespace quorvel {

namespace {

namespace Events = AgentEvents;

// Hands every call to one double, so a component that asks for a fresh backend keeps talking
// to the same scripted conversation. Once the double is gone it behaves as a stopped server.
class ForwardingOpenCodeBackend : public AgentBackend {
public:
    explicit ForwardingOpenCodeBackend(OpenCodeManager *target) : m_target(target)
    {
        // The signal is relayed, so whoever observes the forwarder also hears of changes in the
        // double.
        connect(target, &AgentBackend::objectWillChange, this, &AgentBackend::objectWillChange);
    }

    bool isRunning() const override { return m_target && m_target->isRunning(); }
    std::optional<QString> currentSessionId() const override
    {
        return m_target ? m_target->currentSessionId() : std::nullopt;
    }
    std::optional<OpenCodeError> lastError() const override { return m_target ? m_target->lastError() : std::nullopt; }
    // This answer and the next three members are fixed and do not consult the double.
    bool lastTerminationWasLikelyOOM() const override { return false; }
    qint32 inFlightProcessPID() const override { return 0; }
    bool supportsStoppedSessionHistory() const override { return false; }
    void setDraftSessionID(const std::optional<QString> &) override {}
    QCoro::Task<> start(QString projectPath, std::optional<QString> sessionId) override
    {
        // With the double gone, target() throws inside the coroutine, so the caller meets
        // processNotRunning when it awaits the task. The members that are not coroutines, such as
        // sendMessage(), throw straight from the call.
        co_await target().start(std::move(projectPath), std::move(sessionId));
    }
    QCoro::Task<> stop() override
    {
        // Stopping or cancelling after the double is gone completes quietly, since nothing is left
        // to stop.
        if (m_target)
            co_await m_target->stop();
    }
    std::shared_ptr<AgentBackend> makeFreshInstance() const override { return target().makeFreshInstance(); }
    bool isBound(const QString &folder) const override { return m_target && m_target->isBound(folder); }
    // The && short-circuits, so a missing double reports unhealthy without awaiting anything.
    QCoro::Task<bool> verifyHealth() override { co_return m_target && co_await m_target->verifyHealth(); }
    QCoro::Task<> deleteSession(QString sessionId) override { co_await target().deleteSession(std::move(sessionId)); }
    QCoro::Task<std::optional<OpenCodeCreateSessionResponse>> sessionInfo(QString sessionId) override
    {
        co_return co_await target().sessionInfo(std::move(sessionId));
    }
    QCoro::Task<QList<OpenCodeCreateSessionResponse>> listSessions() override
    {
        co_return co_await target().listSessions();
    }
    QCoro::Task<QList<OpenCodeMessageResponse>> messages(QString sessionId) override
    {
        co_return co_await target().messages(std::move(sessionId));
    }
    AgentEventStream sendMessage(const QString &content, const QString &sessionId) override
    {
        return target().sendMessage(content, sessionId);
    }
    AgentEventStream resumeMessageStream(const QString &sessionId) override
    {
        return target().resumeMessageStream(sessionId);
    }
    QCoro::Task<> cancel(QString sessionId) override
    {
        if (m_target)
            co_await m_target->cancel(std::move(sessionId));
    }
    bool updateModelConfig(const QString &modelId, const std::optional<QString> &reasoningEffort) override
    {
        return target().updateModelConfig(modelId, reasoningEffort);
    }
    bool matchesModelConfig(const QString &modelId, const std::optional<QString> &reasoningEffort) const override
    {
        return m_target && m_target->matchesModelConfig(modelId, reasoningEffort);
    }

private:
    // Calls that need a live double go through here; those with a sensible answer for a stopped
    // server test m_target themselves.
    OpenCodeManager &target() const
    {
        if (!m_target)
            throw OpenCodeError::processNotRunning();
        return *m_target;
    }

    // The pointer does not own the double and turns null when the double is destroyed, which is
    // what the checks above rely on.
    QPointer<OpenCodeManager> m_target;
};

Events::MessageStop stopEvent(qint64 input, qint64 output) { return {input, output}; }

} // namespace

// ---- The common part ---------------------------------------------------------------------------

ScriptedOpenCodeManager::ScriptedOpenCodeManager()
    : OpenCodeManager(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("mock-api-key"), QStringLiteral("mock/mock"),
                      std::nullopt, 0, std::nullopt)
{
}

// Events are sent and the stream is closed before the caller gets it, so the consumer reads a
// finished script in order. A null error means a normal end; otherwise the error follows the last
// event.
AgentEventStream ScriptedOpenCodeManager::finishedStream(const QList<AgentEvent> &events, std::exception_ptr error)
{
    AgentEventStream stream;
    const auto sender = stream.sender();
    for (const AgentEvent &event : events)
        sender.send(event);
    if (error)
        sender.finish(std::move(error));
    else
        sender.finish();
    return stream;
}

QString ScriptedOpenCodeManager::prefixedShortId(const QString &prefix)
{
    // The first group of a UUID has eight hex digits, so the six kept never include a dash:
    // "mock-msg-" may become "mock-msg-3F2A9C".
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(6);
}

// An id of only whitespace counts as none, so start() falls back to its default session. " abc\n"
// resumes "abc".
std::optional<QString> ScriptedOpenCodeManager::trimmedResumeId(const std::optional<QString> &resumeSessionId)
{
    if (!resumeSessionId)
        return std::nullopt;
    QString trimmed = Text::trimmingWhitespaceAndNewlines(*resumeSessionId);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

std::unique_ptr<AgentBackend> ScriptedOpenCodeManager::forwardingInstance() const
{
    // The forwarder needs a mutable target while this method is const, hence the cast. The
    // forwarder does not keep this double alive.
    return std::make_unique<ForwardingOpenCodeBackend>(const_cast<ScriptedOpenCodeManager *>(this));
}

// ---- Shared-state doubles ----------------------------------------------------------------------

SharedStateOpenCodeManager::SharedStateOpenCodeManager(std::shared_ptr<OpenCodeMockSharedState> state,
                                                       QString sessionPrefix, bool stopFinishesEveryParkedStream)
    : shared(std::move(state)), m_sessionPrefix(std::move(sessionPrefix)),
      m_stopFinishesEveryParkedStream(stopFinishesEveryParkedStream)
{
}

QCoro::Task<> SharedStateOpenCodeManager::start(QString, std::optional<QString> resumeSessionId)
{
    ++shared->startCallCount;
    // The double already reports running while createSession() is awaited, and its session id is
    // set only after that. A resumed session skips creation and leaves createSessionCallCount
    // alone.
    setRunning(true);
    QString session;
    if (const auto resumed = trimmedResumeId(resumeSessionId))
        session = *resumed;
    else
        session = co_await createSession();
    setSessionId(session);
    // stop() uses this set to tell which parked streams belong to this instance.
    ownedSessionIds.insert(session);
}

QCoro::Task<QString> SharedStateOpenCodeManager::createSession()
{
    // The number is taken before the hook runs, so hooked creations count too. The counter lives
    // in the shared state, so a fresh instance carries on the numbering: after "mock-session-1"
    // comes "mock-session-2", whichever instance asks.
    const int number = ++shared->createSessionCallCount;
    if (shared->onCreateSession)
        co_return co_await shared->onCreateSession();
    co_return m_sessionPrefix + QString::number(number);
}

QCoro::Task<> SharedStateOpenCodeManager::stop()
{
    ++shared->stopCallCount;
    setRunning(false);
    auto &parked = shared->parkedContinuations;
    // The loop header has no increment because erase() already returns the next entry; stepping
    // again would skip a stream.
    for (auto entry = parked.begin(); entry != parked.end();) {
        // The parked streams are shared between instances. Without the flag, only sessions that
        // this instance started or sent to are finished, and those of its siblings stay parked.
        if (m_stopFinishesEveryParkedStream || ownedSessionIds.contains(entry.key())) {
            entry.value().finish();
            entry = parked.erase(entry);
        } else {
            ++entry;
        }
    }
    co_return;
}

AgentEventStream SharedStateOpenCodeManager::sendMessage(const QString &content, const QString &sessionId)
{
    shared->sendMessageCalls.append({content, sessionId});
    // Sending to a session makes it this instance's own, even if another instance started it, so a
    // later stop() also ends its parked stream.
    ownedSessionIds.insert(sessionId);
    if (shared->onSendMessage)
        return shared->onSendMessage(content, sessionId);
    return finishedStream({Events::MessageStart{prefixedShortId(QStringLiteral("mock-msg-"))},
                           Events::MessageContent{QStringLiteral("Mock response")}, stopEvent(0, 0)});
}

QCoro::Task<> SharedStateOpenCodeManager::cancel(QString sessionId)
{
    shared->cancelMessageCalls.append(sessionId);
    // The parked stream is finished and removed before the hook runs, so the hook finds no entry
    // for the session unless one is parked anew. A cancel with nothing parked is still recorded
    // and still reaches the hook.
    if (const auto parked = shared->parkedContinuations.find(sessionId); parked != shared->parkedContinuations.end()) {
        parked.value().finish();
        shared->parkedContinuations.erase(parked);
    }
    if (shared->onCancelMessage)
        co_await shared->onCancelMessage(sessionId);
}

QCoro::Task<QList<OpenCodeMessageResponse>> SharedStateOpenCodeManager::messages(QString sessionId)
{
    if (shared->onFetchSessionMessages)
        co_return co_await shared->onFetchSessionMessages(std::move(sessionId));
    co_return {};
}

// A null state is replaced by a new one, so shared can be used without a check. The false limits
// stop() to this instance's own sessions.
MockOpenCodeManager::MockOpenCodeManager(std::shared_ptr<MockOpenCodeManagerSharedState> state)
    : SharedStateOpenCodeManager(state ? std::move(state) : std::make_shared<MockOpenCodeManagerSharedState>(),
                                 QStringLiteral("mock-session-"), false)
{
}

std::shared_ptr<AgentBackend> MockOpenCodeManager::makeFreshInstance() const
{
    // The new instance shares counters, hooks and parked streams, but starts with its own set of
    // owned sessions. The downcast holds because the constructor accepts only this state type.
    return std::make_unique<MockOpenCodeManager>(std::static_pointer_cast<MockOpenCodeManagerSharedState>(shared));
}

// The true makes a stop() on any instance finish every parked stream in the shared state, whoever
// opened it.
StabilityPushMockOpenCodeManager::StabilityPushMockOpenCodeManager(std::shared_ptr<StabilityPushMockState> state)
    : SharedStateOpenCodeManager(state ? std::move(state) : std::make_shared<StabilityPushMockState>(),
                                 QStringLiteral("stability-session-"), true)
{
}

std::shared_ptr<AgentBackend> StabilityPushMockOpenCodeManager::makeFreshInstance() const
{
    return std::make_unique<StabilityPushMockOpenCodeManager>(std::static_pointer_cast<StabilityPushMockState>(shared));
}

// ---- Chaos -------------------------------------------------------------------------------------

const QList<ChaosOpenCodeManager::CrashPoint> &ChaosOpenCodeManager::allCrashPoints()
{
    // crashPointFromRawValue() searches this list, so a new crash point must be added here as well
    // as in rawValue() to be found by name.
    static const QList<CrashPoint> points{CrashPoint::beforeAnyEvent, CrashPoint::afterMessageStart,
                                          CrashPoint::midContent, CrashPoint::afterContentBeforeStop,
                                          CrashPoint::connectionLost};
    return points;
}

QString ChaosOpenCodeManager::rawValue(CrashPoint point)
{
    switch (point) {
    case CrashPoint::beforeAnyEvent: return QStringLiteral("beforeAnyEvent");
    case CrashPoint::afterMessageStart: return QStringLiteral("afterMessageStart");
    case CrashPoint::midContent: return QStringLiteral("midContent");
    case CrashPoint::afterContentBeforeStop: return QStringLiteral("afterContentBeforeStop");
    case CrashPoint::connectionLost: return QStringLiteral("connectionLost");
    }
    // Reached only by a value outside the named cases.
    return {};
}

// The match is exact, including case: "midContent" is found, while "midcontent" gives nullopt.
std::optional<ChaosOpenCodeManager::CrashPoint> ChaosOpenCodeManager::crashPointFromRawValue(const QString &text)
{
    for (const CrashPoint point : allCrashPoints()) {
        if (rawValue(point) == text)
            return point;
    }
    return std::nullopt;
}

ChaosOpenCodeManager::ChaosOpenCodeManager(CrashPoint crashPoint, RecoveryBehavior recoveryBehavior,
                                           QString cannedResponseText, std::optional<QString> durableHistoryText,
                                           std::optional<QString> durableHistoryUserText)
    : crashPoint(crashPoint), recoveryBehavior(recoveryBehavior), cannedResponseText(std::move(cannedResponseText)),
      durableHistoryText(std::move(durableHistoryText)), durableHistoryUserText(std::move(durableHistoryUserText))
{
}

QCoro::Task<> ChaosOpenCodeManager::start(QString, std::optional<QString> resumeSessionId)
{
    ++startCallCount;
    // A start that follows a stop() counts as a recovery. With failPermanently, the sequence
    // start, stop, start throws on the second start, with startCallCount already at 2 and the
    // double still not running.
    if (stopCallCount > 0 && recoveryBehavior == RecoveryBehavior::failPermanently)
        throw OpenCodeError::healthCheckFailed(QStringLiteral("Chaos mock: recovery permanently disabled"));
    setRunning(true);
    if (const auto resumed = trimmedResumeId(resumeSessionId))
        setSessionId(*resumed);
    else
        setSessionId(co_await createSession());
}

QCoro::Task<QString> ChaosOpenCodeManager::createSession()
{
    co_return QStringLiteral("chaos-session-") + QString::number(++sessionCounter);
}

QCoro::Task<> ChaosOpenCodeManager::stop()
{
    ++stopCallCount;
    setRunning(false);
    co_return;
}

AgentEventStream ChaosOpenCodeManager::sendMessage(const QString &, const QString &)
{
    // The first message hits the scripted crash, and every later one gets whatever the recovery
    // behaviour prescribes.
    if (++sendMessageCallCount == 1)
        return crashStream(crashPoint);
    return recoveryStream();
}

// A resume is treated as recovery even when no message has been sent, and it does not use up the
// first-message crash.
AgentEventStream ChaosOpenCodeManager::resumeMessageStream(const QString &)
{
    ++resumeMessageStreamCallCount;
    return recoveryStream();
}

AgentEventStream ChaosOpenCodeManager::recoveryStream()
{
    switch (recoveryBehavior) {
    case RecoveryBehavior::succeedAndDeliver:
        return finishedStream({Events::MessageStart{prefixedShortId(QStringLiteral("chaos-msg-"))},
                               Events::MessageContent{cannedResponseText}, stopEvent(100, 50)});
    case RecoveryBehavior::succeedThenCrashAgain:
        return crashStream(crashPoint);
    case RecoveryBehavior::failPermanently:
        // A permanent failure shows as a stream with no events that ends without an error. Like
        // the other crash streams, it also switches the double to not running.
        break;
    }
    return crashStream(CrashPoint::beforeAnyEvent);
}

// Only connectionLost ends with an error. The other points end the stream normally but without a
// MessageStop, so the missing stop event is the consumer's only sign in the stream that the reply
// was cut short.
AgentEventStream ChaosOpenCodeManager::crashStream(CrashPoint point)
{
    const Events::MessageStart start{QStringLiteral("chaos-msg-crash")};
    QList<AgentEvent> events;
    std::exception_ptr error;
    switch (point) {
    case CrashPoint::beforeAnyEvent:
        break;
    case CrashPoint::afterMessageStart:
        events = {start};
        break;
    case CrashPoint::midContent:
        // A third of the characters a reader sees: a flag or an accented letter is never split.
        events = {start, Events::MessageContent{
                             Text::graphemePrefix(cannedResponseText, Text::graphemeCount(cannedResponseText) / 3)}};
        break;
    case CrashPoint::afterContentBeforeStop:
        events = {start, Events::MessageContent{cannedResponseText}};
        break;
    case CrashPoint::connectionLost:
        events = {start};
        error = std::make_exception_ptr(HarnessError::networkConnectionLost());
        break;
    }
    // The server is gone by the time the consumer reads the broken stream.
    setRunning(false);
    return finishedStream(events, error);
}

QCoro::Task<QList<OpenCodeMessageResponse>> ChaosOpenCodeManager::messages(QString sessionId)
{
    ++fetchSessionMessagesCallCount;
    co_return durableSessionHistory(sessionId, durableHistoryUserText, durableHistoryText);
}

// Each text present gives one message, the user's first and dated a second before the assistant's.
// The ids are fixed, so repeated fetches return the same ids with new times.
QList<OpenCodeMessageResponse> durableSessionHistory(const QString &sessionId, const std::optional<QString> &userText,
                                                     const std::optional<QString> &assistantText)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const auto message = [&](const char *id, const char *role, qint64 at, const QString &text) {
        OpenCodeMessageResponse made;
        made.info.id = QLatin1String(id);
        made.info.role = QLatin1String(role);
        made.info.sessionID = sessionId;
        made.info.time = OpenCodeMessageTime{at, at};
        made.parts = {{QStringLiteral("text"), text}};
        return made;
    };
    QList<OpenCodeMessageResponse> history;
    if (userText)
        history.append(message("durable-user-1", "user", now - 1000, *userText));
    if (assistantText)
        history.append(message("durable-assistant-1", "assistant", now, *assistantText));
    return history;
}

// ---- The other doubles -------------------------------------------------------------------------

DurableHistoryOnlyMock::DurableHistoryOnlyMock(std::optional<QString> durableHistoryText,
                                               std::optional<QString> durableHistoryUserText)
    : durableHistoryText(std::move(durableHistoryText)), durableHistoryUserText(std::move(durableHistoryUserText))
{
}

QCoro::Task<> DurableHistoryOnlyMock::start(QString, std::optional<QString>)
{
    setRunning(true);
    co_return;
}

QCoro::Task<> DurableHistoryOnlyMock::stop()
{
    setRunning(false);
    co_return;
}

AgentEventStream DurableHistoryOnlyMock::sendMessage(const QString &, const QString &sessionId)
{
    // The stream carries a title, a start and a stop but no content, so the reply text can be had
    // only through messages().
    return finishedStream({Events::SessionTitleUpdated{sessionId, QStringLiteral("Generated Title")},
                           Events::MessageStart{QStringLiteral("durable-msg-1")}, stopEvent(50, 25)});
}

QCoro::Task<QList<OpenCodeMessageResponse>> DurableHistoryOnlyMock::messages(QString sessionId)
{
    // Both texts are required here; one alone gives an empty history, whereas
    // ChaosOpenCodeManager::messages() would return the one it has.
    if (!durableHistoryText || !durableHistoryUserText)
        co_return {};
    co_return durableSessionHistory(sessionId, durableHistoryUserText, durableHistoryText);
}

QCoro::Task<> NonTransientErrorMock::start(QString, std::optional<QString>)
{
    setRunning(true);
    co_return;
}

QCoro::Task<> NonTransientErrorMock::stop()
{
    setRunning(false);
    co_return;
}

AgentEventStream NonTransientErrorMock::sendMessage(const QString &, const QString &)
{
    ++sendMessageCallCount;
    // The error arrives through the stream before any event, not as a throw from this call, and
    // the double stays running.
    return finishedStream(
        {}, std::make_exception_ptr(OpenCodeError::invalidResponse(QStringLiteral("Mock 400: bad request payload"))));
}

QCoro::Task<> SessionLossMock::start(QString, std::optional<QString>)
{
    setRunning(true);
    // The resume id is ignored and a new id made up at each start, so a caller that asked for a
    // session finds itself in a different one.
    setSessionId(prefixedShortId(QStringLiteral("wrong-replacement-session-")));
    co_return;
}

QCoro::Task<> SessionLossMock::stop()
{
    setRunning(false);
    co_return;
}

AgentEventStream SessionLossMock::sendMessage(const QString &, const QString &)
{
    ++sendMessageCallCount;
    // The server is already down when the caller receives the stream, which ends with neither an
    // event nor an error.
    setRunning(false);
    return finishedStream({});
}

OpenCodeSelfHealMockManager::OpenCodeSelfHealMockManager(QString defaultNewSessionId, QString stubbedSendResponseText)
    : defaultNewSessionId(std::move(defaultNewSessionId)), stubbedSendResponseText(std::move(stubbedSendResponseText))
{
}

QCoro::Task<> OpenCodeSelfHealMockManager::start(QString projectPath, std::optional<QString> resumeSessionId)
{
    setRunning(true);
    // The path is standardized here and again in isBound(), so two spellings of one folder compare
    // equal.
    runningWorkspacePath = Paths::standardized(projectPath);
    // The log keeps the resume id exactly as passed, while the session id set below uses the
    // trimmed form. A blank id is thus logged as given but starts the default session.
    startCalls.append({*runningWorkspacePath, resumeSessionId});
    const auto resumed = trimmedResumeId(resumeSessionId);
    setSessionId(resumed ? *resumed : defaultNewSessionId);
    co_return;
}

QCoro::Task<> OpenCodeSelfHealMockManager::stop()
{
    setRunning(false);
    // Clearing the path makes isBound() answer false for every folder until the next start.
    runningWorkspacePath.reset();
    co_return;
}

bool OpenCodeSelfHealMockManager::isBound(const QString &folder) const
{
    return isRunning() && runningWorkspacePath && *runningWorkspacePath == Paths::standardized(folder);
}

QCoro::Task<QList<OpenCodeCreateSessionResponse>> OpenCodeSelfHealMockManager::listSessions()
{
    ++listAllSessionsCallCount;
    co_return stubbedSessions;
}

QCoro::Task<QList<OpenCodeMessageResponse>> OpenCodeSelfHealMockManager::messages(QString sessionId)
{
    fetchSessionMessagesCalls.append(sessionId);
    // A session with no stubbed entry yields an empty list, and the fetch is logged either way.
    co_return stubbedMessagesBySessionId.value(sessionId);
}

AgentEventStream OpenCodeSelfHealMockManager::sendMessage(const QString &content, const QString &sessionId)
{
    sendMessageCalls.append({content, sessionId});
    return finishedStream({Events::MessageStart{prefixedShortId(QStringLiteral("mock-msg-"))},
                           Events::MessageContent{stubbedSendResponseText}, stopEvent(0, 0)});
}

// ---- Collectors --------------------------------------------------------------------------------

void TranslatorEventCollector::append(const AgentEvent &event)
{
    std::lock_guard guard(lock);
    events.append(event);
}

QList<AgentEvent> TranslatorEventCollector::snapshot() const
{
    std::lock_guard guard(lock);
    // The copy is made under the lock, so the caller can walk it while other threads go on
    // appending.
    return events;
}

void LineCollector::append(const QString &line)
{
    {
        std::lock_guard guard(lock);
        lines.append(line);
    }
    // Notifying after the inner scope has released the lock lets a woken waiter take it at once.
    condition.notify_all();
}

QStringList LineCollector::snapshot() const
{
    std::lock_guard guard(lock);
    return lines;
}

bool LineCollector::waitForLines(qsizetype count, std::chrono::milliseconds timeout) const
{
    std::unique_lock guard(lock);
    // The condition is tested before any waiting, so lines that arrived earlier count and a count
    // of 0 returns true immediately. The result is false only if the lines are still too few when
    // the timeout runs out.
    return condition.wait_for(guard, timeout, [&] { return lines.size() >= count; });
}

void StopReasonBox::set(SessionJSONLTailer::StopReason reason)
{
    std::lock_guard guard(lock);
    // A later reason overwrites an earlier one.
    value = reason;
}

std::optional<SessionJSONLTailer::StopReason> StopReasonBox::get() const
{
    std::lock_guard guard(lock);
    return value;
}

void ThreadSafeStringAccumulator::append(const QString &text)
{
    std::lock_guard guard(lock);
    // Pieces are joined with no separator: "ab" then "cd" reads back as "abcd".
    buffer += text;
}

QString ThreadSafeStringAccumulator::text() const
{
    std::lock_guard guard(lock);
    return buffer;
}

} // namespace quorvel
