#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

// The tab strip of the chat threads as the views draw it. The store copies its state in; each
// property is assigned only when it differs, so observers hear only of real changes.
class ChatThreadChromeState : public QObject {
    Q_OBJECT

public:
    // One entry of a tab strip: the chat's threads, or the terminal's tabs.
    struct Item {
        QUuid id;
        QString title;
        bool isBusy = false;
        bool isUnseen = false;
        std::optional<QString> modelSlug;

        friend bool operator==(const Item &, const Item &) = default;
    };

    using QObject::QObject;

    const QList<Item> &items() const { return m_items; }
    const std::optional<QUuid> &activeThreadId() const { return m_activeThreadId; }

    void update(const QList<Item> &items, const std::optional<QUuid> &activeThreadId);

signals:
    void itemsChanged();
    void activeThreadIdChanged();

private:
    QList<Item> m_items;
    std::optional<QUuid> m_activeThreadId;
};

} // namespace quorvel
