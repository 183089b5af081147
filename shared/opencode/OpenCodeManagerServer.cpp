// The server process of an OpenCodeManager: launch, output, exit, health wait and stop.

#include "shared/opencode/OpenCodeManager.h"
#include "platform/foundation/NumberFormat.h"
#include "shared/opencode/OpenCodeToolPlugin.h"
#include "shared/opencode/OpenCodeLogLine.h"

#include "platform/desktop/SystemActivity.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/OneShot.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/Sleep.h"
#include "platform/foundation/TaskScope.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/ChildrenEndedAtExit.h"
#include "platform/process/PidFd.h"
#include "platform/process/ProcessError.h"
#include "platform/process/ProcessTree.h"
#include "shared/agents/AgentLaunchSpec.h"
#include "shared/config/AppDataPaths.h"
#include "shared/opencode/OpenCodeAuthService.h"
#include "shared/opencode/OpenCodeClient.h"
#include "shared/opencode/OpenCodeDiagnostics.h"
#include "shared/opencode/OpenCodeRemotionHydration.h"
#include "shared/opencode/OpenCodeServerOutput.h"
#include "shared/opencode/OpenCodeWorkspaceDeployment.h"
#include "shared/opencode/OpenCodeWorkspaceFiles.h"
#include "shared/process/LoggingService.h"
#include "shared/runtimes/MediaToolEnvironment.h"
#include "shared/runtimes/WorkspacePythonEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QThread>

#include <csignal>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <unistd.h>

