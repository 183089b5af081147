#pragma once

// The small card of one chat thread in the chats accordion's strip: a click selects the thread;
// a close button on hover and a context menu rename or close it, with a confirmation before a
// single thread is closed.

#include "QuorvelDazovUreZezazadi/views/FCPThreadCardRules.h"

#include <QWidget>

#include <functional>
#include <memory>

class QMenu;
class QMessageBox;

namespace quorvel {

class ConfirmationDialogModifier;
class FCPStyledButton;
class HoverTooltipModifier;
class ShadowUnderlay;

struct FCPChatThreadCardActions {
    std::function<void()> onSelect;
    std::function<void()> onRename;
    std::function<void()> onClose;
    std::function<void()> onCloseOthers;
    std::function<void()> onCloseToRight;
};

class FCPChatThreadCard : public QWidget {
    Q_OBJECT
public:
    FCPChatThreadCard(QString title, QString subtitle, FCPThreadCardFlags flags, FCPChatThreadCardActions actions,
                      QWidget *parent = nullptr);

    // A re-render of the same card: new texts and flags, the view state kept.
    void setCardState(QString title, QString subtitle, FCPThreadCardFlags flags);

    const QString &title() const { return m_title; }
    const FCPThreadCardFlags &flags() const { return m_flags; }
    bool isHovered() const { return m_isHovered; }
    bool isCloseButtonHovered() const { return m_isCloseButtonHovered; }
    bool isCloseConfirmationPresented() const { return m_isCloseConfirmationPresented; }
    bool isCloseButtonShown() const;
    QWidget *closeButton() const { return m_closeButton; }
    FCPStyledButton *cardButton() const { return m_cardButton; }
    QString tooltipText() const;

    // The context menu as it would open now.
    std::unique_ptr<QMenu> makeContextMenu();
    // The close confirmation while it is asked for; answering it closes it.
    std::unique_ptr<QMessageBox> makeCloseConfirmation();
    // Asks for the confirmation, as the close button and the "Close" entry do.
    void requestClose();

    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Face;
    void refresh();
    ConfirmationDialogModifier closeConfirmation();

    QString m_title;
    QString m_subtitle;
    FCPThreadCardFlags m_flags;
    FCPChatThreadCardActions m_actions;
    bool m_isHovered = false;
    bool m_isCloseButtonHovered = false;
    bool m_isCloseConfirmationPresented = false;
    bool m_wasClosable = false;
    Face *m_face;
    ShadowUnderlay *m_glow = nullptr; // the state's glow, round the card
    FCPStyledButton *m_cardButton;
    QWidget *m_closeButton;
    HoverTooltipModifier *m_tooltip = nullptr;
    QString m_tooltipText;
};

} // namespace quorvel
