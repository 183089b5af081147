/*
 * Turns the effects of a video clip into marks on its timeline layer. An update reduces the
 * effects to windows between 0 and 1, grows three parallel lists of layers until each window has a
 * slot, colours them, hides the spare slots and lays out the rest. Windows are kept as fractions,
 * so a layout for new bounds does not need the effects again. Slots are reused, and one index
 * means the same cue in the window list and in the three layer lists.
 */
#include "Quorvel/editor/rendering/preview/TimelineClipEffectCueRenderer.h"

#include <cmath>

namespace quorvel {

namespace {

constexpr double cueMinimumWidth = 5;
constexpr double cueLineThickness = 5;
constexpr double cueLineRowPitch = cueLineThickness + 2;
constexpr double cueLineBottomInset = 4;
constexpr double cueMinimumY = 2;
constexpr double cueHighlightMinimumHeight = 5;
constexpr double cueSparkleSize = 13;
constexpr double cueSparkleMinimumWidth = 20;
// 13 + 5 + 4 = 22 points.
constexpr double cueSparkleMinimumHeight = cueSparkleSize + cueLineThickness + cueLineBottomInset;

// Calibrated RGB with red 1.
QColor cueColor(double green, double blue, double alpha)
{
    return QColor::fromRgbF(1, float(green), float(blue), float(alpha));
}

struct CuePalette {
    QColor highlight, line, sparkle;
};

// Every cue layer casts a soft black shadow straight under itself, so the marks stand off any clip.
void setCueShadow(layers::Layer &layer, double opacity, double radius)
{
    static const QColor shadow = QColor::fromRgbF(0, 0, 0, 0.65f);
    layer.setShadowColor(shadow);
    layer.setShadowOffset({});
    layer.setShadowOpacity(opacity);
    layer.setShadowRadius(radius);
}

const CuePalette &cuePalette(bool selected)
{
    static const CuePalette plain{cueColor(0.88, 0.22, 0.24), cueColor(0.82, 0.16, 0.96), cueColor(0.94, 0.36, 1.0)};
    static const CuePalette chosen{cueColor(0.92, 0.30, 0.34), cueColor(0.92, 0.24, 1.0), cueColor(0.96, 0.58, 1.0)};
    return selected ? chosen : plain;
}

double clampedUnit(double value)
{
    return std::min(std::max(value, 0.0), 1.0);
}

} // namespace

TimelineClipEffectCueRenderer::TimelineClipEffectCueRenderer(double deviceScale) : m_deviceScale(deviceScale) {}

// Cuts the effect to the clip, then divides by the clip's duration. An effect starting at -1 s and
// lasting 3 s in a 10 s clip covers 0 to 2 s, which gives 0 to 0.2.
std::optional<NormalizedCueWindow> TimelineClipEffectCueRenderer::cueWindow(const ClipEffectModel &effect, double duration)
{
    // The comparisons are negated so that a NaN also gives no window.
    if (!(effect.duration > 1e-4) || !(effect.strength() > 1e-4))
        return std::nullopt;
    const double start = std::min(std::max(effect.startTime, 0.0), duration);
    const double rawEnd = effect.startTime + effect.duration;
    // An effect that ends at or before the clip's start gets an end no greater than 0, which the
    // length check below rejects. That check also stops a zero or negative clip duration before
    // the division.
    const double end = rawEnd > 0 ? std::min(rawEnd, duration) : std::min(duration, 0.0);
    if (!(end - start > 1e-6))
        return std::nullopt;
    const double s = start / duration;
    const double e = end / duration;
    // A NaN or infinite clip duration can pass the checks above and is caught here.
    if (!std::isfinite(s) || !std::isfinite(e) || e <= s)
        return std::nullopt;
    return NormalizedCueWindow{clampedUnit(s), clampedUnit(e)};
}

void TimelineClipEffectCueRenderer::update(const QString &type, double duration, const QList<ClipEffectModel> &effects,
                                           bool selected, layers::Layer &host)
{
    // Both early exits must hide the slots, or the cues of the previous update would stay visible.
    if (type != QLatin1String("video") || !(duration > 1e-6)) {
        clear();
        return;
    }
    QList<NormalizedCueWindow> windows;
    // An effect without a window takes no slot, so a cue's index can differ from the index of its
    // effect.
    for (const ClipEffectModel &effect : effects)
        if (const std::optional<NormalizedCueWindow> window = cueWindow(effect, duration))
            windows.append(*window);
    if (windows.isEmpty()) {
        clear();
        return;
    }
    m_cueWindows = windows;
    isSelected = selected;
    // The three lists grow together and so keep equal lengths. Layers join the host given when
    // they are made and are not moved by later calls, so a renderer has to stay with one host.
    while (m_highlightLayers.size() < windows.size()) {
        auto highlight = layers::Layer::make();
        highlight->setZPosition(21);
        setCueShadow(*highlight, 0.2, 2);
        auto line = layers::Layer::make();
        line->setZPosition(22);
        setCueShadow(*line, 0.45, 1.4);
        auto sparkle = layers::ShapeLayer::make();
        sparkle->setZPosition(23);
        sparkle->setFillColor(std::nullopt);
        sparkle->setLineCap(Qt::RoundCap);
        sparkle->setLineJoin(Qt::RoundJoin);
        sparkle->setLineWidth(1.8);
        sparkle->setContentsScale(m_deviceScale);
        setCueShadow(*sparkle, 0.65, 1.4);
        for (const layers::Layer::Ptr &layer : {highlight, line, layers::Layer::Ptr(sparkle)})
            host.addSublayer(layer);
        m_highlightLayers.append(highlight);
        m_lineLayers.append(line);
        m_sparkleLayers.append(sparkle);
    }
    applySelectionStyle();
    // layout() stops at the number of windows, so slots left over from a longer list have to be
    // hidden here.
    for (qsizetype i = windows.size(); i < m_lineLayers.size(); ++i)
        hideSlot(i);
    layout(host.bounds());
}

void TimelineClipEffectCueRenderer::hideSlot(qsizetype index)
{
    for (const layers::Layer::Ptr &layer : {m_highlightLayers[index], m_lineLayers[index]}) {
        layer->setHidden(true);
        layer->setFrame({});
    }
    m_sparkleLayers[index]->setHidden(true);
    m_sparkleLayers[index]->setFrame({});
    m_sparkleLayers[index]->setPath({});
}

// Keeps the layers for the next update. With no windows left, a later layout() returns at once and
// cannot show them again.
void TimelineClipEffectCueRenderer::clear()
{
    m_cueWindows.clear();
    for (qsizetype i = 0; i < m_lineLayers.size(); ++i)
        hideSlot(i);
}

void TimelineClipEffectCueRenderer::applySelectionStyle()
{
    const CuePalette &palette = cuePalette(isSelected);
    for (const layers::Layer::Ptr &layer : std::as_const(m_highlightLayers))
        layer->setBackgroundColor(palette.highlight);
    for (const layers::Layer::Ptr &layer : std::as_const(m_lineLayers))
        layer->setBackgroundColor(palette.line);
    for (const auto &layer : std::as_const(m_sparkleLayers))
        layer->setStrokeColor(palette.sparkle);
}

void TimelineClipEffectCueRenderer::layout(const QRectF &bounds)
{
    const double w = bounds.width();
    const double h = bounds.height();
    // Empty or NaN bounds leave the frames of the last layout as they are.
    if (m_cueWindows.isEmpty() || !(w > 0) || !(h > 0))
        return;
    for (qsizetype i = 0; i < m_cueWindows.size() && i < m_highlightLayers.size() && i < m_lineLayers.size()
                          && i < m_sparkleLayers.size();
         ++i) {
        const double sx = clampedUnit(m_cueWindows[i].start) * w;
        const double ex = clampedUnit(m_cueWindows[i].end) * w;
        // A cue is widened to 5 points, though not beyond the clip, and then shifted left to fit.
        // In a width of 100, a window from 0.98 to 1 spans 2 points, becomes 5 wide and starts at
        // 95 instead of 98.
        const double cw = std::min(std::max({ex - sx, 0.0, cueMinimumWidth}), w);
        const double cx = std::min(std::max(w - cw, 0.0), std::max(sx, 0.0));
        // At height 40 the three rows lie at y 31, 24 and 17, and the fourth cue is back at 31.
        const double lineY = std::max(cueMinimumY, h - cueLineBottomInset - cueLineThickness - cueLineRowPitch * double(i % 3));
        // A third of the height, at most 4. At height 40 the highlight is 32 high; at height 6 the
        // inset is 2 and the minimum of 5 replaces the 2 points left.
        const double inset = std::min(std::max(h / 3, 0.0), 4.0);
        m_highlightLayers[i]->setFrame(QRectF(cx, inset, cw, std::max(h - 2 * inset, cueHighlightMinimumHeight)));
        m_highlightLayers[i]->setCornerRadius(3);
        m_highlightLayers[i]->setHidden(false);
        m_lineLayers[i]->setFrame(QRectF(cx, lineY, cw, cueLineThickness));
        m_lineLayers[i]->setCornerRadius(2.5);
        m_lineLayers[i]->setHidden(false);
        layers::ShapeLayer &sparkle = *m_sparkleLayers[i];
        if (cw >= cueSparkleMinimumWidth && h >= cueSparkleMinimumHeight) {
            sparkle.setFrame(QRectF(std::min(std::max(w - cueSparkleSize, 0.0), std::max(cx + cueSparkleSize * 0.3, 0.0)),
                                    std::max(cueMinimumY, lineY - cueSparkleSize - 1), cueSparkleSize, cueSparkleSize));
            // The path uses the sparkle's own bounds, so the frame must be set first. The 1-point
            // margin holds the outer half of the 1.8-point stroke.
            sparkle.setPath(sparklePath(sparkle.bounds().adjusted(1, 1, -1, -1)));
            sparkle.setHidden(false);
        } else {
            sparkle.setFrame({});
            sparkle.setPath({});
            sparkle.setHidden(true);
        }
    }
}

// Four strokes cross at the centre. For the 11-point square that layout() passes, the upright and
// level arms reach 5.28 points, and the diagonals go about 2.38 along each axis, so they look
// shorter.
QPainterPath TimelineClipEffectCueRenderer::sparklePath(const QRectF &rect)
{
    const QPointF c = rect.center();
    const double r = std::min(rect.width(), rect.height()) * 0.48;
    const double q = r * 0.45;
    QPainterPath path;
    const auto stroke = [&path](QPointF from, QPointF to) {
        path.moveTo(from);
        path.lineTo(to);
    };
    stroke({c.x(), c.y() - r}, {c.x(), c.y() + r});
    stroke({c.x() - r, c.y()}, {c.x() + r, c.y()});
    stroke({c.x() - q, c.y() - q}, {c.x() + q, c.y() + q});
    stroke({c.x() + q, c.y() - q}, {c.x() - q, c.y() + q});
    return path;
}

} // namespace quorvel
