#include "shared/protocol/ChatModels.h"

#include "platform/foundation/CancelledError.h"

#include <algorithm>

namespace quorvel {

ChatInterruptionStatus interruptionStatusForTurnError(const std::exception &error)
{
    return dynamic_cast<const CancelledError *>(&error) ? ChatInterruptionStatus::interrupted
                                                        : ChatInterruptionStatus::failed;
}

ChatInterruptionStatus interruptionStatusForTurnError(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const CancelledError &) {
        return ChatInterruptionStatus::interrupted;
    } catch (...) {
    }
    return ChatInterruptionStatus::failed;
}

bool ChatThreadModel::hasChatBegun() const
{
    return std::any_of(messages.cbegin(), messages.cend(), [](const ChatMessageModel &message) {
        return message.role == ChatRoleModel::user || message.role == ChatRoleModel::assistant;
    });
}

} // namespace quorvel
