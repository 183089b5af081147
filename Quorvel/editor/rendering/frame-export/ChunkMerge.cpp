/*
 * Joins separately encoded video chunks into one file by running ffmpeg over a written list of
 * their paths. mergeVideoChunks() drives the work: concatListText() makes the list, a scratch
 * folder holds it, mergeArguments() builds the command, and the process is awaited. The two
 * builders touch neither files nor processes, so their output depends on their arguments alone.
 */
#include "Quorvel/editor/rendering/frame-export/ChunkMerge.h"

#include "Quorvel/editor/rendering/frame-export/ExportRunText.h"
#include "Quorvel/editor/rendering/frame-export/ExportScratchFolder.h"
#include "Quorvel/editor/rendering/frame-export/FrameEncoding.h"
#include "Quorvel/editor/rendering/frame-export/ImageRendererExport.h"
#include "platform/foundation/AtomicFile.h"

#include <QStringDecoder>

namespace quorvel::ImageRendererExport {

QString concatListText(const QList<QUrl> &chunks)
{
    QString text;
    for (const QUrl &chunk : chunks) {
        QString path = chunk.toLocalFile();
        if (path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r')))
            throw ImageRendererExportError(QStringLiteral("A video chunk's path holds a line break and cannot be merged"));
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped
        // apostrophe written and the quote reopened: /tmp/it's.mp4 becomes file
        // '/tmp/it'\''s.mp4'.
        path.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
        text += QStringLiteral("file '") + path + QStringLiteral("'\n");
    }
    return text;
}

QStringList mergeArguments(const QString &ffmpegPath, const QString &listPath, const std::optional<QString> &audioPath,
                           const QString &outputPath, const ImageRendererExportConfig &config, bool copyAudio)
{
    // "-safe 0" lets the list name absolute paths, which the demuxer refuses by default. The list
    // must stay the first input, since the maps below count inputs by position: 0 is the list, 1
    // the audio.
    QStringList arguments{ffmpegPath, QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                          QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("concat"), QStringLiteral("-safe"),
                          QStringLiteral("0"), QStringLiteral("-i"), listPath};
    if (audioPath)
        arguments << QStringLiteral("-i") << *audioPath;
    // Explicit maps turn off ffmpeg's own choice of streams, so sound held in the chunks
    // themselves is not carried over.
    arguments << QStringLiteral("-map") << QStringLiteral("0:v");
    if (audioPath)
        arguments << QStringLiteral("-map") << QStringLiteral("1:a");
    arguments << QStringLiteral("-c:v") << QStringLiteral("copy");
    // Without an audio file copyAudio has no effect.
    if (!audioPath)
        arguments << QStringLiteral("-an");
    else if (copyAudio)
        arguments << QStringLiteral("-c:a") << QStringLiteral("copy");
    else
        arguments << QStringLiteral("-c:a") << config.audioCodec << QStringLiteral("-b:a") << config.audioBitrate
                  << QStringLiteral("-ac") << QString::number(config.audioChannels) << QStringLiteral("-ar")
                  << QString::number(config.audioSampleRate);
    arguments << outputPath;
    return arguments;
}

// The parameters are taken by value because the coroutine may be suspended while ffmpeg runs, when
// a caller's references could already be gone.
QCoro::Task<bool> mergeVideoChunks(QList<QUrl> chunks, std::optional<QUrl> audioURL, QUrl outputURL,
                                   ImageRendererExportConfig config, QUrl ffmpegURL, bool copyAudio, CancellationToken token)
{
    logRun(QStringLiteral("Merging %1 video chunks").arg(chunks.size()) + (audioURL ? QStringLiteral(" + audio") : QString()));
    // Built before the folder, so a path that cannot be listed throws with nothing written.
    const QString list = concatListText(chunks);
    // A local of the coroutine, it outlives the co_await below; ffmpeg reads the list from it
    // while running.
    const ExportScratchFolder folder(QStringLiteral("image_renderer_merge_"));
    const QString listPath = folder.filePath(QStringLiteral("concat_list.txt"));
    AtomicFile::write(listPath, list.toUtf8());

    // A URL without the file scheme is passed on as written, so a bare "ffmpeg" stays a command
    // name.
    const QString ffmpegPath = ffmpegURL.isLocalFile() ? ffmpegURL.toLocalFile() : ffmpegURL.toString();
    const QStringList arguments = mergeArguments(ffmpegPath, listPath, audioURL ? std::optional(audioURL->toLocalFile()) : std::nullopt,
                                                 outputURL.toLocalFile(), config, copyAudio);
    logRun(QStringLiteral("Running FFmpeg merge: ") + arguments.join(QLatin1Char(' ')));
    // The list starts with the program itself, which runProcess() takes separately, hence mid(1).
    auto run = runProcess(ffmpegPath, arguments.mid(1), QString(), token);
    const ImageRendererProcessOutput output = co_await run;
    // A failed merge is logged and returned as false, not thrown, so callers must check the
    // result.
    if (output.terminationStatus != 0) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(output.standardError);
        logRun(QStringLiteral("FFmpeg merge error: ") + (decoder.hasError() ? QStringLiteral("Unknown error") : text));
    }
    co_return output.terminationStatus == 0;
}

} // namespace quorvel::ImageRendererExport
