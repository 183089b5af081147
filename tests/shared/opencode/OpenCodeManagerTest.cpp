/*
 * Runs OpenCodeManager against a fake opencode server and checks what a launch leaves behind: the
 * arguments and environment the server recorded, the files in the workspace, the processes and the
 * log lines. A test first shapes the fixture's environment, resources or workspace, then makes a
 * manager and runs its start, because the launch reads that setup. Failing starts go through
 * startError or startFailure, which turn the exception into a value to compare. Two logs are
 * consulted: the application log is polled until a text appears, while the manager's diagnostic
 * log is written from a queue and is read after OpenCodeDiagnostics::flush(). Waits that need the
 * manager's own coroutines to go on use processEventsUntil; plain polling with eventually serves
 * files and processes that change by themselves.
 */
#include "tests/shared/opencode/OpenCodeManagerTestSupport.h"

#include "platform/foundation/FileOps.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/ProcessRole.h"
#include "platform/process/ProcessTable.h"
#include "shared/config/StandardDefaults.h"
#include "shared/opencode/OpenCodeClient.h"
#include "shared/opencode/OpenCodeDiagnostics.h"
#include "shared/process/LoggingService.h"
#include "shared/runtimes/WorkspacePythonEnvironment.h"
#include "tests/testkit/FileContents.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sys/stat.h>

namespace quorvel::testing {
namespace {

// A killed process keeps its entry in the process table as a zombie until its parent collects it,
// so a zombie counts as gone here. Looking for a missing entry alone would make the tests depend
// on how soon that collection happens.
bool processIsGone(pid_t pid)
{
    const auto entry = ProcessTable::entry(pid);
    return !entry || entry->isZombie();
}

// Runs a start to its end and hands back the OpenCodeError it threw, so that a test can compare
// kind and description. An exception of another type is not caught here and fails the calling
// test; startFailure is the helper for starts that pass on such errors.
OpenCodeError startError(OpenCodeManager &manager, const QString &workspace, std::optional<QString> resume = std::nullopt)
{
    try {
        runTask(manager.start(workspace, std::move(resume)));
    } catch (const OpenCodeError &error) {
        return error;
    }
    // ADD_FAILURE records the failure without leaving the function, so a value still has to be
    // returned. The test is already marked as failed by then, even if it goes on to expect
    // processNotRunning.
    ADD_FAILURE() << "start succeeded";
    return OpenCodeError::processNotRunning();
}

// The description of whatever the start failed with: its own errors and those it passes on.
QString startFailure(OpenCodeManager &manager, const QString &workspace)
{
    try {
        runTask(manager.start(workspace, std::nullopt));
    } catch (const OpenCodeError &error) {
        // This handler stands before the general one so that the manager's own errors give their
        // description() and not what().
        return error.description();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    ADD_FAILURE() << "start succeeded";
    return {};
}

bool applicationLogContains(const QString &text)
{
    // Reads the whole log file again on each try. A line written earlier by the same process also
    // satisfies the search, so a text that must belong to one launch needs something of that
    // launch in it, such as its PID or model.
    return eventually([&] { return fileBytes(LoggingService::logFilePath()).contains(text.toUtf8()); });
}

using OpenCodeManagerTest = OpenCodeManagerFixture;

TEST_F(OpenCodeManagerTest, LaunchesTheServerWithItsArgumentsEnvironmentAndPasswordThenStopsIt)
{
    // Both launcher variables are put into the environment the server would inherit; the checks
    // further down expect them to be missing from what the server received.
    env.set("QUORVEL_OPENCODE_LAUNCHER_URL", "http://127.0.0.1:9/launcher");
    env.set("QUORVEL_OPENCODE_LAUNCHER_TOKEN", "launcher-token");
    manager = makeManager();
    runTask(manager->start(workspace, std::nullopt));

    ASSERT_TRUE(manager->isRunning());
    ASSERT_TRUE(manager->currentSessionId());
    // The folder is compared by where it leads, not by its spelling: "Workspace/sub/.." leads back
    // to the workspace and counts as bound, while the scratch folder does not.
    EXPECT_TRUE(manager->isBound(workspace + QStringLiteral("/sub/..")));
    EXPECT_FALSE(manager->isBound(scratch.path()));
    EXPECT_TRUE(runTask(manager->verifyHealth()));
    const nlohmann::json launched = record();
    ASSERT_TRUE(launched.is_object());
    // Six entries: the executable's own path, which differs between machines and is left out of
    // the comparison, and the five arguments after it. The port is the one the manager reports,
    // since it is chosen at launch.
    const std::vector<std::string> argv = launched["argv"];
    ASSERT_EQ(argv.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.end()),
              (std::vector<std::string>{"serve", "--port", std::to_string(manager->port()), "--hostname", "127.0.0.1"}));
    EXPECT_EQ(launched["cwd"], workspace.toStdString());
    // The server inherits the three standard streams and no other descriptor, so files and sockets
    // open in the launching process do not stay open through it.
    EXPECT_EQ(launched["fds"], (std::vector<int>{0, 1, 2}));

    const nlohmann::json &serverEnv = launched["env"];
    const std::string password = serverEnv.value("OPENCODE_SERVER_PASSWORD", "");
    // The password is 64 lowercase hexadecimal digits. The next check ties it to the one the
    // manager's client uses; were the two to differ, the server would refuse the manager's own
    // requests.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(QString::fromStdString(password)).hasMatch());
    EXPECT_EQ(password, manager->openCodePassword().value_or(QString()).toStdString());
    const std::string ws = workspace.toStdString();
    // The data, configuration, cache, state and home folders all lie in the workspace, so a server
    // shares none of them with a server of another workspace or with the user's own home.
    EXPECT_EQ(serverEnv["XDG_DATA_HOME"], ws + "/.opencode_data");
    EXPECT_EQ(serverEnv["XDG_CONFIG_HOME"], ws + "/.opencode_config");
    EXPECT_EQ(serverEnv["XDG_CACHE_HOME"], ws + "/.opencode_cache");
    EXPECT_EQ(serverEnv["XDG_STATE_HOME"], ws + "/.opencode_state");
    EXPECT_EQ(serverEnv["HOME"], ws + "/.opencode_home");
    EXPECT_EQ(serverEnv["OPENCODE_CONFIG_PATH"], ws + "/opencode.json");
    EXPECT_EQ(serverEnv["QUORVEL_API_KEY"], "qvk_test-product-key");
    EXPECT_EQ(serverEnv["QUORVEL_LOCAL_API"], "http://localhost:48123");
    EXPECT_EQ(serverEnv["QUORVEL_LOCAL_SECRET"], "local-secret");
    EXPECT_FALSE(serverEnv.contains("QUORVEL_OPENCODE_LAUNCHER_URL"));
    EXPECT_FALSE(serverEnv.contains("QUORVEL_OPENCODE_LAUNCHER_TOKEN"));
    // This variable and the runtime configuration path belong to a Final Cut launch; a default
    // workspace must not get them.
    EXPECT_FALSE(serverEnv.contains("OTUI_NO_NATIVE_RENDER"));
    EXPECT_FALSE(serverEnv.contains("QUORVEL_RUNTIME_CONFIG_PATH"));
    // Node.js first, then the base entries, ahead of the inherited PATH (Python and media tools may come before).
    EXPECT_TRUE(QString::fromStdString(serverEnv.value("PATH", ""))
                    .contains(PlatformPaths::quorvelSupportDirectory()
                              + QStringLiteral("/runtimes/node/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin")));

    // The default profile's tools, skills and prompt are in place; no bridge file.
    EXPECT_TRUE(QFileInfo::exists(workspace + QStringLiteral("/.opencode/tools/edit_draft.js")));
    EXPECT_TRUE(QFileInfo::exists(workspace + QStringLiteral("/.opencode/skills/generate-tools-guide/SKILL.md")));
    EXPECT_TRUE(QFileInfo::exists(workspace + QStringLiteral("/.quorvel/tools/generate.js")));
    EXPECT_FALSE(QFileInfo::exists(workspace + QStringLiteral("/.quorvel/tools/discover_fcp_assets.js")));
    EXPECT_TRUE(QFileInfo::exists(workspace + QStringLiteral("/.opencode/prompt/anthropic.txt")));
    EXPECT_FALSE(QFileInfo::exists(workspace + QStringLiteral("/.opencode/quorvel-runtime.json")));

    // The PID has to be taken before the stop, because inFlightProcessPID() answers 0 afterwards
    // and there would be nothing left to look up.
    const pid_t pid = manager->inFlightProcessPID();
    runTask(manager->stop());
    EXPECT_FALSE(manager->isRunning());
    EXPECT_EQ(manager->inFlightProcessPID(), 0);
    EXPECT_FALSE(manager->currentSessionId());
    EXPECT_TRUE(processIsGone(pid));
    // The diagnostic lines are written from a queue. Without the flush the last ones, such as
    // stop.complete, might not be in the file yet when it is read.
    OpenCodeDiagnostics::flush();
    const QByteArray log = managerLog();
    for (const char *line : {"spawn.prepare project=", "environment.keys=", "environment.redacted=",
                             "\"OPENCODE_SERVER_PASSWORD\":\"<redacted>\"", "process.spawn.policy name=full_private",
                             "process.spawned pid=", "client.initialized baseURL=http://127.0.0.1:", "basic_auth=enabled",
                             "health.begin timeout=25.0 interval=0.5", "health.success", "session.create.success id=",
                             "stop.begin child_pid=", "stop.complete"})
        EXPECT_TRUE(log.contains(line)) << line;
    // The redacted entry above shows that the variable was logged; this makes sure that its value
    // did not slip into another line of the same log.
    EXPECT_FALSE(log.contains(QByteArray::fromStdString(password)));
    EXPECT_TRUE(fileBytes(diagnosticsFolder() + QStringLiteral("/opencode-child.stdout.log")).contains("fake opencode serve starting"));
    EXPECT_TRUE(fileBytes(diagnosticsFolder() + QStringLiteral("/opencode-child.stderr.log")).contains("stderr line two"));
    EXPECT_TRUE(manager->recentStderrLines().contains(QStringLiteral("fake opencode: stderr line two")));
}

// A workspace takes exactly the listed support files; another module among the tools is passed
// over with a word.
TEST_F(OpenCodeManagerTest, TheToolCoreArrivesAsItsListedFilesAndAnyOtherModuleIsSkipped)
{
    // Placed in the resources before the start, since that is when the tools are copied. The file
    // has the extension of a tool, so its ending alone would not keep it out.
    writeText(resources + QStringLiteral("/OpenCodeTools/utils_errors.js"), "// a part of the core\n");
    manager = makeManager();
    runTask(manager->start(workspace, std::nullopt));

    // The folder's whole listing is compared, sorted by name, so one file too many fails as surely
    // as a missing one.
    EXPECT_EQ(QDir(workspace + QStringLiteral("/.opencode/tool-support")).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("elevenlabs_proxy_core.js"), QStringLiteral("utils.js")}));
    EXPECT_TRUE(applicationLogContains(QStringLiteral("[OpenCodeManager] ⏭️ Skipping non-tool OpenCode resource: utils_errors.js")));
}

