/*
 * Watches a widget through an event filter and writes its enter and leave events to a binding.
 */
#include "Quorvel/editor/ui/chrome/HoverStateModifier.h"

#include <QEvent>
#include <QWidget>

namespace quorvel {

HoverStateModifier::HoverStateModifier(QWidget *view, Binding<bool> isHovering)
    : QObject(view)
    , m_view(view)
    , m_isHovering(std::move(isHovering))
{
    view->installEventFilter(this);
}

bool HoverStateModifier::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && m_isHovering.set) {
        if (event->type() == QEvent::Enter)
            m_isHovering.set(true);
        else if (event->type() == QEvent::Leave)
            m_isHovering.set(false);
    }
    // The base filter returns false, so the view still receives the event itself.
    return QObject::eventFilter(watched, event);
}

} // namespace quorvel