namespace quorvel {

namespace {

QString decimalSeconds(std::chrono::milliseconds duration)
{
    // At least one decimal: "25.0", "0.5", "3.0".
    const double value = double(duration.count()) / 1000.0;
    QString text = formatFixed(value, 3);
    while (text.endsWith(u'0') && !text.endsWith(QStringLiteral(".0")))
        text.chop(1);
    return text;
}

QString elapsedText(std::chrono::steady_clock::time_point since)
{
    return formatFixed(std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count(), 2);
}

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// Native libraries an earlier server left in a shared folder are removed before the next one
// starts, so it never loads a stale one; an item that cannot be removed is left.
void removeNativeLibraries(const QString &folder)
{
    QDirIterator items(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QStringList doomed;
    while (items.hasNext()) {
        const QString item = items.next();
        const QString name = items.fileName().toLower();
        if (name.endsWith(QLatin1String(".dylib")) || name.endsWith(QLatin1String(".node")))
            doomed += item;
    }
    for (const QString &item : doomed) {
        try {
            FileOps::removeItem(item, true);
        } catch (const std::exception &) {
        }
    }
}

// The servers of one workspace (the threads of a project) may start side by side. Each lays the
// same tools, skills and plugin package into it by removing and copying files, and each opens the
// workspace's one OpenCode database as it comes up: two at once remove or collide with each
// other's copies, or the second finds the database locked and exits, and that start fails. So
// one start at a time runs in a workspace, from its deployment until its server answers with its
// session (or the start has failed); the next waits for it and then finds the files in place.
struct StartsUnderWay {
    std::mutex mutex;
    QHash<QString, OneShot<>> endByWorkspace;
};

StartsUnderWay &startsUnderWay()
{
    static auto *underWay = new StartsUnderWay; // never destroyed: a start may end during exit
    return *underWay;
}

// A workspace's start turn, held until it is destroyed.
class StartTurn {
public:
    StartTurn(QString key, OneShot<> end) : m_key(std::move(key)), m_end(std::move(end)) {}
    StartTurn(const StartTurn &) = delete;
    StartTurn &operator=(const StartTurn &) = delete;
    ~StartTurn()
    {
        StartsUnderWay &underWay = startsUnderWay();
        {
            const std::lock_guard lock(underWay.mutex);
            underWay.endByWorkspace.remove(m_key);
        }
        m_end.resume();
    }

private:
    QString m_key;
    OneShot<> m_end;
};

// Waits for the workspace's turn, unless `stopped` is cancelled first (a stop of this start): the
// wait then ends at once with CancelledError, however many starts are ahead of it.
QCoro::Task<std::shared_ptr<StartTurn>> takeStartTurn(QString workspace, CancellationToken stopped)
{
    const QString key = Paths::standardized(workspace);
    StartsUnderWay &underWay = startsUnderWay();
    for (;;) {
        stopped.throwIfCancelled();
        std::optional<OneShot<>> earlier;
        const OneShot<> end;
        {
            const std::lock_guard lock(underWay.mutex);
            const auto found = underWay.endByWorkspace.constFind(key);
            if (found == underWay.endByWorkspace.constEnd())
                underWay.endByWorkspace.insert(key, end);
            else
                earlier = *found;
        }
        if (!earlier)
            co_return std::make_shared<StartTurn>(key, end);
        // The end is shared by every start waiting behind that one: a stop ends this wait alone.
        QCoro::Task<> waiting = unlessCancelled(earlier->wait(), stopped);
        co_await std::move(waiting);
    }
}

// The system's refusal as its number and message; other failures of the start in their own words.
QString spawnFailureText(const ProcessError &error)
{
    if (error.kind() == ProcessError::Case::spawnFailed && error.errorNumber() != 0)
        return QStringLiteral("posix_spawn failed: %1 (%2)")
            .arg(error.errorNumber())
            .arg(QString::fromLocal8Bit(std::strerror(error.errorNumber())));
    return QStringLiteral("posix_spawn failed: ") + QString::fromUtf8(error.what());
}

using HeldProcesses = std::vector<std::pair<pid_t, UniqueFd>>;

// SIGKILL, `delay` from now, to each of the processes still running, `announce` hearing each
// first. The pass runs on a thread of the shared executor, not on any event loop, and holds only
// the processes, never the manager; it ends early once they have all gone.
void killStillRunningLater(HeldProcesses processes, std::chrono::milliseconds delay, std::function<void(pid_t)> announce = {})
{
    if (processes.empty())
        return;
    auto held = std::make_shared<HeldProcesses>(std::move(processes));
    const auto deadline = std::chrono::steady_clock::now() + delay;
    BlockingExecutor::shared().post([held, deadline, announce = std::move(announce)] {
        for (;;) {
            std::vector<int> running;
            for (const auto &[pid, fd] : *held) {
                if (!pidfd::hasEnded(fd.get()))
                    running.push_back(fd.get());
            }
            if (running.empty())
                return;
            const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (remaining.count() <= 0)
                break;
            pidfd::waitForAnyEnd(running, remaining);
        }
        for (const auto &[pid, fd] : *held) {
            if (pidfd::hasEnded(fd.get()))
                continue;
            if (announce)
                announce(pid);
            pidfd::sendSignal(fd.get(), SIGKILL);
        }
    });
}

} // namespace

QString OpenCodeManager::signalName(int signalNumber)
{
    switch (signalNumber) {
    case 6:
        return QStringLiteral("SIGABRT");
    case 9:
        return QStringLiteral("SIGKILL(jetsam/OOM)");
    case 11:
        return QStringLiteral("SIGSEGV");
    case 15:
        return QStringLiteral("SIGTERM");
    default:
        return QStringLiteral("signal(%1)").arg(signalNumber);
    }
}

void OpenCodeManager::appendRecentStderrLines(QStringList &lines, const QString &text)
{
    lines += text.split(u'\n');
    if (lines.size() > maxRecentStderrLines)
        lines.remove(0, lines.size() - maxRecentStderrLines);
}

OpenCodeWorkspaceDirectories OpenCodeManager::makeWorkspaceDirectories(const QString &workspace, const OpenCodeLog &log)
{
    struct Folder {
        QString OpenCodeWorkspaceDirectories::*field;
        const char *name;
        const char *label;
    };
    static const Folder folders[] = {
        {&OpenCodeWorkspaceDirectories::openCodeDataDir, ".opencode_data", "OpenCode data directory"},
        {&OpenCodeWorkspaceDirectories::openCodeConfigDir, ".opencode_config", "OpenCode config directory"},
        {&OpenCodeWorkspaceDirectories::openCodeCacheDir, ".opencode_cache", "OpenCode cache directory"},
        {&OpenCodeWorkspaceDirectories::openCodeStateDir, ".opencode_state", "OpenCode state directory"},
        {&OpenCodeWorkspaceDirectories::openCodeHomeDir, ".opencode_home", "OpenCode home directory"},
    };
    OpenCodeWorkspaceDirectories directories;
    for (const Folder &folder : folders) {
        directories.*folder.field =
            OpenCodeWorkspaceFiles::ensureWorkspaceDirectory(workspace, QLatin1String(folder.name), QLatin1String(folder.label));
    }
    for (const Folder &folder : folders)
        log(QStringLiteral("[OpenCodeManager] Created ") + QLatin1String(folder.label) + QStringLiteral(": ")
            + directories.*folder.field);
    return directories;
}

QCoro::Task<> OpenCodeManager::deployWorkspace(const QString &workspace)
{
    // The copies log from their own thread: the line writer holds no reference to the manager.
    const OpenCodeLog logLine = [writes = m_writesLog](const QString &message) {
        if (writes)
            OpenCodeLogLine::info(message);
    };
    QCoro::Task<> tools = OpenCodeWorkspaceDeployment::copyBundledTools(workspace, logLine);
    co_await std::move(tools);
    QCoro::Task<> cliTools = OpenCodeWorkspaceDeployment::copyBundledCLITools(workspace, logLine);
    co_await std::move(cliTools);
    QCoro::Task<> skills = OpenCodeWorkspaceDeployment::copyBundledSkills(workspace, logLine);
    co_await std::move(skills);
    try {
        AppDataPaths::ensureWorkspaceUserLink(workspace);
    } catch (const std::exception &error) {
        log(QStringLiteral("[OpenCodeManager] ⚠️ Failed to symlink user directory: ") + QString::fromUtf8(error.what()));
    }
    OpenCodeRemotionHydration::copyBundledRemotionTemplate(workspace, logLine);
    OpenCodeWorkspaceDeployment::copyBundledSystemPrompt(workspace, logLine);
}

QMap<QString, QString> OpenCodeManager::baseServerEnvironment(const QString &workspace,
                                                              const OpenCodeWorkspaceDirectories &directories,
                                                              const OpenCodeLaunchConfiguration &configuration,
                                                              const QString &nodeBin, bool finalCut)
{
    QMap<QString, QString> environment;
    const QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
    for (const QString &name : inherited.keys())
        environment.insert(name, inherited.value(name));
    // The launcher's address and token are the broker's alone.
    environment.remove(QStringLiteral("QUORVEL_OPENCODE_LAUNCHER_URL"));
    environment.remove(QStringLiteral("QUORVEL_OPENCODE_LAUNCHER_TOKEN"));

    const QString configPath = QDir(workspace).filePath(QStringLiteral("opencode.json"));
    environment.insert(QStringLiteral("QUORVEL_API_KEY"), configuration.apiKey);
    environment.insert(QStringLiteral("OPENCODE_CONFIG_PATH"), configPath);
    environment.insert(QStringLiteral("OPENCODE_CONFIG"), configPath);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), directories.openCodeDataDir);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), directories.openCodeConfigDir);
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), directories.openCodeCacheDir);
    environment.insert(QStringLiteral("XDG_STATE_HOME"), directories.openCodeStateDir);
    environment.insert(QStringLiteral("HOME"), directories.openCodeHomeDir);
    environment.insert(QStringLiteral("npm_config_cache"), QDir(directories.openCodeCacheDir).filePath(QStringLiteral("npm")));

    if (finalCut) {
        environment.insert(QStringLiteral("OTUI_NO_NATIVE_RENDER"), QStringLiteral("1"));
        // The background agent shares one temporary and Bun folder among its workspaces, outside them.
        const bool broker = OpenCodeAuthService::isFinalCutAgentBroker();
        const QString sharedRoot = PlatformPaths::quorvelCachesDirectory() + QStringLiteral("/FinalCutOpenCode");
        const QString temporaryLabel = QStringLiteral("Final Cut OpenCode temporary directory");
        const QString bunLabel = QStringLiteral("Final Cut Bun install directory");
        QString temporary;
        QString bunInstall;
        if (broker) {
            temporary = sharedRoot + QStringLiteral("/tmp");
            bunInstall = sharedRoot + QStringLiteral("/bun-install");
            OpenCodeWorkspaceFiles::ensureDirectory(temporary, temporaryLabel);
            OpenCodeWorkspaceFiles::ensureDirectory(bunInstall, bunLabel);
            removeNativeLibraries(temporary);
            removeNativeLibraries(bunInstall);
        } else {
            temporary = OpenCodeWorkspaceFiles::ensureWorkspaceDirectory(workspace, QStringLiteral(".opencode_tmp"), temporaryLabel);
            bunInstall = OpenCodeWorkspaceFiles::ensureWorkspaceDirectory(workspace, QStringLiteral(".opencode_tmp/bun-install"), bunLabel);
        }
        environment.insert(QStringLiteral("TMPDIR"), temporary + u'/');
        environment.insert(QStringLiteral("BUN_TMPDIR"), temporary);
        environment.insert(QStringLiteral("BUN_INSTALL"), bunInstall);
        environment.insert(QStringLiteral("QUORVEL_WORKSPACE_PATH"), workspace);
        environment.insert(QStringLiteral("QUORVEL_RUNTIME_CONFIG_PATH"),
                           QDir(workspace).filePath(QStringLiteral(".opencode/quorvel-runtime.json")));
        environment.insert(QStringLiteral("QUORVEL_SKILLS_DIR"), QDir(workspace).filePath(QStringLiteral(".quorvel/skills")));
        environment.insert(QStringLiteral("QUORVEL_REMOTION_DIR"), QDir(workspace).filePath(QStringLiteral(".quorvel/remotion")));
    }

    QString path = environment.value(QStringLiteral("PATH"));
    for (const char *entry : {"/sbin", "/usr/sbin", "/bin", "/usr/bin", "/usr/local/bin", "/opt/homebrew/bin"})
        path = joinedSearchPath(QLatin1String(entry), path);
    path = joinedSearchPath(nodeBin, path);
    environment.insert(QStringLiteral("PATH"), path);
    return environment;
}

