/*
 * Drives the onboarding service through real zip and unzip processes in scratch folders and checks
 * files, modes, links, log lines and error texts. The fixture builds small archives under a
 * resources folder and points a service at it and at an empty support folder; runtimes are then
 * expected under support/runtimes. Tests either start the whole run and wait for it, or call
 * single extraction steps, whose result is true for an unpacking and false for a skip. Some build
 * a second service with other settings to provoke a failure. Log checks share one application log,
 * so it is reset just before the calls whose lines matter.
 */
#include "shared/runtimes/UserOnboardingService.h"

#include "shared/runtimes/RuntimePlatformTag.h"
#include "shared/runtimes/UserOnboardingError.h"
#include "shared/runtimes/WorkspacePythonEnvironment.h"
#include "platform/foundation/PlatformPaths.h"
#include "tests/shared/process/MediaToolTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>
#include <unistd.h>

using namespace quorvel;

namespace {

// Makes the parent folders, then replaces whatever the file held, so a test can use it both to
// plant a new file and to overwrite one, such as a version marker. A failed open ends only this
// helper, not the calling test, because ASSERT_TRUE returns from the function it stands in.
void writeTreeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    // Archives may lose execute bits; the service must set them.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

// Follows links and strips the file type from the mode, so a regular file with 0100755 gives 0755.
// A path that cannot be read gives 0, which no test expects, so a missing file fails the
// comparison too.
unsigned onboardingModeOf(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

// Runtime archives in an overridden resources folder, zipped from small trees of our own.
class UserOnboardingServiceTest : public ::testing::Test {
public:
    // The two paths must be set before the first zipTree call, which writes below resources.
    // Nothing is made below support here, so each test begins with no runtime unpacked.
    void SetUp() override
    {
        resources = scratch.filePath(QStringLiteral("Resources"));
        support = scratch.filePath(QStringLiteral("support"));
        const QString tag = RuntimePlatformTag::archiveFolder();
        zipTree(QStringLiteral("FFmpeg/ffmpeg.zip"), {{"ffmpeg", "#!/bin/sh\necho ffmpeg\n"}});
        zipTree(QStringLiteral("FFprobe/ffprobe.zip"), {{"ffprobe", "#!/bin/sh\necho ffprobe\n"}});
        zipTree(QStringLiteral("QuorvelCLI/lakectl.zip"), {{"lakectl", "#!/bin/sh\necho lakectl\n"}});
        // Python and Node.js archives sit in a folder named by the platform tag, while the three
        // above have one place for all platforms. The tests that remove or replace these archives
        // build the same paths.
        zipTree(QStringLiteral("Python/") + tag + QStringLiteral("/python.zip"),
                {{"bin/python3", "#!/bin/sh\necho python\n"}, {"lib/python3.11/os.py", "# os\n"}});
        // Node.js comes in two parts with different roots: node.zip holds a bare "node" and is
        // unpacked into node/bin, while lib.zip carries its own "lib/" prefix and is unpacked into
        // node.
        zipTree(QStringLiteral("Node/") + tag + QStringLiteral("/bin/node.zip"), {{"node", "#!/bin/sh\necho v20\n"}});
        zipTree(QStringLiteral("Node/") + tag + QStringLiteral("/lib.zip"),
                {{"lib/node_modules/npm/lib/cli.js", "// npm\n"},
                 {"lib/node_modules/npm/bin/npm-cli.js", "// npm cli\n"},
                 {"lib/node_modules/npm/bin/npx-cli.js", "// npx cli\n"}});
        UserOnboardingService::Settings settings;
        settings.supportDirectory = support;
        settings.resourcesDirectory = resources;
        service = std::make_unique<UserOnboardingService>(settings);
    }

    // Packs the given files into an archive named relative to the resources folder. Each call
    // writes to a new numbered tree (tree-1, tree-2 and so on), so files from an earlier archive
    // cannot slip into a later one.
    void zipTree(const QString &archive, const std::vector<std::pair<const char *, QByteArray>> &files)
    {
        const QString tree = scratch.filePath(QStringLiteral("tree-") + QString::number(++trees));
        for (const auto &[name, bytes] : files)
            writeTreeFile(tree + QLatin1Char('/') + QLatin1String(name), bytes);
        const QString target = resources + QLatin1Char('/') + archive;
        QDir().mkpath(QFileInfo(target).path());
        // zip adds to an archive that already exists. Without this removal, a replaced lib.zip
        // would still hold the cli.js of the first one, and the test for an incomplete npm would
        // find it.
        QFile::remove(target);
        QProcess zip;
        // Zipping "." from inside the tree keeps entry names relative, such as bin/python3, so
        // they land directly below the folder they are unpacked into.
        zip.setWorkingDirectory(tree);
        zip.start(QStringLiteral("/usr/bin/zip"), {QStringLiteral("-q"), QStringLiteral("-r"), target, QStringLiteral(".")});
        ASSERT_TRUE(zip.waitForFinished(30000));
        ASSERT_EQ(zip.exitCode(), 0);
    }

    // An empty argument gives the runtimes folder itself, with a trailing slash. The result is
    // also compared with log lines and error texts, so its spelling has to match the service's own
    // character for character.
    QString runtime(const QString &relative) const { return support + QStringLiteral("/runtimes/") + relative; }

    // Looks for temporary entries directly inside these four folders, not deeper. Their names
    // begin with a dot, so the listing needs QDir::Hidden to see them; a folder that does not
    // exist adds nothing.
    QStringList stagingLeftovers() const
    {
        QStringList found;
        const QStringList folders = {runtime(QString()), runtime(QStringLiteral("ffmpeg")), runtime(QStringLiteral("node")),
                                     runtime(QStringLiteral("node/bin"))};
        for (const QString &folder : folders)
            for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
                if (name.startsWith(QStringLiteral(".staging-")))
                    found << folder + name;
        return found;
    }

    quorvel::testing::ScratchDir scratch;
    QString resources;
    QString support;
    int trees = 0;
    std::unique_ptr<UserOnboardingService> service;
};

TEST_F(UserOnboardingServiceTest, UnpacksEveryRuntimeOnceAndSkipsOnTheNextRun)
{
    service->startOnboardingIfNeeded();
    quorvel::testing::runTask(service->awaitOnboardingComplete());

    for (const char *executable : {"ffmpeg/ffmpeg", "ffprobe/ffprobe", "lakectl/lakectl", "python/bin/python3", "node/bin/node"}) {
        SCOPED_TRACE(executable);
        // The files went into the archives with mode 0644, so 0755 here can only come from the
        // service setting it after the unpacking.
        EXPECT_EQ(onboardingModeOf(runtime(QLatin1String(executable))), 0755u);
    }
    // symLinkTarget gives an absolute path even for a relative link, so this check and the one for
    // npm prove where the link leads, not how it is stored.
    EXPECT_EQ(QFileInfo(runtime(QStringLiteral("python/bin/python"))).symLinkTarget(), runtime(QStringLiteral("python/bin/python3")));
    QFile marker(runtime(QStringLiteral("python/.quorvel_python_version")));
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    EXPECT_EQ(marker.readAll(), QByteArray(UserOnboardingService::pythonMarkerValue));
    const QFileInfo npm(runtime(QStringLiteral("node/bin/npm")));
    EXPECT_TRUE(npm.isSymLink());
    EXPECT_EQ(QFile::symLinkTarget(npm.filePath()), runtime(QStringLiteral("node/lib/node_modules/npm/bin/npm-cli.js")));
    // readlink returns the stored text itself, which shows that the link is relative: from
    // node/bin, "../lib" leads to node/lib, so the link does not depend on where the support
    // folder lies. readlink adds no closing zero; the zeroed buffer and the size less one provide
    // it.
    char stored[256] = {};
    ASSERT_GT(::readlink(QFile::encodeName(runtime(QStringLiteral("node/bin/npx"))).constData(), stored, sizeof stored - 1), 0);
    EXPECT_STREQ(stored, "../lib/node_modules/npm/bin/npx-cli.js");
    EXPECT_TRUE(QFileInfo::exists(support + QStringLiteral("/.onboarding.lock")));
    EXPECT_EQ(stagingLeftovers(), QStringList{});

    // A second run in the same process does nothing; the tasks of a later one skip themselves.
    quorvel::testing::resetApplicationLog();
    service->startOnboardingIfNeeded();
    quorvel::testing::runTask(service->awaitOnboardingComplete());
    // This must be read before the direct calls below, as those log their skips under the same
    // category. An empty list shows that the second start did not even reach the tasks.
    EXPECT_EQ(quorvel::testing::applicationLogMessages(QStringLiteral("Onboarding")), QStringList{});
    EXPECT_FALSE(service->extractFFmpegIfNeeded());
    EXPECT_FALSE(service->extractFFprobeIfNeeded());
    EXPECT_FALSE(service->extractLakectlIfNeeded());
    EXPECT_FALSE(service->extractPythonRuntimeIfNeeded());
    EXPECT_FALSE(service->extractNodeIfNeeded());
    EXPECT_FALSE(service->extractNodeLibIfNeeded());
    // The log was empty a moment ago, so these lines come from the six direct calls.
    const QStringList skipped = quorvel::testing::applicationLogMessages(QStringLiteral("Onboarding"));
    for (const char *line : {"FFmpeg binary already exists, skipping extraction", "Python runtime already exists, skipping extraction",
                             "Node.js lib directory already exists, skipping extraction"})
        EXPECT_TRUE(skipped.contains(QLatin1String(line))) << line;
}

TEST_F(UserOnboardingServiceTest, AStalePythonMarkerUnpacksTheRuntimeAfresh)
{
    ASSERT_TRUE(service->extractPythonRuntimeIfNeeded());
    // The stray file tells a fresh unpacking from one laid over the old folder: unzip does not
    // delete files that its archive lacks, so the file would survive if the folder were not
    // cleared first.
    writeTreeFile(runtime(QStringLiteral("python/stray.txt")), "left over");
    writeTreeFile(runtime(QStringLiteral("python/.quorvel_python_version")), "bundled-python-older\n");
    EXPECT_TRUE(service->extractPythonRuntimeIfNeeded());
    EXPECT_FALSE(QFileInfo::exists(runtime(QStringLiteral("python/stray.txt"))));
    // The second unpacking must also have written the current marker, or this call would unpack
    // once more and return true.
    EXPECT_FALSE(service->extractPythonRuntimeIfNeeded());
    // The current marker is current however much white space surrounds it.
    writeTreeFile(runtime(QStringLiteral("python/.quorvel_python_version")),
                  QByteArray(8000, '\n') + UserOnboardingService::pythonMarkerValue + QByteArray(8000, ' '));
    EXPECT_FALSE(service->extractPythonRuntimeIfNeeded());
}

TEST_F(UserOnboardingServiceTest, FailuresLeaveNothingThatPassesTheSkipTest)
{
    {
        SCOPED_TRACE("broken archive");
        QFile::remove(resources + QStringLiteral("/FFmpeg/ffmpeg.zip"));
        // The text begins with the signature of a zip entry but has no central directory behind
        // it, so the archive is found and handed to unzip, which then exits with an error. That
        // separates this case from the missing archive below.
        writeTreeFile(resources + QStringLiteral("/FFmpeg/ffmpeg.zip"), "PK\x03\x04 not really a zip");
        try {
            service->extractFFmpegIfNeeded();
            // Reached only if the call did not throw. FAIL returns from the whole test, so the
            // blocks after it do not run either.
            FAIL();
        } catch (const UserOnboardingError &error) {
            EXPECT_EQ(error.errorCase(), UserOnboardingError::Case::ffmpegExtractionFailed);
            // Only the start of the message is compared, since the status and the text after it
            // come from the installed unzip.
            EXPECT_TRUE(error.message().startsWith(QStringLiteral("unzip exited with status "))) << error.message().toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(runtime(QStringLiteral("ffmpeg/ffmpeg"))));
        EXPECT_EQ(stagingLeftovers(), QStringList{});
    }
    {
        SCOPED_TRACE("missing archive");
        const QString tag = RuntimePlatformTag::archiveFolder();
        // The error text quotes the full path, so it is built here exactly as the service joins
        // it: resources, Node, tag, lib.zip.
        const QString path = resources + QStringLiteral("/Node/") + tag + QStringLiteral("/lib.zip");
        QFile::remove(path);
        try {
            service->extractNodeLibIfNeeded();
            FAIL();
        } catch (const UserOnboardingError &error) {
            EXPECT_EQ(error.description(), QStringLiteral("Required resource not found in app bundle: lib.zip not found for ")
                                               + tag + QStringLiteral(" at ") + path);
        }
    }
    {
        SCOPED_TRACE("no resources folder");
        const quorvel::testing::ScopedEnvironment noOverride("QUORVEL_APP_RESOURCES_DIR", std::nullopt);
        // Even without the variable the platform may find a resources folder by the program's own
        // location, and then the expected error cannot occur. The skip ends the test, but the two
        // cases above have already run.
        if (!PlatformPaths::bundleResourcesDirectory().isEmpty())
            GTEST_SKIP() << "the test program lies inside a folder named Contents";
        // resourcesDirectory is left at its default, so the service has to find the folder by
        // itself and fails when there is none.
        UserOnboardingService::Settings settings;
        settings.supportDirectory = support;
        UserOnboardingService withoutResources(settings);
        const auto error = quorvel::testing::errorOf<UserOnboardingError>([&] { withoutResources.extractFFmpegIfNeeded(); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->description(), QStringLiteral("Required resource not found in app bundle: Bundle.main.resourceURL is nil"));
    }
}

// A Python runtime due to be replaced is cleared before its archive is unpacked into its folder:
// a broken archive leaves the folder without its marker, so the next run unpacks it again.
TEST_F(UserOnboardingServiceTest, ABrokenPythonArchiveLeavesAClearedRuntimeToUnpackAgain)
{
    // A complete runtime has to be there first; otherwise the missing python3 further down would
    // prove nothing about clearing.
    ASSERT_TRUE(service->extractPythonRuntimeIfNeeded());
    writeTreeFile(runtime(QStringLiteral("python/.quorvel_python_version")), "bundled-python-older\n");
    const QString archive = resources + QStringLiteral("/Python/") + RuntimePlatformTag::archiveFolder() + QStringLiteral("/python.zip");
    QFile::remove(archive);
    writeTreeFile(archive, "PK\x03\x04 not really a zip");
    const auto error = quorvel::testing::errorOf<UserOnboardingError>([&] { service->extractPythonRuntimeIfNeeded(); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->message().startsWith(QStringLiteral("unzip exited with status "))) << error->message().toStdString();
    EXPECT_TRUE(QFileInfo(runtime(QStringLiteral("python"))).isDir());
    EXPECT_FALSE(QFileInfo::exists(runtime(QStringLiteral("python/bin/python3"))));
    EXPECT_FALSE(QFileInfo::exists(runtime(QStringLiteral("python/.quorvel_python_version"))));
    // Hidden entries are listed as well, so this also shows that the failed unpacking left no
    // temporary folder or file beside python.
    EXPECT_EQ(QDir(runtime(QString())).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("python")});
}

// A runtime folder that unzip cannot unpack into fails in unzip's own words, as an unpacking
// straight into it would: here a folder whose path leaves no room below it for what unzip writes.
TEST_F(UserOnboardingServiceTest, ARuntimeFolderUnzipCannotUnpackIntoFailsInUnzipsWords)
{
    QString deep = scratch.filePath(QStringLiteral("deep"));
    // The suffix is 16 characters long, so deep has to grow to 4,064. Each round adds a slash and
    // at most 200 letters, which keeps every folder name below the usual limit of 255. With 4,000
    // characters reached, the last round adds a slash and 63 letters: 4,064 in all, and 4,080 with
    // the suffix.
    const qsizetype runtimeSuffix = QStringLiteral("/runtimes/ffmpeg").size();
    // The runtime folder's path is 4,080 characters long; the longest path there is 4,095.
    while (deep.size() + runtimeSuffix < 4080)
        deep += u'/' + QString(std::min<qsizetype>(200, 4080 - runtimeSuffix - deep.size() - 1), u'd');
    UserOnboardingService::Settings settings;
    settings.supportDirectory = deep;
    settings.resourcesDirectory = resources;
    UserOnboardingService deepService(settings);
    const auto error = quorvel::testing::errorOf<UserOnboardingError>([&] { deepService.extractFFmpegIfNeeded(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), UserOnboardingError::Case::ffmpegExtractionFailed);
    EXPECT_TRUE(error->message().startsWith(QStringLiteral("unzip exited with status "))) << error->message().toStdString();
    // The folder itself was made, so the failure came from the unpacking and not from the step
    // that creates folders.
    EXPECT_TRUE(QFileInfo(deep + QStringLiteral("/runtimes/ffmpeg")).isDir());
}

// A runtime folder that cannot be made names its step and the system's reason.
TEST_F(UserOnboardingServiceTest, AFolderThatCannotBeMadeGivesTheSystemsReason)
{
    // A file where the runtimes folder goes: no folder can be made below it.
    writeTreeFile(support + QStringLiteral("/runtimes"), "not a folder");
    struct Case {
        const char *name;
        std::function<void()> step;
        QString description;
    };
    // Each expected text has three parts: the prefix of the error case, the step that failed with
    // its path, and the system's words for ENOTDIR. The blocking file stays in place throughout,
    // so the cases do not depend on their order.
    const Case cases[] = {
        {"FFmpeg", [&] { service->extractFFmpegIfNeeded(); },
         "FFmpeg extraction failed: Failed to create managed FFmpeg directory: create folder failed for " + runtime("ffmpeg")
             + ": Not a directory"},
        {"Python", [&] { service->extractPythonRuntimeIfNeeded(); },
         "Python runtime extraction failed: Failed to create managed Python runtime directory: create folder failed for "
             + runtime("python") + ": Not a directory"},
        {"Node.js", [&] { service->extractNodeIfNeeded(); },
         "Node.js extraction failed: Failed to create managed Node bin directory: create folder failed for "
             + runtime("node/bin") + ": Not a directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = quorvel::testing::errorOf<UserOnboardingError>(c.step);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->description(), c.description);
    }
}

// The Node.js executable's own unzip run: an error text that is not UTF-8 reads "unknown error".
TEST_F(UserOnboardingServiceTest, NodeUnzipFailureWithoutReadableErrorSaysUnknownError)
{
    const QString unzip = scratch.filePath(QStringLiteral("bad-unzip"));
    // The doubled backslashes leave the octal escapes for the shell's printf, which writes the
    // bytes 0xFF and 0xFE. Neither can occur in UTF-8, so the error output cannot be decoded,
    // while the exit status of 2 still appears in the message.
    quorvel::testing::writeExecutable(unzip, "#!/bin/sh\nprintf '\\377\\376' >&2\nexit 2\n");
    UserOnboardingService::Settings settings;
    settings.supportDirectory = support;
    settings.resourcesDirectory = resources;
    // Replaces the unzip program for this service only; the archive is the good one from SetUp, so
    // the failure is entirely the script's doing.
    settings.unzip = unzip;
    UserOnboardingService failing(settings);
    const auto error = quorvel::testing::errorOf<UserOnboardingError>([&] { failing.extractNodeIfNeeded(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), QStringLiteral("Node.js extraction failed: unzip exited with status 2: unknown error"));
}

// Each unpacking names the folder its runtime lands in.
TEST_F(UserOnboardingServiceTest, EachUnpackingNamesTheFolderItsRuntimeLandsIn)
{
    // npm is unpacked into the node folder that the Node.js case has already filled with bin, so
    // this also shows that an existing node folder does not make the lib step skip.
    const struct {
        const char *name;
        std::function<bool()> task;
        QString target;
    } cases[] = {
        {"FFmpeg", [&] { return service->extractFFmpegIfNeeded(); }, runtime(QStringLiteral("ffmpeg"))},
        {"Python", [&] { return service->extractPythonRuntimeIfNeeded(); }, runtime(QStringLiteral("python"))},
        {"Node.js", [&] { return service->extractNodeIfNeeded(); }, runtime(QStringLiteral("node/bin"))},
        {"npm", [&] { return service->extractNodeLibIfNeeded(); }, runtime(QStringLiteral("node"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        quorvel::testing::resetApplicationLog();
        // The step has to return true: a skip would leave no unpacking to report on.
        ASSERT_TRUE(c.task());
        // Comparing the filtered list as a whole demands exactly one such line per step. The reset
        // above keeps the lines of earlier cases out.
        EXPECT_EQ(quorvel::testing::applicationLogMessages(QStringLiteral("Onboarding")).filter(QStringLiteral("Target directory: ")),
                  QStringList{QStringLiteral("Target directory: ") + c.target});
    }
}

// A lib.zip without npm's cli.js: the error line lists what the npm folder holds, as quoted names
// in brackets, an empty folder as "[]".
TEST_F(UserOnboardingServiceTest, AnIncompleteNpmListsItsFolder)
{
    const struct {
        const char *name;
        std::vector<std::pair<const char *, QByteArray>> files;
        QString line;
    } cases[] = {
        {"a folder and a file", {{"lib/node_modules/npm/bin/npm-cli.js", "//\n"}, {"lib/node_modules/npm/package.json", "{}\n"}},
         QStringLiteral("npm directory contents: [\"bin\", \"package.json\"]")},
        {"an empty folder", {{"lib/node_modules/npm/.gone", ""}}, QStringLiteral("npm directory contents: []")},
    };
    const QString tag = RuntimePlatformTag::archiveFolder();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the previous case unpacked. Otherwise its bin folder and package.json would
        // still be in the npm folder and the second case could not list it as empty.
        QDir(runtime(QStringLiteral("node"))).removeRecursively();
        zipTree(QStringLiteral("Node/") + tag + QStringLiteral("/lib.zip"), c.files);
        UserOnboardingService::Settings settings;
        settings.supportDirectory = support;
        settings.resourcesDirectory = resources;
        // The placeholder only makes zip keep the folder; it goes before the lib task looks.
        const QString unzip = scratch.filePath(QStringLiteral("unzip-then-tidy"));
        // The script passes its arguments on to the real unzip and keeps its exit status on
        // failure. It then shifts until "-d" comes first, so that "$2" is the target folder: from
        // "-q lib.zip -d /x" it gets /x. This relies on the service passing -d and the folder as
        // two separate arguments.
        quorvel::testing::writeExecutable(
            unzip, "#!/bin/sh\n/usr/bin/unzip \"$@\" || exit $?\nwhile [ \"$1\" != -d ]; do shift; done\n"
                   "rm -f \"$2/lib/node_modules/npm/.gone\"\n");
        settings.unzip = unzip;
        UserOnboardingService tidy(settings);
        quorvel::testing::resetApplicationLog();
        const auto error = quorvel::testing::errorOf<UserOnboardingError>([&] { tidy.extractNodeLibIfNeeded(); });
        ASSERT_TRUE(error);
        // The message names only the missing file; the folder listing goes to the log, which is
        // why both are checked.
        EXPECT_EQ(error->message(), QStringLiteral("npm lib/cli.js not found after extraction at ")
                                        + runtime(QStringLiteral("node/lib/node_modules/npm/lib/cli.js"))
                                        + QStringLiteral(". Extraction may be incomplete."));
        const QStringList lines = quorvel::testing::applicationLogMessages(QStringLiteral("Onboarding"));
        EXPECT_TRUE(lines.contains(c.line)) << lines.join(u'\n').toStdString();
    }
}

// The lock step: the run waits for another holder of the lock without a limit, and a lock file that
// cannot be opened is logged with its path and error number while the tasks run regardless.
TEST_F(UserOnboardingServiceTest, TheRunWaitsForTheLockAndRunsWithoutOneItCannotOpen)
{
    // open with O_CREAT makes the file but not its folder, and the service has not run yet to make
    // it.
    ASSERT_TRUE(QDir().mkpath(support));
    const QString lockPath = support + QStringLiteral("/.onboarding.lock");
    const int held = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    // A flock lock belongs to the open file, not to the process. The service opens the lock file
    // anew, so this descriptor blocks it even though both are in one process.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    service->startOnboardingIfNeeded();
    // Gives the run time to reach the lock. Unpacking these tiny archives would normally be done
    // within 400 ms, so the missing ffmpeg below shows that the run is waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_FALSE(QFileInfo::exists(runtime(QStringLiteral("ffmpeg/ffmpeg"))));
    ::flock(held, LOCK_UN);
    ::close(held);
    quorvel::testing::runTask(service->awaitOnboardingComplete());
    EXPECT_TRUE(QFileInfo::exists(runtime(QStringLiteral("ffmpeg/ffmpeg"))));
    EXPECT_EQ(onboardingModeOf(lockPath), 0644u);

    // A folder in the lock file's place cannot be opened for writing (EISDIR), whoever runs.
    ASSERT_TRUE(QFile::remove(lockPath));
    ASSERT_TRUE(QDir().mkpath(lockPath));
    // All runtimes are in place by now and would be skipped. With ffprobe gone, its return proves
    // that the tasks ran without the lock.
    QFile::remove(runtime(QStringLiteral("ffprobe/ffprobe")));
    quorvel::testing::resetApplicationLog();
    // Called directly because startOnboardingIfNeeded does nothing a second time on the same
    // service. It returns when the tasks are done, so the log and the file can be checked at once.
    service->runOnboardingUnderLock();
    const QStringList lines = quorvel::testing::applicationLogMessages(QStringLiteral("Onboarding"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Could not open onboarding lock at ") + lockPath + QStringLiteral(" (errno ")
                               + QString::number(EISDIR) + QStringLiteral("); proceeding without cross-process lock.")))
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QFileInfo::exists(runtime(QStringLiteral("ffprobe/ffprobe"))));
}

} // namespace

namespace {

// The shared Python runtime archived from the system interpreter: a copied python3 and a link
// to the system's library folder, so the unpacked copy finds its standard library.
TEST_F(UserOnboardingServiceTest, EnsureUnpacksTheSharedPythonThenMakesTheWorkspaceEnvironment)
{
    // The space in the name checks that the path reaches the Python tools as one argument.
    const QString workspace = scratch.filePath(QStringLiteral("Library One"));
    ASSERT_TRUE(QDir().mkpath(workspace));
    {
        SCOPED_TRACE("no Python archive: the runtime's own error reaches the caller");
        // With the archive gone, the shared runtime cannot be unpacked, and that step comes before
        // any work in the workspace.
        QFile::remove(resources + QStringLiteral("/Python/") + RuntimePlatformTag::archiveFolder() + QStringLiteral("/python.zip"));
        try {
            quorvel::testing::runTask(service->ensureWorkspacePythonVenv(workspace));
            FAIL();
        } catch (const UserOnboardingError &error) {
            EXPECT_EQ(error.errorCase(), UserOnboardingError::Case::bundleResourceNotFound);
        }
    }
    // Resolving the link gives the versioned program, for example /usr/bin/python3.11. Its file
    // name, python3.11, is also the name of the library folder linked below.
    const QString system = QFileInfo(QStringLiteral("/usr/bin/python3")).canonicalFilePath();
    const QString version = QFileInfo(system).fileName();
    const QString tree = scratch.filePath(QStringLiteral("python-tree"));
    ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/bin")));
    ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/lib")));
    ASSERT_TRUE(QFile::copy(system, tree + QStringLiteral("/bin/python3")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/lib/") + version, tree + QStringLiteral("/lib/") + version));
    const QString archive = resources + QStringLiteral("/Python/") + RuntimePlatformTag::archiveFolder() + QStringLiteral("/python.zip");
    QProcess zip;
    zip.setWorkingDirectory(tree);
    // -y stores links as links. Without it zip would follow the one in lib and pack the system's
    // whole library folder.
    zip.start(QStringLiteral("/usr/bin/zip"), {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-y"), archive, QStringLiteral(".")});
    ASSERT_TRUE(zip.waitForFinished(60000));
    ASSERT_EQ(zip.exitCode(), 0);

    // The same service failed a moment ago, so the earlier error must not be remembered. The path
    // ends in "/./" while the checks use the plain one, so both spellings have to mean the same
    // workspace.
    quorvel::testing::runTask(service->ensureWorkspacePythonVenv(workspace + QStringLiteral("/./")));
    EXPECT_TRUE(WorkspacePython::isWorkspacePythonVenvReady(workspace));
    EXPECT_TRUE(QFileInfo::exists(runtime(QStringLiteral("python/.quorvel_python_version"))));

    // A ready workspace: the bootstrap leaves it as it is.
    const QString marker = WorkspacePython::workspaceVenvDirectory(workspace) + QStringLiteral("/.quorvel_python_version");
    // The time of the marker is kept to show later that it was not written again; a rebuilt
    // environment would give it a new one.
    const QDateTime written = QFileInfo(marker).lastModified();
    service->bootstrapWorkspacePythonVenv(workspace);
    quorvel::testing::runTask(service->awaitOnboardingComplete());
    EXPECT_EQ(QFileInfo(marker).lastModified(), written);
}

} // namespace

namespace {

// The archives that scripts/make-runtime-archives makes from this machine's own tools: links to
// the system's ffmpeg, ffprobe, node and npm, and a copied python3. Unpacked, each one runs.
TEST(UserOnboardingSystemArchives, ArchivesMadeFromTheSystemToolsUnpackAndRun)
{
    quorvel::testing::ScratchDir scratch;
    const QString resources = scratch.filePath(QStringLiteral("Resources"));
    QProcess script;
    // The script takes the folder to fill as its only argument and must lay the archives out as
    // the service looks for them, platform tag included.
    script.start(quorvel::testing::sourceDir() + QStringLiteral("/scripts/make-runtime-archives"), {resources});
    ASSERT_TRUE(script.waitForFinished(120000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();

    UserOnboardingService::Settings settings;
    settings.supportDirectory = scratch.filePath(QStringLiteral("support"));
    settings.resourcesDirectory = resources;
    UserOnboardingService service(settings);
    EXPECT_TRUE(service.extractFFmpegIfNeeded());
    EXPECT_TRUE(service.extractFFprobeIfNeeded());
    EXPECT_TRUE(service.extractPythonRuntimeIfNeeded());
    EXPECT_TRUE(service.extractNodeIfNeeded());
    EXPECT_TRUE(service.extractNodeLibIfNeeded());

    const QString runtimes = settings.supportDirectory + QStringLiteral("/runtimes/");
    const struct {
        const char *program;
        QStringList arguments;
    } runs[] = {
        {"ffmpeg/ffmpeg", {QStringLiteral("-version")}},
        {"ffprobe/ffprobe", {QStringLiteral("-version")}},
        {"python/bin/python3", {QStringLiteral("-c"), QStringLiteral("import json, sys; print(sys.prefix)")}},
        {"node/bin/node", {runtimes + QStringLiteral("node/bin/npm"), QStringLiteral("--version")}},
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(run.program);
        QProcess process;
        process.start(runtimes + QLatin1String(run.program), run.arguments);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }
    // Real runtimes have to pass the skip test as well, not just the small scripts used by the
    // other tests.
    EXPECT_FALSE(service.extractFFmpegIfNeeded());
    EXPECT_FALSE(service.extractPythonRuntimeIfNeeded());
    EXPECT_FALSE(service.extractNodeLibIfNeeded());
}

} // namespace
