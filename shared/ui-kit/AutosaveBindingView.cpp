#include "shared/ui-kit/AutosaveBindingView.h"

#include "shared/config/FeatureFlags.h"
#include "shared/config/StableWindowAutosave.h"

#include <QEvent>

namespace quorvel::StableWindowAutosaveInstaller {

AutosaveBindingView::AutosaveBindingView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
}

bool AutosaveBindingView::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange)
        movedToWindow();
    return handled;
}

void AutosaveBindingView::movedToWindow()
{
    QWidget *window = parentWidget() ? this->window() : nullptr;
    if (window != m_window) {
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = window;
        if (window)
            window->installEventFilter(this);
    }
    if (!window)
        return;
    const bool hadName = FrameAutosaveNames::name(window) == m_desiredAutosaveName;
    bindAutosaveName(window, window->windowTitle(), m_desiredAutosaveName);
    // A window that takes the name now opens where the last window of that name was.
    if (!hadName && ownsName()) {
        if (const std::optional<QRect> frame = FrameAutosaveNames::savedFrame(m_desiredAutosaveName)) {
            window->move(frame->topLeft());
            window->resize(frame->size());
        }
    }
}

bool AutosaveBindingView::ownsName() const
{
    return m_window && !m_desiredAutosaveName.isEmpty() && FrameAutosaveNames::name(m_window) == m_desiredAutosaveName;
}

bool AutosaveBindingView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            keepFrameSoon();
            break;
        case QEvent::Close:
        case QEvent::Hide:
            keepFrame();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// A drag moves the window many times a second: its frame is kept once the events of that turn
// of the event loop have run.
void AutosaveBindingView::keepFrameSoon()
{
    if (m_keepPending)
        return;
    m_keepPending = true;
    QMetaObject::invokeMethod(this, [this] { keepFrame(); }, Qt::QueuedConnection);
}

void AutosaveBindingView::keepFrame()
{
    m_keepPending = false;
    // A hidden test run parks its windows far off screen: that is no place to open at later. A
    // maximized or full-screen window keeps the frame it had before.
    if (!ownsName() || FeatureFlags::isHiddenTestRun() || !m_window->isVisible()
        || (m_window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    FrameAutosaveNames::saveFrame(m_desiredAutosaveName, QRect(m_window->pos(), m_window->size()));
}

AutosaveBindingView *install(QWidget &window, const QString &name)
{
    auto *view = new AutosaveBindingView;
    view->setDesiredAutosaveName(name);
    view->setParent(&window);
    return view;
}

} // namespace quorvel::StableWindowAutosaveInstaller
