/*
 * Works out what a text or caption box shows and paints it. The static helpers read label and
 * colours from a segment; setInputs keeps the finished inputs, and the paint event draws from them
 * alone, in a coordinate system centred on the frame and turned with it. The order there sets the
 * layering: background, letters, then the border on top.
 */
#include "Quorvel/editor/ui/canvas/CanvasTextLayer.h"

#include "Quorvel/editor/ui/canvas/PlaybackTrackNormalization.h"

#include "Quorvel/editor/document/canvas-geometry/SegmentTextLayoutMetrics.h"
#include "Quorvel/editor/rendering/playback-layers/PlaybackTextPainting.h"
#include "shared/timeline-model/ColorText.h"
#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/SystemColors.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quorvel {

namespace {

QColor withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(float(opacity));
    return colour;
}

QColor textLayerBlue(double opacity) { return withOpacity(SystemColors::blue(), opacity); }

void strokeDebugOutline(QPainter &painter, const QRectF &rect, const QColor &colour)
{
    QPen pen(withOpacity(colour, 0.9), 1);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect);
}

} // namespace

QString CanvasTextLayer::textLabel(const SegmentModel &segment)
{
    if (segment.type == AssetModelType::text) {
        const QString label = displayLabel(segment).wrappedText.trimmed();
        return label.isEmpty() ? QStringLiteral("Text") : label;
    }
    // Trimming only tests for blank text here; the spaces around a caption's words are kept.
    const QString text = segment.text.value_or(QString());
    if (!text.trimmed().isEmpty())
        return text;
    return segment.type == AssetModelType::caption ? QStringLiteral("Caption") : QStringLiteral("Text");
}

QColor CanvasTextLayer::fontColour(const SegmentModel &segment)
{
    return Color::fromText(segment.fontColorHex.value_or(QStringLiteral("#FFFFFF"))).value_or(QColor(Qt::white));
}

std::optional<QColor> CanvasTextLayer::textBackgroundColor(const SegmentModel &segment)
{
    // Written as a negated comparison so that a NaN opacity also counts as no background.
    if (!segment.backgroundAlpha || !(*segment.backgroundAlpha > 0))
        return std::nullopt;
    // Read as the font colour is; a text that is no colour is black.
    return hexColour(segment.backgroundColorHex.value_or(QStringLiteral("#000000")), Qt::black, *segment.backgroundAlpha);
}

CanvasTextLayer::CanvasTextLayer(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

CanvasTextLayer::~CanvasTextLayer() = default;

void CanvasTextLayer::setInputs(const Inputs &inputs)
{
    // Keeps a whole copy; of several calls before the next paint, the last one is what shows.
    m_inputs = inputs;
    update();
}

void CanvasTextLayer::paintEvent(QPaintEvent *)
{
    const QRectF frame = m_inputs.displayFrame;
    // Also covers the time before the first setInputs, when the frame is still a null rectangle.
    if (frame.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(std::clamp(m_inputs.opacity, 0.0, 1.0));
    // Moving the origin to the frame's centre before rotating makes the box turn about its own
    // middle; from here on the coordinates are relative to that centre.
    painter.translate(frame.center());
    painter.rotate(m_inputs.transform.rotation);
    const QRectF box(-frame.width() / 2, -frame.height() / 2, frame.width(), frame.height());
    // Set after the rotation, so the clip turns with the box and cuts off text that overflows it.
    painter.setClipRect(box);
    const double radius = m_inputs.cornerRadius * 0.67;
    if (m_inputs.background) {
        QPainterPath shape;
        shape.addPath(continuousRoundedRect(box, radius));
        painter.fillPath(shape, *m_inputs.background);
    }
    // A copy carrying the live transform, which can differ from the segment's own during a drag or
    // a fade, so the effects follow what is on screen.
    SegmentModel faded = m_inputs.segment;
    faded.transform = m_inputs.transform;
    const TextEffectStyle effects =
        textEffects(faded, m_inputs.borderWidth, m_inputs.draftSize.height(), m_inputs.canvasSize.height());
    // The box's paddings of the draft, scaled to the canvas; unscaled without a draft height.
    const double draftHeight = m_inputs.draftSize.height();
    // With a draft height of 1920 and a canvas height of 480 the ratio is 0.25, which gives
    // paddings of 6 at the sides and 4 above and below.
    const double ratio = draftHeight > 0 ? m_inputs.canvasSize.height() / draftHeight : 1.0;
    const double padH = std::max(24 * ratio, 0.0);
    const double padV = std::max(16 * ratio, 0.0);
    const QRectF lines = paintColouredText(painter, box, m_inputs.runs,
                                           sizedFont(m_inputs.fontName, m_inputs.fontSize, m_inputs.fontWeight),
                                           m_inputs.alignment, effects, padH, padV);
    // The "playback" debug switch outlines the lines' own bounds and the whole box.
    const bool outlines = canvas::playbackDebugEnabled();
    if (outlines && !lines.isEmpty())
        strokeDebugOutline(painter, lines, SystemColors::orange());
    // Brush and pen are set again because the text painting and the debug outline may leave their
    // own behind. The stroke is centred on the box's edge and the clip still holds, so along the
    // straight sides only its inner half shows: 1.5 of the 3 units when selected.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(m_inputs.isSelected ? QPen(textLayerBlue(0.9), 3) : QPen(textLayerBlue(0.6), 1));
    painter.drawPath(continuousRoundedRect(box, radius));
    if (outlines) {
        strokeDebugOutline(painter, box, SystemColors::green());
        strokeDebugOutline(painter, box, SystemColors::red());
    }
}

} // namespace quorvel
