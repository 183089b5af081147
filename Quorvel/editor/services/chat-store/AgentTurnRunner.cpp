/*
 * Runs one chat turn against an agent backend and writes the outcome into the thread. The stages
 * are coroutines sharing one Run value: acquireSession gets a live agent and a session id, then
 * dispatch sends the prompt, passes the stream's events to handleEvent and ends in finishStream,
 * which applies the reply. Failures travel back as Failure values to handleFailure, which either
 * reports them or restarts the agent on the same session and asks for a second dispatch. Since the
 * store may close or a newer run may take the thread during a wait, the stages check cancellation
 * and the run token before going on.
 */
#include "Quorvel/editor/services/chat-store/AgentTurnRunner.h"

#include "Quorvel/editor/services/chat-store/AgentWorkHandOff.h"
#include "Quorvel/editor/services/chat-store/ChatProjectHost.h"
#include "Quorvel/editor/services/chat-store/ChatSessionHistory.h"
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/services/chat-store/ChatStoreLog.h"
#include "Quorvel/editor/services/chat-store/OpenCodeSSEBridge.h"

#include "platform/foundation/CancelledError.h"
#include "platform/foundation/ExceptionMatch.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/agents/AgentBackend.h"
#include "shared/config/DeveloperSwitches.h"
#include "shared/runtimes/UserFacingErrorMessages.h"
#include "shared/workspace-base/ToolStatusLabel.h"

#include <typeinfo>

namespace quorvel {

namespace Dev = FeatureFlags::Developer;

namespace {

const QString tag = QString::fromUtf8("[ChatStore.OpenCode] ");
const QString separatorLine = QString::fromUtf8("[ChatStore.OpenCode] ") + QString(48, QChar(0x2550));
const QString thinking = QString::fromUtf8("Thinking…");
const QString sessionLostText = QString::fromUtf8(
    "OpenCode lost the agent session for this thread and could not recover it. To avoid continuing without context, "
    "Quorvel did not start a replacement session automatically. Please start a new chat thread to continue.");

// Builds a Markdown footer: a horizontal rule followed by one italic sentence. The blank line
// before the rule matters, because Markdown reads text directly above "---" as a heading, which
// would turn the end of the reply into one.
QString noteBlock(const QString &sentence)
{
    return QString::fromUtf8("\n\n---\n*⚠️ ") + sentence + QString::fromUtf8("*");
}

// For a reply that was finished before the agent stopped; partialNote is for text that was cut
// off. The flag picks between the memory wording and the general one.
QString lastCompletedNote(bool likelyOOM)
{
    return noteBlock(likelyOOM ? QString::fromUtf8("The agent ran out of memory and was stopped by macOS. Close other memory-heavy apps or browser tabs, then retry.")
                               : QString::fromUtf8("The agent process terminated unexpectedly. This was the last completed response before it stopped."));
}

QString partialNote(bool likelyOOM)
{
    return noteBlock(likelyOOM ? QString::fromUtf8("The agent ran out of memory and was stopped by macOS. This response may be incomplete. "
                                                "Close other memory-heavy apps or browser tabs, then retry.")
                               : QString::fromUtf8("The agent process terminated unexpectedly. This response may be incomplete."));
}

QString backendDisplayName()
{
    switch (Dev::chatAgentBackend()) {
    case Dev::ChatAgentBackend::claudecode:
        return QString::fromUtf8("Claude Code");
    case Dev::ChatAgentBackend::claudecodePTY:
        return QString::fromUtf8("Claude Code (PTY)");
    // OpenCode leaves the switch for the shared return at the end, which also serves any value
    // outside the enum.
    case Dev::ChatAgentBackend::opencode:
        break;
    }
    return QString::fromUtf8("OpenCode");
}

// The pointer must not be null, since rethrowing a null exception_ptr is undefined behaviour; the
// same holds for printed, typeName and isSessionLost. Rethrowing is how the stored exception's
// type is recovered, and the first matching handler decides the text.
QString describe(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const OpenCodeError &error) {
        return error.description();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QString::fromUtf8("unknown error");
    }
}

// The error as printed: an agent error's own text form ("messageSendFailed(\"…\")"), any other
// error's text.
QString printed(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const OpenCodeError &error) {
        return error.textForm();
    } catch (...) {
        return describe(failure);
    }
}

QString typeName(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const OpenCodeError &) {
        return QString::fromUtf8("OpenCodeError");
    } catch (const std::exception &error) {
        // The caught reference is to a polymorphic type, so typeid gives the type that was really
        // thrown and not std::exception.
        return coding::detail::unqualifiedTypeName(typeid(error).name());
    } catch (...) {
        return QString::fromUtf8("unknown");
    }
}

DynamicJSONObject singleEntry(const QString &key, const QString &value)
{
    DynamicJSONObject object;
    object.emplace(key, value);
    return object;
}

// Only sessionCreationFailed counts as a lost session. reportFailure uses this to choose the fixed
// "start a new chat" text over the general error wording.
bool isSessionLost(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const OpenCodeError &error) {
        return error.kind() == OpenCodeError::Case::sessionCreationFailed;
    } catch (...) {
        return false;
    }
}

