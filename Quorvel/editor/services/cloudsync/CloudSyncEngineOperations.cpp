// Operations on a workspace already linked to a cloud project: bootstrap, status, restore,
// checkout and the branch listing.

#include "Quorvel/editor/services/cloudsync/CloudSyncEngine.h"

#include "Quorvel/editor/services/cloudsync/LakectlConfigFile.h"
#include "Quorvel/editor/services/cloudsync/WorkspaceMirror.h"

#include <QFileInfo>

namespace quorvel {

// Runs the high-level operations of a linked workspace. Bootstrap, status, restore and checkout
// first await linkedProject, which reads the recorded project id, fetches the repository, checks
// the branch for the required files when one is given, and works out the proxy endpoint. They then
// offload a lakectl run that works on a mirror of the workspace under a temporary configuration.
// Those that change the workspace record the branch through finishLinkedOperation once the run has
// returned, and linkedResult packs the output. The branch listing needs no lakectl and asks the
// backend directly.
QCoro::Task<CloudSyncEngine::LinkedProject> CloudSyncEngine::linkedProject(
    const CloudSyncConfiguration &configuration, QString missingProjectMessage,
    std::optional<QString> requiredFilesBranch) const
{
    const QString baseURL = configuration.routingConfig.baseURL;
    LinkedProject linked;
    linked.headers = bearerHeaders(configuration.routingConfig.authToken);
    // Read before any request, so an unlinked workspace fails with the caller's message and
    // without network traffic.
    const std::optional<QString> projectID = readCloudProjectID(configuration.workspaceURL);
    if (!projectID)
        throw CloudSyncError::validation(missingProjectMessage);
    linked.cloudProjectID = *projectID;
    QCoro::Task<QJsonObject> fetching = fetchCloudProject(baseURL, linked.headers, *projectID);
    linked.repository = repositoryOf(co_await std::move(fetching));
    // The check comes before any mirror or configuration file exists, so a branch without the
    // required files is refused while the workspace is still untouched. Status passes no branch
    // and skips it.
    if (requiredFilesBranch) {
        QCoro::Task<> checking = requireWorkspaceFiles(baseURL, linked.headers, *projectID, *requiredFilesBranch);
        co_await std::move(checking);
    }
    linked.endpoint = lakefsProxyEndpoint(baseURL, *projectID);
    co_return linked;
}

// The fallback text is used when lakectl printed nothing on either stream; otherwise plainText is
// the combined output. Both streams are also kept separately.
CloudSyncResult CloudSyncEngine::linkedResult(const CloudSyncConfiguration &configuration, const QString &operation,
                                              const QString &branch, const LinkedProject &project,
                                              const LakectlRunResult &run, const QString &fallbackText) const
{
    CloudSyncResult result;
    result.operation = operation;
    result.branch = branch;
    result.projectSlug = configuration.projectSlug;
    result.cloudProjectId = project.cloudProjectID;
    result.lakefsRepo = project.repository;
    result.lakectlStdout = run.stdout;
    result.lakectlStderr = run.stderr;
    const QString output = combinedOutput(run.stdout, run.stderr);
    result.plainText = output.isEmpty() ? fallbackText : output;
    return result;
}

// Call this after the lakectl run has been awaited. An exception from the run then leaves the
// recorded branch as it was, and the record does not name a branch the workspace never reached.
void CloudSyncEngine::finishLinkedOperation(const QString &workspace, const QString &branch) const
{
    writeCloudBranch(branch, workspace);
    removeLegacyPushFingerprint(workspace);
}

// Clones the branch into a workspace that has a project id but needs no recorded branch. The id
// must be in place beforehand, since this operation does not create a project.
QCoro::Task<CloudSyncResult> CloudSyncEngine::bootstrap(CloudSyncConfiguration configuration, QString branch) const
{
    const QString missing = QStringLiteral("no cloud project found. Write .cloud_project before bootstrapping.");
    QCoro::Task<LinkedProject> prologue = linkedProject(configuration, missing, branch);
    const LinkedProject project = co_await std::move(prologue);
    const QString workspace = configuration.workspaceURL;
    const QString token = configuration.routingConfig.authToken;
    // The work runs through offload, so it takes copies of the strings and of the project. The
    // engine itself is captured as a plain pointer and has to outlive the task.
    std::function<LakectlRunResult()> cloneWork = [=, this] {
        // The handle is kept in this outer lambda while the inner one uses it by reference, so it
        // lasts for the whole lakectl run.
        const ConfigFile config = writeTemporaryLakectlConfig(project.endpoint, token);
        return WorkspaceMirror::withBootstrapMirror(workspace, [&](const QString &mirror) {
            // The mirror is the destination of the clone, so the command runs in its parent
            // folder: for "/tmp/x/ws" that is "/tmp/x".
            return runLakectl({QStringLiteral("local"), QStringLiteral("clone"),
                               lakefsBranchURI(project.repository, branch), mirror, QStringLiteral("--no-progress"),
                               QStringLiteral("--gitignore=false")},
                              *config, QFileInfo(mirror).path(),
                              QStringLiteral("clone cloud branch '") + branch + QStringLiteral("' into workspace"));
        });
    };
    QCoro::Task<LakectlRunResult> cloneTask = offload(std::move(cloneWork));
    const LakectlRunResult clone = co_await std::move(cloneTask);
    finishLinkedOperation(workspace, branch);
    co_return linkedResult(configuration, QStringLiteral("cloud_bootstrap"), branch, project, clone,
                           QStringLiteral("Cloned cloud branch '") + branch +
                               QStringLiteral("' into the local workspace."));
}

// Compares the workspace with a branch without changing either the files or the recorded branch;
// finishLinkedOperation is deliberately absent from this path.
QCoro::Task<CloudSyncResult> CloudSyncEngine::status(CloudSyncConfiguration configuration,
                                                     std::optional<QString> branch, QStringList extraArguments) const
{
    QCoro::Task<LinkedProject> prologue = linkedProject(configuration, noCloudProjectMessage(), std::nullopt);
    const LinkedProject project = co_await std::move(prologue);
    const QString workspace = configuration.workspaceURL;
    // An explicit branch wins, then the recorded one, then "main". An empty string still counts as
    // explicit, because value_or replaces only a missing value.
    const QString inspected = branch.value_or(readCloudBranch(workspace).value_or(QStringLiteral("main")));
    const QString token = configuration.routingConfig.authToken;
    std::function<LakectlRunResult()> runWork = [=, this] {
        const ConfigFile config = writeTemporaryLakectlConfig(project.endpoint, token);
        // Copied in, never back: status changes nothing in the workspace.
        return WorkspaceMirror::withWorkspaceMirror(workspace, false, [&](const QString &mirror) {
            // The mirror has to be tied to the repository and branch first; the status command
            // below is given a folder and no reference.
            initializeWorkspace(mirror, project.repository, inspected, *config);
            return runLakectl(QStringList{QStringLiteral("local"), QStringLiteral("status"), mirror} + extraArguments,
                              *config, mirror, QStringLiteral("inspect cloud workspace status"));
        });
    };
    QCoro::Task<LakectlRunResult> runTask = offload(std::move(runWork));
    const LakectlRunResult run = co_await std::move(runTask);
    CloudSyncResult result = linkedResult(configuration, QStringLiteral("cloud_status"), inspected, project, run,
                                          QStringLiteral("Cloud workspace has no changes."));
    // Decided from the words lakectl printed and not from plainText, which may hold the fallback
    // sentence instead.
    result.noChanges = outputIndicatesNoChanges(combinedOutput(run.stdout, run.stderr));
    co_return result;
}

// Puts the workspace back to the state of the branch. Unlike checkout it does not call
// hasLocalChanges, so local edits do not stop it.
QCoro::Task<CloudSyncResult> CloudSyncEngine::restore(CloudSyncConfiguration configuration, QString branch) const
{
    QCoro::Task<LinkedProject> prologue = linkedProject(configuration, noCloudProjectMessage(), branch);
    const LinkedProject project = co_await std::move(prologue);
    const QString workspace = configuration.workspaceURL;
    const QString token = configuration.routingConfig.authToken;
    std::function<LakectlRunResult()> runWork = [=, this] {
        const ConfigFile config = writeTemporaryLakectlConfig(project.endpoint, token);
        // True asks for the mirror to be copied back after the run, the opposite of what status
        // passes; with false the restored files would stay in the mirror.
        return WorkspaceMirror::withWorkspaceMirror(workspace, true, [&](const QString &mirror) {
            initializeWorkspace(mirror, project.repository, branch, *config);
            // The run is offloaded with nobody at a prompt, so "--yes" gives the confirmation in
            // advance.
            return runLakectl({QStringLiteral("local"), QStringLiteral("checkout"), mirror, QStringLiteral("--ref"),
                               lakefsBranchURI(project.repository, branch), QStringLiteral("--no-progress"),
                               QStringLiteral("--yes")},
                              *config, mirror,
                              QStringLiteral("restore workspace to cloud branch '") + branch + QLatin1Char('\''));
        });
    };
    QCoro::Task<LakectlRunResult> runTask = offload(std::move(runWork));
    const LakectlRunResult run = co_await std::move(runTask);
    finishLinkedOperation(workspace, branch);
    co_return linkedResult(configuration, QStringLiteral("cloud_restore"), branch, project, run,
                           QStringLiteral("Restored workspace to cloud branch '") + branch + QStringLiteral("'."));
}

// Takes one of three ways: a forced pull of the target, a plain pull when the target is the
// current branch, or a real checkout. With "main" recorded, asking for "main" refreshes it, while
// asking for "dev" switches and then records "dev".
QCoro::Task<CloudSyncResult> CloudSyncEngine::checkout(CloudSyncConfiguration configuration, QString branch,
                                                       bool force, QStringList extraArguments) const
{
    QCoro::Task<LinkedProject> prologue = linkedProject(configuration, noCloudProjectMessage(), branch);
    const LinkedProject project = co_await std::move(prologue);
    const QString workspace = configuration.workspaceURL;
    // Read before the work starts, because finishLinkedOperation overwrites the record at the end.
    const QString current = readCloudBranch(workspace).value_or(QStringLiteral("main"));
    const QString token = configuration.routingConfig.authToken;
    std::function<LakectlRunResult()> runWork = [=, this] {
        const ConfigFile config = writeTemporaryLakectlConfig(project.endpoint, token);
        return WorkspaceMirror::withWorkspaceMirror(workspace, true, [&](const QString &mirror) {
            // Starts with a space, as it is glued to a verb: "refresh" gives "refresh cloud branch
            // 'main'".
            const QString quoted = QStringLiteral(" cloud branch '") + branch + QLatin1Char('\'');
            // Forcing ties the mirror to the target at once and skips the test for local changes,
            // so the edits may be discarded by the pull.
            if (force) {
                initializeWorkspace(mirror, project.repository, branch, *config);
                return runLakectl(QStringList{QStringLiteral("local"), QStringLiteral("pull"), mirror,
                                              QStringLiteral("--no-progress"), QStringLiteral("--force")} +
                                      extraArguments,
                                  *config, mirror, QStringLiteral("bootstrap workspace from") + quoted);
            }
            // The mirror is tied to the current branch, not the target. Local changes have to be
            // measured against the branch the files came from; against "dev", every difference
            // between "main" and "dev" would look like an edit.
            initializeWorkspace(mirror, project.repository, current, *config);
            // Throwing here leaves the work before any pull or checkout, and the exception also
            // keeps finishLinkedOperation from recording the new branch.
            if (hasLocalChanges(mirror, *config))
                throw CloudSyncError::validation(
                    QStringLiteral("workspace has local cloud changes. Commit first, or use force to discard."));
            if (branch == current)
                return runLakectl(QStringList{QStringLiteral("local"), QStringLiteral("pull"), mirror,
                                              QStringLiteral("--no-progress")} +
                                      extraArguments,
                                  *config, mirror, QStringLiteral("refresh") + quoted);
            return runLakectl(QStringList{QStringLiteral("local"), QStringLiteral("checkout"), mirror,
                                          QStringLiteral("--ref"), lakefsBranchURI(project.repository, branch),
                                          QStringLiteral("--no-progress"), QStringLiteral("--yes")} +
                                  extraArguments,
                              *config, mirror, QStringLiteral("checkout") + quoted);
        });
    };
    QCoro::Task<LakectlRunResult> runTask = offload(std::move(runWork));
    const LakectlRunResult run = co_await std::move(runTask);
    finishLinkedOperation(workspace, branch);
    co_return linkedResult(configuration, QStringLiteral("cloud_checkout"), branch, project, run,
                           QStringLiteral("Checked out cloud branch '") + branch + QStringLiteral("'."));
}

// Lists the branches as text lines and passes the backend's array on unchanged in extraPayload.
// Changes nothing in the workspace.
QCoro::Task<CloudSyncResult> CloudSyncEngine::listBranches(CloudSyncConfiguration configuration,
                                                           std::optional<int> amount, std::optional<QString> after,
                                                           std::optional<QString> prefix) const
{
    const Headers headers = bearerHeaders(configuration.routingConfig.authToken);
    const std::optional<QString> projectID = readCloudProjectID(configuration.workspaceURL);
    if (!projectID)
        throw CloudSyncError::validation(noCloudProjectMessage());
    QueryItems query;
    // Any given amount is sent as it is, including zero, whereas an empty "after" or "prefix" is
    // treated as not given.
    if (amount)
        query.append({QStringLiteral("amount"), QString::number(*amount)});
    if (after && !after->isEmpty())
        query.append({QStringLiteral("after"), *after});
    if (prefix && !prefix->isEmpty())
        query.append({QStringLiteral("prefix"), *prefix});
    const QUrl url =
        makeBackendURL(configuration.routingConfig.baseURL, projectPath(*projectID, QStringLiteral("/branches")), query);
    QCoro::Task<CloudSyncHTTPResponse> asking = request(url, QStringLiteral("GET"), std::nullopt, headers);
    const CloudSyncHTTPResponse response = co_await std::move(asking);
    if (response.statusCode > 299) {
        // The body is quoted when it survives decoding and encoding unchanged; otherwise the
        // message ends after the status.
        const QString body = QString::fromUtf8(response.body);
        throw CloudSyncError::runtime(QStringLiteral("cloud branches failed (HTTP ") +
                                      QString::number(response.statusCode) + QStringLiteral("): ") +
                                      (body.toUtf8() == response.body ? body : QString()));
    }
    const QJsonArray branches = arrayOfObjects(parseJSONObject(response.body).value(QStringLiteral("branches")));

    // There is no fallback to "main" here: without a recorded branch no line is marked and the
    // result's branch is empty.
    const std::optional<QString> current = readCloudBranch(configuration.workspaceURL);
    QStringList lines;
    for (const QJsonValue &entry : branches) {
        const QJsonObject object = entry.toObject();
        const QJsonValue idValue = object.value(QStringLiteral("id"));
        // An entry without a string id is still listed, as "?", so the number of lines matches the
        // array.
        const QString id = idValue.isString() ? idValue.toString() : QStringLiteral("?");
        const QJsonValue commit = object.value(QStringLiteral("commit_id"));
        const QString marker = current && *current == id ? QStringLiteral("* ") : QStringLiteral("  ");
        // The commit is cut to its first eight characters: current branch "main" at "0123456789ab"
        // gives "* main  (01234567)". Without a string commit the brackets stay empty. The marker
        // and the blank are both two characters wide, which keeps the names aligned.
        lines.append(marker + id + QStringLiteral("  (") + (commit.isString() ? commit.toString().left(8) : QString()) +
                     QLatin1Char(')'));
    }

    CloudSyncResult result;
    result.operation = QStringLiteral("cloud_branches");
    result.branch = current.value_or(QString());
    result.projectSlug = configuration.projectSlug;
    result.cloudProjectId = *projectID;
    result.plainText = lines.isEmpty() ? QStringLiteral("No branches found.") : lines.join(QLatin1Char('\n'));
    result.extraPayload.insert(QStringLiteral("branches"), branches);
    co_return result;
}

} // namespace quorvel
