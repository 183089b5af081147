/*
 * Edits chat messages directly inside the Project it is given. Calls with a thread id look the
 * thread up first, the active one before the inactive ones, and then change its message list
 * through the returned pointer. The interruption mark works on a bare list, so it also serves one
 * outside a project.
 */
#include "Quorvel/editor/services/chat-store/ProjectChatChanges.h"

namespace quorvel::ProjectChatChanges {

namespace {

ChatThreadModel *thread(Project &project, const QUuid &threadId)
{
    if (project.chatThread.id == threadId)
        return &project.chatThread;
    const auto found = project.inactiveChatThreads.find(threadId);
    // The pointer leads into the container of inactive threads, so it is good only until that
    // container changes.
    return found == project.inactiveChatThreads.end() ? nullptr : &*found;
}

void upsert(ChatThreadModel &thread, const ChatMessageModel &message)
{
    for (ChatMessageModel &held : thread.messages) {
        if (held.id == message.id) {
            // Replaced in its place, so the order of the transcript stays.
            held = message;
            return;
        }
    }
    thread.messages.append(message);
}

} // namespace

void appendChatMessage(Project &project, const ChatMessageModel &message, const QUuid &threadId)
{
    if (ChatThreadModel *target = thread(project, threadId))
        target->messages.append(message);
}

void upsertChatMessage(Project &project, const ChatMessageModel &message, const QUuid &threadId)
{
    if (ChatThreadModel *target = thread(project, threadId))
        upsert(*target, message);
}

void upsertChatMessageInActiveThread(Project &project, const ChatMessageModel &message)
{
    upsert(project.chatThread, message);
}

bool markReplyInterrupted(QList<ChatMessageModel> &messages)
{
    // Searched from the end: for user, assistant, user, assistant the loop stops at index 2, the
    // resize keeps three messages and the mark becomes the fourth. An empty list starts at -1 and
    // skips the loop.
    for (qsizetype index = messages.size() - 1; index >= 0; --index) {
        if (messages[index].role != ChatRoleModel::user)
            continue;
        messages.resize(index + 1);
        messages.append({QUuid::createUuid(), ChatRoleModel::assistant, QString(), QDateTime::currentDateTimeUtc(),
                         ChatInterruptionStatus::interrupted});
        return true;
    }
    return false;
}

bool markReplyInterrupted(Project &project, const QUuid &threadId)
{
    ChatThreadModel *held = thread(project, threadId);
    return held && markReplyInterrupted(held->messages);
}

} // namespace quorvel::ProjectChatChanges
