#pragma once

#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentModel.h"

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

// The rectangle a fresh geometry gives a segment drawn at `contentSize` with `transform`: how a
// native video is placed from its measured size.
QRectF nativeGeometryRect(const SegmentModel &segment, const SegmentTransformModel &transform, QSizeF draftSize,
                          QSizeF contentSize, QSizeF canvasSize);

// Where the selection of a layer is drawn: a native video's measured frame (moved to the live
// transform while that differs from the model's), else the fresh geometry of its content size.
QRectF canvasSelectionFrame(const std::optional<QRectF> &measured, const SegmentModel &segment,
                            const SegmentTransformModel &transform, QSizeF draftSize, QSizeF canvasSize,
                            QSizeF contentSize);

// Each edge and side within `tolerance` points.
bool rectsApproximatelyEqual(const QRectF &a, const QRectF &b, double tolerance = 0.01);

// The diagnostic line comparing where a native video is painted with where its selection sits
// and with a fresh computation: "aligned", "fixed-runtime-recompute-diverged" (the fresh one
// differs) or "runtime-mismatch" (the selection differs).
QString nativeSelectionDiagnosticLine(const QUuid &segmentID, const QUuid &assetKey,
                                      const std::optional<QSizeF> &frameLoaderSize, QSizeF nativeContent,
                                      const QRectF &painted, const QRectF &selection, const QRectF &recomputed,
                                      const SegmentTransformModel &transform);

// What the canvas knows when it draws a video layer.
struct NativeSelectionDiagnosticInputs {
    bool debugLoggingEnabled = false;
    bool inEditMode = false;
    SegmentModel segment;
    SegmentTransformModel transform;
    std::optional<QRectF> measuredFrame;
    QRectF paintedFrame;
    QSizeF canvasSize;
    QSizeF draftSize;
    std::optional<QUuid> selectedSegmentID;
    std::optional<AssetModel> asset;
    std::optional<QSizeF> nativeSize;
};

// The line for the selected native video while playback debug logging is on in edit mode; none
// otherwise, or while its size is unknown.
std::optional<QString> nativeSelectionDiagnostic(const NativeSelectionDiagnosticInputs &inputs);

} // namespace quorvel
