/*
 * Runs the cloud sync engine against the fake cloud and checks what lands in the remote folder and
 * the workspace, which requests were sent and which lakectl calls were logged. The fixture fills a
 * workspace and wraps the engine's tasks in push() and pull(), which hand back a result or let the
 * engine's exception through. Many tests push first, since that creates the branch folder and the
 * marker files that later operations read. Failures come from environment variables read by the
 * fake lakectl, statuses set on the fake cloud, and a copy hook in WorkspaceMirror. Several tests
 * end by checking that no temporary folders remain.
 */
#include "tests/Quorvel/editor/services/cloudsync/CloudSyncTestKit.h"

#include "Quorvel/editor/services/cloudsync/WorkspaceMirror.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "shared/process/LoggingService.h"
#include "tests/fakes/LoopbackHttpServing.h"
#include "tests/testkit/FileContents.h"

#include <QFileInfo>

#include <chrono>
#include <thread>

#include <unistd.h>

namespace quorvel {
namespace {

using testing::FakeCloud;
using testing::FakeMediaBackend;
using testing::cloudTestTree;
using testing::fileBytes;
using testing::runTask;
using testing::writeCloudTestFile;

// Member order matters here. FakeCloud's constructor sets the environment and places the fake
// lakectl before the engine is made, and on the way out the fixture lets go of the engine before
// the scratch folders and the cloud disappear.
class CloudSyncOperationsTest : public ::testing::Test {
protected:
    // The body runs after the members are built, so workspaceRoot already exists when workspace()
    // is resolved.
    CloudSyncOperationsTest() { testing::fillCloudTestWorkspace(workspace()); }
    // The copy hook is static and outlives the fixture. Clearing it keeps one test's fault from
    // firing in the next.
    ~CloudSyncOperationsTest() override { WorkspaceMirror::setCopyFaultForTesting({}); }

    // The workspace is a child of the scratch folder rather than the folder itself, so siblings
    // the engine makes beside it can be looked for in workspaceRoot.
    QString workspace() const { return workspaceRoot.filePath(QStringLiteral("WS")); }
    CloudSyncConfiguration configuration() const { return cloud.configuration(workspace()); }
    // Matches by substring over the target, query included, and keeps the order of sending. A
    // short pathPart therefore also matches longer routes: "/api/cloud/projects" finds the
    // branch-creation requests below it as well.
    QList<FakeMediaBackend::Request> requests(const QString &method, const QString &pathPart) const
    {
        QList<FakeMediaBackend::Request> matching;
        for (const auto &request : cloud.backend.requests())
            if (request.method == method && request.target.contains(pathPart))
                matching.append(request);
        return matching;
    }
    CloudSyncResult push(const QString &branch = QStringLiteral("main"))
    {
        // The commit message is compared field by field in the first test, so changing it here
        // means changing it there.
        return runTask(engine->push(configuration(), branch, QStringLiteral("push from app"), {}));
    }
    CloudSyncResult pull(const QString &branch = QStringLiteral("main"))
    {
        return runTask(engine->pull(configuration(), branch, false, {}));
    }
    // Looks in the two places where the engine works: the private temporary root, by two prefixes,
    // and the folder beside the workspace. The last pattern starts with a dot, so it needs
    // QDir::Hidden to match anything at all.
    void expectNoTemporaryItemsLeft()
    {
        EXPECT_TRUE(testing::privateTemporaryItems(QStringLiteral("quorvel-cloud-sync")).isEmpty());
        EXPECT_TRUE(testing::privateTemporaryItems(QStringLiteral("quorvel-lakectl-")).isEmpty());
        EXPECT_TRUE(QDir(workspaceRoot.path()).entryList({QStringLiteral(".WS.cloud-sync-*")},
                                                         QDir::AllEntries | QDir::Hidden).isEmpty());
    }

