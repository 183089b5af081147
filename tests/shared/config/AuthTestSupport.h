/*
 * Captures log lines and builds session values for tests of the hosted sign-in code, and reaches
 * the stored snapshot straight on disk. A LogCapture holds the LogSink handler from its
 * construction to its destruction. The file helpers share the one path that
 * SharedQuorvelAuthStorage reports, so a test deletes and reads the very file the storage class
 * names.
 */
#pragma once

#include "platform/foundation/LogSink.h"
#include "shared/config/AuthUser.h"
#include "shared/config/HostedAuthClient.h"
#include "shared/config/SharedQuorvelAuthStorage.h"

#include <QFile>
#include <QStringList>
#include <QUuid>

#include <mutex>

namespace quorvel::testing {

// Collects the lines written through LogSink while it lives.
class LogCapture {
public:
    LogCapture()
    {
        // The handler keeps a pointer to this object, which is why copying is deleted. The mutex
        // allows logging on one thread while another reads.
        LogSink::install([this](LogSink::Level, const QString &category, const QString &message) {
            std::lock_guard guard(m_mutex);
            m_lines.append(QLatin1Char('[') + category + QStringLiteral("] ") + message);
        });
    }
    // Installs an empty handler and does not put back an earlier one, so captures must not be
    // nested.
    ~LogCapture() { LogSink::install({}); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const
    {
        std::lock_guard guard(m_mutex);
        return m_lines;
    }
    QString text() const { return lines().join(QLatin1Char('\n')); }
    bool contains(const QString &fragment) const { return text().contains(fragment); }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

inline HostedSession makeSession(const QString &userId, const QString &accessToken, const QString &refreshToken,
                                 double expiresAt, const QString &email = QStringLiteral("ada@example.com"))
{
    HostedSession session;
    session.accessToken = accessToken;
    session.refreshToken = refreshToken;
    session.expiresAt = expiresAt;
    // Text that is not a UUID gives a null id without an error.
    session.user.id = QUuid::fromString(userId);
    session.user.email = email;
    session.user.userMetadata.insert(QStringLiteral("full_name"), QStringLiteral("Ada Lovelace"));
    return session;
}

inline QString snapshotFile()
{
    return SharedQuorvelAuthStorage::snapshotPath();
}

inline void removeSnapshotFile()
{
    QFile::remove(snapshotFile());
}

inline QByteArray readSnapshotBytes()
{
    QFile file(snapshotFile());
    // A file that can't be opened gives the same empty array as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace quorvel::testing
