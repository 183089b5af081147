/*
 * Runs a chat turn as one blocking job: it checks the input, starts the tool API server, prepares
 * the workspace, loads the stored session and feeds the print runtime's events through a folder
 * into the item stream. The driver is a thin handle; the job shares a TurnRun with it, whose lock
 * covers the runner, the server and the sender. Cancelling works on two fronts, a token the job
 * polls and a stop sent to the child. However run() ends, teardown follows and then the stream is
 * finished.
 */
#include "final-cut-agent/turns/FCPClaudeCodeDriver.h"

#include "final-cut-agent/broker/ReasoningEffort.h"
#include "final-cut-agent/turns/FCPAgentEventFolder.h"
#include "final-cut-agent/turns/FCPClaudeCodePrintRuntime.h"
#include "final-cut-agent/turns/FCPClaudeCodeWorkspacePreparer.h"
#include "final-cut-agent/turns/FCPTurnDriverError.h"
#include "final-cut-agent/turns/FCPTurnDriverSupport.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/ErrorText.h"
#include "shared/config/LLMModel.h"

namespace quorvel {

namespace {

using Text::trimmingWhitespaceAndNewlines;

void yield(const FCPTurnItemStream::Sender &sender, FCPOpenCodeStreamItem item)
{
    sender.send(std::move(item));
}

void status(const FCPTurnItemStream::Sender &sender, const QString &text)
{
    yield(sender, FCPOpenCodeStreamItems::Status{text});
}

} // namespace

// What a turn's blocking run shares with its driver. The run holds this and not the driver, so a
// driver that goes away mid-turn is gone at once: it leaves its turn's stream to be ended here and
// its Claude Code child to be stopped.
class FCPClaudeCodeDriver::TurnRun {
public:
    explicit TurnRun(Configuration configuration)
        : config(std::move(configuration)), localAPISecret(FCPTurnDriverSupport::makeLocalAPISecret())
    {
    }

    // Keeps a copy of the sender so that abandon() can end the stream without waiting for the job,
    // which has its own copy.
    void setSender(FCPTurnItemStream::Sender sender)
    {
        std::lock_guard lock(m_stateLock);
        m_sender = std::move(sender);
    }

    void run(const FCPOpenCodeTurnInput &input, const FCPTurnItemStream::Sender &sender,
             const CancellationToken &cancellation);
    void teardown();
    // Asks the running child, if any, to stop; off the caller's thread, as the stop waits for it.
    void stopRunner();
    // The driver went: its reader learns at once that the turn ended, and nothing more comes.
    void abandon();

