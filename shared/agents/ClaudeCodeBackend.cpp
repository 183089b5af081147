/*
 * Answers a chat message by running the Claude Code executable once in print mode and turning its
 * JSON output into agent events. start() binds the project folder that sending needs;
 * sendMessage() returns its stream while sendTask() drives runSendMessage() and finishes the
 * stream with the outcome. One run is let through at a time and held in m_run, so that a cancel
 * can reach it. Session ids from the caller may be placeholders, which are mapped to the ids
 * Claude Code reports before the session store is asked.
 */
#include "shared/agents/ClaudeCodeBackend.h"

#include "shared/agents/AgentProcessRun.h"
#include "platform/foundation/OneShot.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/ProcessError.h"
#include "shared/agents/AgentLaunchSpec.h"
#include "shared/agents/BoundedLineRing.h"
#include "shared/agents/ClaudeCodeLoginTerminalPresenter.h"
#include "shared/agents/ClaudeCodeProcessPipes.h"
#include "shared/agents/ClaudeCodeRunFailures.h"
#include "shared/agents/ClaudeCodeSessionStore.h"
#include "shared/agents/ProcessEnvironment.h"
#include "shared/agents/StreamJSONParser.h"
#include "shared/config/BundledRuntimePaths.h"
#include "shared/config/StandardDefaults.h"
#include "shared/process/TerminalService.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <cmath>
#include <csignal>
#include <thread>

