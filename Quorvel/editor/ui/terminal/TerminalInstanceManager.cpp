/*
 * Keeps one running terminal per tab and lets a tab have one only after its folder has been
 * prepared for the agent chosen in the settings. Callers await prepareWorkspace first, then ask
 * terminalView for the widget; the two meet in the set of prepared keys, which joins agent and
 * folder. A preparation runs its blocking step on a worker shared by the whole process, returns to
 * the UI thread for the Python environment, then records the key and wakes its waiters. Terminals
 * are built from a launch spec and stay in the tab map until they are discarded or the manager
 * goes.
 */
#include "Quorvel/editor/ui/terminal/TerminalInstanceManager.h"

#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CallHolding.h"
#include "platform/foundation/OneShot.h"
#include "platform/process/ProcessError.h"
#include "platform/terminal/widget/TerminalWidget.h"
#include "shared/agents/ProcessEnvironment.h"
#include "shared/process/LoggingService.h"
#include "shared/runtimes/TerminalPrologueSerializer.h"
#include "shared/runtimes/UserOnboardingService.h"
#include "shared/ui-kit/TextStyles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPointer>

namespace quorvel::editor {

namespace {

using Agent = FeatureFlags::UserSettings::TerminalModeAgent;
using ColorScheme = FeatureFlags::UserSettings::TerminalColorScheme;

void logManager(const QString &message)
{
    LoggingService::log(QStringLiteral("[TerminalInstanceManager] ") + message);
}

// The result is the first part of the workspace key, so two agents must not share a text. A value
// outside the enumerators reads as claude.
QString agentRawValue(Agent agent)
{
    switch (agent) {
    case Agent::claude: return QStringLiteral("claude");
    case Agent::codex: return QStringLiteral("codex");
    case Agent::shell: return QStringLiteral("shell");
    }
    return QStringLiteral("claude");
}

QString agentLogName(Agent agent)
{
    return agent == Agent::codex ? QStringLiteral("Codex") : QStringLiteral("Claude Code");
}

QColor rgba(double red, double green, double blue, double alpha)
{
    return QColor::fromRgbF(float(red), float(green), float(blue), float(alpha));
}

TerminalWidget::Colors colorsFor(ColorScheme scheme)
{
    switch (scheme) {
    case ColorScheme::dark:
        return {rgba(0.85, 0.85, 0.85, 1), rgba(0.11, 0.12, 0.14, 1), rgba(0.90, 0.90, 0.90, 1), rgba(0.30, 0.40, 0.55, 0.6)};
    case ColorScheme::dracula:
        return {rgba(0.97, 0.97, 0.95, 1), rgba(0.16, 0.16, 0.21, 1), rgba(0.97, 0.97, 0.95, 1), rgba(0.27, 0.28, 0.35, 0.7)};
    case ColorScheme::quorvelDark:
        break;
    }
    // Shared by quorvelDark and a value outside the enumerators.
    return {rgba(0.88, 0.87, 0.92, 1), rgba(0.10, 0.11, 0.13, 1), rgba(0.65, 0.55, 1.0, 1), rgba(0.35, 0.30, 0.55, 0.5)};
}

QString describe(std::exception_ptr error)
{
    // An exception_ptr can't be inspected directly, so it is thrown again to reach its message.
    // Anything not derived from std::exception ends as "unknown error".
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

} // namespace

// Shared by the callers waiting for one key and the coroutine that completes it. Its address also
// serves as identity when finishPreparation decides whether the map entry is its own.
struct TerminalInstanceManager::Preparation {
    OneShot<void> done;
};

TerminalInstanceManager::TerminalInstanceManager(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
    // makeTerminal calls this service without a check, so it must be filled here. The other
    // services may stay empty and are tested where they are used.
    if (!m_services.makeLaunchSpec)
        m_services.makeLaunchSpec = &AgentLaunchSpec::make;
}

TerminalInstanceManager::Services TerminalInstanceManager::defaultServices()
{
    Services services;
    services.prepareWorkspaceStep = &TerminalModePrologue::prepareWorkspace;
    services.resolveExecutable = &TerminalModePrologue::resolveExecutable;
    services.ensureWorkspacePythonVenv = [](const QString &workspace) {
        return UserOnboardingService::shared().ensureWorkspacePythonVenv(workspace);
    };
    services.makeLaunchSpec = &AgentLaunchSpec::make;
    return services;
}

QCoro::Task<TerminalInstanceManager::AgentInstallStatus> TerminalInstanceManager::checkAgentInstallation(TerminalModeAgent agent) const
{
    if (agent == Agent::shell)
        co_return TerminalModePrologue::installStatus(agent, std::nullopt);
    if (!m_services.resolveExecutable)
        co_return AgentInstallStatus::installed();
    // The worker gets copies of the function and the agent, and nothing after the await reads a
    // member.
    QCoro::Task<std::optional<QString>> resolving =
        BlockingExecutor::shared().runBlocking([resolve = m_services.resolveExecutable, agent] { return resolve(agent); });
    const std::optional<QString> path = co_await std::move(resolving);
    co_return TerminalModePrologue::installStatus(agent, path);
}

TerminalInstanceManager::~TerminalInstanceManager()
{
    for (auto &[tab, view] : m_instances)
        view->terminateProcess();
}

QString TerminalInstanceManager::workspaceKey(TerminalModeAgent agent, const QString &workingDirectory)
{
    // For claude, "/work/demo/../film/" becomes "claude:/work/film", so different spellings of a
    // path share one preparation. Symbolic links are not resolved: a folder reached through a link
    // has a key of its own.
    return agentRawValue(agent) + QLatin1Char(':') + QDir::cleanPath(QFileInfo(workingDirectory).absoluteFilePath());
}

QString TerminalInstanceManager::startupFile(const QString &shellPath)
{
    return shellPath.contains(QLatin1String("zsh")) ? QStringLiteral("~/.zshrc") : QStringLiteral("~/.bashrc");
}

void TerminalInstanceManager::runSerialized(std::function<void()> step)
{
    // Static, so that all managers queue on the same single worker.
    static BlockingExecutor serializer(1);
    serializer.post(std::move(step));
}

bool TerminalInstanceManager::isWorkspacePrepared(const QString &workingDirectory) const
{
    // The agent is read at each call, so changing it in the settings can turn the answer to false
    // for the same folder.
    return m_preparedWorkspaceKeys.contains(workspaceKey(FeatureFlags::UserSettings::terminalModeAgent(), workingDirectory));
}

TerminalWidget *TerminalInstanceManager::terminalView(const QUuid &tab) const
{
    // Uses find because operator[] would insert a null entry, and the destructor calls through
    // every entry unchecked.
    const auto found = m_instances.find(tab);
    return found == m_instances.end() ? nullptr : found->second.get();
}

TerminalWidget *TerminalInstanceManager::terminalView(const QUuid &tab, const QString &workingDirectory, double fontSize)
{
    // An existing terminal is returned whatever the folder, font size or current agent; these
    // count only when one is made.
    if (TerminalWidget *existing = terminalView(tab))
        return existing;
    const Agent agent = FeatureFlags::UserSettings::terminalModeAgent();
    if (!m_preparedWorkspaceKeys.contains(workspaceKey(agent, workingDirectory))) {
        logManager(QStringLiteral("Refusing a terminal for unprepared workspace ") + workspaceKey(agent, workingDirectory));
        return nullptr;
    }
    std::unique_ptr<TerminalWidget> view = makeTerminal(workingDirectory, agent, fontSize);
    if (!view)
        return nullptr;
    TerminalWidget *result = view.get();
    m_instances.emplace(tab, std::move(view));
    return result;
}

std::unique_ptr<TerminalWidget> TerminalInstanceManager::makeTerminal(const QString &workingDirectory, TerminalModeAgent agent,
                                                                      double fontSize)
{
    auto view = std::make_unique<TerminalWidget>();
    // Its points are drawn as the interface draws points everywhere: one pixel each.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    setFontPixelSize(font, fontSize);
    view->setTerminalFont(font);
    view->setColors(colorsFor(FeatureFlags::UserSettings::terminalColorScheme()));

    // A fresh ID for each terminal keeps two tabs on the same folder apart.
    const QString sessionID = QStringLiteral("terminal-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const AgentLaunchSpec spec = m_services.makeLaunchSpec(agent, workingDirectory, sessionID);
    const QStringList environment = environmentAssignments(spec.environment);
    QStringList arguments;
    // With a program named, a login shell (-l) runs the prologue script given to -c; without one
    // the user gets a plain login shell.
    if (spec.executableName) {
        const QString prologue = TerminalPrologueSerializer::script(
            startupFile(spec.shellPath), spec.postProfileEnvironmentUpdates, spec.postProfilePrependedPathEntries,
            spec.startupWarnings, *spec.executableName, spec.skipFlag);
        logManager(QStringLiteral("Starting ") + agentLogName(agent) + QStringLiteral(" via exec in ") + workingDirectory);
        arguments = {QStringLiteral("-l"), QStringLiteral("-c"), prologue};
    } else {
        logManager(QStringLiteral("Starting login shell in ") + workingDirectory);
        arguments = {QStringLiteral("--login")};
    }
    try {
        // Only ProcessError is absorbed here. The widget is still stored for its tab, so later
        // requests return it without another start until the tab's terminal is discarded.
        view->startProcess(spec.shellPath, arguments, environment, workingDirectory);
    } catch (const ProcessError &error) {
        // The view stays with an empty screen, like one whose agent has ended.
        logManager(QStringLiteral("Could not start ") + spec.shellPath + QStringLiteral(": ") + error.description());
    }
    return view;
}

void TerminalInstanceManager::discardTerminal(const QUuid &tab)
{
    const auto found = m_instances.find(tab);
    if (found == m_instances.end())
        return;
    // Taken out of the map before the process is ended, so a lookup made meanwhile finds no
    // terminal for the tab. The local owner deletes the widget on return.
    std::unique_ptr<TerminalWidget> view = std::move(found->second);
    m_instances.erase(found);
    view->terminateProcess();
    view->setParent(nullptr);
}

QCoro::Task<void> TerminalInstanceManager::prepareWorkspace(QString workingDirectory)
{
    // Read once, so a change of agent during the wait does not alter which key is awaited.
    const Agent agent = FeatureFlags::UserSettings::terminalModeAgent();
    const QString key = workspaceKey(agent, workingDirectory);
    while (!m_preparedWorkspaceKeys.contains(key)) {
        auto running = m_prepareTasks.find(key);
        if (running == m_prepareTasks.end()) {
            startPreparation(key, agent, workingDirectory);
            running = m_prepareTasks.find(key);
        }
        // Copied out because finishPreparation erases the map entry before the waiters are woken.
        const OneShot<void> done = running->second->done;
        QCoro::Task<> waiting = done.wait(m_tasks.token());
        co_await std::move(waiting);
    }
}

void TerminalInstanceManager::startPreparation(const QString &key, TerminalModeAgent agent, const QString &workingDirectory)
{
    auto preparation = std::make_shared<Preparation>();
    // Stored before the step is queued, so a second caller for the key joins this preparation, and
    // prepareWorkspace finds the entry right after this call.
    m_prepareTasks.emplace(key, preparation);
    QPointer<TerminalInstanceManager> self(this);
    const Services services = m_services;
    // Runs off the UI thread and may outlive the manager, so it works on copies only; naming a
    // member here would capture this.
    runSerialized([=] {
        if (services.prepareWorkspaceStep)
            services.prepareWorkspaceStep(agent, workingDirectory);
        // The Python environment is awaited on the UI thread, so it never holds up the next
        // workspace's preparation step. A manager gone by then starts nothing: its waiters have
        // ended, and the next manager prepares the workspace again.
        QMetaObject::invokeMethod(qApp, [self, key, preparation, workingDirectory] {
            // Tested on the UI thread, where the manager lives, so it can't go between the test
            // and the use.
            if (TerminalInstanceManager *manager = self)
                manager->m_tasks.start([manager, key, preparation, workingDirectory] {
                    return manager->ensureVenvThenFinish(key, preparation, workingDirectory);
                });
        });
    });
}

// The parameters are taken by value because the coroutine outlives the call that starts it.
QCoro::Task<> TerminalInstanceManager::ensureVenvThenFinish(QString key, std::shared_ptr<Preparation> preparation,
                                                           QString workingDirectory)
{
    std::exception_ptr failure;
    if (m_services.ensureWorkspacePythonVenv) {
        // The environment belongs to the service making it: a manager that goes only stops waiting.
        QCoro::Task<> venv = unlessCancelled(callHolding(m_services.ensureWorkspacePythonVenv, workingDirectory), m_tasks.token());
        try {
            co_await std::move(venv);
        } catch (...) {
            failure = std::current_exception();
        }
        // Checked before the maps are touched; on cancellation the waiters end through their own
        // token, not through done.
        if (m_tasks.token().isCancelled())
            co_return;
    }
    // A failure is only logged: the key still counts as prepared, and this manager does not try
    // the environment again.
    if (failure)
        logManager(QStringLiteral("Workspace Python venv bootstrap failed for ") + QFileInfo(workingDirectory).fileName()
                   + QStringLiteral(": ") + describe(failure) + QStringLiteral(". Terminal will fall back to the shared bundled runtime."));
    // The key must be recorded before the waiters resume, since each checks it again and would
    // otherwise go round its loop once more.
    finishPreparation(key, preparation);
    preparation->done.resume();
}

void TerminalInstanceManager::finishPreparation(const QString &key, const std::shared_ptr<Preparation> &preparation)
{
    m_preparedWorkspaceKeys.insert(key);
    const auto stored = m_prepareTasks.find(key);
    if (stored != m_prepareTasks.end() && stored->second == preparation)
        m_prepareTasks.erase(stored);
}

} // namespace quorvel::editor
