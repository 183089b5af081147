/*
 * Drives the cloud side of ProjectViewModel against a fake cloud and checks what is left in the
 * workspace, on the cloud branches and in the model's state. Tests store a project on disk, attach
 * the services with configure() or a stub of their own, and run the coroutines to completion with
 * runTask. Values that exist only while an operation runs are caught by listening to
 * cloudStateChanged, because they are cleared again by the time the task returns. The link files
 * .cloud_project and .cloud_branch tie a workspace to its cloud copy, and many checks turn on when
 * they are written.
 */
#include "tests/Quorvel/editor/services/cloudsync/CloudSyncTestKit.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/backend/BackendAPIService.h"
#include "platform/foundation/NotificationCenter.h"
#include "shared/config/AppDataPaths.h"
#include "shared/workspace/ProjectWorkspaceMetadata.h"
#include "tests/Quorvel/editor/project-view-model/ProjectViewModelTestKit.h"
#include "tests/testkit/FileContents.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

namespace quorvel {
namespace {

using testing::FakeCloud;
using testing::fileBytes;
using testing::runTask;
using testing::writeCloudTestFile;

// A project whose workspace holds its truth and a few files.
Project storedCloudTestProject(const QString &name)
{
    // The project is only written to disk here, not opened. Tests that skip setCurrentProject
    // therefore make the model find it by its id in the stored workspace.
    Project project = Project::newEmpty(name);
    const QString workspace = AppDataPaths::workspaceDirectory(project.id);
    ProjectWorkspaceMetadata::of(project).write(workspace);
    writeCloudTestFile(workspace + "/.current_spec.yaml", "timeline: 1\n");
    writeCloudTestFile(workspace + "/notes.txt", "local notes");
    return project;
}

// Shares one fake cloud, one recording saver and one view model among the steps of a test.
// GoogleTest builds a new fixture for each test, so flags, errors and links do not carry over
// between tests, though they do between rounds of a loop inside one.
class ProjectViewModelCloudTest : public ::testing::Test {
protected:
    // Gives the model nothing but the saver. The cloud services are built here but stay detached
    // until configure(), which lets a test look at the unconfigured state first.
    ProjectViewModelCloudTest()
    {
        ProjectViewModel::Services services;
        services.saveWorkspaceTruth = saver.function();
        model = std::make_shared<ProjectViewModel>(std::move(services));
        const QUrl base(cloud.backend.baseURL());
        backend = std::make_shared<BackendAPIService>(base, base, base, [] { return std::optional(FakeCloud::token); });
        service = std::make_shared<CloudProjectSyncService>(
            base, []() -> QCoro::Task<std::optional<QString>> { co_return FakeCloud::token; });
    }

    // Has to run before any operation that should reach the fake cloud. The owner id set here is
    // the one later expected in the metadata of downloaded and restored workspaces.
    void configure()
    {
        model->cloud().cloudProjectSyncService = service;
        model->cloud().backendAPIService = backend;
        model->cloud().currentOwnerIDProvider = [] { return std::optional<QString>(QStringLiteral("owner-7")); };
    }
    // Asking for the path this way also creates the folder. A check that a workspace does not
    // exist must use the overload that takes a base directory, or it would create what it is
    // looking for.
    QString workspace(const Project &project) const { return AppDataPaths::workspaceDirectory(project.id); }
    // Holds after success and failure alike. The display name must be absent, not merely empty,
    // because an empty name is a valid one to show while busy.
    void expectIdle() const
    {
        EXPECT_FALSE(model->cloud().isCreatingBackup);
        EXPECT_FALSE(model->cloud().isRestoringBackup);
        EXPECT_EQ(model->cloud().activeCloudBackupProjectDisplayName, std::nullopt);
    }

