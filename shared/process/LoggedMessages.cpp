#include "shared/process/LoggedMessages.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

#include <sys/stat.h>

namespace quorvel {

namespace {

constexpr qint64 tailBytes = 4096;

} // namespace

LoggedMessages::Mark LoggedMessages::end(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {path, 0, 0, {}};
    Mark mark{path, status.st_ino, qint64(status.st_size), {}};
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.seek(std::max<qint64>(0, mark.bytes - tailBytes)))
        mark.tail = file.read(std::min(mark.bytes, tailBytes));
    return mark;
}

QStringList LoggedMessages::since(const Mark &mark, const QSet<QString> &categories, qint64 maxBytes)
{
    struct stat status {};
    QFile file(mark.path);
    if (::stat(QFile::encodeName(mark.path).constData(), &status) != 0 || !file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = qint64(status.st_size);
    const bool sameFile = status.st_ino == mark.inode;
    // The file still holds at the mark what it held there: it was only appended to since.
    bool appended = sameFile && size >= mark.bytes;
    if (appended && !mark.tail.isEmpty() && file.seek(mark.bytes - mark.tail.size()))
        appended = file.read(mark.tail.size()) == mark.tail;
    const qint64 from = std::max<qint64>(appended ? mark.bytes : 0, size - maxBytes);
    QByteArray bytes;
    if (file.seek(from))
        bytes = file.read(size - from);
    if (!appended && sameFile && !mark.tail.isEmpty()) {
        // Cut to its end since: what was there at the mark ends with the tail.
        if (const qsizetype at = bytes.lastIndexOf(mark.tail); at >= 0)
            bytes = bytes.mid(at + mark.tail.size());
    } else if (from > (appended ? mark.bytes : 0)) {
        // A read that began inside a line drops that line's piece.
        const qsizetype firstBreak = bytes.indexOf('\n');
        bytes = firstBreak < 0 ? QByteArray() : bytes.mid(firstBreak + 1);
    }
    static const QRegularExpression line(QStringLiteral("^\\[[^\\]]*\\] \\[[A-Z]+\\] \\[([^\\]]*)\\] (.*)$"));
    QStringList messages;
    for (const QByteArray &piece : bytes.split('\n')) {
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(piece));
        if (match.hasMatch() && categories.contains(match.captured(1)))
            messages << match.captured(2);
    }
    return messages;
}

} // namespace quorvel
