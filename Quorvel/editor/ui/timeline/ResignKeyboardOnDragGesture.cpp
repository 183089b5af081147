#include "Quorvel/editor/ui/timeline/ResignKeyboardOnDragGesture.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <QWidget>

#include <cmath>

namespace quorvel {

ResignKeyboardOnDragGesture *ResignKeyboardOnDragGesture::install(QWidget *content)
{
    return new ResignKeyboardOnDragGesture(content);
}

ResignKeyboardOnDragGesture::ResignKeyboardOnDragGesture(QWidget *content)
    : QObject(content)
    , m_content(content)
{
    watch(content);
}

// Children added later are watched too, so a press anywhere inside the content counts.
void ResignKeyboardOnDragGesture::watch(QObject *object)
{
    object->installEventFilter(this);
    for (QObject *child : object->children())
        if (child->isWidgetType())
            watch(child);
}

bool ResignKeyboardOnDragGesture::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
        if (QObject *child = static_cast<QChildEvent *>(event)->child(); child && child->isWidgetType())
            watch(child);
        break;
    // The second press of a double click comes as a double click: a drag may start from it too.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        m_pressAt = static_cast<QMouseEvent *>(event)->globalPosition();
        break;
    case QEvent::MouseMove:
        if (m_pressAt && (static_cast<QMouseEvent *>(event)->buttons() & Qt::LeftButton)) {
            const QPointF moved = static_cast<QMouseEvent *>(event)->globalPosition() - *m_pressAt;
            if (std::hypot(moved.x(), moved.y()) >= minimumDistance) {
                // The window's editing ends for any field, as the key window's endEditing does.
                if (QWidget *focused = m_content->window()->focusWidget())
                    focused->clearFocus();
            }
        }
        break;
    case QEvent::MouseButtonRelease:
        m_pressAt.reset();
        break;
    default:
        break;
    }
    Q_UNUSED(watched);
    return false;
}

} // namespace quorvel
