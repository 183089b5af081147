/*
 * Draws a predicted clip move into the lanes' interaction overlay and answers the Tab key for it.
 * setPrediction stores the prediction and hands it to showPrediction, which measures ghost and
 * arrow from the layout pass's row frames and the view's snapshot, places the badge and greys the
 * clip's own layer. The overlay layers are made on first use and afterwards only hidden and
 * reused. The greying instead changes a clip layer of the lanes, so its colour and opacity are
 * saved and must be put back before anything is greyed again.
 */
#include "Quorvel/editor/ui/timeline-lanes/LaneTabCompletePreview.h"

#include "Quorvel/editor/services/sound-feedback/SoundFeedbackService.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneTrimReadout.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "Quorvel/editor/ui/timeline/TimelineHost.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/layers/LayerTransaction.h"
#include "shared/ui-kit/SystemColors.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace Layout = TimelineLaneLayout;
using layers::LayerTransaction;

namespace {

QColor predictionGreen(double alpha)
{
    return SystemColors::withOpacity(SystemColors::green(), alpha);
}

} // namespace

void LaneTabCompletePreview::handleTabKey()
{
    LaneEditor *editor = m_view.laneEditor();
    // A shown prediction uses up the key even when there is no editor to take it, so the key never
    // falls through to restoring an older one.
    if (m_prediction) {
        if (editor)
            editor->acceptPrediction();
        return;
    }
    const bool restored = editor && editor->restorePrediction();
    playFeedbackSound(restored ? QStringLiteral("Purr") : QStringLiteral("Funk"));
}

void LaneTabCompletePreview::playFeedbackSound(const QString &name)
{
    if (const TimelineHost *coordinator = m_view.boundCoordinator()) {
        // A bound host without a player stays silent; the shared service is used only when no host
        // is bound.
        if (coordinator->playSound)
            coordinator->playSound(name);
        return;
    }
    SoundFeedbackService::shared().play(name);
}

void LaneTabCompletePreview::setPrediction(const std::optional<TabCompletePrediction> &prediction)
{
    restoreGreying();
    // Stored before it is drawn, because showPrediction clears it again when the target row has no
    // frame, and Tab then finds nothing to accept.
    m_prediction = prediction;
    if (!prediction)
        clearPrediction();
    else
        showPrediction(*prediction);
}

void LaneTabCompletePreview::clearPrediction()
{
    restoreGreying();
    m_prediction.reset();
    hideSpeedBadge();
    const LayerTransaction transaction;
    // Either layer may still be null, as clearing can come before the first prediction was drawn.
    for (const auto &layer : {m_ghostLayer, m_arrowLayer}) {
        if (!layer)
            continue;
        layer->setHidden(true);
        layer->setPath({});
        layer->setFrame({});
    }
}

// Makes the ghost once and hands back the same layer after that. It starts hidden because it has
// no frame or path until showPrediction sets them.
std::shared_ptr<layers::ShapeLayer> LaneTabCompletePreview::ensureGhostLayer()
{
    if (m_ghostLayer)
        return m_ghostLayer;
    auto ghost = layers::ShapeLayer::make();
    ghost->setFillColor(predictionGreen(0.18));
    ghost->setStrokeColor(predictionGreen(0.7));
    ghost->setLineWidth(Layout::previewLineWidth);
    ghost->setLineDashPattern(Layout::previewDashPattern);
    ghost->setCornerRadius(m_view.snapshot().segmentCornerRadius);
    ghost->setGeometryFlipped(true);
    ghost->setHidden(true);
    ghost->setContentsScale(m_view.backingScale());
    m_view.layers().layerStack().interactionOverlayLayer->addSublayer(ghost);
    m_ghostLayer = ghost;
    return ghost;
}

std::shared_ptr<layers::ShapeLayer> LaneTabCompletePreview::ensureArrowLayer()
{
    if (m_arrowLayer)
        return m_arrowLayer;
    auto arrow = layers::ShapeLayer::make();
    arrow->setFillColor(predictionGreen(0.6));
    arrow->setStrokeColor(predictionGreen(0.6));
    arrow->setLineWidth(1.5);
    arrow->setGeometryFlipped(true);
    arrow->setHidden(true);
    arrow->setContentsScale(m_view.backingScale());
    m_view.layers().layerStack().interactionOverlayLayer->addSublayer(arrow);
    m_arrowLayer = arrow;
    return arrow;
}

