/*
 * Runs the template copy and the dependency hydration of a workspace's Remotion project against an
 * npm steered by the FAKE_NPM_ variables, and compares the recorded npm command lines with the
 * expected ones. The hydration tests copy the bundled template first, because the install works in
 * the project which that copy lays down. Outcomes are read from the list of npm runs, from the
 * manifests on disk and from the log, which is polled. The lock tests add threads and a second
 * process, and the repair filter is called directly on hand-made mismatches.
 */
#include "tests/shared/opencode/OpenCodeManagerTestSupport.h"

#include "platform/foundation/FileLock.h"
#include "shared/opencode/OpenCodeRemotionHydration.h"
#include "shared/process/LoggingService.h"
#include "tests/testkit/FileContents.h"
#include "tests/testkit/LoggedText.h"

#include <QProcess>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::testing {
namespace {

namespace Remotion = OpenCodeRemotionHydration;

class OpenCodeRemotionHydrationTest : public OpenCodeManagerFixture {
protected:
    // Builds a new value per call, so the two threads of the overlap test do not share one. The
    // npm cache and home paths lie in the scratch folder, apart from the user's own.
    Remotion::HydrationSettings settings() const
    {
        Remotion::HydrationSettings made{workspace, nodeBin(), scratch.filePath(QStringLiteral("npm-cache")),
                                         scratch.filePath(QStringLiteral("home"))};
        // Has to stay well above the delay that the overlap test sets through FAKE_NPM_SLEEP.
        made.npmTimeout = std::chrono::seconds(30);
        return made;
    }
    QString remotion() const { return Remotion::projectDirectory(workspace); }
    // Polls for up to three seconds, so a line that reaches the log text a little late still
    // counts. The absence of a line is checked on loggedText() directly, after a wait for a line
    // that marks the end of the run.
    static bool logContains(const QString &text)
    {
        return eventually([&] { return loggedText().contains(text); }, std::chrono::seconds(3));
    }
};

TEST_F(OpenCodeRemotionHydrationTest, FreshWorkspaceGetsTheTemplateAndOneFullInstall)
{
    Remotion::copyBundledRemotionTemplate(workspace, [](const QString &) {});
    Remotion::hydrate(settings());
    EXPECT_EQ(npmRuns(), QStringList{QStringLiteral("install --no-audit --no-fund")});
    EXPECT_EQ(Remotion::installedPackageVersion(remotion(), {QStringLiteral("remotion")}), QStringLiteral("4.0.300"));
    // This wait precedes the two absence checks, which read the log once: taken earlier, they
    // could pass just because the log was still incomplete.
    EXPECT_TRUE(logContains(QStringLiteral("[OpenCodeManager] ✅ Remotion dependency hydration complete")));
    EXPECT_FALSE(loggedText().contains(QStringLiteral("Remotion dependency repair succeeded")));
    EXPECT_FALSE(loggedText().contains(QStringLiteral("Failed to read/parse package.json"))); // a clean run reads every manifest

    // A second run finds everything in place and runs nothing.
    Remotion::hydrate(settings());
    // The record of runs is cumulative, so the count stays at 1 when the second hydration starts
    // no npm.
    EXPECT_EQ(npmRuns().size(), 1);
    EXPECT_TRUE(logContains(QStringLiteral("[OpenCodeManager] ✅ Remotion dependencies already hydrated")));
}

TEST_F(OpenCodeRemotionHydrationTest, ADeclaredPackageOfAnotherVersionIsReinstalledPinned)
{
    // Makes the install deliver media 4.0.1 where 4.0.300 is expected. It has to be set before
    // hydrate() starts npm.
    env.set("FAKE_NPM_MEDIA_VERSION", "4.0.1");
    Remotion::copyBundledRemotionTemplate(workspace, [](const QString &) {});
    Remotion::hydrate(settings());
    // The plain install leaves 4.0.1 behind, the second run pins 4.0.300 and saves it exactly, and
    // the third leaves the manifest alone through --no-save. Comparing whole lists fixes the order
    // of the runs as well as their arguments.
    EXPECT_EQ(npmRuns(), (QStringList{QStringLiteral("install --no-audit --no-fund"),
                                      QStringLiteral("install --no-audit --no-fund --save-exact @remotion/media@4.0.300"),
                                      // media did not match before the repair, so its own repair follows
                                      QStringLiteral("install --no-audit --no-fund --no-save @remotion/media@4.0.300")}));
    EXPECT_TRUE(Remotion::versionMismatches(remotion()).isEmpty());
    EXPECT_TRUE(logContains(QStringLiteral("[RemotionHydration] Remotion dependency repair succeeded; starting OpenCode")));
}

TEST_F(OpenCodeRemotionHydrationTest, AFailingInstallIsReportedAndTheLaunchGoesOn)
{
    env.set("FAKE_NPM_FAIL", "1");
    Remotion::copyBundledRemotionTemplate(workspace, [](const QString &) {});
    // hydrate() has to return normally despite the failed install: an exception escaping it would
    // fail the test before the log is looked at.
    Remotion::hydrate(settings());
    EXPECT_TRUE(logContains(QStringLiteral("Configuration error: Failed to install Remotion template dependencies in ") + remotion()));
    EXPECT_TRUE(logContains(QStringLiteral("remotion package missing after dependency hydration in ") + remotion()
                            + QStringLiteral("; starting OpenCode anyway")));
    // The reader of the installed version says which manifest it could not read.
    EXPECT_TRUE(logContains(QStringLiteral("[WARN] [OpenCode] Failed to read/parse package.json at ") + remotion()
                            + QStringLiteral("/node_modules/remotion/package.json: ")));
}

TEST_F(OpenCodeRemotionHydrationTest, TwoHydrationsOfOneWorkspaceDoNotOverlap)
{
    // Stretches the install so that the second thread most likely arrives while the first is still
    // in it. Without the delay the two could run one after the other and the test would pass
    // without any overlap being tried.
    env.set("FAKE_NPM_SLEEP", "0.4");
    Remotion::copyBundledRemotionTemplate(workspace, [](const QString &) {});
    std::thread first([this] { Remotion::hydrate(settings()); });
    std::thread second([this] { Remotion::hydrate(settings()); });
    // Both joins come before the look at the runs, so no install is still under way, and a
    // std::thread must not be destroyed while joinable.
    first.join();
    second.join();
    // The second waited for the first and then found the project hydrated.
    EXPECT_EQ(npmRuns(), QStringList{QStringLiteral("install --no-audit --no-fund")});
}

// Whether a thread of this process waits in the kernel's queue for the lock file, behind its
// holder: a wait with no deadline of its own (a bounded one would poll and give up).
bool queuedForTheLock(const QString &lockPath)
{
    struct stat file {};
    // A lock file that does not exist yet counts as "not queued", so a polling caller simply asks
    // again.
    if (::stat(QFile::encodeName(lockPath).constData(), &file) != 0)
        return false;
    // The kernel's table names files by device and inode, not by path.
    const QByteArray inode = QByteArray::number(qulonglong(file.st_ino));
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    const QByteArray ours = QByteArray::number(qlonglong(::getpid()));
    for (const QByteArray &line : locks.readAll().split('\n')) {
        // simplified() collapses the padding, which keeps the field positions fixed. A waiting
        // entry has "->" as its second field, while a held lock has its type there. The size check
        // also skips the empty piece after the last newline, and the colon before the inode keeps
        // 42 from matching 142.
        const QList<QByteArray> fields = line.simplified().split(' ');
        // "N: -> FLOCK ADVISORY WRITE <pid> <major>:<minor>:<inode> 0 EOF"
        if (fields.size() >= 7 && fields[1] == "->" && fields[5] == ours && fields[6].endsWith(':' + inode))
            return true;
    }
    return false;
}

TEST_F(OpenCodeRemotionHydrationTest, AHydrationWaitsAsLongAsAnotherHoldsTheProject)
{
    Remotion::copyBundledRemotionTemplate(workspace, [](const QString &) {});
    const QString lockPath = FileLock::lockPathFor(remotion() + QStringLiteral("/package.json"));
    // Another program holds the project until its standard input closes.
    QProcess holder;
    // The shell prints "held" after flock has taken the lock, so reading that word proves the
    // project is locked. The shell then blocks in read until its input ends.
    holder.start(QStringLiteral("flock"), {QStringLiteral("-x"), lockPath, QStringLiteral("-c"), QStringLiteral("echo held; read line")});
    ASSERT_TRUE(holder.waitForReadyRead(30000)) << holder.errorString().toStdString();
    ASSERT_EQ(holder.readLine().trimmed(), "held");

    // Written by the waiting thread and read by the test's thread, hence atomic.
    std::atomic<bool> finished = false;
    std::thread waiting([&] {
        Remotion::hydrate(settings());
        finished = true;
    });
    // The hydration queues behind the holder, with no time of its own after which it gives up,
    // and runs no npm beside it.
    EXPECT_TRUE(eventually([&] { return queuedForTheLock(lockPath); }, std::chrono::seconds(30)));
    // From the start of the thread to its join the checks are EXPECT, not ASSERT: an early return
    // would destroy a joinable thread and end the whole process.
    EXPECT_FALSE(finished);
    EXPECT_TRUE(npmRuns().isEmpty());

    // End of input lets the shell's read return, the shell exits and the lock is released, which
    // wakes the queued hydration.
    holder.closeWriteChannel();
    EXPECT_TRUE(holder.waitForFinished(30000));
    waiting.join();
    EXPECT_EQ(npmRuns(), QStringList{QStringLiteral("install --no-audit --no-fund")});
    EXPECT_TRUE(logContains(QStringLiteral("[OpenCodeManager] ✅ Remotion dependency hydration complete")));
    EXPECT_FALSE(loggedText().contains(QStringLiteral("still locked")));
}

TEST(OpenCodeRemotionRepairSpecs, OnlyPlainVersionsOfDeclaredPackagesReachNpm)
{
    const QSet<QString> declared{QStringLiteral("@remotion/media"), QStringLiteral("@remotion/player")};
    // Player and media qualify, and media yields one spec although it is listed twice. The cli
    // package is dropped because it is not declared, and the last two entries because their wanted
    // version is not a plain version number.
    const QList<Remotion::RemotionVersionMismatch> mismatches{
        {QStringLiteral("@remotion/player"), QStringLiteral("4.0.1"), QStringLiteral("4.0.300")},
        {QStringLiteral("@remotion/media"), QStringLiteral("4.0.1"), QStringLiteral("4.0.300")},
        {QStringLiteral("@remotion/media"), QStringLiteral("4.0.2"), QStringLiteral("4.0.300")},
        {QStringLiteral("@remotion/cli"), QStringLiteral("4.0.1"), QStringLiteral("4.0.300")},
        {QStringLiteral("@remotion/player"), QStringLiteral("1"), QStringLiteral("--registry=http://example.test")},
        {QStringLiteral("@remotion/player"), QStringLiteral("1"), QStringLiteral("4.0.0 --global")},
    };
    // The specs come out with media before player, although the mismatches begin with player.
    EXPECT_EQ(Remotion::repairSpecs(mismatches, declared),
              (QStringList{QStringLiteral("@remotion/media@4.0.300"), QStringLiteral("@remotion/player@4.0.300")}));
    EXPECT_EQ(mismatches.first().description(), QStringLiteral("@remotion/player=4.0.1 (expected 4.0.300)"));
}

TEST_F(OpenCodeRemotionHydrationTest, AnExistingProjectKeepsItsFilesAndLosesOnlyLegacyOnes)
{
    // The manifest is what makes the folder count as an existing project, even with no
    // dependencies in it.
    writeText(remotion() + QStringLiteral("/package.json"), R"({"dependencies":{}})");
    writeText(remotion() + QStringLiteral("/src/TransitionRoot.tsx"), "legacy\n");
    writeText(remotion() + QStringLiteral("/src/compositions/TransitionComposition.tsx"), "legacy\n");
    writeText(remotion() + QStringLiteral("/src/transitions/registry.ts"), "legacy\n");
    writeText(remotion() + QStringLiteral("/src/transitions/mine.tsx"), "user\n");
    writeText(remotion() + QStringLiteral("/src/Mine.tsx"), "user\n");
    Remotion::copyBundledRemotionTemplate(workspace, [](const QString &) {});
    EXPECT_FALSE(QFileInfo::exists(remotion() + QStringLiteral("/src/TransitionRoot.tsx")));
    // The compositions folder held just the legacy file and goes with it, whereas transitions
    // stays because mine.tsx is still inside.
    EXPECT_FALSE(QFileInfo::exists(remotion() + QStringLiteral("/src/compositions")));
    EXPECT_TRUE(QFileInfo::exists(remotion() + QStringLiteral("/src/transitions/mine.tsx")));
    EXPECT_FALSE(QFileInfo::exists(remotion() + QStringLiteral("/src/transitions/registry.ts")));
    EXPECT_TRUE(QFileInfo::exists(remotion() + QStringLiteral("/src/Mine.tsx")));
    // The template is not laid over an existing project, so no index.ts appears.
    EXPECT_FALSE(QFileInfo::exists(remotion() + QStringLiteral("/src/index.ts")));

    // Without its manifest the folder still exists but is no longer a valid project, and the copy
    // must refuse it instead of filling it in.
    QFile::remove(remotion() + QStringLiteral("/package.json"));
    try {
        Remotion::copyBundledRemotionTemplate(workspace, [](const QString &) {});
        ADD_FAILURE() << "an invalid project was accepted";
    } catch (const OpenCodeError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("Configuration error: Existing Remotion template directory is invalid: ") + remotion());
    }
}

} // namespace
} // namespace quorvel::testing