// What an attempt hands back: the failure that broke it, or none. (A task's value cannot itself
// be an exception_ptr.)
struct Failure {
    // Null means that there is nothing to recover, which covers a reply that was applied and also
    // a run that was cancelled or replaced. Run.outcome tells whether a reply was made.
    std::exception_ptr error;
};

// The working values of one run, shared by its attempts.
struct Run {
    // A plain reference that does not keep the store alive, which is why the stages test the
    // cancellation sources after their waits.
    ChatStore &store;
    AgentTurnInputs in;
    QString sessionId;
    int attempt = 0;
    // Cleared after the first successful restart, so a turn makes at most two attempts.
    bool recoveryAllowed = true;
    // Read only on the second attempt; the first sends the prompt in any case.
    bool sendsPrompt = true;
    // The text of the message now streaming. It is emptied at each MessageStart, so a turn with
    // several messages ends with the last one here and not with all of them joined.
    QString responseText;
    // The last non-empty message that a later MessageStart closed in the current attempt. It is
    // the fallback reply when nothing came after it.
    QString lastCompletedResponse;
    int eventCount = 0;
    int thoughtUpdateCount = 0;
    // Serves only the verbose log line and advances only while verbose logging is on.
    qsizetype lastThoughtLength = 0;
    // Read from the backend when handleFailure begins, before a restart, so the note in the reply
    // describes the stop that broke this attempt.
    bool terminationLikelyOOM = false;
    // replied is set only where finishStream applies its reply. Texts applied by acquireSession or
    // reportFailure leave it as it was.
    AgentTurnOutcome outcome;

    // Dereferenced without a test, so the inputs must carry a backend; the bridge accessor below
    // has the same precondition.
    AgentBackend &backend() const { return *in.backend; }
    const QUuid &threadId() const { return in.threadId; }
    OpenCodeSSEBridge &bridge() const { return *in.bridge; }

    // Cancelled by a newer send of the thread and by the store's teardown: after a wait that
    // ignores cancellation, the run reads the store only while this is false.
    bool isCancelled() const { return in.cancellation.isCancelled() || in.storeGone.isCancelled(); }
    // The store's teardown alone: a run that a newer send replaced still starts its agent,
    // records its session and sends its prompt, and the thread's run token keeps its events and
    // its reply out of the thread.
    bool storeClosed() const { return in.storeGone.isCancelled(); }
    // A call on the agent, awaited until the store goes; then it goes on and stops the agent.
    template <typename T, typename Work>
    QCoro::Task<T> onAgent(Work work)
    {
        return awaitAgentWork<T>(in.backend, std::move(work), in.storeGone, outcome.agentStopHandedOn);
    }
    // The caller's observer gets the event; the store's teardown ends the wait for it.
    QCoro::Task<> publish(SSEEvent event)
    {
        return OpenCodeSSEBridge::emitHeld(in.bridge, std::move(event), in.storeGone);
    }
    // The token tells this run from a newer one on the same thread. A thread with no state counts
    // as not owned.
    bool ownsThread() const
    {
        const auto state = store.threads().ephemeralState(in.threadId);
        return state && state->activeRunToken == in.runToken;
    }
    // Looked up afresh on each call, because the placeholder can change or disappear between
    // events.
    std::optional<QUuid> placeholderId() const
    {
        const auto state = store.threads().ephemeralState(in.threadId);
        return state ? state->streamingAssistantMessageId : std::nullopt;
    }
    // With followPlaceholder false only the thread's label changes; callers pass it when the
    // placeholder should stay as it is or is synced later in the same step.
    void setLabel(const QString &label, bool followPlaceholder = true)
    {
        store.threads().mutateThreadState(in.threadId, [&](ThreadEphemeralState &s) { s.streamingLabel = label; });
        if (followPlaceholder)
            store.syncStreamingLabelToPlaceholder(in.threadId);
    }
    QCoro::Task<> emitStatus(QString message, std::optional<DynamicJSONObject> metadata = std::nullopt)
    {
        QCoro::Task<> publishing = publish(bridge().makeStatusEvent(message, std::move(metadata)));
        co_await std::move(publishing);
    }
    QCoro::Task<> emitError(QString message)
    {
        // Set before the event goes out. finishStream reads it to hold back the final event, so
        // one attempt does not publish both an error and a final.
        bridge().didEmitError = true;
        QCoro::Task<> publishing = publish(bridge().makeErrorEvent(message));
        co_await std::move(publishing);
    }
    QCoro::Task<> applyReply(QString text)
    {
        co_await store.applyAssistantResponse(text, std::nullopt, placeholderId(), in.threadId);
    }
    void diagnostics(const QString &phase, int count) const
    {
        ChatSessionHistory::logOpenCodeDiagnostics(phase, in.threadId, sessionId, count, in.backend.get());
    }
};

// ---- Session start ----------------------------------------------------------------------------

