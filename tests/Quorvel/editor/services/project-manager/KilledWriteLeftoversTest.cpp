// A write killed at each step of the shared atomic write, into the project's folder, its YAML
// history and the settings folder, and what those folders hold once they are next opened.

#include "Quorvel/editor/document/project-yaml/CurrentYAMLStateSerializerService.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/TrackedPaths.h"
#include "platform/foundation/UuidText.h"
#include "platform/foundation/PlatformPaths.h"
#include "tests/Quorvel/editor/services/project-manager/ProjectManagerTestSupport.h"
#include "tests/testkit/FileContents.h"

#include <QDirIterator>
#include <QProcess>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorvel;
using quorvel::testing::ProjectManagerFixture;
using quorvel::testing::runTask;

namespace {

// The shim preloaded into a writer, after the AddressSanitizer runtime where this test runs under
// it: that runtime must be the first library of the process.
QString preloaded()
{
    const QString shim = quorvel::testing::fakePath(QStringLiteral("libquorvel-kill-at-shim.so"));
    Dl_info info{};
    if (void *sanitizer = ::dlsym(RTLD_DEFAULT, "__asan_init"); sanitizer && ::dladdr(sanitizer, &info) && info.dli_fname
        && QFileInfo(QFile::decodeName(info.dli_fname)).fileName().startsWith(QStringLiteral("libasan")))
        return QFile::decodeName(info.dli_fname) + QLatin1Char(' ') + shim;
    return shim;
}

// Runs the writer on `path` with `text`, killed at `step` (none: it runs to its end). Whether it
// ended as asked: killed by SIGKILL, or exited 0.
bool runWriter(const QString &path, const QByteArray &text, const QString &step)
{
    QProcess writer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), preloaded());
    environment.insert(QStringLiteral("QUORVEL_KILL_AT"), step);
    writer.setProcessEnvironment(environment);
    writer.start(quorvel::testing::fakePath(QStringLiteral("atomic-write-child")), {path, QString::fromUtf8(text)});
    if (!writer.waitForFinished(30000))
        return false;
    return step.isEmpty() ? writer.exitStatus() == QProcess::NormalExit && writer.exitCode() == 0
                          : writer.exitStatus() == QProcess::CrashExit;
}

// The hidden temporary files of the atomic write in `folder`.
QStringList leftovers(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".*.tmp-*")}, QDir::Files | QDir::Hidden | QDir::System);
}

// Moves every leftover's change time back past the age of any live write.
void age(const QString &folder)
{
    for (const QString &name : leftovers(folder)) {
        const timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(QDir(folder).filePath(name)).constData(), times, 0), 0);
    }
}

// A temporary file of `name` in `folder` that a live write holds (locked), however old; the
// descriptor that holds it, closed by the caller.
int liveWrite(const QString &folder, const QString &name)
{
    const int fd = ::open(QFile::encodeName(QDir(folder).filePath(name)).constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::flock(fd, LOCK_EX);
    return fd;
}

// A saved project and the files and folders the killed writes aim at.
struct WriteTargets {
    Project saved;
    QString workspace;
    QString current;
    QString history;
    QString settings;
    QByteArray yaml;
};

class KilledWriteLeftoversTest : public ProjectManagerFixture {
protected:
    WriteTargets savedProject(ProjectManagerService &manager, const QString &name)
    {
        WriteTargets targets;
        targets.saved = runTask(manager.saveWorkspaceTruth(Project::newEmpty(name)));
        targets.workspace = workspaceOf(targets.saved.id);
        targets.current = QDir(targets.workspace).filePath(CurrentYAMLStateSerializerService::currentFileName);
        targets.history = QDir(targets.workspace).filePath(CurrentYAMLStateSerializerService::historyFolderName);
        targets.settings = PlatformPaths::defaultsDirectory();
        QDir().mkpath(targets.history);
        QDir().mkpath(targets.settings);
        targets.yaml = quorvel::testing::fileBytes(targets.current);
        return targets;
    }
};

} // namespace

TEST_F(KilledWriteLeftoversTest, WritesKilledAtEachStepLeaveNothingOnceTheirFolderIsOpenedAgain)
{
    ProjectManagerService manager = service();
    const auto [saved, workspace, current, history, settings, yaml] = savedProject(manager, QStringLiteral("Killed"));
    ASSERT_FALSE(yaml.isEmpty());
    const QByteArray settingsText = "{\"kept\": true}\n";
    ASSERT_TRUE(runWriter(settings + QStringLiteral("/com.quorvel.test.json"), settingsText, {}));

    const QStringList steps{QStringLiteral("fchmod"), QStringLiteral("write"), QStringLiteral("fsync"),
                            QStringLiteral("rename")};
    for (const QString &step : steps) {
        SCOPED_TRACE(step.toStdString());
        ASSERT_TRUE(runWriter(current, yaml + "# never whole\n", step));
        ASSERT_TRUE(runWriter(history + QStringLiteral("/2026-12-30T01_00_00.000Z.yaml"), yaml, step));
        ASSERT_TRUE(runWriter(settings + QStringLiteral("/com.quorvel.test.json"), "{\"lost\": 1}\n", step));
    }
    for (const QString &folder : {workspace, history, settings}) {
        EXPECT_EQ(leftovers(folder).size(), steps.size()) << folder.toStdString();
        age(folder);
    }
    EXPECT_EQ(quorvel::testing::fileBytes(current), yaml) << "a killed write leaves the file as it was";

    // A write still going in another process: its temporary file is held, however old.
    const int liveFd = liveWrite(workspace, QStringLiteral(".project.json.tmp-LiVe01"));
    ASSERT_GE(liveFd, 0);
    age(workspace);
    // Newer than any write could have been killed: perhaps one that has only just begun.
    writeFile(QDir(history).filePath(QStringLiteral(".x.yaml.tmp-Fresh1")), "");

    const Project opened = runTask(manager.loadWorkspaceBackedProject(saved.id));
    EXPECT_EQ(opened.id, saved.id);
    EXPECT_EQ(leftovers(workspace), QStringList{QStringLiteral(".project.json.tmp-LiVe01")});
    EXPECT_EQ(leftovers(history), QStringList{QStringLiteral(".x.yaml.tmp-Fresh1")});
    EXPECT_EQ(quorvel::testing::fileBytes(current), yaml);

    UserDefaults defaults(QStringLiteral("com.quorvel.test"), settings);
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("kept"))) << "a killed write leaves the settings as they were";
    EXPECT_EQ(leftovers(settings), QStringList());
    ::close(liveFd);
}

