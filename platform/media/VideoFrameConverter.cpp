#include "platform/media/VideoFrameConverter.h"

#include <QTransform>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cmath>

namespace quorvel {

namespace {

QSize fitWithin(QSize size, QSize bounds)
{
    if (bounds.isEmpty() || (size.width() <= bounds.width() && size.height() <= bounds.height()))
        return size;
    return size.scaled(bounds, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// The matrix a frame's YUV was made with: the one it says, else BT.601, the one FFmpeg writes
// untagged pictures with when it converts RGB (camera footage always says its matrix).
int sourceMatrix(const AVFrame &frame)
{
    switch (frame.colorspace) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return SWS_CS_ITU601;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    default:
        return SWS_CS_ITU601;
    }
}

// Converts with the frame's own matrix and range to full-range RGB: swscale otherwise takes
// every source as BT.601 in limited range, which shifts the colours of HD footage.
void useSourceColour(SwsContext *scaler, const AVFrame &frame)
{
    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    if (!descriptor || (descriptor->flags & AV_PIX_FMT_FLAG_RGB))
        return;
    int *inverse = nullptr, *table = nullptr;
    int sourceRange = 0, targetRange = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(scaler, &inverse, &sourceRange, &table, &targetRange, &brightness, &contrast, &saturation) < 0)
        return;
    const bool fullRange = frame.color_range == AVCOL_RANGE_JPEG || AVPixelFormat(frame.format) == AV_PIX_FMT_YUVJ420P
                           || AVPixelFormat(frame.format) == AV_PIX_FMT_YUVJ422P || AVPixelFormat(frame.format) == AV_PIX_FMT_YUVJ444P;
    sws_setColorspaceDetails(scaler, sws_getCoefficients(sourceMatrix(frame)), fullRange ? 1 : 0, table, 1, brightness, contrast,
                             saturation);
}

// swscale's vector code writes whole blocks of pixels, so a row whose width is not a multiple
// of the block runs on past its end. Within the picture that lands at the start of the next
// row, which is written after it; past the last row it would land on whatever the allocator put
// there. The picture therefore lies in a buffer with spare rows below it, freed with it, and
// keeps the rows' usual length, so every reader sees an ordinary image.
QImage paddedImage(QSize size, QImage::Format format)
{
    constexpr int spareBytes = 512;
    const qsizetype rowBytes = qsizetype(size.width()) * 4;
    if (size.isEmpty() || rowBytes <= 0)
        return {};
    const int spareRows = int((spareBytes + rowBytes - 1) / rowBytes) + 1;
    auto *buffer = new QImage(size.width(), size.height() + spareRows, format);
    if (buffer->isNull() || buffer->bytesPerLine() != rowBytes) {
        delete buffer;
        return {};
    }
    uchar *pixels = buffer->bits();
    return QImage(pixels, size.width(), size.height(), rowBytes, format,
                  [](void *owner) { delete static_cast<QImage *>(owner); }, buffer);
}

} // namespace

QSize VideoFrameConverter::displaySize(const AVFrame &frame)
{
    QSize display(frame.width, frame.height);
    const AVRational aspect = frame.sample_aspect_ratio;
    if (aspect.num > 0 && aspect.den > 0 && aspect.num != aspect.den)
        display.setWidth(std::max(1, int(std::lround(frame.width * av_q2d(aspect)))));
    return display;
}

QImage VideoFrameConverter::image(const AVFrame &frame, QSize maximumSize, int quarterTurns)
{
    if (frame.width < 1 || frame.height < 1)
        return {};
    QSize display = displaySize(frame);
    const int turns = ((quarterTurns % 4) + 4) % 4;
    if (turns % 2)
        display.transpose();
    QSize target = fitWithin(display, maximumSize);
    if (turns % 2)
        target.transpose();
    // A picture made smaller (a preview) takes swscale's fast bilinear filter; one at its own size
    // only has its chroma scaled up.
    const bool smaller = target.width() < frame.width || target.height() < frame.height;
    m_scaler.reset(sws_getCachedContext(m_scaler.release(), frame.width, frame.height, AVPixelFormat(frame.format),
                                        target.width(), target.height(), AV_PIX_FMT_RGB32,
                                        smaller ? SWS_FAST_BILINEAR : SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!m_scaler)
        return {};
    useSourceColour(m_scaler.get(), frame);
    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    const bool alpha = descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA);
    QImage image = paddedImage(target, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return {};
    uint8_t *planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(m_scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
    if (turns)
        image = image.transformed(QTransform().rotate(90.0 * turns));
    return image;
}

} // namespace quorvel
