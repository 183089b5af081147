#pragma once

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QMargins>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace quorvel {

// Paints the soft shadow that `shape` (in the painter's coordinates) casts: `colour` blurred over
// `radius` points round the shape's edges and moved by `offset`, at the painter's pixel density.
// Paint the shape itself afterwards; the shadow spreads `radius` points past the moved shape, so a
// widget keeps that much room around what casts it.
void paintShapeShadow(QPainter &painter, const QPainterPath &shape, const QColor &colour, double radius, QPointF offset);

// The same for the kit's continuous rounded rectangle, whose blurred pictures are kept by size,
// corner, blur, colour and pixel density, so a hover or a repaint does not blur again.
void paintRoundedShadow(QPainter &painter, const QRectF &rect, double cornerRadius, const QColor &colour, double radius,
                        QPointF offset);

// A glow: the rounded rectangle filled with `brush` (a gradient in the painter's coordinates) and
// blurred over `radius` points, at `opacity`.
void paintRoundedGlow(QPainter &painter, const QRectF &rect, double cornerRadius, const QBrush &brush, double radius,
                      double opacity);

// The shadow a picture drawn at `topLeft` casts: its alpha blurred over `radius` points in `colour`,
// moved by `offset`. For content without a shape of its own (a label's glyphs, a composed widget).
void paintPictureShadow(QPainter &painter, const QImage &picture, QPointF topLeft, const QColor &colour, double radius,
                        QPointF offset);

// How far a shadow of blur `radius` moved by `offset` reaches past each side of what casts it.
QMargins shadowReach(double radius, QPointF offset);

} // namespace quorvel