void OpenCodeManager::completeServerEnvironment(QMap<QString, QString> &environment, const QString &workspace,
                                                std::optional<QString> &cliPath)
{
    QString path = environment.value(QStringLiteral("PATH"));
    const WorkspacePython::Environment python = WorkspacePython::workspacePythonEnvironment(workspace);
    for (auto it = python.environment.cbegin(); it != python.environment.cend(); ++it)
        environment.insert(it.key(), it.value());
    for (auto it = python.pathEntries.crbegin(); it != python.pathEntries.crend(); ++it)
        path = joinedSearchPath(*it, path);
    if (python.warning)
        log(QStringLiteral("[OpenCodeManager] WARNING: ") + *python.warning);

    const MediaToolEnvironment media = mediaToolEnvironment();
    for (auto it = media.environment.cbegin(); it != media.environment.cend(); ++it)
        environment.insert(it.key(), it.value());
    for (const QString &name : media.unsetKeys)
        environment.remove(name);
    for (const QString &entry : media.pathEntries)
        path = joinedSearchPath(entry, path);
    for (const QString &warning : media.warnings)
        log(QStringLiteral("[OpenCodeManager] WARNING: ") + warning);
    environment.insert(QStringLiteral("PATH"), path);

    environment.insert(QStringLiteral("QUORVEL_LOCAL_API"), QStringLiteral("http://localhost:%1").arg(m_localAPIPort));
    environment.insert(QStringLiteral("QUORVEL_BACKEND_URL"), m_backendURL);

    cliPath.reset();
    const auto resources = OpenCodeAuthService::appResourcesDirectory();
    const QString bundledCLI = resources ? QDir(*resources).filePath(QStringLiteral("QuorvelCLI/quorvel")) : QString();
    if (resources && isExecutableFile(bundledCLI)) {
        environment.insert(QStringLiteral("QUORVEL_CLI"), bundledCLI);
        cliPath = bundledCLI;
    } else if (const QString existing = environment.value(QStringLiteral("QUORVEL_CLI")).trimmed(); !existing.isEmpty()) {
        cliPath = existing;
    } else {
        log(QStringLiteral("[OpenCodeManager] WARNING: Quorvel Final Cut CLI was not found in bundled resources or environment"));
    }

    // The server's password; a server never runs without one (makeServerPassword throws).
    const QString password = OpenCodeLaunchSupport::makeServerPassword();
    m_openCodePassword = password;
    environment.insert(QStringLiteral("OPENCODE_SERVER_PASSWORD"), password);
    log(QStringLiteral("[OpenCodeManager] OpenCode server auth enabled (HTTP Basic Auth)"));
    if (m_localAPISecret)
        environment.insert(QStringLiteral("QUORVEL_LOCAL_SECRET"), *m_localAPISecret);
    for (auto it = m_finalCutRuntimeEnvironment.cbegin(); it != m_finalCutRuntimeEnvironment.cend(); ++it)
        environment.insert(it.key(), it.value());
}

