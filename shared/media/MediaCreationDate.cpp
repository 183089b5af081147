/*
 * Works out when a media file was captured and renders it as ISO 8601 text. A video is asked
 * through ffprobe, whose output goes to parseContainerCreationTime. An image has its container
 * walked to the EXIF block, which exifDateTimeOriginal then searches for the capture time. When
 * neither route yields a date, the file's modification time stands in. The block must begin at its
 * TIFF header, since the offsets inside it count from there, so a leading "Exif" mark is cut off
 * first.
 */
#include "shared/media/MediaCreationDate.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/Iso8601.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/media/HeifPrimaryImage.h"
#include "shared/media/MediaFiles.h"
#include "shared/process/FFprobeService.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

#include <libheif/heif.h>


namespace quorvel {

namespace {

constexpr double kProbeTimeoutSeconds = 30;

// Folds the bytes in from the most significant down, walking backwards through little-endian data:
// the bytes 2A 00 are taken as 00, then 2A, and give 42. The caller must have checked that at +
// width lies within data, and width may be at most 4, or the high bytes are shifted out.
quint32 readUnsigned(const QByteArray &data, qsizetype at, int width, bool littleEndian)
{
    quint32 value = 0;
    for (int i = 0; i < width; ++i) {
        const quint32 byte = static_cast<unsigned char>(data[at + (littleEndian ? width - 1 - i : i)]);
        value = (value << 8) | byte;
    }
    return value;
}

// The offset of the value of `tag` in the IFD at `ifd`, when it is there; bounds-checked.
std::optional<qsizetype> findTag(const QByteArray &tiff, qsizetype ifd, quint16 tag, bool little, quint32 *count)
{
    if (ifd < 0 || ifd + 2 > tiff.size())
        return std::nullopt;
    const quint32 entries = readUnsigned(tiff, ifd, 2, little);
    for (quint32 i = 0; i < entries; ++i) {
        // Entries of 12 bytes follow the two-byte entry count: with ifd at 8, entry 2 starts at 8
        // + 2 + 24 = 34.
        const qsizetype entry = ifd + 2 + 12 * static_cast<qsizetype>(i);
        if (entry + 12 > tiff.size())
            return std::nullopt;
        if (readUnsigned(tiff, entry, 2, little) != tag)
            continue;
        *count = readUnsigned(tiff, entry + 4, 4, little);
        // A count of up to 4 is taken to mean that the value sits in the entry itself; otherwise
        // those four bytes hold the value's offset. That suits the two tags looked up here: the
        // pointer has a count of 1 and the date text is longer than 4. An offset read from the
        // file is not bounded here, so the caller must check it before reading there.
        return *count <= 4 ? entry + 8 : static_cast<qsizetype>(readUnsigned(tiff, entry + 8, 4, little));
    }
    return std::nullopt;
}

// A JPEG keeps its EXIF block in an APP1 segment before the scan; the segments before it are
// stepped over, not read, however many there are.
std::optional<QByteArray> jpegExifBlock(QFile &file)
{
    // Steps past the two-byte start marker, which exifCaptureDate has matched by peeking.
    if (!file.seek(2))
        return std::nullopt;
    for (;;) {
        const QByteArray header = file.read(4);
        if (header.size() < 4 || static_cast<unsigned char>(header[0]) != 0xFF)
            return std::nullopt;
        const unsigned char marker = static_cast<unsigned char>(header[1]);
        // The length counts its own two bytes but not the marker, so a length of 16 leaves 14
        // bytes of data. A value below 2 would make that remainder negative. Marker 0xDA starts
        // the scan, after which no segment is looked for.
        const qsizetype length = readUnsigned(header, 2, 2, false);
        if (marker == 0xDA || length < 2)
            return std::nullopt;
        if (marker == 0xE1) {
            // A segment holds at most 64 KiB.
            const QByteArray segment = file.read(length - 2);
            if (segment.size() < length - 2)
                return std::nullopt;
            // APP1 segments may also hold other data, such as XMP. One without this mark is passed
            // over, and since it was read whole, the file already stands at the next marker.
            if (segment.startsWith(QByteArray("Exif\0\0", 6)))
                return segment.mid(6);
        } else if (!file.seek(file.pos() + length - 2)) {
            return std::nullopt;
        }
    }
}

std::optional<QByteArray> heifExifBlock(const QString &path)
{
    const std::optional<HeifPrimaryImage> image = HeifPrimaryImage::open(path);
    if (!image)
        return std::nullopt;
    heif_item_id id = 0;
    // Room is given for one ID, so of several Exif blocks only one is looked at.
    if (heif_image_handle_get_list_of_metadata_block_IDs(image->handle(), "Exif", &id, 1) < 1)
        return std::nullopt;
    QByteArray block(static_cast<qsizetype>(heif_image_handle_get_metadata_size(image->handle(), id)), '\0');
    if (block.size() < 4 || heif_image_handle_get_metadata(image->handle(), id, block.data()).code != heif_error_Ok)
        return std::nullopt;
    // A HEIF EXIF item starts with the offset of the TIFF header.
    const qsizetype offset = 4 + readUnsigned(block, 0, 4, false);
    // The stored offset counts from the end of its own four-byte field: a stored 6, which skips an
    // "Exif\0\0" mark, gives 4 + 6 = 10. An offset at or past the end of the block yields nothing.
    return offset < block.size() ? std::optional<QByteArray>(block.mid(offset)) : std::nullopt;
}

// The largest EXIF block read from a PNG or WebP chunk; an EXIF block of a photo is a few KiB.
constexpr qint64 kExifChunkLimit = 4 * BoundedFile::mebibyte;
// Chunks stepped over before the search gives up: a 1 GB PNG of 8 KiB picture chunks has 130,000.
constexpr int kMaximumChunks = 1'000'000;

// A read near the end of the file may return fewer bytes than asked for. That counts as no result,
// so the chunk walkers never parse half a header or half a block.
std::optional<QByteArray> readExactly(QFile &file, qint64 size)
{
    if (size < 0)
        return std::nullopt;
    QByteArray bytes = file.read(size);
    return bytes.size() == size ? std::optional<QByteArray>(std::move(bytes)) : std::nullopt;
}

// A PNG keeps its EXIF block in an "eXIf" chunk; the chunks are stepped over, not read.
std::optional<QByteArray> pngExifBlock(QFile &file)
{
    // Steps past the eight-byte PNG signature to the first chunk header.
    if (!file.seek(8))
        return std::nullopt;
    for (int chunk = 0; chunk < kMaximumChunks; ++chunk) {
        const std::optional<QByteArray> header = readExactly(file, 8);
        if (!header)
            return std::nullopt;
        const qint64 length = readUnsigned(*header, 0, 4, false);
        const QByteArray type = header->mid(4, 4);
        if (type == "eXIf")
            return length <= kExifChunkLimit ? readExactly(file, length) : std::nullopt;
        // The length covers the chunk's data alone, and the extra 4 bytes are its check sum. A
        // QFile may be moved past its end without an error; the next readExactly then comes back
        // short and ends the search.
        if (type == "IEND" || !file.seek(file.pos() + length + 4))
            return std::nullopt;
    }
    return std::nullopt;
}

// A WebP is a RIFF file; its "EXIF" chunk holds the block, after an "Exif\0\0" mark in some files.
std::optional<QByteArray> webpExifBlock(QFile &file)
{
    // Steps past "RIFF", the four-byte file size and "WEBP" to the first chunk header.
    if (!file.seek(12))
        return std::nullopt;
    for (int chunk = 0; chunk < kMaximumChunks; ++chunk) {
        const std::optional<QByteArray> header = readExactly(file, 8);
        if (!header)
            return std::nullopt;
        const qint64 size = readUnsigned(*header, 4, 4, true);
        if (header->left(4) == "EXIF") {
            std::optional<QByteArray> block = size <= kExifChunkLimit ? readExactly(file, size) : std::nullopt;
            if (block && block->startsWith(QByteArray("Exif\0\0", 6)))
                block->remove(0, 6);
            return block;
        }
        // RIFF fills a chunk of odd size up to an even length with a byte that the size leaves
        // out: 7 bytes of data move the file on by 8.
        if (!file.seek(file.pos() + size + (size & 1)))
            return std::nullopt;
    }
    return std::nullopt;
}

// A TIFF file is itself the block; its directories may lie anywhere in it, so it is mapped.
std::optional<QDateTime> tiffDateTimeOriginal(QFile &file)
{
    uchar *mapped = file.map(0, file.size());
    if (!mapped)
        return std::nullopt;
    // fromRawData copies nothing, so tiff points straight into the mapping. The date has to be
    // worked out before unmap, and tiff must not be read after it.
    const QByteArray tiff = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), qsizetype(file.size()));
    const std::optional<QDateTime> date = exifDateTimeOriginal(tiff);
    file.unmap(mapped);
    return date;
}

