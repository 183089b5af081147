/*
 * Draws the feedback of a trim into the lanes' interaction overlay: a text pill above a track, and
 * a bracket over a trimmable edge. placeHUD() makes the pill on first use and sets its text and
 * frame but not its visibility; the show and hide calls then fade it, so they do nothing until a
 * readout has been placed. The bracket takes a separate path: a pointer position is tested against
 * clip edges, then against story gaps, and the bracket is shown or hidden accordingly. Both are
 * made when first needed and then kept.
 */
#include "Quorvel/editor/ui/timeline-lanes/LaneTrimReadout.h"

#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneHitZones.h"

#include "Quorvel/editor/ui/timeline/TimelineHost.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "platform/layers/LayerTransaction.h"
#include "shared/ui-kit/SystemColors.h"

#include <QFontDatabase>
#include <QFontMetricsF>

#include <cmath>

namespace quorvel {

using layers::LayerTransaction;
namespace Layout = TimelineLaneLayout;

QFont laneHUDFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // setPixelSize() takes whole pixels, hence the rounding.
    font.setPixelSize(qRound(Layout::hudFontSize));
    font.setWeight(QFont::DemiBold);
    return font;
}

// ---- HUD and limit indicator -------------------------------------------------------------------------

void makeLaneHUDLayers(layers::Layer &overlay, double contentsScale, layers::Layer::Ptr &layer,
                       std::shared_ptr<layers::TextLayer> &textLayer)
{
    // A complete pair is reused, so placeHUD() can call this on each change of the text. If either
    // layer is missing, a new pair is made.
    if (layer && textLayer)
        return;
    layer = layers::Layer::make();
    layer->setBackgroundColor(QColor::fromRgbF(0, 0, 0, 0.82f));
    layer->setCornerRadius(Layout::hudCornerRadius);
    layer->setZPosition(Layout::hudZPosition);
    // Transparent and hidden at first: a pill that has been placed stays out of sight until
    // showSpeedTrimHUD().
    layer->setOpacity(0);
    layer->setHidden(true);
    layer->setGeometryFlipped(true);
    textLayer = layers::TextLayer::make();
    textLayer->setAlignment(layers::TextLayer::Alignment::center);
    textLayer->setWrapped(false);
    textLayer->setTruncation(layers::TextLayer::Truncation::none);
    textLayer->setContentsScale(contentsScale);
    layer->addSublayer(textLayer);
    overlay.addSublayer(layer);
}

void LaneTrimReadout::placeHUD(const QString &text, const QColor &color, double centre, double trackTop, bool clampRight)
{
    makeLaneHUDLayers(*m_view.layers().layerStack().interactionOverlayLayer, m_view.backingScale(), m_speedTrimHUDLayer,
                      m_speedTrimHUDTextLayer);
    // The font measured here is also the one given to the text layer, so the width below fits the
    // text as drawn.
    const QFont font = laneHUDFont();
    const QFontMetricsF metrics(font);
    // Rounded up so the text is not cut: with a padding of 8, a text 80.3 wide gives a pill of 97.
    const double w = std::ceil(metrics.horizontalAdvance(text) + 2 * Layout::hudHorizontalPadding);
    const double h = std::ceil(metrics.height() + 2 * Layout::hudVerticalPadding);
    const double lower = m_view.contentInsets().left();
    // Centred, but not left of the inset: centre 30 and width 100 give -20, which becomes 0 when
    // the inset is 0.
    double x = std::max(lower, centre - w / 2);
    // The right limit itself is kept at or above the left one, so a pill wider than the view keeps
    // its start visible. In a view 300 wide without insets, a pill of 100 centred at 280 moves
    // from 230 to 200.
    if (clampRight)
        x = std::min(x, std::max(lower, m_view.width() - w - m_view.contentInsets().right()));
    // Above the first rows there may be no room; the pill then stays 2 from the top and may cover
    // part of the track.
    const double y = std::max(trackTop - h - Layout::hudGap, 2.0);
    const LayerTransaction transaction;
    m_speedTrimHUDTextLayer->setFont(font);
    m_speedTrimHUDTextLayer->setFontSize(Layout::hudFontSize);
    m_speedTrimHUDTextLayer->setForegroundColor(color);
    m_speedTrimHUDTextLayer->setString(text);
    m_speedTrimHUDLayer->setFrame(QRectF(x, y, w, h));
    // In the pill's own coordinates. The lower bounds keep the size from going negative.
    m_speedTrimHUDTextLayer->setFrame(QRectF(Layout::hudHorizontalPadding, Layout::hudVerticalPadding - 1,
                                             std::max(w - 2 * Layout::hudHorizontalPadding, 0.0),
                                             std::max(h - 2 * Layout::hudVerticalPadding, 0.0)));
}

