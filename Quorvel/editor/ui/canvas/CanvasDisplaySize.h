#pragma once

#include "shared/timeline-model/SegmentModel.h"

#include <QRectF>
#include <QSizeF>

#include <QtGlobal>

#include <optional>

namespace quorvel {

// The canvas's aspect ratio (width over height): the store's draft size when both extents are
// positive, else the size the canvas was created with, else nine by sixteen.
double canvasDraftAspectRatio(qint64 draftWidth, qint64 draftHeight, QSizeF fallbackDraftSize);

// The largest rectangle of `aspectRatio` that fits the offered space less 40 points of width by
// 80 % of its height; 0 by 0 when either of those is empty. A ratio of 0.0001 or less counts as
// 0.0001.
QSizeF canvasDisplaySize(QSizeF available, double aspectRatio);

// The measured frame of a segment moved and scaled from its model transform to a live transform:
// positions move within the segment's translation area (the canvas, or for a video that is not
// natively fitted the cell of its layout preset), scales act relative to the model's.
QRectF previewAdjustedFrame(const SegmentModel &segment, QRectF measured, const SegmentTransformModel &model,
                            const SegmentTransformModel &preview, QSizeF canvasSize);

// Where a segment measured at `measured` shows while drawn with `effective`: the measured frame
// itself while that is the segment's own transform.
QRectF displayFrame(const SegmentModel &segment, const SegmentTransformModel &effective, QRectF measured,
                    QSizeF canvasSize);

// A video's layout slot on the canvas: its preset's cell of the draft scaled to the canvas. None
// for a natively fitted video (an absent fit mode counts as fit) and for the full preset; the zero
// rectangle when the draft size has a side that is not positive.
std::optional<QRectF> slotClipRect(const SegmentModel &segment, QSizeF canvasSize, QSizeF draftSize);

// A base size cut by a crop that is not the whole picture and scaled by the transform (negative
// crops and scales count as 0); none unless both sides stay above 0.
std::optional<QSizeF> scaledContentSize(QSizeF base, const std::optional<SegmentCropRect> &cropRect,
                                        const SegmentTransformModel &transform);

// A video in a layout cell other than the full canvas stays hidden in playback until its start,
// so the cell does not show it early; every other layer is fully opaque.
double videoLayerOpacity(const SegmentModel &segment, bool inPlayback, double playhead);

} // namespace quorvel
