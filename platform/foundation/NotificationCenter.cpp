/*
 * Keeps observers in the order they were added and calls the matching ones on the posting thread.
 * One mutex guards the list and the token counter.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

namespace quorvel {

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString &name, Observer observer, QObject *context)
{
    std::lock_guard lock(m_mutex);
    const Token token = m_nextToken++;
    // hasContext is stored because a null QPointer alone cannot tell a destroyed context from one
    // never given.
    m_entries.push_back(Entry{token, name, std::move(observer), context != nullptr, QPointer<QObject>(context)});
    return token;
}

void NotificationCenter::removeObserver(Token token)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [token](const Entry &entry) { return entry.token == token; });
}

void NotificationCenter::post(const QString &name, const QVariantMap &userInfo)
{
    // Observers run outside the lock so they may add or remove observers or post again.
    std::vector<Observer> matching;
    {
        std::lock_guard lock(m_mutex);
        // Observers of destroyed contexts are removed here, at the next post of whatever name.
        std::erase_if(m_entries, [](const Entry &entry) { return entry.hasContext && entry.context.isNull(); });
        for (const Entry &entry : m_entries) {
            if (entry.name.isEmpty() || entry.name == name)
                matching.push_back(entry.observer);
        }
    }
    // The list is settled by now: an observer removed by an earlier callback still runs, and one
    // just added does not.
    for (const Observer &observer : matching)
        observer(name, userInfo);
}

} // namespace quorvel
