#pragma once

// A process-wide evicting cache keyed by exact text: bounded by a count of entries and by a total
// cost, the keys' length in UTF-16 code units (at least 1 each). The least recently used entries
// go first; an entry that alone costs more than the whole limit is not kept. Safe from any thread.

#include <QHash>
#include <QString>

#include <list>
#include <memory>
#include <mutex>

namespace quorvel {

template <class Value>
class MarkdownTextCache {
public:
    MarkdownTextCache(qsizetype countLimit, qsizetype totalCostLimit)
        : m_countLimit(countLimit)
        , m_totalCostLimit(totalCostLimit)
    {
    }

    std::shared_ptr<const Value> find(const QString &key)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.find(key);
        if (it == m_entries.end())
            return nullptr;
        m_order.splice(m_order.begin(), m_order, it->position);
        return it->value;
    }

    void store(const QString &key, std::shared_ptr<const Value> value)
    {
        const qsizetype cost = qMax<qsizetype>(1, key.size());
        std::lock_guard lock(m_mutex);
        if (const auto it = m_entries.find(key); it != m_entries.end()) {
            m_totalCost -= it->cost;
            m_order.erase(it->position);
            m_entries.erase(it);
        }
        if (cost > m_totalCostLimit)
            return;
        while (!m_order.empty() && (qsizetype(m_entries.size()) >= m_countLimit || m_totalCost + cost > m_totalCostLimit)) {
            const auto oldest = m_entries.find(m_order.back());
            m_totalCost -= oldest->cost;
            m_entries.erase(oldest);
            m_order.pop_back();
        }
        m_order.push_front(key);
        m_entries.insert(key, Entry{std::move(value), cost, m_order.begin()});
        m_totalCost += cost;
    }

    qsizetype count() const
    {
        std::lock_guard lock(m_mutex);
        return m_entries.size();
    }
    qsizetype totalCost() const
    {
        std::lock_guard lock(m_mutex);
        return m_totalCost;
    }

private:
    struct Entry {
        std::shared_ptr<const Value> value;
        qsizetype cost = 1;
        typename std::list<QString>::iterator position;
    };

    const qsizetype m_countLimit;
    const qsizetype m_totalCostLimit;
    mutable std::mutex m_mutex;
    std::list<QString> m_order; // most recently used first
    QHash<QString, Entry> m_entries;
    qsizetype m_totalCost = 0;
};

} // namespace quorvel
