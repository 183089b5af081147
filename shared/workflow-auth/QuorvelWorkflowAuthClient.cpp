/*
 * Builds hosted sign-in clients for the workflow session and settles which service they talk to.
 * makeWorkflowAuthClient() takes a copy of the configuration and gives each client a memory
 * storage of its own, so two operations share no session through it. The configuration is
 * process-wide state behind one mutex, while each storage guards its map with its own lock.
 */
#include "shared/workflow-auth/QuorvelWorkflowAuthClient.h"

#include "shared/config/InvalidStoredSession.h"

namespace quorvel {

namespace {

std::mutex g_configurationMutex;
std::optional<WorkflowAuthConfiguration> g_configuration;

} // namespace

void QuorvelWorkflowEphemeralAuthStorage::store(const QString &key, const QByteArray &bytes)
{
    std::lock_guard lock(m_lock);
    m_values.insert(key, bytes);
}

std::optional<QByteArray> QuorvelWorkflowEphemeralAuthStorage::retrieve(const QString &key)
{
    std::lock_guard lock(m_lock);
    // A stored empty value and an absent key stay apart: the first gives an empty array, the
    // second no value.
    const auto it = m_values.constFind(key);
    return it == m_values.constEnd() ? std::nullopt : std::optional<QByteArray>(*it);
}

void QuorvelWorkflowEphemeralAuthStorage::remove(const QString &key)
{
    std::lock_guard lock(m_lock);
    m_values.remove(key);
}

WorkflowAuthConfiguration WorkflowAuthConfiguration::current()
{
    std::lock_guard lock(g_configurationMutex);
    // A configuration passed to set() replaces both environment values together; set(std::nullopt)
    // brings the environment back.
    if (g_configuration)
        return *g_configuration;
    return {QUrl(qEnvironmentVariable("QUORVEL_HOSTED_AUTH_URL")), qEnvironmentVariable("QUORVEL_HOSTED_AUTH_PUBLIC_KEY")};
}

void WorkflowAuthConfiguration::set(std::optional<WorkflowAuthConfiguration> configuration)
{
    std::lock_guard lock(g_configurationMutex);
    g_configuration = std::move(configuration);
}

std::shared_ptr<HostedAuthClient> makeWorkflowAuthClient()
{
    const WorkflowAuthConfiguration configuration = WorkflowAuthConfiguration::current();
    HostedAuthHttpClient::Settings settings;
    settings.serviceURL = configuration.serviceURL;
    settings.publicKey = configuration.publicKey;
    settings.storage = std::make_shared<QuorvelWorkflowEphemeralAuthStorage>();
    settings.storageKey = QString::fromLatin1(workflowAuthStorageKey);
    return std::make_shared<HostedAuthHttpClient>(std::move(settings));
}

bool isRefreshTokenFailure(const std::exception &error)
{
    return isInvalidStoredSessionError(error);
}

bool isRefreshTokenFailure(std::exception_ptr error)
{
    return isInvalidStoredSessionError(std::move(error));
}

} // namespace quorvel
