// Text segments rendered before the graph, in parallel and in this process: each title is drawn
// alone by the title painter (the frame-rendered export's own drawing, the same font, size, weight,
// colour with its alpha, box and place), cut to its box and written as PNG, which the graph lays
// over the picture for the segment's time.

#include "Quorvel/editor/services/export/VideoCompositionEngine.h"

#include "Quorvel/editor/document/draft-document/ExportValues.h"
#include "Quorvel/editor/document/draft-document/FFmpegExpressionBuilders.h"
#include "Quorvel/editor/services/export/ExportAudioProcessingHelper.h"
#include "Quorvel/editor/services/export/ExportLogging.h"
#include "Quorvel/editor/services/export/FilterOptionText.h"
#include "Quorvel/editor/services/export/JobThreads.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/UuidText.h"
#include "shared/process/FFmpegService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>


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

// Refuses a style no export can draw: sizes that are not finite numbers in range. A colour text
// that is no colour is drawn as the canvas, the player and the frame-rendered export draw it, in
// the title painter's fallback (white letters, a black box), so one title looks the same in every
// route.
void checkTitleStyle(const SegmentModel &segment)
{
    if (segment.fontSize)
        finiteStyleValue(segment, *segment.fontSize, QStringLiteral("font size"));
    if (segment.fontAlpha)
        finiteStyleValue(segment, *segment.fontAlpha, QStringLiteral("font alpha"));
    if (segment.backgroundAlpha)
        finiteStyleValue(segment, *segment.backgroundAlpha, QStringLiteral("background alpha"));
    if (segment.borderWidth)
        finiteStyleValue(segment, *segment.borderWidth, QStringLiteral("border width"));
    if (segment.borderAlpha)
        finiteStyleValue(segment, *segment.borderAlpha, QStringLiteral("border alpha"));
}

bool rendersText(const SegmentModel &segment)
{
    return segment.type == AssetModelType::text && !segment.text.value_or(QString()).trimmed().isEmpty() && segment.duration > 0;
}

} // namespace

namespace {

// One title to draw and where its frame goes.
struct TitleJob {
    const SegmentModel *segment = nullptr;
    QString textFile;
    QString cropped;
    // Filled by the run (a style no export draws fails the title before it).
    QRect box;
    QString failure;
    std::exception_ptr error;
};

// A title whose style cannot be drawn fails before it is drawn, with the style's own error.
void checkStyle(TitleJob &job)
{
    try {
        requireExportableTiming(*job.segment);
        checkTitleStyle(*job.segment);
    } catch (const std::exception &error) {
        job.failure = QString::fromUtf8(error.what());
        job.error = std::current_exception();
    }
}

// The smallest rectangle holding every pixel that is not fully transparent; one pixel at the
// centre for a frame with none.
QRect opaqueBox(const QImage &image)
{
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0)
        return QRect(image.width() / 2, image.height() / 2, 1, 1);
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

std::uint32_t crc32(const QByteArray &bytes)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> made{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            made[n] = c;
        }
        return made;
    }();
    std::uint32_t c = 0xffffffffu;
    for (const char byte : bytes)
        c = table[(c ^ std::uint8_t(byte)) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

void appendBigEndian(QByteArray &bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xff));
}

void appendChunk(QByteArray &png, const char *type, const QByteArray &data)
{
    appendBigEndian(png, std::uint32_t(data.size()));
    const QByteArray typed = QByteArray(type, 4) + data;
    png += typed;
    appendBigEndian(png, crc32(typed));
}

