#include "shared/media/ImageToVideoService.h"

#include "platform/foundation/BlockingExecutor.h"

#include "platform/foundation/NumberFormat.h"
#include "platform/media/BoundedImage.h"
#include "shared/media/MediaFiles.h"
#include "shared/process/FFmpegService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPixelFormat>
#include <QtEndian>

namespace quorvel::ImageToVideoService {

namespace {

// The size a picture whose header does not name its format is decoded at to learn its alpha,
// and what that decode may allocate.
constexpr int alphaProbeEdge = 256;
constexpr int alphaProbeAllocationMegabytes = 256;

// What a PNG's header chunks say of its alpha: a colour type with an alpha channel (grey or
// colour with alpha), or a transparency chunk before the pixels (a palette or a colour key with
// transparent entries). Absent for a file that is no PNG or whose chunks end before the pixels.
std::optional<bool> pngDeclaresAlpha(const QString &imagePath)
{
    QFile file(imagePath);
    if (!file.open(QIODevice::ReadOnly) || file.read(8) != QByteArray("\x89PNG\r\n\x1a\n", 8))
        return std::nullopt;
    for (bool first = true;; first = false) {
        const QByteArray header = file.read(8);
        if (header.size() != 8)
            return std::nullopt;
        const quint32 length = qFromBigEndian<quint32>(header.constData());
        const QByteArray type = header.mid(4, 4);
        if (first) {
            if (type != "IHDR" || length < 13)
                return std::nullopt;
            const QByteArray fields = file.read(13);
            if (fields.size() != 13)
                return std::nullopt;
            const int colourType = static_cast<unsigned char>(fields[9]);
            if (colourType == 4 || colourType == 6)
                return true;
            if (!file.seek(file.pos() + qint64(length) - 13 + 4))
                return std::nullopt;
            continue;
        }
        if (type == "tRNS")
            return true;
        if (type == "IDAT" || type == "IEND")
            return false;
        // The chunk's data and its check sum.
        if (!file.seek(file.pos() + qint64(length) + 4))
            return std::nullopt;
    }
}

} // namespace

ImageToVideoError ImageToVideoError::sourceFileMissing(const QString &path)
{
    return ImageToVideoError(Case::sourceFileMissing, QStringLiteral("Image file not found at ") + path);
}

ImageToVideoError ImageToVideoError::unsupportedImageFormat(const QString &path)
{
    return ImageToVideoError(Case::unsupportedImageFormat, QStringLiteral("Unable to decode image at ") + path);
}

ImageToVideoError ImageToVideoError::conversionFailed(const QString &stderrText, const std::optional<QString> &underlying)
{
    QString text = QStringLiteral("FFmpeg image-to-video conversion failed");
    if (!stderrText.isEmpty())
        text += QStringLiteral(": ") + stderrText;
    else if (underlying)
        text += QStringLiteral(": ") + *underlying;
    return ImageToVideoError(Case::conversionFailed, text);
}

std::optional<bool> imageHasAlpha(const QString &imagePath)
{
    // Only a regular file is opened: a pipe named like a picture would block the caller for good.
    if (!QFileInfo(imagePath).isFile())
        return std::nullopt;
    QImageReader reader(imagePath);
    if (!reader.canRead())
        return std::nullopt;
    // The picture's own header says whether it carries alpha; nothing is decoded, so a camera's
    // 45-megapixel photo costs no more than a thumbnail.
    const QImage::Format declared = reader.imageFormat();
    // A colour table may hold transparent entries, which the declared format does not tell: a
    // PNG says so in its header chunks, a picture of another format is decoded below.
    const bool colourTable = declared == QImage::Format_Indexed8 || declared == QImage::Format_Mono
                             || declared == QImage::Format_MonoLSB;
    if (colourTable) {
        if (const std::optional<bool> png = pngDeclaresAlpha(imagePath))
            return png;
    } else if (declared != QImage::Format_Invalid) {
        return QImage::toPixelFormat(declared).alphaUsage() == QPixelFormat::UsesAlpha;
    }
    // A format whose header says nothing is decoded small: its alpha is the same at any size.
    const QSize size = reader.size();
    if (size.isValid())
        reader.setScaledSize(size.scaled(alphaProbeEdge, alphaProbeEdge, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    if (!BoundedImage::admitsDecode(reader, alphaProbeAllocationMegabytes))
        return std::nullopt;
    QImage image;
    if (!reader.read(&image))
        return std::nullopt;
    return image.hasAlphaChannel();
}

QString videoFilter()
{
    const QString edge = QString::number(maximumEdge);
    return QStringLiteral("scale=w='if(gt(max(iw,ih),%1),if(gte(iw,ih),%1,-1),iw)':"
                          "h='if(gt(max(iw,ih),%1),if(gte(iw,ih),-1,%1),ih)',"
                          "pad=ceil(iw/2)*2:ceil(ih/2)*2:(ow-iw)/2:(oh-ih)/2:color=black@0,setsar=1")
        .arg(edge);
}

QStringList ffmpegArguments(const QString &imagePath, int frameRate, double duration)
{
    return {QStringLiteral("-y"),     QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
            QStringLiteral("error"),  QStringLiteral("-loop"),        QStringLiteral("1"),
            QStringLiteral("-i"),     MediaFiles::toolPathArgument(imagePath),
            QStringLiteral("-t"),     formatFixed(duration, 3),       QStringLiteral("-r"),
            QString::number(frameRate), QStringLiteral("-vf"),        videoFilter(),
            QStringLiteral("-an")};
}

QStringList conversionArguments(const QString &imagePath, int frameRate, double duration, bool hasAlpha,
                                const QString &outputPath)
{
    QStringList arguments = ffmpegArguments(imagePath, frameRate, duration);
    if (hasAlpha)
        arguments << QStringLiteral("-c:v") << QStringLiteral("prores_ks") << QStringLiteral("-profile:v")
                  << QStringLiteral("4444") << QStringLiteral("-pix_fmt") << QStringLiteral("yuva444p10le");
    else
        arguments << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-pix_fmt")
                  << QStringLiteral("yuv420p") << QStringLiteral("-movflags") << QStringLiteral("+faststart");
    arguments << MediaFiles::toolPathArgument(outputPath);
    return hasAlpha ? arguments : FFmpegService::applyHardwareAccelerationWhereAvailable(arguments);
}

namespace {

// The output path for the image, its folder made and any earlier file there removed.
QString preparedOutputPath(const QString &outputDirectory, const QString &baseName, bool hasAlpha)
{
    const QString path = QDir(outputDirectory).filePath(baseName + (hasAlpha ? QStringLiteral(".mov") : QStringLiteral(".mp4")));
    MediaFiles::makeFolder(outputDirectory);
    MediaFiles::removeOutputFile(path);
    return path;
}

ImageToVideoError failedRun(const std::exception &error)
{
    const auto *tool = dynamic_cast<const MediaToolError *>(&error);
    if (tool && tool->errorCase() == MediaToolError::Case::nonZeroExit)
        return ImageToVideoError::conversionFailed(tool->standardError(), describeError(error));
    return ImageToVideoError::conversionFailed(QString(), describeError(error));
}

MediaToolRunOptions conversionRunOptions()
{
    MediaToolRunOptions options;
    options.timeout = ffmpegTimeoutSeconds;
    return options;
}

} // namespace

QCoro::Task<QString> convertImage(QString imagePath, QString outputDirectory, QString baseName, int frameRate,
                                  double duration, CancellationToken cancellation)
{
    // The picture is read (a WebP is decoded whole to learn its alpha) and the folder prepared on
    // an executor thread: a caller on the UI thread never waits for either.
    QCoro::Task<std::pair<bool, QString>> preparing =
        BlockingExecutor::shared().runBlocking([imagePath, outputDirectory, baseName] {
            if (!QFileInfo::exists(imagePath))
                throw ImageToVideoError::sourceFileMissing(imagePath);
            const std::optional<bool> alpha = imageHasAlpha(imagePath);
            if (!alpha)
                throw ImageToVideoError::unsupportedImageFormat(imagePath);
            return std::pair<bool, QString>(*alpha, preparedOutputPath(outputDirectory, baseName, *alpha));
        });
    const std::pair<bool, QString> prepared = co_await std::move(preparing);
    const bool hasAlpha = prepared.first;
    const QString &outputPath = prepared.second;
    std::optional<ImageToVideoError> failure;
    try {
        co_await FFmpegService::runAsync(conversionArguments(imagePath, frameRate, duration, hasAlpha, outputPath),
                                         conversionRunOptions(), cancellation);
    } catch (const MediaToolError &error) {
        failure = failedRun(error);
    }
    if (failure)
        throw *failure;
    co_return outputPath;
}

} // namespace quorvel::ImageToVideoService
