#pragma once

#include "shared/workspace/Project.h"

#include <QDateTime>
#include <QUuid>

// The edits of a project's chat threads that the chat store and the view model hand to the
// project mutations. None of the message edits changes a thread's `updatedAt`.
namespace quorvel::ProjectChatEdits {

// Keeps the active thread among the inactive ones when it holds messages (an empty one is
// dropped) and makes a new "New chat" thread the active one. The thread order is not touched.
void startNewChatThread(Project &project, const QDateTime &now = QDateTime::currentDateTimeUtc());
// Replaces the active thread's first message with the same id, else appends it.
void upsertMessageInActiveThread(Project &project, const ChatMessageModel &message);
// Appends to the thread with that id (active or inactive); nothing when no thread has it.
void appendMessage(Project &project, const ChatMessageModel &message, const QUuid &threadID);
// Replaces or appends in the thread with that id; nothing when no thread has it.
void upsertMessage(Project &project, const ChatMessageModel &message, const QUuid &threadID);
// Stars the asset, or unstars it when it was starred.
void toggleStar(Project &project, const QUuid &assetKey);

} // namespace quorvel::ProjectChatEdits
