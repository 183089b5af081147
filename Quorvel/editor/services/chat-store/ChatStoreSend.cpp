/*
 * Carries one chat message from the composer to the agent and its answer back into the thread and
 * the project. sendChatMessage() starts runAgentMessage(), which cancels the thread's previous
 * send, registers a new handle and waits on it while runSendTask() does the work through
 * handleChatSendViaOpenCode(). That method saves the user's message, adds a placeholder for the
 * answer, picks model and backend and hands the turn to withThreadBackend(). Run tokens tell a run
 * whether the thread is still its own, and the m_alive flag tells it after an await whether the
 * store still exists. Failures found before the turn starts end in failSend(), which shows them as
 * the assistant's answer.
 */
#include "Quorvel/editor/services/chat-store/AgentTurnRunner.h"
#include "Quorvel/editor/services/chat-store/ChatProjectHost.h"
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/services/chat-store/ChatStoreLog.h"
#include "Quorvel/editor/services/chat-store/ChatTaskHandle.h"
#include "Quorvel/editor/services/chat-store/OpenCodeSSEBridge.h"
#include "Quorvel/editor/services/chat-store/ProjectChatChanges.h"

#include "platform/foundation/CancelledError.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/agents/AgentBackend.h"
#include "shared/config/DeveloperSwitches.h"
#include "shared/workspace/SlashCommandRegistry.h"

