#pragma once

#include "Quorvel/editor/services/export/ImageRendererExportService.h"
#include "platform/foundation/CancellationToken.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace quorvel::ImageRendererExport {

// The concat demuxer's list: "file '<path>'" and a line feed per chunk, in order, each
// apostrophe of a path written as '\''. Throws ImageRendererExportError for a path holding a
// line break, which the one-path-a-line list cannot carry.
QString concatListText(const QList<QUrl> &chunks);

// The merge command, executable path first: the list through the concat demuxer, the audio as a
// second input when there is one, the video copied, the audio copied, re-encoded with the
// config's audio settings or left out ("-an"), and the output path last.
QStringList mergeArguments(const QString &ffmpegPath, const QString &listPath, const std::optional<QString> &audioPath,
                           const QString &outputPath, const ImageRendererExportConfig &config, bool copyAudio);

// Joins the chunks, in order and without re-encoding their video, with the audio into
// `outputURL`. True when ffmpeg exits with status 0 (its error text logged otherwise). The merge
// folder with the list lives only for the call. Throws when the folder or the list cannot be
// written or ffmpeg cannot be started; cancelling `token` ends ffmpeg and throws CancelledError.
QCoro::Task<bool> mergeVideoChunks(QList<QUrl> chunks, std::optional<QUrl> audioURL, QUrl outputURL,
                                   ImageRendererExportConfig config, QUrl ffmpegURL, bool copyAudio,
                                   CancellationToken token = CancellationToken());

} // namespace quorvel::ImageRendererExport