QCoro::Task<bool> acquireSession(Run &run)
{
    // Returns true only with run.sessionId filled in. False means the turn is over: either the
    // store closed, or an error text has already been applied to the thread.
    AgentBackend &backend = run.backend();
    bool healthy = true;
    // An agent that is not running has no health to check; healthy stays true, the restart branch
    // is skipped and control goes straight to the boot branch.
    if (backend.isRunning()) {
        QCoro::Task<bool> checking = run.onAgent<bool>([](AgentBackend &agent) { return agent.verifyHealth(); });
        healthy = co_await std::move(checking);
    }
    if (run.storeClosed())
        co_return false;
    if (!healthy) {
        ChatStoreLog::progress(QString::fromUtf8("[ChatStore.handleChatSendViaOpenCode] ⚠️ OpenCode server unhealthy — restarting"));
        run.setLabel(QString::fromUtf8("Reconnecting…"));
        co_await run.emitStatus(QString::fromUtf8("Reconnecting…"));
        QCoro::Task<> stopping = run.onAgent<void>([](AgentBackend &agent) { return agent.stop(); });
        co_await std::move(stopping);
        if (run.storeClosed())
            co_return false;
    }
    // A separate test and not an else, so that an unhealthy agent stopped just above is started
    // again here, on the same path as a cold start.
    if (!backend.isRunning()) {
        run.setLabel(QString::fromUtf8("Booting up…"));
        co_await run.emitStatus(QString::fromUtf8("Booting up…"));
        ChatProjectHost *host = run.store.projectViewModel();
        // The session recorded for this thread is offered to the agent at start so the
        // conversation can go on. Without a host there is none to offer.
        const auto recorded = host ? ChatStore::storedOpenCodeSessionId(*host, run.threadId()) : std::nullopt;
        run.store.prepareChatBackendWorkspace(run.in.workspaceURL, false);
        std::exception_ptr startFailure;
        try {
            QCoro::Task<> starting = run.onAgent<void>([workspace = run.in.workspaceURL, recorded](AgentBackend &agent) {
                return agent.start(workspace, recorded);
            });
            co_await std::move(starting);
        } catch (...) {
            // C++ does not allow co_await inside a handler, so the exception is kept and the
            // awaited reporting happens after the block.
            startFailure = std::current_exception();
        }
        // Tested before startFailure because the store's teardown can itself end the start with an
        // exception, and a closed store must not be given an error reply.
        if (run.storeClosed())
            co_return false;
        if (startFailure) {
            const QString message = QString::fromUtf8("Failed to start ") + backendDisplayName() + QString::fromUtf8(": ") + describe(startFailure);
            ChatStoreLog::error(QString::fromUtf8("chat.opencode.start_failed"), message + QString::fromUtf8(" error_type=") + typeName(startFailure));
            co_await run.emitError(message);
            // The published event carries the raw message, while the thread gets the wording that
            // userFacingMessage makes of it.
            co_await run.applyReply(userFacingMessage(message, UserFacingErrorCategory::opencode));
            co_return false;
        }
        ChatStoreLog::progress(QString::fromUtf8("[ChatStore.handleChatSendViaOpenCode] ") + backendDisplayName()
                               + QString::fromUtf8(" started on project: ") + run.in.workspaceURL);
        co_await run.store.persistOpenCodeSessionId(backend.currentSessionId(), run.threadId());
        co_await run.emitStatus(QString::fromUtf8("Ready"));
    }
    // An id made only of blanks is treated as no session, since a prompt sent without one could
    // not belong to this thread.
    const auto sessionId = nonEmptyTrimmed(backend.currentSessionId());
    if (!sessionId) {
        const QString message = QString::fromUtf8("OpenCode did not return a session for this thread.");
        ChatStoreLog::error(QString::fromUtf8("chat.opencode.session_failed"), message);
        co_await run.applyReply(message);
        co_return false;
    }
    run.sessionId = *sessionId;
    // Recorded for an agent that was already running too, because that path skips the boot branch
    // and its save. The thread's state in memory is updated before the save is awaited.
    run.store.threads().mutateThreadState(run.threadId(), [&](ThreadEphemeralState &s) { s.thread.openCodeSessionId = sessionId; });
    co_await run.store.persistOpenCodeSessionId(sessionId, run.threadId());
    run.setLabel(QString::fromUtf8("Processing…"));
    co_await run.emitStatus(QString::fromUtf8("Processing…"));
    co_return true;
}

// ---- Events -----------------------------------------------------------------------------------

