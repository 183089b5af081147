/*
 * Keeps one Claude Code running in a hidden pseudo-terminal, types messages into it and reports
 * the answers from its session transcript. start() notes which transcripts already exist and
 * launches the shell; the first turn then waits for the input prompt, pastes its text and takes
 * the transcript that is new, while later turns attach to that known file before they paste.
 * m_sessionJSONLPath tells the two cases apart. Turns are static coroutines that hold the backend
 * by QPointer and test it again after their sleeps, because it can be destroyed while they wait.
 * The transcript's callbacks end a turn's stream; turnTask() ends it on failure.
 */
#include "shared/agents/ClaudeCodePTYBackend.h"

#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/Sleep.h"
#include "platform/foundation/UuidText.h"
#include "platform/process/ProcessError.h"
#include "platform/terminal/TerminalSession.h"
#include "shared/agents/ClaudeCodeRunFailures.h"
#include "shared/agents/ClaudeCodeSessionStore.h"
#include "shared/agents/ProcessEnvironment.h"
#include "shared/agents/SessionJSONLEventTranslator.h"
#include "shared/agents/SessionJSONLTailer.h"
#include "shared/config/StandardDefaults.h"
#include "shared/process/LoggingService.h"
#include "shared/process/TerminalService.h"
#include "shared/runtimes/TerminalPrologueSerializer.h"

#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QUuid>

#include <chrono>
#include <mutex>
#include <system_error>

namespace quorvel {

namespace {

using namespace std::chrono_literals;

// Read at each start(), so a changed path takes effect with the next terminal and leaves a running
// one alone.
const QString ptyBinaryPathKey = QStringLiteral("dev.claudeCodeBinaryPath");

void ptyLog(const QString &message)
{
    LoggingService::log(QStringLiteral("[ClaudeCodePTYBackend] ") + message);
}

// Claude Code ended before its transcript appeared: why is only on its hidden screen (the root
// refusal, a missing sign-in, an unreachable service, or whatever it printed last).
OpenCodeError exitedBeforeTranscript(const QStringList &screen)
{
    // Tested before the general reason, so that a root refusal gets its own message and not a line
    // picked from the screen.
    if (ClaudeCodeRunFailures::isRootRefusal(screen.join(QLatin1Char('\n'))))
        return OpenCodeError::spawnFailed(ClaudeCodeRunFailures::rootRefusalMessage());
    const QString reason = ClaudeCodeRunFailures::terminalExitReason(screen);
    return OpenCodeError::spawnFailed(reason.isEmpty()
                                          ? QStringLiteral("Claude Code exited before it created a session JSONL.")
                                          : QStringLiteral("Claude Code exited before it created a session JSONL: ") + reason);
}

OpenCodeError cancelledBeforeTranscript()
{
    return OpenCodeError::messageSendFailed(QStringLiteral("Cancelled before Claude Code created a session JSONL."));
}

// Keeps fractions of a second, which a cast to whole seconds would lose: 0.6 becomes 600,000,000
// ns, not 0.
std::chrono::nanoseconds seconds(double value)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(value));
}

QString formattedSeconds(double value)
{
    return formatFixed(value, 1);
}

} // namespace

// The pseudo-terminal of the running Claude Code, without a window: its output feeds a screen
// and a bounded record of the latest raw bytes, which the readiness wait reads.
class ClaudeCodePTYBackend::RecordingTerminal : public QObject {
public:
    explicit RecordingTerminal(const PseudoTerminal::Options &options) : m_session(options)
    {
        m_session.onData = [this](const QByteArray &bytes) { record(bytes); };
        m_notifier = std::make_unique<QSocketNotifier>(m_session.process().masterFd(), QSocketNotifier::Read);
        // Once readOutput() returns false the notifier is switched off; a descriptor at its end
        // stays ready and would go on firing it.
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
            if (!m_session.readOutput())
                m_notifier->setEnabled(false);
        });
    }

    // Returns a copy taken under the lock, so the caller's bytes stay the same while more output
    // is recorded.
    QByteArray recentOutput() const
    {
        std::lock_guard guard(m_outputLock);
        return m_recentOutput;
    }
    // Either sign is enough: the output can end first, or the process can be gone while its last
    // output is still unread.
    bool hasEnded() { return m_session.hasEnded() || !m_session.process().isRunning(); }
    // The rows of the hidden screen, after whatever the child wrote before it ended.
    QStringList screenLines()
    {
        // Takes in what the child wrote last, which usually says why it ended. Skipped while the
        // child runs, since its output then has no end to wait for.
        if (hasEnded())
            m_session.pumpUntilEnd(std::chrono::milliseconds(300));
        QStringList lines;
        for (int row = 0; row < m_session.screen().rows(); ++row)
            lines.append(m_session.screen().rowText(row));
        return lines;
    }
    void send(const QByteArray &bytes) { m_session.process().write(bytes); }
    void terminate() { m_session.process().terminate(); }
    qint64 pid() { return m_session.process().pid(); }

