// The drawing half of the asset previews: Qt's image readers and writers and FFmpeg's decoders.
// The broker reaches it only through the "asset-previews" module (AssetPreviewDrawing), so that
// the agent maps those libraries at its first preview, not at its start.

#include "final-cut-agent/broker/FinalCutBrokerAssetThumbnailService.h"

#include "platform/foundation/BoundedFile.h"
#include "shared/toolkit/VideoFrameSampler.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

using Service = FinalCutBrokerAssetThumbnailService;

QSize scaledToFit(QSize size, int maxPixelSize)
{
    if (size.width() <= maxPixelSize && size.height() <= maxPixelSize)
        return size;
    return size.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

} // namespace

std::optional<QSize> Service::decodedImagePixelSize(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid() || size.isEmpty())
        return std::nullopt;
    return size;
}

QList<double> Service::videoFrameTimes(std::optional<double> durationSeconds)
{
    QList<double> candidates;
    if (durationSeconds && std::isfinite(*durationSeconds) && *durationSeconds > 0) {
        const double d = *durationSeconds;
        const double latest = std::max(d - 0.001, 0.0);
        for (double t : {d * 0.5, 0.1, 0.0})
            candidates.append(std::min(std::max(t, 0.0), latest));
    } else {
        candidates = {0.1, 0.0};
    }
    QList<double> kept;
    for (double t : candidates)
        if (std::none_of(kept.begin(), kept.end(), [t](double k) { return std::abs(k - t) < 0.0005; }))
            kept.append(t);
    return kept;
}

std::optional<QImage> Service::videoFrame(const QString &path, int maxPixelSize)
{
    auto sampler = VideoFrameSampler::open(path);
    if (!sampler)
        return std::nullopt;
    const double duration = sampler->durationSeconds();
    for (double seconds : videoFrameTimes(duration > 0 ? std::optional<double>(duration) : std::nullopt))
        // The decoder shrinks the frame to the bound; the whole picture is never scaled here.
        if (auto frame = sampler->frameAt(seconds, 0.5, QSize(maxPixelSize, maxPixelSize)); frame && !frame->isNull())
            return frame;
    return std::nullopt;
}

std::optional<QImage> Service::stillImageThumbnail(const QString &path, int maxPixelSize)
{
    const auto bytes = BoundedFile::readIfReadable(path, maximumStillImageBytes);
    if (!bytes)
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // The middle frame of an animation, the only image otherwise. Some readers (GIF) cannot
    // jump, so the frames before it are decoded and dropped.
    const int count = reader.imageCount();
    const int target = count > 1 ? std::min(count - 1, count / 2) : 0;
    if (target > 0 && !reader.jumpToImage(target))
        for (int skipped = 0; skipped < target; ++skipped)
            if (reader.read().isNull())
                return std::nullopt;
    const QSize size = reader.size();
    // A still that can be scaled while it is decoded (JPEG) is asked for the bound directly.
    if (target == 0 && size.isValid() && !size.isEmpty())
        reader.setScaledSize(scaledToFit(size, maxPixelSize));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    const QSize bounded = scaledToFit(image.size(), maxPixelSize);
    if (bounded != image.size())
        image = image.scaled(bounded, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

std::optional<QByteArray> Service::encodedImageData(const QImage &image, EncodedImageKind kind)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, kind == EncodedImageKind::png ? "png" : "jpeg");
    if (kind == EncodedImageKind::jpeg)
        writer.setQuality(82);
    if (!writer.write(kind == EncodedImageKind::jpeg ? image.convertToFormat(QImage::Format_RGB32) : image))
        return std::nullopt;
    return data;
}

std::optional<Service::EncodedThumbnail> Service::drawThumbnail(const ThumbnailSource &source, int maxPixelSize)
{
    const std::optional<QImage> image = source.imageKind == EncodedImageKind::png
                                            ? stillImageThumbnail(source.url, maxPixelSize)
                                            : videoFrame(source.url, maxPixelSize);
    if (!image)
        return std::nullopt;
    auto data = encodedImageData(*image, source.imageKind);
    if (!data)
        return std::nullopt;
    return EncodedThumbnail{std::move(*data), source.imageKind, image->width(), image->height()};
}

} // namespace quorvel
