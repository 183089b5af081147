#pragma once

#include "Quorvel/editor/document/draft-document/FFmpegCommandAssembly.h"
#include "Quorvel/editor/services/export/ImageRendererExportService.h"
#include "platform/foundation/CancellationToken.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace quorvel::ImageRendererExport {

// How one child process ended and what it printed.
struct ImageRendererProcessOutput {
    std::int32_t terminationStatus = 0; // the exit status, 128 + the signal for a killed child
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs a program (never through a shell) with its input closed, reading both output pipes to
// their end while it runs, on a thread of the blocking executor; the caller resumes exactly once,
// when the child has exited. Cancelling `token` ends the child's whole process tree and throws
// CancelledError once it is gone. Throws ProcessError when the program cannot be started.
QCoro::Task<ImageRendererProcessOutput> runProcess(QString executable, QStringList arguments, QString workingDirectory,
                                                   CancellationToken token = CancellationToken());

// The encode command of a frames folder, executable path first: the image sequence at the
// config's rate, the audio inputs, the scale to the config's size (joined to the audio graph and
// mapped as "[final_video]" when there is audio), the video codec and rate in yuv420p, then
// "[final_audio]" with the audio settings, or "-an", and the output path last.
QStringList encodeFrameArguments(const QString &ffmpegPath, const QString &framesDirectory, const QString &outputPath,
                                 const ImageRendererExportConfig &config, const QString &audioFilterComplex,
                                 bool includeAudio, const QList<FFmpegInput> &audioInputs);

// Encodes the frames; true when ffmpeg exits with status 0 (its error text logged otherwise).
QCoro::Task<bool> encodeFrames(QString framesDirectory, QString outputPath, ImageRendererExportConfig config,
                               QString audioFilterComplex, bool includeAudio, QList<FFmpegInput> audioInputs,
                               QString ffmpegPath, CancellationToken token = CancellationToken());

// The audio-only command: the inputs, the graph mapped from "[final_audio]", the audio settings,
// "-vn" and the output path.
QStringList audioOnlyArguments(const QString &ffmpegPath, const QList<FFmpegInput> &inputs, const QString &graph,
                               const ImageRendererExportConfig &config, const QString &outputPath);

// "[ImageRendererExport] FFmpeg error: " and the error output as UTF-8, else "Unknown error".
QString ffmpegErrorLine(const QByteArray &standardError);

// A rendered frame as PNG bytes at `width` × `height` pixels (RGBA, premultiplied alpha turned
// straight); none when it cannot be made.
std::optional<QByteArray> pngData(const QImage &image, int width, int height);
// Writes frame `localIndex` to `path`; on failure sets `failure` to the run's message for it.
void writeFramePNG(const QImage &image, int width, int height, qint64 localIndex, qint64 globalIndex, const QString &path,
                   double playhead, std::optional<QString> &failure);

} // namespace quorvel::ImageRendererExport
