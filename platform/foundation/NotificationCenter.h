#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <mutex>
#include <vector>

namespace quorvel {

// The in-process notification hub (the "default notification center"): components announce
// named events without knowing who listens. Observers run synchronously on the posting thread,
// in the order they were added; an observer tied to a context object is dropped once that
// object is destroyed. Cross-process notifications are platform/notify's, not this one's.
class NotificationCenter {
public:
    using Observer = std::function<void(const QString &name, const QVariantMap &userInfo)>;
    using Token = quint64;

    static NotificationCenter &defaultCenter();

    // Observe one name; an empty name observes every notification.
    Token addObserver(const QString &name, Observer observer, QObject *context = nullptr);
    void removeObserver(Token token);

    void post(const QString &name, const QVariantMap &userInfo = {});

private:
    struct Entry {
        Token token;
        QString name;
        Observer observer;
        bool hasContext;
        QPointer<QObject> context;
    };

    std::mutex m_mutex;
    std::vector<Entry> m_entries;
    Token m_nextToken = 1;
};

} // namespace quorvel