    // Both are const and so are read by the job and the driver without the lock.
    const Configuration config;
    const QString localAPISecret;

private:
    // Guards the agent side, the tool API server and the stream; never held with the task
    // state's lock.
    std::mutex m_stateLock;
    // Null until run() has created the runtime and again after teardown() has taken it, so a
    // reader must copy it under the lock and test it.
    std::shared_ptr<FCPClaudeCodePrintRuntime> m_runner;
    std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer> m_localAPIServer;
    std::optional<FCPTurnItemStream::Sender> m_sender;
};

std::shared_ptr<FCPClaudeCodeDriver> FCPClaudeCodeDriver::create()
{
    Configuration configuration;
    configuration.backendURL = FCPTurnDriverSupport::defaultBackendURL();
    return create(std::move(configuration));
}

// Uses new because the constructor is private and out of reach of std::make_shared.
std::shared_ptr<FCPClaudeCodeDriver> FCPClaudeCodeDriver::create(Configuration configuration)
{
    return std::shared_ptr<FCPClaudeCodeDriver>(new FCPClaudeCodeDriver(std::move(configuration)));
}

FCPClaudeCodeDriver::FCPClaudeCodeDriver(Configuration configuration)
    : m_run(std::make_shared<TurnRun>(std::move(configuration)))
{
}

FCPClaudeCodeDriver::~FCPClaudeCodeDriver()
{
    // The stream ends first: the run, woken by the cancel, would otherwise still deliver its
    // ending.
    m_run->abandon();
    // Needed besides abandon(): a job still preparing has no runner to stop, and learns from this
    // token that it must not start one.
    m_task.cancel();
}

const QString &FCPClaudeCodeDriver::localAPISecret() const
{
    return m_run->localAPISecret;
}

// Looks the trimmed id up with its provider prefix still on, and strips "anthropic/" only from the
// result, so "anthropic/some-model" becomes "some-model" if Claude Code supports it. An unknown or
// unsupported id gives nullopt, which run() turns into an unsupportedModel error.
std::optional<QString> FCPClaudeCodeDriver::claudeModelName(const QString &modelId)
{
    using FeatureFlags::Developer::LLMModel;
    const std::optional<LLMModel> model = LLMModel::fromRawValue(trimmingWhitespaceAndNewlines(modelId));
    if (!model || !LLMModel::claudeCodeModels().contains(*model))
        return std::nullopt;
    QString name = model->rawValue();
    if (name.startsWith(QStringLiteral("anthropic/")))
        name.remove(0, int(QStringLiteral("anthropic/").size()));
    return name;
}

FCPSessionBridge::Loaded FCPClaudeCodeDriver::loadSessionBridge(const QString &workspacePath,
                                                                const FCPOpenCodeTurnInput &input)
{
    return FCPSessionBridge::load(workspacePath, input, FCPSessionBridge::Reader::claudeCode);
}

// Returns the stream at once while the turn goes on in the background.
FCPTurnItemStream FCPClaudeCodeDriver::startTurn(FCPOpenCodeTurnInput input)
{
    FCPTurnItemStream stream;
    const FCPTurnItemStream::Sender sender = stream.sender();
    const CancellationToken task = m_task.begin(sender);
    // Registered before the job is posted, so a driver destroyed right after this call can still
    // end the stream.
    m_run->setSender(sender);
    // Captures m_run and not this; the job thereby keeps the turn's state alive without prolonging
    // the driver's life.
    BlockingExecutor::shared().post([run = m_run, input = std::move(input), sender, task] {
        std::exception_ptr failure;
        try {
            run->run(input, sender, task);
        } catch (...) {
            failure = std::current_exception();
        }
        // Comes before either finish, on success and on failure, so a reader that sees the stream
        // end knows that the child and the tool server have already been told to stop.
        run->teardown();
        if (failure)
            sender.finish(failure);
        else
            sender.finish();
    });
    return stream;
}

// Cancels the token first, so the job already counts as cancelled when the stopped child's events
// run out.
void FCPClaudeCodeDriver::cancel()
{
    m_task.cancel();
    m_run->stopRunner();
}

// Copies the runner and leaves m_runner set; teardown() still takes it later and cancels it again.
void FCPClaudeCodeDriver::TurnRun::stopRunner()
{
    std::shared_ptr<FCPClaudeCodePrintRuntime> runner;
    {
        std::lock_guard lock(m_stateLock);
        runner = m_runner;
    }
    if (runner)
        BlockingExecutor::shared().post([runner] { runner->cancel(); });
}

// Finishes outside the lock, because ending a stream can run termination handlers of other code.
// Without a turn there is no sender and nothing to end.
void FCPClaudeCodeDriver::TurnRun::abandon()
{
    std::optional<FCPTurnItemStream::Sender> sender;
    {
        std::lock_guard lock(m_stateLock);
        sender = m_sender;
    }
    if (sender)
        sender->finish(std::make_exception_ptr(CancelledError()));
    stopRunner();
}

// Takes both pointers out under the lock and stops them outside it, as stopping can wait for the
// child. A second call finds nulls. The server is also null when run() threw before starting it,
// for instance on an empty prompt.
void FCPClaudeCodeDriver::TurnRun::teardown()
{
    std::shared_ptr<FCPClaudeCodePrintRuntime> runner;
    std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer> server;
    {
        std::lock_guard lock(m_stateLock);
        runner = std::exchange(m_runner, nullptr);
        server = std::exchange(m_localAPIServer, nullptr);
    }
    if (runner)
        runner->cancel();
    FCPTurnDriverSupport::stopLocalAPIServer(server);
}

void FCPClaudeCodeDriver::TurnRun::run(const FCPOpenCodeTurnInput &input, const FCPTurnItemStream::Sender &sender,
                                       const CancellationToken &cancellation)
{
    const QString prompt = trimmingWhitespaceAndNewlines(input.prompt);
    // Prompt and model are checked before the server starts, so a refused turn has touched neither
    // the workspace nor a port.
    if (prompt.isEmpty())
        throw FCPTurnDriverError::emptyPrompt();
    const QString accessToken = trimmingWhitespaceAndNewlines(input.accessToken.value_or(QString()));
    const QString workspace = Paths::standardized(input.workspacePath);
    const std::optional<QString> model = claudeModelName(input.agentBinding.modelId);
    if (!model)
        throw FCPTurnDriverError::unsupportedModel(input.agentBinding.modelId);
    const std::optional<QString> reasoningEffort = normalizedReasoningEffort(input.agentBinding.reasoningEffort);

    auto server = FCPTurnDriverSupport::startLocalAPIServer(config.startingPort, localAPISecret, workspace,
                                                            input.userId, accessToken, config.backendURL);
    {
        // Published at once: if a later step throws, teardown() can stop only a server it finds
        // here.
        std::lock_guard lock(m_stateLock);
        m_localAPIServer = server;
    }

    status(sender, QStringLiteral("Preparing Claude Code workspace tools."));
    if (config.prepareWorkspace)
        config.prepareWorkspace(workspace);
    else
        FCPClaudeCodeWorkspacePreparer::prepareSerialized(workspace);

    const FCPSessionBridge::Loaded bridge = loadSessionBridge(workspace, input);
    if (bridge.sessionId)
        status(sender, QStringLiteral("Resuming Final Cut Claude Code context."));
    if (bridge.notice)
        status(sender, *bridge.notice);

    // A turn cancelled (or left by its driver) while it was being prepared starts no child.
    if (cancellation.isCancelled())
        throw CancelledError();
    FCPClaudeCodePrintRuntime::Configuration runtimeConfiguration;
    runtimeConfiguration.workspacePath = workspace;
    runtimeConfiguration.backendURL = config.backendURL;
    // The child is told the port really bound, which need not be config.startingPort.
    runtimeConfiguration.localAPIPort = FCPTurnDriverSupport::boundPort(server);
    runtimeConfiguration.localAPISecret = localAPISecret;
    // A new id for each turn, unlike bridge.sessionId, which carries the conversation from turn to
    // turn.
    runtimeConfiguration.draftSessionID = QStringLiteral("fcp-claude-") + uuidText(QUuid::createUuid());
    runtimeConfiguration.resumeSessionId = bridge.sessionId;
    runtimeConfiguration.finalCutRuntimeEnvironment = FCPTurnDriverSupport::finalCutEnvironment(input);
    runtimeConfiguration.model = model;
    runtimeConfiguration.reasoningEffort = reasoningEffort;
    runtimeConfiguration.localAPIServer = server;
    runtimeConfiguration.idleTimeout = config.idleTimeout;
    runtimeConfiguration.locateClaude = config.locateClaude;
    const auto runner = FCPClaudeCodePrintRuntime::create(std::move(runtimeConfiguration));
    {
        std::lock_guard lock(m_stateLock);
        // From here cancel() and abandon() can reach the runtime, even before start() has
        // returned.
        m_runner = runner;
    }

    status(sender, QStringLiteral("Starting Claude Code for the Final Cut workspace."));
    runner->start();

    // A failed save becomes an error item in the chat and the turn goes on, since losing the
    // memory of a session is no reason to lose the answer.
    const auto persist = [&](const QString &sessionId) {
        try {
            FCPSessionBridge::save(workspace, input, sessionId);
        } catch (const std::exception &error) {
            yield(sender, FCPOpenCodeStreamItems::Error{QStringLiteral("Could not persist Claude Code session state: ")
                                                        + errorText(error)});
        }
    };
    const auto sessionId = [&] { return trimmingWhitespaceAndNewlines(runner->currentSessionId().value_or(QString())); };
    // An id is known this early only when start() accepted the session to resume. Saving it now
    // keeps the thread tied to it even if the turn fails later.
    if (const QString known = sessionId(); !known.isEmpty())
        persist(known);

    status(sender, QStringLiteral("Running Claude Code turn."));
    const auto events = std::make_shared<FCPClaudeCodePrintRuntime::EventStream>();
    // A cancel while waiting for the next event ends the events; the normal ending follows.
    CancellationRegistration stopWaiting(cancellation, [events] { events->cancel(); });
    // Returns at once; the turn runs on another worker and this thread becomes the reader of its
    // events.
    runner->sendMessage(prompt, events->sender());

    FCPAgentEventFolder folder([&sender](FCPOpenCodeStreamItem item) { yield(sender, std::move(item)); });
    folder.statusText = [](const QString &text) {
        return text == QStringLiteral("system") ? QStringLiteral("Thinking…") : text;
    };
    while (const std::optional<AgentEvent> event = events->nextBlocking()) {
        // Checked for each event, so events still queued after a cancel are not shown.
        if (cancellation.isCancelled())
            throw CancelledError();
        folder.handle(*event);
    }
    // A turn whose only word was an error (an overloaded model, a refused request) failed, with
    // that error, as a turn of the other agents does: it is never kept as an answer "Error: …".
    if (folder.lastErrorText() && trimmingWhitespaceAndNewlines(folder.messageText()).isEmpty()) {
        folder.flushThinking(true);
        // The session is saved although the turn failed, so the next turn can still resume it.
        if (const QString finalSessionId = sessionId(); !finalSessionId.isEmpty())
            persist(finalSessionId);
        throw FCPTurnDriverError::agentFailed(*folder.lastErrorText());
    }
    folder.finish(QStringLiteral("No response content received from Claude Code."), [&] {
        // Read again instead of reusing the earlier id, as the runtime takes over the id Claude
        // Code reports during the turn.
        const QString finalSessionId = sessionId();
        if (!finalSessionId.isEmpty())
            persist(finalSessionId);
        else
            yield(sender, FCPOpenCodeStreamItems::Error{QStringLiteral(
                              "Claude Code finished without a session id — chat memory will not carry to the next turn.")});
        return finalSessionId;
    });
}

} // namespace quorvel
