// Text segments rendered before the graph, in parallel and in this process: FFmpeg's drawtext draws
// each title once over black and once over white, its colour and alpha are taken from the pair and
// it is cut to its box; the text is read from a file so that no character of it ever meets the
// filter-graph syntax.

#include "Quorvel/editor/services/export/VideoCompositionEngine.h"

#include "Quorvel/editor/document/draft-document/ExportValues.h"
#include "Quorvel/editor/document/draft-document/FFmpegExpressionBuilders.h"
#include "Quorvel/editor/services/export/DrawtextFonts.h"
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

#include <QScopeGuard>

#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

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

QString drawtextFilter(const SegmentModel &segment, const QString &textFilePath, DrawtextFonts &fonts)
{
    // Expansion off: the text is drawn as typed, "%" and "\\" included.
    QString filter = QStringLiteral("drawtext=expansion=none:textfile=") + quotedFilterOptionValue(textFilePath);
    if (segment.fontName && !segment.fontName->isEmpty())
        filter += QStringLiteral(":font=") + quotedFilterOptionValue(*segment.fontName);
    const double size = segment.fontSize ? finiteStyleValue(segment, *segment.fontSize, QStringLiteral("font size")) : 54;
    const qint64 pixels = std::llround(std::max(size, 1.0));
    if (const auto file = fonts.fileFor(segment.fontName, double(pixels)))
        filter += QStringLiteral(":fontfile=") + quotedFilterOptionValue(*file);
    filter += QStringLiteral(":fontsize=%1").arg(pixels);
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

namespace {

// One title to draw: its text file, the drawtext filter and where the frame goes.
struct TitleJob {
    QUuid id;
    QString textFile;
    QByteArray text;
    QString filter;
    QString cropped;
    // Filled by the run.
    QRect box;
    QString failure;
};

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

// The title with its own alpha from the same drawing over black (`overBlack`) and over white:
// drawtext blends each pixel as c·α + background·(1 − α), so over black a channel is c·α (the
// premultiplied colour) and the two differ by 255·(1 − α). Drawing over a transparent canvas
// instead would blend the alpha channel too and leave the colour premultiplied, so the overlay
// would apply the title's alpha a second time.
QImage titleWithAlpha(const QImage &overBlack, const QImage &overWhite)
{
    QImage title(overBlack.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < title.height(); ++y) {
        const auto *black = reinterpret_cast<const QRgb *>(overBlack.constScanLine(y));
        const auto *white = reinterpret_cast<const QRgb *>(overWhite.constScanLine(y));
        auto *out = reinterpret_cast<QRgb *>(title.scanLine(y));
        for (int x = 0; x < title.width(); ++x) {
            const int r = qRed(black[x]), g = qGreen(black[x]), b = qBlue(black[x]);
            const int alpha = std::clamp(255 - std::min({qRed(white[x]) - r, qGreen(white[x]) - g, qBlue(white[x]) - b}), 0, 255);
            out[x] = qRgba(std::min(r, alpha), std::min(g, alpha), std::min(b, alpha), alpha);
        }
    }
    return title;
}

QString libavError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// Names the step that failed and FFmpeg's reason in `failure`; none, for the caller to return.
std::nullopt_t failedStep(QString &failure, const char *step, int code)
{
    failure = QStringLiteral("%1 failed: %2").arg(QLatin1String(step), libavError(code));
    return std::nullopt;
}

// The first frame of a filter graph that has no inputs and one open output, in RGB; drawn by
// FFmpeg's own filters in this process, which saves a program start and a PNG round trip per title.
std::optional<QImage> firstFrameOf(const QString &description, QString &failure)
{
    const std::unique_ptr<AVFilterGraph, void (*)(AVFilterGraph *)> graph(avfilter_graph_alloc(), [](AVFilterGraph *g) {
        avfilter_graph_free(&g);
    });
    AVFilterInOut *inputs = nullptr, *outputs = nullptr;
    AVFilterContext *sink = nullptr;
    AVFrame *frame = av_frame_alloc();
    const auto fail = [&](int code, const char *step) { return failedStep(failure, step, code); };
    const auto release = qScopeGuard([&] {
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        av_frame_free(&frame);
    });
    if (!graph || !frame)
        return fail(AVERROR(ENOMEM), "allocating the graph");
    graph->nb_threads = 1;
    if (const int code = avfilter_graph_parse2(graph.get(), description.toUtf8().constData(), &inputs, &outputs); code < 0)
        return fail(code, "reading the graph");
    if (inputs || !outputs || outputs->next)
        return fail(AVERROR(EINVAL), "reading the graph");
    if (const int code = avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "title", nullptr, nullptr, graph.get());
        code < 0)
        return fail(code, "making the sink");
    if (const int code = avfilter_link(outputs->filter_ctx, unsigned(outputs->pad_idx), sink, 0); code < 0)
        return fail(code, "linking the sink");
    if (const int code = avfilter_graph_config(graph.get(), nullptr); code < 0)
        return fail(code, "configuring the graph");
    if (const int code = av_buffersink_get_frame(sink, frame); code < 0)
        return fail(code, "drawing");
    if (frame->format != AV_PIX_FMT_RGB24)
        return fail(AVERROR(EINVAL), "drawing");
    QImage image(frame->width, frame->height, QImage::Format_RGB888);
    for (int y = 0; y < frame->height; ++y)
        std::memcpy(image.scanLine(y), frame->data[0] + qsizetype(y) * frame->linesize[0], std::size_t(frame->width) * 3);
    return image;
}

// The picture as a PNG file of 8-bit RGBA, encoded by FFmpeg's own encoder: QImage's writer
// looks through every image format plug-in of the system before its first picture.
std::optional<QByteArray> pngBytes(const QImage &picture, QString &failure)
{
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    AVCodecContext *context = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    const auto release = qScopeGuard([&] {
        avcodec_free_context(&context);
        av_frame_free(&frame);
        av_packet_free(&packet);
    });
    const auto fail = [&](int code, const char *step) { return failedStep(failure, step, code); };
    if (!context || !frame || !packet)
        return fail(AVERROR(ENOMEM), "making the PNG encoder");
    context->width = frame->width = rgba.width();
    context->height = frame->height = rgba.height();
    context->pix_fmt = AV_PIX_FMT_RGBA;
    frame->format = AV_PIX_FMT_RGBA;
    context->time_base = AVRational{1, 1};
    if (const int code = avcodec_open2(context, codec, nullptr); code < 0)
        return fail(code, "opening the PNG encoder");
    // The encoder copies a frame that owns no buffer before it returns.
    frame->data[0] = const_cast<uint8_t *>(rgba.constBits());
    frame->linesize[0] = int(rgba.bytesPerLine());
    if (const int code = avcodec_send_frame(context, frame); code < 0)
        return fail(code, "encoding the PNG");
    if (const int code = avcodec_receive_packet(context, packet); code < 0)
        return fail(code, "encoding the PNG");
    return QByteArray(reinterpret_cast<const char *>(packet->data), packet->size);
}

// Draws one title frame over black and over white canvases of the export's size side by side,
// takes the title's colour and alpha from the pair, then keeps only its box.
void drawTitle(TitleJob &job, int width, int height)
{
    const QString canvas = QStringLiteral("color=s=%1x%2:r=1:c=%3,format=rgb24").arg(width).arg(height);
    const QString description = QStringLiteral("%1,%3[black]; %2,%3[white]; [black][white]hstack=inputs=2,format=rgb24")
                                    .arg(canvas.arg(QStringLiteral("black")), canvas.arg(QStringLiteral("white")), job.filter);
    QString failure;
    const auto drawn = firstFrameOf(description, failure);
    if (!drawn || drawn->width() != 2 * width || drawn->height() != height) {
        job.failure = failure.isEmpty() ? QStringLiteral("FFmpeg drew a frame of another size") : failure;
        return;
    }
    const QImage pair = drawn->convertToFormat(QImage::Format_RGB32);
    const QImage frame = titleWithAlpha(pair.copy(0, 0, width, height), pair.copy(width, 0, width, height)).convertToFormat(QImage::Format_ARGB32);
    job.box = opaqueBox(frame);
    const auto png = pngBytes(frame.copy(job.box), failure);
    if (!png) {
        job.failure = failure;
        return;
    }
    try {
        FileOps::writeWorkingFile(job.cropped, *png);
    } catch (const std::exception &) {
        job.failure = QStringLiteral("The title could not be written to %1").arg(job.cropped);
    }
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
    ExportLog::verbose(QStringLiteral("[TEXT_PRERENDER] Starting pre-render for %1 text segments").arg(textCount));

    // Every title's style is checked before the first one is drawn.
    const QDir dir(folder);
    std::vector<TitleJob> jobs;
    DrawtextFonts fonts;
    for (const SegmentModel &segment : *m_sortedSegmentModels) {
        if (!rendersText(segment))
            continue;
        requireExportableTiming(segment);
        const QString id = uuidText(segment.id);
        const QString textFile = dir.filePath(QStringLiteral("text_%1.txt").arg(id));
        jobs.push_back({segment.id, textFile, segment.text.value_or(QString()).toUtf8(), drawtextFilter(segment, textFile, fonts),
                        dir.filePath(QStringLiteral("title_%1.png").arg(id)),
                        {}, {}});
    }
    for (const TitleJob &job : jobs)
        FileOps::writeWorkingFile(job.textFile, job.text);

    // Titles are independent: as many are drawn at once as there are cores.
    runJobsOnThreads(jobs.size(), std::max(1u, std::thread::hardware_concurrency()), [&](std::size_t i) {
        drawTitle(jobs[i], m_width, m_height);
        return true;
    });

    QHash<QUuid, QString> intermediates;
    for (const TitleJob &job : jobs) {
        if (!job.failure.isEmpty()) {
            throw ExportError::unsupportedFeature(
                QStringLiteral("Text segment %1 could not be drawn: %2").arg(uuidText(job.id), job.failure));
        }
        intermediates.insert(job.id, job.cropped);
        m_textBoxes.insert(job.id, job.box);
        ExportLog::verbose(QStringLiteral("    Pre-rendered text segment %1: %2x%3 at (%4, %5)")
                               .arg(uuidText(job.id))
                               .arg(job.box.width())
                               .arg(job.box.height())
                               .arg(job.box.x())
                               .arg(job.box.y()));
    }
    return intermediates;
}

} // namespace quorvel
