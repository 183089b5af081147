/*
 * Keeps one draft per chat in a hash, plus a one-shot flag that parkForPendingThreadCreate raises
 * and the next parkDraft consumes, whichever chat that call names.
 */
#include "QuorvelDazovUreZezazadi/model/PanelParkedDrafts.h"

namespace quorvel {

std::optional<QString> PanelParkedDrafts::draftTextForThread(const std::optional<QUuid> &threadID) const
{
    if (!threadID)
        return std::nullopt;
    const auto found = m_draftTextByThreadID.constFind(*threadID);
    if (found == m_draftTextByThreadID.constEnd())
        return std::nullopt;
    return *found;
}

void PanelParkedDrafts::parkDraft(const QUuid &threadID, const QString &text)
{
    if (m_didParkDraftForPendingThreadCreate) {
        m_didParkDraftForPendingThreadCreate = false;
        // Returning here leaves the stored draft intact. Without the flag, an empty text
        // overwrites the chat's draft and stays present as an empty string.
        if (text.isEmpty())
            return;
    }
    m_draftTextByThreadID.insert(threadID, text);
}

void PanelParkedDrafts::parkForPendingThreadCreate(const QUuid &threadID, const QString &text)
{
    m_draftTextByThreadID.insert(threadID, text);
    m_didParkDraftForPendingThreadCreate = true;
}

} // namespace quorvel
