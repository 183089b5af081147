/*
 * Marks on a video clip where its feature zoom ends, with a line layer and a stroked glyph layer
 * above it. The update method turns the zoom's duration into a share of the clip, styles the cue
 * and lays it out, or hides both layers when there is no usable zoom. Layout alone decides whether
 * the glyph fits, and it never unhides the line, so a cue must have gone through update first.
 */
#include "Quorvel/editor/ui/timeline-lanes/bands/SegmentZoomCueBand.h"

#include "Quorvel/editor/ui/timeline-lanes/bands/SegmentBandStyle.h"

#include <QPainterPath>

#include <cmath>

namespace quorvel {

namespace {

// The cue's line and glyph cast a faint black shadow straight under themselves.
void setZoomCueShadow(layers::Layer &layer, double opacity)
{
    layer.setShadowColor(QColor::fromRgbF(0, 0, 0, 0.45f));
    layer.setShadowOffset({});
    layer.setShadowOpacity(opacity);
    layer.setShadowRadius(1);
}

} // namespace

SegmentZoomCueBand::SegmentZoomCueBand(layers::Layer &host, double deviceScale)
{
    m_lineLayer->setHidden(true);
    m_lineLayer->setZPosition(30);
    setZoomCueShadow(*m_lineLayer, 0.45);
    host.addSublayer(m_lineLayer);

    m_iconLayer->setHidden(true);
    m_iconLayer->setZPosition(31);
    // The glyph is drawn by its stroke alone, so the clip shows through the ring.
    m_iconLayer->setFillColor(std::nullopt);
    m_iconLayer->setLineCap(Qt::RoundCap);
    m_iconLayer->setLineJoin(Qt::RoundJoin);
    m_iconLayer->setLineWidth(1.55);
    m_iconLayer->setGeometryFlipped(true);
    m_iconLayer->setContentsScale(deviceScale);
    setZoomCueShadow(*m_iconLayer, 0.6);
    host.addSublayer(m_iconLayer);
}

void SegmentZoomCueBand::hide()
{
    m_lineLayer->setHidden(true);
    m_lineLayer->setFrame({});
    m_iconLayer->setHidden(true);
    m_iconLayer->setFrame({});
    m_iconLayer->setPath({});
}

std::optional<double> SegmentZoomCueBand::update(const TimelineSegmentSnapshot &segment, const QSizeF &size)
{
    // The minimum durations also keep the division below away from zero.
    if (segment.type == QLatin1String("video") && segment.hasFeatureZoom && segment.featureZoomDuration
        && *segment.featureZoomDuration > 0.000001 && segment.duration > 0.000001) {
        // A zoom of 3 seconds in a clip of 4 ends at 0.75; one longer than the clip ends at 1.
        const double end = std::min(segment.duration, *segment.featureZoomDuration) / segment.duration;
        if (std::isfinite(end) && end > 0) {
            const std::optional<double> shown = std::min(end, 1.0);
            applyStyle(segment.isSelected);
            m_lineLayer->setHidden(false);
            layout(shown, size);
            return shown;
        }
    }
    hide();
    return std::nullopt;
}

void SegmentZoomCueBand::applyStyle(bool selected)
{
    m_lineLayer->setBackgroundColor(segmentband::white(selected ? 0.98 : 0.84));
    m_iconLayer->setStrokeColor(segmentband::white(selected ? 0.95 : 0.8));
}

void SegmentZoomCueBand::layout(const std::optional<double> &normalizedEnd, const QSizeF &size)
{
    const double w = size.width();
    const double h = size.height();
    if (!normalizedEnd || !(w > 0) || !(h > 0))
        return;
    const double end = std::min(std::max(*normalizedEnd, 0.0), 1.0);
    const bool icon = w >= 34 && h >= 16;
    const double half = icon ? 5.5 : 1.1;
    // Keeps the whole cue inside the clip: at the end of a clip 100 wide the centre stops at 94.5,
    // so the glyph, 11 wide, ends at 100. The inner maximum keeps the limits in order for very
    // narrow clips.
    const double x = std::min(std::max(w * end, half), std::max(half, w - half));
    double top = 4;
    if (icon) {
        m_iconLayer->setFrame(QRectF(x - 5.5, 4, 11, 11));
        m_iconLayer->setPath(zoomCueIconPath(m_iconLayer->bounds().adjusted(0.5, 0.5, -0.5, -0.5)));
        m_iconLayer->setHidden(false);
        // The glyph ends at 15 and the line starts 2 below it, at 17; in a clip 40 high the line
        // is then 19 long.
        top = std::max(4.0, 11.0 + 4 + 2);
    } else {
        m_iconLayer->setHidden(true);
        m_iconLayer->setPath({});
    }
    m_lineLayer->setFrame(QRectF(x - 1.1, top, 2.2, std::max(0.0, h - top - 4)));
    m_lineLayer->setCornerRadius(1.1);
}

QPainterPath zoomCueIconPath(const QRectF &rect)
{
    // The smaller side sets all sizes. For a 10 by 10 rect at the origin the ring has radius 2.4
    // around (5, 3.8), and the handle runs from about (3.5, 5.3) to (1.3, 7.5), down and to the
    // left before any flip of the layer.
    const double s = std::min(rect.width(), rect.height());
    const double radius = 0.24 * s;
    const QPointF c(rect.center().x(), rect.top() + 0.38 * s);
    QPainterPath path;
    path.addEllipse(c, radius, radius);
    path.moveTo(c.x() - 0.62 * radius, c.y() + 0.62 * radius);
    path.lineTo(c.x() - 1.55 * radius, c.y() + 1.55 * radius);
    return path;
}

} // namespace quorvel
