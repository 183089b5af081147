#pragma once

#include "platform/layers/Layer.h"

#include <QHash>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

class LaneContentView;

// The seam a clip drag opens between the rows of the magnetic timeline where a new row would take
// the clip: the rows at and below it slide down by a row's height and an outline marks it. The
// clip drag opens and closes it; each layout pass lays it out with the rows. Owned by the lane
// view; main thread only.
class LaneDragSeam {
public:
    explicit LaneDragSeam(LaneContentView &view) : m_view(view) {}
    LaneDragSeam(const LaneDragSeam &) = delete;
    LaneDragSeam &operator=(const LaneDragSeam &) = delete;

    // Opens the seam before the row at `index` (after the last row for the row count; none closes
    // it) and slides the rows there. Above the first row it takes `topExtraGap` more room, up to
    // the pointer; a change of under half a point is no move.
    void setSeam(std::optional<int> index, double topExtraGap);
    // The height of the row the seam opens (a compact row's for a compact kind; none: the
    // snapshot's track height).
    void setGapRowHeight(std::optional<double> height) { m_gapRowHeight = height; }
    // The seam index a clip of `segmentType` may open: audio below the last picture row, overlays
    // above the first row that is none, the rest between the two.
    int clampedNewLaneIndex(int proposedIndex, const QString &segmentType) const;
    // The room above the first row a pointer at `pointerY` asks for, within the top inset.
    double topSeamExtraGapHeight(double pointerY) const;

    // ---- The layout pass ------------------------------------------------------------------------
    // How far the rows at and below an open seam are pushed down.
    double rowShift() const;
    // Where row `i`, at `baseline` without the seam, is drawn; the seam's rect is noted in `seam`
    // when it opens before this row.
    QRectF placedRow(qsizetype i, const QRectF &baseline, std::optional<QRectF> &seam) const;
    // The seam's rect after the last of `rowCount` rows, a row's room starting at `top`; none when
    // it is closed or opens before a row.
    std::optional<QRectF> rectAfterRows(qsizetype rowCount, double left, double top, double width) const;
    // The pass laid the rows out: their frames without the seam, and the seam's rect, outlined.
    void laidOut(const QHash<QUuid, QRectF> &baselines, const std::optional<QRectF> &rect);

    std::optional<int> index() const { return m_index; }
    double topExtraGapHeight() const { return m_topExtraGapHeight; }
    const std::optional<QRectF> &rect() const { return m_rect; }
    const layers::Layer::Ptr &highlightLayer() const { return m_highlightLayer; }
    const QHash<QUuid, QRectF> &baselineTrackFrames() const { return m_baselineTrackFrames; }

private:
    // The rows slid to their places around the seam (animated, or at once).
    void applyLayout(bool animated);
    void updateHighlight(const std::optional<QRectF> &rect);

    LaneContentView &m_view;
    std::optional<int> m_index;
    double m_topExtraGapHeight = 0;
    std::optional<double> m_gapRowHeight;
    std::optional<QRectF> m_rect;
    QHash<QUuid, QRectF> m_baselineTrackFrames;
    layers::Layer::Ptr m_highlightLayer;
};

} // namespace quorvel
