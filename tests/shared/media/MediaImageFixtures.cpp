/*
 * Makes picture files for tests by encoding a QImage with Qt and splicing EXIF bytes in where the
 * format wants them. exifWithDateTimeOriginal() builds a block that the JPEG, PNG and WebP
 * functions can take in; the TIFF function writes its own directory, since its offsets count from
 * the start of the file. Integers go low byte first for TIFF and RIFF, high byte first for PNG.
 * HEIC goes through libheif straight to disk.
 */
#include "tests/shared/media/MediaImageFixtures.h"

#include <QBuffer>
#include <QFile>

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>

namespace quorvel::testing {

namespace {

// Writes the low width bytes, lowest first, and drops any higher ones: 0x8769 at width 2 becomes
// 69 87.
void appendLittle(QByteArray &out, quint32 value, int width)
{
    for (int i = 0; i < width; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void appendBig(QByteArray &out, quint32 value, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The caller keeps at + width inside the array. Without the unsigned cast, bytes from 0x80 up
// would be sign-extended over the bits already gathered.
quint32 readLittle(const QByteArray &in, qsizetype at, int width)
{
    quint32 value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(in[at + i]);
    return value;
}

quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= static_cast<unsigned char>(byte);
        // The term 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The result stays empty when Qt has no writer for the format; WebP and TIFF come from image
// plugins.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

QByteArray pngWithExif(const QImage &image, const QByteArray &exif)
{
    const QByteArray png = encoded(image, "png");
    // Right before the closing IEND chunk (12 bytes), after the picture data.
    const qsizetype beforeEnd = png.size() - 12;
    QByteArray chunk;
    appendBig(chunk, static_cast<quint32>(exif.size()), 4);
    // PNG's checksum covers the type and the data but not the length, so these two are joined
    // first.
    const QByteArray typed = QByteArray("eXIf") + exif;
    chunk.append(typed);
    appendBig(chunk, crc32(typed), 4);
    return png.left(beforeEnd) + chunk + png.mid(beforeEnd);
}

QByteArray webpWithExif(const QImage &image, const QByteArray &exif)
{
    const QByteArray simple = encoded(image, "webp");
    const QByteArray picture = simple.mid(12); // its "VP8 " (or "VP8L") chunk
    QByteArray body("WEBP");
    body.append("VP8X");
    appendLittle(body, 10, 4);
    appendLittle(body, 0x08, 4); // EXIF present; the 3 reserved bytes follow the flag byte
    // WebP stores each side less one, so 16 pixels become 15.
    appendLittle(body, static_cast<quint32>(image.width() - 1), 3);
    appendLittle(body, static_cast<quint32>(image.height() - 1), 3);
    body.append(picture);
    body.append("EXIF");
    appendLittle(body, static_cast<quint32>(exif.size()), 4);
    body.append(exif);
    // RIFF chunks fill an even number of bytes. The pad byte is left out of the chunk's own size
    // but counts in the RIFF size below.
    if (exif.size() % 2)
        body.append('\0');
    QByteArray riff("RIFF");
    appendLittle(riff, static_cast<quint32>(body.size()), 4);
    return riff + body;
}

QByteArray tiffWithDateTimeOriginal(const QImage &image, const QByteArray &dateTime)
{
    QByteArray tiff = encoded(image, "tiff");
    if (!tiff.startsWith("II*"))
        return {};
    // The new directory starts at the file's end, and TIFF wants directories at even offsets.
    if (tiff.size() % 2)
        tiff.append('\0');
    // A new first directory: the old entries and the EXIF pointer, in tag order.
    const quint32 oldFirst = readLittle(tiff, 4, 4);
    const quint32 count = readLittle(tiff, oldFirst, 2);
    QList<QByteArray> entries;
    for (quint32 i = 0; i < count; ++i)
        entries.append(tiff.mid(oldFirst + 2 + 12 * i, 12));
    const quint32 newFirst = static_cast<quint32>(tiff.size());
    // Skips the new directory: 2 bytes of count, 12 for each entry with the pointer included, 4
    // for the next link. With 10 old entries this is newFirst + 138.
    const quint32 exifDirectory = newFirst + 2 + 12 * (count + 1) + 4;
    QByteArray pointer;
    appendLittle(pointer, 0x8769, 2);
    appendLittle(pointer, 4, 2);
    appendLittle(pointer, 1, 4);
    appendLittle(pointer, exifDirectory, 4);
    entries.append(pointer);
    std::sort(entries.begin(), entries.end(), [](const QByteArray &a, const QByteArray &b) {
        return readLittle(a, 0, 2) < readLittle(b, 0, 2);
    });
    appendLittle(tiff, count + 1, 2);
    for (const QByteArray &entry : entries)
        tiff.append(entry);
    // Carries over the old directory's link to the one after it, so further pages stay reachable.
    appendLittle(tiff, readLittle(tiff, oldFirst + 2 + 12 * count, 4), 4);
    // The EXIF directory with DateTimeOriginal, its text right after it.
    appendLittle(tiff, 1, 2);
    appendLittle(tiff, 0x9003, 2);
    appendLittle(tiff, 2, 2);
    appendLittle(tiff, static_cast<quint32>(dateTime.size() + 1), 4);
    appendLittle(tiff, exifDirectory + 2 + 12 + 4, 4);
    appendLittle(tiff, 0, 4);
    tiff.append(dateTime).append('\0');
    // Four bytes replace four, so no offset written above moves. The old directory stays in the
    // file, but the header no longer leads to it.
    tiff.replace(4, 4, QByteArray().append(char(newFirst & 0xFF)).append(char((newFirst >> 8) & 0xFF))
                           .append(char((newFirst >> 16) & 0xFF)).append(char((newFirst >> 24) & 0xFF)));
    return tiff;
}

// 8 bytes of header and 18 for each directory give the offsets 26 and 44; a 19-character date with
// its NUL ends the block at 64 bytes. The text needs at least four characters, since TIFF keeps
// values of up to four bytes in the entry itself.
QByteArray exifWithDateTimeOriginal(const QByteArray &dateTime)
{
    QByteArray tiff("II*\0", 4);
    appendLittle(tiff, 8, 4);
    // IFD0: one entry pointing at the EXIF IFD at offset 26.
    appendLittle(tiff, 1, 2);
    appendLittle(tiff, 0x8769, 2);
    appendLittle(tiff, 4, 2);
    appendLittle(tiff, 1, 4);
    appendLittle(tiff, 26, 4);
    appendLittle(tiff, 0, 4);
    // EXIF IFD: DateTimeOriginal as ASCII at offset 44.
    appendLittle(tiff, 1, 2);
    appendLittle(tiff, 0x9003, 2);
    appendLittle(tiff, 2, 2);
    appendLittle(tiff, static_cast<quint32>(dateTime.size() + 1), 4);
    appendLittle(tiff, 44, 4);
    appendLittle(tiff, 0, 4);
    tiff.append(dateTime).append('\0');
    return tiff;
}

QByteArray jpegWithExif(const QImage &image, const QByteArray &exif)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "jpg");
    const QByteArray payload = QByteArray("Exif\0\0", 6) + exif;
    QByteArray segment("\xFF\xE1", 2);
    // The length counts its own two bytes but not the marker: a 64-byte EXIF block makes a payload
    // of 70 and a length of 72. It has to fit in 16 bits, so the payload may not pass 65,533
    // bytes.
    segment.append(static_cast<char>(((payload.size() + 2) >> 8) & 0xFF));
    segment.append(static_cast<char>((payload.size() + 2) & 0xFF));
    return jpeg.left(2) + segment + payload + jpeg.mid(2);
}

bool writeHeic(const QString &path, const QImage &source, int orientation, const std::optional<QByteArray> &exif)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    bool written = false;
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok) {
        heif_encoder_set_lossy_quality(encoder, 95);
        heif_image *raw = nullptr;
        heif_image_create(image.width(), image.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &raw);
        heif_image_add_plane(raw, heif_channel_interleaved, image.width(), image.height(), 8);
        int stride = 0;
        uint8_t *plane = heif_image_get_plane(raw, heif_channel_interleaved, &stride);
        // Rows are copied one by one because QImage pads its lines to four bytes and libheif
        // chooses its own stride.
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(plane + y * stride, image.constScanLine(y), static_cast<size_t>(image.width()) * 3);
        heif_encoding_options *options = heif_encoding_options_alloc();
        options->image_orientation = static_cast<heif_orientation>(orientation);
        heif_image_handle *handle = nullptr;
        if (heif_context_encode_image(context, raw, encoder, options, &handle).code == heif_error_Ok) {
            // The metadata is attached through the encoded image's handle, so it can only be added
            // between encoding and writing.
            if (exif)
                heif_context_add_exif_metadata(context, handle, exif->constData(), static_cast<int>(exif->size()));
            written = heif_context_write_to_file(context, QFile::encodeName(path).constData()).code == heif_error_Ok;
            heif_image_handle_release(handle);
        }
        heif_encoding_options_free(options);
        heif_image_release(raw);
        heif_encoder_release(encoder);
    }
    heif_context_free(context);
    return written;
}

// An odd width gives the extra column to blue: 5 pixels make 2 red and 3 blue.
QImage twoColourImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, x < width / 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    return image;
}

} // namespace quorvel::testing
