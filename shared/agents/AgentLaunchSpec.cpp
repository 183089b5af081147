#include "shared/agents/AgentLaunchSpec.h"

#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/agents/ProcessEnvironment.h"
#include "shared/config/BundledRuntimePaths.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/TerminalService.h"
#include "shared/runtimes/TerminalLaunchSupport.h"
#include "shared/runtimes/WorkspacePythonEnvironment.h"

#include <QFileInfo>

namespace quorvel {

namespace {

class LaunchSpecBuilder {
public:
    AgentLaunchSpec spec;
    QStringList fullPath{QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin"),
                         QStringLiteral("/bin"), QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")};
    QStringList postProfilePath;

    void setInBoth(const QString &name, const QString &value)
    {
        spec.environment.insert(name, value);
        spec.postProfileEnvironmentUpdates.insert(name, value);
    }

    void putInFront(const QStringList &entries)
    {
        fullPath = entries + fullPath;
        postProfilePath = entries + postProfilePath;
    }
};

QString runtimesDirectory()
{
    return PlatformPaths::quorvelSupportDirectory() + QStringLiteral("/runtimes");
}

} // namespace

QString AgentLaunchSpec::managedPythonRuntimeDirectory()
{
    return WorkspacePython::managedPythonBinDirectory();
}

AgentLaunchSpec AgentLaunchSpec::make(TerminalModeAgent agent, const QString &workingDirectory,
                                      const std::optional<QString> &draftSessionID)
{
    LaunchSpecBuilder builder;
    AgentLaunchSpec &spec = builder.spec;
    spec.agent = agent;
    spec.workingDirectory = workingDirectory;
    // The folder's path as every variable and folder below uses it: without a trailing "/".
    QString workspace = workingDirectory;
    while (workspace.size() > 1 && workspace.endsWith(QLatin1Char('/')))
        workspace.chop(1);
    spec.environment = liveProcessEnvironment();
    spec.shellPath = spec.environment.value(QStringLiteral("SHELL"), QStringLiteral("/bin/zsh"));

    const WorkspacePython::Environment python = WorkspacePython::workspacePythonEnvironment(workspace);
    for (auto it = python.environment.cbegin(); it != python.environment.cend(); ++it)
        builder.setInBoth(it.key(), it.value());
    builder.putInFront(python.pathEntries);
    if (python.warning)
        spec.startupWarnings.append(*python.warning);

    const QString runtimes = runtimesDirectory();
    for (const char *tool : {"ffmpeg", "ffprobe"}) {
        const QString folder = runtimes + QLatin1Char('/') + QLatin1String(tool);
        if (TerminalService::isExecutableFile(folder + QLatin1Char('/') + QLatin1String(tool)))
            builder.putInFront({folder});
    }

    const TerminalInstanceManager::NodeEnvironment node = TerminalInstanceManager::bundledNodeEnvironment(
        agent, [] { return QFileInfo(BundledRuntimePaths::nodeExecutableURL()).path(); });
    for (auto it = node.environment.cbegin(); it != node.environment.cend(); ++it)
        builder.setInBoth(it.key(), it.value());
    builder.putInFront(node.pathEntries);
    if (node.warning)
        spec.startupWarnings.append(*node.warning);

    const QString stateFolder = workspace + QStringLiteral("/.quorvel");
    builder.setInBoth(QStringLiteral("QUORVEL_PROJECT_DIR"), workspace);
    builder.setInBoth(QStringLiteral("QUORVEL_REMOTION_DIR"), stateFolder + QStringLiteral("/remotion"));
    builder.setInBoth(QStringLiteral("QUORVEL_SKILLS_DIR"), stateFolder + QStringLiteral("/skills"));
    const QString binFolder = stateFolder + QStringLiteral("/bin");
    if (QFileInfo(binFolder).isDir())
        builder.putInFront({binFolder});

    QString path = uniqueTrimmedEntries(builder.fullPath).join(QLatin1Char(':'));
    if (spec.environment.contains(QStringLiteral("PATH")))
        path += QLatin1Char(':') + spec.environment.value(QStringLiteral("PATH"));
    spec.environment.insert(QStringLiteral("PATH"), path);
    spec.postProfilePrependedPathEntries = uniqueTrimmedEntries(builder.postProfilePath);
    spec.environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));

    if (auto localAPI = TerminalInstanceManager::readLocalAPIConfig()) {
        builder.setInBoth(QStringLiteral("QUORVEL_LOCAL_API"), QStringLiteral("http://localhost:") + QString::number(localAPI->port));
        // The secret stays out of every shell text: the process environment alone carries it.
        if (localAPI->secret)
            spec.environment.insert(QStringLiteral("QUORVEL_LOCAL_SECRET"), *localAPI->secret);
    }
    builder.setInBoth(QStringLiteral("QUORVEL_BACKEND_URL"), FeatureFlags::backendBaseURL().toString());
    if (draftSessionID) {
        const QString trimmed = Text::trimmingWhitespaceAndNewlines(*draftSessionID);
        if (!trimmed.isEmpty())
            builder.setInBoth(QStringLiteral("QUORVEL_DRAFT_SESSION_ID"), trimmed);
    }

    switch (agent) {
    case TerminalModeAgent::claude:
        spec.executableName = QStringLiteral("claude");
        spec.skipFlag = QStringLiteral("--dangerously-skip-permissions");
        break;
    case TerminalModeAgent::codex:
        spec.executableName = QStringLiteral("codex");
        spec.skipFlag = QStringLiteral("--dangerously-bypass-approvals-and-sandbox");
        break;
    case TerminalModeAgent::shell:
        break;
    }
    return spec;
}

} // namespace quorvel
