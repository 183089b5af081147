#include "QuorvelDazovUreZezazadi/chat/FCPClaudeCodeAvailabilityCoordinator.h"

#include "shared/agents/ClaudeCodeAuthCoordinator.h"

#include "shared/broker-client/FCPBrokerChannel.h"
#include "QuorvelDazovUreZezazadi/model/PanelCallOutcome.h"

#include "shared/config/ErrorText.h"

#include "platform/defaults/UserDefaults.h"

#include <QFileInfo>

namespace quorvel {

FCPClaudeCodeAvailabilityCoordinator::FCPClaudeCodeAvailabilityCoordinator(FCPClientBrokerCalls::Client client,
                                                                           std::shared_ptr<UserDefaults> defaults,
                                                                           QObject *parent)
    : QObject(parent), m_client(std::move(client))
{
    applyLocalOverride(defaults ? *defaults : *UserDefaults::standard());
}

FCPClaudeCodeAvailabilityCoordinator &FCPClaudeCodeAvailabilityCoordinator::shared()
{
    static auto *instance = new FCPClaudeCodeAvailabilityCoordinator(
        std::make_shared<FCPClientBrokerClient>(std::make_shared<FCPBrokerChannelTransport>()));
    return *instance;
}

void FCPClaudeCodeAvailabilityCoordinator::applyLocalOverride(UserDefaults &defaults)
{
    const std::optional<QString> path = defaults.string(QString::fromLatin1(binaryPathOverrideKey));
    if (!path)
        return;
    // Taken exactly as stored: no trimming, no home expansion. A folder is no tool to run.
    const QFileInfo info(*path);
    if (!info.isFile() || !info.isExecutable())
        return;
    m_isInstalled = true;
    m_binaryPath = *path;
}

QCoro::Task<> FCPClaudeCodeAvailabilityCoordinator::refresh()
{
    return runRefresh(QPointer<FCPClaudeCodeAvailabilityCoordinator>(this));
}

QCoro::Task<> FCPClaudeCodeAvailabilityCoordinator::runRefresh(QPointer<FCPClaudeCodeAvailabilityCoordinator> self)
{
    auto call = panelmodel::outcomeOf(FCPClientBrokerCalls::claudeCodeAvailabilityStatus(self->m_client));
    auto outcome = co_await std::move(call);
    if (!self)
        co_return;
    self->m_hasCredentials = ClaudeCodeAuthCoordinator::detectCredentials();
    if (outcome.failure) {
        self->m_isInstalled = false;
        self->m_statusMessage.reset();
        self->m_errorMessage = errorText(outcome.failure);
    } else if (outcome.value->isAvailable) {
        self->m_isInstalled = true;
        self->m_statusMessage = outcome.value->statusText;
        self->m_errorMessage.reset();
    } else {
        self->m_isInstalled = false;
        self->m_statusMessage.reset();
        self->m_errorMessage = outcome.value->statusText;
    }
    emit self->changed();
}

} // namespace quorvel
