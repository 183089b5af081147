// Text segments rendered before the graph: drawtext over a transparent source, the text read from
// a file so that no character of it ever meets the filter-graph syntax.

#include "Quorvel/editor/services/export/VideoCompositionEngine.h"

#include "Quorvel/editor/document/draft-document/ExportValues.h"
#include "Quorvel/editor/document/draft-document/FFmpegExpressionBuilders.h"
#include "Quorvel/editor/services/export/ExportAudioProcessingHelper.h"
#include "Quorvel/editor/services/export/ExportLogging.h"
#include "Quorvel/editor/services/export/FFmpegProcessRunner.h"
#include "Quorvel/editor/services/export/FilterOptionText.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/UuidText.h"
#include "shared/process/FFmpegService.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace quorvel {

namespace {

constexpr double largestFontSize = 100000;

void refuseStyle(const SegmentModel &segment, const QString &what)
{
    throw ExportError::unsupportedFeature(QStringLiteral("Text segment %1 has a %2 that is not a finite number in range")
                                              .arg(uuidText(segment.id), what));
}

double finiteStyleValue(const SegmentModel &segment, double value, const QString &what)
{
    if (!std::isfinite(value) || std::abs(value) > largestFontSize)
        refuseStyle(segment, what);
    return value;
}

QString drawtextFilter(const SegmentModel &segment, const QString &textFilePath)
{
    // Expansion off: the text is drawn as typed, "%" and "\\" included.
    QString filter = QStringLiteral("drawtext=expansion=none:textfile=") + quotedFilterOptionValue(textFilePath);
    if (segment.fontName && !segment.fontName->isEmpty())
        filter += QStringLiteral(":font=") + quotedFilterOptionValue(*segment.fontName);
    const double size = segment.fontSize ? finiteStyleValue(segment, *segment.fontSize, QStringLiteral("font size")) : 54;
    filter += QStringLiteral(":fontsize=%1").arg(std::llround(std::max(size, 1.0)));
    filter += QStringLiteral(":fontcolor=") + (segment.fontColorHex ? checkedFilterColor(*segment.fontColorHex, QStringLiteral("font_color"))
                                                                     : QStringLiteral("0xFFFFFF@1.0000"));
    filter += QStringLiteral(":x=(w-tw)/2:y=(h-th)/2");
    if (segment.backgroundColorHex && segment.backgroundAlpha
        && finiteStyleValue(segment, *segment.backgroundAlpha, QStringLiteral("background alpha")) > 0) {
        filter += QStringLiteral(":box=1:boxcolor=%1@%2")
                      .arg(checkedFilterColor(*segment.backgroundColorHex, QStringLiteral("background_color")),
                           formatDouble(*segment.backgroundAlpha));
    }
    const double borderWidth = segment.borderWidth ? finiteStyleValue(segment, *segment.borderWidth, QStringLiteral("border width")) : 0;
    const double width = borderWidth > 0 ? borderWidth : 0;
    const double alpha = segment.borderAlpha ? finiteStyleValue(segment, *segment.borderAlpha, QStringLiteral("border alpha")) : 1;
    if (width > 0 && alpha > 0) {
        const QString colour = segment.borderColorHex && !segment.borderColorHex->isEmpty() ? *segment.borderColorHex
                               : segment.fontColorHex                                       ? *segment.fontColorHex
                                                                                            : QStringLiteral("#FFFFFF");
        filter += QStringLiteral(":borderw=%1:bordercolor=%2@%3").arg(formatFixed(width, 2), checkedFilterColor(colour, QStringLiteral("border_color")), formatDouble(alpha));
    }
    return filter;
}

bool rendersText(const SegmentModel &segment)
{
    return segment.type == AssetModelType::text && !segment.text.value_or(QString()).trimmed().isEmpty() && segment.duration > 0;
}

} // namespace