    FakeCloud cloud;
    testing::ScratchDir workspaceRoot;
    std::shared_ptr<CloudSyncEngine> engine = CloudProjectSyncService::makeEngine(std::chrono::milliseconds(10));
};

TEST_F(CloudSyncOperationsTest, AFirstPushCreatesTheProjectAndBranchAndASecondReusesThem)
{
    const CloudSyncResult first = push();
    EXPECT_EQ(cloud.projectCreations, 1);
    QList<FakeMediaBackend::Request> creations;
    // The same push also posts to the project's branch route, whose target contains this path.
    // Only the exact comparison leaves project creations alone.
    for (const auto &request : requests(QStringLiteral("POST"), QStringLiteral("/api/cloud/projects")))
        if (request.target == QLatin1String("/api/cloud/projects"))
            creations.append(request);
    ASSERT_EQ(creations.size(), 1);
    // The display name "My Trip -- Day #2!" is lowered, each run of other characters becomes one
    // hyphen, and the trailing one is dropped: my-trip-day-2.
    EXPECT_EQ(QJsonDocument::fromJson(creations[0].body).object().value("name").toString(), "my-trip-day-2");
    EXPECT_EQ(creations[0].header("authorization"), QStringLiteral("Bearer ") + FakeCloud::token);
    // These two markers link the workspace to its project and branch. The second push below finds
    // them and creates nothing.
    EXPECT_EQ(quorvel::testing::fileBytes(workspace() + "/.cloud_project"), "proj-1");
    EXPECT_EQ(quorvel::testing::fileBytes(workspace() + "/.cloud_branch"), "main");
    EXPECT_EQ(first.operation, "cloud_push");
    EXPECT_FALSE(first.noChanges);
    EXPECT_EQ(first.cloudProjectId, "proj-1");
    EXPECT_EQ(first.lakefsRepo, FakeCloud::repository);

    // Only synced entries reach the cloud.
    EXPECT_EQ(cloudTestTree(cloud.branchFolder("main")).keys(),
              (QStringList{".current_spec.yaml", ".project_metadata.json", "assets/video/a.mp4", "notes.txt"}));
    // A log line holds one call with its arguments separated by tabs. The commit is expected to be
    // the last call of a push.
    const QStringList calls = cloud.lakectlCalls();
    ASSERT_FALSE(calls.isEmpty());
    const QStringList commit = calls.last().split(u'\t');
    // Seven fields: local, commit, the folder, -m, the message, --force and --no-progress.
    ASSERT_EQ(commit.size(), 7);
    EXPECT_EQ(commit.mid(0, 2), (QStringList{"local", "commit"}));
    // The commit runs in a temporary mirror, not in the workspace itself. Its name varies from run
    // to run, so only the prefix is compared.
    EXPECT_TRUE(QFileInfo(commit[2]).fileName().startsWith("quorvel-cloud-sync-"));
    EXPECT_EQ(commit.mid(3), (QStringList{"-m", "push from app", "--force", "--no-progress"}));

    // Nothing changed since the first push, so this one has to stop before the commit: same
    // creation count, noChanges set and no lakectl output.
    const CloudSyncResult second = push();
    EXPECT_EQ(cloud.projectCreations, 1);
    EXPECT_TRUE(second.noChanges);
    EXPECT_EQ(second.plainText, "No local cloud changes to push on branch 'main'.");
    EXPECT_TRUE(second.lakectlStdout.isEmpty());
    expectNoTemporaryItemsLeft();
}

TEST_F(CloudSyncOperationsTest, APushToANewBranchCreatesItFromTheLinkedBranchThroughTheProxy)
{
    push();
    push(QStringLiteral("feature"));
    const auto created = requests(QStringLiteral("POST"), QStringLiteral("/lakefs-proxy/api/v1/repositories/repo-1/branches"));
    // One creation per push: index 0 is main from the first push, index 1 is feature from the
    // second.
    ASSERT_EQ(created.size(), 2);
    const QJsonObject body = QJsonDocument::fromJson(created[1].body).object();
    EXPECT_EQ(body.value("name").toString(), "feature");
    // The source is the branch the workspace was linked to when the second push began, which the
    // first push had recorded as main.
    EXPECT_EQ(body.value("source").toString(), "main");
    // The proxy takes Basic credentials, the Base64 form of token, colon and proxy password,
    // whereas project creation sends the token as Bearer.
    const QString basic = QString::fromLatin1(
        (FakeCloud::token + u':' + CloudSyncEngine::lakeFSProxyPassword()).toUtf8().toBase64());
    EXPECT_EQ(created[1].header("authorization"), QStringLiteral("Basic ") + basic);
    EXPECT_EQ(quorvel::testing::fileBytes(workspace() + "/.cloud_branch"), "feature");
}

TEST_F(CloudSyncOperationsTest, LinksNeverTravelAndAReplacementKeepsThem)
{
    testing::ScratchDir outside;
    writeCloudTestFile(outside.filePath("secret.txt"), "not the workspace's");
    writeCloudTestFile(workspace() + "/assets/sub/a.txt", "inside");
    writeCloudTestFile(workspace() + "/assets/old/b.txt", "the cloud drops this folder");
    // Keys are link paths in the workspace, values the target text. The set covers a file inside,
    // a file and a folder outside, a climbing relative target and a dangling one. Relative targets
    // resolve from the link's own folder, so assets/sub/up.txt reaches notes.txt at the workspace
    // root.
    const QMap<QString, QString> links = {
        {"link.txt", "assets/sub/a.txt"},
        {"outside.txt", outside.filePath("secret.txt")},
        {"assets/linked-folder", outside.path()},
        {"assets/sub/up.txt", "../../notes.txt"},
        {"assets/old/dangling", "missing.txt"},
    };
    // symlink() stores the target text exactly as given, relative or dangling, which lets the loop
    // after the pull compare it character by character.
    for (auto link = links.cbegin(); link != links.cend(); ++link)
        ASSERT_EQ(::symlink(QFile::encodeName(link.value()).constData(), QFile::encodeName(workspace() + u'/' + link.key()).constData()), 0);
    push();
    const auto tree = cloudTestTree(cloud.branchFolder("main"));
    for (const QString &name : links.keys())
        EXPECT_FALSE(tree.contains(name)) << name.toStdString();
    // The tree holds files only, so a linked folder copied as a real one would not show up under
    // its own name in the loop above. Its content is looked for instead.
    EXPECT_FALSE(tree.contains("assets/linked-folder/secret.txt"));
    EXPECT_TRUE(tree.contains("assets/video/a.mp4"));

    // A pull replaces the synced entries; the links, which never travelled, stay as they were,
    // also in a folder the cloud no longer has. What they point to is never touched.
    FileOps::removeItem(cloud.branchFolder("main") + "/assets/old");
    writeCloudTestFile(cloud.branchFolder("main") + "/notes.txt", "from the cloud");
    pull();
    for (auto link = links.cbegin(); link != links.cend(); ++link) {
        SCOPED_TRACE(link.key().toStdString());
        EXPECT_EQ(FileOps::linkTarget(workspace() + u'/' + link.key()), link.value());
    }
    // The folder assets/old itself has to survive, because the dangling link in it is kept, but
    // its synced file must go.
    EXPECT_FALSE(QFile::exists(workspace() + "/assets/old/b.txt"));
    // Read through the link: the kept link still resolves, and it now reaches the replaced
    // notes.txt.
    EXPECT_EQ(quorvel::testing::fileBytes(workspace() + "/assets/sub/up.txt"), "from the cloud");
    EXPECT_EQ(quorvel::testing::fileBytes(outside.filePath("secret.txt")), "not the workspace's");
    expectNoTemporaryItemsLeft();
}

TEST_F(CloudSyncOperationsTest, APullLeavesMarkersAgentStateAndUserAlone)
{
    push();
    // The cloud moves on: a file changes, one goes, one arrives.
    writeCloudTestFile(cloud.branchFolder("main") + "/notes.txt", "from the cloud");
    // A deletion has to travel too. A pull that merely copied files over the workspace would leave
    // a.mp4 behind.
    QFile::remove(cloud.branchFolder("main") + "/assets/video/a.mp4");
    writeCloudTestFile(cloud.branchFolder("main") + "/new.txt", "new");
    // A leftover marker which, unlike .cloud_project, must be gone after the pull.
    writeCloudTestFile(workspace() + "/.cloud_push_sha256", "legacy");

    const CloudSyncResult result = pull();
    EXPECT_EQ(result.operation, "cloud_pull");
    const auto tree = cloudTestTree(workspace());
    EXPECT_EQ(tree.value("notes.txt"), "from the cloud");
    EXPECT_EQ(tree.value("new.txt"), "new");
    EXPECT_FALSE(tree.contains("assets/video/a.mp4"));
    // The next three entries exist only locally. They are missing from the cloud just as a.mp4 is,
    // yet must not be treated as deleted.
    EXPECT_EQ(tree.value("user/private.txt"), "mine");
    EXPECT_EQ(tree.value(".opencode_state/session"), "agent");
    EXPECT_EQ(tree.value(".quorvel/state"), "app");
    EXPECT_EQ(tree.value(".cloud_project"), "proj-1");
    // This file must not end up in the workspace.
    EXPECT_FALSE(tree.contains(".lakefs_ref.yaml"));
    EXPECT_FALSE(tree.contains(".cloud_push_sha256"));
    expectNoTemporaryItemsLeft();
}

TEST_F(CloudSyncOperationsTest, ACopyFailureDuringPullLeavesTheWorkspaceIntact)
{
    push();
    // A second pending change besides the failing file. If the pull replaced entries one at a
    // time, notes.txt could already hold the new text when the copy fails.
    writeCloudTestFile(cloud.branchFolder("main") + "/notes.txt", "from the cloud");
    writeCloudTestFile(cloud.branchFolder("main") + "/zz-fails.txt", "never arrives");
    writeCloudTestFile(workspace() + "/.cloud_branch", "main");
    // The snapshot covers private entries and markers as well as synced files, so any partial
    // replacement breaks the comparison below.
    const auto before = cloudTestTree(workspace());
    // The hook gets the path of the file about to be copied, and throwing from it stands in for a
    // read error. Only the end of the path is compared, since the folder it is copied from is not
    // known here.
    WorkspaceMirror::setCopyFaultForTesting([](const QString &source) {
        if (source.endsWith(QLatin1String("zz-fails.txt")))
            throw FileSystemError(FileSystemError::Kind::ioFailed, source, EIO, QStringLiteral("Reading"));
    });

    EXPECT_THROW(pull(), FileSystemError);
    EXPECT_EQ(cloudTestTree(workspace()), before);
    expectNoTemporaryItemsLeft();
}

// An agent that swaps a folder for a link to elsewhere while the mirror is made gets nothing from
// elsewhere into it: the copy goes on through the folder it opened, never through the new link.
TEST_F(CloudSyncOperationsTest, AFolderSwappedForALinkDuringTheCopyIsNotFollowed)
{
    // The outside folder uses the same file names as assets. A copy that followed the new link
    // would succeed and bring in the wrong bytes, instead of merely failing on a missing file.
    testing::ScratchDir outside;
    writeCloudTestFile(outside.filePath("a.txt"), "secret a");
    writeCloudTestFile(outside.filePath("z.txt"), "secret z");
    writeCloudTestFile(workspace() + "/assets/a.txt", "workspace a");
    writeCloudTestFile(workspace() + "/assets/z.txt", "workspace z");
    const QString assets = workspace() + "/assets";
    WorkspaceMirror::setCopyFaultForTesting([assets, target = outside.path()](const QString &source) {
        // The folder was listed; before its second file is read, it moves and a link takes its place.
        if (source == assets + "/z.txt" && !QFileInfo(assets).isSymLink()) {
            // The folder has to move away first, because the link takes over its name. The
            // isSymLink() test in the condition limits the swap to once, even if the hook is
            // called for z.txt again.
            ASSERT_TRUE(QDir().rename(assets, assets + "-moved"));
            ASSERT_TRUE(QFile::link(target, assets));
        }
    });
    // Calls the mirror copy directly, without the engine, so the outcome depends on nothing but
    // how the copy walks folders.
    const testing::ScratchDir mirror;
    WorkspaceMirror::copyWorkspace(workspace(), mirror.path());
    const auto tree = cloudTestTree(mirror.path());
    // Copied before the swap. The next line is the real check: z.txt is read after the swap and
    // must still come from the moved folder.
    EXPECT_EQ(tree.value("assets/a.txt"), "workspace a");
    EXPECT_EQ(tree.value("assets/z.txt"), "workspace z");
    // Looks at each copied file whatever its path, so outside content would be noticed under an
    // unexpected name as well.
    for (const QByteArray &copied : tree)
        EXPECT_FALSE(copied.startsWith("secret")) << copied.toStdString();
}

TEST_F(CloudSyncOperationsTest, ATransientFailureIsRetriedOnceAndAPermanentOneNamesThePurpose)
{
    const QString once = cloud.remote.filePath("fail-once");
    // The file's content names the command that is to fail. It is expected to be gone after the
    // push, which shows that the failure really took place.
    writeCloudTestFile(once, "commit");
    qputenv("FAKE_LAKECTL_FAIL_ONCE", once.toUtf8());
    const CloudSyncResult result = push();
    EXPECT_FALSE(result.noChanges);
    EXPECT_FALSE(QFile::exists(once));
    int commits = 0;
    for (const QString &call : cloud.lakectlCalls())
        commits += call.startsWith("local\tcommit") ? 1 : 0;
    // One failed commit and one repeat. A count of 1 would mean no retry, 3 or more would mean
    // repeated retries.
    EXPECT_EQ(commits, 2);

    // Without a change the push would end as noChanges and not reach the commit that is meant to
    // fail.
    writeCloudTestFile(workspace() + "/notes.txt", "changed");
    // May stay set after the test: the next FakeCloud constructor clears it.
    qputenv("FAKE_LAKECTL_FAIL", "commit");
    try {
        push();
        FAIL() << "the commit should fail";
    } catch (const CloudSyncError &error) {
        EXPECT_EQ(error.errorCase(), CloudSyncError::Case::runtime);
        // The message joins the purpose of the call, the exit status and what lakectl reported, in
        // that order.
        EXPECT_EQ(error.description(), "failed to commit local workspace changes (lakectl exit 1): commit rejected");
    }
    expectNoTemporaryItemsLeft();
}

TEST_F(CloudSyncOperationsTest, TheTokenNeverAppearsInErrorsResultsOrTheLog)
{
    // With the marker in place the push goes to an existing project instead of creating one.
    writeCloudTestFile(workspace() + "/.cloud_project", "proj-1");
    qputenv("FAKE_LAKECTL_FAIL", "commit");
    qputenv("FAKE_LAKECTL_ECHO_SECRET", "1");
    const auto error = testing::taskError<CloudSyncError>(
        engine->push(configuration(), QStringLiteral("main"), QStringLiteral("m"), {}));
    ASSERT_TRUE(error);
    // Checked first because it proves that a credential was in the output. Without it, the two
    // absence checks below could pass on a message that had contained none.
    EXPECT_TRUE(error->description().contains("[redacted]"));
    EXPECT_FALSE(error->description().contains(FakeCloud::token));
    EXPECT_FALSE(error->description().contains(CloudSyncEngine::lakeFSProxyPassword()));

    // A transient failure is logged before its retry; the log line is cleared of the secrets too.
    qunsetenv("FAKE_LAKECTL_FAIL");
    const QString once = cloud.remote.filePath("fail-once");
    writeCloudTestFile(once, "commit");
    qputenv("FAKE_LAKECTL_FAIL_ONCE", once.toUtf8());
    const CloudSyncResult result = push();
    EXPECT_FALSE(result.lakectlStdout.contains(FakeCloud::token));
    // Waits for pending log lines, so that the file read next contains the retry message.
    LoggingService::drain();
    const QByteArray logText = quorvel::testing::fileBytes(LoggingService::logFilePath());
    // Guards the two checks after it: on an empty or unrelated log they would pass without having
    // tested anything.
    EXPECT_TRUE(logText.contains("retrying once"));
    EXPECT_FALSE(logText.contains(FakeCloud::token.toUtf8()));
    EXPECT_FALSE(logText.contains(CloudSyncEngine::lakeFSProxyPassword().toUtf8()));
}

TEST_F(CloudSyncOperationsTest, AnHTTPErrorQuotesTheBodyWithoutTheCredentials)
{
    writeCloudTestFile(workspace() + "/.cloud_project", "proj-1");
    // With a status other than 200 and no body set, the fake answers "denied for " followed by the
    // request's own Authorization header. Redaction replaces the token and leaves the word Bearer,
    // as the expected text shows.
    cloud.detailsStatus = 502;
    const auto error = testing::taskError<CloudSyncError>(engine->pull(configuration(), "main", false, {}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), CloudSyncError::Case::runtime);
    EXPECT_EQ(error->description(), "failed to fetch cloud project details (HTTP 502): denied for Bearer [redacted]");
}

// A reply's body is quoted as the UTF-8 it is, whole; a success that is not JSON fails with the
// JSON parser's own error.
TEST_F(CloudSyncOperationsTest, AReplysBodyIsQuotedAsItsTextAndAnUnreadableOneAsTheParsersError)
{
    writeCloudTestFile(workspace() + "/.cloud_project", "proj-1");
    // The expected error is the complete what() text, prefix and spaces included.
    struct Case {
        const char *name;
        int status;
        QByteArray body;
        const char *error;
    };
    // The first body is written as two literals because a hex escape takes in all hex digits that
    // follow, so an A directly after \xFE would become part of it. That body yields an empty
    // quotation, while the second keeps its space and newline. The last three have status 200 and
    // fail on their content: not JSON, cut short, and valid JSON of the wrong kind.
    const Case cases[] = {
        {"an error body that is not UTF-8", 500, "\xFF\xFE" "A", "failed to fetch cloud project details (HTTP 500): "},
        {"an error body with spaces around it", 503, " busy\n", "failed to fetch cloud project details (HTTP 503):  busy\n"},
        {"a success that is not JSON", 200, "<html>", "dataCorrupted: illegal value"},
        {"a success that is cut short", 200, "{\"project\": {", "dataCorrupted: unterminated object"},
        {"a success that is a JSON array", 200, "[]", "expected JSON object response"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cloud.detailsStatus = c.status;
        // A body set here takes precedence over the fake's echoing answer, and it is sent with the
        // status from the line above.
        cloud.setDetailsBody(c.body);
        try {
            pull();
            ADD_FAILURE() << "pulled";
        } catch (const std::exception &error) {
            // Catches std::exception because the rows do not have to share one error type.
            // Comparing bytes keeps the whitespace exact.
            EXPECT_EQ(QByteArray(error.what()), QByteArray(c.error));
        }
    }
}

TEST_F(CloudSyncOperationsTest, AMarkerHoldingAPathStaysOneSegment)
{
    // The slash has to be sent as %2F, so that the marker "../x" remains a single path segment,
    // ..%2Fx, and cannot climb to another route.
    writeCloudTestFile(workspace() + "/.cloud_project", "../x");
    // Which error comes back is of no interest here. The test is about the first request that was
    // sent.
    EXPECT_ANY_THROW(pull());
    const auto sent = cloud.backend.requests();
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_TRUE(sent[0].target.startsWith("/api/cloud/projects/..%2Fx")) << sent[0].target.toStdString();
}

TEST_F(CloudSyncOperationsTest, PullWithoutACloudProjectFailsBeforeAnyRequest)
{
    // The fixture's workspace has no .cloud_project until a push writes one, so the pull must give
    // up on local evidence alone.
    const auto error = testing::taskError<CloudSyncError>(engine->pull(configuration(), "main", false, {}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "no cloud project found. Initialize cloud sync first with a push.");
    EXPECT_TRUE(cloud.backend.requests().isEmpty());
}

TEST_F(CloudSyncOperationsTest, ANameTakenAnswerNamesTheCloudName)
{
    // The fake then refuses the creation with this status and does not count it.
    cloud.createStatus = 409;
    const auto error = testing::taskError<CloudSyncError>(
        engine->push(configuration(), QStringLiteral("main"), QStringLiteral("m"), {}));
    ASSERT_TRUE(error);
    // A taken name is something the user can correct, so it is reported as validation, not as
    // runtime like the other HTTP failures tested here. The message quotes the name as sent to the
    // cloud, not the display name.
    EXPECT_EQ(error->errorCase(), CloudSyncError::Case::validation);
    EXPECT_EQ(error->description(), "project name 'my-trip-day-2' already exists in your cloud account. Use "
                                    "--name <different-name> to push under a different name.");
}

TEST_F(CloudSyncOperationsTest, AnAnswerThatKeepsComingForLongerThanTheRequestTimeLimitIsTakenWhole)
{
    // The new project's record, sent a few bytes every two seconds for 32 s: no silence comes
    // near the 30 s limit, the whole exchange goes past it. Its details are then refused at once.
    httplib::Server server;
    server.Post("/api/cloud/projects", [](const httplib::Request &, httplib::Response &response) {
        response.status = 201;
        auto pieces = std::make_shared<int>(0);
        // Sent as it is: a type the server would compress arrives in one piece.
        response.set_chunked_content_provider("application/octet-stream", [pieces](size_t, httplib::DataSink &sink) {
            static const std::string record = R"({"project": {"project_id": "slow-1"}})";
            // The first call writes at once and the next 16 sleep 2 s each, which makes 17 pieces
            // and 32 s. The call after that finds the counter at 17, sends the record and ends the
            // stream.
            if (*pieces == 17) {
                if (!sink.write(record.data(), record.size()))
                    return false;
                sink.done();
                return true;
            }
            if ((*pieces)++ > 0)
                std::this_thread::sleep_for(std::chrono::seconds(2));
            // Spaces before a JSON value are allowed, so the padding keeps the connection busy
            // while the whole body still parses as the record.
            return sink.write("    ", 4);
        });
    });
    // Ends the push right after creation, so the test needs no further routes.
    server.Get("/api/cloud/projects/slow-1", [](const httplib::Request &, httplib::Response &response) {
        response.status = 503;
        response.set_content("busy", "text/plain");
    });
    std::thread serving;
    const int port = testing::startLoopbackServing(server, serving);
    CloudSyncConfiguration slow = configuration();
    slow.routingConfig.baseURL = QStringLiteral("http://127.0.0.1:%1").arg(port);
    const auto error = testing::taskError<CloudSyncError>(engine->push(slow, QStringLiteral("main"), QStringLiteral("m"), {}));
    // Stopped before the first ASSERT, which returns from the test on failure. Destroying a
    // std::thread that is still joinable would end the whole process.
    testing::stopLoopbackServing(server, serving);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "failed to fetch cloud project details (HTTP 503): busy");
    // The id comes at the very end of the slow answer, so finding it here shows that the body was
    // read to its end. It also shows that the marker is written before the details are fetched.
    EXPECT_EQ(fileBytes(workspace() + "/.cloud_project"), "slow-1");
}

TEST_F(CloudSyncOperationsTest, BootstrapRestoreStatusAndCheckoutWorkOnALinkedWorkspace)
{
    push();
    // Bootstrap a fresh workspace of the same cloud project.
    testing::ScratchDir other;
    const QString fresh = other.filePath("fresh");
    // Only the project marker links this folder to the cloud. The branch marker is missing and has
    // to be written by the bootstrap.
    writeCloudTestFile(fresh + "/.cloud_project", "proj-1");
    writeCloudTestFile(fresh + "/user/keep.txt", "kept");
    const CloudSyncResult cloned = runTask(engine->bootstrap(cloud.configuration(fresh), "main"));
    EXPECT_EQ(cloned.operation, "cloud_bootstrap");
    EXPECT_EQ(cloudTestTree(fresh).value("assets/video/a.mp4"), "frames");
    EXPECT_EQ(cloudTestTree(fresh).value("user/keep.txt"), "kept");
    EXPECT_EQ(quorvel::testing::fileBytes(fresh + "/.cloud_branch"), "main");

    // Status: clean, then changed.
    const CloudSyncResult clean = runTask(engine->status(configuration(), std::nullopt, {"--local"}));
    EXPECT_TRUE(clean.noChanges);
    // This edit also serves the steps below: it is what the checkout refuses to overwrite and what
    // the restore discards.
    writeCloudTestFile(workspace() + "/notes.txt", "edited");
    const CloudSyncResult dirty = runTask(engine->status(configuration(), std::nullopt, {"--local"}));
    EXPECT_FALSE(dirty.noChanges);

    // Checkout without force refuses local changes and leaves everything as it was.
    const auto before = cloudTestTree(workspace());
    const auto refused = testing::taskError<CloudSyncError>(engine->checkout(configuration(), "main", false, {}));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->description(), "workspace has local cloud changes. Commit first, or use force to discard.");
    EXPECT_EQ(cloudTestTree(workspace()), before);

    // Restore brings the branch back.
    const CloudSyncResult restored = runTask(engine->restore(configuration(), "main"));
    EXPECT_EQ(restored.operation, "cloud_restore");
    // The text from the first push, not the edit. The private file checked next must survive the
    // same replacement.
    EXPECT_EQ(quorvel::testing::fileBytes(workspace() + "/notes.txt"), "hello");
    EXPECT_EQ(quorvel::testing::fileBytes(workspace() + "/user/private.txt"), "mine");
    expectNoTemporaryItemsLeft();
}

TEST_F(CloudSyncOperationsTest, CheckoutSwitchesRefreshesAndForces)
{
    push();
    writeCloudTestFile(workspace() + "/notes.txt", "feature notes");
    push(QStringLiteral("feature"));
    // Reads the log anew on each use. Field 2 is the folder, which the checks step over by using
    // mid(0, 2) and mid(3).
    const auto lastCall = [&] { return cloud.lakectlCalls().last().split(u'\t'); };

    // The workspace is linked to feature after the second push, so this is a real switch and must
    // run checkout with the full reference of main.
    const CloudSyncResult switched = runTask(engine->checkout(configuration(), "main", false, {}));
    EXPECT_EQ(lastCall().mid(0, 2), (QStringList{"local", "checkout"}));
    EXPECT_EQ(lastCall().mid(3), (QStringList{"--ref", "lakefs://repo-1/main/", "--no-progress", "--yes"}));
    EXPECT_EQ(switched.plainText, "Checkout completed");
    EXPECT_EQ(quorvel::testing::fileBytes(workspace() + "/notes.txt"), "hello");
    EXPECT_EQ(quorvel::testing::fileBytes(workspace() + "/.cloud_branch"), "main");

    // Now main is already the linked branch, so the same request becomes a refresh and runs pull
    // instead.
    runTask(engine->checkout(configuration(), "main", false, {}));
    EXPECT_EQ(lastCall().mid(0, 2), (QStringList{"local", "pull"}));

    // An unsaved edit would make an unforced checkout fail. With force it is thrown away and the
    // text pushed to feature takes its place.
    writeCloudTestFile(workspace() + "/notes.txt", "unsaved");
    runTask(engine->checkout(configuration(), "feature", true, {}));
    EXPECT_EQ(lastCall().mid(3), (QStringList{"--no-progress", "--force"}));
    EXPECT_EQ(quorvel::testing::fileBytes(workspace() + "/notes.txt"), "feature notes");
    EXPECT_EQ(quorvel::testing::fileBytes(workspace() + "/.cloud_branch"), "feature");
}

TEST_F(CloudSyncOperationsTest, ABranchWithoutTheWorkspaceTruthIsRefusedBeforeAnyLakectlRun)
{
    push();
    // Removed on the cloud's side only. The engine has to notice it by asking for the branch's
    // files, since the workspace still has its copy.
    QFile::remove(cloud.branchFolder("main") + "/.current_spec.yaml");
    // Counted after the push, which made lakectl calls of its own. An equal count later means the
    // restore made none.
    const int callsBefore = int(cloud.lakectlCalls().size());
    const auto error = testing::taskError<CloudSyncError>(engine->restore(configuration(), "main"));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->description().startsWith(
        "cloud branch 'main' is missing required Quorvel workspace files (.current_spec.yaml). High-level"));
    EXPECT_EQ(cloud.lakectlCalls().size(), callsBefore);
}

TEST_F(CloudSyncOperationsTest, TheBranchListingMarksTheLinkedBranch)
{
    push();
    push(QStringLiteral("feature"));
    const CloudSyncResult listing = runTask(engine->listBranches(configuration(), std::nullopt, QString(), QString()));
    // The star marks feature, the branch of the last push, and other rows are indented by two
    // spaces to line up. The fake's 16-digit commit id is cut to its first 8 digits.
    EXPECT_EQ(listing.plainText, "* feature  (01234567)\n  main  (01234567)");
    EXPECT_EQ(listing.jsonObject().value("branches").toArray().size(), 2);
    EXPECT_EQ(listing.jsonObject().value("lakefs_repo").toString(), "");
}

TEST_F(CloudSyncOperationsTest, PassthroughRefusesBlockedVerbsAndRunsHelpWithoutTheCloud)
{
    struct Case {
        const char *name;
        QStringList arguments;
        QString message;
    };
    // No row may reach the network. In the second, the option and its value are both set aside,
    // which leaves no command. The third is recognised despite its capitals, and the message keeps
    // the spelling as typed. In the fourth it takes the second word to block the command. The last
    // is a permitted read that fails because the workspace has no project marker, and it names the
    // project by its slug.
    const Case cases[] = {
        {"empty", {}, "cloud requires a lakectl command"},
        {"only front-end options", {"--token", "abc"}, "cloud requires a lakectl command"},
        {"blocked verb", {"AUTH", "login"}, "unsupported cloud command 'AUTH login'"},
        {"protect", {"branch", "protect", "main"}, "unsupported cloud command 'branch protect main'"},
        {"read without a project", {"fs", "ls"},
         "no cloud project found for 'my-trip'. Initialize cloud state with a write command first."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = testing::taskError<CloudSyncError>(engine->runPassthrough(c.arguments, configuration()));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), CloudSyncError::Case::validation);
        EXPECT_EQ(error->description(), c.message);
    }
    EXPECT_TRUE(cloud.backend.requests().isEmpty());

