/*
 * Answers the engine's HTTP requests from plain folders, so a test can change the cloud by writing
 * files and inspect a push by listing them. FakeCloud's constructor hands the remote folder, the
 * call log and the resources folder to the rest of the process through environment variables, so
 * it has to exist before an engine runs, and two instances at once would overwrite each other's
 * settings. Requests go through answer(), which picks a reply by path and method. Test and server
 * threads share the statuses and counters as atomics, and the inventory and details body under one
 * mutex.
 */
#pragma once

// A cloud for the engine's tests: the loopback backend fake answering the cloud-project
// endpoints from a local "remote" folder (branch b of repository r is remote/r/b), the fake
// lakectl placed at the application's resources hint working on the same folder, and a
// workspace with the usual mix of synced and private entries.

#include "Quorvel/editor/services/cloudsync/CloudProjectSyncService.h"
#include "Quorvel/editor/services/cloudsync/CloudSyncEngine.h"
#include "platform/foundation/Paths.h"
#include "tests/fakes/FakeMediaBackend.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/FileContents.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <atomic>

namespace quorvel::testing {

// Creates missing parent folders and replaces an existing file's content. A failed ASSERT returns
// from this helper only: the test is marked as failed, but its next line still runs.
inline void writeCloudTestFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Every file below the folder with its bytes, by relative path.
inline QMap<QString, QByteArray> cloudTestTree(const QString &folder)
{
    QMap<QString, QByteArray> tree;
    // Without the FollowSymlinks flag the walk does not enter linked folders, so a link cannot
    // bring outside files into the tree. Hidden is needed because the markers and several synced
    // files start with a dot.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // QMap sorts by key, so keys() has a fixed order and can be compared directly with a
        // written list.
        tree.insert(QDir(folder).relativeFilePath(path), fileBytes(path));
    }
    return tree;
}