// The picture as a PNG file of 8-bit RGBA, written here: QImage's writer looks through every
// image format plug-in of the system before its first picture, and FFmpeg's encoder would map
// all of FFmpeg's libraries for a few small pictures.
std::optional<QByteArray> pngBytes(const QImage &picture, QString &failure)
{
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull()) {
        failure = QStringLiteral("the title picture could not be converted to RGBA");
        return std::nullopt;
    }
    const qsizetype rowBytes = qsizetype(rgba.width()) * 4;
    QByteArray rows;
    rows.reserve((rowBytes + 1) * rgba.height());
    for (int y = 0; y < rgba.height(); ++y) {
        rows.append('\0'); // no filter
        rows.append(reinterpret_cast<const char *>(rgba.constScanLine(y)), rowBytes);
    }
    // qCompress writes the length ahead of a zlib stream, which is what a PNG holds.
    const QByteArray compressed = qCompress(rows, 6).mid(4);
    if (compressed.isEmpty()) {
        failure = QStringLiteral("the title picture could not be compressed");
        return std::nullopt;
    }
    QByteArray header;
    appendBigEndian(header, std::uint32_t(rgba.width()));
    appendBigEndian(header, std::uint32_t(rgba.height()));
    header.append(char(8)); // bits per sample
    header.append(char(6)); // RGBA
    header.append(3, '\0'); // deflate, adaptive filtering, no interlace
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", compressed);
    appendChunk(png, "IEND", {});
    return png;
}

// Draws one title alone on a transparent frame of the export's size, then keeps only its box.
void drawTitle(TitleJob &job, const VideoCompositionEngine::TitlePainter &painter, int width, int height)
{
    const QImage frame = painter(*job.segment, QSize(width, height)).convertToFormat(QImage::Format_ARGB32);
    if (frame.size() != QSize(width, height)) {
        job.failure = QStringLiteral("the title was drawn at another size");
        return;
    }
    // The overlay puts a picture on 4:2:0 video at even places only: the box starts at one, so
    // the title lands on the pixels it was drawn on.
    job.box = opaqueBox(frame);
    job.box.setLeft(job.box.left() & ~1);
    job.box.setTop(job.box.top() & ~1);
    QString failure;
    const auto png = pngBytes(frame.copy(job.box), failure);
    if (!png) {
        job.failure = failure;
        return;
    }
    try {
        FileOps::writeWorkingFile(job.cropped, *png);
    } catch (const std::exception &error) {
        // The reason (a full disk, a folder gone) is what tells a user what to mend.
        job.failure = QStringLiteral("The title could not be written to %1: %2").arg(job.cropped, QString::fromUtf8(error.what()));
    }
}

QString titleFile(const QDir &folder, const QUuid &id)
{
    return folder.filePath(QStringLiteral("title_%1.png").arg(uuidText(id)));
}

// The title's words as stored, beside its picture, for whoever reads the log.
QString writeTextFile(const QDir &folder, const SegmentModel &segment)
{
    const QString path = folder.filePath(QStringLiteral("text_%1.txt").arg(uuidText(segment.id)));
    FileOps::writeWorkingFile(path, segment.text.value_or(QString()).toUtf8());
    return path;
}

} // namespace

QHash<QUuid, QString> VideoCompositionEngine::titleFiles(const QString &folder) const
{
    QHash<QUuid, QString> files;
    if (!m_sortedSegmentModels)
        return files;
    const QDir dir(folder);
    for (const SegmentModel &segment : *m_sortedSegmentModels) {
        if (rendersText(segment))
            files.insert(segment.id, titleFile(dir, segment.id));
    }
    return files;
}

namespace {

// What is known of a title before it is drawn, in the order a reader of the log follows it.
void logTitle(const SegmentModel &segment, const QString &textFile, const QString &output)
{
    const QString text = segment.text.value_or(QString());
    ExportLog::info(QStringLiteral("[TEXT_PRERENDER] Processing text segment:"));
    ExportLog::info(QStringLiteral("[TEXT_PRERENDER]   ID: %1").arg(uuidText(segment.id)));
    ExportLog::info(QStringLiteral("[TEXT_PRERENDER]   Text (raw): \"%1\"").arg(text));
    ExportLog::info(QStringLiteral("[TEXT_PRERENDER]   Text (hex): %1").arg(QString::fromLatin1(text.toUtf8().toHex(' ').toUpper())));
    ExportLog::info(QStringLiteral("[TEXT_PRERENDER]   Text file: %1").arg(textFile));
    ExportLog::info(QStringLiteral("[TEXT_PRERENDER]   Duration: %1s").arg(formatDouble(segment.duration)));
    ExportLog::info(QStringLiteral("[TEXT_PRERENDER]   Output path: %1").arg(output));
    ExportLog::info(QStringLiteral("[TEXT_PRERENDER] === CODE VERSION: 2024-11-27-v4-textfile ==="));
    ExportLog::verbose(QStringLiteral("    Pre-render text segment %1: %2").arg(uuidText(segment.id), QFileInfo(output).fileName()));
}

} // namespace

