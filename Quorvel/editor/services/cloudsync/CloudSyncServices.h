#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <cstdint>
#include <optional>

namespace quorvel {

// Where and as whom the engine reaches the backend.
struct CloudRoutingConfig {
    QString baseURL;   // scheme, host and an optional path prefix
    QString authToken; // the signed-in user's access token; never logged or shown
};

// The input of every engine operation.
struct CloudSyncConfiguration {
    QString projectSlug;
    QString workspaceURL; // the workspace folder's path
    CloudRoutingConfig routingConfig;
    std::optional<QString> projectName; // the name a created cloud project gets
};

// One completed lakectl run, whatever its exit status.
struct LakectlRunResult {
    std::int32_t exitCode = 0;
    QString stdout;
    QString stderr;
};

struct CloudSyncHTTPResponse {
    int statusCode = 0;
    QByteArray body;
};

// Runs lakectl. Blocking; called off the main thread. Throws only when the process cannot be
// started or the runner gives up on it (its time limit); a non-zero exit is a result.
class CloudSyncProcessRunner {
public:
    virtual ~CloudSyncProcessRunner() = default;
    // `environment` is the complete environment the child gets.
    virtual LakectlRunResult run(const QString &executablePath, const QStringList &arguments,
                                 const std::optional<QMap<QString, QString>> &environment,
                                 const std::optional<QString> &currentDirectory,
                                 const std::optional<QByteArray> &standardInput) = 0;
};

// Performs one backend request on the calling thread's event loop. Answers every HTTP status;
// throws when no HTTP response arrives.
class CloudSyncHTTPClient {
public:
    virtual ~CloudSyncHTTPClient() = default;
    virtual QCoro::Task<CloudSyncHTTPResponse> perform(QUrl url, QString method, std::optional<QByteArray> body,
                                                       QMap<QString, QString> headers, double timeoutSeconds) = 0;
};

// Receives the engine's log lines; may be called from any thread.
class CloudSyncLogger {
public:
    virtual ~CloudSyncLogger() = default;
    virtual void info(const QString &message) = 0;
    virtual void warning(const QString &message) = 0;
    virtual void error(const QString &message) = 0;
};

} // namespace quorvel