TEST_F(KilledWriteLeftoversTest, TheNextWriteOfAFileRemovesWhatItsKilledWritesLeftAtOnce)
{
    ProjectManagerService manager = service();
    const auto [saved, workspace, current, history, settings, yaml] = savedProject(manager, QStringLiteral("Rewritten"));
    for (int kill = 0; kill < 3; ++kill) {
        ASSERT_TRUE(runWriter(current, yaml + "# never whole\n", QStringLiteral("rename")));
        ASSERT_TRUE(runWriter(history + QStringLiteral("/2026-12-30T01_00_0%1.000Z.yaml").arg(kill), yaml, QStringLiteral("rename")));
        ASSERT_TRUE(runWriter(settings + QStringLiteral("/com.quorvel.test.json"), "{\"lost\": 1}\n", QStringLiteral("rename")));
    }
    // Another file's killed write, and a write of the same file still going in another process.
    ASSERT_TRUE(runWriter(settings + QStringLiteral("/com.quorvel.other.json"), "{}\n", QStringLiteral("rename")));
    const int liveFd = liveWrite(workspace, QLatin1Char('.') + CurrentYAMLStateSerializerService::currentFileName
                                                + QStringLiteral(".tmp-LiVe01"));
    ASSERT_GE(liveFd, 0);
    ASSERT_EQ(leftovers(workspace).size(), 4);
    ASSERT_EQ(leftovers(history).size(), 3);
    const QStringList otherFile = leftovers(settings).filter(QStringLiteral("other"));
    ASSERT_EQ(otherFile.size(), 1);

    // Saved again at once, with no open between: the save's own writes clear what theirs left.
    Project again = saved;
    again.draft.name = QStringLiteral("Rewritten again");
    (void)runTask(manager.saveWorkspaceTruth(again));
    UserDefaults(QStringLiteral("com.quorvel.test"), settings).set(QStringLiteral("kept"), true);

    EXPECT_EQ(leftovers(workspace), QStringList{QLatin1Char('.') + CurrentYAMLStateSerializerService::currentFileName
                                                 + QStringLiteral(".tmp-LiVe01")});
    EXPECT_EQ(leftovers(history), QStringList());
    EXPECT_EQ(leftovers(settings), otherFile) << "another file's leftovers are that file's writes' to clear";
    ::close(liveFd);
}

TEST_F(KilledWriteLeftoversTest, AnImportKilledBeforeASaveLeavesNoStagedCopyOnceTheProjectIsOpenedAgain)
{
    ProjectManagerService manager = service();
    const Project saved = runTask(manager.saveWorkspaceTruth(Project::newEmpty(QStringLiteral("Import"))));
    const QString workspace = workspaceOf(saved.id);
    const QString staging = QDir(workspace).filePath(QStringLiteral(".asset-staging"));
    QDir().mkpath(staging);
    const QString orphan = QDir(staging).filePath(uuidText(QUuid::createUuid()) + QStringLiteral("-clip.mp4"));
    const QString named = QDir(staging).filePath(uuidText(QUuid::createUuid()) + QStringLiteral("-kept.mp4"));
    const QString untracked = writeFile(QDir(staging).filePath(QStringLiteral("another-program.mp4")), "theirs");
    for (const QString &path : {orphan, named}) {
        QProcess child;
        child.start(quorvel::testing::fakePath(QStringLiteral("atomic-write-child")), {QStringLiteral("--staged"), path, "media"});
        ASSERT_TRUE(child.waitForFinished(30000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);
        ASSERT_TRUE(QFileInfo::exists(path));
    }
    // A save that ran before the kill named one of them.
    const QString current = QDir(workspace).filePath(CurrentYAMLStateSerializerService::currentFileName);
    AtomicFile::write(current, quorvel::testing::fileBytes(current) + "# " + QFile::encodeName(QFileInfo(named).fileName()) + "\n",
                      0444);

    // A program's start that is no open of this project leaves the staged files to that open.
    TrackedPath::removeLeftoversOfGoneRuns();
    EXPECT_TRUE(QFileInfo::exists(orphan));

    (void)runTask(manager.loadWorkspaceBackedProject(saved.id));
    EXPECT_FALSE(QFileInfo::exists(orphan)) << "a copy nothing refers to goes";
    EXPECT_TRUE(QFileInfo::exists(named)) << "a copy the saved project names stays";
    EXPECT_TRUE(QFileInfo::exists(untracked)) << "what no run of ours staged stays";
}