void LaneTrimReadout::showSpeedTrimHUD()
{
    if (!m_speedTrimHUDLayer)
        return;
    // A fade-out may still be running; it is dropped before the pill is shown again.
    m_speedTrimHUDLayer->removeAllAnimations();
    m_speedTrimHUDLayer->setHidden(false);
    const LayerTransaction fade(false, 0.15);
    // An opacity above 0 also makes a hide timer still pending from hideSpeedTrimHUD() leave the
    // pill alone.
    m_speedTrimHUDLayer->setOpacity(1);
}

void LaneTrimReadout::hideSpeedTrimHUD()
{
    // Nothing to do once the pill is both hidden and transparent, so further calls start no more
    // timers.
    if (!m_speedTrimHUDLayer || (m_speedTrimHUDLayer->isHidden() && !(m_speedTrimHUDLayer->opacity() > 0)))
        return;
    m_speedTrimHUDLayer->removeAllAnimations();
    {
        // The transaction takes seconds: 150 ms become 0.15.
        const LayerTransaction fade(false, speedTrimHUDFade.count() / 1000.0);
        m_speedTrimHUDLayer->setOpacity(0);
    }
    // Hidden once faded, unless shown again meanwhile.
    QTimer::singleShot(speedTrimHUDFade, &m_view, [this] {
        // The view is the timer's context object, so Qt drops this call if the view is destroyed
        // first.
        if (m_speedTrimHUDLayer && !(m_speedTrimHUDLayer->opacity() > 0))
            m_speedTrimHUDLayer->setHidden(true);
    });
}

QString LaneTrimReadout::timecodeString(double seconds) const
{
    // A frame rate that is not finite or rounds below 2 counts as 1; the frame field then reads
    // 00.
    const double fps = std::isfinite(m_view.snapshot().framesPerSecond) ? std::round(m_view.snapshot().framesPerSecond) : 0;
    const qint64 rate = fps >= 2 ? qint64(fps) : 1;
    // A value that is no number reads as zero rather than as an undefined conversion.
    const double frames = std::isfinite(seconds) ? std::round(seconds * double(rate)) : 0;
    // The clamp keeps the conversion to an integer defined; 9e15 is still exact in a double.
    const qint64 n = qint64(std::clamp(frames, -9e15, 9e15));
    const qint64 a = std::abs(n);
    const qint64 s = a / rate;
    return QStringLiteral("%1%2:%3:%4:%5")
        .arg(n >= 0 ? QStringLiteral("+") : QStringLiteral("-"))
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'))
        .arg(a % rate, 2, 10, QLatin1Char('0'));
}

QPainterPath LaneTrimReadout::trimBracketPath(bool isLeading, double height, double width)
{
    const double bar = Layout::trimIndicatorBarThickness;
    // At most half the height, so the two arms do not cross on a low track: a bar of 4 at height 6
    // gives arms of 3.
    const double arm = std::min(bar, height / 2);
    QPainterPath path;
    // The bar and the arms overlap at the corners: filled by winding, so the overlaps are not holes.
    path.setFillRule(Qt::WindingFill);
    path.addRect(QRectF(isLeading ? 0 : std::max(width - bar, 0.0), 0, bar, height));
    path.addRect(QRectF(0, 0, width, arm));
    path.addRect(QRectF(0, std::max(height - arm, 0.0), width, arm));
    return path;
}

// ---- Hover highlight --------------------------------------------------------------

