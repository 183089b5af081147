#include "Quorvel/editor/ui/timeline-lanes/LaneClipRunLayer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorvel {

std::vector<LaneClipRunLayer::Run> LaneClipRunLayer::Builder::runs()
{
    std::vector<Run> spans = std::move(m_spans);
    m_spans.clear();
    // A row's clips come in time order but may overlap: sorted by their left edges, each run
    // takes the spans that start before it ends.
    if (!std::is_sorted(spans.begin(), spans.end(), [](const Run &a, const Run &b) { return a.left < b.left; }))
        std::stable_sort(spans.begin(), spans.end(), [](const Run &a, const Run &b) { return a.left < b.left; });
    std::vector<Run> runs;
    for (Run &span : spans) {
        if (!runs.empty() && runs.back().colour == span.colour && span.left <= runs.back().right + mergeGap) {
            runs.back().right = std::max(runs.back().right, span.right);
            continue;
        }
        runs.push_back(std::move(span));
    }
    return runs;
}

bool LaneClipRunLayer::isCrowded(const QList<TimelineSegmentSnapshot> &segments, qsizetype i, double pixelsPerSecond)
{
    const double x = segments[i].start * pixelsPerSecond;
    return (i > 0 && std::abs(x - segments[i - 1].start * pixelsPerSecond) < crowdedDistance)
           || (i + 1 < segments.size() && std::abs(segments[i + 1].start * pixelsPerSecond - x) < crowdedDistance);
}

void LaneClipRunLayer::setRuns(std::vector<Run> runs)
{
    if (runs == m_runs)
        return;
    m_runs = std::move(runs);
    changed();
}

void LaneClipRunLayer::drawContent(QPainter &painter) const
{
    if (m_runs.empty())
        return;
    const double height = bounds().height();
    const QRectF exposed = painter.clipBoundingRect();
    const bool clipped = painter.hasClipping() && !exposed.isEmpty();
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const Run &run : m_runs) {
        // Whole pixels: a run at least one pixel wide, its edges where the clips' edges fall.
        const double left = std::floor(run.left);
        const double right = std::max(std::ceil(run.right), left + 1);
        const QRectF rect(left, 0, right - left, height);
        if (clipped && !rect.intersects(exposed))
            continue;
        painter.fillRect(rect, run.colour);
    }
    painter.restore();
}

} // namespace quorvel
