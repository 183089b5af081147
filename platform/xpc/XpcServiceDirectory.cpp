#include "platform/xpc/XpcServiceDirectory.h"

#include "platform/xpc/XpcError.h"

#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PlatformPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>

#include <QSet>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::XpcServiceDirectory {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Gives an empty string when the folder is acceptable, else why it is not.
QString untrustedReason(const QString &folder, const struct stat &info)
{
    if (!S_ISDIR(info.st_mode))
        return folder + QStringLiteral(" is not a folder");
    // This process never changes its user: asked once.
    static const uid_t ourUser = ::geteuid();
    if (info.st_uid != ourUser)
        return folder + QStringLiteral(" belongs to another user");
    return {};
}

QString folderFromEnvironment()
{
    if (QString dir = PlatformPaths::environmentPath("QUORVEL_XPC_DIR"); !dir.isEmpty())
        return dir;
    return Paths::socketRuntimeDirectory() + QStringLiteral("/quorvel");
}

} // namespace

QString path()
{
    // Asked for every connection: the folder is made again only when a variable it comes from
    // differs from what it was made from. A change while it is made is seen on the next call,
    // whose values then differ from those kept.
    struct Made {
        QByteArray xpcDirectory;
        QByteArray runtimeDirectory;
        QString folder;
    };
    static std::mutex mutex;
    static std::optional<Made> made;
    QByteArray xpcDirectory = qgetenv("QUORVEL_XPC_DIR");
    QByteArray runtimeDirectory = qgetenv("XDG_RUNTIME_DIR");
    {
        const std::lock_guard lock(mutex);
        if (made && made->xpcDirectory == xpcDirectory && made->runtimeDirectory == runtimeDirectory)
            return made->folder;
    }
    QString folder = folderFromEnvironment();
    const std::lock_guard lock(mutex);
    made = Made{std::move(xpcDirectory), std::move(runtimeDirectory), folder};
    return folder;
}

QString socketPath(const QString &machServiceName)
{
    return socketPath(path(), machServiceName);
}

QString socketPath(const QString &folder, const QString &machServiceName)
{
    return folder + QLatin1Char('/') + machServiceName + QStringLiteral(".sock");
}

void prepareForListening()
{
    const QString folder = path();
    const QByteArray native = QFile::encodeName(folder);
    if (PlatformPaths::environmentPath("QUORVEL_XPC_DIR").isEmpty()) {
        try {
            Paths::preparedSocketRuntimeDirectory();
        } catch (const FileSystemError &error) {
            throw XpcError(XpcError::Kind::serviceUnavailable, error.description());
        }
    } else {
        QDir().mkpath(QFileInfo(folder).absolutePath());
    }
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw XpcError(XpcError::Kind::serviceUnavailable,
                       QStringLiteral("cannot create %1: %2").arg(folder, errnoText(errno)));
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0)
        throw XpcError(XpcError::Kind::serviceUnavailable,
                       QStringLiteral("cannot inspect %1: %2").arg(folder, errnoText(errno)));
    if (const QString reason = untrustedReason(folder, info); !reason.isEmpty())
        throw XpcError(XpcError::Kind::serviceUnavailable, reason);
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        throw XpcError(XpcError::Kind::serviceUnavailable,
                       QStringLiteral("cannot restrict %1: %2").arg(folder, errnoText(errno)));
}

void verifyForConnecting()
{
    verifyForConnecting(path());
}

void verifyForConnecting(const QString &folder)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        throw XpcError(XpcError::Kind::connectionFailed,
                       QStringLiteral("%1: %2").arg(folder, errnoText(errno)));
    if (QString reason = untrustedReason(folder, info); !reason.isEmpty())
        throw XpcError(XpcError::Kind::connectionFailed, reason);
    if ((info.st_mode & 022) != 0)
        throw XpcError(XpcError::Kind::connectionFailed,
                       folder + QStringLiteral(" can be written by other users"));
}

void verifyForConnectingOnce(const QString &folder)
{
    // A folder that passed stays trusted for this process: asking again on every connection costs
    // a walk of its path, and what could change since (the folder replaced, say, when a
    // temporary-file cleaner removed it and someone else made it again) the caller's check of the
    // socket's user catches at the moment it matters. A folder that failed is asked again.
    static std::mutex mutex;
    static QSet<QString> verified;
    {
        const std::lock_guard lock(mutex);
        if (verified.contains(folder))
            return;
    }
    verifyForConnecting(folder);
    const std::lock_guard lock(mutex);
    verified.insert(folder);
}

} // namespace quorvel::XpcServiceDirectory