// The counterpart of the default launch above: the Final Cut profile has its own variables, tools
// and skills, and what belongs to the default profile must be absent.
TEST_F(OpenCodeManagerTest, FinalCutWorkspaceGetsItsToolsVariablesAndAPrivateRuntimeBridge)
{
    makeFinalCutWorkspace();
    // A skill of the default profile left from before. The launch has to remove its folder, not
    // merely refrain from copying it, which the check for the missing folder below shows.
    writeText(workspace + QStringLiteral("/.opencode/skills/generate-tools-guide/SKILL.md"), "# old\n");
    manager = makeManager();
    // Set before the start, because the server's environment is fixed once its process exists. The
    // extra variable is expected to arrive beside the manager's own.
    manager->setFinalCutRuntimeEnvironment({{QStringLiteral("QUORVEL_EXTRA"), QStringLiteral("1")}});
    runTask(manager->start(workspace, std::nullopt));

    const nlohmann::json serverEnv = record()["env"];
    const std::string ws = workspace.toStdString();
    EXPECT_EQ(serverEnv["OTUI_NO_NATIVE_RENDER"], "1");
    // TMPDIR ends with a slash and BUN_TMPDIR does not, although both name the same folder. The
    // comparison is exact, so the two spellings must be kept.
    EXPECT_EQ(serverEnv["TMPDIR"], ws + "/.opencode_tmp/");
    EXPECT_EQ(serverEnv["BUN_TMPDIR"], ws + "/.opencode_tmp");
    EXPECT_EQ(serverEnv["BUN_INSTALL"], ws + "/.opencode_tmp/bun-install");
    EXPECT_EQ(serverEnv["QUORVEL_WORKSPACE_PATH"], ws);
    EXPECT_EQ(serverEnv["QUORVEL_RUNTIME_CONFIG_PATH"], ws + "/.opencode/quorvel-runtime.json");
    EXPECT_EQ(serverEnv["QUORVEL_SKILLS_DIR"], ws + "/.quorvel/skills");
    EXPECT_EQ(serverEnv["QUORVEL_REMOTION_DIR"], ws + "/.quorvel/remotion");
    EXPECT_EQ(serverEnv["QUORVEL_EXTRA"], "1");

    EXPECT_TRUE(QFileInfo::exists(workspace + QStringLiteral("/.opencode/tools/propose_fcpxml_project.js")));
    EXPECT_FALSE(QFileInfo::exists(workspace + QStringLiteral("/.opencode/tools/edit_draft.js")));
    EXPECT_TRUE(QFileInfo::exists(workspace + QStringLiteral("/.opencode/tool-support/fcpxml_identity.py")));
    EXPECT_TRUE(QFileInfo::exists(workspace + QStringLiteral("/.opencode/skills/editing/SKILL.md")));
    EXPECT_FALSE(QFileInfo::exists(workspace + QStringLiteral("/.opencode/skills/generate-tools-guide")));
    EXPECT_FALSE(QFileInfo::exists(workspace + QStringLiteral("/.quorvel/tools/generate.js")));
    EXPECT_FALSE(QFileInfo::exists(workspace + QStringLiteral("/.quorvel/tools/GenerateToolsAgent.json")));
    // OpenCode's plugin package is in place, so the server installs nothing: in the workspace
    // whole, and its lock files in the server's configuration folder.
    EXPECT_TRUE(QFileInfo::exists(workspace + QStringLiteral("/.opencode/node_modules/@opencode-ai/plugin/package.json")));
    // These three files must be in both places with the same content: under .opencode, next to the
    // package they describe, and under .opencode_config/opencode, which is where the server looks
    // for its configuration.
    for (const char *name : {"package.json", "package-lock.json", "node_modules/.package-lock.json"}) {
        EXPECT_EQ(fileBytes(workspace + QStringLiteral("/.opencode/") + QLatin1String(name)), "{\"lock\":1}\n") << name;
        EXPECT_EQ(fileBytes(workspace + QStringLiteral("/.opencode_config/opencode/") + QLatin1String(name)), "{\"lock\":1}\n")
            << name;
    }

    const QString bridge = workspace + QStringLiteral("/.opencode/quorvel-runtime.json");
    struct stat info {};
    // Asks the system for the mode directly. The bridge holds the local secret, so its permission
    // bits must be exactly 0600: reading and writing for the owner, nothing for group and others.
    ASSERT_EQ(::stat(QFile::encodeName(bridge).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const nlohmann::json bridgeJSON = nlohmann::json::parse(fileBytes(bridge).toStdString());
    EXPECT_EQ(bridgeJSON["local_api"], "http://localhost:48123");
    EXPECT_EQ(bridgeJSON["workspace_path"], ws);
    EXPECT_EQ(bridgeJSON["local_secret"], "local-secret");
}

// An agent replaced a folder the launch writes into with a link to a folder of the user's outside
// the workspace: the instructions, the runtime bridge with its secret, the tools and the Remotion
// project land in a real folder in its place, and the outside folder ends exactly as it was.
TEST_F(OpenCodeManagerTest, PreparationReplacesPlantedLinksAndWritesNothingOutside)
{
    makeFinalCutWorkspace();
    // The outside folder already has entries under names a launch writes itself, package.json and
    // a tools folder among them. Writing through a planted link would therefore overwrite or add
    // something here, and the listing would show it.
    const QString outside = scratch.filePath(QStringLiteral("outside"));
    writeText(outside + QStringLiteral("/package.json"), R"({"name":"not ours"})");
    writeText(outside + QStringLiteral("/src/transitions/registry.ts"), "// the user's\n");
    writeText(outside + QStringLiteral("/tools/keep.js"), "// the user's\n");
    // Maps each path below the outside folder to its content, hidden entries included, with a
    // marker in place of content for folders. Comparing two such maps finds files that were added,
    // removed or changed, and new empty folders as well.
    const auto listing = [&] {
        QMap<QString, QByteArray> items;
        QDirIterator it(outside, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            items.insert(QDir(outside).relativeFilePath(path), QFileInfo(path).isDir() ? QByteArray("<folder>") : fileBytes(path));
        }
        return items;
    };
    const QMap<QString, QByteArray> before = listing();
    // No npm: the dependency hydration, which runs on after the start, ends at once.
    QFile::remove(nodeBin() + QStringLiteral("/npm"));
    const auto hydrationsEnded = [] { return fileBytes(LoggingService::logFilePath()).count("Bundled npm executable not found"); };
    // The log may already hold such lines from earlier tests of this process, so the loop counts
    // from this number. With 2 lines before, the third launch waits until there are 5.
    const qsizetype hydrationsBefore = hydrationsEnded();
    qsizetype launches = 0;
    // The order matters: ".quorvel/remotion" is planted inside the real ".quorvel" folder that the
    // launch before it put in place of the link.
    for (const char *planted : {".opencode", ".quorvel", ".quorvel/remotion", ".opencode_data"}) {
        SCOPED_TRACE(planted);
        const QString linked = workspace + QLatin1Char('/') + QLatin1String(planted);
        // The launch before may have left a real folder under this name, and QFile::link does not
        // replace an existing entry.
        FileOps::removeItem(linked, true);
        ASSERT_TRUE(QFile::link(outside, linked));
        manager = makeManager();
        runTask(manager->start(workspace, std::nullopt));
        runTask(manager->stop());
        ++launches;
        // The hydration outlives the start and also the stop, so its end has to be awaited here.
        // Otherwise it might write while the listing is taken or after the next link is planted.
        EXPECT_TRUE(eventually([&] { return hydrationsEnded() >= hydrationsBefore + launches; }));
        // The launch's diagnostic lines are written from a queue: they land before the next link
        // is planted, and the listing sees them.
        OpenCodeDiagnostics::flush();
        EXPECT_EQ(listing(), before);
        // An unchanged outside folder would also result from a launch that left the link alone and
        // wrote nothing, so the path itself must now be a real folder.
        EXPECT_FALSE(QFileInfo(linked).isSymLink());
        EXPECT_TRUE(QFileInfo(linked).isDir());
        for (const char *written : {".opencode/quorvel-runtime.json", ".opencode/quorvel-instructions.md",
                                    ".quorvel/remotion/src/index.ts", ".quorvel/tools/fcp_captions_workflow.js"}) {
            // Existence alone would also accept a file reached through a link that leads out of
            // the workspace; the inside check rules that out.
            const QString path = workspace + QLatin1Char('/') + QLatin1String(written);
            EXPECT_TRUE(Paths::isInside(path, workspace) && QFileInfo::exists(path)) << written;
        }
    }
}

// A missing shared runtime must not cost the user the agent: the start succeeds, a notice goes to
// the log, and no half-made environment folder stays in the workspace.
TEST_F(OpenCodeManagerTest, FinalCutLaunchWithoutTheSharedPythonRuntimeGoesOnWithANotice)
{
    makeFinalCutWorkspace();
    manager = makeManager();
    runTask(manager->start(workspace, std::nullopt));

    EXPECT_TRUE(manager->isRunning());
    // The expected text stops before the path, which depends on the machine's support folder.
    EXPECT_TRUE(applicationLogContains(QStringLiteral("[OpenCodeManager] Workspace Python venv not provisioned yet: "
                                                      "Shared managed Python runtime is not available at ")));
    EXPECT_FALSE(QFileInfo::exists(WorkspacePython::workspaceVenvDirectory(workspace)));
}

TEST_F(OpenCodeManagerTest, FinalCutLaunchWaitsForTheWorkspacePythonEnvironmentAndRunsTheServerInIt)
{
    // The shared runtime as onboarding lays it out: a copied python3 beside a link to the
    // system's standard library.
    const QString system = QFileInfo(QStringLiteral("/usr/bin/python3")).canonicalFilePath();
    // The managed executable lies in the runtime's bin folder, so that folder followed by "/.." is
    // the runtime's root.
    const QString runtime = QFileInfo(WorkspacePython::managedPythonExecutable()).absolutePath() + QStringLiteral("/..");
    // The runtime is the process's, in its support folder: gone again after, for the tests without one.
    const auto removeRuntime = qScopeGuard([&] { QDir(runtime).removeRecursively(); });
    // The assertions from here on leave the function when they fail. The guard above is already
    // set by then, so a runtime that was only partly built is removed as well.
    ASSERT_TRUE(QDir().mkpath(runtime + QStringLiteral("/bin")));
    ASSERT_TRUE(QDir().mkpath(runtime + QStringLiteral("/lib")));
    ASSERT_TRUE(QFile::copy(system, WorkspacePython::managedPythonExecutable()));
    // The library folder bears the name of the resolved executable: if /usr/bin/python3 leads to a
    // file named python3.12, the link is lib/python3.12 and points to /usr/lib/python3.12. A
    // copied interpreter looks for its library beside itself under that name.
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/lib/") + QFileInfo(system).fileName(),
                            runtime + QStringLiteral("/lib/") + QFileInfo(system).fileName()));
    makeFinalCutWorkspace();
    manager = makeManager();
    runTask(manager->start(workspace, std::nullopt));

    // Checked without waiting, since the start may return only after the environment is ready. A
    // server launched sooner would run without it.
    ASSERT_TRUE(WorkspacePython::isWorkspacePythonVenvReady(workspace));
    const nlohmann::json serverEnv = record()["env"];
    EXPECT_EQ(serverEnv["VIRTUAL_ENV"], WorkspacePython::workspaceVenvDirectory(workspace).toStdString());
    // The colon after the folder makes sure that it is a whole entry of PATH and not merely the
    // beginning of a longer one.
    EXPECT_TRUE(QString::fromStdString(serverEnv["PATH"]).contains(WorkspacePython::workspaceVenvBinDirectory(workspace) + u':'));
}

