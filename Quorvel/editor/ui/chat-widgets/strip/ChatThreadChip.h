#pragma once

#include "Quorvel/editor/ui/chat-widgets/strip/ChatThreadStrip.h"
#include "shared/ui-kit/KitAnimation.h"

#include <QFrame>
#include <QPushButton>
#include <QPointer>

class QLabel;

namespace quorvel {

class ChatThreadChipPopover;

// The compact thread switcher: a chip naming the active thread that opens a list of every thread
// with the same actions as the full-width tab bar. It owns no threads: the host hands it new
// inputs after every change (an open list shows them at once). Choosing a row or the new-thread
// row closes the list after the host's callback; rename and the close actions leave it open.
class ChatThreadChip : public QPushButton {
    Q_OBJECT
public:
    explicit ChatThreadChip(ChatThreadStripInputs inputs = {}, QWidget *parent = nullptr);
    ~ChatThreadChip() override;

    void setInputs(ChatThreadStripInputs inputs);
    const ChatThreadStripInputs &inputs() const { return m_inputs; }

    // The title shown: the active thread's, or "Chat" when none is active.
    QString titleText() const;
    // The number of threads beside the title, shown only from two threads on.
    QString countText() const;
    bool showsUnseenDot() const;

    bool isPopoverShown() const;
    void showPopover();
    // The open list, for hosts and tests that drive it; null while closed.
    ChatThreadChipPopover *popover() const { return m_popover; }
    // 0 at rest, 1 hovered: the plate, the title's ink and the chevron ease over 0.12 s.
    double hoverProgress() const { return m_hover.value(); }
    // The label's rounded plate: inset 6 at the sides, as tall as the label and its 4-point
    // padding, centred in the chip's 40; it is also the chip's hit and hover area.
    QRectF plateRect() const;

protected:
    bool hitButton(const QPoint &position) const override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void updateLabel();
    void setHovered(bool hovered);
    // The colours that follow the hover, at the hover's current point.
    void applyHoverLook();

    ChatThreadStripInputs m_inputs;
    bool m_isChipHovered = false;
    QWidget *m_busy;
    QLabel *m_title;
    QLabel *m_count;
    QLabel *m_chevron;
    QWidget *m_dot;
    QPointer<ChatThreadChipPopover> m_popover;
    AnimatedValue m_hover;
    FrameTicker *m_hoverFrames;
};

// The chip's list of threads, then a divider and the new-thread row.
class ChatThreadChipPopover : public QFrame {
    Q_OBJECT
public:
    ChatThreadChipPopover(const ChatThreadStripInputs &inputs, std::function<void()> close, QWidget *parent);
    void setInputs(const ChatThreadStripInputs &inputs);

    // One button per thread, in order; each carries the thread's id in the "threadId" property.
    QList<QPushButton *> rows() const { return m_rows; }
    QPushButton *newThreadRow() const { return m_newThread; }
    // The context menu of the row at `index`, filled as it would open.
    void fillRowMenu(QMenu &menu, qsizetype index) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // A closed list forgets the row under the pointer: it opens again with none hovered.
    void hideEvent(QHideEvent *event) override;

private:
    void rebuild();

    ChatThreadStripInputs m_inputs;
    std::function<void()> m_close;
    std::optional<QUuid> m_hoveredThreadId;
    QWidget *m_list;
    QList<QPushButton *> m_rows;
    QPushButton *m_newThread;
};

} // namespace quorvel
