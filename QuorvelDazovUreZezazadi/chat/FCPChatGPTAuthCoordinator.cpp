/*
 * Runs the status, sign-in and cancel calls as coroutines and turns their outcomes into the flags
 * and texts that views read after the change signal. Each sign-in gets a fresh run identifier, and
 * its events and outcome count only while that identifier is the active one; this is how a cancel
 * detaches a run whose call is still under way. The coroutines are static and hold the object
 * through a QPointer, because it may be destroyed while they wait.
 */
#include "QuorvelDazovUreZezazadi/chat/FCPChatGPTAuthCoordinator.h"

#include "shared/broker-client/FCPBrokerChannel.h"
#include "QuorvelDazovUreZezazadi/model/PanelCallOutcome.h"

#include "shared/config/ErrorText.h"

#include "platform/foundation/ThreadHop.h"

namespace quorvel {

FCPChatGPTAuthCoordinator::FCPChatGPTAuthCoordinator(FCPClientBrokerCalls::Client client, QObject *parent)
    : QObject(parent), m_client(std::move(client))
{
}

FCPChatGPTAuthCoordinator &FCPChatGPTAuthCoordinator::shared()
{
    static auto *instance = new FCPChatGPTAuthCoordinator(
        std::make_shared<FCPClientBrokerClient>(std::make_shared<FCPBrokerChannelTransport>()));
    return *instance;
}

// Sets the sign-in state and its text, but neither the run nor the messages. The label counts only
// when signed in, and one made of blanks is treated as missing: "  " gives "ChatGPT subscription
// connected."
void FCPChatGPTAuthCoordinator::applyStatus(bool isSignedIn, const std::optional<QString> &accountLabel)
{
    m_isAuthenticated = isSignedIn;
    const QString label = accountLabel.value_or(QString()).trimmed();
    if (isSignedIn && !label.isEmpty())
        m_authStatusText = QStringLiteral("Signed in as ") + label;
    else if (isSignedIn)
        m_authStatusText = QStringLiteral("ChatGPT subscription connected.");
    else
        m_authStatusText = QStringLiteral("ChatGPT subscription not connected.");
    emit changed();
}

// Replaces both messages at once, so passing a text for one and nothing for the other removes
// whatever the other still showed.
void FCPChatGPTAuthCoordinator::setMessages(std::optional<QString> statusMessage, std::optional<QString> errorMessage)
{
    m_statusMessage = std::move(statusMessage);
    m_errorMessage = std::move(errorMessage);
    emit changed();
}

// Clearing the run identifier is what makes late events and the late outcome of this run be
// dropped. Nothing is emitted here; both callers go on to a step that emits.
void FCPChatGPTAuthCoordinator::endRun()
{
    m_activeJobID.reset();
    m_activeRunIdentifier.reset();
    m_isAuthenticating = false;
}

QCoro::Task<> FCPChatGPTAuthCoordinator::refreshStatus()
{
    return runRefresh(QPointer<FCPChatGPTAuthCoordinator>(this));
}

// The object must be alive on entry, since its client is read before the first wait; the pointer
// is tested only after it.
QCoro::Task<> FCPChatGPTAuthCoordinator::runRefresh(QPointer<FCPChatGPTAuthCoordinator> self)
{
    auto call = panelmodel::outcomeOf(FCPClientBrokerCalls::chatGPTAuthStatus(self->m_client));
    auto outcome = co_await std::move(call);
    if (!self)
        co_return;
    if (outcome.failure) {
        self->m_errorMessage = errorText(outcome.failure);
        emit self->changed();
        co_return;
    }
    self->applyStatus(outcome.value->isSignedIn, outcome.value->accountLabel);
    // applyStatus leaves the error alone and has already emitted, so removing an older error needs
    // a signal of its own.
    self->m_errorMessage.reset();
    emit self->changed();
}

void FCPChatGPTAuthCoordinator::startSignIn()
{
    if (m_isAuthenticating)
        return;
    const QUuid jobID = QUuid::createUuid();
    const QUuid runIdentifier = QUuid::createUuid();
    // Identifiers and flag are set before the call starts, because its events and outcome are
    // compared with them.
    m_activeJobID = jobID;
    m_activeRunIdentifier = runIdentifier;
    m_isAuthenticating = true;
    setMessages(QStringLiteral("Preparing OpenCode sign-in..."), std::nullopt);
    runSignIn(QPointer<FCPChatGPTAuthCoordinator>(this), jobID, runIdentifier);
}

QCoro::Task<> FCPChatGPTAuthCoordinator::runSignIn(QPointer<FCPChatGPTAuthCoordinator> self, QUuid jobID,
                                                   QUuid runIdentifier)
{
    // Events arrive on the connection's thread; each is handled on this one, in order.
    const ThreadHop home = ThreadHop::current();
    auto onEvent = [self, runIdentifier, home](const FCPClientEvent &event) {
        // The event is copied into the posted call, as the reference may not outlast the callback.
        // The pointer is tested there too, on the thread that uses the object.
        home.post([self, runIdentifier, event] {
            if (self)
                self->handleEvent(event, runIdentifier);
        });
    };
    auto call = panelmodel::outcomeOf(
        FCPClientBrokerCalls::authenticateChatGPT(self->m_client, FCPChatGPTAuthRequest{jobID}, std::move(onEvent)));
    auto outcome = co_await std::move(call);
    // A cancelled or replaced run leaves no trace.
    if (!self || self->m_activeRunIdentifier != runIdentifier)
        co_return;
    // Ended before the signals below, so their listeners already see the run as finished.
    self->endRun();
    if (outcome.failure) {
        self->setMessages(std::nullopt, errorText(outcome.failure));
        auto refresh = runRefresh(self);
        co_await std::move(refresh);
        co_return;
    }
    self->applyStatus(outcome.value->isSignedIn, outcome.value->accountLabel);
    // A call can succeed and still report no sign-in; "ChatGPT subscription not connected." is
    // then shown as the error.
    if (self->m_isAuthenticated)
        self->setMessages(self->m_authStatusText, std::nullopt);
    else
        self->setMessages(std::nullopt, self->m_authStatusText);
}

void FCPChatGPTAuthCoordinator::handleEvent(const FCPClientEvent &event, const QUuid &runIdentifier)
{
    // An event already posted when its run was cancelled or replaced still arrives here and is
    // ignored.
    if (m_activeRunIdentifier != runIdentifier)
        return;
    switch (event.kind) {
    case FCPClientEvent::Kind::status:
    case FCPClientEvent::Kind::thinking:
    case FCPClientEvent::Kind::transient:
        if (event.text)
            setMessages(*event.text, std::nullopt);
        break;
    // Changes the messages only: the run stays active until its call returns.
    case FCPClientEvent::Kind::error:
        setMessages(std::nullopt, event.text);
        break;
    case FCPClientEvent::Kind::viewPatch:
        break;
    }
}

void FCPChatGPTAuthCoordinator::cancelSignIn()
{
    if (!m_isAuthenticating || !m_activeJobID)
        return;
    // Copied first, because endRun clears the member, and the agent still needs the identifier to
    // find the job.
    const QUuid jobID = *m_activeJobID;
    endRun();
    setMessages(QStringLiteral("OpenCode sign-in canceled."), std::nullopt);
    runCancel(QPointer<FCPChatGPTAuthCoordinator>(this), jobID);
}

QCoro::Task<> FCPChatGPTAuthCoordinator::runCancel(QPointer<FCPChatGPTAuthCoordinator> self, QUuid jobID)
{
    // The panel already shows the cancel; a cancel the agent never got is not reported.
    auto call = panelmodel::outcomeOf(FCPClientBrokerCalls::cancelChatGPTAuthentication(self->m_client, jobID));
    co_await std::move(call);
    if (!self)
        co_return;
    // Asks for the status again, whether or not the cancel got through, so that the panel shows
    // what the agent now reports.
    auto refresh = runRefresh(self);
    co_await std::move(refresh);
}

} // namespace quorvel