TEST_F(OpenCodeManagerTest, ServerThatExitsEarlyFailsTheHealthWaitQuicklyAndIsReported)
{
    env.set("FAKE_OPENCODE_MODE", "exit-early");
    manager = makeManager();
    // A steady clock is used because a correction of the system time during the wait would falsify
    // the measured span.
    const auto begin = std::chrono::steady_clock::now();
    const OpenCodeError error = startError(*manager, workspace);
    const auto took = std::chrono::steady_clock::now() - begin;

    EXPECT_EQ(error.description(), QStringLiteral("Health check failed: Process terminated unexpectedly"));
    // The wait ends with the process, not at its 25 s limit (the margin holds on a crowded machine).
    EXPECT_LT(took, std::chrono::seconds(15));
    EXPECT_FALSE(manager->isRunning());
    EXPECT_EQ(manager->inFlightProcessPID(), 0);
    // The caller gets the failed health check, while lastError() keeps the reason beneath it, that
    // the process was not running. The two are meant to differ.
    ASSERT_TRUE(manager->lastError());
    EXPECT_EQ(manager->lastError()->kind(), OpenCodeError::Case::processNotRunning);
    // The server exited by itself with code 3. Compare the watcher test further down, where a
    // SIGKILL does count as a likely lack of memory.
    EXPECT_FALSE(manager->lastTerminationWasLikelyOOM());
    OpenCodeDiagnostics::flush(); // the output reaches its file from the diagnostics queue
    EXPECT_TRUE(fileBytes(diagnosticsFolder() + QStringLiteral("/opencode-child.stderr.log")).contains("fake failure before listening"));
    // The death is noticed after the whole pause that follows the failed attempt, never sooner.
    const QByteArray lines = managerLog();
    const QByteArray key = "health.process_terminated elapsed=";
    const qsizetype mark = lines.indexOf(key);
    ASSERT_GE(mark, 0);
    const qsizetype from = mark + key.size();
    const QByteArray elapsed = lines.mid(from, lines.indexOf(' ', from) - from);
    // The bound is the pause of 0.5 s between two health attempts. The first attempt comes before
    // the process is looked at, so a smaller number would mean that the pause was cut short.
    EXPECT_GE(elapsed.toDouble(), 0.5) << elapsed.constData();
    // A wait status keeps the exit code in its second byte, so code 3 gives 3 * 256, which is
    // 0x300.
    EXPECT_TRUE(applicationLogContains(QStringLiteral("[OpenCodeManager] Process exited with code 3 (rawStatus=0x300)")));
    // The message keeps its own tag after the category column, as every tagged component writes it.
    EXPECT_TRUE(applicationLogContains(
        QStringLiteral("[INFO] [OpenCodeManager] [OpenCodeManager] Process exited with code 3 (rawStatus=0x300)")));
    EXPECT_TRUE(applicationLogContains(QStringLiteral("[opencode.process.crash] OpenCode PID ")));
    // The doubled backslash is intended: the log holds the two characters backslash and n, so that
    // several lines of output stay on one log line.
    EXPECT_TRUE(applicationLogContains(QStringLiteral("stderr_tail=[fake opencode: stderr line one\\n")));
}

// A server that exits finding the workspace's database locked (another server of the workspace
// closing it) is started again; one that keeps finding it locked fails as any exit does, after
// three tries in all.
TEST_F(OpenCodeManagerTest, AServerThatFindsTheDatabaseLockedIsStartedAgainAFewTimes)
{
    {
        SCOPED_TRACE("locked once");
        env.set("FAKE_OPENCODE_LOCKED_ONCE", scratch.filePath(QStringLiteral("locked-once")).toUtf8());
        manager = makeManager();
        runTask(manager->start(workspace, std::nullopt));
        EXPECT_TRUE(manager->isRunning());
        EXPECT_TRUE(manager->currentSessionId());
        OpenCodeDiagnostics::flush(); // the lines reach their file from the diagnostics queue
        // The first launch is attempt 1 and writes no retry line, so a single retry appears as
        // attempt 2.
        EXPECT_TRUE(managerLog().contains("start.retry reason=database_locked attempt=2"));
        EXPECT_TRUE(applicationLogContains(
            QStringLiteral("[OpenCodeManager] ⚠️ OpenCode found its database locked; starting it again (attempt 2 of 3)")));
        runTask(manager->stop());
        // Removed again so that the second part is governed by its mode alone.
        env.unset("FAKE_OPENCODE_LOCKED_ONCE");
    }
    {
        SCOPED_TRACE("locked every time");
        env.set("FAKE_OPENCODE_MODE", "locked");
        manager = makeManager();
        const OpenCodeError error = startError(*manager, workspace);
        EXPECT_EQ(error.description(), QStringLiteral("Health check failed: Process terminated unexpectedly"));
        EXPECT_FALSE(manager->isRunning());
        OpenCodeDiagnostics::flush();
        const QByteArray lines = managerLog();
        // Tries 2 and 3 are announced as retries. Together with the missing fourth this gives
        // three launches in all, after which the start fails with the same message as any early
        // exit.
        EXPECT_TRUE(lines.contains("start.retry reason=database_locked attempt=3"));
        EXPECT_FALSE(lines.contains("attempt=4"));
    }
}