namespace quorvel {

namespace Dev = FeatureFlags::Developer;

namespace {

// Serves both as the first streaming label and as the placeholder's text;
// promoteBootingPlaceholderToThinking() recognizes the placeholder by this exact string.
const QString bootingUp = QStringLiteral("Booting up…");
// Beginnings by which syncStreamingLabelToPlaceholder() tells a status text, which it may
// overwrite, from other text in the placeholder.
const QStringList statusPrefixes = {QStringLiteral("Starting"), QStringLiteral("Connecting"), QStringLiteral("Processing"),
                                    QStringLiteral("Thinking"), QStringLiteral("Using")};

ChatMessageModel makeMessage(ChatRoleModel role, const QString &text, std::optional<QUuid> id = std::nullopt)
{
    // Without an id the message gets a new one; applyAssistantResponse() passes one when the
    // message must keep an identity already handed out.
    return {id.value_or(QUuid::createUuid()), role, text, QDateTime::currentDateTimeUtc(), ChatInterruptionStatus::healthy};
}

} // namespace

QCoro::Task<> ChatStore::sendChatMessage(QString text, std::optional<QString> modelOverride, EventObserver eventObserver,
                                         std::optional<QUuid> threadId)
{
    // The send and its wait belong to the store: its teardown ends both, also when nobody awaits.
    return m_tasks.run([this, text, modelOverride, eventObserver, threadId]() mutable -> QCoro::Task<> {
        // With none of the three local agents selected the message is dropped before any state
        // changes, so the text stays in the composer.
        if (!Dev::usesOpenCodeAgent() && !Dev::usesClaudeCodeAgent() && !Dev::usesClaudeCodePTYAgent()) {
            ChatStoreLog::warn(QStringLiteral("Chat"), QStringLiteral("No local chat agent is selected; the message was not sent."));
            co_return;
        }
        QCoro::Task<> running = runAgentMessage(std::move(text), std::move(modelOverride), std::move(eventObserver), threadId);
        co_await std::move(running);
    });
}

QCoro::Task<> ChatStore::runAgentMessage(QString text, std::optional<QString> modelOverride, EventObserver eventObserver,
                                         std::optional<QUuid> threadId)
{
    // An explicit thread wins over the active one. The choice is made once, so switching threads
    // during the run does not redirect it.
    const std::optional<QUuid> target = threadId ? threadId : m_threads.activeThreadId();
    if (!target || m_tasks.token().isCancelled())
        co_return;
    // The earlier send is only told to stop, not waited for, so its end can overlap with this run.
    // That is why each run gets its own token: the thread id alone could not say whose map entries
    // these are.
    if (const auto previous = m_openCodeStreamingTasks.value(*target))
        previous->cancellation.cancel();
    const QUuid streamingToken = QUuid::createUuid();
    m_openCodeStreamingRunTokens.insert(*target, streamingToken);
    auto handle = std::make_shared<TaskHandle>();
    // Registered before the task starts, so that a newer send or a project change can find and
    // cancel this run from its first step.
    m_openCodeStreamingTasks.insert(*target, handle);
    // The send task belongs to the store; this call only waits for its end.
    m_tasks.start([this, handle, text, thread = *target, modelOverride,
                   observer = Dev::openCodeSSEBridgeEnabled() ? eventObserver : EventObserver{}] {
        return runSendTask(handle, text, thread, modelOverride, observer);
    });
    auto alive = m_alive;
    QCoro::Task<> finishing = handle->finished.wait(m_tasks.token());
    co_await std::move(finishing);
    if (!*alive)
        co_return;
    // A newer run of the thread owns both entries now; only this run's own are cleared.
    if (m_openCodeStreamingRunTokens.value(*target) == streamingToken) {
        m_openCodeStreamingTasks.remove(*target);
        m_openCodeStreamingRunTokens.remove(*target);
    }
}

QCoro::Task<> ChatStore::runSendTask(std::shared_ptr<TaskHandle> handle, QString text, QUuid threadId,
                                     std::optional<QString> modelOverride, EventObserver eventObserver)
{
    // The store's teardown ends the run as a newer send does: its stream ends as cancelled
    // while the store is still whole, and nothing of the run reads it afterwards.
    CancellationRegistration endsWithStore(m_tasks.token(), [cancellation = handle->cancellation]() mutable {
        cancellation.cancel();
    });
    // Errors stop here, because the callers wait on the handle and not on this task's result.
    try {
        co_await handleChatSendViaOpenCode(text, threadId, modelOverride, std::move(eventObserver), handle);
    } catch (const CancelledError &) {
        // The store went: its teardown ended the wait under way.
    } catch (const std::exception &error) {
        ChatStoreLog::error(QStringLiteral("Chat"), QStringLiteral("Chat send ended with an error: ") + QString::fromUtf8(error.what()));
    }
    // Reached after a normal end, a cancellation and a logged error alike. runAgentMessage() and
    // abandonActiveRuns() wait for this signal, and without it they would wait until the store's
    // teardown.
    handle->finished.resume();
}

std::optional<QString> ChatStore::prepareUserMessage(const QString &text, const QUuid &threadId,
                                                     const std::optional<QString> &displayText)
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(text);
    // A blank message ends the send before the composer, the title or the thread has been touched.
    if (trimmed.isEmpty())
        return std::nullopt;
    // The composer is cleared only when it still holds the text being sent, ignoring outer
    // whitespace. Sending "fix it" clears "fix it " but keeps a different draft, as when the text
    // came from elsewhere.
    m_threads.mutateThreadState(threadId, [&](ThreadEphemeralState &state) {
        if (Text::trimmingWhitespaceAndNewlines(state.chatInput) == trimmed)
            state.chatInput.clear();
    });
    const auto state = m_threads.ephemeralState(threadId);
    // Names the thread after its first message, and only while it has the default title, so a
    // title set earlier is kept. The check relies on the caller adding the user's message after
    // this call; otherwise the list would not be empty. For a slash command the title is made from
    // its display text.
    if (state && state->thread.messages.isEmpty() && state->thread.title == newChatThreadTitle) {
        const QString title = firstMessageTitle(displayText.value_or(trimmed));
        const auto changed = m_threads.mutateThreadState(threadId, [&](ThreadEphemeralState &s) {
            s.thread.title = title;
            s.thread.updatedAt = QDateTime::currentDateTimeUtc();
        });
        if (changed)
            m_threads.upsertThreadHeader(changed->thread);
        // Started at once and not awaited: the title reaches the save gate before the run's own
        // saves, so the rebuild at the run's end finds it in the project.
        m_tasks.start([this, title, threadId] { return m_titles.persistThreadTitle(title, threadId); });
    }
    return trimmed;
}

