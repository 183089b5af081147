#pragma once

#include "Quorvel/editor/services/cloudsync/CloudSyncError.h"
#include "Quorvel/editor/services/cloudsync/CloudSyncResult.h"
#include "Quorvel/editor/services/cloudsync/CloudSyncServices.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quorvel {

class LakectlConfigFile;

// Keeps versioned cloud copies of a project workspace in lakeFS. It calls the backend's
// cloud-project endpoints and its per-project lakeFS proxy through the HTTP client, and drives
// lakectl through the process runner, always in a temporary mirror of the workspace, never in
// the workspace itself (the raw passthrough excepted, whose caller asks for exactly that).
//
// The engine holds no state beyond its services, so one engine may serve any number of
// operations. The asynchronous operations make their backend calls on the calling thread and
// run lakectl and the mirror copies on the blocking executor, so the main thread never waits for
// a child or a copy. Two operations on one workspace at once are not guarded here; the
// application runs one cloud operation at a time.
//
// Secrets: the access token and the proxy password reach lakectl only through the 0600
// configuration file, and every lakectl output is cleared of them before it is logged, put in a
// result or quoted in an error.
class CloudSyncEngine {
public:
    using Headers = QMap<QString, QString>;
    using QueryItems = QList<std::pair<QString, QString>>;
    using ConfigFile = std::shared_ptr<const LakectlConfigFile>;

    static constexpr std::chrono::milliseconds defaultRetryPause{2000};
    static constexpr double requestTimeoutSeconds = 30;

    CloudSyncEngine(std::shared_ptr<CloudSyncProcessRunner> processRunner,
                    std::shared_ptr<CloudSyncHTTPClient> httpClient, std::shared_ptr<CloudSyncLogger> logger,
                    std::optional<QString> lakectlHintURL, std::chrono::milliseconds retryPause = defaultRetryPause);

    const std::optional<QString> &lakectlHintURL() const { return m_lakectlHintURL; }
    CloudSyncLogger &logger() const { return *m_logger; }

    // ---- Settings and fixed texts -----------------------------------------------------------
    // The password the lakeFS proxy expects beside the access token: the "CloudSync.LakeFSProxyPassword"
    // setting, else the application's configured value.
    static QString lakeFSProxyPassword();
    static const QString &cloudProjectMarker();   // ".cloud_project"
    static const QString &cloudBranchMarker();    // ".cloud_branch"
    static const QString &legacyPushFingerprint(); // ".cloud_push_sha256"
    static QString noCloudProjectMessage();        // "no cloud project found. Initialize cloud sync first with a push."

    // ---- lakectl runs (blocking) ------------------------------------------------------------
    static QString yamlSingleQuoted(const QString &text);
    // Every spelling in which the engine writes a secret or a peer may echo it: as it is, inside
    // YAML single quotes ("'" doubled), JSON-escaped (with and without "/" escaped) and
    // percent-encoded (upper and lower case hex); longest first, so that replacing them in turn
    // leaves no piece of a longer one behind.
    static QStringList secretSpellings(const QString &secret);
    // The text with every spelling of every non-empty secret replaced by "[redacted]".
    static QString redactingSecrets(QString text, const QStringList &secrets);
    static ConfigFile writeTemporaryLakectlConfig(const QString &endpointURL, const QString &authToken);
    // One run, any exit status; outputs cleared of the configuration's secrets.
    LakectlRunResult runLakectlOnce(const QStringList &arguments, const LakectlConfigFile &configFile,
                                    const QString &workingDirectory, const QMap<QString, QString> &environment = {}) const;
    // A run that must succeed: one retry after the pause when the failure is transient, then
    // CloudSyncError::runtime "failed to <purpose> (lakectl exit <n>): <output>".
    LakectlRunResult runLakectl(const QStringList &arguments, const LakectlConfigFile &configFile,
                                const QString &workingDirectory, const QString &purpose,
                                const QMap<QString, QString> &environment = {}) const;
    static bool isTransientLakectlFailure(const QString &standardError);
    static CloudSyncError lakectlFailureError(const QString &purpose, int exitCode, const QString &standardOutput,
                                              const QString &standardError);

