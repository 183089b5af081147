#pragma once

#include "shared/timeline-model/SegmentGeometryValues.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace quorvel {

struct SegmentModel;

// Rectangles here have their origin at the top left with y growing downwards.

// The preset's half or quarter of a canvas; the zero rectangle when a side is not positive.
QRectF layoutPresetSlot(VideoLayoutPreset preset, QSizeF canvasSize);

// The slot a segment's transform is measured in: only non-native videos have one (an absent
// preset is the full canvas, an absent fit mode is fill).
std::optional<QRectF> layoutSlotRect(const SegmentModel &segment, QSizeF canvasSize);

// A segment's rectangle from its position and scale in a slot of `slotSize` at `slotOrigin`. Each
// side of a positive override replaces scale × slot on its own.
QRectF canvasRectTopLeft(std::optional<QSizeF> contentSizeOverride, double transformX, double transformY,
                         double scaleX, double scaleY, QSizeF slotSize, QPointF slotOrigin);

// Content letterboxed (centred, aspect kept) inside a container; the whole container when any
// side is not positive.
QRectF aspectFitRect(QSizeF contentSize, QSizeF containerSize);

// A container point as 0…1 coordinates of the fitted content; points outside land on its edge.
QPointF normalizedPointInFittedContent(QPointF point, QSizeF contentSize, QSizeF containerSize);

// The container point of 0…1 content coordinates, unclamped.
QPointF pointInFittedContent(QPointF normalized, QSizeF contentSize, QSizeF containerSize);

// The preset's slot in `referenceSize`, scaled into `canvasSize`: the same fraction of the canvas.
// The zero rectangle when the reference has a side that is not positive.
QRectF presetRect(VideoLayoutPreset preset, QSizeF canvasSize, QSizeF referenceSize);

// The centred band of a rotated fill video's source that has the slot's aspect, so the turned
// frame still fills its slot. None unless filling, rotated above 1e-5 rad, sizes positive and the
// aspects differ.
std::optional<SegmentCropRect> rotatedFillCropRect(VideoFitMode fitMode, QSizeF sourceSize, const QRectF &slot,
                                                   double rotationDegrees);

} // namespace quorvel
