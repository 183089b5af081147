// The date helpers of AssetModel: capture dates from metadata, file dates and the chronological
// date the assets panel sorts by.

#include "shared/timeline-model/AssetModel.h"

#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Iso8601.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/process/LoggingService.h"

#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>

namespace quorvel {

namespace {

// The five patterns that metadata writers use, all read as GMT unless the text names a zone:
// "yyyy:MM:dd HH:mm:ss", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd'T'HH:mm:ss", "yyyy-MM-dd'T'HH:mm:ssZ"
// and "yyyy-MM-dd'T'HH:mm:ss.SSSZ", where Z is an RFC 822 offset such as +0100 (or "Z").
const QRegularExpression &patterns()
{
    // Compiled once, on first use. The two date spellings sit in separate branches, so groups 3
    // and 4 hold month and day for the colon form, 5 and 6 for the dash form; 8 to 10 are the
    // time, 11 the milliseconds and 12 the zone. Renumbering a group means changing parsePattern
    // with it.
    static const QRegularExpression expression(QStringLiteral(
        R"(^(\d{4})(?:(:)(\d{2}):(\d{2}) |-(\d{2})-(\d{2})([ T]))(\d{2}):(\d{2}):(\d{2})(?:\.(\d{3}))?(Z|[+-]\d{2}:?\d{2})?$)"));
    return expression;
}

std::optional<QDateTime> parsePattern(const QString &text)
{
    const QRegularExpressionMatch match = patterns().match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // Group 2 takes part only in the colon branch, so it tells which pair of month and day groups
    // to read below.
    const bool colons = !match.captured(2).isEmpty();
    const QString separator = match.captured(7);
    const bool hasFraction = match.hasCaptured(11) && !match.captured(11).isEmpty();
    const bool hasZone = match.hasCaptured(12) && !match.captured(12).isEmpty();
    // Only the five patterns: colons go with a space and nothing after; a zone needs the "T";
    // a fraction needs the zone as well.
    if (colons && (hasFraction || hasZone))
        return std::nullopt;
    // For example, "2024-05-01 10:00:00+0100" fits the expression but is refused here.
    if (!colons && separator == QLatin1String(" ") && (hasFraction || hasZone))
        return std::nullopt;
    if (hasFraction && !hasZone)
        return std::nullopt;
    const int month = (colons ? match.captured(3) : match.captured(5)).toInt();
    const int day = (colons ? match.captured(4) : match.captured(6)).toInt();
    const QDate date(match.captured(1).toInt(), month, day);
    const QTime time(match.captured(8).toInt(), match.captured(9).toInt(), match.captured(10).toInt(),
                     hasFraction ? match.captured(11).toInt() : 0);
    // The expression checks only digit counts, so "2023:02:30 10:00:00" gets this far and is
    // refused as no real calendar day.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    if (hasZone && match.captured(12) != QLatin1String("Z")) {
        QString zone = match.captured(12);
        // Without the colon, "+01:30" and "+0130" both have their hours at position 1 and minutes
        // at position 3.
        zone.remove(QLatin1Char(':'));
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        offsetSeconds = sign * (zone.mid(1, 2).toInt() * 3600 + zone.mid(3, 2).toInt() * 60);
    }
    // The text gives local time, so the offset is taken away to reach UTC: 10:00 at +0130 has an
    // offset of 5400 seconds and becomes 08:30.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

} // namespace

std::optional<QDateTime> AssetModel::parseMetadataDate(const QString &text)
{
    if (auto date = parseIso8601WithFractionalSeconds(text))
        return date;
    if (auto date = parseIso8601(text))
        return date;
    return parsePattern(text);
}

std::optional<QDateTime> AssetModel::captureDate(const std::optional<QMap<QString, QString>> &metadata)
{
    if (!metadata)
        return std::nullopt;
    // The order is the precedence. A key that is absent, blank or unreadable does not end the
    // search: with "unknown" under original_creation_date and "2024:05:01 10:00:00" under
    // creationDate, the second one is returned.
    static const char *const keys[] = {"original_creation_date", "originalCreationDate", "creation_date", "creationDate",
                                       "captured_at",            "capturedAt",           "date_taken",    "dateTaken"};
    for (const char *key : keys) {
        const auto found = metadata->constFind(QString::fromLatin1(key));
        if (found == metadata->constEnd())
            continue;
        const QString value = Text::trimmingWhitespaceAndNewlines(*found);
        if (value.isEmpty())
            continue;
        if (auto date = parseMetadataDate(value))
            return date;
    }
    return std::nullopt;
}

std::optional<QString> AssetModel::metadataCaptureDateText() const
{
    const auto date = metadataCaptureDate();
    return date ? std::optional(iso8601Text(*date)) : std::nullopt;
}

std::optional<QDateTime> AssetModel::fileSystemDate(const QString &filePath)
{
    struct statx status {};
    if (::statx(AT_FDCWD, QFile::encodeName(filePath).constData(), 0, STATX_BTIME | STATX_MTIME, &status) != 0) {
        LoggingService::warn(QStringLiteral("Models"), QStringLiteral("Failed to read file resource values: ") +
                                                           FileSystemError::fromErrno(filePath, QStringLiteral("stat")).description());
        return std::nullopt;
    }
    auto toDate = [](const struct statx_timestamp &stamp) {
        // Whole milliseconds are kept and the rest is cut off: 10 s and 250999999 ns give 10250.
        return QDateTime::fromMSecsSinceEpoch(stamp.tv_sec * 1000 + stamp.tv_nsec / 1000000, Qt::UTC);
    };
    // A successful call may still lack a birth time, since not every file system records one. The
    // mask says which fields were really filled; reading stx_btime without this test could yield
    // 1970.
    if (status.stx_mask & STATX_BTIME)
        return toDate(status.stx_btime);
    if (status.stx_mask & STATX_MTIME)
        return toDate(status.stx_mtime);
    return std::nullopt;
}

// Each source is asked only when the one before it has no date, so the file is queried only for
// assets without a metadata date. That query is repeated on each such call, as nothing is stored
// here.
QDateTime AssetModel::chronologicalDate() const
{
    if (auto date = metadataCaptureDate())
        return *date;
    if (auto date = fileSystemDate(filePath()))
        return *date;
    if (importedAt)
        return *importedAt;
    // The most distant past: before every real date.
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

} // namespace quorvel
