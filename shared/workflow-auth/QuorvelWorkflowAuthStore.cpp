#include "shared/workflow-auth/QuorvelWorkflowAuthStore.h"

#include "shared/workflow-auth/QuorvelWorkflowAuthClient.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileLock.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/MachineMemory.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PlatformPaths.h"
#include "shared/config/ErrorText.h"
#include "shared/config/HostedAuthClient.h"
#include "shared/config/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace quorvel {

namespace {

double storeNowSeconds()
{
    return std::chrono::duration<double>(Clock::shared()->wallNow().time_since_epoch()).count();
}

QString systemText(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

// The application group: the signing team's prefix (a build setting, the same one the panel's
// app-group suite uses) and the product's group.
QString appGroupIdentifier()
{
    QString prefix = qEnvironmentVariable("QUORVEL_APP_GROUP_TEAM_PREFIX");
    if (prefix.isEmpty())
        prefix = QStringLiteral("QRVLTEAM01");
    return prefix + QStringLiteral(".com.quorvellabs.Quorvel");
}

// A metadata value that is a string; values of other kinds count as missing.
std::optional<QString> stringValue(const QVariantMap &metadata, const char *key)
{
    const QVariant value = metadata.value(QString::fromLatin1(key));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// The file's snapshot; throws the read error (also for a missing file) or the decoding error.
// The file is read whole, however many keys of other writers it carries, while the machine's
// memory holds it several times over (the bytes, then the parsed document).
QuorvelWorkflowAuthSnapshot readSnapshotFile(const QString &path)
{
    const qint64 cap = MachineMemory::physicalBytes() / 16;
    const auto bytes = PrivateFiles::read(path, cap);
    if (!bytes)
        throw FileSystemError(FileSystemError::Kind::ioFailed, path, ENOENT, QStringLiteral("open"));
    return QuorvelWorkflowAuthSnapshot::decode(*bytes, qsizetype(cap));
}

// Deletes the file at `path`; a file already gone is no failure. Any other failure is thrown with
// the system's own reason.
void removeIfPresent(const QString &path)
{
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
        return;
    throw FileSystemError(FileSystemError::Kind::ioFailed, path, errno, QStringLiteral("unlink"));
}

void removeLegacySessionFiles()
{
    for (const QString &path : QuorvelWorkflowAuthStore::legacySessionFiles())
        removeIfPresent(path);
}

template <typename F>
auto offMainThread(F work, CancellationToken token = {})
{
    return BlockingExecutor::shared().runBlocking(std::move(work), std::move(token));
}

// How long one attempt at the lock waits before looking whether its caller still waits.
constexpr std::chrono::milliseconds lockAttempt{500};

QuorvelWorkflowAuthError lockError(const FileSystemError &error)
{
    if (error.detail() == QLatin1String("flock"))
        return {QuorvelWorkflowAuthError::Kind::fileWrite,
                QStringLiteral("Could not lock the shared auth session: ") + systemText(error.errorNumber())};
    return {QuorvelWorkflowAuthError::Kind::fileWrite,
            QStringLiteral("Could not open the shared auth lock: ") + systemText(error.errorNumber())};
}

// The lock on the session file, waited for on the calling (worker) thread for as long as its
// holder keeps it: the other process may be in the middle of a refresh, which takes as long as
// the service takes to answer, and the snapshot it then writes is the one this caller wants.
// Once the caller has stopped waiting (its token cancelled) the worker gives up too.
std::unique_ptr<FileLock> acquireSessionLock(const QString &path, const CancellationToken &token)
{
    for (;;) {
        try {
            return std::make_unique<FileLock>(path, lockAttempt);
        } catch (const FileSystemError &error) {
            if (error.kind() != FileSystemError::Kind::lockTimedOut)
                throw lockError(error);
        }
        token.throwIfCancelled();
    }
}

} // namespace

QuorvelWorkflowAuthError::QuorvelWorkflowAuthError(Kind kind, QString detail)
    : m_kind(kind)
    , m_detail(std::move(detail))
    , m_what(description().toUtf8())
{
}

QString QuorvelWorkflowAuthError::description() const
{
    switch (m_kind) {
    case Kind::rotatedSessionPersistenceFailed:
        return QStringLiteral("Quorvel refreshed your session but could not save it: ") + m_detail;
    case Kind::appGroupUnavailable:
        return QStringLiteral("Quorvel's shared authentication container is unavailable.");
    case Kind::missingCallbackScheme:
        return QStringLiteral("Sign-in could not start.");
    case Kind::missingPresentationAnchor:
        return QStringLiteral("Sign-in needs a visible Quorvel window.");
    case Kind::sessionDidNotStart:
        return QStringLiteral("Sign-in could not open.");
    case Kind::inlineOAuthUnavailable:
        return QStringLiteral("Inline sign-in is unavailable in this build.");
    case Kind::fileWrite:
        break;
    }
    return m_detail;
}

QuorvelWorkflowAuthSnapshot makeWorkflowSnapshot(const HostedSession &session,
                                                 const std::optional<QuorvelWorkflowAuthSnapshot> &previous)
{
    const QVariantMap &metadata = session.user.userMetadata;
    QuorvelWorkflowAuthSnapshot snapshot;
    snapshot.schemaVersion = previous ? previous->schemaVersion : 1;
    snapshot.userId = session.user.id.toString(QUuid::WithoutBraces).toUpper();
    snapshot.email = session.user.email ? *session.user.email : previous ? previous->email : QString();
    snapshot.name = stringValue(metadata, "full_name");
    if (!snapshot.name)
        snapshot.name = stringValue(metadata, "name");
    if (!snapshot.name && previous)
        snapshot.name = previous->name;
    snapshot.avatarURLString = stringValue(metadata, "avatar_url");
    if (!snapshot.avatarURLString && previous)
        snapshot.avatarURLString = previous->avatarURLString;
    snapshot.accessToken = session.accessToken;
    snapshot.refreshToken = session.refreshToken;
    snapshot.expiresAt = session.expiresAt;
    snapshot.writtenAt = storeNowSeconds();
    return snapshot;
}

namespace QuorvelWorkflowSessionFileLock {

QCoro::Task<void> withLock(std::function<QCoro::Task<void>()> body, CancellationToken token)
{
    const QString path = QuorvelWorkflowAuthStore::sessionFileURL();
    // Lambdas and tasks are named before they are awaited: temporaries inside a co_await
    // expression are destroyed twice by this compiler.
    auto acquire = [path, token] { return acquireSessionLock(path, token); };
    auto acquiring = offMainThread(std::move(acquire), std::move(token));
    std::unique_ptr<FileLock> lock = co_await std::move(acquiring);
    // Released on every path when `lock` goes out of scope.
    auto running = body();
    co_await std::move(running);
}

} // namespace QuorvelWorkflowSessionFileLock

namespace QuorvelWorkflowAuthStore {

QString sessionFileURL()
{
    const QString container = PlatformPaths::appGroupContainerDirectory(appGroupIdentifier());
    if (container.isEmpty())
        throw QuorvelWorkflowAuthError(QuorvelWorkflowAuthError::Kind::appGroupUnavailable);
    const QString folder = Paths::joined(container, QStringLiteral("QuorvelFinalCutAuth"));
    PrivateFiles::prepareDirectory(folder);
    return Paths::joined(folder, QStringLiteral("session.json"));
}

void write(const QuorvelWorkflowAuthSnapshot &snapshot)
{
    // Atomic replacement with the final mode from the start; a secret never sits in a wider file.
    AtomicFile::write(sessionFileURL(), snapshot.encoded(), AtomicFile::secretMode);
}

QStringList legacySessionFiles()
{
    QSet<QString> paths;
    const QString support = PlatformPaths::applicationSupportDirectory();
    if (!support.isEmpty())
        paths.insert(Paths::joined(support, QStringLiteral("QuorvelFinalCutAuth/session.json")));
    for (const char *name : {"quorvellabs.QuorvelApp.DazovUreZezazadi", "quorvellabs.Quorvel.DazovUreZezazadi"})
        paths.insert(PlatformPaths::homeDirectory() + QStringLiteral("/Library/Containers/") + QString::fromLatin1(name) +
                     QStringLiteral("/Data/Library/Application Support/QuorvelFinalCutAuth/session.json"));
    return QStringList(paths.begin(), paths.end());
}

QCoro::Task<std::optional<QuorvelWorkflowAuthSnapshot>> updateSession(CancellationToken token)
{
    // One job on the worker: the lock, the read and a migration's writes, then the lock let go.
    // A cancelled caller stops waiting; the job still ends under its lock.
    auto load = [token]() -> std::optional<QuorvelWorkflowAuthSnapshot> {
        const QString path = sessionFileURL();
        const std::unique_ptr<FileLock> lock = acquireSessionLock(path, token);
        if (QFileInfo::exists(path)) {
            auto snapshot = readSnapshotFile(path);
            removeLegacySessionFiles();
            return snapshot;
        }
        std::optional<QuorvelWorkflowAuthSnapshot> newest;
        for (const QString &legacy : legacySessionFiles()) {
            if (!QFileInfo::exists(legacy))
                continue;
            const auto candidate = readSnapshotFile(legacy);
            if (!newest || candidate.writtenAt > newest->writtenAt)
                newest = candidate;
        }
        if (!newest)
            return std::nullopt;
        write(*newest);
        auto stored = readSnapshotFile(path);
        removeLegacySessionFiles();
        return stored;
    };
    auto loading = offMainThread(std::move(load), std::move(token));
    co_return co_await std::move(loading);
}

QCoro::Task<QuorvelWorkflowAuthSnapshot> readSession(double maximumAge, bool onlyWhenExpiring, CancellationToken token)
{
    QuorvelWorkflowAuthSnapshot result;
    auto locked = [&]() -> QCoro::Task<void> {
        // Reading needs no lock kept: a cancelled wait here leaves nothing half written.
        auto read = offMainThread([] { return readSnapshotFile(sessionFileURL()); }, token);
        const QuorvelWorkflowAuthSnapshot stored = co_await std::move(read);
        const double now = storeNowSeconds();
        const bool stale = !onlyWhenExpiring && now - stored.writtenAt > maximumAge;
        if (!stored.accessToken.isEmpty() && now + 60 < stored.expiresAt && !stale) {
            result = stored;
            co_return;
        }
        const std::shared_ptr<HostedAuthClient> client = makeWorkflowAuthClient();
        // An empty access token makes the client redeem the refresh token.
        auto refreshing = client->setSession(QString(), stored.refreshToken);
        const HostedSession session = co_await std::move(refreshing);
        const QuorvelWorkflowAuthSnapshot refreshed = makeWorkflowSnapshot(session, stored);
        auto store = [refreshed] {
            try {
                write(refreshed);
            } catch (const std::exception &) {
                try {
                    write(refreshed);
                } catch (const std::exception &second) {
                    throw QuorvelWorkflowAuthError(QuorvelWorkflowAuthError::Kind::rotatedSessionPersistenceFailed,
                                                   errorText(second));
                }
            }
        };
        auto storing = offMainThread(std::move(store));
        co_await std::move(storing);
        result = refreshed;
    };
    auto holding = QuorvelWorkflowSessionFileLock::withLock(locked, token);
    co_await std::move(holding);
    co_return result;
}

QCoro::Task<void> clear()
{
    auto locked = []() -> QCoro::Task<void> {
        auto removing = offMainThread([] { removeIfPresent(sessionFileURL()); });
        co_await std::move(removing);
    };
    auto holding = QuorvelWorkflowSessionFileLock::withLock(locked);
    co_await std::move(holding);
}

} // namespace QuorvelWorkflowAuthStore

QCoro::Task<void> revokeWorkflowSession(QuorvelWorkflowAuthSnapshot snapshot)
{
    if (snapshot.refreshToken.isEmpty())
        co_return;
    try {
        const std::shared_ptr<HostedAuthClient> client = makeWorkflowAuthClient();
        auto setting = client->setSession(snapshot.accessToken, snapshot.refreshToken);
        co_await std::move(setting);
        auto signingOut = client->signOut(SignOutScope::local);
        co_await std::move(signingOut);
    } catch (const std::exception &error) {
        // The system log, not the application's: the sign-out itself has already happened.
        qWarning("[QuorvelWorkflowAuth] Session revoke failed (%s); local sign-out is complete.",
                 qUtf8Printable(errorText(error)));
    }
}

} // namespace quorvel
