#include "shared/ui-kit/SwiftUIWindowHost.h"

#include "shared/config/PresentMainWindow.h"
#include "shared/ui-kit/ScreenCentring.h"

#include <QEvent>
#include <QVBoxLayout>
#include <QWidget>

namespace quorvel {

SwiftUIWindowHost::SwiftUIWindowHost(QObject *parent) : QObject(parent) {}

SwiftUIWindowHost::~SwiftUIWindowHost() { closeWindow(); }

void SwiftUIWindowHost::present(const QString &title, QSize size, QWidget *content)
{
    const bool isNew = !m_window;
    if (isNew) {
        // Owned by the host, not by the owner's widgets: the window outlives a rebuild of them.
        auto *window = new QWidget(nullptr, Qt::Window);
        window->setAttribute(Qt::WA_DeleteOnClose);
        new QVBoxLayout(window);
        window->layout()->setContentsMargins(0, 0, 0, 0);
        setWindow(window);
    }
    // The old content goes with the new one's arrival.
    while (QLayoutItem *item = m_window->layout()->takeAt(0)) {
        if (QWidget *old = item->widget())
            old->deleteLater();
        delete item;
    }
    m_window->layout()->addWidget(content);
    m_window->setWindowTitle(title);
    m_window->resize(size);
    if (isNew)
        centreOnScreen(*m_window);
    // Shown the way every window of the application is: off screen and invisible in a hidden
    // test run.
    presentMainWindow(*m_window);
}

void SwiftUIWindowHost::setWindow(QWidget *window)
{
    m_window = window;
    if (window)
        observe(window);
}

void SwiftUIWindowHost::observe(QWidget *window)
{
    window->removeEventFilter(this);
    window->installEventFilter(this);
}

void SwiftUIWindowHost::windowWillClose(const QObject *window)
{
    if (window && window == m_window)
        m_window = nullptr;
}

void SwiftUIWindowHost::closeWindow()
{
    if (QWidget *window = m_window) {
        m_window = nullptr;
        window->removeEventFilter(this);
        window->close();
    }
}

bool SwiftUIWindowHost::eventFilter(QObject *watched, QEvent *event)
{
    // Closed by the user: forgotten, so the next request makes a new centred window.
    if (event->type() == QEvent::Close && watched->isWidgetType())
        windowWillClose(watched);
    return QObject::eventFilter(watched, event);
}

} // namespace quorvel
