/*
 * Runs the conversion command from argument checks to exit status. The input is analyzed first,
 * because whether it is animated decides the output's extension, and the same analysis is then
 * handed on to the conversion. With the analysis-only flag the run stops after the metadata is
 * reported. Progress and errors go to the log through one helper, so the caller learns the outcome
 * only from the status, 0 or 1.
 */
#include "shared/media/GifConversionService.h"

#include "platform/foundation/NumberFormat.h"
#include "shared/media/MediaFiles.h"
#include "shared/process/LoggingService.h"

#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace quorvel {

namespace {

// One log entry per report, its text as written, the line breaks that set steps apart too.
void report(const QString &text)
{
    LoggingService::log({text}, QStringLiteral(" "), QStringLiteral("GifConversionService"));
}

const char *const kUsage[] = {
    "Usage: gif_conversion <input.gif|input.webp> <output_path> [--analyze-only]",
    "Arguments:",
    "  input.gif/webp  Path to the source GIF or WebP file",
    "  output_path     Path where the converted file should be written",
    "                  (extension will be .mov for animated, .png for static)",
    "Options:",
    "  --analyze-only  Only analyze the file and print metadata, don't convert",
};

// The output argument with the target extension: kept when it already ends so, else its
// extension replaced (or one added).
QString outputWithExtension(const QString &output, const QString &extension)
{
    // The comparison is case-sensitive: for target "mov", "clip.MOV" doesn't match here and
    // becomes "clip.mov" below.
    if (output.endsWith(u'.' + extension))
        return output;
    const qsizetype slash = output.lastIndexOf(u'/');
    const qsizetype dot = output.lastIndexOf(u'.');
    // A dot counts as an extension's start only inside the last path component, not as its first
    // or last character. So "out.d/clip" gives "out.d/clip.mov" and "/tmp/.hidden" gives
    // "/tmp/.hidden.mov", while "clip.gif" gives "clip.mov".
    const bool hasExtension = dot > slash + 1 && dot < output.size() - 1;
    return (hasExtension ? output.left(dot) : output) + u'.' + extension;
}

void reportAnalysis(const QString &extension, const GifConversionAnalysis &analysis)
{
    report(extension.toUpper() + QStringLiteral(" Analysis:"));
    report(QStringLiteral("  Animated: ") + (analysis.isAnimated ? QStringLiteral("true") : QStringLiteral("false")));
    report(QStringLiteral("  Frame count: ") + QString::number(analysis.frameCount));
    // Tests that both values are present, not that they are nonzero.
    if (analysis.width && analysis.height)
        report(QStringLiteral("  Dimensions: %1x%2").arg(*analysis.width).arg(*analysis.height));
    if (analysis.duration)
        report(QStringLiteral("  Duration: ") + formatFixed(*analysis.duration, 3) + u's');
    report(QStringLiteral("  Target format: ") + (analysis.isAnimated ? QStringLiteral("MOV") : QStringLiteral("PNG")));
}

void reportOutputSize(const QString &outputPath)
{
    struct ::stat status {};
    // The caller has already seen the output exist, so a failed stat costs only the size line: it
    // is logged as a warning and the conversion still counts as successful.
    if (::stat(QFile::encodeName(outputPath).constData(), &status) != 0) {
        LoggingService::warn(QStringLiteral("GifConversion"),
                             QStringLiteral("attributesOfItem failed: ") + QString::fromLocal8Bit(std::strerror(errno)));
        report(QStringLiteral("\nConversion successful!"));
        return;
    }
    report(QStringLiteral("\nConversion successful!"));
    // Bytes are divided by 1024 × 1024, so 2621440 bytes are reported as 2.50 MB.
    report(QStringLiteral("  Output file size: ") + formatFixed(static_cast<double>(status.st_size) / 1048576.0, 2) +
           QStringLiteral(" MB"));
}

} // namespace

QString gifConversionUsage()
{
    QString usage;
    for (const char *line : kUsage)
        usage += QString::fromUtf8(line) + u'\n';
    return usage;
}

int runGifConversionCommand(const QStringList &arguments)
{
    // The first argument is dropped, which leaves the input at index 0 and the output at index 1.
    // Options are recognized only after these two.
    const QStringList rest = arguments.mid(1);
    if (rest.size() < 2) {
        for (const char *line : kUsage)
            report(QString::fromUtf8(line));
        return 1;
    }
    const QString input = rest[0];
    for (const QString &extra : rest.mid(2)) {
        if (extra != u"--analyze-only") {
            report(QStringLiteral("Unknown argument: ") + extra);
            return 1;
        }
    }
    // The loop above has refused everything but the flag, so any extra argument means it was
    // given, and repeating it changes nothing.
    const bool analyzeOnly = rest.size() > 2;
    if (!QFileInfo::exists(input)) {
        report(QStringLiteral("Error: Input file not found: ") + input);
        return 1;
    }
    const QString extension = MediaFiles::lowerExtension(input);
    if (extension != u"gif" && extension != u"webp") {
        report(QStringLiteral("Error: Input file must be a GIF or WebP (got .") + extension + u')');
        return 1;
    }
    try {
        const GifConversionService service;
        const GifConversionAnalysis analysis = service.analyze(input);
        reportAnalysis(extension, analysis);
        // The output path is required even here, though it goes unused.
        if (analyzeOnly)
            return 0;
        const QString output = outputWithExtension(rest[1], analysis.isAnimated ? QStringLiteral("mov") : QStringLiteral("png"));
        report(QStringLiteral("\nConverting ") + extension.toUpper() + QStringLiteral("..."));
        report(QStringLiteral("  Input: ") + input);
        report(QStringLiteral("  Output: ") + output);
        service.convert(input, output, analysis);
        if (!QFileInfo::exists(output)) {
            report(QStringLiteral("Error: Conversion completed but output file not found"));
            return 1;
        }
        reportOutputSize(output);
        return 0;
    } catch (const GifConversionError &error) {
        // Both handlers fall through to the final return, so a caught failure ends with status 1.
        report(QStringLiteral("Error: ") + error.description());
    } catch (const std::exception &error) {
        report(QStringLiteral("Unexpected error: ") + describeError(error));
    }
    return 1;
}

} // namespace quorvel
