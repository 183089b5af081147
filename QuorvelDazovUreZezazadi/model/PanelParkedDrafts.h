#pragma once

// The composer's drafts parked per chat while another chat is shown, and the draft parked for
// the chat shown when a new chat is being created: the new chat's first view parks the (empty)
// composer again, and that must not replace what the user had typed.

#include <QHash>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

class PanelParkedDrafts {
public:
    const QHash<QUuid, QString> &draftTextByThreadID() const { return m_draftTextByThreadID; }
    bool didParkDraftForPendingThreadCreate() const { return m_didParkDraftForPendingThreadCreate; }
    // The parked draft of the chat; none when nothing is parked for it (or there is no chat).
    std::optional<QString> draftTextForThread(const std::optional<QUuid> &threadID) const;

    // Parks the composer's text as its chat is left. The first park after a create's keeps the
    // create's draft unless the composer holds text again.
    void parkDraft(const QUuid &threadID, const QString &text);
    void parkForPendingThreadCreate(const QUuid &threadID, const QString &text);
    // The create failed: the next park is an ordinary one.
    void endPendingThreadCreate() { m_didParkDraftForPendingThreadCreate = false; }
    void forget(const QUuid &threadID) { m_draftTextByThreadID.remove(threadID); }

private:
    QHash<QUuid, QString> m_draftTextByThreadID;
    bool m_didParkDraftForPendingThreadCreate = false;
};

} // namespace quorvel
