/*
 * Edits the chat threads and starred assets of a project passed by reference; nothing is saved or
 * announced here. A message is placed either in the active thread or in the thread found by its
 * ID. Upserts share one linear search that replaces the first match in its place.
 */
#include "Quorvel/editor/project-view-model/ProjectChatEdits.h"

namespace quorvel::ProjectChatEdits {

namespace {

void upsertInto(QList<ChatMessageModel> &messages, const ChatMessageModel &message)
{
    for (ChatMessageModel &existing : messages) {
        if (existing.id == message.id) {
            existing = message;
            return;
        }
    }
    messages.append(message);
}

// The thread with the id, active first; null when none has it.
ChatThreadModel *thread(Project &project, const QUuid &threadID)
{
    if (project.chatThread.id == threadID)
        return &project.chatThread;
    // The pointer returned leads into the container of inactive threads, so it must be used before
    // that container is changed.
    const auto found = project.inactiveChatThreads.find(threadID);
    return found == project.inactiveChatThreads.end() ? nullptr : &found.value();
}

} // namespace

void startNewChatThread(Project &project, const QDateTime &now)
{
    // Has to come before the active thread is overwritten below, or its messages would be lost.
    if (!project.chatThread.messages.isEmpty())
        project.inactiveChatThreads.insert(project.chatThread.id, project.chatThread);
    ChatThreadModel fresh;
    fresh.id = QUuid::createUuid();
    fresh.title = QStringLiteral("New chat");
    fresh.createdAt = now;
    fresh.updatedAt = now;
    project.chatThread = fresh;
}

void upsertMessageInActiveThread(Project &project, const ChatMessageModel &message)
{
    upsertInto(project.chatThread.messages, message);
}

void appendMessage(Project &project, const ChatMessageModel &message, const QUuid &threadID)
{
    if (ChatThreadModel *found = thread(project, threadID))
        found->messages.append(message);
}

void upsertMessage(Project &project, const ChatMessageModel &message, const QUuid &threadID)
{
    if (ChatThreadModel *found = thread(project, threadID))
        upsertInto(found->messages, message);
}

void toggleStar(Project &project, const QUuid &assetKey)
{
    // The remove reports whether the key was present, so one call both tests and unstars; a second
    // toggle restores the first state.
    if (!project.starredAssetKeys.remove(assetKey))
        project.starredAssetKeys.insert(assetKey);
}

} // namespace quorvel::ProjectChatEdits
