/*
 * Keeps an installed flag, a tool path and a message for the views, filled first from a local
 * setting and later from the agent's answer. The constructor reads the setting without emitting;
 * refresh runs the check inside the object's task scope, then replaces flag and messages together
 * and emits. After a refresh at most one of the two messages is set.
 */
#include "QuorvelDazovUreZezazadi/chat/FCPClaudeCodeAvailabilityCoordinator.h"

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
    // An unusable path leaves the members as they were. "~/bin/claude", for instance, is looked up
    // as a relative path, so it normally fails here.
    if (!info.isFile() || !info.isExecutable())
        return;
    m_isInstalled = true;
    m_binaryPath = *path;
}

QCoro::Task<> FCPClaudeCodeAvailabilityCoordinator::refresh()
{
    return m_tasks.run([this] { return runRefresh(); });
}

QCoro::Task<> FCPClaudeCodeAvailabilityCoordinator::runRefresh()
{
    // The wait is tied to the scope's token, and the scope belongs to this object, so members are
    // used afterwards without a pointer test.
    auto call = unlessCancelled(panelmodel::outcomeOf(FCPClientBrokerCalls::claudeCodeAvailabilityStatus(m_client)),
                                m_tasks.token());
    auto outcome = co_await std::move(call);
    if (outcome.failure) {
        // A failed call also counts as not installed, even if the override had set the flag; the
        // path from the override stays.
        m_isInstalled = false;
        m_statusMessage.reset();
        m_errorMessage = errorText(outcome.failure);
    } else if (outcome.value->isAvailable) {
        m_isInstalled = true;
        m_statusMessage = outcome.value->statusText;
        m_errorMessage.reset();
    } else {
        m_isInstalled = false;
        m_statusMessage.reset();
        // Here the call itself worked, and the agent's own text explains why the tool cannot be
        // used.
        m_errorMessage = outcome.value->statusText;
    }
    emit changed();
}

} // namespace quorvel
