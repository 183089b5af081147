#pragma once

#include <QList>
#include <QSet>
#include <QUuid>

#include <bitset>
#include <cstddef>

namespace quorvel {

// A few clips' ids that every clip of a long timeline is asked about. Most clips are ruled out by
// a few bits of their id, without hashing it; a few ids are then compared one by one, more are
// hashed.
class ClipIDSet
{
public:
    ClipIDSet() = default;
    template <class Range> explicit ClipIDSet(const Range &ids)
    {
        for (const QUuid &id : ids)
            insert(id);
    }

    void insert(const QUuid &id)
    {
        if (contains(id))
            return;
        m_bits.set(bitOf(id));
        if (m_many.isEmpty() && m_few.size() < kCompared) {
            m_few.append(id);
            return;
        }
        if (m_many.isEmpty())
            m_many = QSet<QUuid>(m_few.cbegin(), m_few.cend());
        m_many.insert(id);
    }

    bool contains(const QUuid &id) const
    {
        if (!m_bits.test(bitOf(id)))
            return false;
        return m_many.isEmpty() ? m_few.contains(id) : m_many.contains(id);
    }

private:
    static constexpr qsizetype kCompared = 8;
    static constexpr std::size_t kBits = 4096;
    static std::size_t bitOf(const QUuid &id)
    {
        return (id.data1 ^ (quint32(id.data2) << 16) ^ id.data3 ^ (quint32(id.data4[6]) << 8) ^ id.data4[7]) % kBits;
    }

    std::bitset<kBits> m_bits;
    QList<QUuid> m_few;
    QSet<QUuid> m_many;
};

} // namespace quorvel
