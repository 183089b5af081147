#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quorvel {

class EditorStore;

// The playhead's grab handle of the magnetic look: a pentagon with rounded corners, tip down.
struct TimelineRulerPlayheadPentagon {
    static QPainterPath path(const QRectF &rect);
};
struct TimelineRulerPlayheadHandle {
    static constexpr QSizeF size{10, 12};
    static constexpr double strokeWidth = 1.25;
    // The pentagon filled with the ruler's magnetic background and stroked in playhead amber.
    static void draw(QPainter &painter, const QRectF &frame);
};

// The time ruler above the lanes: ticks and timecode labels of the visible stretch, the playhead
// (with its handle in the magnetic look), a hover line and, while the playhead is dragged, a guide
// at the clip edge it snapped to. A click seeks; a drag scrubs, snapping to clip edges within 6
// points. It reads and writes the store directly (only the playhead and the scrubbing flag) and
// scrolls with the lanes through the offset the host coordinator publishes. Left of time zero it
// keeps a column as wide as the store's lane inset, holding the add-track button in the classic
// look. Look, scale, scroll, duration and the snapping setting are read afresh at every use.
class TimelineRuler : public QWidget {
    Q_OBJECT

public:
    // Entry points for tests, bound by the ruler while it is shown.
    class TestingHook {
    public:
        std::function<void(double)> triggerTapSeek;
        std::function<void(double)> triggerDragSeekBegin;
        std::function<void(double)> triggerDragSeekChange;
        std::function<void()> triggerDragSeekEnd;
        std::function<std::optional<double>()> currentSnapGuideTime;
    };
    // Builds the add-track button the classic look shows in the leading column.
    using AddTrackButtonFactory = std::function<QWidget *(EditorStore &store)>;

    static constexpr double pointerMargin = 48;
    static constexpr double snapDistancePoints = 6;
    static constexpr double preferredTickSpacing = 80;
    static inline const QColor playheadAmber = QColor::fromRgbF(0.93f, 0.71f, 0.26f);
    static inline const QColor hoverColor = QColor::fromRgbF(0.19f, 0.88f, 0.84f);
    static inline const QColor classicBackground = QColor::fromRgbF(0.055f, 0.055f, 0.065f);
    static inline const QColor magneticBackground = QColor::fromRgbF(0.045f, 0.047f, 0.055f);

    TimelineRuler(EditorStore &store, std::optional<double> observedScrollOffsetX = std::nullopt,
                  std::shared_ptr<TestingHook> testingHook = {}, AddTrackButtonFactory addTrackButton = {},
                  QWidget *parent = nullptr);
    ~TimelineRuler() override;

    // The lanes' horizontal scroll offset; none falls back to the store's.
    void setObservedScrollOffsetX(std::optional<double> offset);

    // The interval nearest 80 points apart at `pixelsPerSecond`, and every how many ticks a label goes.
    struct TickSpacing {
        int majorEvery = 1;
        double interval = 1;
        bool operator==(const TickSpacing &) const = default;
    };
    static TickSpacing tickSpacing(double pixelsPerSecond);
    // "m:ss" or "m:ss.t" of the time in tenths; minutes are not carried into hours.
    static QString timecodeLabel(double seconds);

    // The time under a lane x (kept within the timeline's duration), and the raw time.
    std::pair<double, double> seekTime(double laneX) const;
    void tapSeek(double laneX);
    void dragSeekChanged(double laneX);
    void dragSeekEnded();
    void installTestingHook();
    void removeTestingHook();

    // ---- What the ruler shows, for its tests and its owner --------------------------------------
    double leadingInset() const;
    double laneWidth() const;
    double lastKnownLaneWidth() const { return m_lastKnownLaneWidth; }
    std::optional<double> hoverLaneX() const { return m_hoverLaneX; }
    std::optional<double> playheadDragSnapGuideTime() const { return m_playheadDragSnapGuideTime; }
    QWidget *addTrackButton() const { return m_addTrackButton; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    double scale() const;
    double scrollOffset() const;
    // The lane x of a position when it lies within the margin, clamped into the lane.
    std::optional<double> acceptedLaneX(double laneX) const;
    bool isOverLaneColumn(double x) const;
    void trackLaneWidth();
    void placeAddTrackButton();
    void paintTicks(QPainter &painter, double width, double height, bool magnetic) const;
    void paintPlayhead(QPainter &painter, double height, bool magnetic) const;

    EditorStore &m_store;
    std::optional<double> m_observedScrollOffsetX;
    std::shared_ptr<TestingHook> m_testingHook;
    QWidget *m_addTrackButton = nullptr;
    std::optional<double> m_hoverLaneX;
    std::optional<double> m_playheadDragPreviousRawTime;
    std::optional<double> m_playheadDragSnapGuideTime;
    double m_lastKnownLaneWidth = 0;
    std::optional<QPointF> m_pressAt;
    bool m_pressMoved = false;
};

} // namespace quorvel
