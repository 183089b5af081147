#pragma once

#include "Quorvel/editor/services/chat-store/ChatThreadChromeState.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

// The terminal tabs in display order, the active one and the number of the next new tab.
// Confined to the UI thread; `changed` fires after every change of the tabs or the active tab.
// Nothing is saved: tabs live as long as the store.
class TerminalTabStore : public QObject {
    Q_OBJECT
public:
    static constexpr int tabLimit = 8;

    struct Tab {
        QUuid id;
        QString title;
        QDateTime createdAt;
        friend bool operator==(const Tab &, const Tab &) = default;
    };

    // An empty store whose first tab will be "Terminal <firstTabNumber>".
    explicit TerminalTabStore(int firstTabNumber = 1, QObject *parent = nullptr);

    const QList<Tab> &tabs() const { return m_tabs; }
    std::optional<QUuid> activeTabId() const { return m_activeTabId; }
    int nextTabNumber() const { return m_nextTabNumber; }

    std::optional<QUuid> createTab();
    void switchToTab(const QUuid &id);
    // The ids are taken by value: a caller may pass one read from tabs(), which a close changes.
    std::optional<QUuid> closeTab(QUuid id);
    QList<QUuid> closeOtherTabs(QUuid keeping);
    QList<QUuid> closeTabsToRight(QUuid of);
    void renameTab(const QUuid &id, const QString &title);
    // Moves the dragged tab into the target's place: after it when moving right, before it when left.
    void moveTab(const QUuid &dragged, const QUuid &target);

    QList<ChatThreadChromeState::Item> chromeItems() const;

signals:
    void changed();

private:
    qsizetype indexOf(const QUuid &id) const;

    QList<Tab> m_tabs;
    std::optional<QUuid> m_activeTabId;
    int m_nextTabNumber;
};

} // namespace quorvel