private:
    void record(const QByteArray &bytes)
    {
        std::lock_guard guard(m_outputLock);
        m_recentOutput += bytes;
        // Drops the oldest bytes: 23,900 kept plus 300 new make 24,200, so the first 200 go. The
        // cut can fall inside an escape sequence or a multi-byte character, so readers must accept
        // a broken beginning.
        if (m_recentOutput.size() > recentOutputLimit)
            m_recentOutput.remove(0, m_recentOutput.size() - recentOutputLimit);
    }

    // Declared before the notifier, so it is built first and can lend its descriptor, and is
    // destroyed after it: the notifier never outlives the session it watches.
    TerminalSession m_session;
    std::unique_ptr<QSocketNotifier> m_notifier;
    mutable std::mutex m_outputLock;
    QByteArray m_recentOutput;
};

// One turn: the stream it feeds, the tailer that follows its transcript, and whether the user
// cancelled it before the transcript was found.
struct ClaudeCodePTYBackend::Turn {
    explicit Turn(AgentEventStream::Sender stream) : sender(std::move(stream)) {}
    AgentEventStream::Sender sender;
    std::shared_ptr<SessionJSONLTailer> tailer;
    // cancel() lets go of m_activeTurn, but the turn's coroutine holds its own pointer to the turn
    // and learns of the cancellation from this flag.
    bool cancelled = false;
    // Held by its own pointer so that the tailer's callbacks can set it without owning the turn.
    // The turn owns the tailer, so a callback that owned the turn would keep both alive for good.
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
};

ClaudeCodePTYBackend::ClaudeCodePTYBackend(const QString &modelId, const std::optional<QString> &reasoningEffort, QObject *parent)
    : LocalAgentBackend(&normalizeModelId, modelId, reasoningEffort, parent), m_makeLaunchSpec(&AgentLaunchSpec::make)
{
}

ClaudeCodePTYBackend::~ClaudeCodePTYBackend()
{
    endTerminal();
}

// ---- Pieces -------------------------------------------------------------------------------------

QString ClaudeCodePTYBackend::normalizeModelId(const QString &modelId)
{
    // Cuts at the first slash and no later one: "a/b/c" gives "b/c", and "a/" gives an empty id.
    const qsizetype slash = modelId.indexOf(QLatin1Char('/'));
    return slash < 0 ? modelId : modelId.mid(slash + 1);
}

// Copies the text in one pass and jumps from each ESC to the end of its sequence, so ESC "[31mred"
// gives "red". Control characters other than ESC are kept here; normalizedScreenText() drops them
// later.
QString ClaudeCodePTYBackend::strippingTerminalEscapes(const QString &text)
{
    QString result;
    result.reserve(text.size());
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        const QChar character = text[i];
        if (character != QChar(0x1b)) {
            result.append(character);
            ++i;
            continue;
        }
        if (i + 1 >= size)
            break; // a lone ESC at the end
        const QChar kind = text[i + 1];
        if (kind == QLatin1Char(']')) {
            // Operating-system command: ends after BEL or ESC "\"; unterminated, it runs to the end.
            qsizetype j = i + 2;
            // An ESC that is not followed by a backslash is part of the command and is passed
            // over; the bounds test keeps the look-ahead inside the text.
            while (j < size && text[j] != QChar(7) && !(text[j] == QChar(0x1b) && j + 1 < size && text[j + 1] == QLatin1Char('\\')))
                ++j;
            if (j >= size)
                break;
            // BEL is one character to skip, ESC "\" is two.
            i = text[j] == QChar(7) ? j + 1 : j + 2;
        } else if (kind == QLatin1Char('[')) {
            qsizetype j = i + 2;
            // Parameters lie below 64, so the first character from "@" (64) to "~" (126) ends the
            // sequence: ESC "[200~" ends at its "~".
            while (j < size && !(text[j].unicode() >= 64 && text[j].unicode() <= 126))
                ++j;
            // If no final character was found, j equals size and i becomes size + 1, which ends
            // the outer loop and drops the unfinished sequence.
            i = j + 1;
        } else {
            i += 2;
        }
    }
    return result;
}

