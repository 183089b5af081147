#pragma once

#include "platform/foundation/CancellationToken.h"

#include "shared/media/GifConversionService.h"

#include <QString>

#include <QCoroTask>

#include <optional>
#include <utility>

namespace quorvel {

// The measuring operations of asset import: size, MIME type, duration, pixel size and audio
// presence of a media file, and the analysis of GIF and WebP stickers. Media files are measured
// with ffprobe under its inspection deadline; none of them writes a file or keeps state.
namespace AssetMediaProbes {

// The size in bytes; absent when the file cannot be examined or is no regular file (a FIFO or a
// device), which also tells whether it may be copied at all.
std::optional<quint64> fileSize(const QString &path);
// The extension's MIME type from the classifier's table, else from the shared MIME database,
// else "application/octet-stream".
QString mimeType(const QString &path);
// Seconds; absent when the file has no finite, non-negative duration or cannot be probed.
QCoro::Task<std::optional<double>> extractDuration(QString path);
// Why ffprobe cannot read the file as audio or video, in one line: its own last error line
// (`toolWords`), or the editor's ("no audio or video stream", ...); none when it reads. For
// refusing a broken file before any upload.
struct UnreadableMedia {
    QString reason;
    bool toolWords = false;
};
QCoro::Task<std::optional<UnreadableMedia>> unreadableMediaReason(QString path, CancellationToken cancellation = {});
// The first video track's size as shown: a stored line is widened by its pixels' aspect
// (anamorphic media), and only an exact quarter turn (either way) swaps width and height. Absent
// when there is no video track; other probe failures are thrown.
QCoro::Task<std::optional<std::pair<qint64, qint64>>> extractVideoDimensions(QString path);
// Whether the file has at least one audio track; probe failures are thrown.
QCoro::Task<bool> assetHasAudioTrack(QString path);
// How many audio tracks the file has; probe failures are thrown.
QCoro::Task<int> audioTrackCount(QString path);
// The first image's pixel size, read from the header only; absent when it cannot be read.
std::optional<std::pair<qint64, qint64>> extractImageDimensions(const QString &path);
// GifConversionService's analysis, run on a worker thread; its errors are thrown.
QCoro::Task<GifConversionAnalysis> analyzeAnimatedImage(QString path);

} // namespace AssetMediaProbes

} // namespace quorvel
