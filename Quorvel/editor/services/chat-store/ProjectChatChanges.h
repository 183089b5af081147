#pragma once

#include "shared/workspace/Project.h"

// The changes of a project's chat transcript that the chat store saves through the project view
// model. A thread the project does not hold is left alone.
namespace quorvel::ProjectChatChanges {

// Appends the message to the thread's messages.
void appendChatMessage(Project &project, const ChatMessageModel &message, const QUuid &threadId);
// Replaces the thread's message with the same id, or appends the message.
void upsertChatMessage(Project &project, const ChatMessageModel &message, const QUuid &threadId);
void upsertChatMessageInActiveThread(Project &project, const ChatMessageModel &message);

// Cuts everything after the last user message (the partial reply, status lines) and appends one
// empty assistant message marked interrupted. False, and nothing changed, without a user message.
bool markReplyInterrupted(QList<ChatMessageModel> &messages);
// The same on the project's copy of the thread; its update time is kept.
bool markReplyInterrupted(Project &project, const QUuid &threadId);

} // namespace quorvel::ProjectChatChanges
