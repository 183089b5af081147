/*
 * Turns frame state into the text of the compositor's debug lines and hands it back as strings,
 * leaving the writing and its pace to the caller. The lines that read pixels take five points from
 * samplePoints and a premultiplied RGBA copy from displayed, and cornersText relies on the order
 * in which those points come. The transition line reads opacity ramps and track sets instead of
 * pixels. No state is kept between calls, and frames are taken as const.
 */
#include "Quorvel/editor/rendering/compositor/CompositorFrameDiagnostics.h"

#include "Quorvel/editor/rendering/compositor/CompositorLayerPipeline.h"
#include "platform/foundation/NumberFormat.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>

namespace quorvel::CompositorFrameDiagnostics {

namespace {

using Sample = std::array<uchar, 4>;

// The centre, then the top-left, top-right, bottom-left and bottom-right pixels, each clamped
// to the picture.
std::array<QPoint, 5> samplePoints(QSize size)
{
    // The inner max keeps the upper bound from falling below zero, as std::clamp requires. An
    // empty size therefore gives (0,0) five times, and a 1920x1080 picture gives (960,540) for the
    // centre and (1919,1079) for the last corner.
    const auto clamped = [size](int x, int y) {
        return QPoint(std::clamp(x, 0, std::max(0, size.width() - 1)), std::clamp(y, 0, std::max(0, size.height() - 1)));
    };
    const int right = size.width() - 1, bottom = size.height() - 1;
    return {clamped(size.width() / 2, size.height() / 2), clamped(0, 0), clamped(right, 0), clamped(0, bottom),
            clamped(right, bottom)};
}

// Four bytes of a 32-bit picture in memory order.
Sample bytesAt(const QImage &image, QPoint point)
{
    // The point must lie inside the picture and a pixel must take four bytes, since nothing is
    // checked here. Starting from the scan line rather than from width times y keeps the read
    // right when rows are padded.
    const uchar *pixel = image.constScanLine(point.y()) + qsizetype(point.x()) * 4;
    return {pixel[0], pixel[1], pixel[2], pixel[3]};
}

QString sampleText(const Sample &sample)
{
    return QStringLiteral("(%1,%2,%3,%4)").arg(sample[0]).arg(sample[1]).arg(sample[2]).arg(sample[3]);
}

// Guards raw reads in bufferLine: bytesAt steps four bytes per pixel, which would land on the
// wrong pixel in an 8-bit grey frame.
bool isBGRA(const QImage &frame)
{
    return pixelFormatCode(frame) == QLatin1String("BGRA");
}

// The picture as shown: premultiplied RGBA in the display colour space; none for an empty one.
std::optional<QImage> displayed(const QImage &frame, const QColorSpace &displaySpace)
{
    // Empty pictures are turned away first, because samplePoints would still name pixel (0,0) for
    // them.
    if (frame.isNull() || frame.width() < 1 || frame.height() < 1)
        return std::nullopt;
    QImage shown = frame.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (shown.isNull())
        return std::nullopt;
    // A picture without a valid colour space has nothing to convert from, so its values are kept
    // as they are. The conversion changes this copy and leaves the caller's frame alone, as QImage
    // detaches on write.
    if (displaySpace.isValid() && shown.colorSpace().isValid() && shown.colorSpace() != displaySpace)
        shown.convertToColorSpace(displaySpace);
    return shown;
}

// Index 0 is the centre, which callers print themselves. The points must have been computed for a
// picture of the same size as this one.
QString cornersText(const QImage &image, const std::array<QPoint, 5> &points)
{
    return QStringLiteral(" tl=%1 tr=%2 bl=%3 br=%4")
        .arg(sampleText(bytesAt(image, points[1])), sampleText(bytesAt(image, points[2])),
             sampleText(bytesAt(image, points[3])), sampleText(bytesAt(image, points[4])));
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// "(x,y wxh)" in whole pixels, or "nil".
QString wholeRectText(const std::optional<QRectF> &rect)
{
    if (!rect)
        return QStringLiteral("nil");
    return QStringLiteral("(%1,%2 %3x%4)")
        .arg(formatFixed(rect->x(), 0), formatFixed(rect->y(), 0), formatFixed(rect->width(), 0),
             formatFixed(rect->height(), 0));
}

} // namespace

// The code tells the byte order, not how alpha is stored: straight and premultiplied variants
// share one code, as do the variants whose fourth byte is mere filler.
QString pixelFormatCode(const QImage &frame)
{
    switch (frame.format()) {
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGB32:
        return QStringLiteral("BGRA"); // 0xAARRGGBB words: B, G, R, A in memory
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_RGBX8888:
        return QStringLiteral("RGBA");
    case QImage::Format_Grayscale8:
        return QStringLiteral("L008");
    default:
        // Other formats give their enum number padded to three digits, so a value of 7 reads
        // "Q007" and the code keeps its four characters.
        return QStringLiteral("Q%1").arg(int(frame.format()), 3, 10, QLatin1Char('0'));
    }
}

QString bufferLine(double seconds, std::int32_t track, const QImage &frame, const QColorSpace &displaySpace)
{
    QString line = QStringLiteral("[AlphaVideoCompositor] BUFFER_DIAG time=%1s trackID=%2 size=%3x%4 fmt=%5")
                       .arg(compositorSeconds(seconds), QString::number(track), QString::number(frame.width()),
                            QString::number(frame.height()), pixelFormatCode(frame));
    const std::array<QPoint, 5> points = samplePoints(frame.size());
    // Raw bytes are read just for non-empty BGRA frames. Together with the result of displayed
    // this picks one of three endings: the shown picture, the raw bytes alone, or "unavailable".
    const bool raw = isBGRA(frame) && !frame.isNull() && frame.width() > 0 && frame.height() > 0;
    if (const auto shown = displayed(frame, displaySpace)) {
        if (raw)
            line += QStringLiteral(" rawCenterBGRA=") + sampleText(bytesAt(frame, points[0]));
        // Raw and shown centre come from the same point, so a colour shift can be read off the
        // line: opaque sRGB red shown in sRGB gives rawCenterBGRA=(0,0,255,255) and
        // displayCenterRGBA=(255,0,0,255).
        line += QStringLiteral(" displayCenterRGBA=") + sampleText(bytesAt(*shown, points[0])) + cornersText(*shown, points);
    } else if (raw) {
        const Sample centre = bytesAt(frame, points[0]);
        line += QStringLiteral(" centerBGRA=") + sampleText(centre) + cornersText(frame, points) +
                QStringLiteral(" alphaCenter=") + QString::number(centre[3]);
    } else {
        line += QStringLiteral(" displaySample=unavailable");
    }
    return line;
}

QString cropLine(double seconds, std::int32_t track, QSizeF source, const std::optional<QRectF> &crop,
                 const QTransform &layerTransform, const std::optional<QRectF> &clip, const QRectF &finalExtent)
{
    const QTransform &t = layerTransform;
    // The first arg call fills %1 to %9 and the second the lowest markers left, %10 to %13, so the
    // values must stay in the order of the marker numbers.
    return QStringLiteral("[AlphaVideoCompositor] CROP_DIAG time=%1s trackID=%2 src=%3x%4 crop=%5 "
                          "transform=[%6,%7,%8,%9 tx=%10,ty=%11] clip=%12 finalExtent=%13")
        .arg(compositorSeconds(seconds), QString::number(track), formatFixed(source.width(), 0),
             formatFixed(source.height(), 0), wholeRectText(crop), formatFixed(t.m11(), 3),
             formatFixed(t.m12(), 3), formatFixed(t.m21(), 3), formatFixed(t.m22(), 3))
        .arg(formatFixed(t.dx(), 1), formatFixed(t.dy(), 1), wholeRectText(clip), wholeRectText(finalExtent));
}

std::optional<QString> compositeLine(double seconds, std::int32_t track, const QImage &output, const QColorSpace &displaySpace)
{
    const auto shown = displayed(output, displaySpace);
    if (!shown)
        return std::nullopt;
    const std::array<QPoint, 5> points = samplePoints(shown->size());
    return QStringLiteral("[AlphaVideoCompositor] COMPOSITE_DIAG time=%1s afterTrackID=%2 center=%3")
               .arg(compositorSeconds(seconds), QString::number(track), sampleText(bytesAt(*shown, points[0])))
           + cornersText(*shown, points);
}

bool showsTransitionActivity(const LayerInstructionList &layers, const ActiveTransitions &transitions,
                             const CompositionTime &time)
{
    if (!transitions.isEmpty())
        return true;
    for (const auto &layer : layers) {
        double start = 1.0, end = 1.0;
        CompositionTimeRange range;
        // The ramp call must come before the comparison, as it fills start and end. A ramp from 0
        // to 1 counts, while one from 0.5 to 0.505 is too flat to earn a line.
        if (layer && layer->getOpacityRamp(time, start, end, range) && std::abs(start - end) > 0.01)
            return true;
    }
    return false;
}

QString transitionLine(double seconds, const LayerInstructionList &layers, const QSet<std::int32_t> &tracksWithFrames,
                       const ActiveTransitions &transitions, const CompositionTime &time)
{
    QStringList items;
    qsizetype withFrames = 0;
    qsizetype instructions = 0;
    for (const auto &layer : layers) {
        if (!layer)
            continue;
        // Null entries are skipped before counting, so the total in "tracks=" is that of real
        // layers.
        ++instructions;
        const std::int32_t track = layer->trackID();
        const bool hasFrame = tracksWithFrames.contains(track);
        withFrames += hasFrame ? 1 : 0;
        // Both ends start at full opacity, which is what the line prints unless getOpacityRamp
        // writes other values.
        double start = 1.0, end = 1.0;
        CompositionTimeRange range;
        const bool ramp = layer->getOpacityRamp(time, start, end, range);
        items.append(QStringLiteral("t%1:frame=%2 op=%3\u2192%4 ramp=%5 trans=%6")
                         .arg(QString::number(track), boolText(hasFrame), formatFixed(start, 2),
                              formatFixed(end, 2), boolText(ramp), boolText(transitions.contains(track))));
    }
    // The head is built after the loop because it needs both counts. The map has one entry per
    // track and the halving takes two entries as one transition, so four entries print 2.
    QString line = QStringLiteral("[AlphaVideoCompositor] \U0001F50D TRANSITION DIAG time=%1s tracks=%2/%3 compositorTransitions=%4")
                       .arg(compositorSeconds(seconds), QString::number(withFrames), QString::number(instructions),
                            QString::number(transitions.size() / 2));
    for (const QString &item : std::as_const(items))
        line += QStringLiteral(" | ") + item;
    return line;
}

} // namespace quorvel::CompositorFrameDiagnostics