// A stop while the start waits for the server to answer (the user's Stop of a turn that is
// starting) ends that wait with the server it ended, not at the wait's limit.
TEST_F(OpenCodeManagerTest, AStopDuringTheHealthWaitEndsTheStartWithTheServer)
{
    // In this mode the server runs without becoming healthy, which keeps the start in its health
    // wait while the stop arrives.
    env.set("FAKE_OPENCODE_MODE", "unhealthy");
    manager = makeManager();
    OpenCodeManager::Timing timing;
    timing.healthCheckTimeout = std::chrono::hours(1); // longer than the test waits: only the server's end ends it
    manager->setTiming(timing);
    // The two variables tell three outcomes apart: still waiting, ended without an error, and
    // ended with one. An empty failure alone could mean either of the first two.
    std::optional<QString> failure;
    bool ended = false;
    // The coroutine captures nothing and gets everything as parameters, because parameters are
    // copied into its frame while captures stay in the lambda object. What the pointers refer to,
    // the manager and the two results, has to outlive it.
    const auto starting = [](OpenCodeManager *started, QString folder, std::optional<QString> *error, bool *done) -> QCoro::Task<> {
        try {
            QCoro::Task<> task = started->start(folder, std::nullopt);
            co_await std::move(task);
        } catch (const OpenCodeError &caught) {
            *error = caught.description();
        }
        *done = true;
    };
    // A QCoro task runs at once up to its first suspension, so the launch is already under way
    // here. It goes on while the waits below process events.
    auto start = starting(manager.get(), workspace, &failure, &ended);
    // A start that fails before it has a process sets ended, which ends this wait early. The
    // assertion on the PID then fails and prints the reason.
    ASSERT_TRUE(processEventsUntil([&] { return manager->inFlightProcessPID() > 0 || ended; }, startupWait()));
    const pid_t pid = manager->inFlightProcessPID();
    ASSERT_GT(pid, 0) << failure.value_or(QString()).toStdString();
    runTask(manager->stop());
    EXPECT_TRUE(processIsGone(pid));
    // The stop has ended the server, but the start still has to notice it in its own coroutine,
    // which needs further events. Since the health limit is an hour, reaching this point within 30
    // s shows that the process's end was what ended the wait.
    ASSERT_TRUE(processEventsUntil([&] { return ended; }, std::chrono::seconds(30)));
    EXPECT_EQ(failure, QStringLiteral("Health check failed: Process terminated unexpectedly"));
    EXPECT_FALSE(manager->isRunning());
    EXPECT_EQ(manager->inFlightProcessPID(), 0);
}

// When the health wait runs out, start throws but leaves the process alive and its PID readable.
// Whoever called start has to call stop, or the server goes on running.
TEST_F(OpenCodeManagerTest, AFailedStartLeavesItsServerToTheCaller)
{
    env.set("FAKE_OPENCODE_MODE", "unhealthy");
    manager = makeManager();
    OpenCodeManager::Timing timing;
    // Short enough to run out within the test, and long enough for more than one attempt at the
    // usual interval of half a second.
    timing.healthCheckTimeout = std::chrono::milliseconds(1200);
    manager->setTiming(timing);
    const OpenCodeError error = startError(*manager, workspace);
    EXPECT_EQ(error.kind(), OpenCodeError::Case::healthCheckFailed);

    const pid_t pid = manager->inFlightProcessPID();
    EXPECT_GT(pid, 0);
    EXPECT_FALSE(processIsGone(pid));
    // The manager does not count as running although the process is alive, so isRunning() alone
    // cannot tell a caller whether there is something to stop. The PID can.
    EXPECT_FALSE(manager->isRunning());
    OpenCodeDiagnostics::flush();
    const QByteArray lines = managerLog();
    EXPECT_GE(lines.indexOf("health.error"), 0);
    // The search begins at the health error, so a stop line from before it would not count. A
    // result below 0 means that no stop followed the error.
    EXPECT_LT(lines.indexOf("stop.begin", lines.indexOf("health.error")), 0) << "the start stopped its own server";

    // The caller's stop ends it.
    runTask(manager->stop());
    EXPECT_TRUE(processIsGone(pid));
}

// Only OpenAI's own reasoning models (the model part begins with gpt, o1, o3 or o4) mark a launch
// verbose; an OpenRouter model that routes to OpenAI does not.
TEST_F(OpenCodeManagerTest, OnlyAnOpenAIModelPartMarksTheServersOutputAsGPT)
{
    // One model id and whether its launch is expected to be marked.
    struct Case {
        const char *modelId;
        bool verbose;
    };
    // The last id has a blank after the slash and a capital letter. It must still be recognised as
    // o3, so the comparison has to ignore both.
    for (const Case &row : {Case{"openai/gpt-5.4", true}, Case{"openrouter/openai/gpt-5.1-codex", false},
                            Case{"openai/ O3-mini", true}}) {
        SCOPED_TRACE(row.modelId);
        // Built directly because the model varies by row, which makeManager() called without
        // arguments does not offer. The assignment also destroys the manager of the row before,
        // which has been stopped by then.
        manager = std::make_unique<OpenCodeManager>(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("qvk_test-product-key"),
                                                    QString::fromLatin1(row.modelId), std::nullopt, 48123, std::nullopt);
        runTask(manager->start(workspace, std::nullopt));
        // The logged name has no blank but keeps its capitals: "openai/ O3-mini" appears as
        // "openai/O3-mini".
        const QString fullModel = QString::fromLatin1(row.modelId).remove(u' ');
        const QString marked = QStringLiteral("[OpenCodeManager] 🧪 Capturing verbose OpenCode output for GPT model: ") + fullModel;
        if (row.verbose) {
            EXPECT_TRUE(applicationLogContains(marked));
            EXPECT_TRUE(applicationLogContains(QStringLiteral("[OpenCode stdout][GPT] fake opencode serve starting")));
        } else {
            // The plain output line is there; the marking line of this model never is.
            EXPECT_TRUE(applicationLogContains(QStringLiteral("[OpenCode stdout] fake opencode serve starting")));
            // A single look is enough because the server's output, awaited just above, has already
            // reached the log. The text ends with this row's model, so the marking line of the
            // first row does not match it.
            EXPECT_FALSE(fileBytes(LoggingService::logFilePath()).contains(marked.toUtf8()));
        }
        runTask(manager->stop());
    }
}

// The server's output is read, written to its files and logged while the event loop of the
// caller does nothing at all: megabytes of it never stall the screens.
TEST_F(OpenCodeManagerTest, AServerWritingMegabytesIsFollowedWithoutTheEventLoop)
{
    // The server learns the path at its launch, but the file is written only after the start has
    // returned. The flood therefore does not mix with the health wait, which does need the event
    // loop.
    const QString marker = scratch.filePath(QStringLiteral("flood-now"));
    env.set("FAKE_OPENCODE_FLOOD", marker.toUtf8());
    manager = makeManager();
    runTask(manager->start(workspace, std::nullopt));
    writeText(marker, "go\n");

    // No event is processed from here until the whole flood is in the log.
    ASSERT_TRUE(eventually([&] { return fileBytes(LoggingService::logFilePath()).contains("flood done"); },
                           std::chrono::seconds(60)));
    const QByteArray log = fileBytes(LoggingService::logFilePath());
    int previous = -1;
    const QByteArray key = "flood line ";
    for (qsizetype at = log.indexOf(key); at >= 0; at = log.indexOf(key, at + key.size())) {
        bool whole = false;
        // The numbers have seven digits with leading zeros. If a line was cut inside its number,
        // the seven characters contain something other than digits and the conversion fails.
        const int number = log.mid(at + key.size(), 7).toInt(&whole);
        // The length is checked as well, because at the very end of the log fewer than seven
        // characters may be left: "05242" would convert without complaint and give a wrong number.
        if (!whole || log.mid(at + key.size(), 7).size() < 7)
            continue; // a line cut between two reads
        // Strictly greater, so a repeated line fails too. A gap is allowed, because the numbers of
        // cut lines were passed over.
        ASSERT_GT(number, previous) << "out of order at byte " << at;
        previous = number;
    }
    // One flood line has 32 bytes: "flood line " is 11, the number 7, a blank 1, the dots 12 and
    // the line end 1. 16 MiB divided by 32 gives 524288 lines, numbered from 0, so the last is
    // 524287.
    EXPECT_EQ(previous, 16 * 1024 * 1024 / 32 - 1);
    EXPECT_TRUE(log.contains("[OpenCode stdout] flood line 0000000"));

    OpenCodeDiagnostics::flush();
    const QByteArray written = fileBytes(diagnosticsFolder() + QStringLiteral("/opencode-child.stdout.log"));
    // The child's own file must hold the output byte for byte, without the cuts that the
    // application log may show between two reads.
    EXPECT_TRUE(written.endsWith("flood line 0524287 ............\nflood done\n"));
    // Counts the line ends from the first flood line on by subtracting those before it, which
    // belong to the server's startup output. The result is 524288 flood lines and the closing
    // "flood done", so 524289.
    EXPECT_EQ(written.count('\n') - written.left(written.indexOf("flood line 0000000")).count('\n'), 16 * 1024 * 1024 / 32 + 1);
}

