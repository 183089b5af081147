#pragma once

#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace quorvel {

// The session ids a backend hands out before its agent has named the session: placeholders of
// the form "<prefix><lower-case UUID>", each mapped to the real id its first run reveals.
class PlaceholderSessionIds {
public:
    explicit PlaceholderSessionIds(QString prefix) : m_prefix(std::move(prefix)) {}

    const QString &prefix() const { return m_prefix; }
    bool isPlaceholder(const QString &sessionId) const { return sessionId.startsWith(m_prefix); }

    // A new placeholder, remembered as pending.
    QString make();
    // The real session to continue: the mapped id of a resolved placeholder, nothing for an
    // unresolved placeholder or a blank id, else the id trimmed.
    std::optional<QString> resolve(const QString &sessionId) const;
    // The id whose history to read: a resolved placeholder's real id, else the id trimmed.
    QString historyId(const QString &sessionId) const;
    // Maps a requested placeholder to the reported real id; gives the real id to publish, or
    // nothing when either is blank.
    std::optional<QString> record(const QString &reported, const QString &requested);
    // Forgets a deleted session's placeholder.
    void forget(const QString &sessionId);

private:
    QString m_prefix;
    QSet<QString> m_pending;
    QMap<QString, QString> m_toReal;
};

} // namespace quorvel
