/*
 * Computes where rows and the outline go while a seam is open, from baselines, the row frames as
 * they would be without a seam, so repeated moves never add up. A layout pass asks placedRow and
 * rectAfterRows for positions and hands its results to laidOut, which stores the baselines.
 * Between passes, setSeam makes applyLayout replay the same helpers over those stored baselines.
 * Both routes end in updateHighlight with the resulting rect.
 */
#include "Quorvel/editor/ui/timeline-lanes/LaneDragSeam.h"

#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "platform/layers/LayerTransaction.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

using layers::LayerTransaction;
namespace Layout = TimelineLaneLayout;

// Clamps the proposal to 0 … count, then to the band of the clip's kind. With an overlay row, a
// picture row and an audio row, firstNonOverlay is 1 and firstAudio is 2. Proposal 0 then gives 2
// for audio, 0 for an overlay and 1 for the rest; proposal 3 gives 3, 1 and 2.
int LaneDragSeam::clampedNewLaneIndex(int proposedIndex, const QString &segmentType) const
{
    const QList<TimelineTrackSnapshot> tracks = m_view.liveshot().projectedSnapshot();
    const int count = int(tracks.size());
    if (count == 0)
        return 0;
    // The row count doubles as "not found", so with no audio row an audio clip can only open the
    // seam after the last row.
    int firstNonOverlay = count, firstAudio = count;
    for (int i = 0; i < count; ++i) {
        if (firstNonOverlay == count && !Layout::overlayTrackTypes.contains(tracks[i].type))
            firstNonOverlay = i;
        if (firstAudio == count && tracks[i].type == QLatin1String("audio"))
            firstAudio = i;
    }
    const int g = std::clamp(proposedIndex, 0, count);
    if (segmentType == QLatin1String("audio"))
        return std::max(g, firstAudio);
    if (Layout::overlayTrackTypes.contains(segmentType))
        return std::min(g, firstNonOverlay);
    return std::min(firstAudio, std::max(g, firstNonOverlay));
}

// With the inset at 10 and the first row at 40, a pointer at 25 gets min(30, 15) = 15, a pointer
// at 0 gets the full 30, and one at 50 gets 0.
double LaneDragSeam::topSeamExtraGapHeight(double pointerY) const
{
    const QList<TimelineTrackSnapshot> tracks = m_view.liveshot().projectedSnapshot();
    if (tracks.isEmpty())
        return 0;
    const QUuid first = tracks.first().id;
    std::optional<QRectF> frame;
    // The stored baseline comes first because the pass's frames may already be shifted by an open
    // seam, which would feed the shift back into the gap.
    if (m_baselineTrackFrames.contains(first))
        frame = m_baselineTrackFrames.value(first);
    else if (m_view.layoutPass().trackFrames().contains(first))
        frame = m_view.layoutPass().trackFrames().value(first);
    if (!frame)
        return 0;
    const double top = m_view.contentInsets().top();
    return std::min(std::max(frame->top() - top, 0.0), std::max(frame->top() - pointerY, 0.0));
}

void LaneDragSeam::setSeam(std::optional<int> index, double topExtraGap)
{
    const double extra = (index == 0 && topExtraGap >= 0) ? topExtraGap : 0;
    // The comparison is with the last applied gap, which small changes leave untouched, so slow
    // movement still takes effect: from 10, a gap of 10.4 is ignored and 10.6 is applied.
    if (index == m_index && std::abs(m_topExtraGapHeight - extra) <= 0.5)
        return;
    m_index = index;
    m_topExtraGapHeight = extra;
    applyLayout(true);
}

double LaneDragSeam::rowShift() const
{
    return m_gapRowHeight.value_or(m_view.snapshot().trackHeight) + TimelineLaneStyle::trackRowSpacing();
}