// A manager whose executable is a file without execute permission.
class NotExecutableBinaryManager : public OpenCodeManager {
public:
    explicit NotExecutableBinaryManager(QString binary)
        : OpenCodeManager(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("qvk_test-product-key"),
                          QStringLiteral("anthropic/claude-sonnet-4"), std::nullopt, 48123, std::nullopt)
        , m_binary(std::move(binary))
    {
    }

protected:
    // Replaces the lookup of the executable and nothing else. The rest of start runs as in the
    // plain manager, which brings the failure to the moment of the spawn.
    QCoro::Task<QString> findLaunchBinary() override { co_return m_binary; }

private:
    QString m_binary;
};

TEST_F(OpenCodeManagerTest, ARefusedStartNamesTheSystemsErrorAndLeavesNoActivity)
{
    const QString binary = scratch.filePath(QStringLiteral("opencode-not-executable"));
    // Written without the execute flag, so the system refuses to run it with EACCES although the
    // content is a valid script.
    writeText(binary, "#!/bin/sh\nexit 0\n");
    NotExecutableBinaryManager refused(binary);
    const OpenCodeError error = startError(refused, workspace);

    EXPECT_EQ(error.kind(), OpenCodeError::Case::spawnFailed);
    // The text is built from the system's own number and message for EACCES, so the check does not
    // depend on their wording on a given system.
    EXPECT_EQ(error.description(), QStringLiteral("Failed to spawn process: posix_spawn failed: %1 (%2)")
                                       .arg(EACCES)
                                       .arg(QString::fromLocal8Bit(std::strerror(EACCES))));
    EXPECT_FALSE(refused.isRunning());
    EXPECT_EQ(refused.inFlightProcessPID(), 0);
    // The start must give back its hold on system activity when the spawn fails. There is no
    // process whose end could release it later.
    EXPECT_FALSE(refused.holdsSystemActivity());
    OpenCodeDiagnostics::flush();
    // The line end belongs to the searched text: it shows that the error closes its line with
    // nothing after it.
    EXPECT_TRUE(managerLog().contains(("process.spawn.error error=" + error.description() + u'\n').toUtf8()));
}

// A file where one of the server's folders belongs fails the start with that folder's label and
// leaves the file as it was; folders after it are not made.
TEST_F(OpenCodeManagerTest, AFileInPlaceOfAServerFolderFailsTheStartNamingTheFolder)
{
    // One blocked folder: the path where a plain file is put, the label the error should name, and
    // the folders whose absence shows that the launch went no further.
    struct Case {
        const char *name;
        bool finalCut;
        const char *blocker;
        const char *label; // of the folder check; none where the system's own error passes on
        std::vector<const char *> notMade;
    };
    // The rows block the launch at different depths. With a file at .opencode_cache, for instance,
    // .opencode_state and .opencode_home must not exist afterwards.
    const std::vector<Case> cases{
        {"cache", false, ".opencode_cache", "OpenCode cache directory", {".opencode_state", ".opencode_home"}},
        {"diagnostics", false, ".opencode_data/quorvel-diagnostics", "OpenCode diagnostics directory", {".opencode/tools"}},
        {"tools", false, ".opencode/tools", nullptr, {".opencode/tool-support", ".quorvel/tools"}},
        {"temporary", true, ".opencode_tmp", "Final Cut OpenCode temporary directory", {".opencode/quorvel-runtime.json"}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // A scratch folder for each row, so that folders made by the launch of one row cannot
        // appear as wrongly made in the next.
        ScratchDir folder;
        workspace = folder.filePath(QStringLiteral("Workspace"));
        QDir().mkpath(workspace);
        if (row.finalCut)
            makeFinalCutWorkspace();
        const QString blocker = workspace + u'/' + QLatin1String(row.blocker);
        writeText(blocker, "mine\n");
        manager = makeManager();
        // Uses startFailure and not startError, because in the "tools" row the error of the file
        // operation is passed on as it is and need not be an OpenCodeError.
        const QString failure = startFailure(*manager, workspace);

        // With a label the manager's own check has refused the path; without one the system's
        // message is passed on, and the manager adds a line to the application log.
        if (row.label)
            EXPECT_EQ(failure, QStringLiteral("Configuration error: ") + QLatin1String(row.label)
                                   + QStringLiteral(" exists but is not a directory: ") + blocker);
        else {
            EXPECT_EQ(failure, QStringLiteral("Creating the folder failed for %1: Not a directory").arg(blocker));
            EXPECT_TRUE(applicationLogContains(QStringLiteral("[OpenCodeManager] ❌ Failed to create tool directories: ") + failure));
        }
        // The file could be the user's, so the launch must neither replace nor empty it.
        EXPECT_EQ(fileBytes(blocker), QByteArray("mine\n"));
        for (const char *later : row.notMade)
            EXPECT_FALSE(QFileInfo::exists(workspace + u'/' + QLatin1String(later))) << later;
        EXPECT_FALSE(manager->isRunning());
        // The manager is destroyed before the row's scratch folder, which goes at the end of this
        // block, so it does not outlive the workspace it was started in.
        manager.reset();
    }
}

TEST(OpenCodeManagerStderrTail, KeepsTheLastThirtyPiecesWithEmptyOnes)
{
    QStringList lines;
    // Splitting "a\nb\n" at the line ends gives three pieces, the last one empty, and that empty
    // piece is kept as well.
    OpenCodeManager::appendRecentStderrLines(lines, QStringLiteral("a\nb\n"));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QString()}));
    lines.clear();
    for (int n = 1; n <= 40; ++n)
        OpenCodeManager::appendRecentStderrLines(lines, QStringLiteral("line %1").arg(n));
    ASSERT_EQ(lines.size(), OpenCodeManager::maxRecentStderrLines);
    EXPECT_EQ(lines.first(), QStringLiteral("line 11"));
    EXPECT_EQ(lines.last(), QStringLiteral("line 40"));
    // Signal 9 has a name of its own that points to a lack of memory, while signal 2 shows the
    // plain form with its number.
    EXPECT_EQ(OpenCodeManager::signalName(9), QStringLiteral("SIGKILL(jetsam/OOM)"));
    EXPECT_EQ(OpenCodeManager::signalName(2), QStringLiteral("signal(2)"));
}

TEST_F(OpenCodeManagerTest, ServerIgnoringSigtermIsKilledAfterTheGraceTime)
{
    // The helper starts a server that ignores SIGTERM and sets the grace time given here. The 1000
    // ms appear in the log line below as "1.0s".
    const pid_t pid = startServerIgnoringSigterm(std::chrono::milliseconds(1000));
    runTask(manager->stop());

    // Looked at once and without waiting: when stop returns, the server must already have ended,
    // also when it took a SIGKILL.
    EXPECT_TRUE(processIsGone(pid));
    EXPECT_TRUE(applicationLogContains(QStringLiteral("[OpenCodeManager] ⏹️ Stopping OpenCode PID %1 via SIGTERM").arg(pid)));
    EXPECT_TRUE(applicationLogContains(
        QStringLiteral("[OpenCodeManager] ⚠️ OpenCode PID %1 ignored SIGTERM after 1.0s; sending SIGKILL").arg(pid)));
}

TEST_F(OpenCodeManagerTest, TwoStopsAtOnceEndTheServerOnceAndBothReturnAfterIt)
{
    // A server that ignores SIGTERM holds the first stop in its grace time while the second comes.
    const pid_t pid = startServerIgnoringSigterm(std::chrono::milliseconds(500));

    // What the caller of one stop sees at the moment that stop returns.
    struct StopEnd {
        bool ended = false;
        bool serverGone = false;
    };
    StopEnd first;
    StopEnd second;
    const auto stopping = [](OpenCodeManager *stopped, pid_t server, StopEnd *end) -> QCoro::Task<> {
        co_await stopped->stop();
        // Examined directly after the stop returns and before anything else runs. If the test
        // looked only after both had ended, a second stop that returned too early would go
        // unnoticed.
        end->serverGone = processIsGone(server) && stopped->inFlightProcessPID() == 0;
        end->ended = true;
    };
    // Runs up to its first suspension, in the grace time, before the next line begins the second
    // stop. Both then go on together while events are processed.
    auto one = stopping(manager.get(), pid, &first);
    auto two = stopping(manager.get(), pid, &second);
    ASSERT_TRUE(processEventsUntil([&] { return first.ended && second.ended; }));
    EXPECT_TRUE(first.serverGone);
    EXPECT_TRUE(second.serverGone) << "the second stop returns once the first has ended the server";
    EXPECT_FALSE(manager->isRunning());
    OpenCodeDiagnostics::flush();
    // The second stop joins the one under way: the log has a single begin and a single complete,
    // so the server was not signalled by two stops.
    EXPECT_EQ(managerLog().count("stop.begin"), 1) << "one stop ends the server";
    EXPECT_EQ(managerLog().count("stop.complete"), 1);

    // A stop after them finds nothing left to end.
    runTask(manager->stop());
    EXPECT_EQ(manager->inFlightProcessPID(), 0);
}

