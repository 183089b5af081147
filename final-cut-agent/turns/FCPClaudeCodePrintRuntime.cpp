/*
 * Runs a prompt through claude in print mode and turns its stream-json output into agent events.
 * start() must come first, as it finds the binary and settles which session to resume;
 * sendMessage() then posts runTurn(), which builds the environment, arms an idle stopwatch and
 * lets superviseAttempts() launch claude once or more. Each launch drains both pipes on threads of
 * its own. Stopwatch, cancel and stream end act from other threads by setting flags under
 * m_processLock and killing the child; the supervising loop reads those flags once the child is
 * gone and decides between success, retry and error.
 */
#include "final-cut-agent/turns/FCPClaudeCodePrintRuntime.h"

#include "final-cut-agent/broker/ReasoningEffort.h"
#include "final-cut-agent/media/FCPTurnStopwatch.h"
#include "final-cut-agent/toolapi/QuorvelFCPWorkflowLocalAPIServer.h"
#include "final-cut-agent/turns/FCPClaudeCodeLaunchEnvironment.h"
#include "final-cut-agent/turns/FCPTurnDriverError.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/SpawnOptions.h"
#include "shared/agents/BoundedLineRing.h"
#include "shared/agents/ClaudeCodeInstaller.h"
#include "shared/agents/ClaudeCodeLoginTerminalPresenter.h"
#include "shared/agents/ClaudeCodeProcessPipes.h"
#include "shared/agents/ClaudeCodeSessionStore.h"
#include "shared/agents/StreamJSONParser.h"
#include "shared/config/ErrorText.h"
#include "shared/config/StandardDefaults.h"
#include "shared/process/LoggingService.h"
#include "shared/toolkit/BoundedSubprocess.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <thread>