// Time is turned into x from the sidebar's right edge: with a row at 0, a sidebar of 120 and 50
// pixels per second, a start of 2 s lies at x = 220. The inset is capped at half the row's height,
// so a very low row gives a height of zero and not a negative one. A short clip is widened to the
// snapshot's minimum width.
QRectF LaneTabCompletePreview::predictionRect(const QRectF &trackFrame, double start, double duration) const
{
    const double pps = m_view.snapshot().pixelsPerSecond;
    const double inset = std::min(Layout::previewVerticalInset, trackFrame.height() / 2);
    return QRectF(trackFrame.left() + m_view.snapshot().sidebarWidth + pps * start, trackFrame.top() + inset,
                  std::max(m_view.snapshot().minSegmentWidth, pps * duration), trackFrame.height() - 2 * inset);
}

void LaneTabCompletePreview::showPrediction(const TabCompletePrediction &prediction)
{
    const auto trackFrame = m_view.layoutPass().trackFrames().constFind(prediction.trackID);
    if (trackFrame == m_view.layoutPass().trackFrames().cend()) {
        // This also resets the stored prediction. The argument may refer to that very value, so it
        // must not be read after this call.
        clearPrediction();
        return;
    }
    // Showing twice must not save the greyed colour as the clip's own.
    restoreGreying();
    const QRectF ghostRect = predictionRect(*trackFrame, prediction.predictedStart, prediction.predictedDuration);
    // The clip's present place, computed from the snapshot in the same way as the ghost. It stays
    // empty when no track holds the clip or its track has no frame; ghost and badge are then shown
    // without an arrow.
    std::optional<QRectF> sourceRect;
    for (const TimelineTrackSnapshot &track : m_view.snapshot().tracks) {
        const auto segment = std::find_if(track.segments.cbegin(), track.segments.cend(),
                                          [&](const TimelineSegmentSnapshot &s) { return s.id == prediction.segmentID; });
        if (segment == track.segments.cend())
            continue;
        if (const auto frame = m_view.layoutPass().trackFrames().constFind(track.id); frame != m_view.layoutPass().trackFrames().cend())
            sourceRect = predictionRect(*frame, segment->start, segment->duration);
        break;
    }
    const auto ghost = ensureGhostLayer();
    const auto arrow = ensureArrowLayer();
    const LayerTransaction transaction;
    ghost->setFrame(ghostRect);
    ghost->setCornerRadius(m_view.snapshot().segmentCornerRadius);
    QPainterPath outline;
    // Built from the layer's bounds, so the frame has to be set first.
    outline.addRoundedRect(ghost->bounds(), m_view.snapshot().segmentCornerRadius, m_view.snapshot().segmentCornerRadius);
    ghost->setPath(outline);
    ghost->setHidden(false);
    updateSpeedBadge(prediction, ghostRect, *trackFrame);

    // Without a layer for the clip nothing is greyed and the greyed ID stays empty, which makes
    // the next restoreGreying a no-op.
    if (const auto location = m_view.layers().segmentLayerLocation(prediction.segmentID, prediction.trackID)) {
        SegmentLayer &layer = *location->first;
        m_view.layers().forgetSegmentConfiguration(layer); // greyed here: the next pass colours it afresh
        m_greyedSegmentID = prediction.segmentID;
        m_greyedTrackID = location->second;
        m_originalBgColor = layer.backgroundColor();
        m_originalOpacity = layer.opacity();
        if (const std::optional<QColor> &fill = layer.backgroundColor(); fill && fill->isValid()) {
            const QColor rgb = fill->toRgb();
            // Moves each channel 85% of the way to 0.3, which flattens the colour but keeps a
            // trace of it: 1.0 becomes 0.405 and 0.0 becomes 0.255.
            const auto grey = [](double c) { return float(c + (0.3 - c) * 0.85); };
            layer.setBackgroundColor(QColor::fromRgbF(grey(rgb.redF()), grey(rgb.greenF()), grey(rgb.blueF()),
                                                      float(rgb.alphaF() / 2)));
        }
        layer.setOpacity(0.35);
    }

    if (!sourceRect) {
        arrow->setHidden(true);
        arrow->setPath({});
        arrow->setFrame({});
        return;
    }
    const QPointF s = sourceRect->center();
    const QPointF g = ghostRect.center();
    // The frame spans both centres with 10 to spare on every side, so the arrow head is not cut
    // off and a level arrow still has height. Centres (100, 50) and (300, 50) give origin (90, 40)
    // and size 220 by 20; in the layer's own coordinates the line then runs from (10, 10) to (210,
    // 10).
    const QPointF origin(std::min(s.x(), g.x()) - 10, std::min(s.y(), g.y()) - 10);
    arrow->setFrame(QRectF(origin, QSizeF(std::abs(g.x() - s.x()) + 20, std::abs(g.y() - s.y()) + 20)));
    const QPointF from = s - origin;
    const QPointF to = g - origin;
    QPainterPath path;
    path.moveTo(from);
    path.lineTo(to);
    const double distance = std::hypot(to.x() - from.x(), to.y() - from.y());
    // Guards the division below when the two centres coincide. The head is two strokes going 8
    // back along the line and 4 to either side: for a tip at (210, 10) and a level line they end
    // at (202, 14) and (202, 6).
    if (distance > 1) {
        const QPointF u = (to - from) / distance;
        const QPointF p(-u.y(), u.x());
        path.moveTo(to);
        path.lineTo(to - 8 * u + 4 * p);
        path.moveTo(to);
        path.lineTo(to - 8 * u - 4 * p);
    }
    arrow->setPath(path);
    arrow->setHidden(false);
}

