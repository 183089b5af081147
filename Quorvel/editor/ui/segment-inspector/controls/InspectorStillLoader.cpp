#include "Quorvel/editor/ui/segment-inspector/controls/InspectorStillLoader.h"

#include "Quorvel/editor/rendering/playback-layers/StillPictureFile.h"
#include "shared/process/LoggingService.h"
#include "platform/foundation/BoundedFile.h"
#include "shared/toolkit/VideoFrameSampler.h"

#include <QFileInfo>

#include <cmath>

namespace quorvel::InspectorStillLoader {

namespace {

// A picture file larger than this is not shown as a still: the bound the canvas and the player
// read a picture within, so that the editor shows every picture the canvas draws.
constexpr qint64 maximumStillFileBytes = StillPictureLimits{}.maxFileBytes;
constexpr int stillDecodeAllocationMiB = 256;
// A frame shown within this of the asked time is taken.
constexpr double stillTimeTolerance = 0.05;

bool isVideoStickerPath(const QString &path)
{
    QString suffix = QFileInfo(path).suffix().toLower();
    while (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    return suffix == QLatin1String("mov") || suffix == QLatin1String("mp4");
}

// A negative time asks for the middle of the file.
constexpr double middleOfFile = -1;

// The middle of a file whose length cannot be read is its start; the failure is logged.
void logUnreadableDuration(const QString &reason)
{
    LoggingService::error(QStringLiteral("CropEditor"), QStringLiteral("Failed to load asset duration: ") + reason);
}

std::optional<QImage> videoStill(const QString &path, double seconds)
{
    std::unique_ptr<VideoFrameSampler> sampler = VideoFrameSampler::open(path);
    if (!sampler) {
        if (seconds == middleOfFile)
            logUnreadableDuration(QStringLiteral("The file could not be opened as a movie."));
        return std::nullopt;
    }
    if (seconds == middleOfFile) {
        const double duration = sampler->durationSeconds();
        seconds = std::isfinite(duration) && duration > 0 ? duration * 0.5 : 0.0;
    }
    const double time = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
    return sampler->frameAt(time, stillTimeTolerance, maximumStillSize);
}

// The editor then stays at "Loading…": the log says why.
std::optional<QImage> pictureStill(const QString &path)
{
    return decodeStillPictureFile(path, {maximumStillFileBytes, 0, maximumStillSize, stillDecodeAllocationMiB},
                                  QStringLiteral("CropEditor"));
}

} // namespace

std::optional<QImage> decodeStill(const AssetModel &asset, double seconds)
{
    const QString path = asset.playbackFileURL().toLocalFile();
    // A named pipe or a device in the workspace must never stall the decoder.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return std::nullopt;
    switch (asset.type) {
    case AssetModelType::video: return videoStill(path, seconds);
    case AssetModelType::image: return pictureStill(path);
    case AssetModelType::sticker: return isVideoStickerPath(path) ? videoStill(path, seconds) : pictureStill(path);
    default: return std::nullopt;
    }
}

std::optional<QImage> decodeMiddleStill(const AssetModel &asset)
{
    const QString path = asset.playbackFileURL().toLocalFile();
    const bool takesFrame = asset.type == AssetModelType::video
        || (asset.type == AssetModelType::sticker && isVideoStickerPath(path));
    if (takesFrame && (path.isEmpty() || !QFileInfo(path).isFile())) {
        logUnreadableDuration(QStringLiteral("The file does not exist."));
        return std::nullopt;
    }
    return decodeStill(asset, middleOfFile);
}

QCoro::Task<std::optional<QImage>> load(AssetModel asset, double seconds, CancellationToken token, const Source &source)
{
    Source decode = source ? source : Source(decodeStill);
    auto work = offLoop<std::optional<QImage>>(
        [decode = std::move(decode), asset = std::move(asset), seconds] { return decode(asset, seconds); },
        std::nullopt, std::move(token));
    co_return co_await std::move(work);
}

} // namespace quorvel::InspectorStillLoader
