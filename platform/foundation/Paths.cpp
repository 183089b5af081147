/*
 * Paths are joined, cleaned, resolved and turned into URLs or keys here, and the private folders
 * for scratch files, run journals and sockets are chosen and checked. Two views of a path are kept
 * apart: standardized() works on the text alone, while resolved() asks the file system about
 * links, and isInside() relies on the latter. Folders that this code makes directly under the
 * temporary directory pass through checkedTemporaryRoot(), which repeats its checks on each call.
 * Failures there are thrown as FileSystemError, whereas the purely textual helpers return a value.
 */
#include "platform/foundation/Paths.h"

#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/PlatformPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::Paths {

namespace {

constexpr int kMaximumLinks = 40;

// Empty parts are dropped, so "/a//b/" gives a and b, and "/" gives nothing. A deque lets
// resolved() take parts from the front and put a link's parts back there.
std::deque<QString> componentsOf(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return {parts.begin(), parts.end()};
}

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // Covers both "/a" and "/" itself, so stepping up from the root stays at the root.
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString absolute(const QString &path)
{
    // The path is deliberately not cleaned: resolved() must still see each ".." to apply it after
    // the links before it.
    return QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
}

QString readLink(const QString &path)
{
    QByteArray buffer(4096, '\0');
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer.data(), size_t(buffer.size()));
    if (length < 0)
        return {};
    // readlink adds no terminating NUL, so its return value is the only mark of where the target
    // ends.
    buffer.truncate(length);
    return QFile::decodeName(buffer);
}

QString checkedTemporaryRoot(const QString &root)
{
    const QByteArray encoded = QFile::encodeName(root);
    // An existing item is accepted at this point, since the checks below look at whatever is
    // there, new or old.
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        throw FileSystemError::fromErrno(root, QStringLiteral("mkdir"));
    struct stat info {};
    // lstat describes a link rather than its target, so a link to a perfectly good folder still
    // fails the S_ISDIR check.
    if (::lstat(encoded.constData(), &info) != 0)
        throw FileSystemError::fromErrno(root, QStringLiteral("lstat"));
    auto refuse = [&](const char *why) {
        return FileSystemError(FileSystemError::Kind::unsafeTemporaryRoot, root, 0, QString::fromLatin1(why));
    };
    if (!S_ISDIR(info.st_mode))
        throw refuse("not a folder");
    if (info.st_uid != ::geteuid())
        throw refuse("owned by another user");
    // Any permission bit for group or others refuses the folder: 0750 & 077 leaves 050, while 0700
    // leaves 0.
    if (info.st_mode & 077)
        throw refuse("open to group or others");
    return root;
}

} // namespace

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString standardized(const QString &path)
{
    QString cleaned = QDir::cleanPath(absolute(path));
    // cleanPath keeps ".." above the root ("/../a"); the root's parent is the root.
    while (cleaned.startsWith(QLatin1String("/..")) && (cleaned.size() == 3 || cleaned.at(3) == QLatin1Char('/')))
        cleaned = cleaned.size() == 3 ? QStringLiteral("/") : cleaned.mid(3);
    return cleaned;
}

// Parts move from pending to result, which holds no link that has been followed. For "/w/link/x"
// with link pointing to "../data", the target's parts go in front of x while result is still "/w",
// and the walk ends at "/data/x".
QString resolved(const QString &path)
{
    std::deque<QString> pending = componentsOf(absolute(path));
    QString result = QStringLiteral("/");
    int linksFollowed = 0;
    bool missing = false;
    while (!pending.empty()) {
        const QString component = pending.front();
        pending.pop_front();
        if (component == QLatin1String("."))
            continue;
        if (component == QLatin1String("..")) {
            result = parentOf(result);
            continue;
        }
        const QString candidate = joined(result, component);
        struct stat info {};
        // Once one item cannot be examined, nothing after it is looked up; the remaining parts are
        // only applied as text.
        if (missing || ::lstat(QFile::encodeName(candidate).constData(), &info) != 0) {
            missing = true;
            result = candidate;
            continue;
        }
        if (!S_ISLNK(info.st_mode)) {
            result = candidate;
            continue;
        }
        const QString target = readLink(candidate);
        // An unreadable link, or the 41st one met, is kept as an ordinary name and ends the
        // lookups, so a loop of links cannot run forever.
        if (target.isEmpty() || ++linksFollowed > kMaximumLinks) {
            missing = true;
            result = candidate;
            continue;
        }
        // An absolute target restarts at the root. A relative one continues from the link's own
        // folder, because result has not been moved on to the link.
        if (QDir::isAbsolutePath(target))
            result = QStringLiteral("/");
        const std::deque<QString> targetParts = componentsOf(target);
        pending.insert(pending.begin(), targetParts.begin(), targetParts.end());
    }
    return result;
}

