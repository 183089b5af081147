#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

// Numbers per track key ("video::main"), kept in the order their keys first appeared, so that a
// walk over them is the same for the same input.
class TrackKeyedValues {
public:
    void insert(const QString &key, double value)
    {
        if (!m_values.contains(key))
            m_keys.append(key);
        m_values.insert(key, value);
    }
    std::optional<double> value(const QString &key) const
    {
        const auto found = m_values.constFind(key);
        return found == m_values.constEnd() ? std::nullopt : std::optional<double>(*found);
    }
    bool contains(const QString &key) const { return m_values.contains(key); }
    const QStringList &keys() const { return m_keys; }
    const QHash<QString, double> &hash() const { return m_values; }
    bool isEmpty() const { return m_keys.isEmpty(); }

    bool operator==(const TrackKeyedValues &) const = default;

private:
    QStringList m_keys;
    QHash<QString, double> m_values;
};

} // namespace quorvel
