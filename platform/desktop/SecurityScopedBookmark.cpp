/*
 * Turns a path into a compact JSON object and back, with the device and inode numbers as the
 * item's identity. Creating and resolving both stat the path, so each needs the item to exist at
 * that moment. Resolving compares the recorded numbers with the current ones and reports a
 * difference as staleness, not as an error.
 */
#include "platform/desktop/SecurityScopedBookmark.h"

#include "platform/foundation/Paths.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

namespace quorvel {

namespace {

const QString kindValue = QStringLiteral("quorvel.security-scoped-bookmark");
// A bookmark is a few hundred bytes; anything far larger is not one.
constexpr qsizetype maximumBookmarkBytes = 64 * 1024;

// Follows symbolic links, so the identity is that of the link's target and a dangling link counts
// as missing.
bool itemIdentity(const QString &path, struct ::stat &status)
{
    return ::stat(QFile::encodeName(path).constData(), &status) == 0;
}

} // namespace

QByteArray SecurityScopedBookmark::create(const QString &path)
{
    const QString absolute = Paths::standardized(path);
    struct ::stat status {};
    if (!itemIdentity(absolute, status))
        throw Error(QStringLiteral("The file \u201C%1\u201D couldn\u2019t be opened because there is no such file.")
                        .arg(absolute.section(QLatin1Char('/'), -1)));
    // The numbers are stored as decimal strings, since a JSON number read as a double cannot hold
    // every 64-bit value exactly.
    const QJsonObject object{{"kind", kindValue},
                             {"path", absolute},
                             {"device", QString::number(quint64(status.st_dev))},
                             {"inode", QString::number(quint64(status.st_ino))}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

SecurityScopedBookmark::Resolution SecurityScopedBookmark::resolve(const QByteArray &data)
{
    // Oversized data becomes a null document, whose empty object fails the kind check below just
    // as malformed JSON does.
    const QJsonDocument document = data.size() <= maximumBookmarkBytes ? QJsonDocument::fromJson(data) : QJsonDocument();
    const QJsonObject object = document.object();
    const QString path = object.value("path").toString();
    if (object.value("kind").toString() != kindValue || !path.startsWith(QLatin1Char('/')))
        throw Error(QStringLiteral("The file couldn\u2019t be opened because it isn\u2019t in the correct format."));
    struct ::stat status {};
    if (!itemIdentity(path, status))
        throw Error(QStringLiteral("The file \u201C%1\u201D couldn\u2019t be opened because there is no such file.")
                        .arg(path.section(QLatin1Char('/'), -1)));
    const bool same = object.value("device").toString() == QString::number(quint64(status.st_dev))
                      && object.value("inode").toString() == QString::number(quint64(status.st_ino));
    return {Paths::standardized(path), !same};
}

} // namespace quorvel