// Leaves `seam` alone for rows the seam does not open at, so a loop over the rows keeps the one
// rect found. The row at the index takes its shifted place while its old place becomes the seam.
QRectF LaneDragSeam::placedRow(qsizetype i, const QRectF &baseline, std::optional<QRectF> &seam) const
{
    if (!m_index)
        return baseline;
    if (*m_index == i) {
        QRectF rect = baseline;
        if (i == 0)
            rect.moveTop(std::max(m_view.contentInsets().top(), baseline.top() - m_topExtraGapHeight));
        seam = rect;
    }
    return i >= *m_index ? baseline.translated(0, rowShift()) : baseline;
}

// Covers the index placedRow never meets: with three rows, index 3 yields a rect here, while index
// 2 was already noted at its row.
std::optional<QRectF> LaneDragSeam::rectAfterRows(qsizetype rowCount, double left, double top, double width) const
{
    if (!m_index || *m_index < rowCount)
        return std::nullopt;
    return QRectF(left, top, width, m_gapRowHeight.value_or(m_view.snapshot().trackHeight));
}

void LaneDragSeam::laidOut(const QHash<QUuid, QRectF> &baselines, const std::optional<QRectF> &rect)
{
    m_baselineTrackFrames = baselines;
    m_rect = rect;
    updateHighlight(rect);
}

void LaneDragSeam::applyLayout(bool animated)
{
    const QList<TimelineTrackSnapshot> tracks = m_view.liveshot().projectedSnapshot();
    const QHash<QUuid, TrackRenderContext> &contexts = m_view.layers().trackContexts();
    const QMarginsF insets = m_view.contentInsets();
    const double spacing = TimelineLaneStyle::trackRowSpacing();
    const LayerTransaction transaction(!animated, animated ? Layout::dragSeamAnimationDuration : 0,
                                       layers::TimingFunction::easeOut);
    std::optional<QRectF> seam;
    double bottom = insets.top();
    // Starts from the pass's own frames, so a row skipped below for want of a baseline or a layer
    // keeps its entry.
    QHash<QUuid, QRectF> frames = m_view.layoutPass().trackFrames();
    for (qsizetype k = 0; k < tracks.size(); ++k) {
        const QUuid id = tracks[k].id;
        const auto baseline = m_baselineTrackFrames.constFind(id);
        const auto context = contexts.constFind(id);
        if (baseline == m_baselineTrackFrames.constEnd() || context == contexts.constEnd())
            continue;
        const QRectF frame = placedRow(k, *baseline, seam);
        context->container->setFrame(frame);
        frames.insert(id, frame);
        bottom = std::max(bottom, frame.bottom() + spacing);
    }
    const double laneWidth = std::max(m_view.width() - insets.left() - insets.right(), 0.0);
    if (const std::optional<QRectF> after = rectAfterRows(tracks.size(), insets.left(), bottom, laneWidth))
        seam = after;
    if (seam)
        bottom = std::max(bottom, seam->bottom() + spacing);
    // `bottom` is where a further row would start, so one spacing comes off before the bottom
    // inset is added.
    m_view.layoutPass().moveTrackRows(frames, bottom - spacing + insets.bottom());
    m_rect = seam;
    updateHighlight(seam);
}

void LaneDragSeam::updateHighlight(const std::optional<QRectF> &rect)
{
    if (!rect) {
        if (m_highlightLayer)
            m_highlightLayer->removeFromSuperlayer();
        m_highlightLayer.reset();
        return;
    }
    if (!m_highlightLayer) {
        m_highlightLayer = layers::Layer::make();
        m_highlightLayer->setBackgroundColor(QColor::fromRgbF(1, 1, 1, 0.06));
        m_highlightLayer->setBorderColor(QColor::fromRgbF(1, 1, 1, 0.28));
        m_highlightLayer->setBorderWidth(1);
        m_highlightLayer->setCornerRadius(4);
        m_highlightLayer->setZPosition(30);
    }
    const layers::Layer::Ptr &rows = m_view.layers().layerStack().trackContainerLayer;
    // The outline is attached again if it is not in the current row container, otherwise it would
    // be drawn in the wrong layer or nowhere.
    if (m_highlightLayer->superlayer() != rows.get())
        rows->addSublayer(m_highlightLayer);
    m_highlightLayer->setFrame(rect->adjusted(0, 2, 0, -2));
}

} // namespace quorvel
