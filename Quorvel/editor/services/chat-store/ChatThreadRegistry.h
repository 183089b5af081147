#pragma once

#include "platform/foundation/NonEmptyTrimmed.h"

#include "shared/protocol/ChatModels.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// The records of the chat store's thread registry: one light header per thread for the tabs and
// one working state per thread that runs stream into.
namespace quorvel {

// A project holds at most this many chat threads, the active one included.
inline constexpr int maxChatThreadsPerProject = 8;

inline const QString newChatThreadTitle = QStringLiteral("New chat");

enum class ChatReasoningEffortOption { low, high };
QString toRaw(ChatReasoningEffortOption effort);
// Only the exact texts "low" and "high".
std::optional<ChatReasoningEffortOption> chatReasoningEffortFromRaw(const QString &raw);

struct ThreadHeader {
    QUuid id;
    QString title;
    QDateTime createdAt;
    QDateTime updatedAt;
    // The only record that a run of the thread is in progress.
    bool isBusy = false;

    bool operator==(const ThreadHeader &) const = default;
};

// The working state of one thread. It lives in the registry's active slot or among its background
// threads, and changes only through ChatThreads (in place only for a streamed reply).
struct ThreadEphemeralState {
    ChatThreadModel thread;
    QString chatInput;
    QString streamingLabel;
    QString streamingThought;
    QString streamingThoughtRaw;
    std::optional<QUuid> streamingAssistantMessageId;
    std::optional<QString> currentRequestId;
    std::optional<QUuid> activeRunToken;
    bool didReceiveFinalEventForActiveRun = false;
    std::optional<QString> queuedMessage;

    static ThreadEphemeralState fresh(const ChatThreadModel &thread) { return {.thread = thread}; }

    // Every field a run sets goes back to rest; input, follow-up and messages stay.
    void endRun();
    // The agent's whole thought so far: the raw text kept, at most four recent lines shown.
    void setThought(const QString &raw);

    bool operator==(const ThreadEphemeralState &) const = default;
};

// The thought as shown: the raw text split at "\n", empty pieces dropped (a piece of spaces
// stays), the last four kept and joined with "\n".
QString displayedThought(const QString &raw);

// The title a thread's first message gives it: its first 50 characters, with "..." when longer.
QString firstMessageTitle(const QString &source);

// A title the agent hands out by default, never taken over: blank, "Quorvel Session", "New chat",
// or beginning "New session - " or "Child session - " (after trimming, case kept).
bool isDefaultAgentTitle(const QString &title);

// A session id that a Claude Code or Cursor backend reports before its tool named the session.
bool isPlaceholderSessionId(const QString &sessionId);

// "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"
QString threadIdText(const QUuid &id);

} // namespace quorvel
