#include "Quorvel/editor/services/chat-store/ChatBackendSwapState.h"

namespace quorvel {

ChatBackendSwapState &ChatBackendSwapState::shared()
{
    static ChatBackendSwapState *instance = new ChatBackendSwapState;
    return *instance; // never destroyed: observers may outlive any owner
}

void ChatBackendSwapState::setSwapping(bool swapping)
{
    if (m_isSwapping == swapping)
        return;
    m_isSwapping = swapping;
    emit isSwappingChanged();
}

} // namespace quorvel