QCoro::Task<> OpenCodeManager::launchServer(const QString &binary, const QString &workspace,
                                            const OpenCodeLaunchConfiguration &configuration)
{
    const OpenCodeLog logLine = [this](const QString &message) { log(message); };
    const QString fullModel = rawValue(configuration.provider) + u'/' + configuration.modelName;
    // The model part alone decides: "openrouter/openai/gpt-5" is not one of OpenAI's own models.
    m_verboseOutput = isOpenAIReasoningModel(configuration.modelName);
    if (m_verboseOutput)
        log(QStringLiteral("[OpenCodeManager] 🧪 Capturing verbose OpenCode output for GPT model: ") + fullModel);

    // A start that launches again (its server found the database locked) keeps the turn it has.
    if (!m_startTurn) {
        QCoro::Task<std::shared_ptr<StartTurn>> waitingForTurn = takeStartTurn(workspace, m_startStopped);
        m_startTurn = co_await std::move(waitingForTurn);
    }
    const OpenCodeWorkspaceDirectories directories = makeWorkspaceDirectories(workspace, logLine);
    const QString diagnostics = QDir(directories.openCodeDataDir).filePath(QStringLiteral("quorvel-diagnostics"));
    const QString managerLog = QDir(diagnostics).filePath(QStringLiteral("opencode-manager.log"));
    const QString stdoutLog = QDir(diagnostics).filePath(QStringLiteral("opencode-child.stdout.log"));
    const QString stderrLog = QDir(diagnostics).filePath(QStringLiteral("opencode-child.stderr.log"));
    // Appends of the previous launch may still be queued; they must land before the files empty.
    OpenCodeDiagnostics::flush();
    // The folder's own error, or the file system's for a file that cannot be emptied, ends the launch.
    OpenCodeWorkspaceFiles::ensureWorkspaceDirectory(workspace, QStringLiteral(".opencode_data/quorvel-diagnostics"),
                                                     QStringLiteral("OpenCode diagnostics directory"));
    for (const QString &file : {managerLog, stdoutLog, stderrLog})
        OpenCodeWorkspaceFiles::createEmptyFile(file);
    m_diagnosticLogPath = managerLog;
    m_stdoutDiagnosticPath = stdoutLog;
    m_stderrDiagnosticPath = stderrLog;
    m_externalLauncher.reset();
    writeDiagnosticLine(QStringLiteral("spawn.prepare project=") + workspace + QStringLiteral(" data_dir=")
                        + directories.openCodeDataDir);

    if (configuration.usesDirectOpenAIAuth) {
        OpenCodeAuthService::shareGlobalAuth(directories.openCodeDataDir);
        log(QStringLiteral("[OpenCodeManager] Shared global OpenCode auth into workspace data directory"));
    } else if (OpenCodeAuthService::removeWorkspaceAuth(directories.openCodeDataDir)) {
        log(QStringLiteral("[OpenCodeManager] Removed workspace OpenCode auth because direct OpenAI auth is disabled"));
    }

    QCoro::Task<> deploying = deployWorkspace(workspace);
    co_await std::move(deploying);
    // The tools load through OpenCode's plugin package, in place before the server starts: the
    // server would otherwise fetch it from the registry.
    QCoro::Task<> plugin = OpenCodeToolPlugin::deploy(workspace, directories.openCodeConfigDir, logLine);
    co_await std::move(plugin);
    const QString nodeBin = OpenCodeWorkspaceDeployment::nodeBinDirectory();
    log(QStringLiteral("[OpenCodeManager] Using Node.js bin directory: ") + nodeBin);
    const QString npmCache =
        OpenCodeWorkspaceFiles::ensureWorkspaceDirectory(workspace, QStringLiteral(".opencode_cache/npm"), QStringLiteral("npm cache directory"));
    // The profile is read afresh at each point that depends on it: the workspace may change it
    // while the launch awaits.
    const auto isFinalCut = [&workspace] {
        return OpenCodeWorkspaceFiles::workspaceProfile(workspace) == QLatin1String(OpenCodeWorkspaceFiles::finalCutProfile);
    };
    OpenCodeRemotionHydration::HydrationSettings hydration{workspace, nodeBin, npmCache, directories.openCodeHomeDir};
    hydration.writesLog = m_writesLog;
    QCoro::Task<> hydrating = OpenCodeRemotionHydration::hydrateInBackground(hydration);
    if (!isFinalCut())
        co_await std::move(hydrating);
    else // the agent starts while npm works: the hydration is handed on, for a program's clean end to wait for
        QCoro::connect(unlessCancelled(std::move(hydrating), CancellationToken()), this, [] {});

    const std::optional<ExternalOpenCodeLauncherConfig> launcher = OpenCodeLaunchSupport::externalLauncherConfiguration(logLine);
    std::optional<QString> cliPath;
    QMap<QString, QString> environment = baseServerEnvironment(workspace, directories, configuration, nodeBin, isFinalCut());
    if (isFinalCut()) {
        QCoro::Task<> python = OpenCodeWorkspaceDeployment::provisionWorkspacePython(workspace, logLine);
        co_await std::move(python);
    }
    completeServerEnvironment(environment, workspace, cliPath);
    if (isFinalCut())
        OpenCodeLaunchSupport::writeRuntimeBridgeConfig(workspace, environment.value(QStringLiteral("QUORVEL_LOCAL_API")),
                                                        m_localAPISecret, cliPath);

    writeDiagnosticLine(QStringLiteral("environment.keys=") + QStringList(environment.keys()).join(u','));
    OpenCodeDiagnostics::appendJSON(QStringLiteral("environment.redacted"), OpenCodeDiagnostics::redactedEnvironment(environment),
                                    m_diagnosticLogPath);
    const QStringList argv{binary, QStringLiteral("serve"), QStringLiteral("--port"), QString::number(m_port),
                           QStringLiteral("--hostname"), QStringLiteral("127.0.0.1")};
    writeDiagnosticLine(QStringLiteral("process.spawn.begin argv=") + argv.join(u' ') + QStringLiteral(" cwd=") + workspace);

    if (!launcher) {
        startLocalChild(binary, argv, environment, workspace, m_verboseOutput);
        initializeClient(configuration);
        co_return;
    }
    m_activity = SystemActivity::begin(QStringLiteral("OpenCode agent server is running"));
    writeDiagnosticLine(QStringLiteral("process.external_launcher.begin url=") + launcher->url.toString()
                        + QStringLiteral(" cwd=") + workspace);
    try {
        QCoro::Task<qint32> launching = OpenCodeLaunchSupport::launchThroughExternalLauncher(
            *launcher, ExternalOpenCodeLaunchRequest{argv, workspace, environment, stdoutLog, stderrLog});
        const qint32 pid = co_await std::move(launching);
        m_childPID = pid;
        m_externalLauncher = launcher;
        // The launcher's server works for this process alone: should this process end before it
        // stops the server, killed or exiting its way out, its guard sends the stop.
        ChildrenEndedAtExit::takeBack(std::exchange(m_stopWhenEnded, -1));
        if (const auto stop = OpenCodeLaunchSupport::stopRequestWhenEnded(*launcher, pid))
            m_stopWhenEnded = ChildrenEndedAtExit::sendWhenEnded(stop->first, stop->second);
        writeDiagnosticLine(QStringLiteral("process.external_launcher.spawned pid=%1 port=%2 stdout=%3 stderr=%4")
                                .arg(pid)
                                .arg(m_port)
                                .arg(stdoutLog, stderrLog));
    } catch (const QuorvelError &error) {
        // The launcher's own refusals and a reply that does not decode alike.
        writeDiagnosticLine(QStringLiteral("process.external_launcher.error error=") + QString::fromUtf8(error.what()));
        m_activity.reset();
        m_externalLauncher.reset();
        throw;
    }
    initializeClient(configuration);
}

