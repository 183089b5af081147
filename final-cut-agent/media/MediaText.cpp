/*
 * Tidies lists of names, supplies default texts, and reads small files and file types for media
 * indexing. The text reader builds on the byte reader, and both turn a failed read into an empty
 * result, so callers need no exception handling for it. The file checks likewise answer false for
 * a path that cannot be examined.
 */
#include "final-cut-agent/media/MediaText.h"

#include "final-cut-agent/workspace/WorkspaceFiles.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Iso8601.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/process/LoggingService.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>

namespace quorvel::MediaText {

QStringList uniqueTrimmedCaseInsensitive(const QStringList &names)
{
    QStringList unique;
    QSet<QString> seen;
    for (const QString &name : names) {
        const QString trimmed = Text::trimmingWhitespaceAndNewlines(name);
        // The lower-cased form serves only for comparing: " Day 1", "day 1" and "" give the single
        // name "Day 1".
        if (trimmed.isEmpty() || seen.contains(trimmed.toLower()))
            continue;
        seen.insert(trimmed.toLower());
        unique.append(trimmed);
    }
    return unique;
}

QStringList uniqueTrimmedStrings(const QList<std::optional<QString>> &texts)
{
    QStringList unique;
    for (const auto &text : texts) {
        if (!text)
            continue;
        const QString trimmed = Text::trimmingWhitespaceAndNewlines(*text);
        // Letter case counts here, unlike above: "Take" and "take" both stay.
        if (!trimmed.isEmpty() && !unique.contains(trimmed))
            unique.append(trimmed);
    }
    return unique;
}

QString normalizedPreprocessingStatus(const std::optional<QString> &status)
{
    const QString normalized = status ? Text::trimmingWhitespaceAndNewlines(*status).toLower() : QString();
    // Other words pass through unchecked: " Skipped " becomes "skipped", and an unknown status is
    // only trimmed and lower-cased. Callers must handle values they do not know.
    return normalized.isEmpty() ? QStringLiteral("required") : normalized;
}

QString nowText()
{
    return iso8601Text(Clock::shared()->wallNowDateTime());
}

QString inWorkspace(const QString &workspacePath, const QString &relativePath)
{
    return Paths::standardized(workspacePath) + QLatin1Char('/') + relativePath;
}

std::optional<QByteArray> readSmallFile(const QString &path)
{
    try {
        return BoundedFile::read(path, WorkspaceFiles::smallFileCap);
    } catch (const FileSystemError &error) {
        // The agent can make these files any size; one past the bound is left unread, and the log
        // says so, since the asset then counts as never summarised and is analysed again.
        if (error.kind() == FileSystemError::Kind::tooLarge)
            LoggingService::log(QStringLiteral("[QuorvelFCPMediaDiscoveryService] WARNING: ") + error.description()
                                + QStringLiteral("; it counts as unreadable"));
        // Any other file system error, such as a missing file, ends here without a log line.
        return std::nullopt;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<QString> readSmallText(const QString &path)
{
    const auto bytes = readSmallFile(path);
    if (!bytes)
        return std::nullopt;
    // Bytes that are not valid UTF-8 give nothing, rather than text with replacement characters.
    return Text::strictUtf8(*bytes);
}

bool isRegularFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

bool isRegularFileFollowingLinks(const QString &path)
{
    struct stat status {};
    // Asking for the mode does not open the file, so a named pipe cannot block here and read
    // permission on the file is not needed. A link whose target is gone makes the call fail, which
    // counts as not regular.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

bool isDirectory(const QString &path)
{
    return QFileInfo(path).isDir();
}

} // namespace quorvel::MediaText
