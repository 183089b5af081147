#pragma once

#include "Quorvel/editor/document/canvas-geometry/SegmentTextLayoutMetrics.h"
#include "shared/timeline-model/SegmentTextAlignment.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <optional>

namespace quorvel {

struct SegmentModel;

// One stretch of a text in one colour.
struct ColouredTextRun {
    QString text;
    QColor colour;
};

// The border and glow of a text, drawn as shadows: eight hard copies of the glyphs around them,
// then two soft halos around the bordered text.
struct TextEffectStyle {
    std::optional<QColor> borderColour; // none: no border
    double borderOffset = 0;            // points from the glyphs (diagonals × 0.7071)
    std::optional<QColor> glowColour;   // none: no glow
    double glowRadius = 0;              // points
};

// A segment's colour text as every route reads it (Color::fromText), else the fallback, at the
// opacity given, clamped to 0…1, times the colour's own.
QColor hexColour(const QString &hex, const QColor &fallback, double opacity);

// The border and glow a segment asks for at a text sizing's border width, scaled by canvas
// height / draft height (unscaled for a draft height of 0).
TextEffectStyle textEffects(const SegmentModel &segment, double borderWidth, double draftHeight, double canvasHeight);

// A text laid out in `frame` (wrapped to its width less the paddings, aligned horizontally by
// `alignment` and centred vertically), with its effects, on the painter's current transform.
// Returns the lines' own bounds on that transform (empty when nothing was drawn).
QRectF paintColouredText(QPainter &painter, const QRectF &frame, const QList<ColouredTextRun> &runs,
                         const SegmentTextLayoutMetrics::LayoutFont &font,
                         Qt::Alignment alignment, const TextEffectStyle &effects, double horizontalPadding = 0,
                         double verticalPadding = 0);

// A segment's text alignment as a horizontal alignment; centred when it has none.
Qt::Alignment horizontalAlignment(std::optional<SegmentTextAlignment> alignment);
// The named font (the system font at `weight` without a name) at `size` pixels, at least 1, its
// fraction kept: a title at 40.4 is laid out and drawn at 40.4.
SegmentTextLayoutMetrics::LayoutFont sizedFont(const std::optional<QString> &name, double size, QFont::Weight weight);

} // namespace quorvel
