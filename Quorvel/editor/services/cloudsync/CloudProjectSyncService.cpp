/*
 * Runs one cloud sync operation for a project and turns the engine's result into an outcome. The
 * five public operations differ only in the Operation they pass to run, which asks for a token,
 * fills a configuration and starts the matching call of a new CloudSyncEngine. The engine is given
 * the three adapters defined first: one runs lakectl as a child process, one sends HTTP requests
 * and one writes the log.
 */
#include "Quorvel/editor/services/cloudsync/CloudProjectSyncService.h"

#include "Quorvel/editor/services/backend/BackendHTTP.h"
#include "Quorvel/editor/services/cloudsync/CloudSyncEngine.h"
#include "platform/foundation/PlatformPaths.h"
#include "shared/config/AppDataPaths.h"
#include "shared/process/APIError.h"
#include "shared/process/LoggingService.h"
#include "shared/process/TerminalService.h"
#include "shared/runtimes/BoundedChildRun.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QProcessEnvironment>

namespace quorvel {

namespace {

// lakectl as a child: an argument vector, its own process group, the time limit, and its whole
// tree ended when the limit passes. Every completed run is a result, whatever its status.
class AppProcessRunner final : public CloudSyncProcessRunner {
public:
    LakectlRunResult run(const QString &executablePath, const QStringList &arguments,
                         const std::optional<QMap<QString, QString>> &environment,
                         const std::optional<QString> &currentDirectory,
                         const std::optional<QByteArray> & /*standardInput: the engine never sends any*/) override
    {
        // The child starts from the application's own environment; a given entry replaces an
        // inherited one of the same name and the rest stays.
        QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
        if (environment) {
            for (auto it = environment->cbegin(); it != environment->cend(); ++it)
                childEnvironment.insert(it.key(), it.value());
        }
        const auto limit = std::chrono::milliseconds(qint64(CloudProjectSyncService::lakectlTimeLimitSeconds * 1000));
        const BoundedChildRun run = BoundedChildRun::run(executablePath, arguments, limit, childEnvironment, true,
                                                         currentDirectory.value_or(QString()));
        const QString display = TerminalService::displayCommandLine(executablePath, arguments);
        if (run.outcome == BoundedChildRun::Outcome::launchFailed)
            throw TerminalServiceError::spawnFailed(run.launchError, display);
        if (run.outcome == BoundedChildRun::Outcome::timedOut)
            throw TerminalServiceError::timedOut(CloudProjectSyncService::lakectlTimeLimitSeconds, display);
        // An end without an exit is reported as shells do, as 128 plus the code: 9 becomes 137,
        // while an exit with 3 stays 3. Output bytes that are not valid UTF-8 become replacement
        // characters and raise no error.
        return LakectlRunResult{run.status.isExit() ? run.status.code : 128 + run.status.code,
                                QString::fromUtf8(run.standardOutput), QString::fromUtf8(run.standardError)};
    }
};

// Requests through the editor's backend exchange: the time limit bounds each silence of the
// exchange, not its whole; a reply is taken while memory holds it; a redirect is refused, so the
// token stays with the backend.
class AppHTTPClient final : public CloudSyncHTTPClient {
public:
    QCoro::Task<CloudSyncHTTPResponse> perform(QUrl url, QString method, std::optional<QByteArray> body,
                                               QMap<QString, QString> headers, double timeoutSeconds) override
    {
        // Made at the first request and not with the client, because a QNetworkAccessManager
        // belongs to the thread that creates it. Later requests reuse it, so they must come from
        // that same thread.
        if (!m_network)
            m_network = std::make_unique<QNetworkAccessManager>();
        QNetworkRequest request(url);
        // Multiplied before the cast, so fractions of a second survive: 0.5 gives 500. Casting
        // first would give 0, which turns Qt's transfer timeout off.
        request.setTransferTimeout(int(timeoutSeconds * 1000));
        for (auto it = headers.cbegin(); it != headers.cend(); ++it)
            request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
        try {
            // A missing body is passed on as an empty one, so the exchange cannot tell the two
            // apart.
            QCoro::Task<BackendHTTP::Result> sending =
                BackendHTTP::send(*m_network, request, method.toLatin1(), body.value_or(QByteArray()));
            const BackendHTTP::Result result = co_await std::move(sending);
            co_return CloudSyncHTTPResponse{result.statusCode, result.body};
        } catch (const APIError &error) {
            // Only this case leaves the handler and becomes the transport error below, which names
            // the URL. Any other APIError goes on unchanged, and errors of unrelated types are not
            // caught at all.
            if (error.errorCase() != APIError::Case::invalidHTTPResponse)
                throw;
        }
        throw CloudSyncError::transport(QStringLiteral("non-HTTP response from ") + url.toString(QUrl::FullyEncoded));
    }

private:
    std::unique_ptr<QNetworkAccessManager> m_network;
};

class AppCloudSyncLogger final : public CloudSyncLogger {
public:
    void info(const QString &message) override { write(LoggingService::LogLevel::info, message); }
    void warning(const QString &message) override { write(LoggingService::LogLevel::warn, message); }
    void error(const QString &message) override { write(LoggingService::LogLevel::error, message); }

private:
    static void write(LoggingService::LogLevel level, const QString &message)
    {
        LoggingService::write(level, QStringLiteral("CloudSync"), message);
    }
};

// Filled by position, so this order has to match CloudProjectSyncOutcome; two swapped fields of
// the same type would still compile.
CloudProjectSyncOutcome outcomeOf(const CloudSyncResult &result)
{
    return CloudProjectSyncOutcome{result.lakectlStdout, result.lakectlStderr, result.plainText,
                                   result.cloudProjectId,  result.branch,        result.noChanges,
                                   result.operation};
}

} // namespace

CloudProjectSyncService::CloudProjectSyncError::CloudProjectSyncError(Case errorCase, const QString &description)
    : UserFacingError(description), m_case(errorCase)
{
}

CloudProjectSyncService::CloudProjectSyncError CloudProjectSyncService::CloudProjectSyncError::operationFailed(
    const QString &message)
{
    return {Case::operationFailed, QStringLiteral("Cloud sync failed: ") + message};
}

CloudProjectSyncService::CloudProjectSyncError CloudProjectSyncService::CloudProjectSyncError::missingAuthToken()
{
    return {Case::missingAuthToken, QStringLiteral("Sync to Dovrel requires an authenticated user.")};
}

CloudProjectSyncService::CloudProjectSyncService(QUrl backendBaseURL, AuthTokenProvider authTokenProvider)
    : m_backendBaseURL(std::move(backendBaseURL)), m_authTokenProvider(std::move(authTokenProvider))
{
}

QCoro::Task<CloudProjectSyncOutcome> CloudProjectSyncService::push(Project project, QString branch)
{
    return run(Operation::push, std::move(project), std::move(branch));
}

QCoro::Task<CloudProjectSyncOutcome> CloudProjectSyncService::pull(Project project, QString branch)
{
    return run(Operation::pull, std::move(project), std::move(branch));
}

QCoro::Task<CloudProjectSyncOutcome> CloudProjectSyncService::bootstrap(Project project, QString branch)
{
    return run(Operation::bootstrap, std::move(project), std::move(branch));
}

QCoro::Task<CloudProjectSyncOutcome> CloudProjectSyncService::status(Project project, QString branch)
{
    return run(Operation::status, std::move(project), std::move(branch));
}

QCoro::Task<CloudProjectSyncOutcome> CloudProjectSyncService::restore(Project project, QString branch)
{
    return run(Operation::restore, std::move(project), std::move(branch));
}

// Each call builds an engine with its own runner, client and logger, so two operations share no
// network manager. An empty resources path is passed on as an absent one.
std::shared_ptr<CloudSyncEngine> CloudProjectSyncService::makeEngine(std::chrono::milliseconds retryPause)
{
    const QString resources = PlatformPaths::bundleResourcesDirectory();
    return std::make_shared<CloudSyncEngine>(std::make_shared<AppProcessRunner>(), std::make_shared<AppHTTPClient>(),
                                             std::make_shared<AppCloudSyncLogger>(),
                                             resources.isEmpty() ? std::nullopt : std::optional<QString>(resources),
                                             retryPause);
}

// The service has to outlive the returned task, since its backend URL is read after the wait for
// the token; the backup workers hold a shared pointer to it in their jobs.
QCoro::Task<CloudProjectSyncOutcome> CloudProjectSyncService::run(Operation operation, Project project, QString branch)
{
    // Held in this frame until the awaited task ends, as the operation runs on this engine.
    const std::shared_ptr<CloudSyncEngine> enginePointer = makeEngine();
    const CloudSyncEngine &engine = *enginePointer;

    if (!m_authTokenProvider)
        throw CloudProjectSyncError::missingAuthToken();
    QCoro::Task<std::optional<QString>> asking = m_authTokenProvider();
    const std::optional<QString> token = co_await std::move(asking);
    // A blank token counts as none. The check comes before the engine is asked for anything, so
    // without a token no lakectl run starts.
    if (!token || token->trimmed().isEmpty())
        throw CloudProjectSyncError::missingAuthToken();

    CloudSyncConfiguration configuration;
    configuration.projectSlug = project.slug;
    configuration.workspaceURL = AppDataPaths::workspaceDirectory(project.id);
    // Trimmed here as well, because the check above lets a token pass with spaces or a line end
    // around it.
    configuration.routingConfig = CloudRoutingConfig{m_backendBaseURL.toString(QUrl::FullyEncoded), token->trimmed()};
    // The name comes from the draft, not the project, and is never empty.
    configuration.projectName =
        project.draft.name.isEmpty() ? QStringLiteral("Untitled Draft") : project.draft.name;

    // Declared before the task, like the configuration, so they outlive it: a coroutine that takes
    // its arguments by reference can go on reading them across its waits.
    const QString pushMessage = QStringLiteral("push from app");
    const QStringList statusArguments{QStringLiteral("--local")};
    // Empty until the switch fills it. The dereference below relies on each Operation having a
    // case, so a new one needs its case here.
    std::optional<QCoro::Task<CloudSyncResult>> task;
    switch (operation) {
    case Operation::push:
        task.emplace(engine.push(configuration, branch, pushMessage, QStringList()));
        break;
    case Operation::pull:
        task.emplace(engine.pull(configuration, branch, false, QStringList()));
        break;
    case Operation::bootstrap:
        task.emplace(engine.bootstrap(configuration, branch));
        break;
    case Operation::status:
        task.emplace(engine.status(configuration, branch, statusArguments));
        break;
    case Operation::restore:
        task.emplace(engine.restore(configuration, branch));
        break;
    }
    // An error from the engine leaves here as it was thrown; outcomeOf sees only a finished
    // result.
    const CloudSyncResult result = co_await std::move(*task);
    co_return outcomeOf(result);
}

} // namespace quorvel
