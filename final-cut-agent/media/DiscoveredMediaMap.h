#pragma once

#include "final-cut-agent/media/MediaDiscovery.h"

#include <QHash>
#include <QList>

namespace quorvel::QuorvelFCPMediaDiscoveryService {

// Records in first-seen key order, united as they arrive.
class DiscoveredMediaMap {
public:
    void unite(const QuorvelFCPDiscoveredMedia &media)
    {
        const QString key = discoveryKey(media);
        const auto found = m_index.constFind(key);
        if (found == m_index.constEnd()) {
            m_index.insert(key, m_records.size());
            m_records << media;
        } else {
            m_records[*found] = mergedEntry(m_records[*found], media);
        }
    }
    void replace(const QuorvelFCPDiscoveredMedia &media)
    {
        const QString key = discoveryKey(media);
        const auto found = m_index.constFind(key);
        if (found == m_index.constEnd()) {
            m_index.insert(key, m_records.size());
            m_records << media;
        } else {
            m_records[*found] = media;
        }
    }
    bool isEmpty() const { return m_records.isEmpty(); }
    QList<QuorvelFCPDiscoveredMedia> take() { return std::move(m_records); }

private:
    QHash<QString, qsizetype> m_index;
    QList<QuorvelFCPDiscoveredMedia> m_records;
};

} // namespace quorvel::QuorvelFCPMediaDiscoveryService