// Reduces the output to bare letters and digits, so that spacing, line breaks, box drawing and
// colours don't affect a search: "? for shortcuts" becomes "forshortcuts". Phrases searched for in
// the result must be written in that same form.
QString ClaudeCodePTYBackend::normalizedScreenText(const QByteArray &output)
{
    // A character cut in half at the start of the record decodes to U+FFFD, which is no letter and
    // falls out below.
    const QString text = strippingTerminalEscapes(QString::fromUtf8(output));
    QString kept;
    kept.reserve(text.size());
    // Goes by whole code points, because a letter outside the basic plane is two QChars and
    // neither half counts as a letter. Combining marks are kept with their letters.
    for (const char32_t scalar : text.toUcs4()) {
        if (QChar::isLetterOrNumber(scalar) || QChar::isMark(scalar))
            kept.append(QString::fromUcs4(&scalar, 1));
    }
    return kept.toLower();
}

bool ClaudeCodePTYBackend::isBypassPermissionsWarning(const QString &normalized)
{
    // All three phrases must be present, so a screen that merely mentions the mode doesn't get the
    // answer typed into it. If the dialog's wording changes, this turns false and
    // waitForReadiness() no longer answers it.
    return normalized.contains(QLatin1String("warningclaudecoderunninginbypasspermissionsmode"))
           && normalized.contains(QLatin1String("willnotaskforyourapprovalbeforerunningpotentiallydangerouscommands"))
           && normalized.contains(QLatin1String("yesiaccept"));
}

QSet<QString> ClaudeCodePTYBackend::jsonlNames(const QString &folder)
{
    QSet<QString> names;
    // Bare names, not paths, so that the listing from start() and a later one can be subtracted as
    // sets.
    const QStringList entries = QDir(folder).entryList({QStringLiteral("*.jsonl")}, QDir::Files | QDir::Hidden);
    for (const QString &entry : entries)
        names.insert(entry);
    return names;
}

std::optional<QString> ClaudeCodePTYBackend::pickNewTranscript(const QString &folder, QStringList names)
{
    if (names.isEmpty())
        return std::nullopt;
    // The names come from a set, which has no fixed order; sorting makes the choice among several
    // new files repeatable.
    names.sort();
    return QDir(folder).filePath(names.first());
}

QByteArray ClaudeCodePTYBackend::recentOutput() const
{
    return m_terminal ? m_terminal->recentOutput() : QByteArray();
}

qint64 ClaudeCodePTYBackend::terminalProcessId() const
{
    return m_terminal ? m_terminal->pid() : 0;
}

// ---- Configuration ------------------------------------------------------------------------------

std::shared_ptr<AgentBackend> ClaudeCodePTYBackend::makeFreshInstance() const
{
    // Passes on the model and the effort alone. The terminal, project, draft id, timing and a
    // replaced launch specification maker stay with this instance.
    return std::make_unique<ClaudeCodePTYBackend>(m_modelId, m_reasoningEffort);
}

QCoro::Task<bool> ClaudeCodePTYBackend::verifyHealth()
{
    // A transcript counts against health only once it has been found: before the first turn there
    // is none to miss, but a known one that has vanished makes the backend unhealthy.
    co_return m_isRunning && m_terminal && (!m_sessionJSONLPath || QFileInfo::exists(*m_sessionJSONLPath));
}

// ---- Lifecycle ----------------------------------------------------------------------------------

void ClaudeCodePTYBackend::endTerminal()
{
    // The tailer must be stopped by hand: m_turns still holds the turn, so resetting m_activeTurn
    // alone would leave it following the file.
    if (m_activeTurn && m_activeTurn->tailer)
        m_activeTurn->tailer->stop();
    m_activeTurn.reset();
    if (m_terminal)
        m_terminal->terminate();
    // A first turn that is still waiting notices the empty pointer: waitForReadiness() and
    // submitPrompt() return quietly, and discoverSessionJSONL() then throws, which ends the
    // stream.
    m_terminal.reset();
}

