#pragma once

#include "platform/foundation/QuorvelError.h"
#include "shared/config/SharedQuorvelAuthSnapshot.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace quorvel {

struct HostedSession;

class SharedQuorvelAuthStorageError : public QuorvelError {
public:
    enum class Kind {
        unsupportedSchemaVersion, // "Unsupported shared auth snapshot schema version: <n>."
        applicationSupportUnavailable,
        lockOpenFailed, // "Could not open shared auth lock: <C library text>"
        lockFailed,     // "Could not lock shared auth snapshot: <C library text>"
        fileSystem,     // the platform's own description
    };

    static SharedQuorvelAuthStorageError unsupportedSchemaVersion(qint64 version);
    static SharedQuorvelAuthStorageError applicationSupportUnavailable();
    static SharedQuorvelAuthStorageError lockOpenFailed(int errorNumber);
    static SharedQuorvelAuthStorageError lockFailed(int errorNumber);
    static SharedQuorvelAuthStorageError fileSystem(QString description);

    Kind kind() const { return m_kind; }
    qint64 schemaVersion() const { return m_schemaVersion; }
    int errorNumber() const { return m_errorNumber; }
    QString description() const { return QString::fromUtf8(m_what); }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    SharedQuorvelAuthStorageError(Kind kind, QString description, qint64 schemaVersion = 0, int errorNumber = 0);

    Kind m_kind;
    qint64 m_schemaVersion;
    int m_errorNumber;
    QByteArray m_what;
};

// The building blocks of the editor session snapshot, shared with every process that holds
// the same signed-in session. Every reader and writer takes the exclusive advisory lock on the
// sibling "quorvel-auth-session.json.lock" (created 0600, never written, never deleted); the
// snapshot itself is replaced by an atomic write whose temporary file is 0600 before its first
// byte, so a lock-free reader sees the old file or the new one.
namespace SharedQuorvelAuthStorage {

inline constexpr const char *fileName = "quorvel-auth-session.json";
inline constexpr const char *lockFileName = "quorvel-auth-session.json.lock";

// "<Application Support>/Quorvel", created 0700 and set to 0700 again on every call.
QString directoryURL();
void preparePrivateDirectory(const QString &folder);
QString snapshotPath();
// Prepares the parent folder, then writes atomically with mode 0600.
void writePrivateFile(const QByteArray &bytes, const QString &path);

// Runs body while holding the lock; false (body not run) only when blocking is false and
// another holder has the lock. A blocking call waits for as long as another holder keeps it.
// Lock failures throw SharedQuorvelAuthStorageError; the body's own errors pass through after
// the lock is released.
bool withLock(bool blocking, const std::function<void()> &body);

// To be called inside the lock. Nothing when there is no file; throws on read or decode
// errors, and unsupportedSchemaVersion for a version other than 1.
std::optional<SharedQuorvelAuthSnapshot> read();
// To be called inside the lock: skips the write when the file holds a strictly newer session
// of the same user (exact userId); otherwise writes. Gives whether it wrote.
bool writeUnlessNewerOnDisk(const SharedQuorvelAuthSnapshot &snapshot, const QByteArray &encoded,
                            const QString &path);
// The snapshot of a session, written at `now` (seconds since 1970).
SharedQuorvelAuthSnapshot snapshotOf(const HostedSession &session, double now);
// Builds, encodes and writes the session's snapshot under the lock and the newer-on-disk rule.
void publish(const HostedSession &session);

} // namespace SharedQuorvelAuthStorage

// The five operations of the sign-in manager on the snapshot. None fails towards its caller;
// every outcome ends in a log line under "AuthManager".
void publishSharedSession(const HostedSession &session, const QString &reason);
void clearSharedSession(const QString &reason);
// Removes the snapshot only while it still holds the rejected refresh token.
void clearSharedSessionIfRefreshTokenMatches(const std::optional<QString> &rejectedRefreshToken, const QString &reason);
// read() inside the blocking lock; throws what read() or the lock throws.
std::optional<SharedQuorvelAuthSnapshot> readSharedSessionSnapshot();
void removeSharedSessionFile();

} // namespace quorvel