QCoro::Task<> handleEvent(Run &run, const AgentEvent &event)
{
    // The event is taken by reference across several awaits, so the caller has to keep it alive
    // until this task ends; dispatch holds it in the loop variable. dispatch has also checked the
    // run token just before the call.
    ChatStore &store = run.store;
    const QUuid threadId = run.threadId();
    if (const auto *start = std::get_if<AgentEvents::MessageStart>(&event)) {
        ChatStoreLog::progress(tag + QString::fromUtf8("▶️ Message started: ") + start->messageId);
        // The finished text is moved out so that the new message starts empty. If "A" was streamed
        // and two MessageStart events follow, the first keeps "A" and the second finds nothing and
        // leaves "A" in place.
        const QString kept = std::exchange(run.responseText, QString());
        store.threads().mutateThreadState(threadId, [](ThreadEphemeralState &s) {
            s.streamingLabel = thinking;
            s.streamingThought.clear();
            s.streamingThoughtRaw.clear();
        });
        store.promoteBootingPlaceholderToThinking(threadId);
        store.syncStreamingLabelToPlaceholder(threadId);
        co_await run.emitStatus(thinking);
        if (!kept.isEmpty())
            run.lastCompletedResponse = kept;
        run.lastThoughtLength = 0;
    } else if (const auto *content = std::get_if<AgentEvents::MessageContent>(&event)) {
        run.responseText += content->content;
        // Counted in characters as the user reads them, and only when someone reads the line.
        if (ChatStoreLog::isVerbose())
            ChatStoreLog::progress(tag + QString::fromUtf8("✍️ Message content chunk #") + QString::number(run.eventCount)
                                   + QString::fromUtf8(": +") + QString::number(Text::graphemeCount(content->content))
                                   + QString::fromUtf8(" chars (total ") + QString::number(Text::graphemeCount(run.responseText))
                                   + QString::fromUtf8(")"));
        const auto placeholder = run.placeholderId();
        // Chunks are appended to responseText and the whole text is written to the placeholder
        // each time, so the message shown cannot drift from the reply applied at the end.
        const QString text = run.responseText;
        const bool shown = placeholder
            && store.updateMessage(*placeholder, threadId, [&](ChatMessageModel &message) { message.text = text; });
        if (!shown)
            store.threads().updateThread(threadId, [](ChatThreadModel &) {});
    } else if (const auto *stop = std::get_if<AgentEvents::MessageStop>(&event)) {
        ChatStoreLog::progress(tag + QString::fromUtf8("⏹️ Message stopped. Tokens: ") + QString::number(stop->inputTokens)
                               + QString::fromUtf8(" in, ") + QString::number(stop->outputTokens) + QString::fromUtf8(" out"));
        // This flag lets finishStream tell an answer that ended from a stream that broke off:
        // without it, an agent that is dead or no longer answers is treated as crashed.
        store.threads().mutateThreadState(threadId, [](ThreadEphemeralState &s) { s.didReceiveFinalEventForActiveRun = true; });
        co_await run.emitStatus(QString::fromUtf8("OpenCode message complete"));
    } else if (const auto *tool = std::get_if<AgentEvents::ToolStart>(&event)) {
        const QString label = toolStatusLabel(tool->toolName);
        ChatStoreLog::progress(tag + QString::fromUtf8("🔧 Tool started: ") + tool->toolName + QString::fromUtf8(" (id: ") + tool->toolId + QString::fromUtf8(")"));
        run.diagnostics(QString::fromUtf8("tool_start_") + tool->toolName, run.eventCount);
        store.promoteBootingPlaceholderToThinking(threadId);
        // The placeholder is not synced here; only the thread's label takes the tool's status. The
        // metadata carries the raw tool name because the label is display text.
        run.setLabel(label, false);
        co_await run.emitStatus(label, singleEntry(QString::fromUtf8("tool_name"), tool->toolName));
    } else if (const auto *output = std::get_if<AgentEvents::ToolOutput>(&event)) {
        ChatStoreLog::progress(tag + QString::fromUtf8("📤 Tool output (id: ") + output->toolId + QString::fromUtf8("): ")
                               + ChatStoreLog::clipped(output->output, 200));
    } else if (const auto *toolStop = std::get_if<AgentEvents::ToolStop>(&event)) {
        ChatStoreLog::progress(tag + QString::fromUtf8("✅ Tool stopped: ") + toolStop->toolId);
        // The label is set first without a sync, so the placeholder is promoted before the one
        // sync that follows.
        run.setLabel(thinking, false);
        store.promoteBootingPlaceholderToThinking(threadId);
        store.syncStreamingLabelToPlaceholder(threadId);
        co_await run.emitStatus(thinking);
    } else if (const auto *error = std::get_if<AgentEvents::Error>(&event)) {
        ChatStoreLog::error(QString::fromUtf8("Chat"), QString::fromUtf8("Agent reported an error: ") + error->message
                                                        + QString::fromUtf8(" (code: ") + error->code.value_or(QString::fromUtf8("none")) + QString::fromUtf8(")"));
        // The code goes into the event but not into the reply. "rate limited" with code "429" is
        // published as "rate limited (code: 429)" and kept as "Error: rate limited".
        const QString display = error->code ? error->message + QString::fromUtf8(" (code: ") + *error->code + QString::fromUtf8(")") : error->message;
        co_await run.emitError(display);
        // Replaces any text streamed so far. The stream is not ended here; finishStream later
        // applies this text as the reply like any other non-empty one.
        run.responseText = QString::fromUtf8("Error: ") + error->message;
    } else if (const auto *thought = std::get_if<AgentEvents::Thinking>(&event)) {
        // An event with content replaces the thought shown, and an empty one clears it. Only
        // events with content are counted.
        if (!thought->content.isEmpty()) {
            ++run.thoughtUpdateCount;
            if (ChatStoreLog::isVerbose()) {
                const qsizetype length = Text::graphemeCount(thought->content);
                ChatStoreLog::progress(tag + QString::fromUtf8("🧠 Thought update #") + QString::number(run.thoughtUpdateCount)
                                       + QString::fromUtf8(" (") + QString::number(run.lastThoughtLength) + QString::fromUtf8(" → ")
                                       + QString::number(length) + QString::fromUtf8(" chars)"));
                ChatStoreLog::progress(tag + QString::fromUtf8("   Preview: ") + Text::graphemePrefix(thought->content, 120));
                run.lastThoughtLength = length;
            }
            store.threads().mutateThreadState(threadId, [&](ThreadEphemeralState &s) { s.setThought(thought->content); });
        } else {
            ChatStoreLog::progress(tag + QString::fromUtf8("🧠 Thinking cleared (reasoning→text transition)"));
            store.threads().mutateThreadState(threadId, [](ThreadEphemeralState &s) {
                s.streamingThought.clear();
                s.streamingThoughtRaw.clear();
            });
        }
        // A placeholder that still shows a status follows the label (now empty after a thought).
        store.syncStreamingLabelToPlaceholder(threadId);
    } else if (const auto *status = std::get_if<AgentEvents::Status>(&event)) {
        run.setLabel(status->status, false);
        std::optional<DynamicJSONObject> metadata;
        // The metadata stays absent when the event gives no reason, so no entry with an empty
        // value is published.
        if (status->reason)
            metadata = singleEntry(QString::fromUtf8("reason"), *status->reason);
        co_await run.emitStatus(status->status, std::move(metadata));
    } else if (const auto *title = std::get_if<AgentEvents::SessionTitleUpdated>(&event)) {
        ChatStoreLog::progress(tag + QString::fromUtf8("📨 Received sessionTitleUpdated event (session=") + title->sessionId
                               + QString::fromUtf8(", title=") + title->title + QString::fromUtf8(")"));
        co_await store.titles().applyOpenCodeSessionTitle(title->sessionId, title->title);
    }
}