QStringList creationTimeProbeArguments(const QString &path)
{
    // These output options make ffprobe print the bare value without key or section lines, so
    // creationDateFromProbe only has to trim it.
    return {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
            QStringLiteral("format_tags=creation_time"), QStringLiteral("-of"),
            QStringLiteral("default=noprint_wrappers=1:nokey=1"), MediaFiles::toolPathArgument(path)};
}

std::optional<QDateTime> creationDateFromProbe(const QString &output)
{
    const QString text = Text::trimmingWhitespaceAndNewlines(output);
    if (text.isEmpty())
        return std::nullopt;
    return parseContainerCreationTime(text);
}

} // namespace

std::optional<QDateTime> parseExifDateTime(const QString &text)
{
    // The fixed widths let the text be cut by position: in "2024:05:01 12:30:00" the first 10
    // characters are the day and those from 11 on the time. Digits alone do not make a date, so
    // "0000:00:00 00:00:00" passes here and is turned away by the validity check below.
    static const QRegularExpression form(QStringLiteral("^\\d{4}:\\d{2}:\\d{2} \\d{2}:\\d{2}:\\d{2}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    // Read as UTC from the start: a time that the machine's own zone skips (a daylight-saving
    // gap) is still a time in UTC.
    const QDate day = QDate::fromString(text.left(10), QStringLiteral("yyyy:MM:dd"));
    const QTime time = QTime::fromString(text.mid(11), QStringLiteral("HH:mm:ss"));
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(day, time, QTimeZone::utc());
}

std::optional<QDateTime> exifDateTimeOriginal(const QByteArray &tiff)
{
    // The header takes 8 bytes: the byte order mark, a two-byte number and the four-byte offset of
    // the first directory.
    if (tiff.size() < 8)
        return std::nullopt;
    const bool little = tiff.startsWith("II");
    if (!little && !tiff.startsWith("MM"))
        return std::nullopt;
    const qsizetype ifd0 = readUnsigned(tiff, 4, 4, little);
    quint32 count = 0;
    // The date lies two steps away: tag 0x8769 in the first directory points to the Exif
    // directory, where tag 0x9003 is DateTimeOriginal.
    const std::optional<qsizetype> exifPointer = findTag(tiff, ifd0, 0x8769, little, &count);
    if (!exifPointer || *exifPointer + 4 > tiff.size())
        return std::nullopt;
    const qsizetype exifIfd = readUnsigned(tiff, *exifPointer, 4, little);
    const std::optional<qsizetype> value = findTag(tiff, exifIfd, 0x9003, little, &count);
    if (!value || count == 0 || *value + count > static_cast<quint32>(tiff.size()))
        return std::nullopt;
    QByteArray text = tiff.mid(*value, count);
    // The count includes the closing NUL, 20 for a date of 19 characters. It is cut off because
    // parseExifDateTime matches the whole string.
    if (const qsizetype nul = text.indexOf('\0'); nul >= 0)
        text.truncate(nul);
    return parseExifDateTime(QString::fromLatin1(text));
}

std::optional<QDateTime> exifCaptureDate(const QString &path)
{
    const QString extension = MediaFiles::lowerExtension(path);
    std::optional<QByteArray> block;
    // HEIF goes by the extension, and libheif opens the path itself. Other files are told apart by
    // content, so a JPEG named "a.png" still reaches jpegExifBlock.
    if (extension == u"heic" || extension == u"heif") {
        block = heifExifBlock(path);
    } else {
        QFile file(path);
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
            return std::nullopt;
        // The picture's own first bytes say what it is, whatever its name.
        const QByteArray head = file.peek(12);
        if (head.startsWith("\x89PNG\r\n\x1A\n"))
            block = pngExifBlock(file);
        else if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
            block = webpExifBlock(file);
        else if (head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4)))
            return tiffDateTimeOriginal(file);
        else if (head.startsWith("\xFF\xD8"))
            block = jpegExifBlock(file);
    }
    return block ? exifDateTimeOriginal(*block) : std::nullopt;
}