    // Members are destroyed in reverse order, so the services and the model go before the saver
    // and the cloud they were built from.
    FakeCloud cloud;
    testing::ScriptedSaver saver;
    std::shared_ptr<ProjectViewModel> model;
    std::shared_ptr<BackendAPIService> backend;
    std::shared_ptr<CloudProjectSyncService> service;
};

// Leaves out configure() on purpose. The failure must be tied to the requested id even though no
// project with that id exists, and must also reach the toolbar.
TEST_F(ProjectViewModelCloudTest, APushWithoutTheServiceReportsItForTheProject)
{
    const QUuid id = QUuid::createUuid();
    bool wasBusy = false;
    // The |= keeps a single busy signal on record, so a flag that was raised and lowered again
    // would still fail the check below.
    QObject::connect(model.get(), &ProjectViewModel::cloudStateChanged, [&] { wasBusy |= model->cloud().isCreatingBackup; });
    EXPECT_FALSE(runTask(model->cloud().syncProjectToCloud(id, QStringLiteral("Trip"), QStringLiteral("main"))));
    EXPECT_EQ(model->cloud().lastBackupError, "Cloud sync service is not configured.");
    EXPECT_EQ(model->cloud().lastBackupErrorProjectID, id);
    EXPECT_EQ(model->errors().toolbarErrorDescription(), "Cloud sync service is not configured.");
    EXPECT_FALSE(wasBusy);
}

TEST_F(ProjectViewModelCloudTest, TheOpenProjectIsSavedPushedAndLinked)
{
    configure();
    const Project project = storedCloudTestProject(QStringLiteral("Road Trip"));
    model->setCurrentProject(project);
    // Stays nullopt unless a signal arrives while the backup flag is up, so the comparison below
    // also proves that the busy state was announced.
    std::optional<QString> nameWhileBusy;
    QObject::connect(model.get(), &ProjectViewModel::cloudStateChanged, [&] {
        if (model->cloud().isCreatingBackup)
            nameWhileBusy = model->cloud().activeCloudBackupProjectDisplayName;
    });
    EXPECT_TRUE(runTask(model->cloud().syncProjectToCloud(project.id, std::nullopt, QStringLiteral("main"))));
    // Pushing the open project saves it exactly once. No other step in this test asks for a save.
    EXPECT_EQ(saver.written.size(), 1);
    EXPECT_EQ(nameWhileBusy, "Road Trip");
    EXPECT_EQ(quorvel::testing::fileBytes(workspace(project) + "/.cloud_project"), "proj-1");
    EXPECT_EQ(quorvel::testing::fileBytes(workspace(project) + "/.cloud_branch"), "main");
    // Compares the branch content with the file written to disk by storedCloudTestProject, which
    // shows that the push carries the whole workspace and not only the project data.
    EXPECT_EQ(quorvel::testing::fileBytes(cloud.branchFolder("main") + "/notes.txt"), "local notes");
    EXPECT_EQ(model->cloud().lastBackupError, std::nullopt);
    expectIdle();
}

// A cloud that takes every push and answers with a set cloud project identifier.
class AnsweringCloud : public CloudProjectSyncing {
public:
    explicit AnsweringCloud(std::optional<QString> cloudProjectId) : m_cloudProjectId(std::move(cloudProjectId)) {}
    // Ignores the project and succeeds at once, echoing the branch it was given. A branch link
    // found afterwards can thus be traced to the argument of syncProjectToCloud.
    QCoro::Task<CloudProjectSyncOutcome> push(Project, QString branch) override
    {
        CloudProjectSyncOutcome outcome;
        outcome.cloudProjectId = m_cloudProjectId;
        outcome.branch = branch;
        co_return outcome;
    }
    // This and the next three are plain functions without co_return, so they throw at the call
    // itself and not when the task is awaited. An operation that strays from push fails loudly.
    QCoro::Task<CloudProjectSyncOutcome> pull(Project, QString) override { throw std::logic_error("no pull here"); }
    QCoro::Task<CloudProjectSyncOutcome> bootstrap(Project, QString) override { throw std::logic_error("no bootstrap here"); }
    QCoro::Task<CloudProjectSyncOutcome> status(Project, QString) override { throw std::logic_error("no status here"); }
    QCoro::Task<CloudProjectSyncOutcome> restore(Project, QString) override { throw std::logic_error("no restore here"); }

private:
    std::optional<QString> m_cloudProjectId;
};

// Covers the linking that follows a successful push. The service's answer is the same kind of
// success in every row, so a failed result can only come from writing the link files.
TEST_F(ProjectViewModelCloudTest, APushLinksItsBranchFirstAndTheCloudCopyOnlyWhenNamed)
{
    struct Case {
        const char *name;
        std::optional<QString> cloudProjectId;
        const char *unwritable; // a folder in the link file's place
        bool pushed;
        QByteArray branchLink;
        QByteArray projectLink;
    };
    // The identifier is trimmed, so " proj-4\n" is stored as "proj-4", while " \n" trims to
    // nothing and counts as no identifier. The last two rows pin the order: with the project link
    // blocked the branch link is already "draft-2", but with the branch link blocked the project
    // link is not written either.
    const Case cases[] = {
        {"named copy", QStringLiteral(" proj-4\n"), nullptr, true, "draft-2", "proj-4"},
        {"blank identifier", QStringLiteral(" \n"), nullptr, true, "draft-2", ""},
        {"no identifier", std::nullopt, nullptr, true, "draft-2", ""},
        {"project link unwritable", QStringLiteral("proj-4"), ".cloud_project", false, "draft-2", ""},
        {"branch link unwritable", QStringLiteral("proj-4"), ".cloud_branch", false, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model->cloud().cloudProjectSyncService = std::make_shared<AnsweringCloud>(c.cloudProjectId);
        // A new project per round gives a new workspace, so links left by an earlier row cannot
        // satisfy a later one.
        const Project project = storedCloudTestProject(QStringLiteral("Links"));
        if (c.unwritable) {
            // A directory of that name cannot be opened as a file for writing, which makes the
            // link write fail on every platform without touching permissions.
            ASSERT_TRUE(QDir().mkpath(workspace(project) + "/" + c.unwritable));
        }
        EXPECT_EQ(runTask(model->cloud().syncProjectToCloud(project.id, std::nullopt, QStringLiteral("draft-2"))), c.pushed);
        EXPECT_EQ(quorvel::testing::fileBytes(workspace(project) + "/.cloud_branch"), c.branchLink);
        EXPECT_EQ(quorvel::testing::fileBytes(workspace(project) + "/.cloud_project"), c.projectLink);
        EXPECT_EQ(model->cloud().lastBackupError.has_value(), !c.pushed);
        if (!c.pushed) {
            EXPECT_EQ(model->cloud().lastBackupErrorProjectID, project.id);
        }
        expectIdle();
    }
}

// The stored draft's name is a fallback for an absent argument only. A given name wins even when
// it is empty, so callers must pass nullopt, not an empty string, to get the stored name.
TEST_F(ProjectViewModelCloudTest, APushShowsTheGivenNameElseTheStoredDraftsName)
{
    struct Case {
        const char *name;
        QString draftName;
        std::optional<QString> given;
        QString shown;
    };
    const Case cases[] = {
        {"stored draft's name", QStringLiteral("Road Trip"), std::nullopt, QStringLiteral("Road Trip")},
        {"unnamed draft", QString(), std::nullopt, QStringLiteral("Untitled Draft")},
        {"given name", QStringLiteral("Road Trip"), QStringLiteral("Custom"), QStringLiteral("Custom")},
        {"given empty name, used as given", QStringLiteral("Road Trip"), QString(), QString()},
    };
    // Without an identifier the push still succeeds and writes no project link, which keeps this
    // test about names alone.
    model->cloud().cloudProjectSyncService = std::make_shared<AnsweringCloud>(std::nullopt);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Project project = storedCloudTestProject(c.draftName);
        std::optional<QString> shownWhileBusy;
        const QMetaObject::Connection watching = QObject::connect(model.get(), &ProjectViewModel::cloudStateChanged, [&] {
            if (model->cloud().isCreatingBackup)
                shownWhileBusy = model->cloud().activeCloudBackupProjectDisplayName;
        });
        EXPECT_TRUE(runTask(model->cloud().syncProjectToCloud(project.id, c.given, QStringLiteral("main"))));
        // The lambda writes to a variable of this round, so it must be disconnected before the
        // round ends and the variable is gone.
        QObject::disconnect(watching);
        // Wrapping the expected name in an optional tells an empty name that was shown from a name
        // that was never seen. In the last row an optional holding an empty string is required,
        // and nullopt would fail.
        EXPECT_EQ(shownWhileBusy, std::optional<QString>(c.shown));
        expectIdle();
    }
}

TEST_F(ProjectViewModelCloudTest, ASecondCloudOperationIsRefusedWhileOneRuns)
{
    configure();
    const Project project = storedCloudTestProject(QStringLiteral("Busy"));
    // Raises the flag by hand to stand for a running restore, so no second task has to be kept
    // suspended.
    model->cloud().setRestoringBackup(true);
    EXPECT_FALSE(runTask(model->cloud().syncProjectToCloud(project.id, std::nullopt, QStringLiteral("main"))));
    EXPECT_EQ(model->cloud().lastBackupError, "A cloud sync operation is already running.");
    // The refused push must not clear a flag that belongs to the other operation.
    EXPECT_TRUE(model->cloud().isRestoringBackup);

    model->cloud().setRestoringBackup(false);
    // With the flag lowered, the request gets past the busy check and fails for a different
    // reason: nothing is stored under the random id.
    EXPECT_FALSE(runTask(model->cloud().syncProjectToCloud(QUuid::createUuid(), std::nullopt, QStringLiteral("main"))));
    EXPECT_EQ(model->cloud().lastBackupError, "No active project is loaded.");
}

TEST_F(ProjectViewModelCloudTest, ADownloadCreatesAFilledLocalProjectAndAFailedOneLeavesNone)
{
    configure();
    // An identifier of spaces only counts as missing. No local project exists at this point, so
    // the error carries no project id.
    EXPECT_FALSE(runTask(model->cloud().downloadCloudProject(CloudProjectRecord{.projectID = QStringLiteral("   ")})));
    EXPECT_EQ(model->cloud().lastBackupError, "The local project is not linked to a cloud project.");
    EXPECT_EQ(model->cloud().lastBackupErrorProjectID, std::nullopt);

    // The cloud holds a project made elsewhere.
    const Project elsewhere = Project::newEmpty(QStringLiteral("From Afar"));
    // The metadata on the branch decides the local identity: the download ends up in the workspace
    // of elsewhere.id, which is why the checks below look there and not under a new id.
    writeCloudTestFile(cloud.branchFolder("main") + "/.project_metadata.json", ProjectWorkspaceMetadata::of(elsewhere).encoded());
    writeCloudTestFile(cloud.branchFolder("main") + "/.current_spec.yaml", "timeline: 1\n");
    writeCloudTestFile(cloud.branchFolder("main") + "/notes.txt", "cloud notes");

    // The variable belongs to the whole process, so it stays in force until it is unset before the
    // second download.
    qputenv("FAKE_LAKECTL_FAIL", "clone");
    EXPECT_FALSE(runTask(model->cloud().downloadCloudProject(CloudProjectRecord{.projectID = QStringLiteral("proj-9")})));
    // (Computed without creating it, unlike workspace().)
    EXPECT_FALSE(QFileInfo::exists(
        AppDataPaths::workspaceDirectory(elsewhere.id, AppDataPaths::applicationSupportCandidates().first())));
    // Only the start is compared, because the text that follows comes from the failed run.
    EXPECT_TRUE(model->cloud().lastBackupError->startsWith("failed to clone cloud branch 'main' into workspace"));
    expectIdle();

    qunsetenv("FAKE_LAKECTL_FAIL");
    std::optional<QString> shownWhileBusy;
    QObject::connect(model.get(), &ProjectViewModel::cloudStateChanged, [&] {
        if (model->cloud().isRestoringBackup)
            shownWhileBusy = model->cloud().activeCloudBackupProjectDisplayName;
    });
    // The spaces around the identifier are dropped before it is used and stored, so the link below
    // reads "proj-9".
    EXPECT_TRUE(runTask(model->cloud().downloadCloudProject(CloudProjectRecord{.projectID = QStringLiteral(" proj-9 ")})));
    EXPECT_EQ(shownWhileBusy, "Cloud Project") << "a record without a name";
    EXPECT_EQ(quorvel::testing::fileBytes(workspace(elsewhere) + "/notes.txt"), "cloud notes");
    EXPECT_EQ(quorvel::testing::fileBytes(workspace(elsewhere) + "/.cloud_project"), "proj-9");
    EXPECT_EQ(quorvel::testing::fileBytes(workspace(elsewhere) + "/.cloud_branch"), "main");
    // The metadata placed in the cloud was made from a new empty project, so this owner must have
    // been stamped in during the download from currentOwnerIDProvider.
    EXPECT_EQ(ProjectWorkspaceMetadata::read(workspace(elsewhere))->ownerID, "owner-7");
    expectIdle();
}

// Follows a restore in two steps. Preparation compares local and cloud state, and asks for
// confirmation only if local work would be lost. Performing then takes the context that
// preparation returned. Both outcomes are run, since they treat the busy flags differently.
TEST_F(ProjectViewModelCloudTest, ARestoreGoesThroughASafetyBranchAndAConfirmation)
{
    configure();
    const Project project = storedCloudTestProject(QStringLiteral("Restore Me"));
    // The first push puts "local notes" on main. The edit after it makes the workspace differ from
    // the cloud, which is what forces the confirmation.
    ASSERT_TRUE(runTask(model->cloud().syncProjectToCloud(project.id, std::nullopt, QStringLiteral("main"))));
    writeCloudTestFile(workspace(project) + "/notes.txt", "edited locally");

    const CloudRestorePreparationResult prepared = runTask(model->cloud().prepareCloudRestore(project.id, std::nullopt));
    ASSERT_EQ(prepared.kind, CloudRestorePreparationResult::Kind::requiresDestructiveConfirmation);
    ASSERT_TRUE(prepared.context);
    // The flag stays up between the two steps, so no other cloud operation can start while the
    // confirmation is open.
    EXPECT_TRUE(model->cloud().isRestoringBackup);
    EXPECT_TRUE(prepared.context->safetyBranch.startsWith("restore-safety-"));
    EXPECT_EQ(quorvel::testing::fileBytes(cloud.branchFolder(prepared.context->safetyBranch) + "/notes.txt"), "edited locally");
    // Until the restore is performed the workspace is linked to the safety branch that holds its
    // unpushed edits. Performing it switches the link back to main.
    EXPECT_EQ(quorvel::testing::fileBytes(workspace(project) + "/.cloud_branch"), prepared.context->safetyBranch);

    EXPECT_TRUE(runTask(model->cloud().performCloudRestore(*prepared.context)));
    EXPECT_EQ(quorvel::testing::fileBytes(workspace(project) + "/notes.txt"), "local notes");
    EXPECT_EQ(quorvel::testing::fileBytes(workspace(project) + "/.cloud_branch"), "main");
    EXPECT_EQ(ProjectWorkspaceMetadata::read(workspace(project))->ownerID, "owner-7");
    expectIdle();

    // Once the local state is pushed, nothing differs: the preparation is ready and leaves the flags clear.
    ASSERT_TRUE(runTask(model->cloud().syncProjectToCloud(project.id, std::nullopt, QStringLiteral("main"))));
    // The push just before moved the restored and newly stamped workspace to main, so there is
    // nothing to protect and no confirmation is needed.
    const CloudRestorePreparationResult again = runTask(model->cloud().prepareCloudRestore(project.id, std::nullopt));
    EXPECT_EQ(again.kind, CloudRestorePreparationResult::Kind::ready);
    expectIdle();

    // A ready restore is not taken over: it checks for a running operation and sets the flags itself.
    model->cloud().isCreatingBackup = true;
    // After a ready preparation the flags are down, so another operation may have begun in the
    // meantime. The restore must refuse here, where a confirmed one would take over the flag that
    // its preparation left raised.
    EXPECT_FALSE(runTask(model->cloud().performCloudRestore(*again.context)));
    EXPECT_EQ(model->cloud().lastBackupError, "A cloud sync operation is already running.");
    EXPECT_TRUE(model->cloud().isCreatingBackup);
    EXPECT_FALSE(model->cloud().isRestoringBackup);
    model->cloud().isCreatingBackup = false;
    std::optional<QString> shownWhileRestoring;
    QObject::connect(model.get(), &ProjectViewModel::cloudStateChanged, [&] {
        if (model->cloud().isRestoringBackup)
            shownWhileRestoring = model->cloud().activeCloudBackupProjectDisplayName;
    });
    EXPECT_TRUE(runTask(model->cloud().performCloudRestore(*again.context)));
    EXPECT_EQ(shownWhileRestoring, "Restore Me");
    EXPECT_EQ(model->cloud().lastBackupError, std::nullopt);
    expectIdle();
}

// Listeners react to the error signal, for example by offering a retry. If the busy flags were
// still up at that moment, a retry started from the listener would be refused as a second
// operation.
TEST_F(ProjectViewModelCloudTest, AFailedOperationIsOverByTheTimeItsFailureIsReported)
{
    configure();
    const struct {
        const char *name;
        bool restore; // else a push
    } cases[] = {{"push", false}, {"restore taken over from its confirmation", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Project project = storedCloudTestProject(QStringLiteral("Failing"));
        ASSERT_TRUE(runTask(model->cloud().syncProjectToCloud(project.id, std::nullopt, QStringLiteral("main"))));
        // The edit makes the restore case need a confirmation, so it enters performCloudRestore
        // with its flag already raised.
        writeCloudTestFile(workspace(project) + "/notes.txt", "edited locally");
        std::optional<PendingCloudRestoreContext> context;
        if (c.restore) {
            const CloudRestorePreparationResult prepared = runTask(model->cloud().prepareCloudRestore(project.id, std::nullopt));
            ASSERT_EQ(prepared.kind, CloudRestorePreparationResult::Kind::requiresDestructiveConfirmation);
            context = prepared.context;
        }
        // The link to the cloud copy cannot be written.
        ASSERT_TRUE(QFile::remove(workspace(project) + "/.cloud_project"));
        // The file written by the first push must be removed first, since a directory cannot be
        // created over it. In the restore case this happens after preparation, so the failure
        // falls in the second step.
        ASSERT_TRUE(QDir().mkpath(workspace(project) + "/.cloud_project"));
        std::optional<bool> busyWhenReported;
        const auto connection = QObject::connect(model.get(), &ProjectViewModel::cloudStateChanged, [&] {
            // Records only the first signal that carries an error. Later signals could show a
            // state that was tidied up too late.
            if (model->cloud().lastBackupError && !busyWhenReported)
                busyWhenReported = model->cloud().isCreatingBackup || model->cloud().isRestoringBackup ||
                                   model->cloud().activeCloudBackupProjectDisplayName.has_value();
        });
        const bool done = c.restore ? runTask(model->cloud().performCloudRestore(*context))
                                    : runTask(model->cloud().syncProjectToCloud(project.id, std::nullopt, QStringLiteral("main")));
        QObject::disconnect(connection);
        EXPECT_FALSE(done);
        // An empty optional does not equal false, so this also fails if no signal ever carried the
        // error.
        EXPECT_EQ(busyWhenReported, false);
        EXPECT_EQ(model->cloud().lastBackupErrorProjectID, project.id);
        expectIdle();
    }
}

// The open project exists both in memory and on disk. A save of the old in-memory state during the
// restore would overwrite what was just fetched.
TEST_F(ProjectViewModelCloudTest, RestoringTheOpenProjectReloadsItAndWritesNothingMeanwhile)
{
    configure();
    const Project project = storedCloudTestProject(QStringLiteral("Open One"));
    model->setCurrentProject(project);
    ASSERT_TRUE(runTask(model->cloud().syncProjectToCloud(project.id, std::nullopt, QStringLiteral("main"))));
    writeCloudTestFile(workspace(project) + "/notes.txt", "edited locally");
    const CloudRestorePreparationResult prepared = runTask(model->cloud().prepareCloudRestore(project.id, std::nullopt));
    ASSERT_TRUE(prepared.context);
    // Opening and pushing the project may already have saved it, so the count is compared with
    // this starting point and not with zero.
    const qsizetype savesBefore = saver.written.size();

    // An edit during the restore must not be written until the project has been reloaded.
    bool autosaveDuringRestore = true;
    QObject::connect(model.get(), &ProjectViewModel::cloudStateChanged, [&] {
        if (model->cloud().isRestoringBackup)
            autosaveDuringRestore = autosaveDuringRestore && model->autosave().autosaveEnabled();
    });
    // A QCoro task starts running when it is called, so the restore is already under way up to its
    // first suspension when the autosave is scheduled on the next line. Awaiting it first would
    // put the edit after the restore.
    QCoro::Task<bool> restoring = model->cloud().performCloudRestore(*prepared.context);
    model->scheduleAutosave();
    EXPECT_TRUE(runTask(std::move(restoring)));
    EXPECT_EQ(saver.written.size(), savesBefore);
    EXPECT_EQ(quorvel::testing::fileBytes(workspace(project) + "/notes.txt"), "local notes");
    ASSERT_TRUE(model->project());
    EXPECT_EQ(model->project()->ownerID, "owner-7"); // read back from the restored, stamped workspace
    EXPECT_TRUE(model->autosave().autosaveEnabled());
    expectIdle();
}

TEST_F(ProjectViewModelCloudTest, TheServiceRefusesABlankTokenBeforeTouchingTheWorkspace)
{
    // The provider does return a value, but one of whitespace only. Checking merely that a token
    // is present would let this push through.
    CloudProjectSyncService unsigned_(QUrl(cloud.backend.baseURL()),
                                      []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral(" \n"); });
    const Project project = Project::newEmpty(QStringLiteral("Nobody"));
    const auto error =
        testing::taskError<CloudProjectSyncService::CloudProjectSyncError>(unsigned_.push(project, QStringLiteral("main")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "Sync to Dovrel requires an authenticated user.");
    EXPECT_FALSE(QFileInfo::exists(
        AppDataPaths::workspaceDirectory(project.id, AppDataPaths::applicationSupportCandidates().first())));
    // The fake backend records its requests, so an empty list shows that the refusal came before
    // any network call.
    EXPECT_TRUE(cloud.backend.requests().isEmpty());
}

TEST_F(ProjectViewModelCloudTest, TheSafetyBranchNameUsesUTC)
{
    const QUuid id = QUuid::fromString(QStringLiteral("ABCDEF12-3456-7890-ABCD-EF1234567890"));
    // Five hours ahead of UTC this moment reads 04:59:59 on 1 January 2026, so a name built from
    // local time would have the wrong day, year and hour.
    const QDateTime lastSecond(QDate(2025, 12, 31), QTime(23, 59, 59), Qt::UTC);
    const QString name = ProjectCloudSync::makeRestoreSafetyBranchName(id, lastSecond.toOffsetFromUtc(3600 * 5));
    EXPECT_EQ(name, "restore-safety-abcdef12-20251231-235959");
    // 15 characters for "restore-safety-", 8 for the lower-cased start of the id, then a hyphen, 8
    // for the date, a hyphen and 6 for the time make 39.
    EXPECT_EQ(name.size(), 39);
}

// Unlike a cloud restore, which replaces the workspace in place, restoring a backup makes a second
// project with its own id. The test follows one backup from creation through listing to restore,
// and compares the original workspace before and after.
TEST_F(ProjectViewModelCloudTest, ABackupIsRestoredBesideTheOpenProjectWhichStaysUntouched)
{
    // Runs before configure(), so it meets the missing service. Failure is reported as nullopt,
    // with the reason in lastBackupError.
    EXPECT_EQ(runTask(model->cloud().createCloudBackup()), std::nullopt);
    EXPECT_EQ(model->cloud().lastBackupError, "Cloud backup service is not configured.");

    configure();
    const Project project = storedCloudTestProject(QStringLiteral("Road Trip"));
    model->setCurrentProject(project);
    const std::optional<ProjectBackupRecord> backup = runTask(model->cloud().createCloudBackup());
    ASSERT_TRUE(backup) << model->cloud().lastBackupError.value_or(QString()).toStdString();
    EXPECT_TRUE(backup->backupID.startsWith("backup-"));
    // A backup is a cloud branch named after its id, which is how the listing below can find it.
    EXPECT_EQ(quorvel::testing::fileBytes(cloud.branchFolder(backup->backupID) + "/notes.txt"), "local notes");
    EXPECT_EQ(quorvel::testing::fileBytes(workspace(project) + "/.cloud_project"), "proj-1");
    expectIdle();

    // Work after the backup, which the restore must not touch.
    writeCloudTestFile(workspace(project) + "/notes.txt", "edited after the backup");
    // Takes the whole tree, link files included, after the edit, so the later comparison catches
    // any file that was added, removed or changed.
    const QMap<QString, QByteArray> before = testing::cloudTestTree(workspace(project));
    // Emptied so that the entry checked next can only come from loadCloudBackups.
    model->cloud().recentCloudBackups.clear();
    EXPECT_TRUE(runTask(model->cloud().loadCloudBackups()));
    ASSERT_EQ(model->cloud().recentCloudBackups.size(), 1) << "the main branch is no backup";
    EXPECT_EQ(model->cloud().recentCloudBackups.first().backupID, backup->backupID);
    // However many other branches the cloud lists before it, the backup is among those shown.
    for (int index = 0; index < 1000; ++index)
        ASSERT_TRUE(QDir().mkpath(cloud.branchFolder(QStringLiteral("agent-%1").arg(index, 4, 10, QLatin1Char('0')))));
    // The added names run from agent-0000 to agent-0999 and sort ahead of "backup-". A listing
    // that took only a first batch of branches and filtered it afterwards could miss the backup.
    EXPECT_TRUE(runTask(model->cloud().loadCloudBackups()));
    ASSERT_EQ(model->cloud().recentCloudBackups.size(), 1);
    EXPECT_EQ(model->cloud().recentCloudBackups.first().backupID, backup->backupID);

    QList<QVariantMap> posted;
    QObject observing;
    NotificationCenter::defaultCenter().addObserver(
        ProjectCloudSync::projectDidCompleteCloudBackupRestore(),
        [&posted](const QString &, const QVariantMap &userInfo) { posted.append(userInfo); }, &observing);
    const std::optional<Project> restored = runTask(model->cloud().restoreCloudBackup(*backup));
    ASSERT_TRUE(restored) << model->cloud().lastBackupError.value_or(QString()).toStdString();
    // The restore is announced once, naming the new project, its workspace and its sender.
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].value(QStringLiteral("projectId")).value<QUuid>(), restored->id);
    EXPECT_EQ(posted[0].value(QStringLiteral("workspaceURL")).toUrl(), QUrl::fromLocalFile(workspace(*restored)));
    EXPECT_EQ(posted[0].value(QStringLiteral("object")).value<QObject *>(), model.get());
    EXPECT_NE(restored->id, project.id);
    EXPECT_TRUE(restored->draft.name.startsWith("Road Trip (backup ")) << restored->draft.name.toStdString();
    EXPECT_EQ(quorvel::testing::fileBytes(workspace(*restored) + "/notes.txt"), "local notes");
    // The backup holds the original project's metadata, so the id has to be rewritten in the copy.
    // Otherwise two workspaces would claim the same project.
    EXPECT_EQ(ProjectWorkspaceMetadata::read(workspace(*restored))->projectID, restored->id);
    EXPECT_FALSE(QFileInfo::exists(workspace(*restored) + "/.cloud_project")) << "the copy is linked to no cloud copy";
    EXPECT_EQ(testing::cloudTestTree(workspace(project)), before);
    ASSERT_TRUE(model->project());
    // The model keeps the original open; the restored project is only returned and announced.
    EXPECT_EQ(model->project()->id, project.id);
    expectIdle();

    ProjectBackupRecord forged = *backup;
    // The rest of the record still describes a real backup, so the refusal can only come from the
    // id, which contains a path step instead of naming a project.
    forged.projectID = QStringLiteral("../elsewhere");
    EXPECT_EQ(runTask(model->cloud().restoreCloudBackup(forged)), std::nullopt);
    EXPECT_EQ(model->cloud().lastBackupError, "Backup record has invalid project id: ../elsewhere");
    EXPECT_EQ(posted.size(), 1) << "a refused restore announces nothing";
}

} // namespace
} // namespace quorvel
