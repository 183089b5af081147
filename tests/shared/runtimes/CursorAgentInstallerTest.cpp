/*
 * Drives a real installation of the tool's package in a scratch folder, from download and digest
 * check through unpacking to the version the installed script reports. The fixture builds a tar
 * archive, serves it under the path the installer asks for and registers its SHA-256 digest, so a
 * test changes one of these three to reach one failure. Settings must be complete before the
 * installer is built from them, which is why a helper that changes them builds a new one. Outcomes
 * are read from the file system, the requests the server saw, the thrown error and the log. A last
 * test checks the platform and architecture names without the fixture.
 */
#include "shared/runtimes/CursorAgentInstaller.h"

#include "shared/runtimes/UserOnboardingError.h"
#include "tests/fakes/FakeHostedServices.h"
#include "tests/testkit/LoggedText.h"
#include "tests/testkit/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quorvel;

namespace {

// The script ignores its arguments, so it gives this version to whatever question the installer
// asks. A copy is therefore as old or as new as the text put in here.
QByteArray cursorVersionScript(const QByteArray &version)
{
    return "#!/bin/sh\necho " + version + "\n";
}

// A failed open ends this helper alone, as ASSERT_TRUE returns from the function it stands in; the
// calling test goes on, marked as failed. The permissions are set after the write, because the
// mode of a newly created file depends on the umask and an existing file keeps the mode it had.
void writeInstalledFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    file.setPermissions(permissions);
}

// Mode 0644. Callers that need a runnable file add ExeOwner themselves.
constexpr auto readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

// The vendor's package layout: one top folder holding the tool (stored without execute bits, so
// the installer must set them) and its companions, served from a loopback fake of the download host.
class CursorAgentInstallerTest : public ::testing::Test {
public:
    // Also called in the middle of a test to put the good package, its response and its digest
    // back, so it has to work on a fixture that has been used already.
    void SetUp() override
    {
        settings.supportDirectory = scratch.filePath(QStringLiteral("support"));
        settings.downloadEndpoint = server.baseURL().toString();
        // This first installer is there to be asked for the uname values. The digest's key
        // contains the platform and architecture, so the digest can be registered only afterwards,
        // and trustDigestOf then builds the installer that the tests use.
        installer.emplace(settings);
        platform = CursorAgentInstaller::platformFor(installer->unameValue(QStringLiteral("-s")));
        architecture = CursorAgentInstaller::architectureFor(installer->unameValue(QStringLiteral("-m")));
        // On an x86_64 Linux machine this gives
        // /lab/2026.05.20-2b5dd59/linux/x64/agent-cli-package.tar.gz.
        packagePath = "/lab/" + std::string(CursorAgentInstaller::pinnedVersion) + '/' + platform.toStdString() + '/'
                      + architecture.toStdString() + "/agent-cli-package.tar.gz";
        package = makePackage(CursorAgentInstaller::pinnedVersion);
        server.script(packagePath, 200, package.toStdString());
        trustDigestOf(package);
    }

