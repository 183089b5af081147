#include "QuorvelDazovUreZezazadi/views/QuorvelFCPFilesWindowHost.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace quorvel {

QuorvelFCPFilesWindowHost::QuorvelFCPFilesWindowHost(QObject *parent) : QObject(parent) {}

QuorvelFCPFilesWindowHost::~QuorvelFCPFilesWindowHost() { closeWindow(); }

void QuorvelFCPFilesWindowHost::showPreview(const QString &title, QSize size, QWidget *content)
{
    const bool isNew = !m_window;
    if (isNew) {
        // Owned by the host, not by the pane's widgets: the window outlives a pane rebuild.
        m_window = new QWidget(nullptr, Qt::Window);
        m_window->setAttribute(Qt::WA_DeleteOnClose);
        new QVBoxLayout(m_window);
        m_window->layout()->setContentsMargins(0, 0, 0, 0);
        m_window->installEventFilter(this);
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
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            m_window->move(screen->availableGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void QuorvelFCPFilesWindowHost::closeWindow()
{
    if (QWidget *window = m_window) {
        m_window = nullptr;
        window->removeEventFilter(this);
        window->close();
    }
}

bool QuorvelFCPFilesWindowHost::eventFilter(QObject *watched, QEvent *event)
{
    // Closed by the user: forgotten, so the next preview makes a new centred window.
    if (event->type() == QEvent::Close && watched == m_window)
        m_window = nullptr;
    return QObject::eventFilter(watched, event);
}

} // namespace quorvel