QCoro::Task<> ChatStore::handleChatSendViaOpenCode(QString text, QUuid threadId, std::optional<QString> modelOverride,
                                                   EventObserver eventObserver, std::shared_ptr<TaskHandle> handle)
{
    // saveRunMetadata() uses the view model without a check of its own, so this guard has to come
    // first. No await lies between it and the first save.
    if (!m_projectViewModel) {
        ChatStoreLog::warn(QStringLiteral("Chat"), QStringLiteral("No project is bound to the chat; the message was not sent."));
        co_return;
    }
    auto alive = m_alive;
    const QString trimmedText = Text::trimmingWhitespaceAndNewlines(text);
    const auto slash = trimmedText.isEmpty() ? std::nullopt : SlashCommandRegistry::expand(trimmedText);
    const auto prepared = prepareUserMessage(text, threadId, slash ? std::optional<QString>(slash->displayText) : std::nullopt);
    if (!prepared)
        co_return;
    // A slash command has two forms: the thread shows and saves displayText, while the agent
    // receives agentPrompt. For ordinary text both are the trimmed message.
    const QString displayText = slash ? slash->displayText : *prepared;
    const QString agentPrompt = slash ? slash->agentPrompt : *prepared;
    ChatStoreLog::info(QStringLiteral("chat.request.start"),
                       QStringLiteral("OpenCode chat request started — message_len=") + QString::number(Text::graphemeCount(agentPrompt))
                           + QStringLiteral(" slash_cmd=") + (displayText != agentPrompt ? QStringLiteral("true") : QStringLiteral("false"))
                           + QStringLiteral(" model=") + m_models.selectedModel().rawValue() + QStringLiteral(" thread_id=") + threadIdText(threadId));

    const ChatMessageModel userMessage = makeMessage(ChatRoleModel::user, displayText);
    // The message joins the thread in memory first, so it is there while the save is still under
    // way. The saved change carries the same message with the same id.
    m_threads.updateThread(threadId, [&](ChatThreadModel &thread) { thread.messages.append(userMessage); });
    std::function<void(Project &)> change = [userMessage, threadId](Project &project) {
        ProjectChatChanges::appendChatMessage(project, userMessage, threadId);
    };
    QCoro::Task<> saving = saveRunMetadata(std::move(change));
    co_await std::move(saving);
    if (!*alive)
        co_return;

    // From here on the thread belongs to this run. The new token replaces the previous run's, and
    // the request id, label, thoughts and final-event mark are reset so that nothing left over is
    // taken for this run's.
    const QUuid runToken = QUuid::createUuid();
    m_threads.mutateThreadState(threadId, [&](ThreadEphemeralState &state) {
        state.activeRunToken = runToken;
        state.currentRequestId.reset();
        state.streamingLabel = bootingUp;
        state.streamingThought.clear();
        state.streamingThoughtRaw.clear();
        state.didReceiveFinalEventForActiveRun = false;
    });
    // A missing state is only logged and the run goes on; the label read below falls back to the
    // booting text for this case.
    if (!m_threads.ephemeralState(threadId))
        ChatStoreLog::error(QStringLiteral("chat.thread.missing"),
                            QStringLiteral("Thread state missing immediately after chat submit — thread_id=") + threadIdText(threadId));
    setThreadBusy(threadId, true);
    playSound(QStringLiteral("Pop"));

    // The placeholder stands where the answer will go. Its id is kept as
    // streamingAssistantMessageId so that status labels, and the error text of failSend(), change
    // this message instead of adding another.
    const auto stateNow = m_threads.ephemeralState(threadId);
    const ChatMessageModel placeholder = makeMessage(ChatRoleModel::assistant, stateNow ? stateNow->streamingLabel : bootingUp);
    m_threads.updateThread(threadId, [&](ChatThreadModel &thread) { thread.messages.append(placeholder); });
    m_threads.mutateThreadState(threadId, [&](ThreadEphemeralState &state) { state.streamingAssistantMessageId = placeholder.id; });

    const std::weak_ptr<bool> weakAlive = alive;
    // The bridge can be held beyond the store's life, so its callback checks the flag before
    // reading m_threads. It answers with the thread's current token, or nullopt when the store or
    // the thread is gone, which can be compared with the runToken given here.
    auto bridge = std::make_shared<OpenCodeSSEBridge>(
        runToken, eventObserver,
        [this, weakAlive, threadId]() -> std::optional<QUuid> {
            const auto living = weakAlive.lock();
            if (!living || !*living)
                return std::nullopt;
            const auto state = m_threads.ephemeralState(threadId);
            return state ? state->activeRunToken : std::nullopt;
        },
        [] { return QDateTime::currentSecsSinceEpoch(); }, Dev::openCodeSSEBridgeEnabled());
    QCoro::Task<> booting = OpenCodeSSEBridge::emitHeld(bridge, bridge->makeStatusEvent(bootingUp), m_tasks.token());
    co_await std::move(booting);
    if (!*alive || !m_projectViewModel)
        co_return;

    // Read after the awaits above, so it is the workspace open now. By this point the thread is
    // busy and has a placeholder, so a failure must go through failSend() and not simply return.
    const std::optional<QString> workspace = m_projectViewModel->currentProjectWorkspaceURL();
    if (!workspace) {
        co_await failSend(threadId, runToken, bridge, QStringLiteral("chat.workspace.missing"),
                          QStringLiteral("No project workspace available for OpenCode."));
        co_return;
    }

    QString modelId;
    std::optional<QString> effort;
    // An override is passed on even when LLMModel does not know it; the effort then stays empty. A
    // known override uses its profile's default effort, not the one selected in the interface,
    // which applies only to the selected model and only if that model has an effort profile.
    if (modelOverride) {
        modelId = *modelOverride;
        if (const auto model = LLMModel::fromRawValue(*modelOverride)) {
            if (const auto profile = model->reasoningEffortProfile())
                effort = profile->defaultEffort;
        }
    } else {
        modelId = m_models.selectedModel().rawValue();
        if (m_models.selectedModel().reasoningEffortProfile())
            effort = toRaw(m_models.selectedReasoningEffort());
    }
    m_models.setThreadModelSlug(modelId, threadId);

    // Waits until an earlier cancel of this thread has ended, so that acquireBackend() does not
    // decide about reusing the thread's backend while the cancel is still at work. take() removes
    // the entry, so the next send does not wait for it again.
    if (const auto cancel = m_openCodeCancelTasks.take(threadId)) {
        ChatStoreLog::progress(QStringLiteral("[ChatStore.handleChatSendViaOpenCode] ⏳ Awaiting prior cancel task…"));
        QCoro::Task<> priorCancel = cancel->finished.wait(m_tasks.token());
        co_await std::move(priorCancel);
        ChatStoreLog::progress(QStringLiteral("[ChatStore.handleChatSendViaOpenCode] ✅ Prior cancel task completed"));
        if (!*alive)
            co_return;
    }

    const std::shared_ptr<AgentBackend> agent = co_await acquireBackend(threadId, modelId, effort);
    if (!*alive)
        co_return;
    // acquireBackend() gives null when the model is not the Cursor one and the configuration holds
    // no prototype to make an instance from.
    if (!agent) {
        co_await failSend(threadId, runToken, bridge, QStringLiteral("chat.opencode.uninitialized"),
                          QStringLiteral("On-device chat agent is not initialized. Check FeatureFlags.Developer.chatAgentBackend (current: ")
                              + toRaw(Dev::chatAgentBackend()) + QStringLiteral(")."));
        co_return;
    }
    // Built from the thread id alone, so each run of a thread passes the same draft id, also when
    // its backend is a new instance.
    agent->setDraftSessionID(QStringLiteral("quorvel-chat-thread-") + threadIdText(threadId));

    // The turn gets two ways to end: the handle's cancellation, which a newer send or a project
    // change triggers, and the store's own token. The inputs share ownership of the backend and
    // the bridge, so both last as long as the turn needs them.
    AgentTurnInputs inputs{agent, threadId, bridge, *workspace, agentPrompt, runToken, handle->cancellation, m_tasks.token()};
    QCoro::Task<bool> running = withThreadBackend(std::move(inputs));
    const bool replied = co_await std::move(running);
    // withThreadBackend() also returns false when the store has gone, so the flag is tested before
    // finishRun() touches any member.
    if (!*alive)
        co_return;
    finishRun(threadId, runToken, replied);
}

