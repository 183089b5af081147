/*
 * Each value is stored before its own signal fires, but a directly connected slot on itemsChanged
 * still reads the previous active thread id.
 */
#include "Quorvel/editor/services/chat-store/ChatThreadChromeState.h"

namespace quorvel {

void ChatThreadChromeState::update(const QList<Item> &items, const std::optional<QUuid> &activeThreadId)
{
    if (m_items != items) {
        m_items = items;
        emit itemsChanged();
    }
    if (m_activeThreadId != activeThreadId) {
        m_activeThreadId = activeThreadId;
        emit activeThreadIdChanged();
    }
}

} // namespace quorvel