// What the server started ends with it, also what a tool it ran started below itself: the stop
// ends the tool first, which leaves its own child behind.
TEST_F(OpenCodeManagerTest, StopEndsEveryProcessTheServerStarted)
{
    // The fake server's mode, and whether the recorded process is a direct child of the server or
    // was started by a tool the server ran.
    struct Case {
        const char *name;
        const char *mode;
        bool aChildOfTheServer;
    };
    for (const Case &c : {Case{"its child", "spawn-child", true}, Case{"the child of a tool it ran", "spawn-tool", false}}) {
        SCOPED_TRACE(c.name);
        env.set("FAKE_OPENCODE_MODE", c.mode);
        manager = makeManager();
        runTask(manager->start(workspace, std::nullopt));
        // Falls back to 0 when the server recorded no such process, and the next assertion then
        // fails before the number is used.
        const pid_t grandchild = record().value("grandchild", 0);
        ASSERT_GT(grandchild, 0);
        // Makes sure that the process is alive beforehand; otherwise its absence after the stop
        // would prove nothing.
        ASSERT_FALSE(processIsGone(grandchild));
        runTask(manager->stop());
        // The process may still be ending when stop returns, so it gets up to 3 s, unlike the
        // server itself, which must be gone at once.
        EXPECT_TRUE(eventually([&] { return processIsGone(grandchild); }, std::chrono::seconds(3)));
        // The log line lists the server's direct children, so the expected PID stands alone in it
        // only in the row where the recorded process is one.
        if (c.aChildOfTheServer) {
            EXPECT_TRUE(applicationLogContains(
                QStringLiteral("[OpenCodeManager] ✅ Sent SIGTERM to child processes: [\"%1\"]").arg(grandchild)));
        }
    }
}

TEST_F(OpenCodeManagerTest, AChildEndsInItsOwnTimeAfterSigtermBeforeAnythingIsKilled)
{
    const QString marker = scratch.filePath(QStringLiteral("child-finished"));
    env.set("FAKE_OPENCODE_MODE", "spawn-child");
    // On SIGTERM the script sleeps 0.3 s, writes the marker and exits. A shell runs a trap only
    // once its current command has ended, so the loop sleeps in steps of 0.05 s to react quickly.
    env.set("FAKE_OPENCODE_CHILD_SCRIPT",
            ("trap 'sleep 0.3; echo done > \"" + marker + "\"; exit 0' TERM; while :; do sleep 0.05; done").toUtf8());
    manager = makeManager();
    OpenCodeManager::Timing timing;
    // Longer than the 4 s the test waits for the marker. If the marker appears in that time, the
    // child wrote it on its own before the delayed kill was due.
    timing.childKillDelay = std::chrono::seconds(5);
    manager->setTiming(timing);
    runTask(manager->start(workspace, std::nullopt));
    const pid_t child = record().value("grandchild", 0);
    ASSERT_GT(child, 0);
    runTask(manager->stop());
    // Processes events while waiting, so whatever the manager still has to do after the stop can
    // run during this time.
    EXPECT_TRUE(processEventsUntil([&] { return QFileInfo::exists(marker); }, std::chrono::seconds(4)))
        << "the child was killed before it could finish after its SIGTERM";
    EXPECT_TRUE(eventually([&] { return processIsGone(child); }, std::chrono::seconds(3)));
}

TEST_F(OpenCodeManagerTest, ExitWatcherPublishesAServerKilledBehindTheManagersBack)
{
    manager = makeManager();
    runTask(manager->start(workspace, std::nullopt));
    const pid_t pid = manager->inFlightProcessPID();
    // The signal goes to the server directly and not through the manager, which therefore has to
    // learn of the death from its exit watcher.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    EXPECT_TRUE(processEventsUntil([&] { return !manager->isRunning(); }));
    EXPECT_EQ(manager->inFlightProcessPID(), 0);
    // A SIGKILL that the manager did not send itself is taken as the system's answer to a lack of
    // memory. It is a likelihood and no proof: here the test sent it.
    EXPECT_TRUE(manager->lastTerminationWasLikelyOOM());
    ASSERT_TRUE(manager->lastError());
    EXPECT_EQ(manager->lastError()->kind(), OpenCodeError::Case::processNotRunning);
    OpenCodeDiagnostics::flush();
    // In a wait status the low bits hold the signal that ended the process, so a SIGKILL gives
    // 0x9, whereas exit code 3 gave 0x300 above.
    EXPECT_TRUE(managerLog().contains(QStringLiteral("process.exit pid=%1 status=9 signaled=true rawStatus=0x9").arg(pid).toUtf8()));
    EXPECT_TRUE(applicationLogContains(QStringLiteral("[OpenCodeManager] Process killed by SIGKILL(jetsam/OOM) (rawStatus=0x9)")));

    // The client stays and its requests fail: the warning gives the error's own text form, the
    // error line its description.
    runTask(manager->deleteSession(QStringLiteral("ses_probe")));
    EXPECT_TRUE(applicationLogContains(QStringLiteral("[ERROR] [OpenCode] Failed to delete OpenCode session ses_probe: Invalid response: ")));
    EXPECT_TRUE(applicationLogContains(QStringLiteral("[OpenCodeManager] ⚠️ Failed to delete OpenCode session ses_probe: invalidResponse(\"")));
}

TEST_F(OpenCodeManagerTest, ResumesOnlyAKnownSessionOfTheSameFolder)
{
    const std::string ws = workspace.toStdString();
    // Two sessions the server knows already. The first names the workspace with "/." at the end
    // and must still count as the same folder; the second belongs to a folder elsewhere.
    const nlohmann::json seeded = nlohmann::json::array(
        {{{"id", "ses_same"}, {"slug", "s"}, {"version", "1"}, {"projectID", "p"}, {"directory", ws + "/."}, {"title", "Same"},
          {"time", {{"created", 1}, {"updated", 2}}}},
         {{"id", "ses_moved"}, {"slug", "s"}, {"version", "1"}, {"projectID", "p"}, {"directory", "/elsewhere/copy"},
          {"title", "Moved"}, {"time", {{"created", 1}, {"updated", 2}}}}});
    env.set("FAKE_OPENCODE_SESSIONS", QByteArray::fromStdString(seeded.dump()));
    struct Case {
        const char *name;
        std::optional<QString> resume;
        bool resumed;
        const char *diagnostic;
    };
    // Blanks around an id are removed before it is used. An id that is unknown or belongs to
    // another folder does not fail the start, which makes a new session instead, and an id of
    // blanks alone is treated as none.
    const Case cases[] = {
        {"same folder with blanks", QStringLiteral("  ses_same \n"), true, "session.resume.success id=ses_same"},
        {"moved workspace", QStringLiteral("ses_moved"), false, "session.resume.directory_mismatch id=ses_moved sessionDir=/elsewhere/copy"},
        {"unknown session", QStringLiteral("ses_unknown"), false, "session.resume.error id=ses_unknown error=Invalid response: HTTP 404"},
        {"blank id", QStringLiteral("   "), false, "session.create.success"},
    };
    // One manager serves all four rows and is started again without a stop in between, so start
    // must also work on a manager that is already running.
    manager = makeManager();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        runTask(manager->start(workspace, c.resume));
        ASSERT_TRUE(manager->currentSessionId());
        EXPECT_EQ(*manager->currentSessionId() == QLatin1String("ses_same"), c.resumed);
        OpenCodeDiagnostics::flush();
        const QByteArray log = managerLog();
        EXPECT_TRUE(log.contains(c.diagnostic)) << log.toStdString();
        // The last row expects no resume line although the three before it each wrote one, so
        // managerLog() has to show the latest start alone. Keep this in mind before letting that
        // log grow across starts.
        EXPECT_EQ(log.contains("session.resume.begin"), !c.resume->trimmed().isEmpty());
    }

    // A session made on the running server is the server's new record of this workspace; the
    // manager stays on the session it started with.
    const std::optional<QString> startedOn = manager->currentSessionId();
    // createSession gives the id to its caller and leaves currentSessionId() alone, so making a
    // further session does not move the manager's chat to it.
    const QString created = runTask(manager->createSession());
    EXPECT_TRUE(created.startsWith(QLatin1String("ses_fake"))) << created.toStdString();
    EXPECT_EQ(manager->currentSessionId(), startedOn);
    const auto record = runTask(manager->sessionInfo(created));
    ASSERT_TRUE(record);
    // Both paths are brought to one form first, because the server may spell the same folder
    // differently.
    EXPECT_EQ(Paths::standardized(record->directory), Paths::standardized(workspace));
    const QList<OpenCodeCreateSessionResponse> listed = runTask(manager->listSessions());
    // Exactly one entry: the new session must be listed, and not twice.
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [&](const auto &session) { return session.id == created; }), 1);
    EXPECT_NE(runTask(manager->createSession()), created);
}

