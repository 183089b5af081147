#pragma once

#include <QSizeF>

#include <QtGlobal>

namespace quorvel {

// The canvas's aspect ratio (width over height): the store's draft size when both extents are
// positive, else the size the canvas was created with, else nine by sixteen.
double canvasDraftAspectRatio(qint64 draftWidth, qint64 draftHeight, QSizeF fallbackDraftSize);

// The largest rectangle of `aspectRatio` that fits the offered space less 40 points of width by
// 80 % of its height; 0 by 0 when either of those is empty. A ratio of 0.0001 or less counts as
// 0.0001.
QSizeF canvasDisplaySize(QSizeF available, double aspectRatio);

} // namespace quorvel