QCoro::Task<> ClaudeCodePTYBackend::start(QString projectPath, std::optional<QString>)
{
    // Stored before anything can fail, so the session queries know the project even when the start
    // does not succeed.
    m_projectPath = projectPath;
    const std::optional<QString> binary = StandardDefaults::stringValue(ptyBinaryPathKey);
    if (!binary || !TerminalService::isExecutableFile(*binary)) {
        const OpenCodeError error = OpenCodeError::spawnFailed(
            QStringLiteral("Claude Code binary not found. Open Settings \u2192 Claude Code to install."));
        // The error is both published for observers and thrown to the caller; the spawn failure
        // below does the same.
        publish(m_lastError, std::optional<OpenCodeError>(error));
        throw error;
    }
    // A terminal left by an earlier start would keep a second Claude Code running unseen.
    endTerminal();
    m_sessionJSONLPath.reset();
    // Must be taken before the terminal starts. A listing made later could already hold the new
    // transcript, and discoverSessionJSONL() would then take it for an old one and never pick it.
    m_preExistingJSONLNames = jsonlNames(ClaudeCodeSessionStore::projectsDirectory(projectPath));
    const QString draft = m_quorvelDraftSessionID.value_or(QStringLiteral("rovidur-") + uuidText(QUuid::createUuid()));
    const AgentLaunchSpec spec = m_makeLaunchSpec(AgentLaunchSpec::TerminalModeAgent::claude, projectPath, draft);
    // Looks for "zsh" anywhere in the path: "/usr/bin/zsh" gives ~/.zshrc, and every other shell
    // gives ~/.bashrc.
    const QString startupFile = spec.shellPath.contains(QLatin1String("zsh")) ? QStringLiteral("~/.zshrc") : QStringLiteral("~/.bashrc");
    // A name in the launch specification wins over the configured path, yet that path must have
    // passed the check above in either case.
    const QString command = spec.executableName.value_or(*binary);
    PseudoTerminal::Options options;
    options.program = spec.shellPath;
    // With -c the shell isn't interactive and does not read its interactive startup file by
    // itself, so the file's name is handed to the script.
    options.arguments = {QStringLiteral("-l"), QStringLiteral("-c"),
                         TerminalPrologueSerializer::script(startupFile, spec.postProfileEnvironmentUpdates,
                                                            spec.postProfilePrependedPathEntries, spec.startupWarnings, command,
                                                            spec.skipFlag)};
    options.environment = environmentAssignments(spec.environment);
    options.workingDirectory = spec.workingDirectory;
    // The size of the screen that nobody sees; 200 columns leave room for long messages on one row
    // of screenLines().
    options.rows = 50;
    options.columns = 200;
    // Turns a ProcessError into the OpenCodeError that the other failure of start() also uses.
    // m_terminal stays empty then, as endTerminal() left it.
    try {
        m_terminal = std::make_unique<RecordingTerminal>(options);
    } catch (const ProcessError &error) {
        const OpenCodeError failure = OpenCodeError::spawnFailed(error.description());
        publish(m_lastError, std::optional<OpenCodeError>(failure));
        throw failure;
    }
    publish(m_isRunning, true);
    // Stands in until the first turn finds the transcript and publishes that file's name as the
    // real session id.
    publish(m_currentSessionId, std::optional<QString>(placeholderPrefix + uuidTextLowercase(QUuid::createUuid())));
    co_return;
}

QCoro::Task<> ClaudeCodePTYBackend::endRun()
{
    endTerminal();
    co_return;
}

QCoro::Task<> ClaudeCodePTYBackend::cancel(QString)
{
    if (!m_terminal)
        co_return;
    // Byte 3 is what Ctrl-C types. The terminal stays open, so another message can follow.
    send(QByteArray(1, '\x03'));
    if (m_activeTurn) {
        // Before the transcript is found there is no tailer to stop; the flag is then what ends
        // the turn.
        m_activeTurn->cancelled = true;
        if (m_activeTurn->tailer)
            m_activeTurn->tailer->stop();
    }
    m_activeTurn.reset();
}