void LaneTrimReadout::updateHoverEdgeHighlight(const QPointF &point)
{
    if (!TimelineLaneStyle::isMagneticTimelineReskinEnabled())
        return;
    using Activity = LaneGestures::GestureActivity;
    // While one of these gestures runs, both hit tests are skipped and the bracket is hidden
    // below.
    const bool busy = m_view.gestures().gestureBusy(Activity::trim | Activity::gapTrim | Activity::clipDrag);
    if (!busy) {
        if (const std::optional<SegmentHit> hit = m_view.hits().segmentHit(point); hit && hit->zone != SegmentHitZone::body) {
            const bool leading = hit->zone == SegmentHitZone::trimLeft;
            // A clip drawn in its row's run has no layer: its end is that of the stretch it is drawn at.
            const QRectF lane = m_view.layers().trackContexts().value(hit->track.id).lane->bounds();
            const QRectF frame = hit->segmentLayer ? hit->segmentLayer->frame()
                                                   : m_view.layers().segmentLaneFrame(hit->segment, lane.width(), lane.height());
            // The clip's frame is relative to its lane; the row's left and the sidebar width bring
            // it to the overlay. With a row at 0, a sidebar of 120 and a clip from 40 to 200, the
            // edges lie at 160 and 320.
            return showHoverEdgeHighlight(leading, hit->trackFrame.left() + m_view.snapshot().sidebarWidth
                                                        + (leading ? frame.left() : frame.right()),
                                          hit->trackFrame);
        }
        // Reached when no clip edge holds the point, including when it lies on a clip's body.
        if (const std::optional<StoryGapHit> gap = m_view.storyOverlays().storyGapHit(point)) {
            const SegmentHitZone zone = LaneHitZones::edgeZone(gap->rect, gap->localPoint.x());
            // A gap whose primary track has no row in the current layout gets no bracket.
            const auto row = m_view.layoutPass().trackFrames().constFind(gap->gap.primaryTrackID);
            if (zone != SegmentHitZone::body && row != m_view.layoutPass().trackFrames().cend()) {
                const bool leading = zone == SegmentHitZone::trimLeft;
                return showHoverEdgeHighlight(leading, row->left() + m_view.snapshot().sidebarWidth
                                                           + (leading ? gap->rect.left() : gap->rect.right()),
                                              *row);
            }
        }
    }
    hideHoverEdgeHighlight();
}

void LaneTrimReadout::hideHoverEdgeHighlight()
{
    if (m_hoverEdgeHighlightLayer) {
        const LayerTransaction transaction;
        m_hoverEdgeHighlightLayer->setHidden(true);
    }
}

void LaneTrimReadout::showHoverEdgeHighlight(bool isLeading, double x, const QRectF &trackFrame)
{
    if (!m_hoverEdgeHighlightLayer) {
        const QColor accent = SystemColors::withOpacity(SystemColors::accent(), 0.55);
        m_hoverEdgeHighlightLayer = layers::ShapeLayer::make();
        m_hoverEdgeHighlightLayer->setName(QStringLiteral("HoverEdgeHighlight"));
        m_hoverEdgeHighlightLayer->setFillColor(accent);
        m_hoverEdgeHighlightLayer->setZPosition(Layout::hoverEdgeZPosition);
        m_hoverEdgeHighlightLayer->setContentsScale(m_view.backingScale());
    }
    // Centres the bar on the edge, with the arms pointing inwards. For a bar of 4, a width of 10
    // and an edge at 100, a leading bracket spans 98 to 108 and a trailing one 92 to 102; the bar
    // covers 98 to 102 in both.
    const double half = Layout::trimIndicatorBarThickness / 2;
    const double left = isLeading ? x - half : x + half - Layout::trimIndicatorWidth;
    const LayerTransaction transaction;
    m_hoverEdgeHighlightLayer->setFrame(QRectF(left, trackFrame.top(), Layout::trimIndicatorWidth, trackFrame.height()));
    m_hoverEdgeHighlightLayer->setPath(trimBracketPath(isLeading, trackFrame.height(), Layout::trimIndicatorWidth));
    // Added once; later pointer moves just change its frame and path.
    if (m_hoverEdgeHighlightLayer->superlayer() != m_view.layers().layerStack().interactionOverlayLayer.get())
        m_view.layers().layerStack().interactionOverlayLayer->addSublayer(m_hoverEdgeHighlightLayer);
    m_hoverEdgeHighlightLayer->setHidden(false);
}

} // namespace quorvel