QHash<QUuid, QString> VideoCompositionEngine::prerenderTextSegments(const QString &folder)
{
    if (!m_sortedSegmentModels || !m_assetResolver)
        throw ExportError::unsupportedFeature(QStringLiteral("prerenderTextSegments requires SegmentModel path"));
    if (!FFmpegService::executableURL())
        throw ExportError::ffmpegBinaryNotFound(FFmpegService::missingBinaryHintURL());
    const auto textCount = std::count_if(m_sortedSegmentModels->begin(), m_sortedSegmentModels->end(),
                                         [](const SegmentModel &s) { return s.type == AssetModelType::text; });
    ExportLog::info(QStringLiteral("[TEXT_PRERENDER] Starting pre-render for %1 text segments").arg(textCount));
    ExportLog::info(QStringLiteral("[TEXT_PRERENDER] Total segments in sortedSegmentModels: %1").arg(m_sortedSegmentModels->size()));

    if (!m_titlePainter)
        throw ExportError::unsupportedFeature(QStringLiteral("Titles cannot be drawn: the export has no title painter"));
    // Every title's words are written before the first one is drawn; a failed write ends the
    // pre-render, while a title whose style cannot be drawn is only left out.
    const QDir dir(folder);
    std::vector<TitleJob> jobs;
    for (const SegmentModel &segment : *m_sortedSegmentModels) {
        if (!rendersText(segment))
            continue;
        jobs.push_back({&segment, writeTextFile(dir, segment), titleFile(dir, segment.id), {}, {}, {}});
        checkStyle(jobs.back());
    }

    // Titles are independent: as many are drawn at once as there are cores.
    runJobsOnThreads(jobs.size(), std::max(1u, std::thread::hardware_concurrency()), [&](std::size_t i) {
        if (jobs[i].failure.isEmpty())
            drawTitle(jobs[i], m_titlePainter, m_width, m_height);
        return true;
    });

    // A title that could not be drawn gets no picture; the graph that needs it says so.
    QHash<QUuid, QString> intermediates;
    for (const TitleJob &job : jobs) {
        logTitle(*job.segment, job.textFile, job.cropped);
        if (!job.failure.isEmpty()) {
            ExportLog::error(QStringLiteral("Exception during prerender: %1").arg(job.failure));
            m_titleFailures.insert(job.segment->id, job.error ? job.error
                                                              : std::make_exception_ptr(ExportError::unsupportedFeature(
                                                                    QStringLiteral("The title could not be drawn: ") + job.failure)));
            continue;
        }
        intermediates.insert(job.segment->id, job.cropped);
        m_textBoxes.insert(job.segment->id, job.box);
        ExportLog::info(QStringLiteral("[TEXT_PRERENDER]   ✅ Successfully created intermediate"));
        ExportLog::info(QStringLiteral("[TEXT_PRERENDER]   ") + ExportLog::fileSizeText(job.cropped));
    }
    ExportLog::info(QStringLiteral("[TEXT_PRERENDER] Completed pre-render. Created %1 intermediates:").arg(intermediates.size()));
    for (auto it = intermediates.constBegin(); it != intermediates.constEnd(); ++it)
        ExportLog::info(QStringLiteral("[TEXT_PRERENDER]   %1 -> %2").arg(uuidText(it.key()), QFileInfo(it.value()).fileName()));
    return intermediates;
}

} // namespace quorvel
