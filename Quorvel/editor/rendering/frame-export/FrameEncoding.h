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

// The form a streamed frame is drawn in: Qt's premultiplied ARGB32, the painter's own. The
// encoder turns it into a BT.709 4:2:0 picture on its way to ffmpeg (FrameStreamEncoder).
inline constexpr QImage::Format streamedFrameFormat = QImage::Format_ARGB32_Premultiplied;

// The encode command of a run that streams its frames, executable path first: the raw frames on
// standard input ("-f rawvideo -pix_fmt yuv420p -s WxH -r R -i -", at the drawn size and the
// config's rate, BT.709 at TV range), the audio inputs, the frames scaled to the config's size
// ("-vf scale=W:H", or "[0:v]scale=W:H[final_video]" ahead of the audio graph, mapped beside its
// "[final_audio]"), the video codec and rate, the audio settings or "-an", and the output last.
QStringList streamEncodeArguments(const QString &ffmpegPath, const QString &outputPath, const ImageRendererExportConfig &config,
                                  QSize drawnSize, const QString &audioFilterComplex, bool includeAudio,
                                  const QList<FFmpegInput> &audioInputs);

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
