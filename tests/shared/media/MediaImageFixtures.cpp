#include "tests/shared/media/MediaImageFixtures.h"

#include <QBuffer>
#include <QFile>

#include <libheif/heif.h>

#include <cstring>

namespace quorvel::testing {

namespace {

void appendLittle(QByteArray &out, quint32 value, int width)
{
    for (int i = 0; i < width; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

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
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(plane + y * stride, image.constScanLine(y), static_cast<size_t>(image.width()) * 3);
        heif_encoding_options *options = heif_encoding_options_alloc();
        options->image_orientation = static_cast<heif_orientation>(orientation);
        heif_image_handle *handle = nullptr;
        if (heif_context_encode_image(context, raw, encoder, options, &handle).code == heif_error_Ok) {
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

QImage twoColourImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, x < width / 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    return image;
}

} // namespace quorvel::testing
