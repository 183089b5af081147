/*
 * Keeps the signed-in session in a private JSON file shared between processes. Publishing turns a
 * HostedSession into a snapshot, encodes it and, under the lock, writes it unless the disk holds a
 * later-expiring session of the same user. Holding the lock makes a comparison and the write or
 * delete after it one step among the processes that take it. The building blocks throw; the
 * publish and clear operations built on them log failures instead, while
 * readSharedSessionSnapshot() lets them through.
 */
#include "shared/config/SharedQuorvelAuthStorage.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileLock.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/MachineMemory.h"
#include "platform/foundation/PlatformPaths.h"
#include "shared/config/ErrorText.h"
#include "shared/config/HostedAuthClient.h"
#include "shared/config/PrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace quorvel {

namespace {

QString cLibraryText(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

void logInfo(const QString &message)
{
    LogSink::info(QStringLiteral("AuthManager"), message);
}

double nowSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// The result is dropped, so an absent file raises nothing.
void removeIgnoringFailure(const QString &path)
{
    QFile::remove(path);
}

// The clears stop without a word when the folder cannot be resolved.
std::optional<QString> snapshotPathIfResolvable()
{
    // Resolving the path also prepares the folder, so this can fail on a file-system error as well
    // as on an unknown support directory.
    try {
        return SharedQuorvelAuthStorage::snapshotPath();
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The file's snapshot, nothing when no file is there; throws the read or decoding error. Another
// process that shares the file may have grown it with keys of its own: it is read whole while the
// machine's memory holds it several times over (the bytes, then the parsed document).
std::optional<SharedQuorvelAuthSnapshot> readSnapshotFile(const QString &path)
{
    // One sixteenth of physical memory: with 16 GiB, a file of up to 1 GiB is accepted. The same
    // cap bounds both the read and the decoder.
    const qint64 cap = MachineMemory::physicalBytes() / 16;
    const auto bytes = PrivateFiles::read(path, cap);
    if (!bytes)
        return std::nullopt;
    return SharedQuorvelAuthSnapshot::decode(*bytes, qsizetype(cap));
}

// For callers that must carry on when the file is broken: writeUnlessNewerOnDisk() then overwrites
// it, while clearSharedSessionIfRefreshTokenMatches() leaves it in place. Unlike read(), this does
// not check the schema version.
std::optional<SharedQuorvelAuthSnapshot> readDecodableSnapshot(const QString &path)
{
    try {
        return readSnapshotFile(path);
    } catch (const std::exception &) {
        return std::nullopt; // unreadable or not a snapshot: counts as no file
    }
}

} // namespace

// The text is kept as UTF-8 bytes because what() hands out a pointer into m_what, valid as long as
// the error lives.
SharedQuorvelAuthStorageError::SharedQuorvelAuthStorageError(Kind kind, QString description, qint64 schemaVersion,
                                                             int errorNumber)
    : m_kind(kind)
    , m_schemaVersion(schemaVersion)
    , m_errorNumber(errorNumber)
    , m_what(description.toUtf8())
{
}

SharedQuorvelAuthStorageError SharedQuorvelAuthStorageError::unsupportedSchemaVersion(qint64 version)
{
    // The only kind that carries a schema version; for the others it stays 0.
    return {Kind::unsupportedSchemaVersion,
            QStringLiteral("Unsupported shared auth snapshot schema version: %1.").arg(version), version};
}

SharedQuorvelAuthStorageError SharedQuorvelAuthStorageError::applicationSupportUnavailable()
{
    return {Kind::applicationSupportUnavailable, QStringLiteral("User Application Support is unavailable.")};
}

SharedQuorvelAuthStorageError SharedQuorvelAuthStorageError::lockOpenFailed(int errorNumber)
{
    // The 0 fills the schema version parameter, so that the error number lands in the last one.
    return {Kind::lockOpenFailed, QStringLiteral("Could not open shared auth lock: ") + cLibraryText(errorNumber), 0,
            errorNumber};
}

SharedQuorvelAuthStorageError SharedQuorvelAuthStorageError::lockFailed(int errorNumber)
{
    return {Kind::lockFailed, QStringLiteral("Could not lock shared auth snapshot: ") + cLibraryText(errorNumber), 0,
            errorNumber};
}

SharedQuorvelAuthStorageError SharedQuorvelAuthStorageError::fileSystem(QString description)
{
    return {Kind::fileSystem, std::move(description)};
}

namespace SharedQuorvelAuthStorage {

// Returns a plain path. snapshotPath() and withLock() both come through here, so even asking for
// the path touches the disk and can throw.
QString directoryURL()
{
    const QString support = PlatformPaths::applicationSupportDirectory();
    // Without this check an empty support directory would give "/Quorvel", a folder at the root of
    // the file system.
    if (support.isEmpty())
        throw SharedQuorvelAuthStorageError::applicationSupportUnavailable();
    const QString folder = QDir::cleanPath(support + QStringLiteral("/Quorvel"));
    preparePrivateDirectory(folder);
    return folder;
}

void preparePrivateDirectory(const QString &folder)
{
    try {
        PrivateFiles::prepareDirectory(folder);
    } catch (const FileSystemError &error) {
        throw SharedQuorvelAuthStorageError::fileSystem(error.description());
    }
    // Linux has no per-file "exclude from backup" flag that backup tools agree on; the folder
    // is private (0700) and the snapshot 0600, which is what keeps the tokens to this user.
}

QString snapshotPath()
{
    return directoryURL() + QLatin1Char('/') + QLatin1String(fileName);
}

void writePrivateFile(const QByteArray &bytes, const QString &path)
{
    // Stands outside the try because it already throws the storage error type.
    preparePrivateDirectory(QFileInfo(path).absolutePath());
    try {
        AtomicFile::write(path, bytes, AtomicFile::secretMode);
    } catch (const FileSystemError &error) {
        throw SharedQuorvelAuthStorageError::fileSystem(error.description());
    }
}

bool withLock(bool blocking, const std::function<void()> &body)
{
    const QString path = directoryURL() + QLatin1Char('/') + QLatin1String(fileName);
    // The optional lets the lock be made inside the try yet live until the function returns. The
    // body therefore runs under the lock but outside the try, and a FileSystemError of its own is
    // not mistaken for a lock failure.
    std::optional<FileLock> lock;
    try {
        lock.emplace(path, blocking ? FileLock::untilReleased : std::chrono::milliseconds(0));
    } catch (const FileSystemError &error) {
        // Only a non-blocking attempt gives up while another holder keeps the lock.
        if (error.kind() == FileSystemError::Kind::lockTimedOut)
            return false;
        // The name of the failed call picks the error: "flock" means the locking itself failed,
        // and anything else is reported as a failure to open.
        if (error.detail() == QLatin1String("flock"))
            throw SharedQuorvelAuthStorageError::lockFailed(error.errorNumber());
        throw SharedQuorvelAuthStorageError::lockOpenFailed(error.errorNumber());
    }
    body();
    return true;
}

std::optional<SharedQuorvelAuthSnapshot> read()
{
    const QString path = snapshotPath();
    std::optional<SharedQuorvelAuthSnapshot> snapshot;
    try {
        // Only file errors are translated; a decoding error reaches the caller in its own type.
        snapshot = readSnapshotFile(path);
    } catch (const FileSystemError &error) {
        throw SharedQuorvelAuthStorageError::fileSystem(error.description());
    }
    if (!snapshot)
        return std::nullopt;
    // Checked after decoding, so a file that lacks a required field fails as a decoding error,
    // whatever its version.
    if (snapshot->schemaVersion != SharedQuorvelAuthSnapshot::currentSchemaVersion)
        throw SharedQuorvelAuthStorageError::unsupportedSchemaVersion(snapshot->schemaVersion);
    return snapshot;
}

bool writeUnlessNewerOnDisk(const SharedQuorvelAuthSnapshot &snapshot, const QByteArray &encoded, const QString &path)
{
    if (const auto onDisk = readDecodableSnapshot(path)) {
        // Newer is judged by expiresAt, not writtenAt. With 2000 on disk, a snapshot expiring at
        // 1500 is skipped, while one at 2000 or 2500 is written. A file of another user is
        // overwritten whatever its expiry.
        if (onDisk->userId == snapshot.userId && onDisk->expiresAt > snapshot.expiresAt) {
            logInfo(QStringLiteral(
                "[Auth] Skipping shared snapshot republish; on-disk session is newer (likely a broker refresh)."));
            return false;
        }
    }
    writePrivateFile(encoded, path);
    return true;
}

SharedQuorvelAuthSnapshot snapshotOf(const HostedSession &session, double now)
{
    const User user = User::fromHostedUser(session.user);
    // schemaVersion is not assigned below, as its default is already the current version.
    SharedQuorvelAuthSnapshot snapshot;
    snapshot.userId = user.id;
    snapshot.email = user.email;
    snapshot.name = user.name;
    if (user.avatarURL)
        snapshot.avatarURLString = user.avatarURL->toString(QUrl::FullyEncoded);
    snapshot.accessToken = session.accessToken;
    snapshot.refreshToken = session.refreshToken;
    snapshot.expiresAt = session.expiresAt;
    snapshot.writtenAt = now;
    return snapshot;
}

void publish(const HostedSession &session)
{
    const auto snapshot = snapshotOf(session, nowSeconds());
    const QString path = snapshotPath();
    // Path and bytes are ready before the lock is taken, so other processes wait only for the
    // comparison and the write.
    const QByteArray encoded = snapshot.encoded();
    withLock(true, [&] { writeUnlessNewerOnDisk(snapshot, encoded, path); });
}

} // namespace SharedQuorvelAuthStorage

void publishSharedSession(const HostedSession &session, const QString &reason)
{
    // Failures end here as a warning line, so a caller cannot tell from the call whether the
    // snapshot was written.
    try {
        SharedQuorvelAuthStorage::publish(session);
        logInfo(QStringLiteral("[Auth] Shared session snapshot updated for %1. user_id=%2")
                    .arg(reason, User::fromHostedUser(session.user).id));
    } catch (const std::exception &error) {
        logInfo(QStringLiteral("[Auth] WARN: Could not update shared session snapshot for %1: %2")
                    .arg(reason, errorText(error)));
    }
}

void removeSharedSessionFile()
{
    const auto found = snapshotPathIfResolvable();
    if (!found)
        return;
    const QString path = *found;
    try {
        SharedQuorvelAuthStorage::withLock(true, [&] { removeIgnoringFailure(path); });
    } catch (const std::exception &error) {
        logInfo(QStringLiteral("[Auth] WARN: Could not take shared auth lock for clear: %1. Removing snapshot without lock.")
                    .arg(errorText(error)));
        // The removal goes ahead without the lock, since it does not depend on what the file holds
        // and there is no comparison to protect.
        removeIgnoringFailure(path);
    }
}

// Unconditional: the file goes whichever user or token it holds.
void clearSharedSession(const QString &reason)
{
    removeSharedSessionFile();
    logInfo(QStringLiteral("[Auth] Shared session snapshot cleared for %1.").arg(reason));
}

void clearSharedSessionIfRefreshTokenMatches(const std::optional<QString> &rejectedRefreshToken, const QString &reason)
{
    const auto found = snapshotPathIfResolvable();
    if (!found)
        return;
    const QString path = *found;
    try {
        SharedQuorvelAuthStorage::withLock(true, [&] {
            // Read again under the lock, so that the token compared belongs to the file that would
            // be deleted; another process may have replaced it in the meantime.
            const auto onDisk = readDecodableSnapshot(path);
            if (!onDisk) {
                // An unreadable or undecodable file also ends up here and stays on disk.
                logInfo(QStringLiteral("[Auth] No shared session snapshot to clear for %1.").arg(reason));
            } else if (!rejectedRefreshToken || *rejectedRefreshToken != onDisk->refreshToken) {
                // A missing rejected token counts as no match. If "A" was rejected and the disk
                // holds "B", the file stays; if it holds "A", it is removed below.
                logInfo(QStringLiteral("[Auth] Preserving shared session snapshot for %1; on-disk refresh token no "
                                       "longer matches the rejected session (likely a broker refresh).")
                            .arg(reason));
            } else {
                removeIgnoringFailure(path);
                logInfo(QStringLiteral("[Auth] Shared session snapshot cleared for %1.").arg(reason));
            }
        });
    } catch (const std::exception &error) {
        // Without the lock the file could change between comparison and removal, and a fresh
        // session could be lost, so nothing is deleted here, unlike in removeSharedSessionFile().
        logInfo(QStringLiteral("[Auth] WARN: Could not take shared auth lock for %1: %2. Preserving snapshot.")
                    .arg(reason, errorText(error)));
    }
}

std::optional<SharedQuorvelAuthSnapshot> readSharedSessionSnapshot()
{
    std::optional<SharedQuorvelAuthSnapshot> snapshot;
    // The body returns nothing, so the result leaves through the captured variable; it stays empty
    // when there is no file.
    SharedQuorvelAuthStorage::withLock(true, [&] { snapshot = SharedQuorvelAuthStorage::read(); });
    return snapshot;
}

} // namespace quorvel
