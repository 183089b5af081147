#pragma once

#include <QWidget>

#include <optional>

namespace quorvel {

class EditorStore;
class TimelineHost;

// The playhead over the timeline lanes: a thin line at the playhead time, its grab handle on the
// lanes' top edge and, while a drag snaps to a clip edge, a faint guide there. Dragging the handle
// scrubs the playhead, snapping to clip edges within 6 points. Only the line, the handle (with the
// few points its shadow spreads round it) and the guide take the pointer: every other click
// reaches the lanes beneath.
class EditorPlayheadOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr double handleWidth = 24;
    static constexpr double handleHeight = 20;
    static constexpr double guideWidth = 4;
    static constexpr double guideOpacity = 0.42;
    static constexpr double pointerMargin = 48;
    static constexpr double snappingDistance = 6;
    // The widget reaches this far above the lanes so that the handle can stand over their top edge.
    static constexpr int topOverhang = 10;

    static QColor amber();
    static QColor snappedColor();

    EditorPlayheadOverlay(EditorStore &store, TimelineHost &coordinator, QWidget *parent = nullptr);

    // Whether the dragged playhead sits on a clip edge; the lanes' own playhead drag reports it too.
    void setSnappedToBoundary(bool snapped);
    bool isSnappedToBoundary() const { return m_isSnappedToBoundary; }
    std::optional<double> snapGuideTime() const { return m_snapGuideTime; }
    std::optional<double> previousRawTime() const { return m_previousRawTime; }

    // Geometry read afresh at every use.
    double pointsPerSecond() const;
    double leadingInset() const;
    double scrollOffset() const;
    double laneWidth() const;
    // The playhead's x inside the lane area.
    double playheadX() const;
    double lineWidth() const;
    // The line's and the handle's rectangles in the widget's coordinates.
    QRectF lineRect() const;
    QRectF handleRect() const;
    // Whether a press at `point` grabs the handle.
    bool handleContains(const QPointF &point) const;

    // One drag step with the pointer at `pointerX` inside the lane area.
    void dragChanged(double pointerX, double laneWidth, double scroll, double pps);
    struct Resolution {
        std::optional<double> guide;
        double time = 0;
        double raw = 0;
    };
    Resolution resolveDrag(double rawTime, double pps) const;
    void dragEnded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void updateMask();
    QColor currentColor() const;

    EditorStore &m_store;
    TimelineHost &m_coordinator;
    std::optional<double> m_previousRawTime;
    std::optional<double> m_snapGuideTime;
    bool m_isSnappedToBoundary = false;
    bool m_dragging = false;
    // Captured when the drag began, as the overlay stood then.
    double m_dragLaneWidth = 0;
    double m_dragScroll = 0;
    double m_dragPPS = 0;
};

} // namespace quorvel