QHash<QUuid, QString> VideoCompositionEngine::prerenderTextSegments(const QString &folder) const
{
    if (!m_sortedSegmentModels || !m_assetResolver)
        throw ExportError::unsupportedFeature(QStringLiteral("prerenderTextSegments requires SegmentModel path"));
    const auto ffmpeg = FFmpegService::executableURL();
    if (!ffmpeg)
        throw ExportError::ffmpegBinaryNotFound(FFmpegService::missingBinaryHintURL());
    const auto textCount = std::count_if(m_sortedSegmentModels->begin(), m_sortedSegmentModels->end(),
                                         [](const SegmentModel &s) { return s.type == AssetModelType::text; });
    ExportLog::info(QStringLiteral("[TEXT_PRERENDER] Starting pre-render for %1 text segments").arg(textCount));
    ExportLog::info(QStringLiteral("[TEXT_PRERENDER] Total segments in sortedSegmentModels: %1").arg(m_sortedSegmentModels->size()));

    QHash<QUuid, QString> intermediates;
    const QDir dir(folder);
    for (const SegmentModel &segment : *m_sortedSegmentModels) {
        if (!rendersText(segment))
            continue;
        requireExportableTiming(segment);
        const QString id = uuidText(segment.id);
        const QString text = segment.text.value_or(QString());
        const QString source = QStringLiteral("color=s=%1x%2:r=%3:d=%4:c=black@0.0,format=rgba")
                                   .arg(m_width)
                                   .arg(m_height)
                                   .arg(m_fps)
                                   .arg(formatDouble(segment.duration));
        const QString textFile = dir.filePath(QStringLiteral("text_%1.txt").arg(id));
        const QString filter = drawtextFilter(segment, textFile); // refuses an unsafe style before anything is written
        AtomicFile::write(textFile, text.toUtf8());
        const QString output = dir.filePath(QStringLiteral("text_seg_%1.mov").arg(id));

        ExportLog::info(QStringLiteral("[TEXT_PRERENDER] Processing text segment:"));
        ExportLog::info(QStringLiteral("[TEXT_PRERENDER]   ID: %1").arg(id));
        ExportLog::info(QStringLiteral("[TEXT_PRERENDER]   Text (raw): \"%1\"").arg(text));
        ExportLog::info(QStringLiteral("[TEXT_PRERENDER]   Text (hex): %1").arg(hexString(text.toUtf8()).join(u' ')));
        ExportLog::info(QStringLiteral("[TEXT_PRERENDER]   Text file: %1").arg(textFile));
        ExportLog::info(QStringLiteral("[TEXT_PRERENDER]   Duration: %1s").arg(formatDouble(segment.duration)));
        ExportLog::info(QStringLiteral("[TEXT_PRERENDER]   Output path: %1").arg(output));
        ExportLog::info(QStringLiteral("[TEXT_PRERENDER] === CODE VERSION: 2024-11-27-v4-textfile ==="));

        const QStringList command = {QStringLiteral("ffmpeg"),    QStringLiteral("-y"),     QStringLiteral("-hide_banner"),
                                     QStringLiteral("-loglevel"), QStringLiteral("error"),  QStringLiteral("-f"),
                                     QStringLiteral("lavfi"),     QStringLiteral("-i"),     source,
                                     QStringLiteral("-filter_complex"), QStringLiteral("[0:v]") + filter,
                                     QStringLiteral("-c:v"),      QStringLiteral("qtrle"),  QStringLiteral("-pix_fmt"),
                                     QStringLiteral("argb"),      output};
        ExportLog::verbose(QStringLiteral("    Pre-render text segment %1: %2").arg(id, QFileInfo(output).fileName()));
        ExportLog::verbose(QStringLiteral("      Command: ") + command.join(u' '));

        FFmpegProcessResult run;
        try {
            run = runFFmpegProcess(ffmpeg->toLocalFile(), command.mid(1), folder);
        } catch (const std::exception &error) {
            ExportLog::error(QStringLiteral("Exception during prerender: %1").arg(QString::fromUtf8(error.what())));
            ExportLog::verbose(QStringLiteral("Failed to launch FFmpeg for text prerender: %1").arg(QString::fromUtf8(error.what())));
            continue;
        }
        ExportLog::verbose(QStringLiteral("      Exit status: %1").arg(run.status));
        if (const QString trimmed = run.standardError.trimmed(); !trimmed.isEmpty())
            ExportLog::verbose(QStringLiteral("      stderr:\n") + trimmed);
        if (run.status != 0) {
            ExportLog::error(QStringLiteral("Failed to create intermediate (exit status: %1)").arg(run.status));
            continue;
        }
        intermediates.insert(segment.id, output);
        const QFileInfo info(output);
        ExportLog::info(QStringLiteral("[TEXT_PRERENDER]   ✅ Successfully created intermediate"));
        ExportLog::info(QStringLiteral("[TEXT_PRERENDER]   File exists: %1, Size: %2 bytes")
                            .arg(info.exists() ? QStringLiteral("true") : QStringLiteral("false"))
                            .arg(info.exists() ? info.size() : 0));
    }
    ExportLog::info(QStringLiteral("[TEXT_PRERENDER] Completed pre-render. Created %1 intermediates:").arg(intermediates.size()));
    for (auto it = intermediates.constBegin(); it != intermediates.constEnd(); ++it)
        ExportLog::info(QStringLiteral("[TEXT_PRERENDER]   %1 -> %2").arg(uuidText(it.key()), QFileInfo(it.value()).fileName()));
    return intermediates;
}

} // namespace quorvel
