/*
 * Turns the primary image of a HEIC or HEIF file into a PNG. The naming function builds the output
 * path and passes it to the writing function, which checks the extension, decodes, encodes into
 * memory and only then writes the file. Because decoding comes before anything at the destination
 * is touched, an unreadable source creates no folder and leaves an existing PNG as it was.
 */
#include "shared/media/HeicPngConversionService.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"
#include "shared/media/HeifPrimaryImage.h"
#include "shared/media/MediaFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QUuid>

#include <libheif/heif.h>

#include <memory>

namespace quorvel::HeicPngConversionService {

const QSet<QString> &supportedExtensions()
{
    // Built once, on the first call. Entries must be lower case, since writePNG looks up the
    // lower-cased extension.
    static const QSet<QString> extensions{QStringLiteral("heic"), QStringLiteral("heif")};
    return extensions;
}

ConversionError ConversionError::unsupportedSourceExtension(const QString &path)
{
    return ConversionError(Case::unsupportedSourceExtension, QStringLiteral("Expected a HEIC/HEIF file for conversion: ") + path);
}

ConversionError ConversionError::decodeFailed(const QString &path)
{
    return ConversionError(Case::decodeFailed, QStringLiteral("Unable to decode HEIC/HEIF image: ") + path);
}

ConversionError ConversionError::orientationBakeFailed(const QString &path)
{
    return ConversionError(Case::orientationBakeFailed,
                           QStringLiteral("Unable to apply orientation during HEIC/HEIF conversion: ") + path);
}

// Unlike the other cases, this one is given the destination path, not the source.
ConversionError ConversionError::encodeFailed(const QString &path)
{
    return ConversionError(Case::encodeFailed, QStringLiteral("Unable to write PNG output: ") + path);
}

namespace {

struct HeifImageDeleter {
    void operator()(heif_image *image) const { heif_image_release(image); }
};

// The primary image with its transformations (rotation, mirror, crop) applied, as libheif does
// by default: the pixels come out upright.
QImage decodeUpright(const QString &sourcePath)
{
    const std::optional<HeifPrimaryImage> source = HeifPrimaryImage::open(sourcePath);
    if (!source)
        throw ConversionError::decodeFailed(sourcePath);
    // This flag picks both libheif's pixel layout and the QImage format at the end. The two must
    // agree, at 4 bytes per pixel with alpha and 3 without.
    const bool alpha = heif_image_handle_has_alpha_channel(source->handle());
    heif_image *rawImage = nullptr;
    // The null last argument keeps libheif's default decoding options, which the upright result
    // depends on.
    if (heif_decode_image(source->handle(), &rawImage, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr)
            .code != heif_error_Ok)
        throw ConversionError::decodeFailed(sourcePath);
    // Takes ownership right after a successful decode, so the image is released on the throw below
    // as well.
    std::unique_ptr<heif_image, HeifImageDeleter> image(rawImage);
    // Rows may be padded, so the stride goes on to QImage: 101 RGB pixels fill 303 bytes, but the
    // next row may start later.
    int stride = 0;
    const uint8_t *pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!pixels || width <= 0 || height <= 0)
        throw ConversionError::orientationBakeFailed(sourcePath);
    // Copied out of libheif's buffer before the image is released.
    return QImage(pixels, width, height, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888).copy();
}

} // namespace

void writePNG(const QString &sourcePath, const QString &destinationPath)
{
    if (!supportedExtensions().contains(MediaFiles::lowerExtension(sourcePath)))
        throw ConversionError::unsupportedSourceExtension(sourcePath);
    const QImage image = decodeUpright(sourcePath);
    // A null image here means the copy of the pixels could not be made.
    if (image.isNull())
        throw ConversionError::orientationBakeFailed(sourcePath);
    MediaFiles::makeFolder(QFileInfo(destinationPath).absolutePath());
    // Encoding into memory first means that a failed encode never reaches the destination file.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "png"))
        throw ConversionError::encodeFailed(destinationPath);
    // Any standard exception from the write becomes encodeFailed, so its own text is not passed
    // on.
    try {
        AtomicFile::write(destinationPath, png);
    } catch (const std::exception &) {
        throw ConversionError::encodeFailed(destinationPath);
    }
}

QString convertToPNG(const QString &sourcePath, const QString &outputDirectory, const QString &baseName)
{
    QString name = Text::trimmingWhitespaceAndNewlines(baseName);
    // A blank name gets a fresh UUID, so unnamed photos don't overwrite each other. Named ones
    // can: the same folder and name give the same path.
    if (name.isEmpty())
        name = uuidText(QUuid::createUuid());
    // The suffix is added, not swapped: " photo " becomes "photo.png", and "a.heic" becomes
    // "a.heic.png".
    const QString output = QDir(outputDirectory).filePath(name + QStringLiteral(".png"));
    writePNG(sourcePath, output);
    return output;
}

} // namespace quorvel::HeicPngConversionService
