/*
 * Checks the order in which the backup workers run jobs for one project and for different ones. A
 * cloud made of local folders records when each job starts and ends and holds it at a named gate
 * in between. The test asks for all the jobs up front, opens the gates one by one and reads the
 * order from the recorded events. The creating and restoring workers are separate objects, so the
 * order within a project has to hold across both.
 */
#include "tests/Quorvel/editor/services/cloudsync/CloudSyncTestKit.h"

#include "Quorvel/editor/services/cloudsync/CloudBackupWorkers.h"
#include "Quorvel/editor/services/cloudsync/CloudSyncEngine.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/OneShot.h"
#include "shared/config/AppDataPaths.h"
#include "tests/shared/config/QtPrinters.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/FileContents.h"

#include <QDir>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace quorvel {
namespace {

using testing::processEventsUntil;
using testing::fileBytes;
using testing::runTask;
using testing::writeCloudTestFile;
using namespace std::chrono_literals;

// A cloud copy in a local folder: a push copies the workspace's files into <remote>/<branch>, a
// bootstrap copies a branch into the target's workspace, both on a thread of the blocking
// executor, and each first waits at its gate until the test opens it.
class GatedFolderCloud : public CloudProjectSyncing {
public:
    QTemporaryDir remote;
    // Holds entries such as "start push a1" and "end push a1" in the order they happened. The
    // lambda on the executor's thread does not touch it.
    QStringList events;

    void open(const QString &name) { gate(name).resume(); }

    QCoro::Task<CloudProjectSyncOutcome> push(Project project, QString branch) override
    {
        return copying(QStringLiteral("push ") + branch, AppDataPaths::workspaceDirectory(project.id),
                       remote.filePath(branch));
    }
    QCoro::Task<CloudProjectSyncOutcome> bootstrap(Project project, QString branch) override
    {
        // The reverse of push: the branch folder is the source, and the target is the workspace of
        // the project passed in.
        return copying(QStringLiteral("restore ") + branch, remote.filePath(branch),
                       AppDataPaths::workspaceDirectory(project.id));
    }
    // The workers should need push and bootstrap alone, so a call to one of these three makes
    // itself known by an exception.
    QCoro::Task<CloudProjectSyncOutcome> pull(Project, QString) override { throw std::logic_error("no pull here"); }
    QCoro::Task<CloudProjectSyncOutcome> status(Project, QString) override { throw std::logic_error("no status here"); }
    QCoro::Task<CloudProjectSyncOutcome> restore(Project, QString) override { throw std::logic_error("no restore here"); }

private:
    // Creates the gate when its name is first mentioned and hands out a copy sharing its state, so
    // open() releases the very wait that copying() is in. Names look like "push a1", without start
    // or end.
    OneShot<> gate(const QString &name)
    {
        if (!m_gates.contains(name))
            m_gates.insert(name, OneShot<>());
        return m_gates.value(name);
    }
    // The strings are taken by value because the coroutine outlives the call: references to the
    // callers' temporaries would dangle after the first suspension.
    QCoro::Task<CloudProjectSyncOutcome> copying(QString name, QString from, QString to)
    {
        // Recorded before the wait, so the test can see that a job has begun while it is still
        // held.
        events.append(QStringLiteral("start ") + name);
        QCoro::Task<> waiting = gate(name).wait();
        co_await std::move(waiting);
        QCoro::Task<> copy = BlockingExecutor::shared().runBlocking([from, to] {
            // Creates the target folder if needed and copies the files directly inside the source,
            // not its subfolders. QFile::copy does not replace a file that already exists.
            QDir().mkpath(to);
            for (const QString &file : QDir(from).entryList(QDir::Files))
                QFile::copy(QDir(from).filePath(file), QDir(to).filePath(file));
        });
        co_await std::move(copy);
        // Comes after the copy, so an end event means that the files are in place.
        events.append(QStringLiteral("end ") + name);
        co_return CloudProjectSyncOutcome{};
    }