    // Packs the source folder with the system's tar and returns the archive's bytes. Without the
    // tool the archive still holds index.js, so it unpacks normally and the fault shows up later;
    // reportedVersion then has no effect.
    QByteArray makePackage(const QByteArray &reportedVersion, bool withTool = true)
    {
        const QString root = scratch.filePath(QStringLiteral("package-src"));
        // SetUp has already packed a folder that contains the tool. Left in place, that file would
        // also end up in a package requested without it.
        QDir(root).removeRecursively();
        if (withTool)
            writeInstalledFile(root + QStringLiteral("/dist-package/cursor-agent"), cursorVersionScript(reportedVersion), readable);
        writeInstalledFile(root + QStringLiteral("/dist-package/index.js"), "console.log('agent')\n", readable);
        const QString archive = scratch.filePath(QStringLiteral("package.tar.gz"));
        QProcess tar;
        tar.start(QStringLiteral("/usr/bin/tar"), {QStringLiteral("-czf"), archive, QStringLiteral("-C"), root,
                                                   QStringLiteral("dist-package")});
        EXPECT_TRUE(tar.waitForFinished(30000));
        QFile file(archive);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // Registers the digest under version/platform/architecture, for example
    // 2026.05.20-2b5dd59/linux/x64, replacing an earlier one. Passing bytes other than the served
    // package is how a test provokes a mismatch.
    void trustDigestOf(const QByteArray &bytes)
    {
        settings.expectedDigests[QLatin1String(CursorAgentInstaller::pinnedVersion) + QLatin1Char('/') + platform
                                 + QLatin1Char('/') + architecture] =
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        installer.emplace(settings);
    }

    QString versionsFolder() const { return settings.supportDirectory + QStringLiteral("/cursor-agent/versions"); }
    QStringList stagingItems() const
    {
        // The names looked for begin with a dot, so without QDir::Hidden the list would be empty
        // whatever was left behind. A name such as .tmp-1 or .rollback-1 matches, a plain version
        // folder does not.
        return QDir(versionsFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(QRegularExpression(QStringLiteral("^\\.(tmp|rollback)-")));
    }
    // The old copy goes to the very path the pinned version is installed to, so what makes it
    // stale is the version it reports. The extra text file is in no package and shows later
    // whether the folder was replaced or merged.
    void installPrevious(const QByteArray &version)
    {
        writeInstalledFile(installer->executablePath(), cursorVersionScript(version), readable | QFileDevice::ExeOwner);
        writeInstalledFile(QFileInfo(installer->executablePath()).path() + QStringLiteral("/previous-only.txt"), "old", readable);
    }
    // The error returned at the end gives the caller something to inspect after an unexpected
    // success; the test has failed by then. Exceptions of other types are not caught here.
    UserOnboardingError installFailure()
    {
        try {
            installer->installIfNeeded();
        } catch (const UserOnboardingError &error) {
            return error;
        }
        ADD_FAILURE() << "the installation succeeded";
        return UserOnboardingError(UserOnboardingError::Case::cursorAgentInstallFailed, {});
    }

    quorvel::testing::ScratchDir scratch;
    quorvel::testing::FakeHostedServices server;
    CursorAgentInstaller::Settings settings;
    // Optional because the installer needs settings that SetUp fills in first, and because emplace
    // can then replace it when they change.
    std::optional<CursorAgentInstaller> installer;
    QString platform;
    QString architecture;
    std::string packagePath;
    QByteArray package;
};

TEST_F(CursorAgentInstallerTest, InstallsReplacesAStaleCopyAndSkipsWhenCurrent)
{
    installPrevious("2025.01.01-old");
    EXPECT_TRUE(installer->needsInstall());
    installer->repairIfNeeded();
    const QString executable = installer->executablePath();
    EXPECT_EQ(installer->installedVersion(executable), QString::fromLatin1(CursorAgentInstaller::pinnedVersion));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(executable).constData(), &status), 0);
    // The archive stores the tool as 0644, so the execute bits come from the installer. The mask
    // 07777 keeps the set-id and sticky bits in the comparison, and they must be clear.
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    EXPECT_TRUE(QFileInfo::exists(QFileInfo(executable).path() + QStringLiteral("/index.js")));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(executable).path() + QStringLiteral("/previous-only.txt")));
    EXPECT_EQ(stagingItems(), QStringList{});

    // The count covers both repairs: the first made the one request, so the second must have
    // stopped at the version check.
    installer->repairIfNeeded();
    EXPECT_EQ(server.requestsTo(packagePath).size(), 1u);
}

// The installed tool's version is waited for as long as the tool takes to answer: a copy slow
// to start (half a minute and more) still counts as current and is not downloaded again.
TEST_F(CursorAgentInstallerTest, ASlowVersionAnswerIsWaitedForAndTheCopyStaysCurrent)
{
    installer->repairIfNeeded();
    const QString executable = installer->executablePath();
    // Overwrites the tool that was just installed, keeping its version but answering after 35
    // seconds. The test takes at least that long.
    writeInstalledFile(executable, "#!/bin/sh\nsleep 35\necho " + QByteArray(CursorAgentInstaller::pinnedVersion) + "\n",
                       readable | QFileDevice::ExeOwner);
    installer->repairIfNeeded();
    EXPECT_EQ(server.requestsTo(packagePath).size(), 1u) << "downloaded again";
}

