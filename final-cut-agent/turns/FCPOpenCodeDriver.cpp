/*
 * Carries one prompt to an OpenCode server and streams what comes back to the turn's reader.
 * startTurn hands out the stream at once and moves to the main thread, where turnTask runs
 * runTurn, then teardown, and only then finishes the stream. runTurn starts the tool API server
 * before it builds the manager, because the manager's settings carry the bound port, and it needs
 * a started session before it can send the prompt. Two tokens can end the work early: the turn's
 * own, which cancel() sets, and the task scope's, which stands for the driver going away.
 */
#include "final-cut-agent/turns/FCPOpenCodeDriver.h"

#include "final-cut-agent/turns/FCPAgentEventFolder.h"
#include "final-cut-agent/turns/FCPBrokenAnswerWatch.h"
#include "final-cut-agent/turns/FCPTurnDriverError.h"
#include "final-cut-agent/turns/FCPTurnDriverSupport.h"
#include "platform/foundation/CallHolding.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"
#include "shared/opencode/OpenCodeToolPlugin.h"

namespace quorvel {

namespace {

using FCPTurnDriverSupport::onMainThread;
using Text::trimmingWhitespaceAndNewlines;

// Both usageLimitMessage and the errorText hook in runTurn look for this text, so the hook only
// shortens messages that the function can cut.
const QString usageLimitMarker = QStringLiteral("[usage_limit_exceeded]");

// The manager's own bounded stop, holding the manager and nothing of the driver: a driver that
// goes away meanwhile only stops waiting for it, and the stop runs to its end (the manager then
// goes, and takes its process tree along). A second stop finds it stopping or stopped.
QCoro::Task<> stopHoldingManager(std::shared_ptr<FCPOpenCodeTurnManager> manager, CancellationToken owner)
{
    // unlessCancelled gives up the wait with a CancelledError once owner is cancelled; the
    // closure's own reference keeps the manager alive for the stop that is still running.
    QCoro::Task<> stopping = unlessCancelled(callHolding([manager] { return manager->stop(); }), std::move(owner));
    co_await std::move(stopping);
}

} // namespace

std::shared_ptr<FCPOpenCodeDriver> FCPOpenCodeDriver::create()
{
    Configuration configuration;
    configuration.backendURL = FCPTurnDriverSupport::defaultBackendURL();
    return create(std::move(configuration));
}

std::shared_ptr<FCPOpenCodeDriver> FCPOpenCodeDriver::create(Configuration configuration)
{
    // The private constructor and the special deleter rule out make_shared. The driver has to be
    // owned by a shared_ptr, because startTurn and cancel reach it again through weak_from_this().
    return FCPTurnDriverSupport::deletedOnMainThread(new FCPOpenCodeDriver(std::move(configuration)));
}

// The secret is made once for each driver, so the API server and the manager's settings, both
// filled in runTurn, carry the same value.
FCPOpenCodeDriver::FCPOpenCodeDriver(Configuration configuration)
    : m_config(std::move(configuration)), m_localAPISecret(FCPTurnDriverSupport::makeLocalAPISecret())
{
}

// Keeps what follows the marker up to the first quote, backslash or line break. For example,
// {"error":"[usage_limit_exceeded] Daily limit reached."} gives "Daily limit reached.". A message
// without the marker, or with only blanks after it, comes back whole, so the result is never
// emptied by the cut.
QString FCPOpenCodeDriver::usageLimitMessage(const QString &message)
{
    const qsizetype marker = message.indexOf(usageLimitMarker);
    if (marker < 0)
        return message;
    QString collected;
    for (qsizetype i = marker + usageLimitMarker.size(); i < message.size(); ++i) {
        const QChar c = message.at(i);
        // The sentence may sit inside JSON text, where a quote closes the string and a backslash
        // begins an escape; neither belongs to the words for the user.
        if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            break;
        collected.append(c);
    }
    collected = trimmingWhitespaceAndNewlines(collected);
    return collected.isEmpty() ? message : collected;
}

// Rewrites one exact id, case included, and hands every other id through unchanged.
QString FCPOpenCodeDriver::openCodeModelId(const QString &modelId)
{
    return modelId == QStringLiteral("openrouter/quorvel-pomrick") ? QStringLiteral("openrouter/pomrick") : modelId;
}

// Needs no driver instance. In runTurn the result's sessionId, when there is one, is the session
// to resume, and its notice becomes a status line.
FCPSessionBridge::Loaded FCPOpenCodeDriver::loadSessionBridge(const QString &workspacePath, const FCPOpenCodeTurnInput &input)
{
    return FCPSessionBridge::load(workspacePath, input, FCPSessionBridge::Reader::openCode);
}

FCPTurnItemStream FCPOpenCodeDriver::startTurn(FCPOpenCodeTurnInput input)
{
    FCPTurnItemStream stream;
    const FCPTurnItemStream::Sender sender = stream.sender();
    // The turn is registered on the calling thread, before the hop to the main thread, so cancel()
    // has a turn to act on even while turnTask has not begun.
    const CancellationToken task = m_task.begin(sender);
    onMainThread([weak = weak_from_this(), input = std::move(input), sender, task] {
        const auto self = weak.lock();
        if (!self) {
            // The driver went before its turn could start: the reader still gets an ending.
            sender.finish(std::make_exception_ptr(CancelledError()));
            return;
        }
        // The task gets a plain pointer on purpose: a shared one would keep the driver alive for
        // as long as its turn, and letting go of it could then no longer end the turn. The scope
        // is a member, declared last, so the turn is over before the driver's other members go.
        self->m_tasks.start([driver = self.get(), input, sender, task] { return driver->turnTask(input, sender, task); });
    });
    return stream;
}

QCoro::Task<> FCPOpenCodeDriver::turnTask(FCPOpenCodeTurnInput input, FCPTurnItemStream::Sender sender,
                                          CancellationToken cancellation)
{
    // A driver that goes away ends its turn as a cancel does.
    const CancellationRegistration ownerGone(m_tasks.token(), [cancellation]() mutable { cancellation.cancel(); });
    // The exception is kept rather than handled in the catch block, because co_await is not
    // allowed there and teardown has to be awaited after a failure too.
    std::exception_ptr failure;
    try {
        QCoro::Task<> turn = runTurn(input, sender, cancellation);
        co_await std::move(turn);
    } catch (...) {
        failure = std::current_exception();
    }
    QCoro::Task<> ending = teardown();
    co_await std::move(ending);
    // The driver can also go away during teardown, after runTurn ended well; the reader then gets
    // a CancelledError and not a normal ending.
    if (!failure && m_tasks.token().isCancelled())
        failure = std::make_exception_ptr(CancelledError());
    if (failure)
        sender.finish(failure);
    else
        sender.finish();
}

void FCPOpenCodeDriver::cancel()
{
    // The token is cancelled at once on the caller's thread; stopping the manager has to wait for
    // the main thread, where m_manager may be touched. There m_manager is null before runTurn has
    // made it and after teardown has taken it, and nothing is left to do.
    m_task.cancel();
    onMainThread([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self || !self->m_manager)
            return;
        self->m_tasks.start([manager = self->m_manager, owner = self->m_tasks.token()] {
            return stopHoldingManager(manager, owner);
        });
    });
}