bool isInside(const QString &path, const QString &root)
{
    const QString resolvedRoot = resolved(root);
    const QString resolvedPath = resolved(path);
    // The root "/" needs its own case, since adding a slash to it would give the prefix "//",
    // which no resolved path has.
    if (resolvedPath == resolvedRoot || resolvedRoot == QLatin1String("/"))
        return true;
    return resolvedPath.startsWith(resolvedRoot + QLatin1Char('/'));
}

QString fileURLText(const QString &path, bool isDirectory)
{
    QString cleaned = standardized(path);
    if (isDirectory && !cleaned.endsWith(QLatin1Char('/')))
        cleaned += QLatin1Char('/');
    return QStringLiteral("file://")
        + QString::fromLatin1(QUrl::toPercentEncoding(cleaned, QByteArrayLiteral("/!$&'()*+,;=:@")));
}

QString pathFromFileURLText(const QString &urlText)
{
    const QUrl url(urlText, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile())
        return {};
    return url.toLocalFile();
}

QString workspaceKey(const QString &path)
{
    // "/Work/A/" and "/work/a" share one key. Links are not followed, so a link and its target
    // have different keys.
    return standardized(path).toLower();
}

QString privateTemporaryRoot()
{
    const QString root = PlatformPaths::temporaryDirectory()
        + QStringLiteral("/quorvel-%1-tmp").arg(uint(::geteuid()));
    return checkedTemporaryRoot(root);
}

QString runJournalRoot()
{
    return checkedTemporaryRoot(PlatformPaths::temporaryDirectory() + QStringLiteral("/quorvel-%1-runs").arg(uint(::geteuid())));
}

QString socketRuntimeDirectory()
{
    const QString runtime = PlatformPaths::runtimeDirectory();
    // The length is counted in encoded bytes, not characters. With 107 bytes in all, 64 for the
    // name and 1 for the slash, the runtime folder may take up to 42.
    if (!runtime.isEmpty() && QFile::encodeName(runtime).size() + 1 + socketNameAllowance <= maximumSocketPathBytes)
        return runtime;
    return QStringLiteral("/tmp/quorvel-%1-run").arg(uint(::geteuid()));
}

QString preparedSocketRuntimeDirectory()
{
    const QString folder = socketRuntimeDirectory();
    // A runtime folder supplied by the environment is used as it stands; only the fallback under
    // /tmp is created and checked.
    return folder == PlatformPaths::runtimeDirectory() ? folder : checkedTemporaryRoot(folder);
}

QString makeSocketScratchDirectory(const QString &purpose)
{
    const QString base = checkedTemporaryRoot(QStringLiteral("/tmp/quorvel-%1-run").arg(uint(::geteuid())));
    QByteArray pattern = QFile::encodeName(base + QLatin1Char('/') + purpose + QStringLiteral("-XXXXXX"));
    // mkdtemp replaces the X characters in place and creates the folder, so pattern holds the
    // finished path afterwards.
    if (!::mkdtemp(pattern.data()))
        throw FileSystemError::fromErrno(QFile::decodeName(pattern), QStringLiteral("mkdtemp"));
    return QFile::decodeName(pattern);
}

void checkSocketPath(const QString &path)
{
    const qsizetype bytes = QFile::encodeName(path).size();
    if (bytes > maximumSocketPathBytes)
        throw FileSystemError(FileSystemError::Kind::socketPathTooLong, path, 0, QString::number(bytes));
}

QString temporaryItemPath(const QString &purpose, const QString &suffix)
{
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // The item itself is not created, but its root is made and checked on the way, so this call
    // can throw.
    return privateTemporaryRoot() + QStringLiteral("/quorvel-%1-%2%3").arg(purpose, uuid, suffix);
}

QString makeTemporaryDirectory(const QString &purpose)
{
    const QString path = temporaryItemPath(purpose);
    // mkdir fails if anything already has this name, so a returned folder is always a new one.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0)
        throw FileSystemError::fromErrno(path, QStringLiteral("mkdir"));
    return path;
}

bool isPackageDirectoryName(const QString &name)
{
    static const QSet<QString> extensions{
        QStringLiteral("app"),       QStringLiteral("appex"),        QStringLiteral("bundle"),
        QStringLiteral("framework"), QStringLiteral("plugin"),       QStringLiteral("kext"),
        QStringLiteral("fcpbundle"), QStringLiteral("rtfd"),         QStringLiteral("photoslibrary"),
        QStringLiteral("imovielibrary"), QStringLiteral("logicx"),   QStringLiteral("band"),
        QStringLiteral("pages"),     QStringLiteral("numbers"),      QStringLiteral("key"),
    };
    // Only the text after the last dot counts, in any case: "Demo.APP" matches. The disk is not
    // consulted, so the caller has to know that the name belongs to a folder.
    return extensions.contains(QFileInfo(name).suffix().toLower());
}

} // namespace quorvel::Paths
