#pragma once

// Drives a tab of a thread tab bar with the mouse as a user does: press, moves and release,
// with the moves given in the tab row's coordinates and delivered to the pressed tab, as the
// pointer grab of a real press delivers them.

#include "Quorvel/editor/ui/chat-widgets/strip/ChatThreadTabBar.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>

namespace quorvel::testing {

class TabDragDriver {
public:
    // `fromDoubleClick`: the drag starts at the second press of a double click, which a window
    // delivers as a click and then a double click.
    TabDragDriver(ChatThreadTabBar &bar, const QUuid &thread, bool fromDoubleClick = false)
        : m_bar(bar), m_tab(bar.tab(thread))
    {
        m_start = bar.tabFrames().value(thread).center();
        send(QEvent::MouseButtonPress, m_start, Qt::LeftButton);
        if (fromDoubleClick) {
            send(QEvent::MouseButtonRelease, m_start, Qt::NoButton);
            send(QEvent::MouseButtonDblClick, m_start, Qt::LeftButton);
        }
    }
    // Moves the pointer to `dx` right of where it was pressed.
    void moveBy(double dx) { send(QEvent::MouseMove, m_start + QPointF(dx, 0), Qt::LeftButton); }
    void release(double dx) { send(QEvent::MouseButtonRelease, m_start + QPointF(dx, 0), Qt::NoButton); }
    QPointF start() const { return m_start; }

private:
    void send(QEvent::Type type, QPointF inRow, Qt::MouseButtons buttons)
    {
        if (!m_tab)
            return; // the tab went with its thread; the pointer's events go nowhere
        const QPointF local = m_tab->mapFrom(m_bar.tabRow(), inRow);
        const QPointF global = m_bar.tabRow()->mapToGlobal(inRow);
        QMouseEvent event(type, local, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(m_tab, &event);
    }

    ChatThreadTabBar &m_bar;
    QPointer<ChatThreadTab> m_tab;
    QPointF m_start;
};

} // namespace quorvel::testing