    // ---- Backend calls ----------------------------------------------------------------------
    // The base URL (one trailing "/" dropped) with `encodedPath` after its own path. The path
    // must already be percent-encoded (see projectPath). Throws validation "invalid base URL: ".
    static QUrl makeBackendURL(const QString &baseURL, const QString &encodedPath, const QueryItems &queryItems = {});
    // "/api/cloud/projects/<id>" + suffix, the id percent-encoded as one path segment: a marker
    // file, which an agent may have written, can never name another endpoint.
    static QString projectPath(const QString &projectID, const QString &suffix = {});
    static QJsonObject parseJSONObject(const QByteArray &body);
    static QString cloudProjectName(const QString &displayName);
    static Headers bearerHeaders(const QString &authToken);
    static Headers lakeFSProxyHeaders(const QString &authToken, Headers headers);
    QCoro::Task<QString> ensureCloudProject(QString baseURL, Headers headers, QString workspace, QString name) const;
    QCoro::Task<QJsonObject> fetchCloudProject(QString baseURL, Headers headers, QString projectID) const;
    QCoro::Task<QJsonArray> listCloudBranchFiles(QString baseURL, Headers headers, QString projectID, QString ref,
                                                 QString prefix) const;
    QCoro::Task<> requireWorkspaceFiles(QString baseURL, Headers headers, QString projectID, QString branch) const;
    QCoro::Task<> ensureCloudBranch(QString baseURL, Headers headers, QString authToken, QString projectID,
                                    QString repository, QString branch, QString sourceBranch) const;
    static QString lakefsProxyEndpoint(const QString &baseURL, const QString &cloudProjectID);

    // ---- Workspace markers, filter and lakectl lookup ---------------------------------------
    static std::optional<QString> readMarker(const QString &workspace, const QString &name);
    static std::optional<QString> readCloudProjectID(const QString &workspace);
    static std::optional<QString> readCloudBranch(const QString &workspace);
    // A failed write is logged as a warning; the operation goes on.
    void writeCloudProjectID(const QString &value, const QString &workspace) const;
    void writeCloudBranch(const QString &value, const QString &workspace) const;
    static void removeLegacyPushFingerprint(const QString &workspace);
    static bool shouldSyncWorkspaceEntry(const QString &name);
    static QStringList syncableEntries(const QStringList &names);
    // Throws CloudSyncError::dependency when no candidate is an executable file.
    QString locateLakectl() const;
    // The candidates in search order, before de-duplication.
    QStringList lakectlCandidates() const;

    // ---- lakeFS URIs ------------------------------------------------------------------------
    static QString lakefsBranchURI(const QString &repository, const QString &branch);
    static QString lakefsRefURI(const QString &repository, const QString &ref);
    static QString lakefsPathURI(const QString &repository, const QString &ref, const QString &path);
    static std::optional<QString> refName(const QString &text);
    static QString absoluteRepositoryPath(const QString &path);

    // ---- lakectl in a folder (blocking) -----------------------------------------------------
    void initializeWorkspace(const QString &folder, const QString &repository, const QString &branch,
                             const LakectlConfigFile &configFile) const;
    bool hasLocalChanges(const QString &folder, const LakectlConfigFile &configFile) const;
    static QString combinedOutput(const QString &standardOutput, const QString &standardError);
    static bool outputIndicatesNoChanges(const QString &text);