namespace quorvel {

namespace {

using Text::trimmingWhitespaceAndNewlines;

const QString logPrefix = QStringLiteral("[FCPClaudeCodePrintRuntime]");
const QString stopLabel = QStringLiteral("claude -p (FCPClaudeCodePrintRuntime stop/teardown)");

void log(const QString &message)
{
    LoggingService::log(message);
}

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// Folds blank text into nullopt, so callers have one test for "not given".
std::optional<QString> trimmedNonEmpty(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    QString trimmed = trimmingWhitespaceAndNewlines(*value);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Being noreturn, it closes the gaveUp case in superviseAttempts() without a break.
[[noreturn]] void fiveMinuteError()
{
    throw FinalCutRuntimeError::runtime(QStringLiteral("Claude Code produced no output for ") + QString::number(5)
                                        + QStringLiteral(" minutes and was force-terminated."));
}

} // namespace

// Objects must be owned by a shared_ptr, because weak_from_this() is what the callbacks below rely
// on.
std::shared_ptr<FCPClaudeCodePrintRuntime> FCPClaudeCodePrintRuntime::create(Configuration configuration)
{
    return std::shared_ptr<FCPClaudeCodePrintRuntime>(new FCPClaudeCodePrintRuntime(std::move(configuration)));
}

// Normalizes the configuration once, so later code can use it as it stands. A blank model becomes
// nullopt, but a blank resume id stays as an empty string, which is why start() and arguments()
// test it for emptiness too.
FCPClaudeCodePrintRuntime::FCPClaudeCodePrintRuntime(Configuration configuration)
    : m_config([&] {
          configuration.workspacePath = Paths::standardized(configuration.workspacePath);
          if (configuration.resumeSessionId)
              configuration.resumeSessionId = trimmingWhitespaceAndNewlines(*configuration.resumeSessionId);
          configuration.model = trimmedNonEmpty(configuration.model);
          configuration.reasoningEffort = normalizedReasoningEffort(configuration.reasoningEffort);
          if (!configuration.clock)
              configuration.clock = Clock::shared();
          return std::move(configuration);
      }())
{
}

FCPClaudeCodePrintRuntime::~FCPClaudeCodePrintRuntime() = default;

// Options without a value are left out altogether. With model "m", no effort and no session, the
// fixed options are followed by: --model m -- prompt.
QStringList FCPClaudeCodePrintRuntime::arguments(const QString &prompt, const std::optional<QString> &model,
                                                 const std::optional<QString> &reasoningEffort,
                                                 const std::optional<QString> &resumeSessionId)
{
    QStringList arguments = {QStringLiteral("--print"),
                             QStringLiteral("--output-format"),
                             QStringLiteral("stream-json"),
                             QStringLiteral("--verbose"),
                             QStringLiteral("--include-partial-messages"),
                             QStringLiteral("--dangerously-skip-permissions"),
                             QStringLiteral("--permission-mode"),
                             QStringLiteral("bypassPermissions"),
                             QStringLiteral("--disallowedTools"),
                             QStringLiteral("AskUserQuestion")};
    if (model)
        arguments << QStringLiteral("--model") << *model;
    if (reasoningEffort)
        arguments << QStringLiteral("--effort") << *reasoningEffort;
    if (resumeSessionId && !resumeSessionId->isEmpty())
        arguments << QStringLiteral("--resume") << *resumeSessionId;
    // The prompt may begin with "-": nothing after "--" is read as an option.
    arguments << QStringLiteral("--") << prompt;
    return arguments;
}

// Needs a gate word and a phrase, both matched in lower case. "Please run /login" has both; "API
// Error: 401" alone matches a phrase but no gate word, and "author unknown" a gate word but no
// phrase, so neither counts.
bool FCPClaudeCodePrintRuntime::looksLikeAuthFailure(const QString &text)
{
    const QString lower = text.toLower();
    static const QStringList gateWords = {QStringLiteral("auth"), QStringLiteral("credential"), QStringLiteral("login"),
                                          QStringLiteral("log in"), QStringLiteral("logged in"), QStringLiteral("sign in")};
    static const QStringList phrases = {
        QStringLiteral("api error: 401"), QStringLiteral("401 invalid authentication credentials"),
        QStringLiteral("invalid authentication credentials"), QStringLiteral("failed to authenticate"),
        QStringLiteral("authentication failed"), QStringLiteral("not authenticated"), QStringLiteral("not logged in"),
        QStringLiteral("please authenticate"), QStringLiteral("please log in"), QStringLiteral("please login"),
        QStringLiteral("please run /login"), QStringLiteral("run /login"), QStringLiteral("run claude /login"),
        QStringLiteral("log in to claude"), QStringLiteral("login to claude"), QStringLiteral("sign in to claude"),
        QStringLiteral("claude code login")};
    const auto contains = [&](const QString &needle) { return lower.contains(needle); };
    return std::any_of(gateWords.begin(), gateWords.end(), contains)
        && std::any_of(phrases.begin(), phrases.end(), contains);
}

// Launches nothing: it resolves the binary and the session, and throws when claude cannot be
// found.
void FCPClaudeCodePrintRuntime::start()
{
    const std::optional<QString> path =
        m_config.locateClaude ? m_config.locateClaude() : ClaudeCodeInstaller::locateClaudeBinary();
    if (!path)
        throw FinalCutRuntimeError::runtime(
            QStringLiteral("Claude Code was not found on PATH. Install or sign in to Claude Code, then retry."));
    StandardDefaults::setString(QStringLiteral("dev.claudeCodeBinaryPath"), *path);
    m_resolvedClaudePath = path;
    if (m_config.resumeSessionId && !m_config.resumeSessionId->isEmpty()) {
        const QString transcript = ClaudeCodeSessionStore::projectsDirectory(m_config.workspacePath) + QLatin1Char('/')
            + *m_config.resumeSessionId + QStringLiteral(".jsonl");
        // Claude Code can resume only a session whose transcript exists for this workspace.
        // Without the file no resume id is set, and the turn starts a new session instead of
        // failing on --resume.
        if (QFileInfo::exists(transcript)) {
            m_resolvedResumeSessionId = m_config.resumeSessionId;
            // Lets the caller read the id before claude has printed anything.
            setCurrentSessionId(*m_config.resumeSessionId);
        }
    }
}

// Returns a copy under the lock, as the turn's worker may replace the id while the caller asks.
std::optional<QString> FCPClaudeCodePrintRuntime::currentSessionId() const
{
    std::lock_guard lock(m_sessionLock);
    return m_currentSessionId;
}

void FCPClaudeCodePrintRuntime::setCurrentSessionId(const QString &id)
{
    std::lock_guard lock(m_sessionLock);
    m_currentSessionId = id;
}

bool FCPClaudeCodePrintRuntime::didCancelByUser() const
{
    std::lock_guard lock(m_processLock);
    return m_didCancelByUser;
}

// True after a user's cancel and also after the event stream has ended, since both cancel
// m_sendCancellation.
bool FCPClaudeCodePrintRuntime::isCancelled() const
{
    return didCancelByUser() || m_sendCancellation.isCancelled();
}

// Returns at once and reports all results through the sender. A runtime serves one message: when
// the first stream ends m_sendCancellation is cancelled, and a further turn would stop at its
// first isCancelled() check.
void FCPClaudeCodePrintRuntime::sendMessage(const QString &prompt, EventStream::Sender sender)
{
    // A cancel that came before the message ends the stream here, without posting a job.
    if (didCancelByUser()) {
        sender.finish(std::make_exception_ptr(CancelledError()));
        return;
    }
    std::weak_ptr<FCPClaudeCodePrintRuntime> weak = weak_from_this();
    // Whenever the stream ends (also when its reader leaves), nothing of the turn may go on.
    sender.onTermination([weak](AsyncChannelTermination) {
        if (auto self = weak.lock()) {
            self->m_sendCancellation.cancel();
            // Passes false because a reader that leaves, or a normal end, is not a user's cancel.
            // After a normal end no process is left and the call does nothing.
            self->terminateProcess(false, stopLabel);
        }
    });
    BlockingExecutor::shared().post([weak, prompt, sender] {
        // Locked for the whole turn, which keeps the runtime alive until runTurn() returns. A
        // runtime dropped before the job began ends the stream without an error.
        auto self = weak.lock();
        if (!self) {
            sender.finish();
            return;
        }
        try {
            self->runTurn(prompt, sender);
            sender.finish();
        } catch (...) {
            sender.finish(std::current_exception());
        }
    });
}

// Both marks are set before the kill, so the turn that wakes when its child dies sees a cancel and
// does not report the exit status as a failure.
void FCPClaudeCodePrintRuntime::cancel()
{
    {
        std::lock_guard lock(m_processLock);
        m_didCancelByUser = true;
    }
    m_sendCancellation.cancel();
    terminateProcess(true, stopLabel);
}

void FCPClaudeCodePrintRuntime::terminateProcess(bool cancelledByUser, const QString &label)
{
    std::shared_ptr<ChildProcess> process;
    {
        std::lock_guard lock(m_processLock);
        if (cancelledByUser)
            m_didCancelByUser = true;
        // Whoever takes the pointer under the lock does the killing; a second caller finds null.
        // The kill itself runs outside the lock, as it may take time and the other threads need
        // m_processLock meanwhile.
        process = std::move(m_process);
        m_process.reset();
    }
    if (process && process->isRunning())
        BoundedSubprocess::forceTerminateTree(*process, label);
}

void FCPClaudeCodePrintRuntime::runTurn(const QString &prompt, const EventStream::Sender &sender)
{
    // Also catches a sendMessage() without a successful start(), and a binary that vanished in
    // between.
    if (!m_resolvedClaudePath || !isExecutableFile(*m_resolvedClaudePath))
        throw FinalCutRuntimeError::runtime(QStringLiteral("Claude Code binary was not ready for launch."));
    QMap<QString, QString> environment =
        FCPClaudeCodeLaunchEnvironment{m_config.workspacePath, m_config.backendURL, m_config.localAPIPort,
                                       m_config.localAPISecret, m_config.draftSessionID}
            .environment();
    // Applied last, so the Final Cut values replace those of the launch environment where the keys
    // agree.
    for (auto it = m_config.finalCutRuntimeEnvironment.constBegin(); it != m_config.finalCutRuntimeEnvironment.constEnd(); ++it)
        environment.insert(it.key(), it.value());

    std::weak_ptr<FCPClaudeCodePrintRuntime> weak = weak_from_this();
    // The callbacks hold the runtime weakly: an idle alarm that fires late finds nothing and does
    // nothing. The first reports a silence that may be retried, the second the final one.
    const auto stopwatch = FCPTurnStopwatch::create(
        m_config.clock, m_config.idleTimeout, 1,
        [weak] {
            if (auto self = weak.lock())
                self->handleIdle(false);
        },
        [weak] {
            if (auto self = weak.lock())
                self->handleIdle(true);
        });
    // The tool API server gets the same stopwatch for the length of this turn.
    if (m_config.localAPIServer)
        m_config.localAPIServer->setTurnStopwatch(stopwatch);
    stopwatch->start();
    // Must run on both ways out. Otherwise the stopwatch could fire at a finished turn and the
    // server would go on holding it.
    const auto withdraw = [&] {
        stopwatch->cancel();
        if (m_config.localAPIServer)
            m_config.localAPIServer->setTurnStopwatch({});
    };
    try {
        superviseAttempts(prompt, environment, stopwatch, sender);
    } catch (...) {
        withdraw();
        throw;
    }
    withdraw();
}

// Launches claude until an attempt settles the turn. A child killed for idleness looks like a
// crash by its exit status, so the recorded idle outcome is consulted before the status.
void FCPClaudeCodePrintRuntime::superviseAttempts(const QString &prompt, const QMap<QString, QString> &environment,
                                                  const std::shared_ptr<FCPTurnStopwatch> &stopwatch,
                                                  const EventStream::Sender &sender)
{
    for (;;) {
        if (isCancelled())
            throw CancelledError();
        {
            // Cleared before each launch, so that the new attempt is not judged by what the one
            // before it left behind.
            std::lock_guard lock(m_processLock);
            m_idleRetryRequested = false;
        }
        {
            std::lock_guard lock(m_processLock);
            m_currentAttemptSawResult = false;
            m_idleAcceptComplete = false;
        }
        const Attempt attempt = launchClaude(prompt, *m_resolvedClaudePath, environment, stopwatch, sender);
        // Tested before all else: a cancelled child also ends with an odd status, and that must
        // come out as CancelledError.
        if (isCancelled())
            throw CancelledError();
        const QString exitText = QStringLiteral("(exit=") + QString::number(attempt.exitStatus) + QStringLiteral(").");
        switch (takeIdleOutcome()) {
        case IdleOutcome::acceptComplete:
            log(logPrefix + QStringLiteral(" Idle accept-complete: saw stream-json result before hang; treating turn as success ") + exitText);
            return;
        case IdleOutcome::retryRequested:
            // The result can arrive between the alarm and the child's death. Sending the prompt
            // again would then repeat finished work, edits included.
            if (attempt.sawResult) {
                log(logPrefix + QStringLiteral(" Idle retry suppressed: saw stream-json result; treating turn as success ") + exitText);
                return;
            }
            // Lets the relaunch continue the session the silent attempt had opened, instead of
            // starting another without its context.
            adoptCurrentSessionForResume();
            sender.send(AgentEvents::Status{QStringLiteral("Claude went quiet; retrying…"), QStringLiteral("turn_idle_retry")});
            log(logPrefix + QStringLiteral(" Idle retry: respawning claude -p with same prompt (resume=")
                + m_resolvedResumeSessionId.value_or(QStringLiteral("(none)")) + QStringLiteral(")."));
            if (isCancelled())
                throw CancelledError();
            continue;
        case IdleOutcome::gaveUp:
            if (attempt.sawResult) {
                log(logPrefix + QStringLiteral(" Idle give-up after result envelope; treating turn as success ") + exitText);
                return;
            }
            fiveMinuteError();
        case IdleOutcome::none:
            // Covers a stopwatch that has given up although no idle flag was found, for example
            // when its callback has not yet recorded one.
            if (stopwatch->didGiveUp()) {
                if (attempt.sawResult)
                    return;
                fiveMinuteError();
            }
            // Without an idle alarm the exit status decides alone: a non-zero one fails the turn
            // even if a result was seen.
            if (attempt.exitStatus != 0)
                failWithExitStatus(attempt);
            return;
        }
    }
}

// Carries one attempt from spawn to exit and returns what is needed to judge it. It blocks until
// the child has ended and both drains are done.
FCPClaudeCodePrintRuntime::Attempt FCPClaudeCodePrintRuntime::launchClaude(
    const QString &prompt, const QString &claudePath, const QMap<QString, QString> &environment,
    const std::shared_ptr<FCPTurnStopwatch> &stopwatch, const EventStream::Sender &sender)
{
    SpawnOptions options;
    options.program = claudePath;
    // Built anew for each attempt, because a retry may have changed m_resolvedResumeSessionId.
    options.arguments = arguments(prompt, m_config.model, m_config.reasoningEffort, m_resolvedResumeSessionId);
    QProcessEnvironment childEnvironment;
    for (auto it = environment.constBegin(); it != environment.constEnd(); ++it)
        childEnvironment.insert(it.key(), it.value());
    options.environment = childEnvironment;
    options.workingDirectory = m_config.workspacePath;
    // The prompt travels as an argument, so claude gets no input to wait for.
    options.standardInput = StdioMode::null;
    options.standardOutput = StdioMode::pipe;
    options.standardError = StdioMode::pipe;

    LockedStringBox sessionIdBox;
    BoundedLineRing stdoutTail(12);
    BoundedLineRing stderrTail(24);
    ClaudeCodePipeDrainState drainState;
    std::optional<QString> streamError; // read only once the stdout drain has ended
    // Both callbacks run on the stdout thread and refer to locals of this method, which is sound
    // because that thread is joined before the method returns.
    StreamJSONParser parser(
        [this, &sender, &streamError](const AgentEvent &event) {
            // The last error wins. Message "Busy" with code "x" is kept as "Busy (code: x)".
            if (const auto *error = std::get_if<AgentEvents::Error>(&event))
                streamError = error->code ? error->message + QStringLiteral(" (code: ") + *error->code + QLatin1Char(')')
                                          : error->message;
            forwardEvent(event, sender);
        },
        [&sessionIdBox](const QString &id) { sessionIdBox.set(id); });

    std::shared_ptr<ChildProcess> child;
    try {
        child = std::shared_ptr<ChildProcess>(ChildProcess::spawn(options));
    } catch (const std::exception &error) {
        throw FinalCutRuntimeError::runtime(QStringLiteral("Could not start Claude Code: ") + errorText(error));
    }
    bool cancelledMeanwhile = false;
    {
        // Publishing the child and testing for a cancel share one lock. A cancel before this point
        // found no process to kill, so it is noticed here; one after it finds m_process.
        std::lock_guard lock(m_processLock);
        m_process = child;
        cancelledMeanwhile = m_didCancelByUser || m_sendCancellation.isCancelled();
    }
    // The method goes on even so: the drains still have to reach the end of the pipes and the
    // child has to be waited for.
    if (cancelledMeanwhile)
        BoundedSubprocess::forceTerminateTree(*child, QStringLiteral("claude -p (cancelled before drain)"));

    // Each pipe has its own thread, since a child that fills an unread pipe blocks, and reading
    // them in turn could hang both sides.
    std::thread out([&] {
        // Stdout alone counts as progress; lines on standard error do not hold off the idle alarm.
        ClaudeCodeProcessPipes::drainStdoutLines(child->stdoutFd(), parser, stdoutTail, nullptr, drainState, logPrefix,
                                                 [&stopwatch] { stopwatch->noteActivity(); });
    });
    std::thread err([&] {
        ClaudeCodeProcessPipes::drainStderrLines(child->stderrFd(), stderrTail, nullptr, drainState, logPrefix);
    });
    // Has to come before the joins. A process started by claude may keep a pipe open after claude
    // itself has exited, and the drains would then wait for it.
    ClaudeCodeProcessPipes::forcePipeCloseAfterExit(*child, drainState, logPrefix, m_sendCancellation);
    out.join();
    err.join();

    {
        std::lock_guard lock(m_processLock);
        // Cleared only if it is still this child; terminateProcess() may have taken the pointer
        // already.
        if (m_process == child)
            m_process.reset();
    }
    // The id claude reported replaces the one resumed; if it reported none, the earlier id stays.
    if (const auto id = trimmedNonEmpty(sessionIdBox.value()))
        setCurrentSessionId(*id);
    return {child->waitForExit().code, stdoutTail.lines().join(QLatin1Char('\n')),
            stderrTail.lines().join(QLatin1Char('\n')), parser.resultEnvelopeCount > 0, trimmedNonEmpty(streamError)};
}

// Runs on the stdout thread. The mark is set before the event is passed on, so an idle alarm from
// then on knows that the answer is complete.
void FCPClaudeCodePrintRuntime::forwardEvent(const AgentEvent &event, const EventStream::Sender &sender)
{
    if (std::holds_alternative<AgentEvents::MessageStop>(event)) {
        std::lock_guard lock(m_processLock);
        m_currentAttemptSawResult = true;
    }
    sender.send(event);
}

// Called by the stopwatch when the turn has been silent too long. It records the verdict before
// killing the child, because the kill is what lets launchClaude() return and superviseAttempts()
// read the verdict. If a result was seen, silence means that claude hung after its answer, and the
// turn is accepted instead of retried or given up.
void FCPClaudeCodePrintRuntime::handleIdle(bool givingUp)
{
    bool sawResult = false;
    std::shared_ptr<ChildProcess> process;
    {
        std::lock_guard lock(m_processLock);
        sawResult = m_currentAttemptSawResult;
        if (sawResult) {
            m_idleAcceptComplete = true;
            (givingUp ? m_idleGaveUp : m_idleRetryRequested) = false;
        } else {
            (givingUp ? m_idleGaveUp : m_idleRetryRequested) = true;
        }
        // Copied, not taken: launchClaude() still clears the slot itself. It is null between two
        // attempts; the log then shows pid -1 and nothing is killed.
        process = m_process;
    }
    const QString seconds = QString::number(m_config.idleTimeout.count());
    const QString pid = QString::number(process ? process->pid() : -1);
    QString line;
    QString label;
    if (sawResult) {
        line = givingUp ? QStringLiteral(" TURN IDLE ACCEPT-COMPLETE (give-up path): saw result then silence for ")
                        : QStringLiteral(" TURN IDLE ACCEPT-COMPLETE: saw result then silence for ");
        line += seconds + QStringLiteral("s; force-terminating claude -p pid ") + pid + QStringLiteral(" (no prompt replay).");
        label = QStringLiteral("claude -p (turn idle accept-complete ");
    } else if (givingUp) {
        line = QStringLiteral(" TURN IDLE GIVE UP: no Claude progress for ") + seconds
            + QStringLiteral("s; force-terminating claude -p pid ") + pid + QLatin1Char('.');
        label = QStringLiteral("claude -p (turn idle ");
    } else {
        line = QStringLiteral(" TURN IDLE RETRY: no Claude progress for ") + seconds
            + QStringLiteral("s; force-terminating claude -p pid ") + pid + QStringLiteral(" (will respawn).");
        label = QStringLiteral("claude -p (turn idle retry ");
    }
    log(logPrefix + line);
    // With an idle timeout of 300 the retry label reads "claude -p (turn idle retry 300s)".
    if (process)
        BoundedSubprocess::forceTerminateTree(*process, label + seconds + QStringLiteral("s)"));
}

// Reads and resets the flags in one step, so one alarm is acted on once. Several may be set, and
// the order settles it: an accepted result beats giving up, and giving up beats a retry.
FCPClaudeCodePrintRuntime::IdleOutcome FCPClaudeCodePrintRuntime::takeIdleOutcome()
{
    std::lock_guard lock(m_processLock);
    const bool acceptComplete = m_idleAcceptComplete;
    const bool retryRequested = m_idleRetryRequested;
    m_idleAcceptComplete = false;
    m_idleRetryRequested = false;
    if (acceptComplete) {
        m_idleGaveUp = false;
        return IdleOutcome::acceptComplete;
    }
    // This flag is left set, so giving up stays final; only an accepted result clears it.
    if (m_idleGaveUp)
        return IdleOutcome::gaveUp;
    return retryRequested ? IdleOutcome::retryRequested : IdleOutcome::none;
}

// If no id is known yet, the earlier resume id, or none, stays in force.
void FCPClaudeCodePrintRuntime::adoptCurrentSessionForResume()
{
    if (const auto id = trimmedNonEmpty(currentSessionId()))
        m_resolvedResumeSessionId = id;
}

// Always throws. The sign-in window is requested before that, and the error still reaches the
// chat, so the user sees why the turn failed.
void FCPClaudeCodePrintRuntime::failWithExitStatus(const Attempt &attempt)
{
    // Claude Code tells of a missing sign-in on standard error or in the lines it printed last
    // (its result event among them).
    if (looksLikeAuthFailure(attempt.stderrTail + QLatin1Char('\n') + attempt.stdoutTail))
        requestClaudeCodeLoginTerminal();
    // Its own last words: standard error; when that is silent, the error its stream told of, the
    // line the chat showed (its last stdout lines are stream-json of session ids and prompts,
    // no words for a user); only without either, what it printed last.
    QString detail = trimmingWhitespaceAndNewlines(attempt.stderrTail);
    if (detail.isEmpty())
        detail = attempt.streamError.value_or(trimmingWhitespaceAndNewlines(attempt.stdoutTail));
    QString message = QStringLiteral("claude exited with status ") + QString::number(attempt.exitStatus);
    // Status 1 with detail "boom" gives "claude exited with status 1. boom"; with no detail the
    // sentence just ends after the number.
    message += detail.isEmpty() ? QStringLiteral(".") : QStringLiteral(". ") + detail;
    throw FinalCutRuntimeError::runtime(message);
}

// Asks for the sign-in window at most once per runtime. The flag is set even if no presenter or
// application exists, in which case nothing is shown.
void FCPClaudeCodePrintRuntime::requestClaudeCodeLoginTerminal()
{
    {
        std::lock_guard lock(m_loginTerminalLock);
        if (m_didRequestClaudeCodeLoginTerminal)
            return;
        m_didRequestClaudeCodeLoginTerminal = true;
    }
    const auto presenter = ClaudeCodeLoginTerminalPresenter::shared();
    QCoreApplication *application = QCoreApplication::instance();
    if (!presenter || !application)
        return;
    // Queued to the application's thread, as this runs on a worker, and not waited for. The lambda
    // takes copies of the path and workspace, so it may run after the runtime is gone.
    QMetaObject::invokeMethod(
        application,
        [presenter, path = m_resolvedClaudePath.value_or(QString()), workspace = m_config.workspacePath] {
            presenter->presentLogin(path, workspace, QStringLiteral("Quorvel"), QStringLiteral("Claude Code Signed In"),
                                    QStringLiteral("Return to Final Cut and retry the chat with refreshed Claude Code credentials."),
                                    false);
        },
        Qt::QueuedConnection);
}

} // namespace quorvel
