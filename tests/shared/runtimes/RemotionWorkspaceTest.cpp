/*
 * Checks how a Remotion project is deployed into a workspace, how its command wrapper runs and how
 * npm fills its node_modules, using real files and child processes. The fixture builds a small
 * template, a folder holding node and npm, and a loopback registry that npm is pointed at through
 * its environment. Deployment comes before hydration, because npm installs from the deployed
 * manifest. The steps report trouble as log lines instead of throwing, so the tests read the
 * collected log as closely as the files. Two tests without the fixture cover reading an installed
 * version and choosing the media tools.
 */
#include "shared/runtimes/RemotionWorkspace.h"

#include "shared/runtimes/MediaToolEnvironment.h"
#include "platform/foundation/PlatformPaths.h"
#include "tests/fakes/FakeNpmRegistry.h"
#include "tests/shared/process/MediaToolTestSupport.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/FileContents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <mutex>
#include <sys/stat.h>

using namespace quorvel;
using namespace quorvel::RemotionWorkspace;
using quorvel::testing::FakeNpmRegistry;

namespace {

// Log lines of the steps, collected from whichever thread writes them.
struct CollectedLog {
    // Mutable because snapshot() is const and still has to lock it.
    mutable std::mutex mutex;
    QStringList lines;
    // The returned callback holds a plain pointer to this object, so the log must outlive the step
    // that writes to it. A test that starts a background hydration therefore waits for its end
    // before the fixture goes away.
    Log sink()
    {
        return [this](const QString &line) {
            const std::lock_guard lock(mutex);
            lines.append(line);
        };
    }
    // Hands out a copy taken under the lock, so an assertion can walk the lines while a background
    // step may still be appending.
    QStringList snapshot() const
    {
        const std::lock_guard lock(mutex);
        return lines;
    }
};

// A template project depending on "remotion" from a loopback registry that also has the media
// package, and a Node.js folder made of the system's node and npm.
class RemotionWorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The blank in the folder name is deliberate input: the paths built from it pass through a
        // shell script, npm and log lines, and a missing quote in one of them would split the path
        // in two.
        workspace = scratch.filePath(QStringLiteral("Project One"));
        templateFolder = scratch.filePath(QStringLiteral("RemotionTemplate"));
        ASSERT_TRUE(QDir().mkpath(workspace));
        quorvel::testing::writeExecutable(templateFolder + QStringLiteral("/package.json"),
                                          R"({"name": "quorvel-remotion", "private": true, "dependencies": {"remotion": "4.0.1"}})");
        quorvel::testing::writeExecutable(templateFolder + QStringLiteral("/src/Root.tsx"), "export const Root = () => null;\n");
        nodeFolder = scratch.filePath(QStringLiteral("node/bin"));
        ASSERT_TRUE(QDir().mkpath(nodeFolder));
        // node and npm lie side by side because the hydration looks for npm directly in the folder
        // its provider returns.
        ASSERT_TRUE(QFile::link(QStringLiteral("/usr/bin/node"), nodeFolder + QStringLiteral("/node")));
        // canonicalFilePath() gives an empty string when npm is not installed at that place, and
        // linking from an empty name fails, so a machine without npm stops here and not in the
        // middle of a hydration.
        ASSERT_TRUE(QFile::link(QFileInfo(QStringLiteral("/usr/lib/node_modules/npm/bin/npm-cli.js")).canonicalFilePath(),
                                nodeFolder + QStringLiteral("/npm")));
        // The "bin" entry is what makes npm create node_modules/.bin/remotion, the path the
        // wrapper script starts. Both packages carry version 4.0.1, so the media package can be
        // matched to the installed CLI.
        registry.publish(QStringLiteral("remotion"), QStringLiteral("4.0.1"), R"({"bin": {"remotion": "cli.js"}})",
                         {{QStringLiteral("cli.js"), {"#!/usr/bin/env node\nconsole.log('remotion ' + process.argv.slice(2).join(' '))\n", true}}});
        registry.publish(QStringLiteral("@remotion/media"), QStringLiteral("4.0.1"), "{}",
                         {{QStringLiteral("index.js"), {"module.exports = {};\n"}}});
    }

    // The folder is captured by value, so the provider keeps working on whichever thread calls it
    // without reaching back into the fixture.
    FolderProvider templateProvider() const
    {
        return [folder = templateFolder] { return folder; };
    }
    FolderProvider nodeProvider() const
    {
        return [folder = nodeFolder] { return folder; };
    }
    QString project() const { return projectDirectory(workspace); }

    quorvel::testing::ScratchDir scratch;
    FakeNpmRegistry registry;
    // Must stay below the registry: members are initialised in declaration order and this one
    // calls registry.url(). npm takes settings from variables that begin with npm_config_, so the
    // child processes need no configuration file.
    quorvel::testing::ScopedEnvironment registryURL{"npm_config_registry", registry.url().toUtf8()};
    QString workspace;
    QString templateFolder;
    QString nodeFolder;
    CollectedLog log;
};

