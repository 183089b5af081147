/*
 * Answers questions about media paths, derives file names and puts files at a destination. The
 * checks use lstat or an opened descriptor, so a link in the last path component is not mistaken
 * for the file it points to. A name is normally cleaned by safeFileName, made distinct by
 * uniqueName and only then handed to place, which links or copies. Queries report trouble as false
 * or as no value, while copying throws FileSystemError.
 */
#include "Quorvel/editor/services/fcpxml-import/FCPXMLMediaFiles.h"

#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/PosixIO.h"
#include "platform/foundation/UniqueFd.h"
#include "shared/process/FileExtensionClassifier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::FCPXMLMediaFiles {

namespace {

// Describes the path itself and not a link's target, so a link never looks like a regular file to
// the callers and a dangling link still has a status. Any lstat failure gives no value, not just a
// missing file.
std::optional<struct stat> linkStatus(const QString &path)
{
    struct stat status{};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return status;
}

// Moves up to 65,536 bytes a round and writes exactly the count that was read, until a read
// returns 0. Errors name the source for a failed read and the destination for a failed write.
void copyBytes(int in, int out, const QString &source, const QString &destination)
{
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = PosixIO::read(in, buffer, sizeof buffer);
        if (got < 0)
            throw FileSystemError::fromErrno(source, QStringLiteral("read"));
        if (got == 0)
            return;
        if (!PosixIO::writeAll(out, buffer, std::size_t(got)))
            throw FileSystemError::fromErrno(destination, QStringLiteral("write"));
    }
}

// The source is opened and checked before the destination is created, so a refused source leaves
// no empty file behind.
void copyThroughDescriptors(const QString &source, const QString &destination)
{
    // O_NONBLOCK keeps the open from waiting on a pipe that has no writer, and O_NOFOLLOW makes it
    // fail on a link.
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        throw FileSystemError::fromErrno(source, QStringLiteral("open"));
    const UniqueFd input(in);
    struct stat status{};
    // Asks about the opened descriptor, since the path may name something else by now than when a
    // caller checked it.
    if (::fstat(in, &status) != 0)
        throw FileSystemError::fromErrno(source, QStringLiteral("stat"));
    if (!S_ISREG(status.st_mode)) {
        // Set by hand because fstat succeeded and left no error that describes this refusal.
        errno = EINVAL;
        throw FileSystemError::fromErrno(source, QStringLiteral("copy a file that is not regular"));
    }
    // O_EXCL fails when anything is already there, a dangling link included, and the umask may
    // narrow the 0644.
    const int out = ::open(QFile::encodeName(destination).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0)
        throw FileSystemError::fromErrno(destination, QStringLiteral("create"));
    const UniqueFd output(out);
    try {
        copyBytes(in, out, source, destination);
    } catch (const FileSystemError &) {
        // The half-written copy is ours (created above with O_EXCL) and goes.
        ::unlink(QFile::encodeName(destination).constData());
        throw;
    }
}

} // namespace

bool isRegularFile(const QString &path)
{
    const auto status = linkStatus(path);
    return status && S_ISREG(status->st_mode);
}