// The end of an attempt's stream and the final apply; a failure for the recovery, or none.
QCoro::Task<Failure> finishStream(Run &run)
{
    // Decides in a fixed order what the end of the stream means: cancelled, replaced by a newer
    // run, text found in the history, crashed, earlier message reused, answered, or empty. Only
    // the two crash cases return a failure, and so only they can lead to a second attempt.
    ChatStoreLog::progress(tag + QString::fromUtf8("📊 Event stream complete. Total events: ") + QString::number(run.eventCount));
    const auto adopted = co_await run.store.adoptBackendSessionId(run.threadId(), run.in.backend.get(), run.sessionId);
    if (run.isCancelled())
        co_return Failure{};
    // With no id adopted, the one in use is kept, so the history lookup below has a session to ask
    // for.
    run.sessionId = adopted.value_or(run.sessionId);

    const auto state = run.store.threads().ephemeralState(run.threadId());
    if (ChatStoreLog::isVerbose()) {
        ChatStoreLog::progress(tag + QString::fromUtf8("🧠 Thought updates received: ") + QString::number(run.thoughtUpdateCount));
        ChatStoreLog::progress(tag + QString::fromUtf8("🧠 Final thought bytes: ")
                               + QString::number(state ? Text::graphemeCount(state->streamingThoughtRaw) : 0));
    }
    // A newer run owns the thread or its state is gone. The empty Failure ends the loop in run
    // without a reply and without an error message.
    if (!state || state->activeRunToken != run.in.runToken) {
        ChatStoreLog::progress(tag + QString::fromUtf8("⚠️ Run cancelled before final apply; skipping response persistence"));
        co_return Failure{};
    }
    // Copied before the waits below, so both crash tests judge the stream by the state it ended
    // in.
    const bool didReceiveFinal = state->didReceiveFinalEventForActiveRun;
    bool recoveredFromHistory = false;
    // The session's history is asked only when the stream left no text. What it returns counts as
    // a full answer, so both crash tests are then skipped.
    if (run.responseText.isEmpty()) {
        QCoro::Task<std::optional<QString>> fetching = run.onAgent<std::optional<QString>>(
            [session = run.sessionId, prompt = run.in.prompt](AgentBackend &agent) {
                return ChatSessionHistory::fetchDurableSessionHistoryText(&agent, session, prompt);
            });
        auto kept = co_await std::move(fetching);
        if (run.isCancelled())
            co_return Failure{};
        if (kept) {
            run.responseText = *kept;
            recoveredFromHistory = true;
        }
    }
    if (!recoveredFromHistory && !didReceiveFinal && run.backend().isRunning()) {
        // A live server never ends its event stream before the answer does. The stream can close
        // a moment before the server's exit is noticed, so ask the server itself: one that no
        // longer answers crashed mid-turn, and its partial text is not the reply.
        QCoro::Task<bool> checking = run.onAgent<bool>([](AgentBackend &agent) { return agent.verifyHealth(); });
        const bool healthy = co_await std::move(checking);
        if (run.isCancelled())
            co_return Failure{};
        if (!healthy) {
            ChatStoreLog::progress(tag + QString::fromUtf8("⚠️ Stream ended before the answer and OpenCode no longer answers — treating as crash"));
            run.diagnostics(QString::fromUtf8("stream_ended_server_unhealthy"), run.eventCount);
            // Returned and not thrown: dispatch awaits this function outside its try block, so
            // only a returned failure reaches handleFailure.
            co_return Failure{std::make_exception_ptr(
                OpenCodeError::healthCheckFailed(QString::fromUtf8("The event stream ended before the answer and the server no longer answers")))};
        }
    }
    // isRunning() is read again because the agent may have exited during the health check above. A
    // final event or a text from the history makes its exit harmless to the reply.
    if (!recoveredFromHistory && !run.backend().isRunning() && !didReceiveFinal) {
        ChatStoreLog::progress(tag + QString::fromUtf8("⚠️ Stream ended but OpenCode process is dead before durable response was available — treating as crash"));
        run.diagnostics(QString::fromUtf8("stream_ended_process_dead"), run.eventCount);
        co_return Failure{std::make_exception_ptr(OpenCodeError::processNotRunning())};
    }
    // Neither the stream nor the history gave text for the last message, so the one completed
    // before it in this attempt stands in, with the note appended to tell the reader.
    if (run.responseText.isEmpty() && !run.lastCompletedResponse.isEmpty()) {
        ChatStoreLog::warn(QString::fromUtf8("chat.request.recovered"),
                           QString::fromUtf8("Process terminated mid-turn; recovering last completed response — event_count=")
                               + QString::number(run.eventCount) + QString::fromUtf8(" recovered_len=")
                               + QString::number(Text::graphemeCount(run.lastCompletedResponse)));
        run.responseText = run.lastCompletedResponse + lastCompletedNote(run.backend().lastTerminationWasLikelyOOM());
    }
    if (!run.responseText.isEmpty()) {
        if (Dev::openCodeSSEBridgeEnabled()) {
            ChatStoreLog::progress(tag + QString::fromUtf8("💾 Applying final response..."));
            // After an error event the final event is withheld, but the reply is still applied to
            // the thread below.
            if (!run.bridge().didEmitError) {
                QCoro::Task<> publishing = run.publish(run.bridge().makeFinalEvent(run.responseText));
                co_await std::move(publishing);
            }
        }
        co_await run.applyReply(run.responseText);
        ChatStoreLog::info(QString::fromUtf8("chat.request.success"),
                           QString::fromUtf8("OpenCode chat response applied — event_count=") + QString::number(run.eventCount)
                               + QString::fromUtf8(" response_len=") + QString::number(Text::graphemeCount(run.responseText)));
        ChatStoreLog::progress(tag + QString::fromUtf8("✅ Response applied successfully"));
        run.outcome.replied = true;
        ChatStoreLog::progress(separatorLine);
        co_return Failure{};
    }
    // The stream ended in order but brought no text. Returning no failure means the prompt is not
    // sent a second time.
    ChatStoreLog::error(QString::fromUtf8("chat.request.empty_response"),
                        QString::fromUtf8("No response content received from OpenCode — event_count=") + QString::number(run.eventCount));
    co_await run.emitError(QString::fromUtf8("No response content received from OpenCode."));
    co_await run.applyReply(QString::fromUtf8("⚠️ Error: No response content received from agent"));
    ChatStoreLog::progress(separatorLine);
    co_return Failure{};
}

