/*
 * Tracks the Claude Code executable, the user's credentials and a running install, and emits
 * changed() after an update. The constructor takes over a stored path; refreshInstallStatus() then
 * searches on the blocking executor and applies the result, which also rewrites the stored
 * settings. startInstall() hands copies of the installer and a fresh token to runInstall(), whose
 * progress and outcome return to the UI thread through the application object. The coordinator is
 * held weakly meanwhile, so it may be destroyed while the work goes on.
 */
#include "shared/agents/ClaudeCodeAuthCoordinator.h"

#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/PlatformPaths.h"
#include "shared/agents/ProcessEnvironment.h"
#include "shared/config/DeveloperSwitches.h"
#include "shared/config/StandardDefaults.h"
#include "shared/process/TerminalService.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

namespace quorvel {

namespace {

const QString binaryPathKey = QStringLiteral("dev.claudeCodeBinaryPath");
const QString installSourceKey = QStringLiteral("dev.claudeCodeInstallSource");

QString describe(std::exception_ptr error)
{
    // Rethrowing is the way to learn the type behind the pointer. Something that is no
    // std::exception gives an empty text, which finishInstall() replaces with a general message.
    try {
        std::rethrow_exception(error);
    } catch (const ClaudeCodeInstaller::InstallError &install) {
        return install.description();
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
    }
    return QString();
}

} // namespace

ClaudeCodeAuthCoordinator::ClaudeCodeAuthCoordinator(Installer installer, QObject *parent)
    : QObject(parent), m_installer(std::move(installer))
{
    // An operation left empty gets the real one, so a test can replace just one of the two.
    if (!m_installer.locateClaudeBinary)
        m_installer.locateClaudeBinary = [] { return ClaudeCodeInstaller::locateClaudeBinary(); };
    if (!m_installer.install)
        m_installer.install = [](const ClaudeCodeInstaller::Progress &progress, const CancellationToken &cancellation) {
            return ClaudeCodeInstaller::install(progress, cancellation);
        };
    loadCachedStatus();
}

ClaudeCodeAuthCoordinator &ClaudeCodeAuthCoordinator::shared()
{
    // Made on the first call and never deleted. The quit connection needs the application object
    // to exist by that first call.
    static auto *coordinator = [] {
        auto *made = new ClaudeCodeAuthCoordinator;
        // An install outlives the sheet that started it, but not the application: its shell and
        // everything it started end when the application quits.
        if (QCoreApplication *application = QCoreApplication::instance())
            QObject::connect(application, &QCoreApplication::aboutToQuit, made, &ClaudeCodeAuthCoordinator::cancelInstall);
        return made;
    }();
    return *coordinator;
}

bool ClaudeCodeAuthCoordinator::detectCredentials()
{
    if (QFileInfo::exists(PlatformPaths::homeDirectory() + QStringLiteral("/.claude/.credentials.json")))
        return true;
    return !liveProcessEnvironment().value(QStringLiteral("ANTHROPIC_API_KEY")).isEmpty();
}

void ClaudeCodeAuthCoordinator::loadCachedStatus()
{
    const std::optional<QString> stored = StandardDefaults::stringValue(binaryPathKey);
    // A stored path that is no longer executable is ignored here but stays in the settings; the
    // next refresh replaces or removes it.
    if (stored && TerminalService::isExecutableFile(*stored)) {
        m_isInstalled = true;
        m_binaryPath = stored;
    }
    m_hasCredentials = detectCredentials();
}

QCoro::Task<> ClaudeCodeAuthCoordinator::refreshInstallStatus()
{
    QPointer<ClaudeCodeAuthCoordinator> self(this);
    const std::optional<QString> path = co_await BlockingExecutor::shared().runBlocking(m_installer.locateClaudeBinary);
    // The search may outlast the coordinator, so the weak pointer is tested before anything is
    // applied.
    if (self)
        self->applyInstallStatus(path, detectCredentials());
}

void ClaudeCodeAuthCoordinator::applyInstallStatus(const std::optional<QString> &binaryPath, bool hasCredentials)
{
    m_isInstalled = binaryPath.has_value();
    m_binaryPath = binaryPath;
    m_hasCredentials = hasCredentials;
    if (binaryPath) {
        // An unchanged path writes nothing. For a new one, a source of userManaged or
        // bundledFallback is kept, while anything else, such as notInstalled from an earlier
        // refresh, becomes userManaged.
        if (StandardDefaults::stringValue(binaryPathKey) != binaryPath) {
            StandardDefaults::setString(binaryPathKey, *binaryPath);
            const std::optional<QString> source = StandardDefaults::stringValue(installSourceKey);
            if (source != QLatin1String("userManaged") && source != QLatin1String("bundledFallback"))
                StandardDefaults::setString(installSourceKey, QStringLiteral("userManaged"));
        }
    } else {
        StandardDefaults::setString(installSourceKey, QStringLiteral("notInstalled"));
        StandardDefaults::remove(binaryPathKey);
    }
    // Has to follow the assignment of m_isInstalled, which it tests, and precede the signal, so
    // that listeners already see its status message.
    fallBackToHostedBackendIfNeeded();
    emit changed();
}

void ClaudeCodeAuthCoordinator::fallBackToHostedBackendIfNeeded()
{
    using FeatureFlags::Developer::ChatAgentBackend;
    if (m_isInstalled || FeatureFlags::Developer::chatAgentBackend() != ChatAgentBackend::claudecode)
        return;
    // Stored and mirrored before the change is announced, so that whoever reacts to the
    // announcement reads the new choice.
    StandardDefaults::setString(QStringLiteral("dev.chatAgentBackend"), QStringLiteral("opencode"));
    FeatureFlags::Developer::mirrorAgentSettings();
    m_statusMessage = QStringLiteral("Claude Code binary no longer detected — switched chat backend to Quorvel.");
    FeatureFlags::Developer::postChatAgentBackendDidChange();
}

void ClaudeCodeAuthCoordinator::setStatusMessage(const std::optional<QString> &message)
{
    m_statusMessage = message;
    emit changed();
}

void ClaudeCodeAuthCoordinator::startInstall()
{
    if (m_isInstalling)
        return;
    m_isInstalling = true;
    m_errorMessage.reset();
    setStatusMessage(QStringLiteral("Starting Claude Code install…"));

    // Each install gets its own token, as a cancel of an earlier install would otherwise carry
    // over to this one.
    m_installCancellation = CancellationToken();
    runInstall(QPointer<ClaudeCodeAuthCoordinator>(this), m_installer, m_installCancellation);
}

void ClaudeCodeAuthCoordinator::cancelInstall()
{
    // m_isInstalling stays true until the outcome arrives, so startInstall() cannot begin a second
    // install while the cancelled one is still winding down.
    if (m_isInstalling)
        m_installCancellation.cancel();
}

// Static, with parameters taken by value: the coroutine owns all it needs and never relies on the
// coordinator still being there.
QCoro::Task<> ClaudeCodeAuthCoordinator::runInstall(QPointer<ClaudeCodeAuthCoordinator> self, Installer installer,
                                                    CancellationToken cancellation)
{
    // The installer reports from its own thread, one line at a time; each text is shown on the
    // UI thread, and dropped once the coordinator is gone.
    const auto guard = std::make_shared<QPointer<ClaudeCodeAuthCoordinator>>(self);
    const ClaudeCodeInstaller::Progress progress = [guard](const QString &text) {
        QMetaObject::invokeMethod(qApp, [guard, text] {
            if (*guard)
                (*guard)->setStatusMessage(text);
        });
    };
    std::optional<QString> path;
    std::optional<QString> error;
    bool cancelled = false;
    try {
        auto install = [installer, progress, cancellation] { return installer.install(progress, cancellation); };
        const ClaudeCodeInstaller::InstallResult result = co_await BlockingExecutor::shared().runBlocking(std::move(install));
        path = result.binaryPath;
    } catch (const CancelledError &) {
        cancelled = true;
    } catch (...) {
        error = describe(std::current_exception());
    }
    // Progress posted before the outcome is shown first, so the outcome is the last word.
    QMetaObject::invokeMethod(qApp, [guard, path, error, cancelled] {
        if (!*guard)
            return;
        if (cancelled)
            (*guard)->finishCancelledInstall();
        else
            (*guard)->finishInstall(path, error);
    });
}

void ClaudeCodeAuthCoordinator::finishCancelledInstall()
{
    m_isInstalling = false;
    m_statusMessage.reset();
    m_errorMessage.reset();
    emit changed();
}

void ClaudeCodeAuthCoordinator::finishInstall(const std::optional<QString> &binaryPath, const std::optional<QString> &errorMessage)
{
    m_isInstalling = false;
    // Only a non-empty path counts as success. On failure m_isInstalled and m_binaryPath keep
    // their values, so an executable found earlier is still shown next to the error.
    if (binaryPath && !binaryPath->isEmpty()) {
        m_binaryPath = binaryPath;
        m_isInstalled = true;
        m_statusMessage = QStringLiteral("Claude Code is ready at ") + *binaryPath + QLatin1Char('.');
        m_errorMessage.reset();
        m_hasCredentials = detectCredentials();
    } else {
        m_errorMessage = errorMessage && !errorMessage->isEmpty() ? *errorMessage : QStringLiteral("Install failed for an unknown reason.");
        m_statusMessage.reset();
    }
    emit changed();
}

} // namespace quorvel
