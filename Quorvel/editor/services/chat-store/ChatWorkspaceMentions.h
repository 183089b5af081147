#pragma once

#include "Quorvel/editor/services/chat-store/ChatViewStates.h"

#include "platform/foundation/TaskScope.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// The text documents of the open project's workspace ("docs" and "scripts") as composer
// mentions: scanned off the main thread, kept for one project and folder at a time, and never
// shown for another. Main thread only.
class ChatWorkspaceMentions {
public:
    struct Key {
        QUuid projectId;
        QString workspace; // standardized
    };
    // The open project and its workspace folder; none without either.
    using CurrentKey = std::function<std::optional<Key>()>;

    // `itemsChanged` runs when the kept items change (the composer's mentions follow them).
    ChatWorkspaceMentions(CurrentKey currentKey, std::function<void()> itemsChanged);
    ~ChatWorkspaceMentions();
    ChatWorkspaceMentions(const ChatWorkspaceMentions &) = delete;
    ChatWorkspaceMentions &operator=(const ChatWorkspaceMentions &) = delete;

    // Blocking file-system walk of "docs" and "scripts"; callable off the main thread.
    static QList<MentionItem> buildItems(const QUuid &projectId, const QString &workspace);
    static bool itemsMatch(const QList<MentionItem> &a, const QList<MentionItem> &b);

    // Scans the open project's workspace again; without `force`, a scan of the same project and
    // folder already running is left to finish.
    void refresh(bool force);
    // Forgets the items and any scan under way (a scan's late result is dropped).
    void reset();
    // The kept items when they belong to that project and folder, else none.
    QList<MentionItem> itemsFor(const QUuid &projectId, const std::optional<QString> &workspace) const;
    const QList<MentionItem> &cachedItems() const { return m_items; }
    bool isScanning() const { return m_refreshToken && m_scanRunning; }

private:
    QCoro::Task<> awaitScan(QUuid token, QUuid projectId, QString folder);

    CurrentKey m_currentKey;
    std::function<void()> m_itemsChanged;
    QList<MentionItem> m_items;
    std::optional<QUuid> m_projectId;
    std::optional<QString> m_workspace;
    std::optional<QUuid> m_refreshToken;
    bool m_scanRunning = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Last: a scan's wait ends before the members it reads go.
    TaskScope m_tasks{QStringLiteral("ChatWorkspaceMentions")};
};

} // namespace quorvel
