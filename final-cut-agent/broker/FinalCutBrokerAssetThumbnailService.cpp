#include "final-cut-agent/broker/FinalCutBrokerAssetThumbnailService.h"

#include "final-cut-agent/media/QuorvelFCPMediaManifest.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/toolkit/VideoFrameSampler.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cmath>

#include <sys/stat.h>

namespace quorvel {

namespace {

using Service = FinalCutBrokerAssetThumbnailService;
using Reply = QuorvelFinalCutAssetThumbnailReply;

Service::ThumbnailSourceResolution sourceFailure(Reply::Outcome outcome, const QString &statusText)
{
    return {std::nullopt, Reply{false, outcome, statusText, {}, {}, {}, {}, {}}};
}

// A still image is read whole before it is decoded; no picture we preview is larger.
constexpr qint64 maximumStillImageBytes = 256 * BoundedFile::mebibyte;

// Only what may appear in a file name of ours; everything else becomes "_".
QString sanitizedKeyPart(const QString &text)
{
    QString sanitized = text;
    for (QChar &c : sanitized) {
        const ushort u = c.unicode();
        const bool allowed = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
        if (!allowed)
            c = QLatin1Char('_');
    }
    return sanitized;
}

QSize scaledToFit(QSize size, int maxPixelSize)
{
    if (size.width() <= maxPixelSize && size.height() <= maxPixelSize)
        return size;
    return size.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

} // namespace

bool Service::isRegularFile(const QString &path)
{
    // Links are followed, as opening the file would; a device, a pipe or a folder is no source.
    return QFileInfo(path).isFile();
}

int Service::previewSize(std::optional<qint64> maxPixelSize)
{
    if (!maxPixelSize || *maxPixelSize <= 0)
        return 320;
    return int(std::clamp<qint64>(*maxPixelSize, 128, 640));
}

std::optional<QString> Service::trimmedOrNil(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = Text::trimmingWhitespaceAndNewlines(*text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

Service::ThumbnailSourceResolution Service::thumbnailSource(const QuorvelFCPMediaManifestRecord &record)
{
    const QString kind = Text::trimmingWhitespaceAndNewlines(record.kind).toLower();
    const auto resolved = trimmedOrNil(record.resolvedPath);
    if (kind == QLatin1String("video")) {
        if (const auto preprocessed = trimmedOrNil(record.preprocessingResolvedPath)) {
            const QString path = Paths::standardized(*preprocessed);
            if (Service::isRegularFile(path))
                return {ThumbnailSource{path, record.preprocessingRepresentationKind.value_or(QStringLiteral("preprocessing")),
                                        EncodedImageKind::jpeg},
                        {}};
        }
        if (resolved)
            return {ThumbnailSource{Paths::standardized(*resolved), QStringLiteral("resolved"), EncodedImageKind::jpeg}, {}};
        return sourceFailure(Reply::Outcome::missingSource, QStringLiteral("Video preview source is missing from the manifest."));
    }
    if (kind == QLatin1String("image") || kind == QLatin1String("sticker")) {
        if (resolved)
            return {ThumbnailSource{Paths::standardized(*resolved), QStringLiteral("resolved"), EncodedImageKind::png}, {}};
        return sourceFailure(Reply::Outcome::missingSource, QStringLiteral("Image preview source is missing from the manifest."));
    }
    return sourceFailure(Reply::Outcome::unsupported,
                         QStringLiteral("No preview is available for ")
                             + (kind.isEmpty() ? QStringLiteral("this asset type") : kind) + QLatin1Char('.'));
}

std::optional<QString> Service::sourceStamp(const QString &path)
{
    struct ::stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    const double modified = double(status.st_mtim.tv_sec) + double(status.st_mtim.tv_nsec) / 1e9;
    return QStringLiteral("source-size:") + QString::number(qint64(status.st_size)) + QStringLiteral("|source-modified:")
           + formatFixed(modified, 6);
}

QString Service::cacheKey(const QuorvelFCPMediaManifestRecord &record, const ThumbnailSource &source, int maxPixelSize,
                          const QString &sourceStamp)
{
    QString identity;
    if (const auto fingerprint = trimmedOrNil(record.fingerprint); fingerprint)
        identity = *record.fingerprint;
    else
        identity = QStringLiteral("size:")
                   + (record.sizeBytes ? QString::number(*record.sizeBytes) : QStringLiteral("unknown"))
                   + QStringLiteral("|modified:") + record.modifiedAt.value_or(QStringLiteral("unknown"));
    const QStringList parts{record.id,       identity,    record.kind, source.representationToken,
                            source.url,      sourceStamp, QString::number(maxPixelSize)};
    const QByteArray digest =
        QCryptographicHash::hash(parts.join(QLatin1Char('|')).toUtf8(), QCryptographicHash::Sha256).toHex();
    return sanitizedKeyPart(record.id.left(12)) + QLatin1Char('-') + QString::fromLatin1(digest.left(32))
           + QLatin1Char('-') + QString::number(maxPixelSize);
}

std::optional<QSize> Service::imagePixelSize(const QByteArray &data)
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

std::optional<Service::EncodedThumbnail> Service::generateThumbnail(const ThumbnailSource &source, int maxPixelSize)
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

QString Service::mimeType(EncodedImageKind kind)
{
    return kind == EncodedImageKind::png ? QStringLiteral("image/png") : QStringLiteral("image/jpeg");
}

QString Service::fileExtension(EncodedImageKind kind)
{
    return kind == EncodedImageKind::png ? QStringLiteral("png") : QStringLiteral("jpg");
}

} // namespace quorvel
