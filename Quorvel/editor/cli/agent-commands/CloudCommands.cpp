/*
 * Checks the workspace and the sign-in, then blocks on one passthrough run of the cloud sync
 * engine and prints its result as JSON. The checks come first, so a folder without a project or a
 * user without a session gets a refusal before any engine is made. The coroutine hands back either
 * a result or a failure text, and the synchronous caller picks the exit status from that.
 */
#include "Quorvel/editor/cli/agent-commands/CloudCommands.h"

#include "Quorvel/editor/cli/agent-commands/CommandSupport.h"
#include "Quorvel/editor/services/cloudsync/CloudProjectSyncService.h"
#include "Quorvel/editor/services/cloudsync/CloudSyncEngine.h"
#include "shared/config/ErrorText.h"
#include "shared/config/FeatureFlags.h"
#include "shared/config/SharedQuorvelAuthStorage.h"

#include <QDir>
#include <QJsonDocument>

#include <QCoroTask>

namespace quorvel {

namespace {

using namespace CommandSupport;

struct PassthroughOutcome {
    std::optional<CloudSyncResult> result;
    QString failure;
};

// Failures are caught inside: a task that ends in an exception would never let waitFor return.
QCoro::Task<PassthroughOutcome> passthrough(QStringList arguments, CloudSyncConfiguration configuration)
{
    // Held in the coroutine's own frame, so the engine outlives the suspension at co_await below.
    const std::shared_ptr<CloudSyncEngine> engine = CloudProjectSyncService::makeEngine();
    try {
        QCoro::Task<CloudSyncResult> running = engine->runPassthrough(std::move(arguments), std::move(configuration));
        CloudSyncResult result = co_await std::move(running);
        co_return PassthroughOutcome{std::move(result), {}};
    } catch (const std::exception &error) {
        co_return PassthroughOutcome{std::nullopt, errorText(error)};
    }
}

std::optional<QString> accessToken()
{
    try {
        if (const std::optional<SharedQuorvelAuthSnapshot> snapshot = readSharedSessionSnapshot())
            if (!snapshot->accessToken.trimmed().isEmpty())
                return snapshot->accessToken.trimmed();
    } catch (const std::exception &) {
        // Reported as not signed in.
    }
    return std::nullopt;
}

nlohmann::json resultJSON(const CloudSyncResult &result)
{
    // The two JSON libraries share no types, so the object crosses as compact text. Parsing with
    // exceptions off gives a discarded value on failure, which run() catches with its is_object()
    // test.
    const QByteArray bytes = QJsonDocument(result.jsonObject()).toJson(QJsonDocument::Compact);
    return nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
}

} // namespace

CommandOutcome CloudCommands::run(const QStringList &arguments, const DraftCommands::Context &context)
{
    const QString root = workspaceOf(context.environment);
    if (!QFileInfo::exists(QDir(root).filePath(DraftCommands::currentSpecName)))
        return failed(QStringLiteral("The cloud commands work in an editor project's workspace; this folder has no project: ") + root);
    const std::optional<QString> token = accessToken();
    if (!token)
        return failed(QStringLiteral("Sign in to Quorvel to use the cloud commands."));
    CloudSyncConfiguration configuration;
    // The slug is the last component of the resolved folder: /home/u/my-clip gives "my-clip", and
    // a link to that folder gives the same slug.
    configuration.projectSlug = QFileInfo(root).fileName();
    configuration.workspaceURL = root;
    configuration.routingConfig = CloudRoutingConfig{FeatureFlags::backendBaseURL().toString(QUrl::FullyEncoded), *token};
    QCoro::Task<PassthroughOutcome> running = passthrough(arguments, configuration);
    const PassthroughOutcome outcome = QCoro::waitFor(std::move(running));
    if (!outcome.result)
        return failed(outcome.failure);
    nlohmann::json object = resultJSON(*outcome.result);
    if (!object.is_object())
        return failed(QStringLiteral("The cloud command gave no readable result."));
    // A command that ran but did not succeed still prints the engine's whole object, with status
    // 1. The failed() form is kept for runs that gave no result.
    return printed(outcome.result->success ? 0 : 1, object);
}

} // namespace quorvel
