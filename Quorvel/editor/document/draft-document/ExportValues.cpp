/*
 * Words export failures, picks the H.264 encoder and places times on the frame grid. An
 * ExportError comes from its named factories, and its constructor fixes the message that what()
 * later returns. preferredH264Encoder() asks ffmpeg for its encoders off the calling thread and
 * passes the printed text to preferredH264EncoderFromList(), which holds the decision; a failure
 * on the way falls back to libx264.
 */
#include "Quorvel/editor/document/draft-document/ExportValues.h"

#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/process/FFmpegService.h"
#include "shared/process/MediaToolError.h"

#include <QFile>
#include <QTemporaryFile>

#include <cmath>

namespace quorvel {

namespace {

QString kindText(ExportError::Kind kind)
{
    switch (kind) {
    case ExportError::Kind::yamlDecodingFailed: return QStringLiteral("The project YAML could not be decoded");
    case ExportError::Kind::ffmpegBinaryNotFound: return QStringLiteral("FFmpeg was not found");
    case ExportError::Kind::unsupportedStep: return QStringLiteral("Unsupported step");
    case ExportError::Kind::unsupportedFeature: return QStringLiteral("Unsupported feature");
    case ExportError::Kind::invalidColor: return QStringLiteral("Invalid colour");
    case ExportError::Kind::missingAsset: return QStringLiteral("Missing asset");
    case ExportError::Kind::deprecated: return QStringLiteral("Deprecated");
    case ExportError::Kind::emptyCommand: return QStringLiteral("The command to run was empty");
    case ExportError::Kind::processLaunchFailed: return QStringLiteral("The encoder process could not be started");
    }
    // Reached only by a value outside the enumerators. With no default label, compilers can warn
    // when a new kind has no text here.
    return {};
}

} // namespace

ExportError::ExportError(Kind kind, QString payload)
    : m_kind(kind)
    , m_payload(std::move(payload))
{
    // Stored because what() returns a pointer into m_what, which must live as long as the error.
    // description() may read only the kind and payload here: ffmpegBinaryNotFound() sets m_url
    // after construction.
    m_what = description().toStdString();
}

ExportError ExportError::ffmpegBinaryNotFound(const QUrl &hint)
{
    ExportError error(Kind::ffmpegBinaryNotFound, hint.isLocalFile() ? hint.toLocalFile() : hint.toString());
    error.m_url = hint;
    return error;
}

QString ExportError::description() const
{
    // Tested before the ffmpeg case, so an empty hint never yields "looked for" with nothing after
    // it.
    if (m_payload.isEmpty())
        return kindText(m_kind) + u'.';
    if (m_kind == Kind::ffmpegBinaryNotFound)
        return QStringLiteral("FFmpeg was not found (looked for %1).").arg(m_payload);
    return kindText(m_kind) + QStringLiteral(": ") + m_payload;
}

QString preferredH264EncoderFromList(const QString &encoderList)
{
    return encoderList.contains(QLatin1String("h264_videotoolbox")) ? QStringLiteral("h264_videotoolbox")
                                                                     : QStringLiteral("libx264");
}

QCoro::Task<QString> preferredH264Encoder()
{
    co_return co_await BlockingExecutor::shared().runBlocking([]() -> QString {
        if (!FFmpegService::executableURL())
            return QStringLiteral("libx264");
        // Only the list ffmpeg prints decides, not how it exits or how long it takes: its standard
        // output goes to a file as it comes, to be read also when the run ends with a non-zero status.
        QTemporaryFile listed;
        if (!listed.open())
            return QStringLiteral("libx264");
        MediaToolRunOptions options;
        options.standardOutputSink = int(listed.handle());
        try {
            FFmpegService::run({QStringLiteral("-hide_banner"), QStringLiteral("-encoders")}, options);
        } catch (const FFmpegServiceError &error) {
            // A non-zero exit falls through to the read below, since the list may have been
            // written before ffmpeg failed. The other cases leave no list to rely on.
            if (error.errorCase() != FFmpegServiceError::Case::nonZeroExit)
                return QStringLiteral("libx264");
        } catch (const std::exception &) {
            return QStringLiteral("libx264");
        }
        // Opened anew by name so that reading starts at the first byte, wherever the writing
        // handle stands. `listed` must still be alive, as its destructor removes the file.
        QFile written(listed.fileName());
        if (!written.open(QIODevice::ReadOnly))
            return QStringLiteral("libx264");
        return preferredH264EncoderFromList(Text::strictUtf8(written.readAll()).value_or(QString()));
    });
}

QCoro::Task<ExportResult> exportToVideoWithFilterGraph(const QString &, std::optional<VideoExportConfig>)
{
    throw ExportError::deprecated(
        QStringLiteral("This function is deprecated. Use ImageRendererExportService.exportToVideoViaImageRenderer instead."));
    // Never reached, but it makes this function a coroutine: the error is kept in the task and
    // thrown at the co_await.
    co_return ExportResult{};
}

double firstFrameAtOrAfter(double seconds, double fps)
{
    // At 30 fps, 2.0000000000000027 s is just over 60 frames; less 0.001 it rounds up to 60, not
    // 61. A time of 0.05 s is 1.5 frames and gives 2.
    return std::ceil(seconds * fps - 0.001);
}

} // namespace quorvel