void OpenCodeManager::startLocalChild(const QString &binary, const QStringList &arguments,
                                      const QMap<QString, QString> &environment, const QString &workspace, bool verbose)
{
    m_activity = SystemActivity::begin(QStringLiteral("OpenCode agent server is running"));
    const OpenCodeLaunchSupport::SpawnPolicy policy = OpenCodeLaunchSupport::chooseSpawnPolicy([this](const QString &m) { log(m); });
    writeDiagnosticLine(QStringLiteral("process.spawn.policy name=%1 private_attributes=%2 broker=%3")
                            .arg(policy.name, policy.setsPrivateAttributes() ? QStringLiteral("true") : QStringLiteral("false"),
                                 OpenCodeAuthService::isFinalCutAgentBroker() ? QStringLiteral("true") : QStringLiteral("false")));
    OpenCodeLaunchSupport::reportSpawnAttributes(policy, [this](const QString &m) { log(m); });

    SpawnOptions options;
    options.program = binary;
    options.arguments = arguments.mid(1);
    QProcessEnvironment childEnvironment;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        childEnvironment.insert(it.key(), it.value());
    options.environment = childEnvironment;
    options.workingDirectory = workspace;
    options.standardInput = StdioMode::null;
    // The server works for this process alone: it ends with everything it runs when this process
    // ends, killed or exiting its way out, whichever thread starts it. Where that cannot be
    // watched for, the kernel's own signal stands in; the kernel sends it when the starting thread
    // ends, so it is asked for only from the application's own thread, which lasts as long as the
    // process.
    options.groupEndedOnExit = true;
    const QCoreApplication *application = QCoreApplication::instance();
    if (application && QThread::currentThread() == application->thread())
        options.parentDeathSignal = SIGKILL;
    // A reader left from an earlier server must be gone before that server's pipes are.
    m_output.reset();
    try {
        m_child = ChildProcess::spawn(options);
    } catch (const ProcessError &error) {
        const OpenCodeError failure = OpenCodeError::spawnFailed(spawnFailureText(error));
        writeDiagnosticLine(QStringLiteral("process.spawn.error error=") + failure.description());
        m_activity.reset();
        throw failure;
    }
    m_childPID = m_child->pid();
    writeDiagnosticLine(QStringLiteral("process.spawned pid=%1 port=%2 stdout=%3 stderr=%4")
                            .arg(m_childPID)
                            .arg(m_port)
                            .arg(*m_stdoutDiagnosticPath, *m_stderrDiagnosticPath));
    m_verboseOutput = verbose;
    for (const int fd : {m_child->stdoutFd(), m_child->stderrFd()})
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_output = std::make_unique<OpenCodeServerOutput>(
        OpenCodeServerOutput::Streams{m_child->stdoutFd(), m_child->stderrFd(), m_stdoutDiagnosticPath,
                                      m_stderrDiagnosticPath, verbose, m_writesLog},
        this, [this](const QString &text) { appendRecentStderrLines(m_recentStderrLines, text); });
    m_exitNotifier = std::make_unique<QSocketNotifier>(m_child->pidfd(), QSocketNotifier::Read);
    connect(m_exitNotifier.get(), &QSocketNotifier::activated, this, [this] { handleServerProcessExit(); });
}

