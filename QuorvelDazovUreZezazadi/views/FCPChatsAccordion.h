#pragma once

// The "Chats" section: a new-chat button in the header and a sideways row of chat cards that
// select, rename and close chats through the panel model.

#include "QuorvelDazovUreZezazadi/views/FCPAccordionShell.h"

#include <QHash>
#include <QPointer>
#include <QUuid>

namespace quorvel {

class FCPChatThreadCard;
class FCPPinnedHorizontalScroller;
class FCPStyledButton;
class QuorvelDazovUreZezazadiModel;

class FCPChatsAccordion : public FCPAccordionShell {
    Q_OBJECT
public:
    FCPChatsAccordion(QuorvelDazovUreZezazadiModel *model, FCPBinding<bool> isExpanded, FCPAccordionSurface surface,
                      QWidget *parent = nullptr);

    FCPStyledButton *newChatButton() const { return m_newChat; }
    QString newChatTooltip() const { return m_newChatTooltip; }
    QList<FCPChatThreadCard *> cards() const;

private:
    void rebuildCards();
    void refreshNewChat();

    QPointer<QuorvelDazovUreZezazadiModel> m_model;
    FCPStyledButton *m_newChat = nullptr;
    QString m_newChatTooltip;
    QObject *m_newChatTooltipModifier = nullptr;
    FCPPinnedHorizontalScroller *m_scroller = nullptr;
    // The thread each shown card stands for; a null id for the placeholder.
    QHash<FCPChatThreadCard *, QUuid> m_cardThreads;
};

} // namespace quorvel
