/*
 * Watches a widget's drag and drop events through an event filter and passes the local file URLs
 * to a callback. The widget is also the parent, so the filter goes when the widget does.
 */
#include "Quorvel/editor/ui/chat-view/attachments/ChatFileDropTarget.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QWidget>

namespace quorvel {

ChatFileDropTarget::ChatFileDropTarget(QWidget *target, std::function<void(QList<QUrl>)> onDrop)
    : QObject(target), m_onDrop(std::move(onDrop))
{
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

QList<QUrl> ChatFileDropTarget::localFileURLs(const QMimeData *data)
{
    QList<QUrl> urls;
    if (!data)
        return urls;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            urls.append(url);
    return urls;
}

bool ChatFileDropTarget::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (localFileURLs(drag->mimeData()).isEmpty())
            drag->ignore();
        else
            drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QList<QUrl> urls = localFileURLs(drop->mimeData());
        if (urls.isEmpty())
            return true;
        drop->acceptProposedAction();
        // The URLs are captured by value because the event's data may be gone by the next turn;
        // with this as context, the call is dropped if the object dies first.
        QTimer::singleShot(0, this, [this, urls] {
            if (m_onDrop)
                m_onDrop(urls);
        });
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace quorvel