// Ends a run that never reached the agent. The same message goes to the log, to the event observer
// through the bridge, and into the placeholder, where it replaces the booting text; the run is
// then finished as not replied, so the thread does not stay busy.
QCoro::Task<> ChatStore::failSend(QUuid threadId, QUuid runToken, std::shared_ptr<OpenCodeSSEBridge> bridge,
                                  QString category, QString message)
{
    ChatStoreLog::error(category, message);
    bridge->didEmitError = true;
    QCoro::Task<> reporting = OpenCodeSSEBridge::emitHeld(bridge, bridge->makeErrorEvent(message), m_tasks.token());
    co_await std::move(reporting);
    const auto state = m_threads.ephemeralState(threadId);
    co_await applyAssistantResponse(message, std::nullopt, state ? state->streamingAssistantMessageId : std::nullopt, threadId);
    finishRun(threadId, runToken, false);
}

QCoro::Task<> ChatStore::applyAssistantResponse(QString text, std::optional<QString> yaml, std::optional<QUuid> messageId,
                                                std::optional<QUuid> threadId)
{
    if (!m_projectViewModel)
        co_return;
    auto alive = m_alive;
    const std::optional<QUuid> target = threadId ? threadId : m_threads.activeThreadId();
    // Copied before any await, so the event logged at the end names the project that was open when
    // the answer arrived, even if another one is opened during the merge or the save.
    const std::optional<Project> project = m_projectViewModel->currentProject();
    const QString tag = QStringLiteral("[ChatStore.applyAssistantResponse] ");
    const QString separator = tag + QStringLiteral("────────────────────────────────────────────");
    ChatStoreLog::verbose(separator);
    ChatStoreLog::verbose(tag + QStringLiteral("📝 Applying assistant response"));
    ChatStoreLog::verbose(tag + QStringLiteral("Text: ") + ChatStoreLog::clipped(text, 100));
    ChatStoreLog::verbose(tag + QStringLiteral("YAML provided: ") + (yaml ? QStringLiteral("true") : QStringLiteral("false")));
    if (yaml) {
        ChatStoreLog::verbose(tag + QStringLiteral("🔄 Delegating YAML merge to ProjectViewModel..."));
        if (m_tasks.token().isCancelled())
            co_return;
        // The merge belongs to the view model; the store's teardown only ends this wait.
        QCoro::Task<ChatProjectHost::YAMLApplication> merging =
            unlessCancelled(m_projectViewModel->applyAIGeneratedYAML(*yaml), m_tasks.token());
        const auto applied = co_await std::move(merging);
        // The view model is checked again because it can be unbound while the merge is awaited,
        // and the save below uses it unchecked.
        if (!*alive || !m_projectViewModel)
            co_return;
        // The result of the merge is only logged. After a conflict or a validation error the
        // method still goes on, so the assistant's text reaches the thread and the project.
        if (applied.succeeded) {
            ChatStoreLog::verbose(tag + QStringLiteral("✅ YAML application successful"));
            ChatStoreLog::verbose(tag + QStringLiteral("Resolved YAML length: ")
                                  + (applied.resolvedYAML.isEmpty() ? QStringLiteral("empty")
                                                                    : QString::number(Text::graphemeCount(applied.resolvedYAML))));
        }
        else if (applied.isMergeConflict)
            ChatStoreLog::warn(QStringLiteral("Chat"), QStringLiteral("Post-session YAML merge conflict (should be handled at tool level): ")
                                                           + applied.errorMessage);
        else
            ChatStoreLog::warn(QStringLiteral("Chat"),
                               QStringLiteral("Post-session semantic validation error (should be handled at tool level): ")
                                   + applied.errorMessage);
    } else {
        ChatStoreLog::verbose(tag + QStringLiteral("⏭️  No YAML to merge, skipping (no YAML mutator tool executed)"));
    }

    std::optional<ChatMessageModel> committed;
    // Looks for the message to fill first, normally the placeholder. `committed` stays empty when
    // no id was given or no such message is found, and the branch below then adds one.
    if (messageId) {
        if (const auto thread = target ? target : m_threads.activeThreadId()) {
            committed = updateMessage(*messageId, *thread, [&](ChatMessageModel &message) {
                message.text = text;
                message.role = ChatRoleModel::assistant;
            });
        }
        if (committed)
            ChatStoreLog::verbose(tag + QStringLiteral("📝 Updated existing message: ") + threadIdText(committed->id));
    }
    if (!committed) {
        // Reuses the given id when there is one, so a message that vanished from the thread
        // returns under the identity that others may still refer to. With no id a new one is made.
        committed = makeMessage(ChatRoleModel::assistant, text, messageId);
        // Without a target there may be no active thread either, so one is ensured before
        // activeThreadId() is read again.
        if (!target)
            ensureActiveThread();
        if (const auto thread = target ? target : m_threads.activeThreadId())
            m_threads.updateThread(*thread, [&](ChatThreadModel &t) { t.messages.append(*committed); });
        ChatStoreLog::verbose(tag + QStringLiteral("📝 Created new message: ") + threadIdText(committed->id));
    }
    ChatStoreLog::verbose(tag + QStringLiteral("💾 Persisting message to disk..."));
    const ChatMessageModel message = *committed;
    // Captures copies and not `this`, because the change is run by the view model and must not
    // depend on this coroutine. An upsert fits both cases above: the placeholder filled in place
    // and the message newly added.
    std::function<void(Project &)> change = [message, target](Project &p) {
        if (target)
            ProjectChatChanges::upsertChatMessage(p, message, *target);
        else
            ProjectChatChanges::upsertChatMessageInActiveThread(p, message);
    };
    QCoro::Task<> saving = saveRunMetadata(std::move(change));
    // Throws CancelledError when the store goes, which skips the event below. Everything after
    // this line reads only local copies, so the flag needs no further test.
    co_await std::move(saving);
    LoggingService::Context context{{QStringLiteral("char_count"), QString::number(Text::graphemeCount(text))},
                                    {QStringLiteral("has_yaml"), yaml ? QStringLiteral("true") : QStringLiteral("false")},
                                    {QStringLiteral("thread_id"), target ? threadIdText(*target) : QStringLiteral("none")}};
    std::optional<QString> projectId;
    std::optional<QString> projectName;
    // Without an open project both values stay empty, and a project whose draft has no name is
    // reported as "Untitled Draft".
    if (project) {
        projectId = threadIdText(project->id);
        projectName = project->draft.name.isEmpty() ? QStringLiteral("Untitled Draft") : project->draft.name;
    }
    LoggingService::event(QStringLiteral("Chat"), QStringLiteral("receive_message"), std::nullopt, projectId, projectName, context);
    ChatStoreLog::verbose(tag + QStringLiteral("✅ Response application complete"));
    ChatStoreLog::verbose(separator);
}