// One attempt: send (or resume), stream, final apply. Returns the failure that broke it.
QCoro::Task<Failure> dispatch(Run &run)
{
    // The flag and the text belong to one attempt. Clearing them here keeps the partial text of a
    // crashed attempt from running into the text of the second.
    run.bridge().didEmitError = false;
    run.responseText.clear();
    ChatStoreLog::progress(separatorLine);
    ChatStoreLog::progress(tag + QString::fromUtf8("📤 Sending message via OpenCode (session=") + run.sessionId
                           + QString::fromUtf8(", attempt=") + QString::number(run.attempt) + QString::fromUtf8(")"));
    run.diagnostics(run.attempt == 0 ? QString::fromUtf8("before_send") : QString::fromUtf8("before_retry_send"), 0);
    ChatStoreLog::progress(tag + QString::fromUtf8("⏳ Writing ASSET_MANIFEST.md before send…"));
    if (ChatProjectHost *host = run.store.projectViewModel()) {
        // The snapshot belongs to the view model; the store's teardown only ends this wait.
        QCoro::Task<> writing = unlessCancelled(host->writeAssetManifestSnapshot(), run.in.storeGone);
        co_await std::move(writing);
    }
    // Only the store's teardown stops the turn here. A run replaced by a newer send goes on to
    // send its prompt, and the token check in the loop drops its events.
    if (run.storeClosed())
        co_return Failure{std::make_exception_ptr(CancelledError())};
    ChatStoreLog::progress(tag + QString::fromUtf8("✅ ASSET_MANIFEST.md write returned"));

    // Attempt 0 sends. Attempt 1 sends again only when the restart found that a replay is needed;
    // otherwise it just listens to the session, so the prompt does not enter the conversation
    // twice.
    AgentEventStream stream = (run.attempt == 0 || run.sendsPrompt) ? run.backend().sendMessage(run.in.prompt, run.sessionId)
                                                                      : run.backend().resumeMessageStream(run.sessionId);
    // A newer send of the thread ends this stream as cancelled.
    const auto sender = stream.sender();
    // Declared after the stream and so destroyed before it. The callback holds its own copy of the
    // sender, and finishing with CancelledError wakes a loop that is waiting for the next event.
    CancellationRegistration stopOnCancel(run.in.cancellation,
                                          [sender] { sender.finish(std::make_exception_ptr(CancelledError())); });
    // Reset together because they describe one stream. If the restart fails there is no new
    // dispatch, and reportFailure still finds the values of the attempt that broke.
    run.lastCompletedResponse.clear();
    run.eventCount = 0;
    run.thoughtUpdateCount = 0;
    run.lastThoughtLength = 0;
    std::exception_ptr caught;
    try {
        while (const auto event = co_await stream.next()) {
            ++run.eventCount;
            // Checked before each event is handled, so a replaced run cannot write into a thread
            // that now belongs to another. After the break finishStream still runs, and its own
            // token check ends the run without a reply.
            if (!run.ownsThread()) {
                ChatStoreLog::progress(tag + QString::fromUtf8("⚠️ Run cancelled (token mismatch), ignoring remaining events"));
                stream.cancel();
                break;
            }
            co_await handleEvent(run, *event);
        }
    } catch (...) {
        // Covers errors of the stream and errors thrown while handling an event; both go to
        // handleFailure in the same way.
        caught = std::current_exception();
    }
    if (caught)
        co_return Failure{caught};
    // Outside the try block on purpose of control flow: an exception thrown in there leaves
    // dispatch and is not taken for a broken stream.
    co_return co_await finishStream(run);
}

