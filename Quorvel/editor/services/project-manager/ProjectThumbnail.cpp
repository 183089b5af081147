// The project thumbnail: made from the project's media and cached in its internal-assets folder.

#include "shared/workspace/Project.h"

#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerSupport.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/Collation.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/MachineMemory.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/media/BoundedImage.h"
#include "shared/config/AppDataPaths.h"
#include "shared/process/LoggingService.h"
#include "shared/timeline-model/UrlCoding.h"
#include "shared/toolkit/VideoFrameSampler.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <climits>

namespace quorvel {

namespace {

// A thumbnail keeps its picture's pixel size, so its file and an image it is made from are read
// whole while the machine's memory holds them several times over (the bytes, then the pixels).
qint64 maxPictureFileBytes()
{
    return MachineMemory::physicalBytes() / 16;
}

// Logs why our own bound refuses a picture that would otherwise have given the thumbnail.
void logRefusedImage(const QString &imagePath, const QString &why)
{
    LoggingService::log(QStringList{QStringLiteral("[Project.pngData] No thumbnail from"), imagePath + QLatin1Char(':'), why},
                        QStringLiteral(" "), QStringLiteral("Project"));
}

// The picture's declared size when it is beyond any decode this process makes.
std::optional<QSize> sizeBeyondEveryDecode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || BoundedImage::admitsDecode(reader, BoundedImage::processAllocationCeilingMegabytes))
        return std::nullopt;
    return size;
}

std::optional<QByteArray> encodedPNG(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;
    return bytes;
}

QString resolvedFile(const AssetModel &asset, const AssetSnapshotManager *snapshotManager)
{
    if (snapshotManager) {
        if (const auto snapshot = snapshotManager->snapshotURL(asset.assetKey))
            return *snapshot;
    }
    return asset.filePath();
}

QString fileNameOf(const AssetModel &asset)
{
    return QFileInfo(asset.filePath()).fileName();
}

// A four-pointed sparkle centred at `centre` with the given radius.
QPainterPath sparkle(QPointF centre, double radius)
{
    const double waist = radius * 0.22;
    QPainterPath path;
    path.moveTo(centre.x(), centre.y() - radius);
    path.quadTo(centre.x() + waist, centre.y() - waist, centre.x() + radius, centre.y());
    path.quadTo(centre.x() + waist, centre.y() + waist, centre.x(), centre.y() + radius);
    path.quadTo(centre.x() - waist, centre.y() + waist, centre.x() - radius, centre.y());
    path.quadTo(centre.x() - waist, centre.y() - waist, centre.x(), centre.y() - radius);
    path.closeSubpath();
    return path;
}

} // namespace

std::optional<QByteArray> Project::videoThumbnailData(const QString &videoPath)
{
    // A FIFO or device planted under the name would block the demuxer: regular files only.
    if (!QFileInfo(videoPath).isFile())
        return std::nullopt;
    const auto sampler = VideoFrameSampler::open(videoPath);
    if (!sampler)
        return std::nullopt;
    // Time 0 within 1/60 s either side, at the frame's own pixel size.
    const auto frame = sampler->frameAt(0, 1.0 / 60.0, QSize(INT_MAX, INT_MAX));
    if (!frame)
        return std::nullopt;
    return encodedPNG(*frame);
}

std::optional<QByteArray> Project::pngData(const QString &imagePath)
{
    // Workspace files may have been planted: read bounded, a regular file only.
    const std::optional<QByteArray> bytes = BoundedFile::readIfReadable(imagePath, maxPictureFileBytes());
    if (!bytes)
        return std::nullopt;
    // Decoded at its own pixel size, within the largest decode this process allows.
    const auto image = BoundedImage::decode(*bytes, {0, BoundedImage::processAllocationCeilingMegabytes, QSize()});
    if (!image) {
        if (const auto size = sizeBeyondEveryDecode(*bytes))
            logRefusedImage(imagePath, QStringLiteral("its %1×%2 pixels are more than a thumbnail is drawn from").arg(size->width()).arg(size->height()));
        return std::nullopt;
    }
    return encodedPNG(*image);
}

