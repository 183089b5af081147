/*
 * Writes turns into the stored chat: the user's message, the reply or the reason a turn ended
 * early, the derived title and the session to continue with. The recording methods load the
 * sidecar, append messages, let applyTurn update title, binding and session, and then save. A
 * separate state file per thread also carries the session ID: applyTurn writes it when a turn
 * reports a session and reads it when none is given. recordTurnStart comes first and the ending is
 * recorded later with the same user text, which is not added twice.
 */
#include "final-cut-agent/workspace/QuorvelFCPChatThreadsStore.h"

#include "platform/foundation/TextUtilities.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspacePaths.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "final-cut-agent/workspace/WorkspaceFiles.h"
#include "platform/foundation/FileOps.h"

namespace quorvel {

namespace {

// Counts the three dots of a shortened title.
constexpr qsizetype maximumDerivedTitleLength = 42;

// Returns a reference into the caller's sidecar, so edits made through it are part of what the
// caller saves. The list must not grow or shrink while the reference is in use.
FCPChatThreadRecord &requireRecord(FCPChatThreadsSidecar &sidecar, const QUuid &id)
{
    for (FCPChatThreadRecord &record : sidecar.threads) {
        if (record.thread.id == id)
            return record;
    }
    throw FCPChatThreadsStoreError::missingThread(id);
}

bool hasDefaultTitle(const ChatThreadModel &thread)
{
    const QString title = Text::trimmingWhitespaceAndNewlines(thread.title);
    // Compared exactly after trimming: " New chat " counts as default, "new chat" does not. A
    // title typed by hand that equals one of these is replaced on the next turn as well.
    return title == QLatin1String("New chat") || title == QLatin1String("Final Cut chat");
}

QString derivedTitle(const QString &userText)
{
    QString title = userText;
    // Line breaks become spaces before trimming, so the title is a single line and has no blank
    // ends.
    title.replace(QLatin1Char('\n'), QLatin1Char(' '));
    title = Text::trimmingWhitespaceAndNewlines(title);
    // A text of 42 graphemes is kept whole; one of 50 becomes its first 39 plus "...", again 42.
    if (Text::graphemeCount(title) > maximumDerivedTitleLength)
        title = Text::graphemePrefix(title, maximumDerivedTitleLength - 3) + QStringLiteral("...");
    return title;
}

// The backend family a session belongs to: ChatGPT runs through OpenCode.
QString sessionFamily(const QString &backend)
{
    return backend == QLatin1String("chatgpt") ? QStringLiteral("opencode") : backend;
}

ChatMessageModel message(ChatRoleModel role, const QString &text, const QDateTime &time,
                         ChatInterruptionStatus status = ChatInterruptionStatus::healthy)
{
    ChatMessageModel made;
    made.id = QUuid::createUuid();
    made.role = role;
    made.text = text;
    made.timestamp = time;
    made.interruptionStatus = status;
    return made;
}

void appendUserMessageUnlessLast(ChatThreadModel &thread, const QString &trimmedUserText, const QDateTime &time)
{
    // Lets the start and the end of a turn both pass the user text: the start appends it, and the
    // end finds it last and skips it. Sending the same text again after a reply does append it,
    // because the last message is then the assistant's.
    if (!trimmedUserText.isEmpty() && !QuorvelFCPChatThreadsStore::endsWithUserMessage(thread.messages, trimmedUserText))
        thread.messages.append(message(ChatRoleModel::user, trimmedUserText, time));
}

} // namespace

bool QuorvelFCPChatThreadsStore::endsWithUserMessage(const QList<ChatMessageModel> &messages, const QString &text)
{
    // The text is matched exactly, so pass it trimmed, as it was stored.
    return !messages.isEmpty() && messages.last().role == ChatRoleModel::user && messages.last().text == text;
}

void QuorvelFCPChatThreadsStore::writeSessionBridgeState(const QString &workspacePath, const QUuid &threadID,
                                                         const ChatThreadModel &thread,
                                                         const FCPThreadAgentBinding &binding)
{
    const QString file = sessionBridgeStateURL(workspacePath, threadID);
    const std::optional<QString> sessionID = nonEmptyTrimmed(thread.openCodeSessionId);
    // Without a session the file is removed, so a later applyTurn cannot pick up an outdated ID
    // from it.
    if (!sessionID) {
        QuorvelFinalCutWorkspaceService::removeItemIfExists(QuorvelFinalCutWorkspacePaths(workspacePath).root, file);
        return;
    }
    WorkspaceFiles::writeInsideWorkspace(QuorvelFinalCutWorkspacePaths(workspacePath).root, file,
                                         encode(sessionBridgeState(*sessionID, binding, thread.updatedAt)));
}

void QuorvelFCPChatThreadsStore::updateThreadRecord(const QString &workspacePath, const QUuid &threadID,
                                                    const FCPThreadAgentBinding &binding)
{
    // Rewrites the session state file from the stored thread and the given binding. The sidecar is
    // only read, so the binding is not stored in the thread record.
    FCPChatThreadsSidecar sidecar = load(workspacePath);
    writeSessionBridgeState(workspacePath, threadID, requireRecord(sidecar, threadID).thread, binding);
}

// Edits the record in memory and leaves saving the sidecar to the caller. A given session ID wins
// and is written to the state file; without one, the ID in an existing state file is adopted, and
// with no file the thread keeps the ID it has.
void QuorvelFCPChatThreadsStore::applyTurn(FCPChatThreadRecord &record, const QString &workspacePath,
                                           const QUuid &threadID, const QString &userText,
                                           const FCPThreadAgentBinding &binding,
                                           const std::optional<QString> &sessionID)
{
    ChatThreadModel &thread = record.thread;
    if (hasDefaultTitle(thread) && !userText.isEmpty())
        thread.title = derivedTitle(userText);

    if (const std::optional<QString> session = nonEmptyTrimmed(sessionID)) {
        thread.openCodeSessionId = session;
        // Set before the state file is written, because writeSessionBridgeState puts this time
        // into it.
        thread.updatedAt = now();
        record.agentBinding = binding;
        writeSessionBridgeState(workspacePath, threadID, thread, binding);
        return;
    }

    const QString bridgeFile = sessionBridgeStateURL(workspacePath, threadID);
    if (FileOps::itemExists(bridgeFile)) {
        const auto bridge = coding::decodeJson<LegacyFCPChatSessionState>(BoundedFile::read(bridgeFile, WorkspaceFiles::smallFileCap),
                                                                          coding::DateStrategy::iso8601);
        // A state file without a backend counts as OpenCode.
        const QString bridgeBackend = nonEmptyTrimmed(bridge.backendIdentifier).value_or(QStringLiteral("opencode"));
        // Families are compared, not names: a file from "opencode" fits a thread on "chatgpt",
        // while any other differing pair throws. Callers save after applyTurn, so the threads file
        // then stays unchanged.
        if (sessionFamily(bridgeBackend) != sessionFamily(binding.backendIdentifier)) {
            throw StoreError::invalidSidecar(QStringLiteral("Runtime state backend ") + bridgeBackend
                                             + QStringLiteral(" does not match thread backend ")
                                             + binding.backendIdentifier + QLatin1Char('.'));
        }
        thread.openCodeSessionId = bridge.openCodeSessionId;
    }
    record.agentBinding = binding;
    thread.updatedAt = now();
}

void QuorvelFCPChatThreadsStore::recordTurnStart(const QString &workspacePath, const QUuid &threadID,
                                                 const QString &userText, const FCPThreadAgentBinding &binding)
{
    FCPChatThreadsSidecar sidecar = load(workspacePath);
    FCPChatThreadRecord &record = requireRecord(sidecar, threadID);
    const QString text = Text::trimmingWhitespaceAndNewlines(userText);
    // Checked after trimming, so a message of spaces and line breaks is refused before anything is
    // appended.
    if (text.isEmpty())
        throw StoreError::invalidSidecar(QStringLiteral("Cannot start a Final Cut turn with an empty user message."));
    appendUserMessageUnlessLast(record.thread, text, now());
    // No session is known at the start of a turn, so one left in the state file by an earlier turn
    // is taken over.
    applyTurn(record, workspacePath, threadID, text, binding, std::nullopt);
    save(sidecar, workspacePath);
}

void QuorvelFCPChatThreadsStore::recordTurnTranscript(const QString &workspacePath, const QUuid &threadID,
                                                      const QString &userText,
                                                      const std::optional<QString> &assistantText,
                                                      const FCPThreadAgentBinding &binding,
                                                      const std::optional<QString> &sessionID)
{
    FCPChatThreadsSidecar sidecar = load(workspacePath);
    FCPChatThreadRecord &record = requireRecord(sidecar, threadID);
    const QDateTime noted = now();
    const QString text = Text::trimmingWhitespaceAndNewlines(userText);
    appendUserMessageUnlessLast(record.thread, text, noted);
    // A blank reply adds no assistant message, but the user's text and the session are still
    // recorded.
    if (const std::optional<QString> reply = nonEmptyTrimmed(assistantText))
        record.thread.messages.append(message(ChatRoleModel::assistant, *reply, now()));
    applyTurn(record, workspacePath, threadID, text, binding, sessionID);
    save(sidecar, workspacePath);
}

void QuorvelFCPChatThreadsStore::appendTranscriptMessage(const QString &workspacePath, const QUuid &threadID,
                                                         const QString &userText, ChatInterruptionStatus status,
                                                         const FCPThreadAgentBinding &binding, const QString &reason)
{
    FCPChatThreadsSidecar sidecar = load(workspacePath);
    FCPChatThreadRecord &record = requireRecord(sidecar, threadID);
    const QString text = Text::trimmingWhitespaceAndNewlines(userText);
    appendUserMessageUnlessLast(record.thread, text, now());
    // The reason is stored as an assistant message whose status marks how the turn ended. Unlike a
    // reply in recordTurnTranscript, it is appended even when blank.
    record.thread.messages.append(
        message(ChatRoleModel::assistant, Text::trimmingWhitespaceAndNewlines(reason), now(), status));
    // An early ending brings no session ID of its own, so the thread keeps its session or takes
    // the one in the state file.
    applyTurn(record, workspacePath, threadID, text, binding, std::nullopt);
    save(sidecar, workspacePath);
}

void QuorvelFCPChatThreadsStore::appendTranscriptMessageTakingLock(const QString &workspacePath,
                                                                   const QUuid &threadID, const QString &userText,
                                                                   ChatInterruptionStatus status,
                                                                   const FCPThreadAgentBinding &binding,
                                                                   const QString &reason)
{
    // A healthy ending is recorded by recordTurnTranscript, never here.
    const ChatInterruptionStatus ending =
        status == ChatInterruptionStatus::healthy ? ChatInterruptionStatus::failed : status;
    // Covers the whole load, edit and save in appendTranscriptMessage, which takes no lock itself.
    std::lock_guard guard(lock(workspacePath));
    appendTranscriptMessage(workspacePath, threadID, userText, ending, binding, reason);
}

} // namespace quorvel