// Without a server the operations fall into two groups. Questions and clean-up calls, such as
// verifyHealth, cancel and deleteSession, return without an error, while listSessions, messages,
// createSession and the streams report processNotRunning or throw.
TEST_F(OpenCodeManagerTest, BackendOperationsWithoutAServerFailOrAnswerNeutrally)
{
    manager = makeManager();
    EXPECT_EQ(manager->childProcessStatusDescription(), QStringLiteral("child_pid=0 child_alive=false"));
    EXPECT_FALSE(runTask(manager->verifyHealth()));
    EXPECT_FALSE(runTask(manager->sessionInfo(QStringLiteral("   "))));
    EXPECT_FALSE(manager->isBound(workspace));
    EXPECT_EQ(manager->inFlightProcessPID(), 0);
    EXPECT_FALSE(manager->supportsStoppedSessionHistory());
    runTask(manager->cancel(QStringLiteral("ses_1")));
    runTask(manager->deleteSession(QStringLiteral("ses_1")));
    EXPECT_THROW(runTask(manager->listSessions()), OpenCodeError);
    EXPECT_THROW(runTask(manager->messages(QStringLiteral("ses_1"))), OpenCodeError);
    const auto notCreated = taskError<OpenCodeError>(manager->createSession());
    ASSERT_TRUE(notCreated);
    EXPECT_EQ(notCreated->kind(), OpenCodeError::Case::processNotRunning);
    std::vector<AgentEventStream> streams;
    // Making the stream does not throw even though there is no server. The error waits inside the
    // stream until its first event is asked for.
    streams.push_back(manager->sendMessage(QStringLiteral("hi"), QStringLiteral("ses_1")));
    streams.push_back(manager->resumeMessageStream(QStringLiteral("ses_1")));
    for (const AgentEventStream &stream : streams) {
        try {
            const auto event = runTask(stream.next());
            // Reached when next() returned at all. An end without an event is wrong too, because
            // the caller would take it for a completed answer.
            ADD_FAILURE() << "the stream yielded " << (event ? "an event" : "its end");
        } catch (const OpenCodeError &error) {
            EXPECT_EQ(error.kind(), OpenCodeError::Case::processNotRunning);
        }
    }
    // A stop with nothing to end is allowed and leaves a note in the log, so callers need not ask
    // first whether a server runs.
    runTask(manager->stop());
    EXPECT_FALSE(manager->isRunning());
    EXPECT_TRUE(applicationLogContains(QStringLiteral("[OpenCodeManager] ℹ️ No running process to clean up children for")));

    auto fresh = manager->makeFreshInstance();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh.get(), manager.get());
    // The new instance takes over the model of the one it came from, though it is a separate
    // object.
    EXPECT_TRUE(fresh->matchesModelConfig(QStringLiteral("anthropic/claude-sonnet-4"), std::nullopt));
}

TEST_F(OpenCodeManagerTest, AFreshInstanceGetsItsKeyThroughTheSameAccessTokenProvider)
{
    // Made without an API key, so the key found in the configuration later can come only from the
    // provider set below.
    auto prototype = std::make_unique<OpenCodeManager>(QStringLiteral("http://127.0.0.1:9"), std::nullopt,
                                                       QStringLiteral("anthropic/claude-sonnet-4"), std::nullopt, 48123,
                                                       QStringLiteral("local-secret"));
    prototype->setAccessTokenProvider([]() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("qvk_from-the-provider"); });
    const std::shared_ptr<AgentBackend> fresh = prototype->makeFreshInstance();
    // makeFreshInstance() returns the general backend type, and the cast also shows that the
    // instance is an OpenCodeManager.
    auto *started = dynamic_cast<OpenCodeManager *>(fresh.get());
    ASSERT_TRUE(started);
    // Declared after fresh and therefore run before fresh is released, so the pointer is still
    // valid when the server is stopped, also after a failed check.
    const auto stop = qScopeGuard([&] { runTask(started->stop()); });

    runTask(started->start(workspace, std::nullopt));
    const nlohmann::json config =
        nlohmann::json::parse(fileBytes(workspace + QStringLiteral("/opencode.json")).toStdString(), nullptr, false);
    EXPECT_EQ(config["provider"]["anthropic"]["options"]["apiKey"], "qvk_from-the-provider");
}

// A subclass that keeps the operation as it is answers with itself; the plain manager with a new
// one (above).
TEST_F(OpenCodeManagerTest, AFreshInstanceOfASubclassThatKeepsTheOperationIsTheObjectItself)
{
    // The manager is not started, so no file is needed at this path.
    const auto subclass = std::make_shared<NotExecutableBinaryManager>(scratch.filePath(QStringLiteral("opencode")));
    const std::shared_ptr<AgentBackend> fresh = subclass->makeFreshInstance();
    EXPECT_EQ(fresh.get(), subclass.get());
}

TEST_F(OpenCodeManagerTest, AnEffortChangeWhileRunningRewritesTheFileWithTheUsersDirectoryPermission)
{
    const QString setting = QStringLiteral("FeatureFlags.UserSettings.openCodeExternalDirectoryAccess");
    StandardDefaults::setString(setting, QStringLiteral("allow"));
    // The setting lies outside the fixture's objects and would reach later tests, so it is removed
    // also when an assertion ends this test early.
    const auto restore = qScopeGuard([&] { StandardDefaults::remove(setting); });
    manager = makeManager();
    runTask(manager->start(workspace, std::nullopt));
    // Reads the file again on each call, so the same expression shows its content before and after
    // the change.
    const auto config = [&] {
        return nlohmann::json::parse(fileBytes(workspace + QStringLiteral("/opencode.json")).toStdString(), nullptr, false);
    };
    ASSERT_EQ(config()["permission"]["external_directory"], "allow");
    const QString instructions = workspace + QStringLiteral("/.opencode/quorvel-instructions.md");
    // Taken away so that its presence at the end can come only from the rewrite and not from the
    // start.
    ASSERT_TRUE(QFile::remove(instructions));

    // The false answer goes with a manager that is already running. The new effort nevertheless
    // reaches the configuration file, as the wait below shows.
    EXPECT_FALSE(manager->updateModelConfig(QStringLiteral("anthropic/claude-sonnet-4"), QStringLiteral("high")));
    // The file may be rewritten after the call has returned, so it is read until the new option
    // appears.
    ASSERT_TRUE(eventually([&] {
        return config()["provider"]["anthropic"]["models"]["claude-sonnet-4"]["options"].contains("reasoningEffort");
    }));
    // The rewrite has to look up the user's permission again. Building the file from the model
    // alone would lose the "allow" that the start had put in.
    EXPECT_EQ(config()["permission"]["external_directory"], "allow");
    EXPECT_TRUE(QFile::exists(instructions)) << "the file names the agent's instructions, so they are written again";
}

// The desktop user's choice binds the application's chats only: the background agent's
// workspaces always reach outside folders, also when the user chose "deny".
TEST_F(OpenCodeManagerTest, TheBackgroundAgentAlwaysAllowsOutsideFolders)
{
    const QString setting = QStringLiteral("FeatureFlags.UserSettings.openCodeExternalDirectoryAccess");
    StandardDefaults::setString(setting, QStringLiteral("deny"));
    // Restores both process-wide values, the setting and the role, because later tests expect the
    // application's role.
    const auto restore = qScopeGuard([&] {
        StandardDefaults::remove(setting);
        setProcessRole(ProcessRole::application);
    });
    struct Case {
        const char *name;
        bool brokerEnvironment;
        ProcessRole role;
        const char *expected;
    };
    // Either sign is enough for "allow": the broker variable with the application's role, or the
    // background role without the variable. With neither, the user's "deny" stands.
    const Case cases[] = {
        {"the desktop application keeps the user's choice", false, ProcessRole::application, "deny"},
        {"the broker started by the background agent", true, ProcessRole::application, "allow"},
        {"the background agent's own process", false, ProcessRole::backgroundAgent, "allow"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.brokerEnvironment) {
            env.set("QUORVEL_FINAL_CUT_AGENT_BROKER", "1");
            makeFinalCutWorkspace();
        } else {
            env.unset("QUORVEL_FINAL_CUT_AGENT_BROKER");
        }
        // Set before the manager is made and started, because the permission is written to the
        // file during the launch.
        setProcessRole(c.role);
        manager = makeManager();
        runTask(manager->start(workspace, std::nullopt));
        const nlohmann::json config =
            nlohmann::json::parse(fileBytes(workspace + QStringLiteral("/opencode.json")).toStdString(), nullptr, false);
        EXPECT_EQ(config["permission"]["external_directory"], c.expected);
        runTask(manager->stop());
        manager.reset();
    }
}

// The destructor itself ends the server. The check directly after it does not wait, so the process
// must be gone when reset() returns; otherwise a closing application would leave servers behind.
TEST_F(OpenCodeManagerTest, DestroyingARunningManagerEndsItsServer)
{
    manager = makeManager();
    runTask(manager->start(workspace, std::nullopt));
    const pid_t pid = manager->inFlightProcessPID();
    manager.reset();
    EXPECT_TRUE(processIsGone(pid));
}

} // namespace
} // namespace quorvel::testing