void LaneTabCompletePreview::updateSpeedBadge(const TabCompletePrediction &prediction, const QRectF &ghostFrame,
                                                  const QRectF &trackFrame)
{
    if (!prediction.predictedSpeed) {
        hideSpeedBadge();
        return;
    }
    // Has to run before the badge layers are used below, since nothing else in this class creates
    // them.
    makeLaneHUDLayers(*m_view.layers().layerStack().interactionOverlayLayer, m_view.backingScale(), m_speedBadgeLayer,
                      m_speedBadgeTextLayer);
    // Formatted without the locale: the badge reads the same everywhere.
    const QString text = QStringLiteral("Apply %1x").arg(formatFixed(*prediction.predictedSpeed, 2));
    const QFont font = laneHUDFont();
    const QFontMetricsF metrics(font);
    const double badgeWidth = std::ceil(metrics.horizontalAdvance(text) + 2 * Layout::hudHorizontalPadding);
    const double badgeHeight = std::ceil(metrics.height() + 2 * Layout::hudVerticalPadding);
    const double lower = m_view.contentInsets().left();
    // Never less than the left limit, so a badge wider than the view starts at the left inset.
    // With no insets, a view of 800 and a badge of 90, the limit is 710, and a ghost centred at
    // 780 gets its badge at 710 instead of 735.
    const double upper = std::max(lower, m_view.width() - badgeWidth - m_view.contentInsets().right());
    const double x = std::min(upper, std::max(lower, ghostFrame.center().x() - badgeWidth / 2));
    const double y = std::max(2.0, trackFrame.top() - badgeHeight - Layout::hudGap);
    const LayerTransaction transaction;
    // hideSpeedBadge sets both the hidden flag and the opacity, so both have to be undone here.
    m_speedBadgeLayer->setHidden(false);
    m_speedBadgeLayer->setOpacity(1);
    m_speedBadgeTextLayer->setFont(font);
    m_speedBadgeTextLayer->setFontSize(Layout::hudFontSize);
    m_speedBadgeTextLayer->setForegroundColor(Qt::white);
    m_speedBadgeTextLayer->setString(text);
    m_speedBadgeLayer->setFrame(QRectF(x, y, badgeWidth, badgeHeight));
    m_speedBadgeTextLayer->setFrame(QRectF(Layout::hudHorizontalPadding, Layout::hudVerticalPadding - 1,
                                                      std::max(0.0, badgeWidth - 2 * Layout::hudHorizontalPadding),
                                                      std::max(0.0, badgeHeight - 2 * Layout::hudVerticalPadding)));
}

void LaneTabCompletePreview::hideSpeedBadge()
{
    if (!m_speedBadgeLayer)
        return;
    const LayerTransaction transaction;
    m_speedBadgeLayer->setHidden(true);
    m_speedBadgeLayer->setOpacity(0);
    m_speedBadgeLayer->setFrame({});
    if (m_speedBadgeTextLayer) {
        m_speedBadgeTextLayer->setString(std::nullopt);
        m_speedBadgeTextLayer->setFrame({});
    }
}

// Safe to call repeatedly: the saved state is dropped at the end, so a second call returns at
// once. Callers rely on this, as setPrediction restores and then calls methods that restore again.
void LaneTabCompletePreview::restoreGreying()
{
    if (!m_greyedSegmentID)
        return;
    std::shared_ptr<SegmentLayer> layer;
    // All rows are searched by clip ID, so the layer is found even if it now belongs to another
    // row than when it was greyed.
    for (const TrackRenderContext &context : std::as_const(m_view.layers().trackContexts()))
        if ((layer = context.segmentLayers.value(*m_greyedSegmentID)))
            break;
    if (layer) {
        const LayerTransaction transaction;
        // An empty saved colour means the layer had no fill, and showPrediction left such a
        // layer's fill alone.
        if (m_originalBgColor)
            layer->setBackgroundColor(m_originalBgColor);
        if (m_originalOpacity)
            layer->setOpacity(*m_originalOpacity);
    }
    // Forgotten even when the layer is gone, so old colours are never put on a layer made later
    // for the same clip.
    m_greyedSegmentID.reset();
    m_greyedTrackID.reset();
    m_originalBgColor.reset();
    m_originalOpacity.reset();
}

} // namespace quorvel
