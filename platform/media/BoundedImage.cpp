#include "platform/media/BoundedImage.h"

#include "platform/foundation/BoundedFile.h"

#include <QBuffer>
#include <QImageReader>

namespace quorvel::BoundedImage {

std::optional<QImage> decode(const QByteArray &bytes, const Limits &limits)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(limits.allocationLimitMegabytes);
    const QSize original = reader.size();
    if (original.isValid() && limits.box.isValid() && !limits.box.isEmpty()) {
        const QSize fitted = original.scaled(limits.box, Qt::KeepAspectRatio);
        if (fitted.width() < original.width() && !fitted.isEmpty())
            reader.setScaledSize(fitted);
    }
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
