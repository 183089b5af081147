/*
 * Drives one OpenCode server through its start and passes chat operations on to the client
 * connected to it. A start stops the previous server, prepares key, port, configuration and
 * binary, then launches, waits for health and settles on a session; only after that does the
 * manager report itself as running. The chat operations share m_client: without one, some throw or
 * return a failed stream, while others log or return an empty result. Launch settings come from
 * the model selection and the proxy key, which also feed a configuration rewrite on a running
 * server and the copy made for a fresh manager.
 */
#include "shared/opencode/OpenCodeManager.h"
#include "shared/opencode/OpenCodeLogLine.h"

#include "platform/desktop/SystemActivity.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/ProcessRole.h"
#include "platform/foundation/Sleep.h"
#include "platform/foundation/UuidText.h"
#include "platform/process/ChildProcess.h"
#include "shared/config/FeatureFlags.h"
#include "shared/config/UserSettings.h"
#include "shared/opencode/OpenCodeAuthService.h"
#include "shared/opencode/OpenCodeClient.h"
#include "shared/opencode/OpenCodeConfigBuilder.h"
#include "shared/opencode/OpenCodeDiagnostics.h"
#include "shared/opencode/OpenCodeServerOutput.h"
#include "shared/opencode/OpenCodeWorkspaceFiles.h"
#include "shared/process/LoggingService.h"
#include "shared/runtimes/UserOnboardingService.h"

#include <QDateTime>
#include <QDir>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <typeinfo>