// ---- Failures ---------------------------------------------------------------------------------

QCoro::Task<> reportFailure(Run &run, std::exception_ptr failure)
{
    // raw goes to the log and the error event. display is the text for the thread, used only when
    // there is no streamed text to save.
    QString raw;
    QString display;
    if (isSessionLost(failure)) {
        ChatStoreLog::error(QString::fromUtf8("chat.thread.broken"), QString::fromUtf8("OpenCode thread session lost and unrecoverable — thread_id=")
                                                                     + threadIdText(run.threadId()) + QString::fromUtf8(" session_id=") + run.sessionId);
        raw = display = sessionLostText;
    } else {
        raw = QString::fromUtf8("OpenCode error: ") + describe(failure);
        display = userFacingMessage(raw, UserFacingErrorCategory::opencode);
    }
    ChatStoreLog::error(QString::fromUtf8("chat.request.error"), raw + QString::fromUtf8(" error_type=") + typeName(failure));
    co_await run.emitError(raw);
    QString reply;
    auto logRecovered = [&](const QString &what, const QString &text) {
        ChatStoreLog::warn(QString::fromUtf8("chat.request.recovered"),
                           QString::fromUtf8("Stream threw but recovering ") + what + QString::fromUtf8(" — event_count=")
                               + QString::number(run.eventCount) + QString::fromUtf8(" recovered_len=")
                               + QString::number(Text::graphemeCount(text)) + QString::fromUtf8(" error=") + describe(failure));
    };
    // The reply is chosen by how much it saves: the partial text of the current message, then the
    // last completed message, then the error. With "Step 1 done" completed and nothing after it,
    // the reply is that text followed by the note.
    if (!run.responseText.isEmpty()) {
        logRecovered(QString::fromUtf8("current turn's partial response"), run.responseText);
        reply = run.responseText + partialNote(run.terminationLikelyOOM);
    } else if (!run.lastCompletedResponse.isEmpty()) {
        logRecovered(QString::fromUtf8("last completed response"), run.lastCompletedResponse);
        reply = run.lastCompletedResponse + lastCompletedNote(run.terminationLikelyOOM);
    } else {
        ChatStoreLog::error(QString::fromUtf8("Chat"), QString::fromUtf8("Applying error response: ") + raw);
        reply = display;
    }
    co_await run.applyReply(reply);
    ChatStoreLog::progress(separatorLine);
}

// The restart of the thread's own server on the same session; the recovery error, or none.
QCoro::Task<Failure> restartOnSameSession(Run &run, bool &replay)
{
    // The agent is stopped first even if it still runs, so that start opens the session on a fresh
    // process. replay is written only on success and keeps the caller's value otherwise.
    AgentBackend &backend = run.backend();
    QCoro::Task<> stopping = run.onAgent<void>([](AgentBackend &agent) { return agent.stop(); });
    co_await std::move(stopping);
    try {
        QCoro::Task<> starting = run.onAgent<void>([workspace = run.in.workspaceURL, session = run.sessionId](AgentBackend &agent) {
            return agent.start(workspace, session);
        });
        co_await std::move(starting);
        const auto reported = backend.currentSessionId();
        // An agent that reports another session, or none, would go on without the conversation so
        // far, so this counts as a failed recovery. An empty optional compares unequal to any id.
        if (reported != run.sessionId)
            throw OpenCodeError::sessionCreationFailed(QString::fromUtf8("Same-session resume failed for crashed conversation. Expected ")
                                                       + run.sessionId + QString::fromUtf8(", got ") + reported.value_or(QString::fromUtf8("nil"))
                                                       + QString::fromUtf8("."));
        QCoro::Task<QList<OpenCodeMessageResponse>> reading = run.onAgent<QList<OpenCodeMessageResponse>>(
            [session = run.sessionId](AgentBackend &agent) { return agent.messages(session); });
        const auto messages = co_await std::move(reading);
        // The session's messages decide whether the prompt must be sent again. The result goes
        // through replay into run.sendsPrompt, which the next dispatch reads.
        replay = ChatSessionHistory::shouldReplayLatestUserMessage(messages, run.in.prompt);
    } catch (...) {
        // Exceptions of the start, the session check and the reading all become one returned
        // value, so the caller can await its reporting outside a handler.
        co_return Failure{std::current_exception()};
    }
    co_return Failure{};
}