QCoro::Task<> ChatStore::saveRunMetadata(std::function<void(Project &)> change)
{
    // Throws instead of returning, so that a caller cannot go on as if the change had been saved;
    // runSendTask() catches it as the ordinary end of a store that went. Callers make sure that
    // m_projectViewModel is set, with no await in between.
    if (m_tasks.token().isCancelled())
        throw CancelledError();
    QCoro::Task<> saving = unlessCancelled(m_projectViewModel->mutateProjectMetadata(std::move(change)), m_tasks.token());
    co_await std::move(saving);
}

// ---- Status labels on the placeholder ---------------------------------------------------------

void ChatStore::syncStreamingLabelToPlaceholder(const QUuid &threadId)
{
    const auto state = m_threads.ephemeralState(threadId);
    if (!state || !state->streamingAssistantMessageId)
        return;
    const QUuid messageId = *state->streamingAssistantMessageId;
    const QString label = state->streamingLabel;
    const auto placeholder = std::find_if(state->thread.messages.cbegin(), state->thread.messages.cend(),
                                          [&](const ChatMessageModel &m) { return m.id == messageId; });
    if (placeholder == state->thread.messages.cend())
        return;
    // Overwrites only text that reads as a status. With the label "Using search", a placeholder
    // showing "Thinking…" matches a prefix and is replaced. One showing "Booting up…" matches no
    // prefix and stays, until promoteBootingPlaceholderToThinking() has moved it to "Thinking…".
    const bool showsStatus = placeholder->text == label
        || std::any_of(statusPrefixes.cbegin(), statusPrefixes.cend(),
                       [&](const QString &prefix) { return placeholder->text.startsWith(prefix); });
    if (!showsStatus)
        return;
    updateMessage(messageId, threadId, [&](ChatMessageModel &message) { message.text = label; });
}

void ChatStore::promoteBootingPlaceholderToThinking(const QUuid &threadId)
{
    const auto state = m_threads.ephemeralState(threadId);
    if (!state || !state->streamingAssistantMessageId)
        return;
    const QUuid messageId = *state->streamingAssistantMessageId;
    const auto placeholder = std::find_if(state->thread.messages.cbegin(), state->thread.messages.cend(),
                                          [&](const ChatMessageModel &m) { return m.id == messageId; });
    // Needs an exact match, so a second call, or one made after an answer has been written,
    // changes nothing. The new text starts with a known status prefix, which opens the placeholder
    // to later label updates.
    if (placeholder == state->thread.messages.cend() || placeholder->text != bootingUp)
        return;
    updateMessage(messageId, threadId, [](ChatMessageModel &message) { message.text = QStringLiteral("Thinking…"); });
}

} // namespace quorvel
