#include "Quorvel/editor/ui/editor-page/EditorKeyMonitor.h"

#include <QApplication>
#include <QKeyEvent>

namespace quorvel {

namespace {

int liveKeyMonitors = 0;

} // namespace

EditorKeyMonitor::EditorKeyMonitor(QWidget *page, Handler handler) : m_page(page), m_handler(std::move(handler))
{
    qApp->installEventFilter(this);
    ++liveKeyMonitors;
}

EditorKeyMonitor::~EditorKeyMonitor()
{
    if (qApp)
        qApp->removeEventFilter(this);
    --liveKeyMonitors;
}

int EditorKeyMonitor::installedCount()
{
    return liveKeyMonitors;
}

bool EditorKeyMonitor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease
        && event->type() != QEvent::ShortcutOverride)
        return false;
    auto *target = qobject_cast<QWidget *>(watched);
    if (!target || !m_page || target->window() != m_page->window())
        return false;
    // A key event the receiver ignores travels on to its parents and passes this filter again:
    // it is offered only at its first receiver.
    QWidget *focus = QApplication::focusWidget();
    if (focus ? target != focus : !target->isWindow())
        return false;
    return m_handler(static_cast<QKeyEvent *>(event));
}

} // namespace quorvel