// Lists entries whose names start with the prefix, files and folders alike, directly below the
// private temporary root.
inline QStringList privateTemporaryItems(const QString &prefix)
{
    return QDir(Paths::privateTemporaryRoot()).entryList({prefix + QStringLiteral("*")},
                                                          QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Holds the cloud's state as folders on disk plus a few switches for failures. Tests set the
// switches before an operation and look at the recorded requests, the log and the branch folders
// after it.
class FakeCloud {
public:
    static inline const QString repository = QStringLiteral("repo-1");
    static inline const QString token = QStringLiteral("tok-'secret'-4711");

    FakeCloud()
        : backend([this](const FakeMediaBackend::Request &request, int) { return answer(request); })
    {
        qputenv("FAKE_LAKECTL_REMOTE", remote.path().toUtf8());
        qputenv("FAKE_LAKECTL_LOG", log().toUtf8());
        // Environment variables last for the whole process, so whatever an earlier test left set
        // is removed before this one starts.
        qunsetenv("FAKE_LAKECTL_FAIL");
        qunsetenv("FAKE_LAKECTL_FAIL_ONCE");
        qunsetenv("FAKE_LAKECTL_ECHO_SECRET");
        qunsetenv("FAKE_LAKECTL_HOLD");
        // Copied into a scratch folder, where the owner's execute permission can be set without
        // touching the original.
        QFile::copy(fakePath(QStringLiteral("lakectl")), resources.filePath(QStringLiteral("lakectl")));
        QFile::setPermissions(resources.filePath(QStringLiteral("lakectl")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("QUORVEL_APP_RESOURCES_DIR", resources.path().toUtf8());
    }
    // The resources folder is deleted along with this object, so the variable must not go on
    // pointing to it.
    ~FakeCloud() { qunsetenv("QUORVEL_APP_RESOURCES_DIR"); }

    // Lies beside the repository's folder, not in it, so the log does not show up as a branch or
    // in a branch's tree.
    QString log() const { return remote.filePath(QStringLiteral("lakectl.log")); }
    QString branchFolder(const QString &branch) const { return remote.path() + u'/' + repository + u'/' + branch; }
    QStringList lakectlCalls() const
    {
        // One entry per call, with tabs between its arguments. Skipping empty parts drops the
        // piece after the final newline.
        return QString::fromUtf8(fileBytes(log())).split(u'\n', Qt::SkipEmptyParts);
    }

    CloudSyncConfiguration configuration(const QString &workspace) const
    {
        CloudSyncConfiguration configuration;
        configuration.projectSlug = QStringLiteral("my-trip");
        configuration.workspaceURL = workspace;
        // The base URL ends in a slash, while the tests expect targets such as
        // /api/cloud/projects, so the two must be joined without doubling it.
        configuration.routingConfig = CloudRoutingConfig{backend.baseURL() + u'/', token};
        // The capitals, spaces and punctuation give the engine's naming something to normalise.
        // The slug above is a separate value and appears in the message for a missing project.
        configuration.projectName = QStringLiteral("My Trip -- Day #2!");
        return configuration;
    }

    // The records GET /api/cloud/projects lists (the picker's inventory).
    QJsonArray inventory;
    // Counts successful creations only, since a refused one returns before the increment.
    std::atomic<int> projectCreations{0};
    std::atomic<int> createStatus{201};
    std::atomic<int> detailsStatus{200}; // anything else: that status, with the request's token echoed
    ScratchDir remote;
    ScratchDir resources;
    FakeMediaBackend backend;

    // Guards `inventory` and the details body against the backend's thread.
    void setInventory(QJsonArray records)
    {
        const QMutexLocker lock(&m_inventoryMutex);
        inventory = std::move(records);
    }
    // The project details then answer `detailsStatus` with these bytes as they are.
    void setDetailsBody(QByteArray body)
    {
        const QMutexLocker lock(&m_inventoryMutex);
        m_detailsBody = std::move(body);
    }

private:
    QMutex m_inventoryMutex;
    // Unset means the normal answer is built. An empty byte array still counts as set and is sent
    // as an empty body.
    std::optional<QByteArray> m_detailsBody;
    static FakeMediaBackend::Reply json(int status, const QJsonObject &object)
    {
        return FakeMediaBackend::json(status, QJsonDocument(object).toJson(QJsonDocument::Compact));
    }

    // Routes are tried from top to bottom, and the first match answers. Paths outside the prefix
    // return nullopt, which means this fake has no answer for them.
    std::optional<FakeMediaBackend::Reply> answer(const FakeMediaBackend::Request &request)
    {
        const QString prefix = QStringLiteral("/api/cloud/projects");
        if (!request.path.startsWith(prefix))
            return std::nullopt;
        const QUrlQuery query(request.query);
        if (request.method == QLatin1String("GET") && request.path == prefix) {
            const QMutexLocker lock(&m_inventoryMutex);
            return json(200, {{"projects", inventory}});
        }
        if (request.method == QLatin1String("POST") && request.path == prefix) {
            if (createStatus != 201)
                return FakeMediaBackend::json(createStatus, "taken");
            ++projectCreations;
            // The record holds just the id. The repository name is found only in the details, so a
            // client has to ask for those next.
            return json(201, {{"project", QJsonObject{{"project_id", "proj-1"}}}});
        }
        // For /api/cloud/projects/proj-1/branches, the +1 steps over the slash after the prefix,
        // id becomes proj-1 and tail becomes branches. An empty tail means the project's details.
        const QStringList parts = request.path.mid(prefix.size() + 1).split(u'/');
        const QString id = parts.value(0);
        const QString tail = parts.mid(1).join(u'/');
        // The lock is declared in the condition, so it is held until the reply has been built.
        // This comes before the status check, so a body set by a test replaces the echo below.
        if (const QMutexLocker lock(&m_inventoryMutex); tail.isEmpty() && m_detailsBody)
            return FakeMediaBackend::json(detailsStatus, *m_detailsBody);
        if (tail.isEmpty() && detailsStatus != 200)
            return FakeMediaBackend::json(detailsStatus, "denied for " + request.header("authorization")->toUtf8());
        // Any id is accepted and returned as it came, so a test can link a workspace by writing a
        // marker without creating the project first.
        if (tail.isEmpty())
            return json(200, {{"project", QJsonObject{{"project_id", id}, {"lakefs_repo", repository}}}});
        if (tail == QLatin1String("files")) {
            QJsonArray files;
            const QString prefixPath = query.queryItemValue(QStringLiteral("prefix"), QUrl::FullyDecoded);
            // The prefix is treated as one exact path: an existing one gives a single entry, a
            // missing one an empty list with status 200, not an error.
            if (QFileInfo::exists(branchFolder(query.queryItemValue(QStringLiteral("ref"))) + u'/' + prefixPath))
                files.append(QJsonObject{{"path", prefixPath}, {"path_type", "object"}});
            return json(200, {{"files", files}});
        }
        if (tail == QLatin1String("branches") && request.method == QLatin1String("GET")) {
            QJsonArray branches;
            // Each folder below the repository counts as a branch, so creating a folder is all it
            // takes to add one. They all share one commit id.
            for (const QString &name : QDir(remote.path() + u'/' + repository).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                branches.append(QJsonObject{{"id", name}, {"commit_id", "0123456789abcdef"}});
            return json(200, {{"branches", branches}});
        }
        if (tail == QLatin1String("file")) {
            // The path arrives percent-encoded, slashes included, and has to be fully decoded
            // before it can name a file on disk.
            const QString file = branchFolder(query.queryItemValue(QStringLiteral("ref"))) + u'/' +
                                 query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
            if (!QFileInfo::exists(file))
                return FakeMediaBackend::json(404, "no such file");
            return FakeMediaBackend::json(200, fileBytes(file));
        }
        if (tail == QLatin1String("diff")) {
            const QString left = query.queryItemValue(QStringLiteral("left_ref"));
            const QString right = query.queryItemValue(QStringLiteral("right_ref"));
            const auto leftTree = cloudTestTree(branchFolder(left));
            const auto rightTree = cloudTestTree(branchFolder(right));
            QJsonArray diffs;
            // The union of both sides, so files that exist on only one of them are compared too.
            // Duplicates are removed, or shared paths would be reported twice.
            QStringList paths = leftTree.keys() + rightTree.keys();
            paths.removeDuplicates();
            for (const QString &path : paths) {
                // value() gives empty bytes for a missing path, so an empty file present on one
                // side only would look equal. Comparing contains() as well catches that case.
                if (leftTree.value(path) != rightTree.value(path) || leftTree.contains(path) != rightTree.contains(path))
                    diffs.append(QJsonObject{{"path", path}, {"type", "changed"}, {"path_type", "object"}});
            }
            return json(200, {{"diffs", diffs}, {"left_ref", left}, {"right_ref", right}});
        }
        if (tail.startsWith(QLatin1String("lakefs-proxy/api/v1/repositories/"))) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            const QString source = branchFolder(body.value("source").toString());
            const QString target = branchFolder(body.value("name").toString());
            // Makes the branch exist even if the source has no files to copy, so it appears in the
            // listing either way.
            QDir().mkpath(target);
            QDirIterator it(source, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                // Branching is a full copy of the source's files, so later changes to either
                // branch leave the other as it is.
                writeCloudTestFile(target + u'/' + QDir(source).relativeFilePath(path), fileBytes(path));
            }
            return json(201, {});
        }
        return FakeMediaBackend::json(404, "no such route");
    }
};

// A workspace holding synced entries and the entries that never travel.
inline void fillCloudTestWorkspace(const QString &workspace)
{
    writeCloudTestFile(workspace + QStringLiteral("/.project_metadata.json"), "{\"v\":1}");
    writeCloudTestFile(workspace + QStringLiteral("/.current_spec.yaml"), "timeline: 1\n");
    writeCloudTestFile(workspace + QStringLiteral("/assets/video/a.mp4"), "frames");
    writeCloudTestFile(workspace + QStringLiteral("/notes.txt"), "hello");
    // From here on the entries are private. The first push test expects exactly the four files
    // above to reach the branch, so a new synced entry here also has to be added to its list.
    writeCloudTestFile(workspace + QStringLiteral("/user/private.txt"), "mine");
    writeCloudTestFile(workspace + QStringLiteral("/.opencode_state/session"), "agent");
    writeCloudTestFile(workspace + QStringLiteral("/.quorvel/state"), "app");
    writeCloudTestFile(workspace + QStringLiteral("/.DS_Store"), "x");
}

} // namespace quorvel::testing