// Bytes are dropped without an error when there is no terminal, since it can go away between two
// steps of a turn.
void ClaudeCodePTYBackend::send(const QByteArray &bytes)
{
    if (m_terminal)
        m_terminal->send(bytes);
}

// ---- Session queries ----------------------------------------------------------------------------

QCoro::Task<QList<OpenCodeCreateSessionResponse>> ClaudeCodePTYBackend::listSessions()
{
    QCoro::Task<QList<OpenCodeCreateSessionResponse>> listing = ClaudeCodeSessionStore::sessionsOf(m_projectPath);
    co_return co_await std::move(listing);
}

QCoro::Task<std::optional<OpenCodeCreateSessionResponse>> ClaudeCodePTYBackend::sessionInfo(QString sessionId)
{
    QCoro::Task<std::optional<OpenCodeCreateSessionResponse>> finding =
        ClaudeCodeSessionStore::sessionOf(sessionId, m_projectPath);
    co_return co_await std::move(finding);
}

QCoro::Task<QList<OpenCodeMessageResponse>> ClaudeCodePTYBackend::messages(QString sessionId)
{
    QCoro::Task<QList<OpenCodeMessageResponse>> reading = ClaudeCodeSessionStore::historyOf(sessionId, m_projectPath);
    co_return co_await std::move(reading);
}

QCoro::Task<> ClaudeCodePTYBackend::deleteSession(QString sessionId)
{
    // Without a project, no start() has run and there is no folder to delete from.
    if (!m_projectPath)
        co_return;
    QCoro::Task<> removing = ClaudeCodeSessionStore::deleteSession(sessionId, *m_projectPath);
    co_await std::move(removing);
}

// ---- Turns --------------------------------------------------------------------------------------

AgentEventStream ClaudeCodePTYBackend::resumeMessageStream(const QString &)
{
    AgentEventStream stream;
    // The stream is ended before it is handed out, so a reader gets no events and isn't left
    // waiting.
    stream.sender().finish();
    return stream;
}

AgentEventStream ClaudeCodePTYBackend::sendMessage(const QString &content, const QString &)
{
    AgentEventStream stream;
    // The lambda is an ordinary function that returns the coroutine. The coroutine's frame holds
    // its own copies of the pointer, text and sender, so nothing it uses after a wait depends on
    // the lambda's captures.
    m_tasks.start([this, content, sender = stream.sender()] {
        return turnTask(QPointer<ClaudeCodePTYBackend>(this), content, sender);
    });
    return stream;
}

QCoro::Task<> ClaudeCodePTYBackend::turnTask(QPointer<ClaudeCodePTYBackend> self, QString content, AgentEventStream::Sender sender)
{
    // Errors thrown anywhere in the turn become the stream's end; without this the reader would
    // wait forever. A normal return does not finish the stream, because the tailer goes on feeding
    // it.
    try {
        co_await runTurn(self, content, sender);
    } catch (...) {
        sender.finish(std::current_exception());
    }
}

QCoro::Task<> ClaudeCodePTYBackend::runTurn(QPointer<ClaudeCodePTYBackend> self, QString content, AgentEventStream::Sender sender)
{
    const OpenCodeError gone = OpenCodeError::configurationError(QStringLiteral("Claude Code terminal backend was released"));
    if (!self || !self->m_terminal)
        throw OpenCodeError::configurationError(
            QStringLiteral("ClaudeCodePTYBackend.sendMessage called before start(projectPath:)"));
    auto turn = std::make_shared<Turn>(sender);
    // Finished turns are let go here and not in the callback that finished them, where dropping
    // the last reference would destroy the tailer while it is still calling.
    self->m_turns.removeIf([](const std::shared_ptr<Turn> &earlier) { return earlier->finished->load(); });
    self->m_turns.append(turn);
    // From here on cancel() and endTerminal() can reach the turn; the local pointer keeps it alive
    // after they reset this one.
    self->m_activeTurn = turn;

    if (!self->m_sessionJSONLPath) {
        // Text typed too early could land in the permission warning in place of the input prompt.
        co_await waitForReadiness(self);
        // A cancellation during the wait must stop the turn here, before its prompt is typed.
        if (turn->cancelled)
            throw cancelledBeforeTranscript();
        co_await submitPrompt(self, content);
        const QString file = co_await discoverSessionJSONL(self, turn);
        if (!self)
            throw gone;
        // Makes every later turn take the other branch, until start() clears the path. The file
        // name without its suffix is the session id: "abc.jsonl" gives "abc".
        self->m_sessionJSONLPath = file;
        self->publish(self->m_currentSessionId, std::optional<QString>(QFileInfo(file).completeBaseName()));
        // Reads from the beginning, because lines written before the file was found already belong
        // to this turn.
        self->followTranscript(turn, true);
    } else {
        // Starts past the existing lines, which belong to earlier turns and would otherwise be
        // reported again.
        self->followTranscript(turn, false);
        // The tailer attaches before Claude Code writes the new message.
        const CancellationToken teardown = self->m_tasks.token();
        co_await quorvel::sleep(100ms, teardown);
        if (!self)
            throw gone;
        co_await submitPrompt(self, content);
    }
}