void OpenCodeManager::handleServerProcessExit()
{
    // Once per server: the exit watcher and the health wait may both see the exit.
    if (!m_child || !m_exitNotifier || !m_exitNotifier->isEnabled())
        return;
    m_exitNotifier->setEnabled(false);
    // Whatever the server wrote last belongs in front of its exit.
    if (m_output)
        m_output->finish();
    const qint32 pid = m_child->pid();
    const std::optional<ExitStatus> status = m_child->exitStatus();
    const bool signaled = status && status->isSignal();
    const int code = status ? status->code : -1;
    const int rawStatus = !status ? 0 : (signaled ? status->code : (status->code << 8));
    const QString rawHex = QString::number(rawStatus, 16);
    writeDiagnosticLine(QStringLiteral("process.exit pid=%1 status=%2 signaled=%3 rawStatus=0x%4 waitpid=%5")
                            .arg(pid)
                            .arg(code)
                            .arg(signaled ? QStringLiteral("true") : QStringLiteral("false"), rawHex)
                            .arg(status ? pid : 0));
    if (pid != m_childPID)
        return;
    m_childPID = 0;
    setRunning(false);
    setLastTerminationWasLikelyOOM(signaled && code == 9);
    if (code != 0) {
        const QString reason = signaled ? QStringLiteral("killed by ") + signalName(code) : QStringLiteral("exited with code %1").arg(code);
        log(QStringLiteral("[OpenCodeManager] Process ") + reason + QStringLiteral(" (rawStatus=0x") + rawHex + u')');
        setLastError(OpenCodeError::processNotRunning());
        const QString tail = m_recentStderrLines.mid(std::max<qsizetype>(0, m_recentStderrLines.size() - 15)).join(u'\n');
        const QString report = QStringLiteral("OpenCode PID %1 ").arg(pid) + reason + QStringLiteral(" — rawStatus=0x") + rawHex
            + QStringLiteral(" stderr_tail=[") + tail + u']';
        if (m_writesLog) {
            if (signaled && code == SIGTERM)
                LoggingService::write(LoggingService::LogLevel::debug, QStringLiteral("opencode.process.exit"), report);
            else
                LoggingService::write(LoggingService::LogLevel::error, QStringLiteral("opencode.process.crash"), report);
        }
    }
    m_activity.reset();
    emit serverTerminated();
}

