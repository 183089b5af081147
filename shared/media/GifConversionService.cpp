/*
 * Reads the frame count, size and timing of GIF and WebP files and converts them by one of three
 * routes. A still image is decoded and saved as PNG by Qt, an animated GIF goes straight to
 * ffmpeg, and an animated WebP is first unpacked into numbered PNG frames in a temporary folder.
 * Both ffmpeg routes share one argument builder and one runner, which turns a failed run into a
 * conversion error. The service keeps no state between calls, so the analysis passed to a
 * conversion must come from the same source file; it is not checked again.
 */
#include "shared/media/GifConversionService.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/Paths.h"
#include "shared/media/GifImageBlocks.h"
#include "shared/media/MediaFiles.h"
#include "shared/process/FFmpegService.h"
#include "shared/process/LoggingService.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <cmath>

namespace quorvel {

// The constructor is private, so these three factories keep each case paired with its message
// prefix.
GifConversionError GifConversionError::analyzeFailed(const QString &text)
{
    return GifConversionError(Case::analyzeFailed, QStringLiteral("Failed to analyze GIF: ") + text);
}

GifConversionError GifConversionError::conversionFailed(const QString &text)
{
    return GifConversionError(Case::conversionFailed, QStringLiteral("Failed to convert GIF: ") + text);
}

GifConversionError GifConversionError::fileNotFound(const QString &path)
{
    return GifConversionError(Case::fileNotFound, QStringLiteral("File not found: ") + path);
}

namespace {

// The file is walked a piece at a time, so a GIF of any size is counted whole.
constexpr qint64 kGifPieceBytes = BoundedFile::mebibyte;
const QString kLogCategory = QStringLiteral("GifConversionService");

struct GifFrames {
    int count = 0;
    int width = 0;
    int height = 0;
    // Hundredths of a second, from the raw (unclamped) delays: summed as integers, so ten frames
    // of 10 are exactly 1.0 s rather than the sum of ten inexact 0.1s.
    qint64 delayCentiseconds = 0;
};

// The logical screen size, the images and their summed delays; a truncated file keeps the frames
// seen so far.
std::optional<GifFrames> readGifFrames(const QString &path)
{
    BoundedFile::PieceReader reader(path, kGifPieceBytes);
    const std::optional<GifImageBlocks> blocks = readGifImageBlocks([&] { return reader.next(); });
    // The block reader accepts any version text after "GIF", so other versions are refused here. A
    // file with a valid header but no image counts as unreadable too.
    if (!blocks || (blocks->version != "87a" && blocks->version != "89a") || blocks->images.isEmpty())
        return std::nullopt;
    GifFrames frames;
    frames.width = blocks->screenWidth;
    frames.height = blocks->screenHeight;
    frames.count = int(blocks->images.size());
    // An image without a delay adds 0 but is still counted: delays of 10, none and 5 give three
    // frames and 15 hundredths. A last image that was cut off is in the list as well.
    for (const GifImageBlocks::Image &image : blocks->images)
        frames.delayCentiseconds += image.delayCentiseconds.value_or(0);
    return frames;
}

// Shared by both formats, with the delay sum in seconds. Animated means more than one frame and a
// sum above 0.01 s, so two frames with delays 0 and 1 (0.01 s in total) are treated as a still and
// end up as a PNG, although their duration is kept. A sum of 0 leaves the duration unset.
GifConversionAnalysis analysisOf(int count, std::optional<int> width, std::optional<int> height, double delaySum)
{
    GifConversionAnalysis analysis;
    const double sum = delaySum > 0 ? delaySum : 0;
    analysis.frameCount = std::max(count, 1);
    analysis.isAnimated = sum > 0.01 && count > 1;
    analysis.width = width;
    analysis.height = height;
    if (delaySum > 0)
        analysis.duration = delaySum;
    return analysis;
}

QString failedRunText(const std::exception &error)
{
    QString text = QStringLiteral("FFmpeg conversion failed: ") + describeError(error);
    // The caller catches std::exception, so the concrete type is recovered here; for any other
    // exception the cast gives null and only the general text is used.
    const auto *tool = dynamic_cast<const MediaToolError *>(&error);
    if (tool && tool->errorCase() == MediaToolError::Case::nonZeroExit && !tool->standardError().isEmpty())
        text += QStringLiteral("\nFFmpeg stderr: ") + tool->standardError();
    return text;
}

void runConversion(const QStringList &arguments)
{
    MediaToolRunOptions options;
    options.timeout = GifConversionService::ffmpegTimeoutSeconds;
    TerminalProcessResult result;
    try {
        result = FFmpegService::run(arguments, options);
    } catch (const std::exception &error) {
        throw GifConversionError::conversionFailed(failedRunText(error));
    }
    // A run that returned without throwing counts as a success, so whatever it left on stderr is
    // logged and not raised.
    if (!result.stderr.isEmpty())
        LoggingService::log({QStringLiteral("FFmpeg GIF conversion warnings: ") + result.stderr}, QStringLiteral(" "),
                            kLogCategory);
}

// Writes every WebP frame as frame_NNNNN.png into folder; gives the count written.
int writeWebPFrames(const QString &sourcePath, const QString &folder)
{
    QImageReader reader(sourcePath, "webp");
    int written = 0;
    QImage frame;
    while (reader.read(&frame)) {
        // Numbers start at 1 and are padded to five digits, giving frame_00001.png,
        // frame_00002.png and so on. The "frame_%05d.png" input pattern in convertAnimatedWebP
        // relies on this, so change both together.
        const QString name = QStringLiteral("frame_%1.png").arg(written + 1, 5, 10, QLatin1Char('0'));
        if (!frame.save(QDir(folder).filePath(name), "png"))
            throw GifConversionError::conversionFailed(QStringLiteral("Unable to write frame for ") + sourcePath);
        ++written;
        // Stops after the last frame without another read. A read that fails after at least one
        // frame also ends the loop, and the frames written so far are used.
        if (!reader.canRead())
            break;
    }
    if (written == 0)
        throw GifConversionError::conversionFailed(QStringLiteral("Unable to decode frame for ") + sourcePath);
    return written;
}

// Any failure is held until the temporary folder has been removed and is then rethrown unchanged,
// so the cleanup runs on both paths.
void convertAnimatedWebP(const QString &sourcePath, const QString &outputPath, const GifConversionAnalysis &analysis)
{
    const QString folder = Paths::makeTemporaryDirectory(QStringLiteral("webp-frames"));
    std::exception_ptr failure;
    try {
        writeWebPFrames(sourcePath, folder);
        // The fallback of 10 matches the 0.1 s per frame that analyze() assumes for WebP: 12
        // frames last 1.2 s, which again gives 10.00.
        const QString rate = GifConversionService::frameRateArgument(analysis).value_or(QStringLiteral("10"));
        runConversion(GifConversionService::animatedArguments(
            {QStringLiteral("-framerate"), rate, QStringLiteral("-i"),
             MediaFiles::toolPathArgument(QDir(folder).filePath(QStringLiteral("frame_%05d.png")))},
            outputPath, analysis));
    } catch (...) {
        failure = std::current_exception();
    }
    MediaFiles::removeIfPresent(folder);
    if (failure)
        std::rethrow_exception(failure);
}

void writeStillPNG(const QString &sourcePath, const QString &outputPath)
{
    // Only the first image is read, which is also what a file with several frames but almost no
    // delay gets.
    QImageReader reader(sourcePath);
    QImage image;
    if (!reader.read(&image))
        throw GifConversionError::conversionFailed(QStringLiteral("Unable to decode frame for ") + sourcePath);
    QImageWriter writer(outputPath, "png");
    // Asked before writing so that an output that can't be written to has its own message, apart
    // from a failed encode.
    if (!writer.canWrite())
        throw GifConversionError::conversionFailed(QStringLiteral("Unable to create CGImageDestination for ") + outputPath);
    if (!writer.write(image))
        throw GifConversionError::conversionFailed(QStringLiteral("Failed to finalize PNG at ") + outputPath);
}

} // namespace

GifConversionAnalysis GifConversionService::analyze(const QString &path) const
{
    if (!QFileInfo::exists(path))
        throw GifConversionError::fileNotFound(path);
    const QString extension = MediaFiles::lowerExtension(path);
    if (extension != u"gif" && extension != u"webp")
        throw GifConversionError::analyzeFailed(QStringLiteral("Unsupported file format: .") + extension +
                                                QStringLiteral(". Only .gif and .webp are supported."));
    const QString undecodable = QStringLiteral("Unable to decode file at ") + path;
    if (extension == u"gif") {
        std::optional<GifFrames> frames;
        // A file system error while reading is dropped on purpose: frames stays empty, and the
        // check below reports it just like a file that can't be parsed.
        try {
            frames = readGifFrames(path);
        } catch (const FileSystemError &) {
        }
        if (!frames)
            throw GifConversionError::analyzeFailed(undecodable);
        // Hundredths become seconds only after the integer sum is complete: 250 gives 2.5.
        return analysisOf(frames->count, frames->width, frames->height, double(frames->delayCentiseconds) / 100.0);
    }
    QImageReader reader(path, "webp");
    if (!reader.canRead())
        throw GifConversionError::analyzeFailed(undecodable);
    // WebP frames count 0.1 s each: their own timing is not read.
    const int count = std::max(reader.imageCount(), 1);
    const QSize size = reader.size();
    // An invalid size leaves both dimensions unset. A single frame gets a duration of 0.1 s but is
    // still not animated, since that takes more than one frame.
    return analysisOf(count, size.isValid() ? std::optional<int>(size.width()) : std::nullopt,
                      size.isValid() ? std::optional<int>(size.height()) : std::nullopt, 0.1 * count);
}

std::optional<QString> GifConversionService::frameRateArgument(const GifConversionAnalysis &analysis)
{
    // Also keeps the division below away from a missing or zero duration.
    if (!analysis.duration || *analysis.duration <= 0 || analysis.frameCount < 2)
        return std::nullopt;
    // 30 frames over 2.5 s give 12.00; 100 frames over 1 s are held to 60.00, and 2 frames over 10
    // s are raised to 1.00.
    return formatFixed(std::clamp(analysis.frameCount / *analysis.duration, 1.0, 60.0), 2);
}

QStringList GifConversionService::animatedArguments(const QStringList &input, const QString &outputPath,
                                                    const GifConversionAnalysis &analysis)
{
    QStringList arguments{QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                          QStringLiteral("error")};
    // ffmpeg applies options to the next file named, so the input part must come before the
    // output's codec options. The scale filter rounds each side down to an even number (101x75
    // becomes 100x74), and the yuva pixel format is what carries the alpha channel.
    arguments << input << QStringLiteral("-vf") << QStringLiteral("scale=trunc(iw/2)*2:trunc(ih/2)*2")
              << QStringLiteral("-c:v") << QStringLiteral("prores_ks") << QStringLiteral("-profile:v")
              << QStringLiteral("4444") << QStringLiteral("-pix_fmt") << QStringLiteral("yuva444p10le")
              << QStringLiteral("-an");
    // Placed after the input, this sets the output's frame rate; without a usable rate ffmpeg
    // picks one itself.
    if (const std::optional<QString> rate = frameRateArgument(analysis))
        arguments << QStringLiteral("-r") << *rate;
    arguments << MediaFiles::toolPathArgument(outputPath);
    return arguments;
}

void GifConversionService::convert(const QString &sourcePath, const QString &outputPath,
                                   const GifConversionAnalysis &analysis) const
{
    MediaFiles::makeFolder(QFileInfo(outputPath).absolutePath());
    // The old output goes before the source is read, so outputPath must not be the source itself,
    // and a conversion that fails later does not leave the previous result in place.
    MediaFiles::removeOutputFile(outputPath);
    // Tested before the extension, so a still WebP takes the same Qt route as a still GIF and
    // never needs ffmpeg.
    if (!analysis.isAnimated) {
        writeStillPNG(sourcePath, outputPath);
        return;
    }
    if (MediaFiles::lowerExtension(sourcePath) == u"webp") {
        convertAnimatedWebP(sourcePath, outputPath, analysis);
        return;
    }
    runConversion(animatedArguments({QStringLiteral("-i"), MediaFiles::toolPathArgument(sourcePath)}, outputPath, analysis));
}

} // namespace quorvel