    QHash<QString, OneShot<>> m_gates;
};

// The text is both the project's name and the content of notes.txt, so a copied file tells which
// project it came from.
Project projectWithNotes(const QString &notes)
{
    Project project = Project::newEmpty(notes);
    writeCloudTestFile(AppDataPaths::workspaceDirectory(project.id) + "/notes.txt", notes.toUtf8());
    return project;
}

TEST(CloudBackupWorkers, AProjectsBackupsRunOneAtATimeInOrderWhileOtherProjectsGoOn)
{
    const auto cloud = std::make_shared<GatedFolderCloud>();
    CloudBackupCreateWorker creator(cloud);
    CloudBackupRestoreWorker restorer(cloud);
    const Project first = projectWithNotes(QStringLiteral("first"));
    const Project second = projectWithNotes(QStringLiteral("second"));
    const Project restored = Project::newEmpty(QStringLiteral("restored"));

    // Asked one after another, all at once.
    QCoro::Task<CloudProjectSyncOutcome> a1 = creator.createBackup(first, QStringLiteral("a1"));
    // QCoro tasks start when called, not when awaited, so the requests are made in this order
    // although the results are collected much later.
    QCoro::Task<CloudProjectSyncOutcome> a2 = creator.createBackup(first, QStringLiteral("a2"));
    // Queued under the first project's id while its files go to another project's workspace. That
    // is why it waits for a2, whose branch it reads.
    QCoro::Task<CloudProjectSyncOutcome> back = restorer.restoreBackup(first.id, restored, QStringLiteral("cloud-a"),
                                                                      QStringLiteral("a2"));
    QCoro::Task<CloudProjectSyncOutcome> b1 = creator.createBackup(second, QStringLiteral("b1"));

    // The other project's backup runs beside the first one; the project's next waits.
    ASSERT_TRUE(processEventsUntil([&] { return cloud->events.contains(QStringLiteral("start push b1")); }, 10s));
    // The exact list shows that neither a2 nor the restore has begun, though both were asked for
    // before b1.
    EXPECT_EQ(cloud->events, (QStringList{QStringLiteral("start push a1"), QStringLiteral("start push b1")}));
    cloud->open(QStringLiteral("push b1"));
    ASSERT_TRUE(processEventsUntil([&] { return cloud->events.contains(QStringLiteral("end push b1")); }, 10s));
    EXPECT_FALSE(cloud->events.contains(QStringLiteral("start push a2"))) << "a1 still runs";

    cloud->open(QStringLiteral("push a1"));
    ASSERT_TRUE(processEventsUntil([&] { return cloud->events.contains(QStringLiteral("start push a2")); }, 10s));
    EXPECT_FALSE(cloud->events.contains(QStringLiteral("start restore a2"))) << "a2 still runs";
    cloud->open(QStringLiteral("push a2"));
    ASSERT_TRUE(processEventsUntil([&] { return cloud->events.contains(QStringLiteral("start restore a2")); }, 10s));
    cloud->open(QStringLiteral("restore a2"));
    (void)runTask(std::move(a1));
    (void)runTask(std::move(a2));
    (void)runTask(std::move(back));
    (void)runTask(std::move(b1));

    // Where b1's events fall among the others is not part of the rule, so they are taken out. What
    // is left must be unbroken pairs of start and end.
    QStringList ofFirst = cloud->events;
    ofFirst.removeIf([](const QString &event) { return event.endsWith(QLatin1String("b1")); });
    EXPECT_EQ(ofFirst, (QStringList{QStringLiteral("start push a1"), QStringLiteral("end push a1"),
                                    QStringLiteral("start push a2"), QStringLiteral("end push a2"),
                                    QStringLiteral("start restore a2"), QStringLiteral("end restore a2")}));
    // What each backup carried, and the restored workspace linked to the copy and the branch.
    EXPECT_EQ(quorvel::testing::fileBytes(cloud->remote.filePath(QStringLiteral("a2/notes.txt"))), "first");
    EXPECT_EQ(quorvel::testing::fileBytes(cloud->remote.filePath(QStringLiteral("b1/notes.txt"))), "second");
    const QString workspace = AppDataPaths::workspaceDirectory(restored.id);
    // This text has gone from the first project's workspace into branch a2 and from there into the
    // restored workspace.
    EXPECT_EQ(quorvel::testing::fileBytes(workspace + "/notes.txt"), "first");
    EXPECT_EQ(CloudSyncEngine::readCloudProjectID(workspace), std::optional<QString>(QStringLiteral("cloud-a")));
}

} // namespace
} // namespace quorvel
