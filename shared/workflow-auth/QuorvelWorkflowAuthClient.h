#pragma once

#include "shared/config/HostedAuthHttpClient.h"

#include <QHash>
#include <QUrl>

#include <exception>
#include <memory>
#include <mutex>

namespace quorvel {

// The session storage of a workflow sign-in client: memory only, so the shared session file
// stays the one persistent copy of the workflow session.
class QuorvelWorkflowEphemeralAuthStorage final : public HostedAuthHttpClient::SessionStorage {
public:
    void store(const QString &key, const QByteArray &bytes) override;
    std::optional<QByteArray> retrieve(const QString &key) override;
    void remove(const QString &key) override;

private:
    std::mutex m_lock;
    QHash<QString, QByteArray> m_values;
};

// Where the hosted authentication service is: settings of the build, read from
// QUORVEL_HOSTED_AUTH_URL and QUORVEL_HOSTED_AUTH_PUBLIC_KEY unless set here (tests).
struct WorkflowAuthConfiguration {
    QUrl serviceURL;
    QString publicKey;

    static WorkflowAuthConfiguration current();
    static void set(std::optional<WorkflowAuthConfiguration> configuration);
};

inline constexpr const char *workflowAuthStorageKey = "quorvel.final-cut-workflow.ephemeral-auth";

// A new client for one operation, with a new empty in-memory storage.
std::shared_ptr<HostedAuthClient> makeWorkflowAuthClient();

// Whether an authentication failure means the session can no longer be refreshed.
bool isRefreshTokenFailure(const std::exception &error);
bool isRefreshTokenFailure(std::exception_ptr error);

} // namespace quorvel