namespace quorvel {

namespace {

const QString logPrefix = QStringLiteral("[ClaudeCodeBackend]");

void log(const QString &message)
{
    LoggingService::log(message);
}

// Blank text counts as absent: a text of spaces and newlines gives none, and one with spaces
// around a word gives the word.
std::optional<QString> trimmedOrNone(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = Text::trimmingWhitespaceAndNewlines(*text);
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString errorDescription(const std::exception &error)
{
    if (auto *processError = dynamic_cast<const ProcessError *>(&error))
        return processError->description();
    return QString::fromUtf8(error.what());
}

} // namespace

// Everything one run owns; shared with the threads that read the pipes and wait for the exit.
struct ClaudeCodeBackend::Run : AgentProcessRun {
    Run() : AgentProcessRun(logPrefix) {}
    // Created after the run itself, because its session id callback writes into the run's own box.
    std::unique_ptr<StreamJSONParser> parser;
    // The last 12 raw output lines, filled by the reading thread and logged when the process has
    // exited.
    BoundedLineRing stdoutTail{12};
};

ClaudeCodeBackend::ClaudeCodeBackend(const QString &modelId, const std::optional<QString> &reasoningEffort, QObject *parent)
    : PrintModeAgentBackend(placeholderPrefix, &normalizeModelId, modelId, reasoningEffort, parent)
{
}

ClaudeCodeBackend::~ClaudeCodeBackend() = default;

// ---- Configuration ------------------------------------------------------------------------------

QString ClaudeCodeBackend::normalizeModelId(const QString &modelId)
{
    // For example, anthropic/some-model becomes some-model, while an id without the prefix passes
    // unchanged.
    static const QString prefix = QStringLiteral("anthropic/");
    return modelId.startsWith(prefix) ? modelId.mid(prefix.size()) : modelId;
}

void ClaudeCodeBackend::setDraftSessionID(const std::optional<QString> &draftSessionID)
{
    m_quorvelDraftSessionID = trimmedOrNone(draftSessionID);
}

std::shared_ptr<AgentBackend> ClaudeCodeBackend::makeFreshInstance() const
{
    // Model, reasoning effort and draft id carry over, but not the project folder, so the new
    // instance needs its own start() before it can send.
    auto fresh = std::make_unique<ClaudeCodeBackend>(m_modelId, m_reasoningEffort);
    fresh->setDraftSessionID(m_quorvelDraftSessionID);
    return fresh;
}

QCoro::Task<bool> ClaudeCodeBackend::verifyHealth()
{
    // Looks only at the stored path and the file behind it; no process is started to find out.
    const auto path = StandardDefaults::stringValue(binaryPathKey);
    co_return path && TerminalService::isExecutableFile(*path);
}

// ---- Lifecycle ----------------------------------------------------------------------------------

QCoro::Task<> ClaudeCodeBackend::start(QString projectPath, std::optional<QString> sessionId)
{
    m_projectPath = projectPath;
    const auto binary = StandardDefaults::stringValue(binaryPathKey);
    if (!binary || !TerminalService::isExecutableFile(*binary)) {
        const OpenCodeError error = OpenCodeError::spawnFailed(
            QStringLiteral("Claude Code binary not found. Open Settings \u2192 Claude Code to install."));
        publish(m_lastError, std::optional<OpenCodeError>(error));
        throw error;
    }
    log(logPrefix + QStringLiteral(" start: bound to ") + projectPath + QStringLiteral(", binary=") + *binary
        + QStringLiteral(", model=") + m_modelId);
    // Means ready for messages here: no process exists until one is sent, and the end of that run
    // sets it to false again.
    publish(m_isRunning, true);
    publishSessionToContinue(sessionId);
    co_return;
}

// ---- Session ids --------------------------------------------------------------------------------

QString ClaudeCodeBackend::historySessionId(const QString &sessionId) const
{
    return m_placeholders.historyId(sessionId);
}

void ClaudeCodeBackend::recordCapturedSessionId(const QString &captured, const QString &requested)
{
    if (const std::optional<QString> real = recordRealSessionId(captured, requested))
        log(logPrefix + QStringLiteral(" sendMessage: captured real session id ") + *real);
}

// ---- Session queries ----------------------------------------------------------------------------

QCoro::Task<QList<OpenCodeCreateSessionResponse>> ClaudeCodeBackend::listSessions()
{
    QCoro::Task<QList<OpenCodeCreateSessionResponse>> listing = ClaudeCodeSessionStore::sessionsOf(m_projectPath);
    co_return co_await std::move(listing);
}

QCoro::Task<std::optional<OpenCodeCreateSessionResponse>> ClaudeCodeBackend::sessionInfo(QString sessionId)
{
    // The caller may still hold a placeholder id, so it is mapped before the store looks for the
    // session.
    QCoro::Task<std::optional<OpenCodeCreateSessionResponse>> finding =
        ClaudeCodeSessionStore::sessionOf(historySessionId(sessionId), m_projectPath);
    co_return co_await std::move(finding);
}

QCoro::Task<QList<OpenCodeMessageResponse>> ClaudeCodeBackend::messages(QString sessionId)
{
    QCoro::Task<QList<OpenCodeMessageResponse>> reading = ClaudeCodeSessionStore::historyOf(historySessionId(sessionId), m_projectPath);
    co_return co_await std::move(reading);
}

QCoro::Task<> ClaudeCodeBackend::deleteSession(QString sessionId)
{
    // Without a bound folder there is nothing to look in, and the call ends without an error.
    if (!m_projectPath)
        co_return;
    QCoro::Task<> removing = ClaudeCodeSessionStore::deleteSession(historySessionId(sessionId), *m_projectPath);
    co_await std::move(removing);
    // Reached only when the removal did not throw, so a failed delete keeps the mapping and can be
    // repeated with the same id.
    m_placeholders.forget(sessionId);
}

// ---- Streams ------------------------------------------------------------------------------------

AgentEventStream ClaudeCodeBackend::resumeMessageStream(const QString &)
{
    AgentEventStream stream;
    // Finished before it is returned, so the caller meets this error where it meets those of a
    // sent message: at the end of the stream.
    stream.sender().finish(std::make_exception_ptr(OpenCodeError::invalidResponse(
        QStringLiteral("Claude Code does not support stream resume. Re-send the message to continue."))));
    return stream;
}

AgentEventStream ClaudeCodeBackend::sendMessage(const QString &content, const QString &sessionId)
{
    AgentEventStream stream;
    // The task finishes by itself; it holds the backend weakly, like the run it drives.
    sendTask(QPointer<ClaudeCodeBackend>(this), content, sessionId, stream.sender());
    return stream;
}

QCoro::Task<> ClaudeCodeBackend::sendTask(QPointer<ClaudeCodeBackend> self, QString content, QString sessionId,
                                          AgentEventStream::Sender sender)
{
    if (!self) {
        sender.finish();
        co_return;
    }
    // Nobody awaits this task, so a failure has to leave through the stream. Each way out finishes
    // the sender, which tells the reader that no more events follow.
    try {
        co_await self->runSendMessage(content, sessionId, sender);
        sender.finish();
    } catch (...) {
        sender.finish(std::current_exception());
    }
}

// Works in three stages: checks and arguments, the launch, then the drain and wrap-up. The backend
// can be destroyed during either wait, so `guard` is tested after each one before a member is
// touched. The run, the process and the parameters live in the coroutine's frame and stay valid.
QCoro::Task<> ClaudeCodeBackend::runSendMessage(QString content, QString sessionId, AgentEventStream::Sender sender)
{
    if (!m_projectPath)
        throw OpenCodeError::configurationError(
            QStringLiteral("Claude backend has no bound project path. Call start(projectPath:) first."));
    // A copy, so that a later start() with another folder does not change what this run uses and
    // logs.
    const QString projectPath = *m_projectPath;
    const auto storedBinary = StandardDefaults::stringValue(binaryPathKey);
    if (!storedBinary || !TerminalService::isExecutableFile(*storedBinary))
        throw OpenCodeError::spawnFailed(QStringLiteral("Claude Code binary missing or non-executable at ")
                                         + storedBinary.value_or(QStringLiteral("<nil>")));
    // A second process would orphan the first one's handle and interleave their events.
    if (m_runInProgress)
        throw OpenCodeError::messageSendFailed(
            QStringLiteral("Claude Code is still answering the previous message. Wait for it to finish or cancel it."));
    const QString binary = *storedBinary;
    // Set after the checks, so a message refused by them leaves the flag of the run in progress
    // alone.
    m_runInProgress = true;
    // Clears the flag on every way out, exceptions included. The pointer is weak because this
    // local may be destroyed after the backend.
    struct RunFlagReset {
        QPointer<ClaudeCodeBackend> backend;
        ~RunFlagReset()
        {
            if (backend)
                backend->m_runInProgress = false;
        }
    } runFlagReset{this};
    // A cancel of the previous message must not count for this one: launched() would end the new
    // process at once.
    m_run.clearCancel();

    const AgentLaunchSpec spec =
        AgentLaunchSpec::make(AgentLaunchSpec::TerminalModeAgent::claude, projectPath, m_quorvelDraftSessionID);
    // No id means a new conversation: --resume is left out, and the id that Claude Code reports is
    // recorded after the run.
    const std::optional<QString> resume = resolveSessionId(sessionId);
    const QString resumeText = resume.value_or(QStringLiteral("<new session>"));

    // stream-json prints one JSON object per line, which suits the line-by-line parser; print mode
    // accepts it only together with --verbose.
    QStringList arguments = {QStringLiteral("--print"), QStringLiteral("--output-format"), QStringLiteral("stream-json"),
                             QStringLiteral("--verbose"), QStringLiteral("--include-partial-messages"),
                             QStringLiteral("--model"), m_modelId};
    // An empty flag would still reach the tool as an argument of its own.
    if (!spec.skipFlag.isEmpty())
        arguments.append(spec.skipFlag);
    if (resume)
        arguments << QStringLiteral("--resume") << *resume;
    // After "--" the message is never read as an option, and it never passes through a shell.
    arguments << QStringLiteral("--") << content;

    QMap<QString, QString> environment = spec.environment;
    // Replaces a value the environment may already hold, so the setting applies whatever the user
    // has exported.
    environment.insert(QStringLiteral("CLAUDE_CODE_DISABLE_BACKGROUND_TASKS"), QStringLiteral("1"));
    if (StandardDefaults::stringValue(installSourceKey) == QStringLiteral("bundledFallback")) {
        // The bundled Node folder goes to the front so that it is found before any other: /b/bin
        // and a PATH of /usr/bin:/bin give /b/bin:/usr/bin:/bin. If it cannot be located, the run
        // goes on with the PATH it has.
        try {
            const QString nodeFolder = QFileInfo(BundledRuntimePaths::nodeExecutableURL()).path();
            environment.insert(QStringLiteral("PATH"), nodeFolder + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
        } catch (const std::exception &) {
        }
    }

    // Shared by the log records of this turn, so that its preflight, launch and exit can be
    // matched.
    const QString turnId = uuidText(QUuid::createUuid());
    QElapsedTimer startTime;
    startTime.start();
    // Rounded to whole milliseconds: 1,500,000 ns is logged as 2.
    auto durationMs = [&startTime] { return QString::number(std::llround(startTime.nsecsElapsed() / 1e6)); };

    // This record holds the message only as two lengths, which differ outside ASCII: a single é in
    // composed form is 1 character but 2 bytes.
    logTurnDiagnostics(LoggingService::LogLevel::info, turnId, QStringLiteral("spawn_preflight"),
                       {{QStringLiteral("binary"), binary},
                        {QStringLiteral("cwd"), projectPath},
                        {QStringLiteral("model"), m_modelId},
                        {QStringLiteral("resume"), resumeText},
                        {QStringLiteral("requested_session"), sessionId},
                        {QStringLiteral("prompt_chars"), QString::number(Text::graphemeCount(content))},
                        {QStringLiteral("prompt_utf8_bytes"), QString::number(content.toUtf8().size())}});
    log(logPrefix + QStringLiteral(" sendMessage: spawning"));
    log(logPrefix + QStringLiteral("   binary: ") + binary);
    log(logPrefix + QStringLiteral("   cwd:    ") + projectPath);
    log(logPrefix + QStringLiteral("   model:  ") + m_modelId);
    log(logPrefix + QStringLiteral("   resume: ") + resumeText);
    log(logPrefix + QStringLiteral("   PATH:   ")
        + environment.value(QStringLiteral("PATH"), QStringLiteral("<unset>")));

    SpawnOptions options;
    options.program = binary;
    options.arguments = arguments;
    options.environment = processEnvironment(environment);
    options.workingDirectory = projectPath;
    // Claude Code never waits for input: its input is the null device, or else a pipe that
    // ends at once.
    const bool nullInput = AgentProcessRun::canOpenNullDevice();
    // The pipe ends at once only because launch() is told below, through !nullInput, to close its
    // writing end.
    options.standardInput = nullInput ? StdioMode::null : StdioMode::pipe;
    if (!nullInput)
        log(logPrefix + QStringLiteral(" /dev/null unavailable; using closed Pipe as stdin"));
    options.standardOutput = StdioMode::pipe;
    options.standardError = StdioMode::pipe;

    auto run = std::make_shared<Run>();
    // The callback takes a plain pointer: the run owns the parser, and a shared pointer inside it
    // would keep both alive for ever.
    run->parser = std::make_unique<StreamJSONParser>(
        [sender](const AgentEvent &event) { sender.send(event); },
        [run = run.get()](const QString &id) { run->sessionIdBox.set(id); });

    publish(m_isRunning, true);
    // Held before the launch starts, so that a cancel arriving meanwhile finds a run to mark;
    // launched() then sees the mark.
    m_run.hold(run);
    // Reset for each run, so that the flag speaks of the latest one; the wrap-up sets it again if
    // need be.
    publish(m_lastTerminationWasLikelyOOM, false);

    QPointer<ClaudeCodeBackend> guard(this);
    std::shared_ptr<ChildProcess> process;
    try {
        // The launch runs away from the main thread.
        process = co_await AgentProcessRun::launch(options, !nullInput);
    } catch (const std::exception &error) {
        const QString description = errorDescription(error);
        if (guard) {
            publish(m_isRunning, false);
            // Empties the slot, so a later cancel does not act on a run that never had a process.
            m_run.launchFailed();
            log(logPrefix + QStringLiteral(" sendMessage: spawn failed: ") + description);
            logTurnDiagnostics(LoggingService::LogLevel::error, turnId, QStringLiteral("spawn_failed"),
                               {{QStringLiteral("binary"), binary},
                                {QStringLiteral("cwd"), projectPath},
                                {QStringLiteral("model"), m_modelId},
                                {QStringLiteral("duration_ms"), durationMs()},
                                {QStringLiteral("error"), description}});
        }
        // Thrown even when the backend is gone: sendTask() holds the sender itself and ends the
        // stream with this error.
        throw OpenCodeError::spawnFailed(QStringLiteral("Failed to launch claude: ") + description);
    }
    // Has to come before launched(), terminate() and drain(), which reach the process only through
    // the run.
    run->adopt(process);
    if (!guard) {
        // No backend is left to cancel this run later, so the process is ended now and the stream
        // finishes without an error.
        run->terminate();
        co_return;
    }
    // After a cancel during the launch the method still goes on to the drain, so the pipes are
    // read out and the exit is logged as for any other run.
    const bool cancelledMeanwhile = !m_run.launched(run, process->pid());
    log(logPrefix + QStringLiteral(" sendMessage: process running pid=") + QString::number(process->pid()));
    logTurnDiagnostics(LoggingService::LogLevel::info, turnId, QStringLiteral("spawned"),
                       {{QStringLiteral("pid"), QString::number(process->pid())},
                        {QStringLiteral("model"), m_modelId},
                        {QStringLiteral("resume"), resumeText}});
    if (cancelledMeanwhile)
        log(logPrefix + QStringLiteral(" sendMessage: honoring late cancel that fired during fork"));

    // Both drains and the exit watchdog run on threads of their own; the run waits without
    // holding the main thread.
    co_await AgentProcessRun::drain(run, [run = run.get()](const QString &line) {
        // Runs on the thread that reads standard output. The plain pointer stays valid because
        // drain() keeps the run until its readers are joined.
        run->stdoutTail.append(line);
        run->parser->parse(line);
    });
    // The events have already gone to the stream by now; only the bookkeeping is dropped.
    if (!guard)
        co_return;

    // Wrap-up.
    const std::optional<QString> captured = run->sessionIdBox.value();
    // Recorded whatever the exit status, so that a session opened by a failed or cancelled turn
    // can still be resumed.
    if (captured)
        recordCapturedSessionId(*captured, sessionId);
    // The process has already exited when the drain resumes, so this only fetches its status.
    const ExitStatus exit = process->waitForExit();
    const int status = exit.code;
    const QString stderrTail = run->stderrTail.joined();
    const QString stdoutTail = run->stdoutTail.joined();
    // Readable without a lock, since the thread that fed the parser has been joined.
    const StreamJSONParser &parser = *run->parser;
    log(logPrefix + QStringLiteral(" sendMessage: process exited status=") + QString::number(status)
        + QStringLiteral(", eventCount=") + QString::number(parser.eventCount) + QStringLiteral(", diagnostics=")
        + parser.diagnosticsSummary());
    // A non-zero status is an error unless the user cancelled, which makes it a warning. Status 0
    // without a result envelope is a warning too: the tool ended normally but never reported its
    // result.
    LoggingService::LogLevel level = LoggingService::LogLevel::info;
    if (status != 0)
        level = m_run.wasCancelledByUser() ? LoggingService::LogLevel::warn : LoggingService::LogLevel::error;
    else if (parser.resultEnvelopeCount < 1)
        level = LoggingService::LogLevel::warn;
    // The code holds the signal's number when a signal ended the process, so an ordinary exit with
    // code 9 does not count, while SIGKILL (9) does. The kernel's out-of-memory killer uses that
    // signal; a cancel sends SIGTERM and does not match.
    const bool likelyOOM = exit.isSignal() && status == SIGKILL;
    logTurnDiagnostics(level, turnId, QStringLiteral("exited"),
                       {{QStringLiteral("pid"), QString::number(process->pid())},
                        {QStringLiteral("exit_status"), QString::number(status)},
                        {QStringLiteral("termination_reason"), exit.isExit() ? QStringLiteral("exit") : QStringLiteral("uncaught_signal")},
                        {QStringLiteral("cancelled_by_user"), boolText(m_run.wasCancelledByUser())},
                        {QStringLiteral("likely_oom"), boolText(likelyOOM)},
                        {QStringLiteral("duration_ms"), durationMs()},
                        {QStringLiteral("model"), m_modelId},
                        {QStringLiteral("requested_session"), sessionId},
                        {QStringLiteral("captured_session"), captured.value_or(QStringLiteral("<none>"))},
                        {QStringLiteral("parser"), parser.diagnosticsSummary()},
                        {QStringLiteral("stderr_tail"), stderrTail},
                        {QStringLiteral("stdout_tail"), stdoutTail}});
    publish(m_isRunning, false);
    m_run.finished(run);
    if (likelyOOM)
        publish(m_lastTerminationWasLikelyOOM, true);
    // Checked whatever the exit status, and before the throw below, which would skip it.
    handleAuthenticationExpiryIfNeeded(stderrTail, parser.resultErrorText, binary, projectPath);
    // A cancelled run ends its stream without an error. finished() has emptied the slot but leaves
    // the cancel mark, so it can still be read here.
    if (status != 0 && !m_run.wasCancelledByUser()) {
        // What Claude Code reported in its result event has already reached the stream as an
        // error event; the failure carries the exit and standard error's tail.
        const OpenCodeError error = OpenCodeError::messageSendFailed(
            QStringLiteral("claude exited with status ") + QString::number(status)
            + (parser.eventCount < 1 ? QStringLiteral(".") : QStringLiteral(" after partial response.")) + QLatin1Char(' ')
            + stderrTail);
        publish(m_lastError, std::optional<OpenCodeError>(error));
        throw error;
    }
}

// ---- Diagnostics and the sign-in check ----------------------------------------------------------

QString ClaudeCodeBackend::quotedDiagnosticValue(const QString &value)
{
    QString text = value;
    // Line breaks are escaped before counting, so the record stays on one line and each break
    // counts as two characters.
    text.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    // A value of 2,345 characters keeps its first 2,000 and ends in a note that 345 were
    // truncated. Counting by grapheme keeps the cut from splitting a composed character.
    const qsizetype count = Text::graphemeCount(text);
    if (count > 2000)
        text = Text::graphemePrefix(text, 2000) + QStringLiteral("\u2026<truncated ") + QString::number(count - 2000)
               + QStringLiteral(" chars>");
    // Done after the cut, so that these backslashes do not count towards the limit and none is
    // separated from its quote.
    text.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString ClaudeCodeBackend::turnDiagnosticsMessage(const QString &turnId, const QString &stage,
                                                  const QMap<QString, QString> &fields)
{
    QStringList parts = {QStringLiteral("turn_id=") + turnId, QStringLiteral("stage=") + stage};
    // The map yields its keys in sorted order, not in the order written at the call: the spawned
    // record lists model, pid, resume.
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        parts.append(it.key() + QLatin1Char('=') + quotedDiagnosticValue(it.value()));
    return parts.join(QLatin1Char(' '));
}

void ClaudeCodeBackend::logTurnDiagnostics(LoggingService::LogLevel level, const QString &turnId, const QString &stage,
                                           const QMap<QString, QString> &fields) const
{
    LoggingService::write(level, QStringLiteral("claude_code.turn"), turnDiagnosticsMessage(turnId, stage, fields));
}

bool ClaudeCodeBackend::looksLikeAuthenticationExpiry(const QString &text)
{
    // Both lists below are in lower case, so the text has to be as well.
    const QString lower = text.toLower();
    static const char *const hints[] = {"auth", "credential", "login", "log in", "logged in", "sign in"};
    static const char *const phrases[] = {
        "api error: 401", "401 invalid authentication credentials", "invalid authentication credentials",
        "failed to authenticate", "authentication failed", "not authenticated", "not logged in", "please authenticate",
        "please log in", "please login", "please run /login", "run /login", "run claude /login", "log in to claude",
        "login to claude", "sign in to claude", "claude code login",
    };
    // A hint and a phrase must both occur. A text with "author" contains the hint "auth" but no
    // phrase, so it does not match; "Please run /login" has both. "API Error: 401" is the one
    // phrase without a hint of its own and needs one elsewhere in the text.
    const bool hinted = std::any_of(std::begin(hints), std::end(hints),
                                    [&](const char *hint) { return lower.contains(QLatin1String(hint)); });
    return hinted && std::any_of(std::begin(phrases), std::end(phrases),
                                 [&](const char *phrase) { return lower.contains(QLatin1String(phrase)); });
}

void ClaudeCodeBackend::handleAuthenticationExpiryIfNeeded(const QString &stderrTail, const QString &resultErrorText,
                                                           const QString &binaryPath, const QString &projectPath) const
{
    if (!looksLikeAuthenticationExpiry(ClaudeCodeRunFailures::signInCheckText(stderrTail, resultErrorText)))
        return;
    LoggingService::write(LoggingService::LogLevel::warn, QStringLiteral("claude_code.auth"),
                          QStringLiteral("Claude Code authentication expired; opening interactive login terminal."));
    // Without a presenter only the warning above remains. The message is not sent again here; the
    // user is told to retry in a new chat.
    if (auto presenter = ClaudeCodeLoginTerminalPresenter::shared())
        presenter->presentLogin(binaryPath, projectPath, QStringLiteral("Claude Code Sign In"),
                                QStringLiteral("Claude Code Signed In"),
                                QStringLiteral("Start a new chat to retry with the refreshed Claude Code credentials."),
                                true);
}

} // namespace quorvel