// Whether a project counts as present hangs on its package.json alone. Four deployments run in a
// row, and the log comparison at the end expects exactly one line from each, in that order.
TEST_F(RemotionWorkspaceTest, DeploymentKeepsAProjectWithItsManifestAndReplacesOneWithout)
{
    deployRemotionWorkspace(workspace, templateProvider(), log.sink());
    EXPECT_EQ(quorvel::testing::fileBytes(project() + QStringLiteral("/src/Root.tsx")), "export const Root = () => null;\n");

    // A changed template never overwrites a deployed project.
    quorvel::testing::writeExecutable(templateFolder + QStringLiteral("/src/Root.tsx"), "changed\n");
    deployRemotionWorkspace(workspace, templateProvider(), log.sink());
    EXPECT_EQ(quorvel::testing::fileBytes(project() + QStringLiteral("/src/Root.tsx")), "export const Root = () => null;\n");

    // Only the manifest goes, while src/Root.tsx stays behind. The next deployment must take this
    // as an incomplete project and replace it, which shows in Root.tsx now holding the changed
    // template text.
    QFile::remove(project() + QStringLiteral("/package.json"));
    deployRemotionWorkspace(workspace, templateProvider(), log.sink());
    EXPECT_EQ(quorvel::testing::fileBytes(project() + QStringLiteral("/src/Root.tsx")), "changed\n");

    // An exception from the template provider has to end inside the deployment as a log line; one
    // that got out would fail the test here.
    deployRemotionWorkspace(scratch.filePath(QStringLiteral("Other")), [] () -> QString { throw std::runtime_error("no template"); },
                            log.sink());
    EXPECT_EQ(log.snapshot(), (QStringList{QStringLiteral("Deployed Remotion workspace to ") + project(),
                                           QStringLiteral("Remotion workspace already present at ") + project(),
                                           QStringLiteral("Deployed Remotion workspace to ") + project(),
                                           QStringLiteral("Failed to deploy Remotion workspace: no template")}));
}

// Runs the deployed script as a program twice, first without a CLI in node_modules and then with
// one, and checks exit status, output and error text.
TEST_F(RemotionWorkspaceTest, TheWrapperRunsTheProjectsCLIOrExplainsWhatIsMissing)
{
    deployRemotionWrapperScript(workspace, log.sink());
    const QString wrapper = workspace + QStringLiteral("/.quorvel/bin/remotion");
    EXPECT_EQ(QString::fromUtf8(quorvel::testing::fileBytes(wrapper)), wrapperScriptText());
    EXPECT_FALSE(wrapperScriptText().endsWith(QLatin1Char('\n')));
    struct stat fileStatus {};
    ASSERT_EQ(::stat(QFile::encodeName(wrapper).constData(), &fileStatus), 0);
    // The mask drops the file type bits but keeps setuid, setgid and sticky, so the comparison
    // asks for exactly rwxr-xr-x and nothing more. The script is started directly below and needs
    // its execute bits.
    EXPECT_EQ(fileStatus.st_mode & 07777, 0755u);
    EXPECT_EQ(log.snapshot(), QStringList{QStringLiteral("Deployed Remotion wrapper script to ") + wrapper});

    const auto runWrapper = [&](const QStringList &arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUORVEL_PROJECT_DIR"), workspace);
        environment.insert(QStringLiteral("QUORVEL_NODE"), nodeFolder + QStringLiteral("/node"));
        process.setProcessEnvironment(environment);
        // Starts in the scratch folder, not in the project, so the working directory printed later
        // can match the project only if the wrapper changed into it.
        process.setWorkingDirectory(scratch.path());
        process.start(wrapper, arguments);
        EXPECT_TRUE(process.waitForFinished(30000));
        return std::make_tuple(process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                               QString::fromUtf8(process.readAllStandardError()));
    };
    // The project has not been deployed or hydrated at this point, so the wrapper finds no CLI. It
    // has to end with status 1 and name the full path it looked for.
    const auto [missingStatus, missingOut, missingError] = runWrapper({QStringLiteral("render")});
    EXPECT_EQ(missingStatus, 1);
    EXPECT_TRUE(missingError.startsWith(QStringLiteral("Quorvel Remotion CLI is missing at ") + project()
                                        + QStringLiteral("/node_modules/.bin/remotion.")))
        << missingError.toStdString();

    // A shell script takes the place of the CLI and prints its working directory and its arguments
    // joined by blanks: "render" and "a b" come out as "render a b" after the project path.
    quorvel::testing::writeExecutable(project() + QStringLiteral("/node_modules/.bin/remotion"),
                                      "#!/bin/sh\necho \"$(pwd) $*\"\n");
    const auto [exitStatus, out, error] = runWrapper({QStringLiteral("render"), QStringLiteral("a b")});
    EXPECT_EQ(exitStatus, 0) << error.toStdString();
    EXPECT_EQ(out, project() + QStringLiteral(" render a b\n"));
}