std::optional<QByteArray> Project::placeholderThumbnailData()
{
    // Our own drawing of a stack of cards with sparkles, 512 points square on a clear ground.
    constexpr int side = 512;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink(60, 60, 67);
    painter.setPen(QPen(ink, 22, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(86, 150, 340, 270), 40, 40);
    painter.drawLine(QPointF(126, 112), QPointF(386, 112));
    painter.drawLine(QPointF(166, 76), QPointF(346, 76));
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawPath(sparkle(QPointF(230, 290), 78));
    painter.drawPath(sparkle(QPointF(330, 220), 40));
    painter.drawPath(sparkle(QPointF(340, 350), 28));
    painter.end();
    return encodedPNG(image);
}

std::optional<QByteArray> Project::generateThumbnailData(const AssetSnapshotManager *snapshotManager) const
{
    const QList<AssetModel> &assets = draft.timeline.assets;
    auto assetWithKey = [&](const QUuid &key) -> const AssetModel * {
        const auto found = std::find_if(assets.begin(), assets.end(), [&](const AssetModel &a) { return a.assetKey == key; });
        return found == assets.end() ? nullptr : &*found;
    };

    const QList<SegmentModel> segments = TrackRowModel::allSegmentsSorted(draft.timeline.tracks);
    const auto firstVideo = std::find_if(segments.begin(), segments.end(),
                                         [](const SegmentModel &s) { return s.type == AssetModelType::video; });
    if (firstVideo != segments.end() && firstVideo->assetKey) {
        if (const AssetModel *asset = assetWithKey(*firstVideo->assetKey)) {
            if (auto frame = videoThumbnailData(resolvedFile(*asset, snapshotManager)))
                return frame;
        }
    }

    QList<AssetModel> candidates;
    for (const AssetModel &asset : assets) {
        if (asset.type == AssetModelType::video || asset.type == AssetModelType::image)
            candidates.append(asset);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const AssetModel &a, const AssetModel &b) {
        return Collation::localizedCaseInsensitiveCompare(fileNameOf(a), fileNameOf(b)) < 0;
    });
    if (candidates.isEmpty())
        return placeholderThumbnailData();
    // Only the first candidate is tried; when it gives nothing the placeholder stands in.
    const AssetModel &chosen = candidates.first();
    const QString file = resolvedFile(chosen, snapshotManager);
    const auto data = chosen.type == AssetModelType::video ? videoThumbnailData(file) : pngData(file);
    return data ? data : placeholderThumbnailData();
}

QString Project::thumbnailCachePath() const
{
    return AppDataPaths::internalAssetsDirectory(id, PlatformPaths::quorvelSupportDirectory()) +
           QStringLiteral("/project_thumbnail.png");
}

void Project::saveThumbnailToCache(const QByteArray &pngData) const
{
    try {
        const auto state = ProjectManagerSupport::projectFolderState(id);
        const std::lock_guard lock(state->mutex);
        // A thumbnail drawn while the project was being deleted has nowhere to go: writing it
        // would make the deleted project's internal-assets folder again.
        if (state->deleted)
            return;
        const QString folder = AppDataPaths::internalAssetsDirectory(id);
        // The project list of another process may read it: atomic, under the sibling lock.
        AtomicFile::writeLocked(folder + QStringLiteral("/project_thumbnail.png"), pngData);
    } catch (const FileSystemError &error) {
        LoggingService::log(QStringList{QStringLiteral("[Project.saveThumbnailToCache] Failed to save thumbnail cache: ") +
                                        error.description()},
                            QStringLiteral(" "), QStringLiteral("Project"));
    }
}

QImage Project::decodedThumbnail(const QByteArray &data)
{
    // At the picture's own size, as it was made, within the largest decode this process allows.
    return BoundedImage::decode(data, {0, BoundedImage::processAllocationCeilingMegabytes, QSize()}).value_or(QImage());
}

std::optional<QByteArray> Project::cachedOrGeneratedThumbnail(QImage *decoded) const
{
    // A file that is read is the thumbnail, whatever it holds: one that does not decode gives no
    // picture and stays as it is until the project's own refresh replaces it.
    if (auto cached = BoundedFile::readIfReadable(thumbnailCachePath(), maxPictureFileBytes())) {
        if (decoded)
            *decoded = decodedThumbnail(*cached);
        return cached;
    }
    auto generated = generateThumbnailData();
    if (generated) {
        saveThumbnailToCache(*generated);
        if (decoded)
            *decoded = decodedThumbnail(*generated);
    }
    return generated;
}

} // namespace quorvel
