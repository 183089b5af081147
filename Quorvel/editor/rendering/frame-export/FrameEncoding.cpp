/*
 * Builds the ffmpeg command lines of streamed and audio-only exports, runs child processes for a
 * coroutine that must not block, and turns frames into PNG files. Both command builders start from
 * the same prefix and put inputs ahead of filters, maps and output settings, because ffmpeg
 * applies an option to the next file named after it. Their lists hold the executable first, while
 * runProcess takes program and arguments apart.
 */
#include "Quorvel/editor/rendering/frame-export/FrameEncoding.h"

#include "Quorvel/editor/document/draft-document/FFmpegCommandAssembly.h"
#include "Quorvel/editor/services/export/ExportCleanup.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/process/ChildProcess.h"
#include "shared/process/LoggingService.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QStringDecoder>

#include <chrono>

namespace quorvel::ImageRendererExport {

namespace {

void appendAudioInputs(QStringList &arguments, const QList<FFmpegInput> &inputs)
{
    // The order of the list fixes the numbers by which a filter graph names its inputs. In the
    // streamed command the frames on standard input are input 0, so audio starts at 1; in the
    // audio-only command it starts at 0. An argument list is added as it stands and has to bring
    // its own "-i".
    for (const FFmpegInput &input : inputs) {
        if (const auto *positional = std::get_if<FFmpegInput::Positional>(&input.value))
            arguments << QStringLiteral("-i") << positional->path;
        else
            arguments << std::get<FFmpegInput::ArgumentList>(input.value).arguments;
    }
}

} // namespace

// The parameters are taken by value because the coroutine still needs them after its caller's own
// arguments may be gone.
QCoro::Task<ImageRendererProcessOutput> runProcess(QString executable, QStringList arguments, QString workingDirectory,
                                                   CancellationToken token)
{
    SpawnOptions options;
    options.program = executable;
    options.arguments = arguments;
    options.workingDirectory = workingDirectory;
    options.standardInput = StdioMode::null; // the child sees the end of its input at once
    ExportCleanup::endWithParent(options);
    std::shared_ptr<ChildProcess> child = ChildProcess::spawn(options);
    // The callback holds its own reference to the child, so the child object stays valid even if
    // cancellation comes while the executor thread is using it.
    const auto registration = token.onCancel([child] { child->terminateTree(std::chrono::milliseconds(2000)); });
    // Waits for the child on an executor thread without the token: a cancelled child is ended
    // above and then reaped here, so no process outlives the call.
    auto waiting = BlockingExecutor::shared().runBlocking([child] {
        // The pipes are drained before the exit is waited for. The other way round, a child that
        // filled a pipe would block on writing while this thread waited for it to end.
        const ChildProcess::Output streams = child->communicate({}, ChildProcess::Clock::time_point::max());
        const ExitStatus status = child->waitForExit();
        // A child killed by signal 9 gives 137.
        return ImageRendererProcessOutput{status.isExit() ? status.code : 128 + status.code, streams.standardOutput,
                                          streams.standardError};
    });
    ImageRendererProcessOutput output = co_await waiting;
    if (registration != 0)
        token.unregister(registration);
    // Checked after the child is reaped, so a cancelled run throws even when the child still
    // managed to end with status 0.
    token.throwIfCancelled();
    co_return output;
}

namespace {

void appendOutputSettings(QStringList &arguments, const ImageRendererExportConfig &config, bool includeAudio,
                          const QString &outputPath)
{
    // The frames come as BT.709 pictures already (FrameStreamEncoder converts them) and are tagged so.
    arguments << QStringLiteral("-c:v") << config.videoCodec << QStringLiteral("-b:v") << config.videoBitrate
              << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << bt709PictureTags();
    if (includeAudio) {
        // An explicit "-map" turns off ffmpeg's own choice of streams, so the caller maps
        // "[final_video]" as well; with the audio map alone the file would have no picture.
        arguments << QStringLiteral("-map") << QStringLiteral("[final_audio]") << QStringLiteral("-c:a") << config.audioCodec
                  << QStringLiteral("-b:a") << config.audioBitrate << QStringLiteral("-ac")
                  << QString::number(config.audioChannels) << QStringLiteral("-ar") << QString::number(config.audioSampleRate);
    } else {
        arguments << QStringLiteral("-an");
    }
    arguments << outputPath;
}

QStringList commandStart(const QString &ffmpegPath)
{
    return {ffmpegPath, QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error")};
}

} // namespace

QStringList streamEncodeArguments(const QString &ffmpegPath, const QString &outputPath, const ImageRendererExportConfig &config,
                                  QSize drawnSize, const QString &audioFilterComplex, bool includeAudio,
                                  const QList<FFmpegInput> &audioInputs)
{
    QStringList arguments = commandStart(ffmpegPath);
    // Raw video has no header, so format, size and rate must stand before its "-i". ffmpeg cuts
    // the stream by them: at 1920x1080 each 3110400 bytes are one frame, and a wrong size would
    // shift all the frames after the first.
    arguments << QStringLiteral("-f") << QStringLiteral("rawvideo") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p")
              << QStringLiteral("-s") << QStringLiteral("%1x%2").arg(drawnSize.width()).arg(drawnSize.height())
              << QStringLiteral("-r") << QString::number(config.fps) << QStringLiteral("-i") << QStringLiteral("-");
    // The scale filter always brings the frames to the output size, the size they are drawn at:
    // a frame of another size (a custom renderer's) is scaled there.
    const QString scale = QStringLiteral("scale=%1:%2").arg(config.width).arg(config.height);
    // An empty graph defines no "[final_audio]", and mapping a missing label makes ffmpeg fail, so
    // such a run is encoded with "-an".
    includeAudio = includeAudio && !audioFilterComplex.isEmpty();
    if (includeAudio) {
        appendAudioInputs(arguments, audioInputs);
        // ffmpeg refuses "-vf" on a stream that comes out of a complex graph, so here the scaling
        // joins the graph.
        arguments << QStringLiteral("-filter_complex")
                  << QStringLiteral("[0:v]") + scale + QStringLiteral("[final_video]; ") + audioFilterComplex
                  << QStringLiteral("-map") << QStringLiteral("[final_video]");
    } else {
        arguments << QStringLiteral("-vf") << scale;
    }
    appendOutputSettings(arguments, config, includeAudio, outputPath);
    return arguments;
}

QString ffmpegErrorLine(const QByteArray &standardError)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder converts when its result is assigned to the QString, so hasError below has to be
    // asked after this line.
    const QString text = decoder.decode(standardError);
    return QStringLiteral("[ImageRendererExport] FFmpeg error: ") + (decoder.hasError() ? QStringLiteral("Unknown error") : text);
}

QStringList audioOnlyArguments(const QString &ffmpegPath, const QList<FFmpegInput> &inputs, const QString &graph,
                               const ImageRendererExportConfig &config, const QString &outputPath)
{
    QStringList arguments = commandStart(ffmpegPath);
    appendAudioInputs(arguments, inputs);
    // Without a graph ffmpeg picks the audio stream itself, and "-vn" keeps out a picture stream
    // such as cover art.
    if (!graph.isEmpty())
        arguments << QStringLiteral("-filter_complex") << graph << QStringLiteral("-map") << QStringLiteral("[final_audio]");
    arguments << QStringLiteral("-c:a") << config.audioCodec << QStringLiteral("-b:a") << config.audioBitrate
              << QStringLiteral("-ac") << QString::number(config.audioChannels) << QStringLiteral("-ar")
              << QString::number(config.audioSampleRate) << QStringLiteral("-vn") << outputPath;
    return arguments;
}

std::optional<QByteArray> pngData(const QImage &image, int width, int height)
{
    if (image.isNull() || width <= 0 || height <= 0)
        return std::nullopt;
    // PNG stores straight alpha: half-opaque red held premultiplied as 128, 0, 0, 128 becomes 255,
    // 0, 0, 128.
    QImage pixels = image.convertToFormat(QImage::Format_RGBA8888);
    if (pixels.size() != QSize(width, height))
        pixels = pixels.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (pixels.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(pixels))
        return std::nullopt;
    return bytes;
}

// On success `failure` is left as it was, so a caller that reuses the variable has to clear it
// first.
void writeFramePNG(const QImage &image, int width, int height, qint64 localIndex, qint64 globalIndex, const QString &path,
                   double playhead, std::optional<QString> &failure)
{
    const auto bytes = pngData(image, width, height);
    if (!bytes) {
        failure = QStringLiteral("Failed to convert frame %1 (global: %2) to PNG at playhead %3s")
                      .arg(localIndex)
                      .arg(globalIndex)
                      .arg(formatFixed(playhead, 3));
        return;
    }
    QFile file(path);
    // A short write counts as a failure. The flush pushes out QFile's buffer here, so that a full
    // disk is reported now and not lost when the file closes in its destructor.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(*bytes) != bytes->size() || !file.flush()) {
        failure = QStringLiteral("Failed to write frame %1 (global: %2) to disk at path %3: %4")
                      .arg(localIndex)
                      .arg(globalIndex)
                      .arg(path, file.errorString());
    }
}

} // namespace quorvel::ImageRendererExport