// Takes a failure in; true when the run should try once more on the same session.
QCoro::Task<bool> handleFailure(Run &run, std::exception_ptr failure)
{
    // Read before any restart, while the backend still reports on the process that just failed.
    run.terminationLikelyOOM = run.backend().lastTerminationWasLikelyOOM();
    run.diagnostics(QString::fromUtf8("catch"), run.eventCount);
    ChatStoreLog::error(QString::fromUtf8("Chat"), QString::fromUtf8("EXCEPTION: ") + printed(failure));
    ChatStoreLog::error(QString::fromUtf8("Chat"), QString::fromUtf8("Error type: ") + typeName(failure));
    ChatStoreLog::error(QString::fromUtf8("Chat"), QString::fromUtf8("Localized: ") + describe(failure));
    // Comes before the other decisions: once a newer run holds the thread, neither an error text
    // nor a restart may come from this one.
    if (!run.ownsThread()) {
        ChatStoreLog::warn(QString::fromUtf8("Chat"), QString::fromUtf8("Ignoring error because run was cancelled"));
        co_return false;
    }
    // A cancelled request is an ending the user asked for, so it gives no error event, no reply
    // and no restart.
    if (holds<CancelledError>(failure)) {
        ChatStoreLog::warn(QString::fromUtf8("Chat"), QString::fromUtf8("Ignoring error because user cancelled the request"));
        co_return false;
    }
    const auto adopted = co_await run.store.adoptBackendSessionId(run.threadId(), run.in.backend.get(), run.sessionId);
    run.sessionId = adopted.value_or(run.sessionId);
    // A second failure after a restart always ends here, as does one that the history helper finds
    // unrecoverable given whether the agent runs and whether it can read a stopped session.
    if (!run.recoveryAllowed
        || !ChatSessionHistory::isRecoverableStreamFailure(failure, run.backend().isRunning(), run.backend().supportsStoppedSessionHistory())) {
        co_await reportFailure(run, failure);
        co_return false;
    }

    ChatStoreLog::warn(QString::fromUtf8("chat.opencode.crash_retry"),
                       QString::fromUtf8("OpenCode stream failed — attempting thread-local same-session recovery (event_count=")
                           + QString::number(run.eventCount) + QString::fromUtf8(" session_id=") + run.sessionId + QString::fromUtf8(")"));
    run.setLabel(QString::fromUtf8("Restarting agent…"));
    co_await run.emitStatus(QString::fromUtf8("Restarting agent…"));
    // restartOnSameSession overwrites this when it succeeds; when it fails the value is not used.
    bool replay = true;
    const std::exception_ptr recoveryFailure = (co_await restartOnSameSession(run, replay)).error;
    // Tested before the result is looked at, because reporting a failed restart would write into
    // the store.
    if (run.isCancelled())
        co_return false;
    if (recoveryFailure) {
        ChatStoreLog::error(QString::fromUtf8("chat.opencode.crash_retry"),
                            QString::fromUtf8("Failed to recover OpenCode with same session after stream failure: ") + describe(recoveryFailure));
        // The thread is told about the first failure, together with any text saved from it. The
        // error of the restart itself goes only to the log.
        co_await reportFailure(run, failure);
        co_return false;
    }
    ChatStoreLog::info(QString::fromUtf8("chat.opencode.crash_retry"),
                       QString::fromUtf8("OpenCode recovered successfully — outcome=restarted_thread_local_server action=")
                           + (replay ? QString::fromUtf8("replay_latest_user_message") : QString::fromUtf8("resume_stream_only"))
                           + QString::fromUtf8(" session_id=") + run.sessionId);
    // These three values shape the next dispatch. If attempt 0 crashes and the restart works,
    // attempt 1 runs; if that fails too, recovery is no longer allowed, the failure is reported
    // and the loop ends.
    run.recoveryAllowed = false;
    run.sendsPrompt = replay;
    run.attempt = 1;
    co_return true;
}

} // namespace

QCoro::Task<AgentTurnOutcome> AgentTurnRunner::run(ChatStore &store, AgentTurnInputs inputs)
{
    // Run lives in this coroutine's frame, and the stages take it by reference. That holds because
    // each stage is awaited here before the frame can end.
    Run run{store, std::move(inputs)};
    try {
        // False means that acquireSession has already told the user or that the store closed, so
        // nothing is dispatched.
        if (!co_await acquireSession(run))
            co_return run.outcome;
        for (;;) {
            const std::exception_ptr failure = (co_await dispatch(run)).error;
            // Leaves the loop when the attempt ended without a failure or handleFailure declined a
            // retry. handleFailure is not called for a null failure, which its helpers could not
            // rethrow.
            if (!failure || !co_await handleFailure(run, failure))
                break;
        }
    } catch (const CancelledError &) {
        // The store went: its teardown ended the wait under way, and nothing more runs.
    }
    co_return run.outcome;
}

} // namespace quorvel
