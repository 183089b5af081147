#pragma once

#include "shared/runtimes/UserFacingError.h"
#include "shared/workspace/Project.h"

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class CloudSyncEngine;

// What the application sees of a completed engine operation.
struct CloudProjectSyncOutcome {
    QString lakectlStdout;
    QString lakectlStderr;
    std::optional<QString> plainText;
    std::optional<QString> cloudProjectId;
    QString branch;
    bool noChanges = false;
    QString operation;
};

// The application's way to the cloud sync engine; the project view model holds one (or none,
// when cloud sync is not configured).
class CloudProjectSyncing {
public:
    virtual ~CloudProjectSyncing() = default;
    virtual QCoro::Task<CloudProjectSyncOutcome> push(Project project, QString branch) = 0;
    virtual QCoro::Task<CloudProjectSyncOutcome> pull(Project project, QString branch) = 0;
    virtual QCoro::Task<CloudProjectSyncOutcome> bootstrap(Project project, QString branch) = 0;
    virtual QCoro::Task<CloudProjectSyncOutcome> status(Project project, QString branch) = 0;
    virtual QCoro::Task<CloudProjectSyncOutcome> restore(Project project, QString branch) = 0;
};

// Turns a local project into the engine's configuration and runs one engine operation with an
// engine of its own, wired to the application's process runner (lakectl with a 1500 s limit and
// its whole tree ended past it), HTTP client and log. The lakectl runs and mirror copies happen
// on the blocking executor; the backend requests on the calling thread.
class CloudProjectSyncService : public CloudProjectSyncing {
public:
    class CloudProjectSyncError : public UserFacingError {
    public:
        enum class Case { operationFailed, missingAuthToken };
        static CloudProjectSyncError operationFailed(const QString &message);
        static CloudProjectSyncError missingAuthToken();
        Case errorCase() const { return m_case; }
        // Its messages carry backend bodies as they came: a screen shows its generic message.
        bool descriptionIsUserFacing() const override { return false; }

    private:
        CloudProjectSyncError(Case errorCase, const QString &description);
        Case m_case;
    };

    using AuthTokenProvider = std::function<QCoro::Task<std::optional<QString>>()>;

    static constexpr double lakectlTimeLimitSeconds = 1500;

    CloudProjectSyncService(QUrl backendBaseURL, AuthTokenProvider authTokenProvider);

    const QUrl &backendBaseURL() const { return m_backendBaseURL; }

    // An engine wired to the application's process runner, HTTP client and log, with the
    // application's resources folder as the lakectl hint; one is made for every operation.
    static std::shared_ptr<CloudSyncEngine> makeEngine(std::chrono::milliseconds retryPause = std::chrono::seconds(2));

    QCoro::Task<CloudProjectSyncOutcome> push(Project project, QString branch) override;
    QCoro::Task<CloudProjectSyncOutcome> pull(Project project, QString branch) override;
    QCoro::Task<CloudProjectSyncOutcome> bootstrap(Project project, QString branch) override;
    QCoro::Task<CloudProjectSyncOutcome> status(Project project, QString branch) override;
    QCoro::Task<CloudProjectSyncOutcome> restore(Project project, QString branch) override;

private:
    enum class Operation { push, pull, bootstrap, status, restore };
    QCoro::Task<CloudProjectSyncOutcome> run(Operation operation, Project project, QString branch);

    const QUrl m_backendBaseURL;
    const AuthTokenProvider m_authTokenProvider;
};

} // namespace quorvel