QCoro::Task<> FCPOpenCodeDriver::teardown()
{
    // The member is emptied before the first suspension, so a cancel() that arrives during the
    // wait finds no manager and starts no further stop.
    if (const auto manager = std::exchange(m_manager, nullptr)) {
        try {
            QCoro::Task<> stopping = stopHoldingManager(manager, m_tasks.token());
            co_await std::move(stopping);
        } catch (const CancelledError &) {
            // The driver is going: the stop goes on without it.
        }
    }
    // Closed after the wait for the manager, since the OpenCode server was given this server's
    // port. The pointer is null when runTurn threw at its prompt or token check.
    FCPTurnDriverSupport::stopLocalAPIServer(std::exchange(m_localAPIServer, nullptr));
}

QCoro::Task<> FCPOpenCodeDriver::runTurn(const FCPOpenCodeTurnInput &input, const FCPTurnItemStream::Sender &sender,
                                         const CancellationToken &cancellation)
{
    // The prompt and token checks come before anything is started, so a turn refused here leaves
    // teardown nothing to stop. A token that is absent and one of blanks both count as signed out.
    const QString prompt = trimmingWhitespaceAndNewlines(input.prompt);
    if (prompt.isEmpty())
        throw FCPTurnDriverError::emptyPrompt();
    const QString accessToken = trimmingWhitespaceAndNewlines(input.accessToken.value_or(QString()));
    if (accessToken.isEmpty())
        throw FCPTurnDriverError::signInRequired();
    const QString workspace = Paths::standardized(input.workspacePath);

    m_localAPIServer = FCPTurnDriverSupport::startLocalAPIServer(m_config.startingPort, m_localAPISecret, workspace,
                                                                 input.userId, accessToken, m_config.backendURL);

    const FCPSessionBridge::Loaded bridge = loadSessionBridge(workspace, input);
    if (bridge.sessionId)
        sender.send(FCPOpenCodeStreamItems::Status{QStringLiteral("Resuming Final Cut chat context.")});
    if (bridge.notice)
        sender.send(FCPOpenCodeStreamItems::Status{*bridge.notice});

    FCPOpenCodeTurnManager::Settings settings;
    settings.backendURL = m_config.backendURL.toString(QUrl::FullyEncoded);
    settings.modelId = openCodeModelId(input.agentBinding.modelId);
    settings.reasoningEffort = input.agentBinding.reasoningEffort;
    // Asked of the running server and not taken from m_config.startingPort, which is only what
    // startLocalAPIServer was given.
    settings.localAPIPort = FCPTurnDriverSupport::boundPort(m_localAPIServer);
    settings.localAPISecret = m_localAPISecret;
    settings.forceDirectOpenAIAuth = input.agentBinding.backendIdentifier == QStringLiteral("chatgpt");
    settings.accessToken = accessToken;
    // A blank user id stays unset, so the manager sees no id instead of an empty one.
    if (const QString userId = trimmingWhitespaceAndNewlines(input.userId.value_or(QString())); !userId.isEmpty())
        settings.userId = userId;
    settings.agentTurnCorrelationId = uuidTextLowercase(input.jobID);
    const QMap<QString, QString> environment = FCPTurnDriverSupport::finalCutEnvironment(input);
    // Variables with blank values are left out altogether, so the manager is not handed a name
    // that is set to nothing.
    for (auto it = environment.constBegin(); it != environment.constEnd(); ++it)
        if (!Text::isBlank(it.value()))
            settings.finalCutRuntimeEnvironment.insert(it.key(), it.value());

    m_manager = m_config.makeManager ? m_config.makeManager(settings) : FCPOpenCodeTurnManager::openCodeManager(settings);
    // A second reference for the closures below, which must hold the manager without holding the
    // driver.
    const std::shared_ptr<FCPOpenCodeTurnManager> manager = m_manager;
    sender.send(FCPOpenCodeStreamItems::Status{QStringLiteral("Starting ") + input.agentBinding.backendDisplayName
                                               + QStringLiteral(" for the Final Cut workspace.")});
    if (const std::optional<QString> notice = manager->startNotice())
        sender.send(FCPOpenCodeStreamItems::Status{*notice});
    // The start holds the manager: a driver that goes away meanwhile stops waiting for it, and the
    // manager, once started, goes with its process tree.
    QCoro::Task<> starting = unlessCancelled(
        callHolding([manager](QString path, std::optional<QString> resume) { return manager->start(std::move(path), std::move(resume)); },
                    workspace, bridge.sessionId),
        m_tasks.token());
    co_await std::move(starting);
    // Read only after the start, which may have resumed the bridge's session or opened a new one.
    // Without an id there is nothing to save or to send to, so the turn fails here.
    const QString sessionId = trimmingWhitespaceAndNewlines(manager->currentSessionId().value_or(QString()));
    if (sessionId.isEmpty())
        throw FCPTurnDriverError::missingSessionID();
    // Saved before the prompt goes out, so a turn that later fails or is cancelled has still
    // recorded its session.
    FCPSessionBridge::save(workspace, input, sessionId);
    sender.send(FCPOpenCodeStreamItems::Status{QStringLiteral("Running agent turn.")});

    const auto events = std::make_shared<AgentEventStream>(manager->sendMessage(prompt));
    // A cancel while waiting for the next event ends the events; the normal ending follows.
    CancellationRegistration stopWaiting(cancellation, [events] { events->cancel(); });
    // OpenCode reports a provider's failure (a model proxy it cannot reach, an error status, a
    // stream cut short) as an error event and then ends the session: such a turn failed, as a
    // Claude Code run that ends in an error does, and its words are no answer to keep. Only an
    // assistant message begun after the error and holding text answers the turn after all.
    std::optional<QString> agentFailure;
    // Error, MessageStart, then text counts as answered. Error, MessageStart, Error does not,
    // because each error passing through the folder's callback clears the flag again. Both
    // variables are declared before the folder, whose callback refers to them.
    bool messageAfterFailure = false;
    FCPAgentEventFolder folder([&sender, &agentFailure, &messageAfterFailure](FCPOpenCodeStreamItem item) {
        if (const auto *error = std::get_if<FCPOpenCodeStreamItems::Error>(&item)) {
            agentFailure = error->text;
            messageAfterFailure = false;
        }
        sender.send(std::move(item));
    });
    folder.errorText = [](const AgentEvents::Error &error) -> std::optional<QString> {
        if (std::optional<QString> tools = OpenCodeToolPlugin::failureText(error.message))
            return tools;
        if (!error.message.contains(usageLimitMarker))
            return std::nullopt;
        return usageLimitMessage(error.message);
    };
    FCPBrokenAnswerWatch brokenAnswers;
    bool endedInWords = false; // the broken answers' bound ended the turn
    qint64 toolSteps = 0;
    bool overBudget = false;
    while (const std::optional<AgentEvent> event = co_await events->next()) {
        // Events already queued when the cancel came are dropped here and not shown to the reader.
        if (cancellation.isCancelled())
            throw CancelledError();
        // An unreadable call is kept from the folder, but the watch below still sees it, as it
        // must to count towards its verdict.
        if (!FCPBrokenAnswerWatch::isUnreadableCall(*event))
            folder.handle(*event);
        if (agentFailure && std::holds_alternative<AgentEvents::MessageStart>(*event))
            messageAfterFailure = true;
        const FCPBrokenAnswerWatch::Verdict broken = brokenAnswers.see(*event);
        if (broken.status)
            sender.send(FCPOpenCodeStreamItems::Status{*broken.status});
        if (broken.failure) {
            sender.send(FCPOpenCodeStreamItems::Error{*broken.failure});
            // This error goes straight to the sender and so misses the folder's callback, which
            // otherwise records the failure. endedInWords then makes the turn fail even if a
            // message had begun after an earlier error.
            agentFailure = broken.failure;
            endedInWords = true;
            events->cancel();
            QCoro::Task<> stopping = stopHoldingManager(manager, m_tasks.token());
            co_await std::move(stopping);
            break;
        }
        if (!std::holds_alternative<AgentEvents::ToolStart>(*event))
            continue;
        ++toolSteps;
        // A budget that is absent or below 1 sets no limit. With a budget of 3, three tool starts
        // pass; the fourth makes toolSteps 4, reports "(4/3)" and ends the turn.
        if (input.maxToolSteps && *input.maxToolSteps >= 1 && *input.maxToolSteps < toolSteps) {
            const QString budget = QStringLiteral("Final Cut agent exceeded the max tool-step budget (")
                + QString::number(toolSteps) + QLatin1Char('/') + QString::number(*input.maxToolSteps) + QStringLiteral(").");
            sender.send(FCPOpenCodeStreamItems::Error{budget});
            // Sent past the folder, so the folder is told of the text separately. overBudget then
            // skips the agentFailed throw below, even after an earlier error, and the turn ends
            // through folder.finish.
            folder.setLastErrorText(budget);
            overBudget = true;
            events->cancel();
            QCoro::Task<> stopping = stopHoldingManager(manager, m_tasks.token());
            co_await std::move(stopping);
            break;
        }
    }
    // A driver that went away has no answer to give: its reader only learns that the turn ended.
    if (m_tasks.token().isCancelled())
        throw CancelledError();
    const bool answeredAfterFailure =
        messageAfterFailure && !endedInWords && !trimmingWhitespaceAndNewlines(folder.messageText()).isEmpty();
    if (agentFailure && !overBudget && !answeredAfterFailure) {
        // The throw bypasses folder.finish, so thinking the folder still holds is flushed first.
        folder.flushThinking(true);
        throw FCPTurnDriverError::agentFailed(*agentFailure);
    }
    folder.finish(QStringLiteral("No response content received from agent."), [&] { return sessionId; });
}

} // namespace quorvel
