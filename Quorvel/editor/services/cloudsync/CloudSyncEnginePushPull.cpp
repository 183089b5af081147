// Push and pull: a workspace's synced entries to and from a branch of its cloud project, always
// through a temporary mirror.

#include "Quorvel/editor/services/cloudsync/CloudSyncEngine.h"

#include "Quorvel/editor/services/cloudsync/LakectlConfigFile.h"
#include "Quorvel/editor/services/cloudsync/WorkspaceMirror.h"

namespace quorvel {

// A missing key, a null, a number and a blank string all end in the same error. Only the check
// uses a trimmed copy: the value goes back exactly as the backend sent it, and lakefsBranchURI
// trims it when it builds the URI.
QString CloudSyncEngine::repositoryOf(const QJsonObject &project)
{
    const QJsonValue repository = project.value(QStringLiteral("lakefs_repo"));
    if (!repository.isString() || repository.toString().trimmed().isEmpty())
        throw CloudSyncError::runtime(QStringLiteral("cloud project response missing lakefs_repo"));
    return repository.toString();
}

// The backend steps come first because each feeds the next: the project gives the ID, the ID gives
// the repository and the endpoint, and the branch is ensured before a mirror is initialized
// against it. A throw in any of them ends the push before a config file or mirror exists.
QCoro::Task<CloudSyncResult> CloudSyncEngine::push(CloudSyncConfiguration configuration, QString branch,
                                                   QString message, QStringList extraArguments) const
{
    const QString baseURL = configuration.routingConfig.baseURL;
    const QString token = configuration.routingConfig.authToken;
    const Headers headers = bearerHeaders(token);
    const QString workspace = configuration.workspaceURL;
    const QString name = configuration.projectName.value_or(configuration.projectSlug);

    QCoro::Task<QString> creating = ensureCloudProject(baseURL, headers, workspace, name);
    const QString projectID = co_await std::move(creating);
    QCoro::Task<QJsonObject> fetching = fetchCloudProject(baseURL, headers, projectID);
    const QString repository = repositoryOf(co_await std::move(fetching));
    // Must be read before writeCloudBranch below replaces the marker. With "draft" in the marker
    // and a push to "review", the source passed on is "draft", and the marker then becomes
    // "review". Without a usable marker the source is "main".
    const QString sourceBranch = readCloudBranch(workspace).value_or(QStringLiteral("main"));
    QCoro::Task<> branching = ensureCloudBranch(baseURL, headers, token, projectID, repository, branch, sourceBranch);
    co_await std::move(branching);
    const QString endpoint = lakefsProxyEndpoint(baseURL, projectID);

    // The work below captures by copy, so a plain bool set there would never reach this coroutine.
    // The copied pointer shares one flag, which is read only after the task has been awaited.
    auto noChanges = std::make_shared<bool>(false);
    // Strings are copied into the work, but `this` is a plain pointer: the engine has to outlive
    // the operation.
    std::function<LakectlRunResult()> commitWork = [=, this]() -> LakectlRunResult {
        // Declared outside the try block so that it stays in scope for the init, status and commit
        // runs, which all use it.
        const ConfigFile config = writeTemporaryLakectlConfig(endpoint, token);
        const QString mirror = WorkspaceMirror::makeTemporaryDirectory(QStringLiteral("cloud-sync"));
        try {
            WorkspaceMirror::copyWorkspace(workspace, mirror);
            initializeWorkspace(mirror, repository, branch, *config);
            // Needs the initialized mirror. Without changes the commit is skipped and a default
            // result returned, so the flag is what tells this case from a commit that printed
            // nothing.
            if (!hasLocalChanges(mirror, *config)) {
                *noChanges = true;
                WorkspaceMirror::removeQuietly(mirror);
                return {};
            }
            LakectlRunResult run = runLakectl(QStringList{QStringLiteral("local"), QStringLiteral("commit"), mirror,
                                                          QStringLiteral("-m"), message, QStringLiteral("--force"),
                                                          QStringLiteral("--no-progress")} +
                                                  extraArguments,
                                              *config, mirror, QStringLiteral("commit local workspace changes"));
            WorkspaceMirror::removeQuietly(mirror);
            return run;
        } catch (...) {
            // The mirror is a copy of the workspace, so it is removed on every way out: no
            // changes, committed, or any exception. The bare throw then passes on the original
            // error with its type intact.
            WorkspaceMirror::removeQuietly(mirror);
            throw;
        }
    };
    QCoro::Task<LakectlRunResult> commitTask = offload(std::move(commitWork));
    const LakectlRunResult commit = co_await std::move(commitTask);

    // Reached after a commit and also when there was nothing to commit, so the workspace follows
    // the pushed branch in both cases. A failed marker write is only logged and does not fail the
    // push.
    writeCloudBranch(branch, workspace);
    removeLegacyPushFingerprint(workspace);
    CloudSyncResult result;
    result.operation = QStringLiteral("cloud_push");
    result.branch = branch;
    result.projectSlug = configuration.projectSlug;
    result.cloudProjectId = projectID;
    result.lakefsRepo = repository;
    result.noChanges = *noChanges;
    if (*noChanges) {
        result.plainText = QStringLiteral("No local cloud changes to push on branch '") + branch + QStringLiteral("'.");
    } else {
        result.lakectlStdout = commit.stdout;
        result.lakectlStderr = commit.stderr;
        const QString output = combinedOutput(commit.stdout, commit.stderr);
        // The output is trimmed before this test, so a run that printed only line breaks gets the
        // fixed sentence, while the result's stdout and stderr fields keep the raw text.
        result.plainText = output.isEmpty()
                               ? QStringLiteral("Pushed workspace to cloud branch '") + branch + QStringLiteral("'.")
                               : output;
    }
    co_return result;
}

// Unlike push, this never creates a project: without a readable project marker it stops before any
// request is made.
QCoro::Task<CloudSyncResult> CloudSyncEngine::pull(CloudSyncConfiguration configuration, QString branch, bool force,
                                                   QStringList extraArguments) const
{
    const QString baseURL = configuration.routingConfig.baseURL;
    const QString token = configuration.routingConfig.authToken;
    const Headers headers = bearerHeaders(token);
    const QString workspace = configuration.workspaceURL;

    const std::optional<QString> projectID = readCloudProjectID(workspace);
    if (!projectID)
        throw CloudSyncError::validation(noCloudProjectMessage());
    QCoro::Task<QJsonObject> fetching = fetchCloudProject(baseURL, headers, *projectID);
    const QString repository = repositoryOf(co_await std::move(fetching));
    QCoro::Task<> checking = requireWorkspaceFiles(baseURL, headers, *projectID, branch);
    co_await std::move(checking);
    const QString endpoint = lakefsProxyEndpoint(baseURL, *projectID);

    std::function<LakectlRunResult()> pulledWork = [=, this] {
        const ConfigFile config = writeTemporaryLakectlConfig(endpoint, token);
        return WorkspaceMirror::withWorkspaceMirror(workspace, true, [&](const QString &mirror) {
            initializeWorkspace(mirror, repository, branch, *config);
            QStringList arguments{QStringLiteral("local"), QStringLiteral("pull"), mirror, QStringLiteral("--no-progress")};
            // Extra arguments come last, so a forced pull runs as local pull, the mirror,
            // --no-progress, --force, then the caller's own.
            if (force)
                arguments.append(QStringLiteral("--force"));
            return runLakectl(arguments + extraArguments, *config, mirror,
                              force ? QStringLiteral("force-pull latest cloud changes (discarding local changes)")
                                    : QStringLiteral("pull latest cloud changes"));
        });
    };
    QCoro::Task<LakectlRunResult> pulledTask = offload(std::move(pulledWork));
    const LakectlRunResult pulled = co_await std::move(pulledTask);

    finishLinkedOperation(workspace, branch);
    co_return linkedResult(configuration, QStringLiteral("cloud_pull"), branch,
                           LinkedProject{headers, *projectID, repository, endpoint}, pulled,
                           QStringLiteral("Pulled cloud branch '") + branch +
                               QStringLiteral("' into the local workspace."));
}

} // namespace quorvel