namespace quorvel {

namespace {

// Time passed since the given moment, with two decimals, for the log: 1.5 seconds gives "1.50s".
// The steady clock keeps the figure right when the system time is changed meanwhile.
QString seconds(std::chrono::steady_clock::time_point since)
{
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    return formatFixed(elapsed, 2) + u's';
}

// Makes two spellings of one folder comparable: "/work/a/../b/" and "/work/b" both give "/work/b".
// Relative paths resolve against the current directory, and an empty path becomes that directory.
// Symbolic links are not followed, so a link and its target remain different.
QString standardized(const QString &path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

// A rule of 48 double-line characters. A start logs it at the beginning and again on success, so a
// start that failed has no closing rule.
const QString banner = QStringLiteral("[OpenCodeManager] ") + QString(48, QChar(0x2550));

// A server's start on a workspace database another server holds locked, in all, and the pause
// before the next, long enough for a closing server to have let go of it.
constexpr int lockedDatabaseAttempts = 3;
constexpr std::chrono::milliseconds lockedDatabasePause{300};

// OpenCode's own words for SQLite's busy database, on its standard error as it exits.
bool endedOnLockedDatabase(const OpenCodeError &error, const QStringList &stderrLines)
{
    // Both the kind and the exact message must match, because a server that is merely slow to
    // answer also fails its health check. Rewording that message where it is raised would switch
    // the retry off.
    if (error.kind() != OpenCodeError::Case::healthCheckFailed || error.message() != QStringLiteral("Process terminated unexpectedly"))
        return false;
    // Searches the whole kept tail, not just its last line, since the server may print more after
    // the database message. The caller must have cleared lines from earlier servers, or an old
    // message would count for this one.
    for (const QString &line : stderrLines)
        if (line.contains(QStringLiteral("database is locked")))
            return true;
    return false;
}

} // namespace

// The URL is copied into m_backendURL rather than moved, because the next initializer reads the
// same parameter for the proxy key.
OpenCodeManager::OpenCodeManager(QString backendURL, std::optional<QString> apiKey, QString modelId,
                                 std::optional<QString> reasoningEffort, quint16 localAPIPort,
                                 std::optional<QString> localAPISecret, QObject *parent)
    : AgentBackend(parent)
    , m_backendURL(backendURL)
    , m_proxyKey(backendURL, OpenCodeLLMProxyKey::Settings{.writesLog = !OpenCodeAuthService::isFinalCutAgentBroker()})
    , m_model(std::move(modelId), std::move(reasoningEffort))
    , m_localAPIPort(localAPIPort)
    , m_localAPISecret(std::move(localAPISecret))
    , m_writesLog(!OpenCodeAuthService::isFinalCutAgentBroker())
{
    // A key given at construction has no known expiry. makeFreshInstance() sets key and expiry
    // together afterwards for that reason.
    m_proxyKey.setApiKey(std::move(apiKey), std::nullopt);
}

OpenCodeManager::~OpenCodeManager()
{
    // A manager that goes away takes its server and everything below it along.
    m_output.reset();
    m_exitNotifier.reset();
    // A destructor cannot await the coroutine stop(), so the process tree is ended directly, with
    // a wait of zero.
    if (m_child)
        m_child->terminateTree(std::chrono::milliseconds(0));
}

// Silent in the Final Cut broker process, where m_writesLog is false. Direct LoggingService::error
// calls do not pass through this switch.
void OpenCodeManager::log(const QString &message) const
{
    if (m_writesLog)
        OpenCodeLogLine::info(message);
}

// Goes to the current launch's diagnostics file whatever m_writesLog says, so the broker keeps
// this record too.
void OpenCodeManager::writeDiagnosticLine(const QString &text) const
{
    OpenCodeDiagnostics::appendLine(text, m_diagnosticLogPath);
}

void OpenCodeManager::setRunning(bool running)
{
    if (m_isRunning == running)
        return;
    // Announced before the assignment, so an observer that reads isRunning() directly from the
    // signal still gets the old value. The other setters keep the same order.
    emit objectWillChange();
    m_isRunning = running;
}

void OpenCodeManager::setCurrentSessionId(std::optional<QString> id)
{
    if (m_currentSessionId == id)
        return;
    emit objectWillChange();
    m_currentSessionId = std::move(id);
}

void OpenCodeManager::setLastError(std::optional<OpenCodeError> error)
{
    // Unlike its neighbours this setter makes no comparison, so it announces even when an empty
    // error replaces an empty one.
    emit objectWillChange();
    m_lastError = std::move(error);
}

void OpenCodeManager::setLastTerminationWasLikelyOOM(bool value)
{
    if (m_lastTerminationWasLikelyOOM == value)
        return;
    emit objectWillChange();
    m_lastTerminationWasLikelyOOM = value;
}

void OpenCodeManager::setAccessTokenProvider(OpenCodeLLMProxyKey::AccessTokenProvider provider)
{
    m_proxyKey.setAccessTokenProvider(std::move(provider));
}

void OpenCodeManager::setAgentTurnCorrelationId(const std::optional<QString> &id)
{
    // Absent, empty and blank ids all become the empty string here and clear the id without a
    // warning; text that is not a UUID clears it with one.
    const QString trimmed = id.value_or(QString()).trimmed();
    if (trimmed.isEmpty()) {
        m_agentTurnCorrelationId.reset();
    } else if (const auto uuid = parseUuid(trimmed)) {
        m_agentTurnCorrelationId = uuidTextLowercase(*uuid);
        log(QStringLiteral("[OpenCodeManager] ✅ Agent turn correlation id set: ") + *m_agentTurnCorrelationId);
    } else {
        m_agentTurnCorrelationId.reset();
        log(QStringLiteral("[OpenCodeManager] ⚠️ Refusing non-UUID agent turn correlation id (X-Agent-Run-Id must be a UUID): ")
            + trimmed);
    }
    // Runs after all three branches, so clearing the id reaches the proxy key as well and the two
    // copies stay equal.
    m_proxyKey.setAgentTurnCorrelationId(m_agentTurnCorrelationId);
}

bool OpenCodeManager::childHasEnded() const
{
    // No child object counts as ended. That includes a process known only by its PID, so this
    // answer can differ from childProcessStatusDescription().
    return !m_child || !m_child->isRunning();
}

QString OpenCodeManager::childProcessStatusDescription() const
{
    // PIDs below 1 must not reach kill(): zero addresses the caller's own process group and
    // negative values address other groups.
    if (m_childPID < 1)
        return QStringLiteral("child_pid=0 child_alive=false");
    // A server of ours that ended is a zombie until it is reaped, and a zombie still answers
    // signal 0: its pidfd tells the truth.
    bool alive = false;
    int error = 0;
    if (m_child) {
        alive = m_child->isRunning();
        // There is no system call to take an error from on this path, so ESRCH is filled in for an
        // ended child. On Linux a child 4312 that ended reads "child_pid=4312 child_alive=false
        // kill_errno=3".
        error = alive ? 0 : ESRCH;
    } else {
        // kill() leaves errno alone when it succeeds, so an older value would otherwise appear in
        // the text. Signal 0 delivers nothing and only tests the PID; the reported errno tells a
        // missing process (ESRCH) from one this process may not signal (EPERM).
        errno = 0;
        alive = ::kill(m_childPID, 0) == 0;
        error = errno;
    }
    return QStringLiteral("child_pid=%1 child_alive=%2 kill_errno=%3")
        .arg(m_childPID)
        .arg(alive ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(error);
}

// ---- Agent-backend operations ------------------------------------------------------------

std::shared_ptr<AgentBackend> OpenCodeManager::makeFreshInstance() const
{
    // A subclass that keeps this operation as it is answers with itself: what makes it fresh is
    // its own affair. Only one held by shared ownership can hand itself out; any other gets a
    // plain manager of the same settings.
    if (typeid(*this) != typeid(OpenCodeManager)) {
        // lock() yields null when no shared_ptr owns this object, and the code then falls through
        // to the plain copy. The const cast is needed because the operation is const but hands out
        // a mutable backend.
        if (auto self = std::const_pointer_cast<AgentBackend>(weak_from_this().lock()))
            return self;
    }
    // Carries over settings, not the running server: port, client, session, workspace and password
    // keep their defaults, so the result must be started before use. A new setting that should
    // survive into a fresh manager has to be added to the lines below.
    auto fresh = std::make_unique<OpenCodeManager>(m_backendURL, m_proxyKey.apiKey(), m_model.modelId(),
                                                   m_model.reasoningEffort(), m_localAPIPort, m_localAPISecret);
    // The constructor stored the key without an expiry, so it is set again with the real one.
    fresh->m_proxyKey.setApiKey(m_proxyKey.apiKey(), m_proxyKey.apiKeyExpiresAt());
    // Without the provider a fresh manager could not mint a key once this one's runs out.
    fresh->m_proxyKey.setAccessTokenProvider(m_proxyKey.accessTokenProvider());
    fresh->m_proxyKey.setUserId(m_proxyKey.userId());
    // The accessor returns a mutable reference and is not const, hence the cast; the source is
    // only read. Copying the id lets a headless run keep its identifier across managers.
    fresh->m_proxyKey.headlessAgentRunId() = const_cast<OpenCodeLLMProxyKey &>(m_proxyKey).headlessAgentRunId();
    fresh->m_agentTurnCorrelationId = m_agentTurnCorrelationId;
    // The id was assigned to the member directly, past setAgentTurnCorrelationId(), so the proxy
    // key must be told separately.
    fresh->m_proxyKey.setAgentTurnCorrelationId(m_agentTurnCorrelationId);
    fresh->m_finalCutRuntimeEnvironment = m_finalCutRuntimeEnvironment;
    fresh->m_forceDirectOpenAIAuth = m_forceDirectOpenAIAuth;
    fresh->m_timing = m_timing;
    return fresh;
}

bool OpenCodeManager::isBound(const QString &folder) const
{
    // start() sets m_projectPath long before the server answers, so the running flag is checked
    // too. Paths are compared in standardized form: a trailing slash makes no difference.
    return m_isRunning && m_projectPath && standardized(*m_projectPath) == standardized(folder);
}

QCoro::Task<bool> OpenCodeManager::verifyHealth()
{
    // The local shared_ptr keeps the client alive across the await even if m_client is replaced or
    // cleared meanwhile. The other coroutines here take the same copy.
    const std::shared_ptr<OpenCodeClient> client = m_client;
    if (!client)
        co_return false;
    try {
        // The await has to stay inside the try block for its OpenCodeError to become false.
        // Exceptions of other types still reach the caller.
        co_return co_await client->checkHealth();
    } catch (const OpenCodeError &error) {
        log(QStringLiteral("[OpenCodeManager] ⚠️ Health verification failed: ") + error.description());
    }
    co_return false;
}

// Completes normally whether the session was deleted, no client existed or the request failed with
// an OpenCodeError; the caller can learn the difference only from the log.
QCoro::Task<> OpenCodeManager::deleteSession(QString sessionId)
{
    const std::shared_ptr<OpenCodeClient> client = m_client;
    if (!client) {
        LoggingService::error(QStringLiteral("OpenCode"), QStringLiteral("Cannot delete session %1: client unavailable").arg(sessionId));
        log(QStringLiteral("[OpenCodeManager] ⚠️ Cannot delete session %1 — client not available").arg(sessionId));
        co_return;
    }
    log(QStringLiteral("[OpenCodeManager] 🗑️ Deleting OpenCode session: ") + sessionId);
    try {
        QCoro::Task<> deleting = client->deleteSession(sessionId);
        co_await std::move(deleting);
        log(QStringLiteral("[OpenCodeManager] ✅ Deleted OpenCode session: ") + sessionId);
    } catch (const OpenCodeError &error) {
        LoggingService::error(QStringLiteral("OpenCode"),
                              QStringLiteral("Failed to delete OpenCode session %1: ").arg(sessionId) + error.description());
        log(QStringLiteral("[OpenCodeManager] ⚠️ Failed to delete OpenCode session %1: ").arg(sessionId) + error.textForm());
    }
}

// Gives an empty result for a blank id, a missing client and a failed request alike. Callers that
// need the reason for a failure cannot get it here, in contrast to listSessions() and messages(),
// which throw.
QCoro::Task<std::optional<OpenCodeCreateSessionResponse>> OpenCodeManager::sessionInfo(QString sessionId)
{
    const QString trimmed = sessionId.trimmed();
    const std::shared_ptr<OpenCodeClient> client = m_client;
    if (trimmed.isEmpty() || !client)
        co_return std::nullopt;
    try {
        QCoro::Task<OpenCodeCreateSessionResponse> fetching = client->getSession(trimmed);
        OpenCodeCreateSessionResponse session = co_await std::move(fetching);
        log(QStringLiteral("[OpenCodeManager] 🔎 sessionInfo fetched: id=%1, title=%2").arg(session.id, session.title));
        co_return session;
    } catch (const OpenCodeError &error) {
        log(QStringLiteral("[OpenCodeManager] ⚠️ Failed to fetch session info (%1): ").arg(trimmed) + error.description());
    }
    co_return std::nullopt;
}

QCoro::Task<QList<OpenCodeCreateSessionResponse>> OpenCodeManager::listSessions()
{
    const std::shared_ptr<OpenCodeClient> client = m_client;
    if (!client)
        throw OpenCodeError::processNotRunning();
    // Request errors are not caught here, so callers must handle those as well as the missing
    // client.
    co_return co_await client->listSessions();
}

QCoro::Task<QList<OpenCodeMessageResponse>> OpenCodeManager::messages(QString sessionId)
{
    const std::shared_ptr<OpenCodeClient> client = m_client;
    if (!client)
        throw OpenCodeError::processNotRunning();
    QCoro::Task<QList<OpenCodeMessageResponse>> fetching = client->getMessages(sessionId);
    co_return co_await std::move(fetching);
}

AgentEventStream OpenCodeManager::sendMessage(const QString &content, const QString &sessionId)
{
    // The client takes the session id first and the content second, the reverse of this method.
    // Both are strings, so the compiler would not notice a swap.
    if (m_client)
        return m_client->sendMessage(sessionId, content);
    LoggingService::error(QStringLiteral("OpenCode"),
                          QStringLiteral("sendMessage failed for session %1: client unavailable").arg(sessionId));
    // This is no coroutine and does not throw for a missing client. The error is put into a stream
    // that is already finished, so the caller handles it where it reads events.
    AgentEventStream stream;
    stream.sender().finish(std::make_exception_ptr(OpenCodeError::processNotRunning()));
    return stream;
}

AgentEventStream OpenCodeManager::resumeMessageStream(const QString &sessionId)
{
    if (m_client)
        return m_client->resumeMessageStream(sessionId);
    LoggingService::error(QStringLiteral("OpenCode"),
                          QStringLiteral("resumeMessageStream failed for session %1: client unavailable").arg(sessionId));
    AgentEventStream stream;
    stream.sender().finish(std::make_exception_ptr(OpenCodeError::processNotRunning()));
    return stream;
}

QCoro::Task<QString> OpenCodeManager::createSession()
{
    const std::shared_ptr<OpenCodeClient> client = m_client;
    if (!client)
        throw OpenCodeError::processNotRunning();
    const OpenCodeCreateSessionResponse session = co_await client->createSession();
    // Hands back only the id. It does not change currentSessionId(), which start() sets from its
    // own choice of session.
    co_return session.id;
}

// Asks the server to abort the session's work and leaves the server running. As with deletion, an
// OpenCodeError is logged and not passed on.
QCoro::Task<> OpenCodeManager::cancel(QString sessionId)
{
    const std::shared_ptr<OpenCodeClient> client = m_client;
    if (!client) {
        LoggingService::error(QStringLiteral("OpenCode"), QStringLiteral("Cannot cancel session %1: process not running").arg(sessionId));
        log(QStringLiteral("[OpenCodeManager] ⚠️ Cannot cancel session %1: process not running").arg(sessionId));
        co_return;
    }
    try {
        QCoro::Task<> aborting = client->abortSession(sessionId);
        co_await std::move(aborting);
        log(QStringLiteral("[OpenCodeManager] ✅ Sent abort request for session: ") + sessionId);
    } catch (const OpenCodeError &error) {
        LoggingService::error(QStringLiteral("OpenCode"),
                              QStringLiteral("Abort request failed for session %1: ").arg(sessionId) + error.description());
        log(QStringLiteral("[OpenCodeManager] ⚠️ Abort request failed for session %1: ").arg(sessionId) + error.description());
    }
}

bool OpenCodeManager::updateModelConfig(const QString &modelId, const std::optional<QString> &reasoningEffort)
{
    // Stays empty unless a server is running for a known workspace; before a start there is no
    // configuration to patch, and start() writes one from the current model anyway.
    OpenCodeModelSelection::ConfigRebuild rebuild;
    if (m_isRunning && m_projectPath) {
        // Reads workspace, key and model when it is called, not when it is created, so the file
        // reflects the values at that moment. It captures this and must not outlive the manager.
        rebuild = [this] {
            const QString workspace = *m_projectPath;
            return OpenCodeConfigBuilder::writeOpenCodeConfig(workspace, configInputs(workspace, buildLaunchConfiguration()));
        };
    }
    return m_model.updateModelConfig(modelId, reasoningEffort, rebuild, m_writesLog);
}

bool OpenCodeManager::matchesModelConfig(const QString &modelId, const std::optional<QString> &reasoningEffort) const
{
    return m_model.matchesModelConfig(modelId, reasoningEffort);
}

// ---- Start sequence ----------------------------------------------------------------------

QCoro::Task<> OpenCodeManager::ensureLLMProxyAPIKey()
{
    co_await m_proxyKey.ensureLLMProxyAPIKey();
}

OpenCodeLaunchConfiguration OpenCodeManager::buildLaunchConfiguration()
{
    // In the broker the choice belongs to this manager, through setForceDirectOpenAIAuth();
    // elsewhere the user's global setting decides and the flag has no effect.
    const bool wanted = OpenCodeAuthService::isFinalCutAgentBroker() ? m_forceDirectOpenAIAuth : reuseGlobalOpenAIAuthSetting();
    // The namespace is spelled out because the member of the same name would otherwise hide the
    // free function.
    return quorvel::buildLaunchConfiguration(m_model.modelId(), m_proxyKey.apiKey(), wanted,
                                             QDateTime::currentDateTimeUtc());
}

OpenCodeConfigInputs OpenCodeManager::configInputs(const QString &workspace, const OpenCodeLaunchConfiguration &configuration)
{
    OpenCodeConfigInputs inputs;
    inputs.launch = configuration;
    inputs.backendURL = m_backendURL;
    inputs.userId = m_proxyKey.userId();
    inputs.agentTurnCorrelationId = m_agentTurnCorrelationId;
    // The background agent serves every workspace of the panel, whatever the desktop user chose
    // for the application's own chats: its agents may always reach folders outside the
    // workspace, and its runs are named by their turn, never by a headless run id.
    const bool backgroundAgent = OpenCodeAuthService::isBackgroundAgentProcess();
    if (!backgroundAgent && FeatureFlags::isHeadless()) {
        // A reference on purpose: the identifier is written back to the proxy key, so the next
        // configuration receives the earlier value as its input.
        auto &stored = m_proxyKey.headlessAgentRunId();
        stored = OpenCodeConfigBuilder::headlessAgentRunIdentifier(stored, workspace);
        inputs.headlessAgentRunId = stored;
    }
    inputs.reasoningEffort = m_model.reasoningEffort();
    // The comparison binds before the "or", and the "or" before the choice. A background agent
    // therefore gets "allow" even when the setting denies access; any other process gets "allow"
    // only when the setting says so.
    inputs.externalDirectoryAccess =
        backgroundAgent
                || FeatureFlags::UserSettings::openCodeExternalDirectoryAccess()
                       == FeatureFlags::UserSettings::OpenCodeExternalDirectoryAccess::allow
            ? QStringLiteral("allow")
            : QStringLiteral("deny");
    inputs.writesLog = m_writesLog;
    return inputs;
}

QCoro::Task<> OpenCodeManager::writeOpenCodeConfig(const QString &workspace, const OpenCodeLaunchConfiguration &configuration)
{
    // Kept in this coroutine's frame until the write has been awaited. start() thus launches the
    // server only after the file step has finished, and an error from it ends the start.
    const OpenCodeConfigInputs inputs = configInputs(workspace, configuration);
    QCoro::Task<> writing = OpenCodeConfigBuilder::writeAndWait(OpenCodeConfigBuilder::writeOpenCodeConfig(workspace, inputs));
    co_await std::move(writing);
}

QCoro::Task<QString> OpenCodeManager::findLaunchBinary()
{
    // The background path returns or throws within this block: it neither waits for onboarding nor
    // attempts a repair, and it looks only at managed and packaged installs.
    if (OpenCodeAuthService::isBackgroundAgentProcess()) {
        if (const auto found = OpenCodeAuthService::locateManagedOrPackagedOpenCodeBinary()) {
            log(QStringLiteral("[OpenCodeManager] Found broker OpenCode launch binary at: ") + *found);
            co_return *found;
        }
        log(QStringLiteral("[OpenCodeManager] ⚠️ Broker OpenCode binary not found in managed or packaged resources"));
        // The background agent tells the panel's user what to do in its own words; the longer
        // account of where it looked is for a process that was only marked as the broker.
        if (processRole() == ProcessRole::backgroundAgent)
            throw OpenCodeError::configurationError(QStringLiteral(
                "OpenCode is unavailable to Quorvel Final Cut. Open Quorvel once or rerun the Final Cut extension installer."));
        // Pairs each install root with each launcher name, so two roots and two launchers give
        // four paths joined by " or ". If there are none, a generic path stands in so that the
        // sentence still names a place.
        QStringList candidates;
        for (const QString &root : OpenCodeAuthService::managedAndPackagedInstallRoots())
            for (const QString &relative : OpenCodeAuthService::launcherCandidates())
                candidates += QDir(root).filePath(relative);
        const QString paths = candidates.isEmpty() ? QStringLiteral("QUORVEL_APP_RESOURCES_DIR/OpenCodeRuntime/opencode-cli")
                                                   : candidates.join(QStringLiteral(" or "));
        throw OpenCodeError::configurationError(
            QStringLiteral("OpenCode runtime is unavailable to the Final Cut agent broker. Expected Quorvel's managed onboarding "
                           "runtime or a packaged broker runtime at ")
            + paths
            + QStringLiteral(". Open Quorvel once to finish onboarding, or rerun the Final Cut workflow setup. The broker does not "
                             "run interactive OpenCode repair or fall back to extension-local/system execution."));
    }
    const auto onboardingStart = std::chrono::steady_clock::now();
    // The first lookup comes after onboarding, since looking sooner could miss a binary that
    // onboarding is still installing.
    co_await UserOnboardingService::shared().awaitOnboardingComplete();
    log(QStringLiteral("[OpenCodeManager] ✅ Onboarding complete (waited ") + seconds(onboardingStart) + u')');
    // Used twice, before and after the repair, and logs its outcome each time, so one start may
    // report the binary missing twice.
    const auto lookup = [this]() -> std::optional<QString> {
        if (auto found = OpenCodeAuthService::locateOpenCodeBinary()) {
            log(QStringLiteral("[OpenCodeManager] Found OpenCode launch binary at: ") + *found);
            return found;
        }
        log(QStringLiteral("[OpenCodeManager] ⚠️ OpenCode binary not found in any known location"));
        return std::nullopt;
    };
    if (auto found = lookup())
        co_return *found;
    log(QStringLiteral("[OpenCodeManager] ⚠️ OpenCode binary missing after onboarding. Attempting self-heal install..."));
    std::optional<QString> repairError;
    try {
        co_await UserOnboardingService::shared().repairOpenCodeInstallationIfNeeded();
    } catch (const std::exception &error) {
        // The error is kept instead of thrown, because the second lookup still runs and a binary
        // found then makes the failed repair irrelevant. It is reported only if nothing turns up.
        repairError = QString::fromUtf8(error.what());
        log(QStringLiteral("[OpenCodeManager] ❌ Self-heal install failed: ") + *repairError);
    }
    if (auto found = lookup())
        co_return *found;
    if (repairError)
        throw OpenCodeError::configurationError(QStringLiteral("OpenCode binary not found after self-heal attempt: ") + *repairError);
    throw OpenCodeError::configurationError(
        QStringLiteral("OpenCode binary not found. Checked managed install, app bundle, and system paths."));
}

// The parameters are references that are used again after awaits, so the caller must keep both
// alive until the task ends. start() passes values held in its own frame.
QCoro::Task<OpenCodeManager::SessionChoice> OpenCodeManager::resumeOrCreateSession(
    const QString &workspace, const std::optional<QString> &resumeSessionId)
{
    const std::shared_ptr<OpenCodeClient> client = m_client;
    if (!client)
        throw OpenCodeError::processNotRunning();
    // A missing or blank id skips the resume and goes straight to a new session.
    const QString id = resumeSessionId.value_or(QString()).trimmed();
    if (!id.isEmpty()) {
        writeDiagnosticLine(QStringLiteral("session.resume.begin id=") + id + u' ' + childProcessStatusDescription());
        try {
            QCoro::Task<OpenCodeCreateSessionResponse> fetching = client->getSession(id);
            const OpenCodeCreateSessionResponse session = co_await std::move(fetching);
            // A session is resumed only in the folder it belongs to. For the workspace "/work/a",
            // a session directory of "/work/a/" matches, while "/work/b" leads to a new session.
            if (standardized(session.directory) == standardized(workspace)) {
                writeDiagnosticLine(QStringLiteral("session.resume.success id=") + id);
                co_return SessionChoice{id, true};
            }
            writeDiagnosticLine(QStringLiteral("session.resume.directory_mismatch id=%1 sessionDir=%2 projectDir=%3")
                                    .arg(id, session.directory, workspace));
            log(QStringLiteral("[OpenCodeManager] ⚠️ Resume session directory mismatch; will create a new session. "
                               "sessionDir=%1 projectDir=%2")
                    .arg(session.directory, workspace));
        } catch (const OpenCodeError &error) {
            writeDiagnosticLine(QStringLiteral("session.resume.error id=%1 error=").arg(id) + error.description());
            log(QStringLiteral("[OpenCodeManager] ⚠️ Failed to resume session %1; will create a new one. Error: ").arg(id)
                + error.description());
        }
    }
    // Reached without a resume id, after a directory mismatch and after an OpenCodeError during
    // the resume. Losing the old session is thus no reason for the start to fail; only a failed
    // creation is.
    writeDiagnosticLine(QStringLiteral("session.create.begin ") + childProcessStatusDescription());
    try {
        const OpenCodeCreateSessionResponse session = co_await client->createSession();
        writeDiagnosticLine(QStringLiteral("session.create.success id=") + session.id);
        co_return SessionChoice{session.id, false};
    } catch (const OpenCodeError &error) {
        writeDiagnosticLine(QStringLiteral("session.create.error error=") + error.description() + u' '
                            + childProcessStatusDescription());
        // Rethrown after the diagnostic line, because without a session the start cannot succeed.
        throw;
    }
}

QCoro::Task<> OpenCodeManager::start(QString projectPath, std::optional<QString> resumeSessionId)
{
    const auto t0 = std::chrono::steady_clock::now();
    log(banner);
    log(QStringLiteral("[OpenCodeManager] 🚀 Starting OpenCode server"));
    log(QStringLiteral("[OpenCodeManager] 📁 Project path: ") + projectPath);
    log(QStringLiteral("[OpenCodeManager] 🔗 Backend URL: ") + m_backendURL);
    log(QStringLiteral("[OpenCodeManager] 🤖 Requested model: ") + m_model.modelId());
    if (m_model.reasoningEffort())
        log(QStringLiteral("[OpenCodeManager] 🧠 Requested reasoning effort: ") + *m_model.reasoningEffort());
    if (const QString trimmed = resumeSessionId.value_or(QString()).trimmed(); !trimmed.isEmpty())
        log(QStringLiteral("[OpenCodeManager] 🧷 Resume session requested: ") + trimmed);

    // Comes before any state of the new start is set, so stopping the old server cannot undo it.
    co_await stop();
    // A stop from here on ends this start, also while it waits for the workspace's turn.
    m_startStopped = CancellationToken();
    // Error lines of the previous server would otherwise let endedOnLockedDatabase() blame this
    // one for them.
    m_recentStderrLines.clear();
    m_projectPath = projectPath;

    // The key must be in place before the launch configuration is built, because
    // buildLaunchConfiguration() reads it from m_proxyKey.
    co_await ensureLLMProxyAPIKey();
    const OpenCodeLaunchConfiguration configuration = buildLaunchConfiguration();
    auto stepStart = std::chrono::steady_clock::now();
    // Chosen once for the whole start; the retry loop below does not search for another port.
    m_port = OpenCodeWorkspaceFiles::findFreePort();
    log(QStringLiteral("[OpenCodeManager] ✅ Found free port: %1 (took ").arg(m_port) + seconds(stepStart) + u')');
    stepStart = std::chrono::steady_clock::now();
    QCoro::Task<> writing = writeOpenCodeConfig(projectPath, configuration);
    co_await std::move(writing);
    log(QStringLiteral("[OpenCodeManager] ✅ Configuration written (took ") + seconds(stepStart) + u')');
    const auto t1 = std::chrono::steady_clock::now();
    const QString binary = co_await findLaunchBinary();
    log(QStringLiteral("[OpenCodeManager] ✅ Binary located at: ") + binary + QStringLiteral(" (took ") + seconds(t1) + u')');

    // A step that fails ends the start with its error; what the start had set up by then (the
    // process, the client, the diagnostics files) stays until the next stop or start.
    stepStart = std::chrono::steady_clock::now();
    // Holds any exception from the launch, health or session steps, so that m_startTurn is
    // released on failure as well as on success before the error goes on. The earlier steps need
    // no such care, as the turn is taken by the launch.
    std::exception_ptr failure;
    try {
        // The loop has no bound of its own: it ends by the break on health or by an exception.
        // With three attempts, a database locked each time gives launch, pause, launch, pause,
        // launch and then the error, so 600 ms of pauses in all.
        for (int attempt = 1;; ++attempt) {
            // Read anew for each attempt because the stop() further down raises the count itself.
            // A difference after the health wait therefore means that someone else asked for a
            // stop, and the server must not be launched again.
            const quint64 stopsBefore = m_stopCount;
            QCoro::Task<> launching = launchServer(binary, projectPath, configuration);
            co_await std::move(launching);
            // After the launch: each launch begins the diagnostics files anew.
            if (attempt > 1)
                writeDiagnosticLine(QStringLiteral("start.retry reason=database_locked attempt=%1").arg(attempt));
            log(QStringLiteral("[OpenCodeManager] ✅ Process spawned (took ") + seconds(stepStart) + u')');
            stepStart = std::chrono::steady_clock::now();
            std::optional<OpenCodeError> unhealthy;
            try {
                co_await waitForServerHealth();
            } catch (const OpenCodeError &error) {
                // Copied out of the handler because C++ does not allow co_await inside a catch
                // block, and the retry has to await a stop and a pause.
                unhealthy = error;
            }
            if (!unhealthy)
                break;
            // The servers of a workspace share its one OpenCode database, and a server that
            // opens it while another closes it (a turn beside this one ending) finds it locked
            // before its own wait for the lock is set, and exits. Such a start is the workspace's
            // moment, not the server's fault: it is made again, a few times, unless a stop
            // ended it.
            if (attempt == lockedDatabaseAttempts || m_stopCount != stopsBefore || !endedOnLockedDatabase(*unhealthy, m_recentStderrLines))
                throw *unhealthy;
            // Names the attempt about to begin: after the first failure it reads "attempt 2 of 3".
            log(QStringLiteral("[OpenCodeManager] ⚠️ OpenCode found its database locked; starting it again (attempt %1 of %2)")
                    .arg(attempt + 1)
                    .arg(lockedDatabaseAttempts));
            co_await stop();
            QCoro::Task<> pause = sleep(lockedDatabasePause, {}, Clock::system());
            co_await std::move(pause);
            // Cleared after the stop and the pause, so lines that arrived during them go too.
            // Otherwise an unrelated exit of the next server would look like another locked
            // database.
            m_recentStderrLines.clear();
            stepStart = std::chrono::steady_clock::now();
        }
        log(QStringLiteral("[OpenCodeManager] ✅ Server is healthy (health check took ") + seconds(stepStart) + u')');
        stepStart = std::chrono::steady_clock::now();
        // Needs the healthy server from the loop above, since both resuming and creating are
        // requests to it.
        QCoro::Task<SessionChoice> choosing = resumeOrCreateSession(projectPath, resumeSessionId);
        const SessionChoice choice = co_await std::move(choosing);
        setCurrentSessionId(choice.sessionId);
        log(QStringLiteral("[OpenCodeManager] ✅ Session ") + (choice.resumed ? QStringLiteral("resumed") : QStringLiteral("created"))
            + QStringLiteral(": ") + choice.sessionId + QStringLiteral(" (took ") + seconds(stepStart) + u')');
    } catch (...) {
        // Catches every type, not just OpenCodeError, as the turn has to be released whatever went
        // wrong.
        failure = std::current_exception();
    }
    // The next server of the workspace may come up now, after this start served or failed.
    m_startTurn.reset();
    if (failure)
        std::rethrow_exception(failure);
    // Set last, once server and session are both ready, so observers told of a running manager can
    // already read its session id. A failed start never gets here: its error goes to the caller as
    // an exception, and the previous last error is not cleared.
    setRunning(true);
    setLastError(std::nullopt);
    setLastTerminationWasLikelyOOM(false);
    // Measured from the very beginning, so it includes stopping the old server, waiting for
    // onboarding and any retries.
    log(QStringLiteral("[OpenCodeManager] ✅ OpenCode startup complete in ") + seconds(t0));
    log(banner);
}

} // namespace quorvel