// Chains the tailer to the translator and the translator to the stream. The callbacks copy the
// sender and the finished flag and capture neither the backend nor the turn, so they still work
// after either is gone.
void ClaudeCodePTYBackend::followTranscript(const std::shared_ptr<Turn> &turn, bool fromBeginning)
{
    const AgentEventStream::Sender sender = turn->sender;
    const auto finished = turn->finished;
    // Can run more than once for a turn: MessageStop finishes the stream, and stopping the tailer
    // afterwards comes here again.
    auto finish = [sender, finished](std::exception_ptr error) {
        // Set before the stream ends, so a reader that answers the end with a new message already
        // finds this turn ready to be dropped.
        finished->store(true);
        error ? sender.finish(error) : sender.finish();
    };
    auto translator = std::make_shared<SessionJSONLEventTranslator>([sender, finish](const AgentEvent &event) {
        // Sent before the stream is finished, so the reader receives the MessageStop itself too.
        sender.send(event);
        if (std::holds_alternative<AgentEvents::MessageStop>(event))
            finish(nullptr);
    });
    SessionJSONLTailer::Configuration configuration;
    configuration.openRetryBudget = 10.0;
    configuration.openRetryDelay = 0.1;
    configuration.maxChunkSize = 1048576;
    turn->tailer = std::make_shared<SessionJSONLTailer>(
        *m_sessionJSONLPath, configuration, [translator](const QString &line) { translator->ingest(line); },
        [finish](SessionJSONLTailer::StopReason reason, int errorNumber) {
            // An explicit stop is a normal end, since cancel(), endTerminal() and a reader that
            // leaves all cause it. The other reasons reach the reader as errors.
            switch (reason) {
            case SessionJSONLTailer::StopReason::explicitStop:
                finish(nullptr);
                return;
            case SessionJSONLTailer::StopReason::fileDisappeared:
                finish(std::make_exception_ptr(OpenCodeError::connectionFailed(QStringLiteral("Session JSONL disappeared during tailing"))));
                return;
            case SessionJSONLTailer::StopReason::fileNeverAppeared:
                finish(std::make_exception_ptr(OpenCodeError::timeout(QStringLiteral("Session JSONL did not appear"))));
                return;
            case SessionJSONLTailer::StopReason::ioError:
                // The read's own error, as the system gave it.
                finish(std::make_exception_ptr(std::system_error(errorNumber, std::generic_category())));
                return;
            }
        });
    // A strong pointer would close a circle: the tailer's callbacks hold the sender, whose
    // termination handler would hold the tailer.
    std::weak_ptr<SessionJSONLTailer> weakTailer = turn->tailer;
    sender.onTermination([weakTailer](AsyncChannelTermination) {
        if (auto tailer = weakTailer.lock())
            tailer->stop();
    });
    // Comes last, when the termination handler is in place and cancel() can find the tailer in the
    // turn.
    turn->tailer->start(fromBeginning);
}