    // Makes help exit with 1. The passthrough then returns a result with success false instead of
    // throwing, and the output stays available.
    qputenv("FAKE_LAKECTL_HELP_STATUS", "1");
    const CloudSyncResult help = runTask(engine->runPassthrough({"help"}, configuration()));
    // FakeCloud's constructor does not clear this variable, so it has to be removed here or it
    // would carry over to later tests.
    qunsetenv("FAKE_LAKECTL_HELP_STATUS");
    EXPECT_FALSE(help.success);
    EXPECT_FALSE(help.jsonObject().contains("plain_text"));
    EXPECT_TRUE(help.lakectlStdout.contains("1.0.0-fake"));
    EXPECT_TRUE(cloud.backend.requests().isEmpty());
}

TEST_F(CloudSyncOperationsTest, PassthroughCheckoutVerifiesAndRecordsTheBranch)
{
    push();
    push(QStringLiteral("dev"));
    // The push to dev left dev in the marker. Setting it back to main makes the update by the
    // checkout visible.
    writeCloudTestFile(workspace() + "/.cloud_branch", "main");
    const CloudSyncResult result = runTask(engine->runPassthrough({"checkout", "--ref", "dev"}, configuration()));
    EXPECT_EQ(result.branch, "dev");
    EXPECT_EQ(quorvel::testing::fileBytes(workspace() + "/.cloud_branch"), "dev");
    // The short name dev is expanded to a full lakefs reference and the workspace path is added as
    // the last argument. Unlike a push's commit, this runs on the workspace itself.
    EXPECT_EQ(cloud.lakectlCalls().last(),
              QStringList({"local", "checkout", "--ref", "lakefs://repo-1/dev/", workspace()}).join(u'\t'));
    // Shows that the files of dev were looked up, which is the check that the branch holds a
    // usable workspace.
    EXPECT_FALSE(requests(QStringLiteral("GET"), QStringLiteral("/files?ref=dev")).isEmpty());
}

} // namespace
} // namespace quorvel
