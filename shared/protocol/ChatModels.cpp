/*
 * Classifies the error that ended a turn, hashes messages and threads, and tells whether a chat
 * has begun. The thread hash folds in the hash of each message, in list order, so a field added to
 * either record's equality need not join the hash, but a hashed field must stay part of equality.
 */
#include "shared/protocol/ChatModels.h"

#include "platform/foundation/CancelledError.h"

#include <QHashFunctions>

#include <algorithm>

namespace quorvel {

ChatInterruptionStatus interruptionStatusForTurnError(const std::exception &error)
{
    // The pointer form of the cast yields null on a mismatch instead of throwing; types derived
    // from CancelledError match too.
    return dynamic_cast<const CancelledError *>(&error) ? ChatInterruptionStatus::interrupted
                                                        : ChatInterruptionStatus::failed;
}

ChatInterruptionStatus interruptionStatusForTurnError(const std::exception_ptr &error)
{
    try {
        // Rethrowing a null exception_ptr is undefined behaviour, so a null one skips the throw
        // and ends as failed.
        if (error)
            std::rethrow_exception(error);
    } catch (const CancelledError &) {
        return ChatInterruptionStatus::interrupted;
    } catch (...) {
    }
    return ChatInterruptionStatus::failed;
}

size_t qHash(const ChatMessageModel &message, size_t seed)
{
    return qHashMulti(seed, message.id, int(message.role), message.text, message.timestamp,
                      int(message.interruptionStatus));
}

size_t qHash(const ChatThreadModel &thread, size_t seed)
{
    // An absent session hashes apart from an empty one, as equality tells them apart.
    return qHashMulti(seed, thread.id, thread.title, thread.createdAt, thread.updatedAt,
                      qHashRange(thread.messages.cbegin(), thread.messages.cend(), seed),
                      thread.openCodeSessionId.has_value(), thread.openCodeSessionId.value_or(QString()),
                      thread.openCodeParentSessionId.has_value(), thread.openCodeParentSessionId.value_or(QString()));
}

bool ChatThreadModel::hasChatBegun() const
{
    // An empty list gives false.
    return std::any_of(messages.cbegin(), messages.cend(), [](const ChatMessageModel &message) {
        return message.role == ChatRoleModel::user || message.role == ChatRoleModel::assistant;
    });
}

} // namespace quorvel
