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

std::shared_ptr<FCPClaudeCodeDriver> FCPClaudeCodeDriver::create()
{
    return create(Configuration());
}

std::shared_ptr<FCPClaudeCodeDriver> FCPClaudeCodeDriver::create(Configuration configuration)
{
    return std::shared_ptr<FCPClaudeCodeDriver>(new FCPClaudeCodeDriver(std::move(configuration)));
}

FCPClaudeCodeDriver::FCPClaudeCodeDriver(Configuration configuration)
    : m_config(std::move(configuration)), m_localAPISecret(FCPTurnDriverSupport::makeLocalAPISecret())
{
}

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

FCPTurnItemStream FCPClaudeCodeDriver::startTurn(FCPOpenCodeTurnInput input)
{
    FCPTurnItemStream stream;
    const FCPTurnItemStream::Sender sender = stream.sender();
    const CancellationToken task = m_task.begin(sender);
    BlockingExecutor::shared().post([self = shared_from_this(), input = std::move(input), sender, task] {
        std::exception_ptr failure;
        try {
            self->runTurn(input, sender, task);
        } catch (...) {
            failure = std::current_exception();
        }
        self->teardown();
        if (failure)
            sender.finish(failure);
        else
            sender.finish();
    });
    return stream;
}

void FCPClaudeCodeDriver::cancel()
{
    m_task.cancel();
    std::shared_ptr<FCPClaudeCodePrintRuntime> runner;
    {
        std::lock_guard lock(m_stateLock);
        runner = m_runner;
    }
    if (runner)
        BlockingExecutor::shared().post([runner] { runner->cancel(); });
}

void FCPClaudeCodeDriver::teardown()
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

void FCPClaudeCodeDriver::runTurn(const FCPOpenCodeTurnInput &input, const FCPTurnItemStream::Sender &sender,
                                  const CancellationToken &cancellation)
{
    const QString prompt = trimmingWhitespaceAndNewlines(input.prompt);
    if (prompt.isEmpty())
        throw FCPTurnDriverError::emptyPrompt();
    const QString accessToken = trimmingWhitespaceAndNewlines(input.accessToken.value_or(QString()));
    const QString workspace = Paths::standardized(input.workspacePath);
    const std::optional<QString> model = claudeModelName(input.agentBinding.modelId);
    if (!model)
        throw FCPTurnDriverError::unsupportedModel(input.agentBinding.modelId);
    const std::optional<QString> reasoningEffort = normalizedReasoningEffort(input.agentBinding.reasoningEffort);

    auto server = FCPTurnDriverSupport::startLocalAPIServer(m_config.startingPort, m_localAPISecret, workspace,
                                                            input.userId, accessToken, m_config.backendURL);
    {
        std::lock_guard lock(m_stateLock);
        m_localAPIServer = server;
    }

    status(sender, QStringLiteral("Preparing Claude Code workspace tools."));
    if (m_config.prepareWorkspace)
        m_config.prepareWorkspace(workspace);
    else
        FCPClaudeCodeWorkspacePreparer::prepareSerialized(workspace);

    const FCPSessionBridge::Loaded bridge = loadSessionBridge(workspace, input);
    if (bridge.sessionId)
        status(sender, QStringLiteral("Resuming Final Cut Claude Code context."));
    if (bridge.notice)
        status(sender, *bridge.notice);

    FCPClaudeCodePrintRuntime::Configuration runtimeConfiguration;
    runtimeConfiguration.workspacePath = workspace;
    runtimeConfiguration.backendURL = m_config.backendURL;
    runtimeConfiguration.localAPIPort = FCPTurnDriverSupport::boundPort(server);
    runtimeConfiguration.localAPISecret = m_localAPISecret;
    runtimeConfiguration.draftSessionID = QStringLiteral("fcp-claude-") + uuidText(QUuid::createUuid());
    runtimeConfiguration.resumeSessionId = bridge.sessionId;
    runtimeConfiguration.finalCutRuntimeEnvironment = FCPTurnDriverSupport::finalCutEnvironment(input);
    runtimeConfiguration.model = model;
    runtimeConfiguration.reasoningEffort = reasoningEffort;
    runtimeConfiguration.localAPIServer = server;
    runtimeConfiguration.idleTimeout = m_config.idleTimeout;
    runtimeConfiguration.locateClaude = m_config.locateClaude;
    const auto runner = FCPClaudeCodePrintRuntime::create(std::move(runtimeConfiguration));
    {
        std::lock_guard lock(m_stateLock);
        m_runner = runner;
    }

    status(sender, QStringLiteral("Starting Claude Code for the Final Cut workspace."));
    runner->start();

    const auto persist = [&](const QString &sessionId) {
        try {
            FCPSessionBridge::save(workspace, input, sessionId);
        } catch (const std::exception &error) {
            yield(sender, FCPOpenCodeStreamItems::Error{QStringLiteral("Could not persist Claude Code session state: ")
                                                        + errorText(error)});
        }
    };
    const auto sessionId = [&] { return trimmingWhitespaceAndNewlines(runner->currentSessionId().value_or(QString())); };
    if (const QString known = sessionId(); !known.isEmpty())
        persist(known);

    status(sender, QStringLiteral("Running Claude Code turn."));
    const auto events = std::make_shared<FCPClaudeCodePrintRuntime::EventStream>();
    // A cancel while waiting for the next event ends the events; the normal ending follows.
    CancellationRegistration stopWaiting(cancellation, [events] { events->cancel(); });
    runner->sendMessage(prompt, events->sender());

    FCPAgentEventFolder folder([&sender](FCPOpenCodeStreamItem item) { yield(sender, std::move(item)); });
    folder.statusText = [](const QString &text) {
        return text == QStringLiteral("system") ? QStringLiteral("Thinking…") : text;
    };
    while (const std::optional<AgentEvent> event = events->nextBlocking()) {
        if (cancellation.isCancelled())
            throw CancelledError();
        folder.handle(*event);
    }
    folder.finish(QStringLiteral("No response content received from Claude Code."), [&] {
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
