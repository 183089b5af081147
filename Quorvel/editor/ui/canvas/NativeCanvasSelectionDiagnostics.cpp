/*
 * Checks whether a selected native-fit video is painted where its selection is drawn, and words
 * the result as one log line. nativeSelectionDiagnostic filters out the cases that don't apply,
 * scales the content size once, and derives two rectangles from it: the selection frame, which
 * prefers a measured frame, and a fresh geometry. nativeSelectionDiagnosticLine then compares the
 * painted rectangle with both and picks the prefix. The functions hold no state, so the rectangle
 * helpers can also be called on their own.
 */
#include "Quorvel/editor/ui/canvas/NativeCanvasSelectionDiagnostics.h"

#include "Quorvel/editor/document/canvas-geometry/SegmentGeometry.h"
#include "Quorvel/editor/ui/canvas/CanvasDisplaySize.h"
#include "platform/foundation/NumberFormat.h"

#include <cmath>

namespace quorvel {

namespace {

// A rectangle as "(x, y, width, height)", each with two decimals.
QString diagnosticRect(const QRectF &rect)
{
    return QLatin1Char('(') + formatFixed(rect.x(), 2) + QStringLiteral(", ") + formatFixed(rect.y(), 2) +
           QStringLiteral(", ") + formatFixed(rect.width(), 2) + QStringLiteral(", ") + formatFixed(rect.height(), 2) +
           QLatin1Char(')');
}

// Keeps the first eight hex digits in upper case, which is enough to match a segment or asset
// between log lines but isn't a full key.
QString diagnosticUuidHead(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper().left(8);
}

} // namespace

// The segment supplies nothing but its time range here. Placement comes from the transform passed
// in, so a live transform can be tried without changing the model, and the content size is given
// as an override.
QRectF nativeGeometryRect(const SegmentModel &segment, const SegmentTransformModel &transform, QSizeF draftSize,
                          QSizeF contentSize, QSizeF canvasSize)
{
    SegmentGeometry::Inputs inputs;
    inputs.transform = transform;
    inputs.draftSize = draftSize;
    inputs.contentSizeOverride = contentSize;
    const auto [lower, upper] = segment.targetTimeRange();
    inputs.timeRange = {lower, upper};
    return SegmentGeometry(inputs).renderRect(canvasSize, false, std::nullopt);
}

QRectF canvasSelectionFrame(const std::optional<QRectF> &measured, const SegmentModel &segment,
                            const SegmentTransformModel &transform, QSizeF draftSize, QSizeF canvasSize,
                            QSizeF contentSize)
{
    // A segment without a fit mode counts as fill, so it takes the fresh geometry below even when
    // a measured frame was passed.
    const bool native = segment.type == AssetModelType::video &&
                        segment.fitMode.value_or(VideoFitMode::fill) == VideoFitMode::native;
    if (native && measured)
        return displayFrame(segment, transform, *measured, canvasSize);
    return nativeGeometryRect(segment, transform, draftSize, contentSize, canvasSize);
}

// Compares position and size separately, so right and bottom edges may drift by up to twice the
// tolerance. With 0.01, x values of 10 and 10.005 match while 10 and 10.02 don't. A NaN in either
// rectangle makes the result false.
bool rectsApproximatelyEqual(const QRectF &a, const QRectF &b, double tolerance)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance &&
           std::abs(a.width() - b.width()) <= tolerance && std::abs(a.height() - b.height()) <= tolerance;
}

QString nativeSelectionDiagnosticLine(const QUuid &segmentID, const QUuid &assetKey,
                                      const std::optional<QSizeF> &frameLoaderSize, QSizeF nativeContent,
                                      const QRectF &painted, const QRectF &selection, const QRectF &recomputed,
                                      const SegmentTransformModel &transform)
{
    // The order sets the priority: a selection that is off is reported first, and the recomputed
    // rectangle matters only once the selection agrees. With x at 10 painted, 10 selected and 12
    // recomputed, the prefix is the recompute-diverged one; with 10, 12 and 10 it is
    // runtime-mismatch.
    QString prefix;
    if (!rectsApproximatelyEqual(painted, selection))
        prefix = QStringLiteral("[NativeCanvasSelectionDiag] runtime-mismatch ");
    else if (!rectsApproximatelyEqual(painted, recomputed))
        prefix = QStringLiteral("[NativeCanvasSelectionDiag] fixed-runtime-recompute-diverged ");
    else
        prefix = QStringLiteral("[NativeCanvasSelectionDiag] aligned ");
    const QString loaderSize = frameLoaderSize ? formatDouble(frameLoaderSize->width()) + QLatin1Char('x') +
                                                     formatDouble(frameLoaderSize->height())
                                               : QStringLiteral("nil");
    const QStringList fields = {
        QStringLiteral("segment=") + diagnosticUuidHead(segmentID),
        QStringLiteral("asset=") + diagnosticUuidHead(assetKey),
        QStringLiteral("frameLoaderSize=") + loaderSize,
        QStringLiteral("nativeContent=") + formatFixed(nativeContent.width(), 2) + QLatin1Char('x') + formatFixed(nativeContent.height(), 2),
        QStringLiteral("painted=") + diagnosticRect(painted),
        QStringLiteral("selection=") + diagnosticRect(selection),
        QStringLiteral("recomputed=") + diagnosticRect(recomputed),
        QStringLiteral("transform=") + QStringLiteral("(x:") + formatFixed(transform.transformX, 3) +
            QStringLiteral(", y:") + formatFixed(transform.transformY, 3) + QStringLiteral(", sx:") +
            formatFixed(transform.scaleX, 3) + QStringLiteral(", sy:") + formatFixed(transform.scaleY, 3) +
            QStringLiteral(", r:") + formatFixed(transform.rotation, 3) + QLatin1Char(')'),
    };
    return prefix + fields.join(QLatin1Char(' '));
}

std::optional<QString> nativeSelectionDiagnostic(const NativeSelectionDiagnosticInputs &inputs)
{
    const SegmentModel &segment = inputs.segment;
    if (!inputs.debugLoggingEnabled || !inputs.inEditMode)
        return std::nullopt;
    if (segment.type != AssetModelType::video || segment.fitMode.value_or(VideoFitMode::fill) != VideoFitMode::native)
        return std::nullopt;
    // An empty selectedSegmentID compares unequal to any id, so having no selection also ends
    // here. The asset and native size are dereferenced further down and must be present.
    if (inputs.selectedSegmentID != segment.id || !inputs.asset || !inputs.nativeSize)
        return std::nullopt;
    const std::optional<QSizeF> content = scaledContentSize(*inputs.nativeSize, segment.cropRect, inputs.transform);
    if (!content)
        return std::nullopt;
    // Both rectangles use the same scaled content size, so a difference between them comes from
    // the measured frame. Without a measured frame this call falls back to nativeGeometryRect with
    // the same arguments as the next one, and the two rectangles agree.
    const QRectF selection = canvasSelectionFrame(inputs.measuredFrame, segment, inputs.transform, inputs.draftSize,
                                                  inputs.canvasSize, *content);
    const QRectF recomputed = nativeGeometryRect(segment, inputs.transform, inputs.draftSize, *content, inputs.canvasSize);
    return nativeSelectionDiagnosticLine(segment.id, inputs.asset->assetKey, inputs.nativeSize, *content,
                                         inputs.paintedFrame, selection, recomputed, inputs.transform);
}

} // namespace quorvel
