#pragma once

#include "final-cut-agent/media/MediaDiscovery.h"

#include <QHash>
#include <QList>

namespace quorvel::QuorvelFCPMediaDiscoveryService {

// Records in first-seen key order, united as they arrive.
class DiscoveredMediaMap {
public:
    // Stores the record, or its union with the record of the same file already stored.
    void unite(const QuorvelFCPDiscoveredMedia &media)
    {
        if (QuorvelFCPDiscoveredMedia *stored = find(media))
            *stored = mergedEntry(*stored, media);
        else
            append(media);
    }
    // Stores the record in place of the one of the same file already stored.
    void replace(const QuorvelFCPDiscoveredMedia &media)
    {
        if (QuorvelFCPDiscoveredMedia *stored = find(media))
            *stored = media;
        else
            append(media);
    }
    bool isEmpty() const { return m_records.isEmpty(); }
    QList<QuorvelFCPDiscoveredMedia> take() { return std::move(m_records); }

private:
    QuorvelFCPDiscoveredMedia *find(const QuorvelFCPDiscoveredMedia &media)
    {
        const auto found = m_index.constFind(discoveryKey(media));
        return found == m_index.constEnd() ? nullptr : &m_records[*found];
    }
    void append(const QuorvelFCPDiscoveredMedia &media)
    {
        m_index.insert(discoveryKey(media), m_records.size());
        m_records << media;
    }

    QHash<QString, qsizetype> m_index;
    QList<QuorvelFCPDiscoveredMedia> m_records;
};

} // namespace quorvel::QuorvelFCPMediaDiscoveryService
