/*
 * Keeps the status of three providers by running their checks as coroutines in one task scope, and
 * drives the ChatGPT sign-in and its cancellation. Each asynchronous path notes a counter or run
 * ID before it waits and compares it afterwards, so that an answer overtaken by a newer action is
 * dropped. Sign-in events take a separate path: the broker's callback puts them in a channel, and
 * a pump started by the constructor applies them one by one. Changes to the shown members are
 * followed by changed().
 */
#include "Quorvel/companion/state/AgentConfigurationState.h"

#include "shared/agents/ClaudeCodeLoginTerminalPresenter.h"

#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"
#include "shared/broker-client/FCPBrokerChannel.h"
#include "shared/broker-client/FCPClientBrokerCalls.h"
#include "shared/broker-client/HostErrorText.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/TextUtilities.h"

namespace quorvel {

namespace {

const QString checkingChatGPTText = QStringLiteral("Checking ChatGPT sign-in…");
const QString notConnectedText = QStringLiteral("ChatGPT subscription not connected");

CheckState passOrFail(bool available) { return available ? CheckState::pass : CheckState::fail; }

// Holds the model weakly: if it is gone when the check starts, the answer is "no token", which the
// refresh shows as a missing session.
QCoro::Task<std::optional<QString>> accessTokenOf(QPointer<QuorvelWorkflowAuthModel> auth)
{
    if (!auth)
        co_return std::nullopt;
    auto token = auth->validAccessToken();
    co_return co_await std::move(token);
}

// The ChatGPT status check as one child of a refresh run. The awaited value is named before it
// is wrapped (docs/building.md says why).
QCoro::Task<AgentConfigurationState::RefreshResult> chatGPTRefreshResult(AgentConfigurationState::Client client)
{
    auto check = AgentConfigurationState::checkChatGPTAvailability(std::move(client));
    AvailabilityResult result = co_await std::move(check);
    co_return AgentConfigurationState::RefreshResult{AgentConfigurationState::RefreshResult::ChatGPT{std::move(result)}};
}

} // namespace

// One refresh run: its number, the hosted-agent and ChatGPT numbers it started under, and how
// many of its checks are still out.
struct AgentConfigurationState::RefreshRun {
    // Must equal m_refreshGeneration for a result of this run to count.
    quint64 generation = 0;
    quint64 quorvelGeneration = 0;
    quint64 chatGPTGeneration = 0;
    // Starts at 2 or 3 and drops by one per finished check, including checks whose result apply()
    // discards.
    int pending = 0;
    bool cancelled = false;
};

AgentConfigurationState::AgentConfigurationState(QObject *parent)
    : AgentConfigurationState(
          std::make_shared<const FCPClientBrokerClient>(std::make_shared<FCPBrokerChannelTransport>()), parent)
{
}

// The pump starts last, once the channel exists and is tied to the scope's cancellation; without
// that tie its wait for the next event would have nothing to end it.
AgentConfigurationState::AgentConfigurationState(Client client, QObject *parent)
    : QObject(parent), m_client(std::move(client)),
      m_chatGPTAuthEvents(std::make_shared<AsyncChannel<ChatGPTAuthEvent>>()),
      m_chatGPTAuthEventContinuation(m_chatGPTAuthEvents->sender())
{
    // The state's teardown closes the channel, which ends the pump.
    m_chatGPTAuthEvents->closeOnCancel(m_tasks.token());
    m_tasks.start([this] { return pumpEvents(); });
}

AgentConfigurationState::~AgentConfigurationState()
{
    // The QPointer in runChild() clears only in the QObject destructor, which runs after this body
    // and after the members are destroyed. The flag, shared through the run, turns away a child
    // that resumes in between.
    if (m_refreshRun)
        m_refreshRun->cancelled = true;
}

bool AgentConfigurationState::hasReadyProvider() const
{
    // A warn or checking state does not count as ready.
    return quorvel == CheckState::pass || claudeCode == CheckState::pass || chatGPTCodex == CheckState::pass;
}

// ---- Refresh ----

void AgentConfigurationState::refresh(QuorvelWorkflowAuthModel &auth)
{
    refresh([auth = QPointer(&auth)] { return accessTokenOf(auth); });
}

// Starts a new run and retires the previous one, whose checks may still finish but are then
// ignored. The counters are copied into the run before any check starts, so a sign-out or sign-in
// during the run shows up as a mismatch in apply().
void AgentConfigurationState::refresh(AccessTokenSource accessToken)
{
    auto run = std::make_shared<RefreshRun>();
    run->generation = ++m_refreshGeneration;
    run->quorvelGeneration = m_quorvelGeneration;
    run->chatGPTGeneration = m_chatGPTGeneration;
    // Read once, so that the notices, the pending count and the choice of checks below agree with
    // each other.
    const bool signingIn = isAuthenticatingChatGPT;
    if (m_refreshRun)
        m_refreshRun->cancelled = true;
    m_refreshRun = run;

    quorvel = CheckState::checking;
    claudeCode = CheckState::checking;
    quorvelDetail = QString::fromUtf8(checkingSessionText);
    claudeCodeDetail = QStringLiteral("Looking for the Claude Code tool…");
    // A running sign-in owns ChatGPT's state and the action notices.
    if (!signingIn) {
        chatGPTCodex = CheckState::checking;
        chatGPTCodexDetail = checkingChatGPTText;
        actionMessage.reset();
        actionError.reset();
    }
    isRefreshing = true;
    emit changed();

    // Set before the first child starts: a child that finished at once against a count of 0 would
    // bring it to -1 and end the refresh early.
    run->pending = signingIn ? 2 : 3;
    startChild(run, checkQuorvelSession(std::move(accessToken)));
    startChild(run, checkClaudeCodeAvailability(m_client));
    if (!signingIn)
        startChild(run, chatGPTRefreshResult(m_client));
}

void AgentConfigurationState::startChild(std::shared_ptr<RefreshRun> run, QCoro::Task<RefreshResult> check)
{
    m_tasks.start([this, run = std::move(run), check = std::move(check)]() mutable {
        return runChild(std::move(run), std::move(check));
    });
}

QCoro::Task<void> AgentConfigurationState::runChild(std::shared_ptr<RefreshRun> run, QCoro::Task<RefreshResult> check)
{
    // The scope may let this coroutine resume while the state is being torn down, so the pointer
    // is tested before any member is used.
    QPointer<AgentConfigurationState> self(this);
    // The wait ends with the state (CancelledError); the check, which holds only its client, goes
    // on to its own end.
    auto checking = unlessCancelled(std::move(check), m_tasks.token());
    const RefreshResult result = co_await std::move(checking);
    // A retired run leaves isRefreshing alone; the newer run clears it when its own checks are
    // done.
    if (!self || !self->isCurrent(*run))
        co_return;
    self->apply(*run, result);
    self->childFinished(*run);
}

bool AgentConfigurationState::isCurrent(const RefreshRun &run) const
{
    return !run.cancelled && run.generation == m_refreshGeneration;
}

// Writes one result into the shown members, unless a later action has claimed that provider. For
// example, a refresh starts at ChatGPT counter 4, a sign-in raises it to 5 and its end to 6: the
// refresh's late status still carries 4 and is dropped, although no sign-in is running any more.
void AgentConfigurationState::apply(const RefreshRun &run, const RefreshResult &result)
{
    if (const auto *session = std::get_if<RefreshResult::Quorvel>(&result.value)) {
        if (m_quorvelGeneration != run.quorvelGeneration)
            return;
        quorvel = passOrFail(session->hasSession);
        quorvelDetail = QString::fromUtf8(session->hasSession ? signedInText : noSessionText);
    } else if (const auto *claude = std::get_if<RefreshResult::ClaudeCode>(&result.value)) {
        // Claude Code needs no counter of its own: among these methods only a refresh writes its
        // state, and isCurrent() has already turned away older runs.
        claudeCode = passOrFail(claude->result.isAvailable);
        claudeCodeDetail = claude->result.shownDetail();
    } else if (const auto *chatGPT = std::get_if<RefreshResult::ChatGPT>(&result.value)) {
        if (isAuthenticatingChatGPT || m_chatGPTGeneration != run.chatGPTGeneration)
            return;
        applyChatGPTAvailability(chatGPT->result);
        // applyChatGPTAvailability() has emitted changed() already.
        return;
    }
    emit changed();
}

void AgentConfigurationState::childFinished(RefreshRun &run)
{
    if (--run.pending > 0)
        return;
    isRefreshing = false;
    emit changed();
}

// Raising the counter makes a session check that is still out lose to this sign-out; otherwise its
// older answer could show the user as signed in again.
void AgentConfigurationState::markHostedAgentSignedOut()
{
    ++m_quorvelGeneration;
    quorvel = CheckState::fail;
    quorvelDetail = QString::fromUtf8(signedOutText);
    emit changed();
}

// Uses warn rather than fail, and retires a pending session check in the same way as a sign-out.
void AgentConfigurationState::markHostedAgentSignInFailed(const QString &message)
{
    ++m_quorvelGeneration;
    quorvel = CheckState::warn;
    quorvelDetail = message;
    emit changed();
}

void AgentConfigurationState::applyChatGPTAvailability(const AvailabilityResult &result)
{
    chatGPTCodex = passOrFail(result.isAvailable);
    chatGPTCodexDetail = result.shownDetail();
    emit changed();
}

void AgentConfigurationState::setActionNotices(std::optional<QString> message, std::optional<QString> error)
{
    actionMessage = std::move(message);
    actionError = std::move(error);
    emit changed();
}

// ---- The checks ----

QCoro::Task<AgentConfigurationState::RefreshResult> AgentConfigurationState::checkQuorvelSession(AccessTokenSource accessToken)
{
    auto token = accessToken();
    const std::optional<QString> value = co_await std::move(token);
    // Only the presence of a token counts; its text is not examined, so an empty token would still
    // pass.
    co_return RefreshResult{RefreshResult::Quorvel{value.has_value()}};
}

// A broker failure becomes a result instead of an exception, so the child still reaches
// childFinished() and the refresh can end. The initial value stays unavailable, and shownDetail()
// then prefers the error text.
QCoro::Task<AgentConfigurationState::RefreshResult> AgentConfigurationState::checkClaudeCodeAvailability(Client client)
{
    AvailabilityResult result{false, QStringLiteral("Claude Code could not be checked"), std::nullopt};
    try {
        auto call = FCPClientBrokerCalls::claudeCodeAvailabilityStatus(client);
        const FCPClaudeCodeAvailabilityReply reply = co_await std::move(call);
        result = {reply.isAvailable, reply.statusText, std::nullopt};
    } catch (...) {
        result.error = hostErrorText(std::current_exception());
    }
    co_return RefreshResult{RefreshResult::ClaudeCode{result}};
}

QCoro::Task<AvailabilityResult> AgentConfigurationState::checkChatGPTAvailability(Client client)
{
    AvailabilityResult result{false, QStringLiteral("ChatGPT sign-in could not be checked"), std::nullopt};
    try {
        auto call = FCPClientBrokerCalls::chatGPTAuthStatus(client);
        const FCPChatGPTAuthStatusReply reply = co_await std::move(call);
        result = chatGPTAvailability(reply.isSignedIn, reply.accountLabel);
    } catch (...) {
        result.error = hostErrorText(std::current_exception());
    }
    co_return result;
}

// Builds the text that the status check and the sign-in reply share. A label of " Pro " gives
// "Connected as Pro"; a missing or blank label gives "ChatGPT subscription connected". When not
// signed in, the label is ignored.
AvailabilityResult AgentConfigurationState::chatGPTAvailability(bool isSignedIn, const std::optional<QString> &accountLabel)
{
    if (!isSignedIn)
        return {false, notConnectedText, std::nullopt};
    const QString label = Text::trimmingWhitespaceAndNewlines(accountLabel.value_or(QString()));
    if (label.isEmpty())
        return {true, QStringLiteral("ChatGPT subscription connected"), std::nullopt};
    return {true, QStringLiteral("Connected as ") + label, std::nullopt};
}

// ---- ChatGPT sign-in ----

QCoro::Task<void> AgentConfigurationState::pumpEvents()
{
    while (true) {
        auto next = m_chatGPTAuthEvents->next();
        const std::optional<ChatGPTAuthEvent> event = co_await std::move(next);
        if (!event || m_tasks.token().isCancelled())
            co_return;
        handleChatGPTAuthEvent(*event);
    }
}

void AgentConfigurationState::handleChatGPTAuthEvent(const ChatGPTAuthEvent &event)
{
    // Events already queued when a run ends or is cancelled arrive after its ID was cleared, and
    // are dropped here.
    if (!m_activeChatGPTAuthRunID || event.runID != *m_activeChatGPTAuthRunID)
        return;
    switch (event.event.kind) {
    case FCPClientEvent::Kind::status:
    case FCPClientEvent::Kind::thinking:
    case FCPClientEvent::Kind::transient:
        // A progress event without text leaves the current notice standing.
        if (!event.event.text)
            return;
        actionMessage = event.event.text;
        actionError.reset();
        break;
    // Only the notice changes: the sign-in stays active until runSignIn() gets its answer or
    // failure.
    case FCPClientEvent::Kind::error:
        actionMessage.reset();
        actionError = event.event.text;
        break;
    case FCPClientEvent::Kind::viewPatch:
        return;
    }
    emit changed();
}

void AgentConfigurationState::startClaudeCodeSignIn()
{
    // The terminal window opens whatever happens here; a state that goes meanwhile only stops
    // waiting to say so.
    m_tasks.start([this]() -> QCoro::Task<> {
        QCoro::Task<std::optional<QString>> opening = unlessCancelled(presentClaudeCodeSignIn(std::nullopt), m_tasks.token());
        const std::optional<QString> failure = co_await std::move(opening);
        // An empty failure means the terminal opened. Exactly one of the two notices is set.
        setActionNotices(failure ? std::nullopt
                                 : std::optional<QString>(QStringLiteral("Sign in to Claude Code in the terminal window, then check again.")),
                         failure);
    });
}

// Does nothing while a sign-in is active, which includes a cancel still waiting for its outcome.
// The job ID is what the background agent knows the sign-in by; the run ID stays on this side and
// tags events.
void AgentConfigurationState::startChatGPTSignIn()
{
    if (isAuthenticatingChatGPT)
        return;
    const QUuid jobID = QUuid::createUuid();
    const QUuid runID = QUuid::createUuid();
    ++m_chatGPTGeneration;
    m_activeChatGPTAuthJobID = jobID;
    m_activeChatGPTAuthRunID = runID;
    isAuthenticatingChatGPT = true;
    chatGPTCodex = CheckState::checking;
    actionMessage = QStringLiteral("Preparing ChatGPT sign-in…");
    actionError.reset();
    emit changed();
    m_tasks.start([this, jobID, runID] { return runSignIn(jobID, runID); });
}

QCoro::Task<void> AgentConfigurationState::runSignIn(QUuid jobID, QUuid runID)
{
    // Runs on the connection's thread: it only hands the event to the pump, in order.
    const FCPClientBrokerClient::EventHandler onEvent = [sender = m_chatGPTAuthEventContinuation, runID](const FCPClientEvent &event) {
        sender.send(ChatGPTAuthEvent{event, runID});
    };
    std::optional<FCPChatGPTAuthStatusReply> reply;
    QString failure;
    try {
        // The background agent's sign-in goes on when the state goes; the state only stops
        // waiting for its answer.
        auto call = unlessCancelled(FCPClientBrokerCalls::authenticateChatGPT(m_client, FCPChatGPTAuthRequest{jobID}, onEvent),
                                    m_tasks.token());
        reply = co_await std::move(call);
    } catch (const CancelledError &) {
        // Passed on so that the state's teardown is not reported as a failed sign-in.
        throw;
    } catch (...) {
        failure = hostErrorText(std::current_exception());
    }
    // The state went, or a cancel or a newer run has taken over: this run's outcome is nobody's
    // any more.
    if (m_tasks.token().isCancelled() || m_activeChatGPTAuthRunID != runID)
        co_return;
    // Retires status results requested before this outcome, which would otherwise overwrite it
    // with an older answer.
    ++m_chatGPTGeneration;
    if (reply)
        applyChatGPTAuthReply(reply->isSignedIn, reply->accountLabel);
    else
        failChatGPTSignIn(failure);
}

// An answer that arrives but says "not signed in" is treated as an error notice, with the same
// text as the provider's detail.
void AgentConfigurationState::applyChatGPTAuthReply(bool isSignedIn, const std::optional<QString> &accountLabel)
{
    m_activeChatGPTAuthJobID.reset();
    m_activeChatGPTAuthRunID.reset();
    isAuthenticatingChatGPT = false;
    const AvailabilityResult outcome = chatGPTAvailability(isSignedIn, accountLabel);
    chatGPTCodex = passOrFail(isSignedIn);
    chatGPTCodexDetail = outcome.detail;
    if (isSignedIn) {
        actionMessage = outcome.detail;
        actionError.reset();
    } else {
        actionMessage.reset();
        actionError = outcome.detail;
    }
    emit changed();
}

// The provider's detail stays the general "not connected" text; the specific reason goes to the
// error notice.
void AgentConfigurationState::failChatGPTSignIn(const QString &error)
{
    m_activeChatGPTAuthJobID.reset();
    m_activeChatGPTAuthRunID.reset();
    isAuthenticatingChatGPT = false;
    chatGPTCodex = CheckState::fail;
    chatGPTCodexDetail = notConnectedText;
    actionMessage.reset();
    actionError = error;
    emit changed();
}

// Clearing the run ID cuts off the sign-in's later events and its answer. isAuthenticatingChatGPT
// stays true until runCancel() finishes, so no new sign-in can start and a refresh leaves ChatGPT
// alone. A second cancel finds no job ID and returns.
void AgentConfigurationState::cancelChatGPTSignIn()
{
    if (!isAuthenticatingChatGPT || !m_activeChatGPTAuthJobID)
        return;
    const QUuid jobID = *m_activeChatGPTAuthJobID;
    const quint64 generation = ++m_chatGPTGeneration;
    m_activeChatGPTAuthRunID.reset();
    m_activeChatGPTAuthJobID.reset();
    chatGPTCodex = CheckState::checking;
    chatGPTCodexDetail = checkingChatGPTText;
    actionMessage.reset();
    actionError.reset();
    emit changed();
    m_tasks.start([this, jobID, generation] { return runCancel(jobID, generation); });
}

QCoro::Task<void> AgentConfigurationState::runCancel(QUuid jobID, quint64 generation)
{
    // The cancel must reach the background agent even when the state goes meanwhile: it and the
    // check after it hold only the client, and the state only stops waiting for them.
    auto cancelling = unlessCancelled(cancelThenCheck(m_client, jobID), m_tasks.token());
    const CancelOutcome outcome = co_await std::move(cancelling);
    if (m_tasks.token().isCancelled() || m_chatGPTGeneration != generation)
        co_return;
    // The state comes from the status check, not from the cancel's success, because the sign-in
    // may have completed first. In that case ChatGPT passes and the notice says so.
    chatGPTCodex = passOrFail(outcome.status.isAvailable);
    chatGPTCodexDetail = outcome.status.shownDetail();
    isAuthenticatingChatGPT = false;
    actionError = outcome.error;
    // After a failed cancel only the error notice is written here.
    if (!outcome.error)
        actionMessage = outcome.status.isAvailable ? QStringLiteral("ChatGPT sign-in completed before cancellation.")
                                                   : QStringLiteral("ChatGPT sign-in canceled.");
    emit changed();
}

// The check follows even a failed cancel, so the outcome carries a status in both cases. It must
// come second: asked earlier, it could miss a sign-in that completed just before the cancel took
// effect.
QCoro::Task<AgentConfigurationState::CancelOutcome> AgentConfigurationState::cancelThenCheck(Client client, QUuid jobID)
{
    CancelOutcome outcome;
    try {
        auto cancel = FCPClientBrokerCalls::cancelChatGPTAuthentication(client, jobID);
        co_await std::move(cancel);
    } catch (...) {
        outcome.error = QStringLiteral("Could not cancel ChatGPT sign-in: ") + hostErrorText(std::current_exception());
    }
    auto check = checkChatGPTAvailability(client);
    outcome.status = co_await std::move(check);
    co_return outcome;
}

} // namespace quorvel