// Covers a whole hydration from a half-finished node_modules to both packages being installed,
// then a second one that has nothing to do.
TEST_F(RemotionWorkspaceTest, HydrationInstallsTheCLIThenTheMatchingMediaPackageWithoutSaving)
{
    deployRemotionWorkspace(workspace, templateProvider(), log.sink());
    // A cut-off earlier install without the CLI is cleared first.
    quorvel::testing::writeExecutable(project() + QStringLiteral("/node_modules/leftover/index.js"), "partial\n");
    // Returns after the installation has ended, so the files can be checked straight away. The two
    // minutes are the limit handed to the hydration, not an expected duration.
    runRemotionHydration(workspace, nodeProvider(), log.sink(), std::chrono::minutes(2));

    // A failing npm would not throw but leave a line in the log, so the absence of "Failed" is
    // checked first to make a later missing file easier to explain.
    EXPECT_EQ(log.snapshot().filter(QStringLiteral("Failed")), QStringList{});
    EXPECT_TRUE(QFileInfo(project() + QStringLiteral("/node_modules/.bin/remotion")).isExecutable());
    EXPECT_TRUE(QFileInfo::exists(project() + QStringLiteral("/node_modules/@remotion/media/index.js")));
    EXPECT_FALSE(QFileInfo::exists(project() + QStringLiteral("/node_modules/leftover")));
    EXPECT_EQ(installedRemotionVersion(project()), QStringLiteral("4.0.1"));
    const QJsonObject dependencies =
        QJsonDocument::fromJson(quorvel::testing::fileBytes(project() + QStringLiteral("/package.json"))).object().value(QStringLiteral("dependencies")).toObject();
    // The media package is on disk by now, yet the manifest still lists "remotion" alone: the
    // second installation must leave package.json as the template had it.
    EXPECT_EQ(dependencies.keys(), QStringList{QStringLiteral("remotion")});
    EXPECT_TRUE(QFileInfo(workspace + QStringLiteral("/.quorvel/npm-cache")).isDir());

    // Hydrated: nothing is asked of npm or the registry again.
    const qsizetype served = registry.requestedPaths().size();
    runRemotionHydration(workspace, nodeProvider(), log.sink(), std::chrono::minutes(2));
    EXPECT_EQ(registry.requestedPaths().size(), served);
}

// Uses the number of tarball downloads as proof of how many installations took place, then drives
// the two ways in which Node.js or npm can be missing.
TEST_F(RemotionWorkspaceTest, BackgroundHydrationRunsOncePerProjectAndReportsWhatItCannotDo)
{
    deployRemotionWorkspace(workspace, templateProvider(), log.sink());
    // With true as the second argument no hydration may be under way after the call.
    hydrateRemotionWorkspaceIfNeeded(workspace, true, nodeProvider(), log.sink(), std::chrono::minutes(2));
    EXPECT_FALSE(isRemotionHydrationInFlight(workspace));

    hydrateRemotionWorkspaceIfNeeded(workspace, false, nodeProvider(), log.sink(), std::chrono::minutes(2));
    // The same project with a trailing slash. It must count as the one already started, otherwise
    // two npm processes would write into one node_modules and the downloads counted below would be
    // 2.
    hydrateRemotionWorkspaceIfNeeded(workspace + QStringLiteral("/"), false, nodeProvider(), log.sink(), std::chrono::minutes(2));
    // The wait has to come before the counts, and it also keeps the background step from writing
    // to the log after the fixture is destroyed.
    ASSERT_TRUE(quorvel::testing::eventually([&] { return !isRemotionHydrationInFlight(workspace); }, std::chrono::minutes(2)));
    EXPECT_EQ(registry.tarballDownloads(QStringLiteral("remotion")), 1);
    EXPECT_EQ(registry.tarballDownloads(QStringLiteral("@remotion/media")), 1);

    const QString other = scratch.filePath(QStringLiteral("Project Two"));
    deployRemotionWorkspace(other, templateProvider(), log.sink());
    runRemotionHydration(other, [] () -> QString { throw std::runtime_error("Node.js runtime not found."); }, log.sink(),
                         std::chrono::minutes(2));
    // Here the provider succeeds, but its folder holds no npm. The hydration is skipped with the
    // path it tried, "empty/npm" below the scratch folder.
    runRemotionHydration(other, [&] { return scratch.filePath(QStringLiteral("empty")); }, log.sink(), std::chrono::minutes(2));
    const QStringList lines = log.snapshot();
    EXPECT_TRUE(lines.contains(QStringLiteral("Could not resolve bundled Node.js for Remotion hydration: Node.js runtime not found.")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Bundled npm executable not found at ") + scratch.filePath(QStringLiteral("empty/npm"))
                               + QStringLiteral(" — skipping Remotion hydration")));
}