namespace quorvel::testing {
namespace {

TEST_F(OpenCodeManagerTest, BackgroundAgentSharesOneTemporaryFolderAndClearsItsNativeLibraries)
{
    env.set("QUORVEL_FINAL_CUT_AGENT_BROKER", "1");
    makeFinalCutWorkspace();
    // The broker's temporary folder lies in the user's caches and not in the workspace, so its
    // workspaces share it and a launch finds what earlier ones left there.
    const QString shared = PlatformPaths::quorvelCachesDirectory() + QStringLiteral("/FinalCutOpenCode");
    writeText(shared + QStringLiteral("/tmp/pkg/addon.node"), "stale");
    // The capital letters are deliberate: the ending has to be matched without regard to case, or
    // this library would stay.
    writeText(shared + QStringLiteral("/bun-install/lib/libx.DYLIB"), "stale");
    // A file that is no native library, in the same folder as one that is. It must survive, which
    // shows that the launch does not simply empty the folder.
    writeText(shared + QStringLiteral("/tmp/pkg/notes.txt"), "kept");
    manager = makeManager();
    runTask(manager->start(workspace, std::nullopt));

    const nlohmann::json serverEnv = record()["env"];
    EXPECT_EQ(serverEnv["TMPDIR"], (shared + QStringLiteral("/tmp/")).toStdString());
    EXPECT_EQ(serverEnv["BUN_TMPDIR"], (shared + QStringLiteral("/tmp")).toStdString());
    EXPECT_EQ(serverEnv["BUN_INSTALL"], (shared + QStringLiteral("/bun-install")).toStdString());
    EXPECT_FALSE(QFileInfo::exists(shared + QStringLiteral("/tmp/pkg/addon.node")));
    EXPECT_FALSE(QFileInfo::exists(shared + QStringLiteral("/bun-install/lib/libx.DYLIB")));
    EXPECT_TRUE(QFileInfo::exists(shared + QStringLiteral("/tmp/pkg/notes.txt")));
    // With the shared folder in use, the workspace gets no temporary folder of its own.
    EXPECT_FALSE(QFileInfo::exists(workspace + QStringLiteral("/.opencode_tmp")));
}

} // namespace
} // namespace quorvel::testing

namespace quorvel::testing {
namespace {

// Without the managed Node.js runtime the background agent also takes "node/bin" of its
// resources, and says so in its own words when there is none; the desktop application looks
// for "Node/bin" only.
TEST_F(OpenCodeManagerTest, NodeFolderFromTheResourcesWhenTheManagedRuntimeIsMissing)
{
    // The kind of process, the Node.js folder offered in the resources, and the error expected, if
    // any.
    struct Case {
        const char *name;
        bool broker;
        const char *resourceFolder; // made in the resources, empty for none
        QString expectedError;      // empty: the start succeeds with that folder first on PATH
    };
    const QString managedNode = nodeBin() + QStringLiteral("/node");
    // The last row offers "node/bin" where the application looks for "Node/bin", so it relies on a
    // file system that tells the two spellings apart.
    const std::vector<Case> cases{
        {"agent without one", true, "", QStringLiteral("Configuration error: Extension Node.js runtime is unavailable.")},
        {"agent with node/bin", true, "node/bin", QString()},
        {"application with node/bin", false, "node/bin",
         QStringLiteral("Configuration error: BundledRuntimePaths: Node.js runtime not found. Expected at ") + managedNode
             + QStringLiteral(" or ") + resources + QStringLiteral("/Node/bin/node.")},
    };
    // Removed once for all rows; what differs between them is the process and what the resources
    // offer.
    ASSERT_TRUE(QFile::remove(managedNode));
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        if (row.broker)
            env.set("QUORVEL_FINAL_CUT_AGENT_BROKER", "1");
        else
            env.unset("QUORVEL_FINAL_CUT_AGENT_BROKER");
        const QString folder = resources + u'/' + QLatin1String(row.resourceFolder);
        // Tests the first character, so an empty name means that nothing is made. The file is
        // written as executable, as a real node would be.
        if (*row.resourceFolder)
            writeText(folder + QStringLiteral("/node"), "#!/bin/sh\n", true);
        manager = makeManager();
        if (row.expectedError.isEmpty()) {
            runTask(manager->start(workspace, std::nullopt));
            const QString path = QString::fromStdString(record()["env"].value("PATH", ""));
            // The folder has to be a whole entry of PATH, either the first one or one between two
            // colons, so a longer path that merely contains it does not count.
            EXPECT_TRUE(path.startsWith(folder + u':') || path.contains(u':' + folder + u':')) << path.toStdString();
            // The managed folder has no node any more, so it must not stay on the path ahead of,
            // or beside, the folder that took its place.
            EXPECT_FALSE(path.contains(nodeBin())) << path.toStdString();
            runTask(manager->stop());
        } else {
            EXPECT_EQ(startError(*manager, workspace).description(), row.expectedError);
        }
        manager.reset();
        // Removes what this row added, so the next row starts again from resources without a
        // Node.js folder.
        if (*row.resourceFolder)
            QDir(resources + QStringLiteral("/node")).removeRecursively();
    }
}

// Without an executable among the managed and packaged copies, the background agent tells the
// panel's user what to do; a process only marked as the broker says where it looked.
TEST_F(OpenCodeManagerTest, AMissingExecutableIsReportedInTheBackgroundAgentsOwnWords)
{
    // A role and the beginning of the message expected for it.
    struct Case {
        const char *name;
        ProcessRole role;
        QString expectedStart;
    };
    const Case cases[] = {
        {"the background agent", ProcessRole::backgroundAgent,
         QStringLiteral("Configuration error: OpenCode is unavailable to Quorvel Final Cut. Open Quorvel once or rerun the "
                        "Final Cut extension installer.")},
        {"a process marked as the broker", ProcessRole::application,
         QStringLiteral("Configuration error: OpenCode runtime is unavailable to the Final Cut agent broker. Expected ")},
    };
    const auto restore = qScopeGuard([] { setProcessRole(ProcessRole::application); });
    ASSERT_TRUE(QFile::remove(resources + QStringLiteral("/opencode-cli/bin/opencode")));
    // Set for both rows: the processes differ in their role alone, and it is the role that selects
    // the wording.
    env.set("QUORVEL_FINAL_CUT_AGENT_BROKER", "1");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setProcessRole(c.role);
        manager = makeManager();
        const QString description = startError(*manager, workspace).description();
        EXPECT_TRUE(description.startsWith(c.expectedStart)) << description.toStdString();
        // For the background agent the expected text is the whole message. For the broker it is
        // only the beginning, because the places where it looked follow, so there the two must not
        // be equal.
        EXPECT_EQ(description == c.expectedStart, c.role == ProcessRole::backgroundAgent);
        manager.reset();
    }
}

// The background agent copies the template as its resources hold it; the desktop application
// refuses one without its manifest.
TEST_F(OpenCodeManagerTest, ATemplateWithoutItsManifestIsCopiedOnlyByTheBackgroundAgent)
{
    ASSERT_TRUE(QFile::remove(resources + QStringLiteral("/RemotionTemplate/package.json")));
    manager = makeManager();
    // The application names the missing file, so that a damaged installation can be recognised
    // from the message.
    EXPECT_EQ(startError(*manager, workspace).description(),
              QStringLiteral("Configuration error: BundledRuntimePaths: Bundled Remotion template missing package.json at ") + resources
                  + QStringLiteral("/RemotionTemplate/package.json"));
    // The template is checked before anything is copied, so the refused start leaves no partial
    // project in the workspace.
    EXPECT_FALSE(QFileInfo::exists(workspace + QStringLiteral("/.quorvel/remotion")));

    // The template still lacks its manifest; from here on only the kind of process differs.
    env.set("QUORVEL_FINAL_CUT_AGENT_BROKER", "1");
    manager = makeManager();
    runTask(manager->start(workspace, std::nullopt));
    EXPECT_TRUE(QFileInfo::exists(workspace + QStringLiteral("/.quorvel/remotion/src/index.ts")));
    EXPECT_TRUE(manager->isRunning());
}

// An install without OpenCode's plugin package (made before it came with OpenCode) still starts:
// the server fetches the package itself, and the log says in one line what that needs.
TEST_F(OpenCodeManagerTest, AMissingPluginPackageIsLeftToTheServerAndLogged)
{
    makeFinalCutWorkspace();
    // Removed after the workspace is set up and before the start, which is when the package would
    // be copied into the workspace.
    ASSERT_TRUE(QDir(pluginPackage()).removeRecursively());
    manager = makeManager();
    runTask(manager->start(workspace, std::nullopt));
    EXPECT_TRUE(manager->isRunning());
    // Nothing is put in the package's place: an empty or partial folder could be taken for an
    // installed package.
    EXPECT_FALSE(QFileInfo::exists(workspace + QStringLiteral("/.opencode/node_modules")));
    EXPECT_TRUE(applicationLogContains(QStringLiteral("OpenCode's plugin package is not installed beside OpenCode")));
}

} // namespace
} // namespace quorvel::testing
