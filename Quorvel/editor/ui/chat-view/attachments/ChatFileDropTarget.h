#pragma once

// Makes a chat widget take drops of local files: a drag that carries a file URL is accepted, and
// on the turn after the drop the handler gets the drop's file URLs in drop order, other addresses
// left out, so the drop ends at once whatever the handler does with the files. A drag that carries
// no local file is refused.

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>

class QMimeData;
class QWidget;

namespace quorvel {

class ChatFileDropTarget : public QObject {
public:
    ChatFileDropTarget(QWidget *target, std::function<void(QList<QUrl>)> onDrop);

    // The local file URLs `data` carries, in its order.
    static QList<QUrl> localFileURLs(const QMimeData *data);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void(QList<QUrl>)> m_onDrop;
};

} // namespace quorvel