void OpenCodeManager::initializeClient(const OpenCodeLaunchConfiguration &configuration)
{
    const QUrl baseURL(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
    OpenCodeClient::Options options = OpenCodeClient::Options::fromProcess();
    options.writesLog = m_writesLog;
    m_client = std::make_shared<OpenCodeClient>(baseURL, rawValue(configuration.provider) + u'/' + configuration.modelName,
                                                m_openCodePassword, options);
    writeDiagnosticLine(QStringLiteral("client.initialized baseURL=") + baseURL.toString() + QStringLiteral(" basic_auth=")
                        + (m_openCodePassword ? QStringLiteral("enabled") : QStringLiteral("disabled")));
}

QCoro::Task<> OpenCodeManager::waitForServerHealth()
{
    const std::shared_ptr<OpenCodeClient> client = m_client;
    if (!client)
        throw OpenCodeError::processNotRunning();
    const qint32 server = m_childPID;
    const auto begin = std::chrono::steady_clock::now();
    const auto deadline = begin + m_timing.healthCheckTimeout;
    const QString timeoutText = decimalSeconds(m_timing.healthCheckTimeout);
    const QString intervalText = decimalSeconds(m_timing.healthCheckInterval);
    log(QStringLiteral("[OpenCodeManager] Starting health check (timeout: %1s, interval: %2s)").arg(timeoutText, intervalText));
    writeDiagnosticLine(QStringLiteral("health.begin timeout=%1 interval=%2 ").arg(timeoutText, intervalText)
                        + childProcessStatusDescription());
    int attempt = 0;
    std::optional<QString> lastAttemptError;
    while (std::chrono::steady_clock::now() < deadline) {
        ++attempt;
        const QString elapsed = elapsedText(begin);
        try {
            if (co_await client->checkHealth()) {
                writeDiagnosticLine(QStringLiteral("health.success elapsed=%1 attempts=%2 ").arg(elapsed).arg(attempt)
                                    + childProcessStatusDescription());
                log(QStringLiteral("[OpenCodeManager] ✅ Health check passed after %1s (%2 attempts)").arg(elapsed).arg(attempt));
                co_return;
            }
            log(QStringLiteral("[OpenCodeManager] ⚠️ Health check returned false (attempt %1, elapsed: %2s)").arg(attempt).arg(elapsed));
        } catch (const OpenCodeError &error) {
            lastAttemptError = error.description();
            if (attempt == 1 || attempt % 5 == 0)
                log(QStringLiteral("[OpenCodeManager] ⚠️ Health check error (attempt %1, elapsed: %2s): ").arg(attempt).arg(elapsed)
                    + *lastAttemptError);
        }
        // The whole pause, then the check: the next attempt starts one interval after this one
        // ended (a coarse timer may fire a little early, so the rest is waited for too).
        const auto pauseEnd = std::chrono::steady_clock::now() + m_timing.healthCheckInterval;
        for (auto now = std::chrono::steady_clock::now(); now < pauseEnd; now = std::chrono::steady_clock::now()) {
            QCoro::Task<> pause = sleep(std::chrono::ceil<std::chrono::milliseconds>(pauseEnd - now), {}, Clock::system());
            co_await std::move(pause);
        }
        // A stop meanwhile lets go of the server it ended: the wait is over with that process, not
        // at its time limit.
        const bool letGo = m_childPID != server;
        const bool ended = letGo || (m_child ? m_child->exitStatus().has_value() : (server > 0 && ::kill(server, 0) != 0));
        if (ended) {
            writeDiagnosticLine(QStringLiteral("health.process_terminated elapsed=%1 attempts=%2 ").arg(elapsedText(begin)).arg(attempt)
                                + childProcessStatusDescription());
            // The exit watcher's turn may not have come yet: the exit is reported before the
            // failed start stops the server and the watcher with it.
            handleServerProcessExit();
            throw OpenCodeError::healthCheckFailed(QStringLiteral("Process terminated unexpectedly"));
        }
    }
    const QString message = lastAttemptError.value_or(QStringLiteral("Timeout waiting for server"));
    writeDiagnosticLine(QStringLiteral("health.error elapsed=%1 attempts=%2 error=%3 ").arg(elapsedText(begin)).arg(attempt).arg(message)
                        + childProcessStatusDescription());
    log(QStringLiteral("[OpenCodeManager] ❌ Health check failed after %1s (%2 attempts): ").arg(elapsedText(begin)).arg(attempt) + message);
    throw OpenCodeError::healthCheckFailed(message);
}

void OpenCodeManager::killChildProcesses()
{
    if (m_childPID < 1 || childHasEnded()) {
        log(QStringLiteral("[OpenCodeManager] ℹ️ No running process to clean up children for"));
        return;
    }
    log(QStringLiteral("[OpenCodeManager] 🧹 Killing child processes of OpenCode (PID: %1)...").arg(m_childPID));
    // Held by pidfd, so the later SIGKILL can never reach a process that took over a number.
    HeldProcesses children;
    QStringList listed;
    for (const pid_t pid : ProcessTree::childPids(m_childPID)) {
        UniqueFd fd = pidfd::open(pid);
        if (!fd.isValid())
            continue;
        listed += u'"' + QString::number(pid) + u'"';
        children.emplace_back(pid, std::move(fd));
    }
    if (children.empty()) {
        log(QStringLiteral("[OpenCodeManager] ℹ️ No child processes found (or already terminated)"));
        return;
    }
    for (const auto &[pid, fd] : children)
        pidfd::sendSignal(fd.get(), SIGTERM);
    log(QStringLiteral("[OpenCodeManager] ✅ Sent SIGTERM to child processes: [") + listed.join(QStringLiteral(", ")) + u']');
    std::function<void(pid_t)> announce;
    if (m_writesLog)
        announce = [](pid_t pid) {
            OpenCodeLogLine::info(QStringLiteral("[OpenCodeManager] ⚠️ Child PID %1 still alive after SIGTERM, sending SIGKILL").arg(pid));
        };
    killStillRunningLater(std::move(children), m_timing.childKillDelay, std::move(announce));
}

QCoro::Task<> OpenCodeManager::stop()
{
    // A start of this manager still waiting for the workspace's turn ends with the stop.
    m_startStopped.cancel();
    // One stop at a time. A second stop meanwhile waits for the first and shares its outcome:
    // the first releases the process record that a second one beside it would still work on.
    if (m_stopping) {
        const std::shared_ptr<OneShot<void>> running = m_stopping;
        QCoro::Task<> waiting = running->wait();
        co_await std::move(waiting);
        co_return;
    }
    ++m_stopCount;
    const auto done = std::make_shared<OneShot<void>>();
    m_stopping = done;
    std::exception_ptr failure;
    try {
        QCoro::Task<> stopping = stopServer();
        co_await std::move(stopping);
    } catch (...) {
        failure = std::current_exception();
    }
    m_stopping.reset();
    if (failure) {
        done->fail(failure);
        std::rethrow_exception(failure);
    }
    done->resume();
}

QCoro::Task<> OpenCodeManager::stopServer()
{
    writeDiagnosticLine(QStringLiteral("stop.begin ") + childProcessStatusDescription());
    // Everything below the server, listed before anything is told to end: a tool that the abort
    // or the signals below end may leave processes of its own behind it (a render's ffmpeg),
    // which would otherwise be orphaned and work on.
    std::optional<ProcessTree> tree;
    if (m_child && m_child->isRunning() && !m_externalLauncher)
        tree.emplace(ProcessTree::capture(*m_child));
    if (const std::shared_ptr<OpenCodeClient> client = m_client; client && m_currentSessionId) {
        try {
            QCoro::Task<> aborting = client->abortSession(*m_currentSessionId);
            co_await std::move(aborting);
        } catch (const OpenCodeError &error) {
            if (m_writesLog)
                LoggingService::warn(QStringLiteral("OpenCode"), QStringLiteral("cancelMessage failed during stop: ") + error.description());
        }
    }
    setCurrentSessionId(std::nullopt);
    killChildProcesses();
    if (m_childPID > 0) {
        const qint32 pid = m_childPID;
        if (m_externalLauncher) {
            log(QStringLiteral("[OpenCodeManager] ⏹️ Stopping OpenCode PID %1 via external launcher").arg(pid));
            ChildrenEndedAtExit::takeBack(std::exchange(m_stopWhenEnded, -1));
            QCoro::Task<QString> stopping = OpenCodeLaunchSupport::stopThroughExternalLauncher(*m_externalLauncher, pid);
            writeDiagnosticLine(co_await std::move(stopping));
        } else if (m_child && m_child->isRunning()) {
            log(QStringLiteral("[OpenCodeManager] ⏹️ Stopping OpenCode PID %1 via SIGTERM").arg(pid));
            m_child->signal(SIGTERM);
            const auto deadline = std::chrono::steady_clock::now() + m_timing.stopGraceTimeout;
            while (std::chrono::steady_clock::now() < deadline && m_child && m_child->isRunning()) {
                QCoro::Task<> pause = sleep(std::chrono::milliseconds(100), {}, Clock::system());
                co_await std::move(pause);
            }
            if (m_child && m_child->isRunning()) {
                log(QStringLiteral("[OpenCodeManager] ⚠️ OpenCode PID %1 ignored SIGTERM after %2s; sending SIGKILL")
                        .arg(pid)
                        .arg(decimalSeconds(m_timing.stopGraceTimeout)));
                m_child->signal(SIGKILL);
            }
        }
    }
    // Nothing the server started outlives it: once it is gone, whatever still runs below it gets
    // the same half second the children had after their SIGTERM, then SIGKILL.
    if (tree)
        killStillRunningLater(tree->takeRunningMembers(), m_timing.childKillDelay);
    releaseServer();
    log(QStringLiteral("[OpenCodeManager] Server stopped"));
    writeDiagnosticLine(QStringLiteral("stop.complete"));
    m_diagnosticLogPath.reset();
    m_stdoutDiagnosticPath.reset();
    m_stderrDiagnosticPath.reset();
}

void OpenCodeManager::releaseServer()
{
    m_exitNotifier.reset();
    m_output.reset();
    if (m_child) {
        if (m_child->isRunning())
            m_child->terminateTree(std::chrono::milliseconds(0));
        m_child.reset();
    }
    m_childPID = 0;
    m_externalLauncher.reset();
    m_client.reset();
    setRunning(false);
    m_activity.reset();
}

} // namespace quorvel