std::optional<QDateTime> fileModificationDate(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    const QDateTime modified = info.lastModified().toUTC();
    return modified.isValid() ? std::optional<QDateTime>(modified) : std::nullopt;
}

std::optional<QDateTime> parseContainerCreationTime(const QString &text)
{
    if (const std::optional<QDateTime> date = parseIso8601(text))
        return date;
    static const QRegularExpression ffprobeRendering(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{6}Z$"));
    // Only six digits and "Z" lead to the fractional parser: "2024-05-01T12:30:00.000000Z" gets
    // there, the same time ending in ".000Z" does not.
    if (ffprobeRendering.match(text).hasMatch())
        return parseIso8601WithFractionalSeconds(text);
    return std::nullopt;
}

QCoro::Task<std::optional<QDateTime>> assetMetadataCreationDate(QString path, CancellationToken cancellation)
{
    MediaToolRunOptions options;
    options.timeout = kProbeTimeoutSeconds;
    // Stays empty when the run throws a MediaToolError, so a failed probe looks like a video
    // without a creation time and readMediaCreationDate falls back to the modification date.
    std::optional<TerminalProcessResult> result;
    try {
        result = co_await FFprobeService::runAsync(creationTimeProbeArguments(path), options, cancellation);
    } catch (const MediaToolError &) {
    }
    co_return result ? creationDateFromProbe(result->stdout) : std::nullopt;
}

QCoro::Task<std::optional<QString>> readMediaCreationDate(QString path, AssetModelType type, CancellationToken cancellation)
{
    std::optional<QDateTime> date;
    // Only the video branch suspends; a photo's EXIF is read on the calling thread. A type that is
    // neither goes straight to the modification date.
    if (type == AssetModelType::video)
        date = co_await assetMetadataCreationDate(path, cancellation);
    else if (type == AssetModelType::image)
        date = exifCaptureDate(path);
    if (!date)
        date = fileModificationDate(path);
    co_return date ? std::optional<QString>(iso8601Text(*date)) : std::nullopt;
}

} // namespace quorvel
