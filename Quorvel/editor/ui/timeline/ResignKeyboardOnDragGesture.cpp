#include "Quorvel/editor/ui/timeline/ResignKeyboardOnDragGesture.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QChildEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWidget>

#include <cmath>

namespace quorvel {

namespace {

// The one-line fields whose editing a window ends: a button, a list or a multi-line editor keeps
// its focus through a drag.
bool isTextField(const QWidget *widget)
{
    if (qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget))
        return true;
    const auto *combo = qobject_cast<const QComboBox *>(widget);
    return combo && combo->isEditable();
}

} // namespace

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
                // The key window, whichever it is, ends the editing of its field.
                if (QWidget *key = QApplication::activeWindow())
                    if (QWidget *focused = key->focusWidget(); isTextField(focused))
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
