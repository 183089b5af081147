// Whether a terminal agent's tool can be found the way the user's own login shell finds it.
#include "shared/runtimes/TerminalModePrologue.h"

#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/runtimes/BoundedChildRun.h"
#include "shared/runtimes/TerminalPrologueSerializer.h"

namespace quorvel::TerminalModePrologue {

namespace {

// A start-up file may hang or leave a process holding the output open: the probe ends after
// this, however long the shell's tree then takes to go.
constexpr std::chrono::seconds probeLimit{10};

std::optional<QString> toolName(Agent agent)
{
    switch (agent) {
    case Agent::claude:
        return QStringLiteral("claude");
    case Agent::codex:
        return QStringLiteral("codex");
    case Agent::shell:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> resolveExecutable(Agent agent)
{
    const std::optional<QString> tool = toolName(agent);
    if (!tool)
        return std::nullopt;
    const QString shell = LaunchEnvironment::environmentValue(QStringLiteral("SHELL")).value_or(QStringLiteral("/bin/zsh"));
    const QString startupFile = shell.contains(QStringLiteral("zsh")) ? QStringLiteral("~/.zshrc") : QStringLiteral("~/.bashrc");
    const QString command = QStringLiteral("source ") + startupFile + QStringLiteral(" 2>/dev/null; command -v ")
                            + TerminalPrologueSerializer::quoted(*tool);
    const BoundedChildRun run = BoundedChildRun::runWithin(shell, {QStringLiteral("-l"), QStringLiteral("-c"), command}, probeLimit);
    if (run.outcome == BoundedChildRun::Outcome::launchFailed) {
        log(QStringLiteral("Failed to run `which ") + *tool + QStringLiteral("`: ") + run.launchError);
        return std::nullopt;
    }
    if (run.outcome != BoundedChildRun::Outcome::finished || !run.status.succeeded())
        return std::nullopt;
    const std::optional<QString> output = Text::strictUtf8(run.standardOutput);
    if (!output)
        return std::nullopt;
    const QString location = Text::trimmingWhitespaceAndNewlines(*output);
    if (location.isEmpty())
        return std::nullopt;
    log(QStringLiteral("Resolved ") + *tool + QStringLiteral(" → ") + location);
    return location;
}

QCoro::Task<std::optional<QString>> resolveExecutableInBackground(Agent agent)
{
    QCoro::Task<std::optional<QString>> probe = BlockingExecutor::shared().runBlocking([agent] { return resolveExecutable(agent); });
    co_return co_await std::move(probe);
}

AgentInstallStatus installStatus(Agent agent, const std::optional<QString> &resolvedPath)
{
    if (agent == Agent::shell)
        return AgentInstallStatus::noCheckNeeded();
    if (resolvedPath && !resolvedPath->isEmpty())
        return AgentInstallStatus::installed();
    return AgentInstallStatus::notInstalled(toolName(agent).value_or(QString()));
}

} // namespace quorvel::TerminalModePrologue