    // ---- Operations -------------------------------------------------------------------------
    QCoro::Task<CloudSyncResult> push(CloudSyncConfiguration configuration, QString branch, QString message,
                                      QStringList extraArguments) const;
    QCoro::Task<CloudSyncResult> pull(CloudSyncConfiguration configuration, QString branch, bool force,
                                      QStringList extraArguments) const;
    QCoro::Task<CloudSyncResult> bootstrap(CloudSyncConfiguration configuration, QString branch) const;
    QCoro::Task<CloudSyncResult> status(CloudSyncConfiguration configuration, std::optional<QString> branch,
                                        QStringList extraArguments) const;
    QCoro::Task<CloudSyncResult> restore(CloudSyncConfiguration configuration, QString branch) const;
    QCoro::Task<CloudSyncResult> checkout(CloudSyncConfiguration configuration, QString branch, bool force,
                                          QStringList extraArguments) const;
    QCoro::Task<CloudSyncResult> listBranches(CloudSyncConfiguration configuration, std::optional<int> amount,
                                              std::optional<QString> after, std::optional<QString> prefix) const;

    // ---- Raw passthrough ("quorvel cloud <lakectl ...>") ------------------------------------
    struct LakectlPassthroughContext {
        QString cloudProjectId;
        QString cloudBaseURL;
        QString lakefsRepo;
        QString currentBranch;
        ConfigFile configPath;
        QString workspaceURL;
        QString baseURI;
        QString authToken;
    };
    QCoro::Task<CloudSyncResult> runPassthrough(QStringList arguments, CloudSyncConfiguration configuration) const;
    static std::pair<QStringList, QStringList> splitPassthroughArguments(const QStringList &arguments);
    static QStringList normalizePassthroughArguments(const QStringList &arguments);
    static bool isSupportedPassthroughCommand(const QStringList &arguments);
    static bool isWritePassthroughCommand(const QString &verb, const std::optional<QString> &subcommand);
    QCoro::Task<LakectlPassthroughContext> makePassthroughContext(CloudSyncConfiguration configuration, QString verb,
                                                                  std::optional<QString> subcommand) const;
    static std::pair<QStringList, std::optional<QString>> rewritePassthroughArguments(
        const QStringList &arguments, const LakectlPassthroughContext &context);
    static std::optional<QString> passthroughBranchToVerify(const QStringList &normalized, const QStringList &rewritten,
                                                            const QString &currentBranch,
                                                            const std::optional<QString> &branchToRecord);
    static std::optional<int> firstPositionalIndex(const QStringList &arguments, int from,
                                                   const QStringList &valueOptions);
    static bool hasInlineOptionValue(const QString &argument, const QStringList &options);
    static QStringList rewriteOptionValues(const QStringList &arguments, const QStringList &longOptions,
                                           const QStringList &shortOptions,
                                           const std::function<QString(const QString &)> &transform);

private:
    // The project prologue of bootstrap, status, restore and checkout.
    struct LinkedProject {
        Headers headers;
        QString cloudProjectID;
        QString repository;
        QString endpoint;
    };
    QCoro::Task<LinkedProject> linkedProject(const CloudSyncConfiguration &configuration,
                                             QString missingProjectMessage,
                                             std::optional<QString> requiredFilesBranch) const;
    static QString repositoryOf(const QJsonObject &project);
    // The array when every element is an object, else an empty one.
    static QJsonArray arrayOfObjects(const QJsonValue &value);
    QCoro::Task<CloudSyncHTTPResponse> request(QUrl url, QString method, std::optional<QByteArray> body,
                                               Headers headers) const;
    // Runs blocking work on the blocking executor and resumes here with its value or error.
    static QCoro::Task<LakectlRunResult> offload(std::function<LakectlRunResult()> work);
    CloudSyncResult linkedResult(const CloudSyncConfiguration &configuration, const QString &operation,
                                 const QString &branch, const LinkedProject &project, const LakectlRunResult &run,
                                 const QString &fallbackText) const;
    void finishLinkedOperation(const QString &workspace, const QString &branch) const;

    std::shared_ptr<CloudSyncProcessRunner> m_processRunner;
    std::shared_ptr<CloudSyncHTTPClient> m_httpClient;
    std::shared_ptr<CloudSyncLogger> m_logger;
    std::optional<QString> m_lakectlHintURL;
    std::chrono::milliseconds m_retryPause;
};

} // namespace quorvel
