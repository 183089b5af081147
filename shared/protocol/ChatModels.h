#pragma once

// The chat message and thread values that the background agent, the panel and the
// desktop application share, with the one JSON form they all read and write.

#include "platform/foundation/StringEnum.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <exception>
#include <optional>

namespace quorvel {

enum class ChatRoleModel { user, assistant, system };
enum class ChatInterruptionStatus { healthy, interrupted, failed };
enum class ChatFeedbackSentimentModel { up, down };

} // namespace quorvel

template <> struct quorvel::coding::StringEnum<quorvel::ChatRoleModel> {
    static constexpr const char *typeName = "ChatRoleModel";
    static constexpr std::pair<ChatRoleModel, const char *> cases[] = {
        {ChatRoleModel::user, "user"}, {ChatRoleModel::assistant, "assistant"}, {ChatRoleModel::system, "system"}};
};

template <> struct quorvel::coding::StringEnum<quorvel::ChatInterruptionStatus> {
    static constexpr const char *typeName = "ChatInterruptionStatus";
    static constexpr std::pair<ChatInterruptionStatus, const char *> cases[] = {
        {ChatInterruptionStatus::healthy, "healthy"},
        {ChatInterruptionStatus::interrupted, "interrupted"},
        {ChatInterruptionStatus::failed, "failed"}};
};

template <> struct quorvel::coding::StringEnum<quorvel::ChatFeedbackSentimentModel> {
    static constexpr const char *typeName = "ChatFeedbackSentimentModel";
    static constexpr std::pair<ChatFeedbackSentimentModel, const char *> cases[] = {
        {ChatFeedbackSentimentModel::up, "up"}, {ChatFeedbackSentimentModel::down, "down"}};
};

namespace quorvel {

// The status to record on the message of a turn that ended with this error: interrupted
// for the cancellation of the running task itself, failed for anything else (an error
// that wraps a cancellation and a timeout included). Never healthy.
ChatInterruptionStatus interruptionStatusForTurnError(const std::exception &error);
ChatInterruptionStatus interruptionStatusForTurnError(const std::exception_ptr &error);

// The chat views draw an end-of-message marker under such a message.
constexpr bool showsTerminalMarker(ChatInterruptionStatus status)
{
    return status != ChatInterruptionStatus::healthy;
}

struct ChatMessageModel {
    QUuid id;
    ChatRoleModel role = ChatRoleModel::user;
    QString text;
    QDateTime timestamp;
    ChatInterruptionStatus interruptionStatus = ChatInterruptionStatus::healthy;

    // A healthy message writes no status key. Older files marked an interrupted turn
    // with "isInterrupted", which is read only when "interruptionStatus" is missing or
    // null and never written again.
    template <class C> void code(C &c)
    {
        c.required("id", id);
        c.required("role", role);
        c.required("text", text);
        c.required("timestamp", timestamp);
        if constexpr (C::decoding) {
            std::optional<ChatInterruptionStatus> status;
            c.optional("interruptionStatus", status);
            if (!status) {
                std::optional<bool> isInterrupted;
                c.optional("isInterrupted", isInterrupted);
                status = isInterrupted.value_or(false) ? ChatInterruptionStatus::interrupted
                                                       : ChatInterruptionStatus::healthy;
            }
            interruptionStatus = *status;
        } else if (interruptionStatus != ChatInterruptionStatus::healthy) {
            c.required("interruptionStatus", interruptionStatus);
        }
    }
    bool operator==(const ChatMessageModel &) const = default;
};

struct ChatThreadModel {
    QUuid id;
    QString title;
    QDateTime createdAt;
    QDateTime updatedAt;
    QList<ChatMessageModel> messages;
    std::optional<QString> openCodeSessionId;
    std::optional<QString> openCodeParentSessionId;

    // A user or assistant message has been exchanged; system messages do not count.
    bool hasChatBegun() const;

    template <class C> void code(C &c)
    {
        c.required("id", id);
        c.required("title", title);
        c.required("createdAt", createdAt);
        c.required("updatedAt", updatedAt);
        c.required("messages", messages);
        c.optional("openCodeSessionId", openCodeSessionId);
        c.optional("openCodeParentSessionId", openCodeParentSessionId);
    }

    bool operator==(const ChatThreadModel &) const = default;
};

// Over the same fields as equality, so equal records hash alike.
size_t qHash(const ChatMessageModel &message, size_t seed = 0);
size_t qHash(const ChatThreadModel &thread, size_t seed = 0);

} // namespace quorvel
