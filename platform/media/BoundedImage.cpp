#include "platform/media/BoundedImage.h"

#include "platform/foundation/BoundedFile.h"

#include <QBuffer>
#include <QImageIOHandler>
#include <QImageReader>

#include <cmath>
#include <mutex>

namespace quorvel::BoundedImage {

namespace {

// Bytes a decoded picture of this size takes, at the depth its header names (four bytes a
// pixel when it names none, as Qt's own readers mostly decode to 32-bit formats).
qint64 decodedBytes(QSize size, QImage::Format format)
{
    const int depth = format == QImage::Format_Invalid ? 32 : qMax(int(QImage::toPixelFormat(format).bitsPerPixel()), 32);
    return qint64(size.width()) * size.height() * (depth / 8);
}

} // namespace

QSize withinPixelCount(QSize size, qint64 maxPixels)
{
    const qint64 pixels = qint64(size.width()) * size.height();
    if (maxPixels <= 0 || size.isEmpty() || pixels <= maxPixels)
        return size;
    const double factor = std::sqrt(double(maxPixels) / double(pixels));
    QSize fitted(qMax(1, int(size.width() * factor)), qMax(1, int(size.height() * factor)));
    // Rounding may leave one row or column too many.
    while (qint64(fitted.width()) * fitted.height() > maxPixels)
        fitted = fitted.width() >= fitted.height() ? QSize(fitted.width() - 1, fitted.height()) : QSize(fitted.width(), fitted.height() - 1);
    return fitted;
}

bool admitsDecode(QImageReader &reader, int allocationLimitMegabytes)
{
    static std::once_flag ceilingSet;
    std::call_once(ceilingSet, [] { QImageReader::setAllocationLimit(processAllocationCeilingMegabytes); });
    // Only a reader that decodes at the scaled size allocates that size; the others decode the
    // whole picture first and scale it after.
    const bool decodesScaled = reader.scaledSize().isValid() && reader.supportsOption(QImageIOHandler::ScaledSize);
    const QSize declared = decodesScaled ? reader.scaledSize() : reader.size();
    if (!declared.isValid())
        return true; // the process ceiling still bounds what the reader may allocate
    return decodedBytes(declared, reader.imageFormat()) <= qint64(allocationLimitMegabytes) * 1024 * 1024;
}

std::optional<QImage> decode(const QByteArray &bytes, const Limits &limits)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize original = reader.size();
    if (original.isValid()) {
        QSize fitted = original;
        if (limits.box.isValid() && !limits.box.isEmpty())
            fitted = fitted.boundedTo(original.scaled(limits.box, Qt::KeepAspectRatio));
        fitted = withinPixelCount(fitted, limits.maxPixels);
        if (fitted.width() < original.width() && !fitted.isEmpty())
            reader.setScaledSize(fitted);
    }
    if (!admitsDecode(reader, limits.allocationLimitMegabytes))
        return std::nullopt;
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QImage> decodeFile(const QString &path, const Limits &limits)
{
    const std::optional<QByteArray> bytes = BoundedFile::readIfReadable(path, limits.maxFileBytes);
    if (!bytes)
        return std::nullopt;
    return decode(*bytes, limits);
}

} // namespace quorvel::BoundedImage