// Polls the recorded output until the input prompt shows, the time is up or the terminal is gone.
// It returns normally in all three cases, so the caller pastes even if readiness was never
// confirmed.
QCoro::Task<> ClaudeCodePTYBackend::waitForReadiness(QPointer<ClaudeCodePTYBackend> self)
{
    if (!self || !self->m_terminal)
        co_return;
    const CancellationToken teardown = self->m_tasks.token();
    const double grace = self->m_timing.readinessSeconds;
    auto deadline = std::chrono::steady_clock::now() + seconds(grace);
    bool accepted = false;
    for (;;) {
        if (!self || !self->m_terminal)
            co_return;
        if (std::chrono::steady_clock::now() >= deadline) {
            ptyLog(accepted ? QStringLiteral("WARNING: accepted Claude Code bypass warning but its input prompt was not confirmed within the "
                                          "post-accept grace (")
                               + formattedSeconds(grace) + QStringLiteral("s); pasting first prompt best-effort.")
                         : QStringLiteral("WARNING: Claude Code readiness not confirmed within ") + formattedSeconds(grace)
                               + QStringLiteral("s; pasting first prompt best-effort."));
            co_return;
        }
        const QString screen = normalizedScreenText(self->m_terminal->recentOutput());
        // The record is not cleared after the answer, so the warning can still be in it at the
        // next poll; accepted keeps the answer from being typed a second time.
        if (!accepted && isBypassPermissionsWarning(screen)) {
            ptyLog(QStringLiteral("Auto-accepting Claude Code bypass-permissions warning."));
            self->send(QByteArrayLiteral("2\r"));
            accepted = true;
            // Gives the prompt the full grace again: with 4 s, a warning answered after 3.5 s
            // moves the deadline to 7.5 s.
            deadline = std::chrono::steady_clock::now() + seconds(grace);
        } else if (screen.contains(QLatin1String("forshortcuts"))) {
            // The hint shown under the input prompt, in its normalized form, is the sign that
            // Claude Code takes input.
            co_return;
        }
        co_await quorvel::sleep(150ms, teardown);
    }
}

QCoro::Task<> ClaudeCodePTYBackend::submitPrompt(QPointer<ClaudeCodePTYBackend> self, QString prompt)
{
    if (!self || !self->m_terminal)
        co_return;
    // Only text goes inside the paste: an end marker or a control character in the message
    // would otherwise reach Claude Code as keys typed by the user.
    self->send(QByteArrayLiteral("\x1b[200~") + TerminalScreen::pasteSafeText(prompt).toUtf8() + QByteArrayLiteral("\x1b[201~"));
    const CancellationToken teardown = self->m_tasks.token();
    // Inside the paste a line break is just text; the Enter below is what submits it. It is sent
    // apart, after this pause, so that it isn't taken in along with the paste.
    co_await quorvel::sleep(seconds(self->m_timing.submitDelaySeconds), teardown);
    if (self)
        self->send(QByteArrayLiteral("\r"));
}

QCoro::Task<QString> ClaudeCodePTYBackend::discoverSessionJSONL(QPointer<ClaudeCodePTYBackend> self, std::shared_ptr<Turn> turn)
{
    if (!self || !self->m_projectPath)
        throw OpenCodeError::configurationError(QStringLiteral("project path missing during session discovery"));
    const CancellationToken teardown = self->m_tasks.token();
    // Has to be the folder that start() listed, or old transcripts would look new.
    const QString folder = ClaudeCodeSessionStore::projectsDirectory(*self->m_projectPath);
    const auto deadline = std::chrono::steady_clock::now() + seconds(self->m_timing.discoverySeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!self)
            throw OpenCodeError::configurationError(QStringLiteral("project path missing during session discovery"));
        // Without these two checks the turn would wait out the whole search and then follow a
        // transcript that never records the end of the turn.
        if (turn->cancelled)
            throw cancelledBeforeTranscript();
        // The screen went with the terminal, so there are no rows to take a reason from.
        if (!self->m_terminal)
            throw exitedBeforeTranscript({});
        if (self->m_terminal->hasEnded())
            throw exitedBeforeTranscript(self->m_terminal->screenLines());
        // What start() saw is taken away: with a and b known, a listing of a, b and c leaves c.
        QSet<QString> fresh = jsonlNames(folder);
        fresh.subtract(self->m_preExistingJSONLNames);
        if (auto file = pickNewTranscript(folder, QStringList(fresh.begin(), fresh.end())))
            co_return *file;
        co_await quorvel::sleep(100ms, teardown);
    }
    throw OpenCodeError::spawnFailed(
        QStringLiteral("Claude Code did not create a session JSONL within 10 seconds \u2014 process may have failed to start."));
}

} // namespace quorvel