TEST_F(CursorAgentInstallerTest, FailedAttemptsLeaveThePreviousCopyAndNoStagingItems)
{
    const struct {
        const char *name;
        std::function<void(CursorAgentInstallerTest &)> arrange;
        // Just the beginning is compared, as the rest of a message may hold details that differ
        // between runs.
        const char *messageStart;
    } cases[] = {
        {"digest mismatch", [](CursorAgentInstallerTest &t) { t.trustDigestOf("another package"); }, "SHA-256 digest of "},
        {"no digest configured", [](CursorAgentInstallerTest &t) { t.settings.expectedDigests.clear(); t.installer.emplace(t.settings); },
         "No expected SHA-256 digest"},
        {"server error", [](CursorAgentInstallerTest &t) { t.server.script(t.packagePath, 404, "missing"); },
         "curl exited with status 22"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The old copy is written anew for each case and before the arrangement, so that the
        // version check after the failure has something to find.
        installPrevious("2025.01.01-old");
        c.arrange(*this);
        const UserOnboardingError error = installFailure();
        EXPECT_EQ(error.errorCase(), UserOnboardingError::Case::cursorAgentInstallFailed);
        EXPECT_TRUE(error.message().startsWith(QLatin1String(c.messageStart))) << error.message().toStdString();
        EXPECT_EQ(installer->installedVersion(installer->executablePath()), QStringLiteral("2025.01.01-old"));
        EXPECT_EQ(stagingItems(), QStringList{});
        // Undoes the arrangement: the 404 gives way to the package, and the digest is registered
        // again, also after the map was cleared.
        SetUp();
    }
}

TEST_F(CursorAgentInstallerTest, APackageReportingAnotherVersionStaysInPlaceAndFails)
{
    package = makePackage("1999.01.01-wrong");
    // Response and digest are both renewed for the new archive, so the download passes its check
    // and the version answer is what fails.
    server.script(packagePath, 200, package.toStdString());
    trustDigestOf(package);
    const UserOnboardingError error = installFailure();
    EXPECT_EQ(error.description(), QStringLiteral("Cursor Agent installation failed: Installed Cursor Agent did not "
                                                  "report expected version 2026.05.20-2b5dd59"));
    EXPECT_EQ(installer->installedVersion(installer->executablePath()), QStringLiteral("1999.01.01-wrong"));
}

// Without the tool in the package its permissions cannot be set, and the installation says so.
TEST_F(CursorAgentInstallerTest, APackageWithoutTheToolFailsToFinalize)
{
    package = makePackage(CursorAgentInstaller::pinnedVersion, false);
    server.script(packagePath, 200, package.toStdString());
    trustDigestOf(package);
    const QString expected = QStringLiteral("Cursor Agent installation failed: Failed to finalize install: No such file or directory");
    try {
        // The repair has to throw the error on as well as log it: the catch block checks the one,
        // the log search after it the other.
        installer->repairIfNeeded();
        ADD_FAILURE() << "the repair succeeded";
    } catch (const UserOnboardingError &error) {
        EXPECT_EQ(error.description(), expected);
    }
    EXPECT_TRUE(quorvel::testing::loggedText().contains(QStringLiteral("Self-heal: Cursor Agent repair failed: ") + expected));
}

TEST(CursorAgentInstaller, PlatformAndArchitectureNames)
{
    // Both spellings of each supported processor have to lead to the same name, as the value from
    // uname differs between systems. An unknown one throws instead of falling back to a default.
    const struct {
        const char *name;
        const char *machine;
        const char *expected; // empty: unsupported
    } cases[] = {
        {"Intel", "x86_64", "x64"}, {"amd64", "AMD64", "x64"}, {"Apple silicon", "arm64", "arm64"},
        {"aarch64", "aarch64", "arm64"}, {"other", "riscv64", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.expected) {
            EXPECT_EQ(CursorAgentInstaller::architectureFor(QLatin1String(c.machine)), QLatin1String(c.expected));
        } else {
            EXPECT_THROW(CursorAgentInstaller::architectureFor(QLatin1String(c.machine)), UserOnboardingError);
        }
    }
    EXPECT_EQ(CursorAgentInstaller::platformFor(QStringLiteral("Darwin")), QStringLiteral("darwin"));
    EXPECT_EQ(CursorAgentInstaller::platformFor(QStringLiteral("Linux")), QStringLiteral("linux"));
    EXPECT_THROW(CursorAgentInstaller::platformFor(QStringLiteral("SunOS")), UserOnboardingError);
}

} // namespace