// A version counts only when it is a JSON string with something left after trimming; a missing
// file, a number, blanks or broken JSON give no value and no error.
TEST(RemotionWorkspace, InstalledRemotionVersion)
{
    quorvel::testing::ScratchDir scratch;
    const struct {
        const char *name;
        // No value means that no package.json is written, which is different from a file with
        // unusable content.
        std::optional<QByteArray> manifest;
        std::optional<QString> expected;
    } cases[] = {
        {"no manifest", std::nullopt, std::nullopt},
        {"trimmed text", QByteArray(R"({"version": " 4.0.2\n"})"), QStringLiteral("4.0.2")},
        {"no version", QByteArray(R"({"name": "remotion"})"), std::nullopt},
        {"a number", QByteArray(R"({"version": 4})"), std::nullopt},
        {"blank", QByteArray(R"({"version": "  "})"), std::nullopt},
        {"not JSON", QByteArray("version=4"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The case name doubles as the project folder, so one case cannot see the manifest of
        // another.
        const QString project = scratch.filePath(QLatin1String(c.name));
        if (c.manifest)
            quorvel::testing::writeExecutable(project + QStringLiteral("/node_modules/remotion/package.json"), *c.manifest);
        EXPECT_EQ(installedRemotionVersion(project), c.expected);
    }
    // These are the names Node.js itself uses for the two processor types, as in process.arch.
    EXPECT_TRUE(hostNodeArchitecture() == QLatin1String("x64") || hostNodeArchitecture() == QLatin1String("arm64"));
}

// Looks at the result twice: with no tool to be found, where both variables are to be cleared with
// a warning, and with a managed ffmpeg, where just ffprobe remains missing.
TEST(MediaToolEnvironment, ManagedToolsOrClearedVariablesWithWarnings)
{
    quorvel::testing::ScratchDir scratch;
    quorvel::testing::ScopedEnvironment noResources("QUORVEL_APP_RESOURCES_DIR", std::nullopt);
    // Points the search for system tools at a folder that this test does not create, so an ffmpeg
    // installed on the machine cannot change the outcome.
    quorvel::testing::ScopedSystemToolDirectory systemTools(scratch.filePath(QStringLiteral("no-system-tools")));
    const MediaToolEnvironment none = mediaToolEnvironment();
    EXPECT_EQ(none.unsetKeys, (QStringList{QStringLiteral("FFMPEG_PATH"), QStringLiteral("FFPROBE_PATH")}));
    EXPECT_TRUE(none.pathEntries.isEmpty());
    EXPECT_TRUE(none.environment.isEmpty());
    EXPECT_EQ(none.warnings,
              (QStringList{QStringLiteral("Bundled ffmpeg was not found; cleared any inherited FFMPEG_PATH so the agent fails "
                                          "loudly instead of using a system build."),
                           QStringLiteral("Bundled ffprobe was not found; cleared any inherited FFPROBE_PATH so the agent fails "
                                          "loudly instead of using a system build.")}));

    // An inherited variable is never a candidate; the managed runtimes are.
    quorvel::testing::ScopedEnvironment inherited("FFMPEG_PATH", QByteArray("/usr/bin/ffmpeg"));
    const QString managed = PlatformPaths::quorvelSupportDirectory() + QStringLiteral("/runtimes/ffmpeg/ffmpeg");
    quorvel::testing::writeExecutable(managed);
    const MediaToolEnvironment some = mediaToolEnvironment();
    // The file lies in the support folder and not in the scratch folder, so it is removed before
    // the checks. They compare path text only and do not need it any more.
    QFile::remove(managed);
    EXPECT_EQ(some.environment, (QMap<QString, QString>{{QStringLiteral("FFMPEG_PATH"), managed}}));
    EXPECT_EQ(some.pathEntries, QStringList{QFileInfo(managed).path()});
    EXPECT_EQ(some.unsetKeys, QStringList{QStringLiteral("FFPROBE_PATH")});
}

} // namespace