bool isBundleableMedia(const QString &path)
{
    // Comes before the extension test, so a folder or a link called "x.mov" is refused whatever
    // its name says.
    if (!isRegularFile(path))
        return false;
    if (FileExtensionClassifier::assetKind(path).has_value())
        return true;
    // The first bytes, read through a descriptor of the regular file itself (never a pipe that
    // would hold the read, never through a link).
    const int in = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return false;
    const UniqueFd input(in);
    struct stat status {};
    if (::fstat(in, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    QByteArray head(16 * 1024, Qt::Uninitialized);
    const ssize_t read = ::read(in, head.data(), size_t(head.size()));
    if (read <= 0)
        return false;
    // The buffer starts uninitialised, so it is cut to the bytes really read before the type
    // detection sees it. An empty file has already been refused by the test above.
    head.truncate(read);
    const QString type = QMimeDatabase().mimeTypeForData(head).name();
    // MXF is named separately because its type does not begin with "video/".
    return type.startsWith(QLatin1String("video/")) || type.startsWith(QLatin1String("audio/"))
        || type.startsWith(QLatin1String("image/")) || type == QLatin1String("application/mxf");
}

std::optional<QString> fileURLPath(const QString &reference)
{
    const QUrl url(reference, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"file")
        return std::nullopt;
    // A file on another host is no local path: its path alone would name a different file here.
    if (const QString host = url.host(); !host.isEmpty() && host.compare(u"localhost", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return url.path(QUrl::FullyDecoded);
}

QString fileStem(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // "clip.tar.gz" gives "clip.tar"; ".env" has its dot at 0 and "README" has none, so both stay
    // whole.
    return dot > 0 ? name.left(dot) : name;
}

QUrl withExtension(const QUrl &url, const QString &extension, const QStringList &kept)
{
    const QFileInfo info(url.toLocalFile());
    // Only the suffix is lowered, so the entries of kept must be lower case themselves.
    if (kept.contains(info.suffix().toLower()))
        return url;
    return QUrl::fromLocalFile(info.dir().filePath(fileStem(info.filePath()) + u'.' + extension));
}

void createParentFolder(const QString &path)
{
    FileOps::makeFolders(QFileInfo(path).absolutePath());
}

QString safeFileName(const QString &fileName)
{
    if (fileName.isEmpty() || fileName == u"." || fileName == u"..")
        return QStringLiteral("media");
    QString name = fileName;
    // A slash would split the name into folders and a NUL would end the path early in the system
    // calls. "a/b.mov" becomes "a_b.mov".
    name.replace(u'/', u'_');
    name.remove(QChar(0));
    return name;
}

QString uniqueName(const QString &fileName, QSet<QString> &used)
{
    const auto free = [&](const QString &name) { return !used.contains(name); };
    QString chosen = fileName;
    if (!free(chosen)) {
        const qsizetype dot = fileName.lastIndexOf(u'.');
        const bool hasExtension = dot > 0;
        const QString stem = hasExtension ? fileName.left(dot) : fileName;
        const QString extension = hasExtension ? fileName.mid(dot) : QString();
        // With "a.mov" and "a_2.mov" in use, "a.mov" comes out as "a_3.mov"; the search ends
        // because the set is finite.
        for (qint64 n = 2;; ++n) {
            chosen = stem + u'_' + QString::number(n) + extension;
            if (free(chosen))
                break;
        }
    }
    used.insert(chosen);
    return chosen;
}

bool isFree(const QString &path) { return !FileOps::itemExists(path); }

// False when either path is missing. A hard link to the source counts as the same file, a symbolic
// link to it does not.
bool isSameFile(const QString &path, const QString &source)
{
    const auto a = linkStatus(path);
    const auto b = linkStatus(source);
    return a && b && a->st_dev == b->st_dev && a->st_ino == b->st_ino;
}

bool place(const QString &source, const QString &destination, bool link)
{
    // Any failure to link leads to the copy, including a destination that exists, which the copy
    // then refuses by throwing. The result is therefore true only when a link was asked for and a
    // copy was made.
    if (link && ::link(QFile::encodeName(source).constData(), QFile::encodeName(destination).constData()) == 0)
        return false;
    copyThroughDescriptors(source, destination);
    return link;
}

std::optional<QString> resolveRelativeReference(const QString &reference, const QString &folder)
{
    if (reference.startsWith(u'/') || !QUrl(reference).scheme().isEmpty())
        return reference;
    const QString root = QDir::cleanPath(folder);
    // The added slash keeps "/p/Media2/x" from passing as inside "/p/Media", and the folder itself
    // does not count as inside.
    const auto inside = [](const QString &candidate, const QString &base) {
        return candidate.startsWith(base + u'/') && candidate.size() > base.size() + 1;
    };
    const auto candidateFor = [&](const QString &relative) -> std::optional<QString> {
        // ".." is resolved in the text before the prefix test: "a/../../b.mov" in "/p" becomes
        // "/b.mov" and is refused.
        const QString candidate = QDir::cleanPath(root + u'/' + relative);
        if (!inside(candidate, root))
            return std::nullopt;
        // A link inside the folder may still point out of it.
        const QString real = QFileInfo(candidate).canonicalFilePath();
        const QString realRoot = QFileInfo(root).canonicalFilePath();
        // The canonical path is empty for a file that does not exist, so a missing file remains a
        // candidate.
        if (!real.isEmpty() && !inside(real, realRoot))
            return std::nullopt;
        return candidate;
    };
    // The literal spelling goes first, so a file really named "a%20b.mov" wins over "a b.mov".
    const auto plain = candidateFor(reference);
    if (plain && QFileInfo::exists(*plain))
        return plain;
    if (reference.contains(u'%')) {
        const auto decoded = candidateFor(QUrl::fromPercentEncoding(reference.toUtf8()));
        if (decoded && QFileInfo::exists(*decoded))
            return decoded;
    }
    // Nothing exists under either spelling: the undecoded path is returned, or no value if it led
    // outside.
    return plain;
}

} // namespace quorvel::FCPXMLMediaFiles
