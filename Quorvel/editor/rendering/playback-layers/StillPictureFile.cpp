/*
 * Reads a picture file within the caller's limits, decodes it and logs when its size kept it out.
 * The bytes are read once and serve twice: for the decode and, if that fails, for the dimensions
 * the picture declares. Both size checks end in the same once-a-path warning.
 */
#include "Quorvel/editor/rendering/playback-layers/StillPictureFile.h"

#include "platform/foundation/BoundedFile.h"
#include "shared/process/LoggingService.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>

#include <mutex>
#include <set>

namespace quorvel {

namespace {

// Once a file: a frame that misses a picture asks for it again at every frame.
void warnNotShown(const QString &category, const QString &path, const QString &reason)
{
    static std::mutex mutex;
    static std::set<QString> warned;
    {
        std::lock_guard lock(mutex);
        // The set is keyed by path alone, so the first reason and category logged for a file are
        // the only ones.
        if (!warned.insert(path).second)
            return;
    }
    LoggingService::warn(category, QStringLiteral("The picture ") + path + QStringLiteral(" is not shown: ") + reason);
}

} // namespace

std::optional<QImage> decodeStillPictureFile(const QString &path, const StillPictureLimits &limits, const QString &category)
{
    const std::optional<QByteArray> bytes = BoundedFile::readIfReadable(path, limits.maxFileBytes);
    if (!bytes) {
        // Only an oversized regular file is reported; a missing or unreadable one gives none
        // silently.
        const QFileInfo file(path);
        if (file.isFile() && file.size() > limits.maxFileBytes)
            warnNotShown(category, path, QStringLiteral("its file is larger than %1 MiB").arg(limits.maxFileBytes / (1024 * 1024)));
        return std::nullopt;
    }
    const int ceiling = limits.allocationLimitMegabytes;
    std::optional<QImage> image = BoundedImage::decode(*bytes, {0, ceiling, limits.box, limits.maxPixels});
    if (image)
        return image;
    QBuffer buffer;
    buffer.setData(*bytes);
    buffer.open(QIODevice::ReadOnly);
    const QSize size = QImageReader(&buffer).size();
    // An unreadable header counts as 0 pixels and logs nothing. With a ceiling of 256, 8192 × 8192
    // pixels take exactly 256 MiB and pass; one more row is reported.
    const qint64 pixels = size.isValid() ? qint64(size.width()) * size.height() : 0;
    // Four bytes a pixel at the least, as the decoders of these formats give.
    if (pixels * 4 > qint64(ceiling) * 1024 * 1024 || (limits.maxPixels > 0 && pixels > limits.maxPixels))
        warnNotShown(category, path,
                     QStringLiteral("its picture of %1 × %2 pixels is too large to decode").arg(size.width()).arg(size.height()));
    return std::nullopt;
}

} // namespace quorvel
