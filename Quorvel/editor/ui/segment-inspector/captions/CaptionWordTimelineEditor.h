#pragma once

#include "Quorvel/editor/ui/segment-inspector/shell/CaptionWordEdits.h"
#include "Quorvel/editor/ui/segment-inspector/shell/InspectorEditors.h"

#include <QList>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

namespace quorvel {

// A caption's words as bars on a time strip under a thin ruler. Dragging a bar's body moves the
// word between its neighbours, dragging an edge moves only its start or end (a word stays at
// least 0.02 s long), clicking a bar selects the word and clicking empty time between words (at
// least 0.08 s of it) selects that gap. It keeps its own copy of the words while the mouse is
// down and reports through the callbacks, called from its mouse handlers; it writes nothing else.
class CaptionWordTimelineEditor : public QWidget {
    Q_OBJECT
public:
    enum class Zone { body, leading, trailing };
    struct HitZone {
        Zone zone = Zone::body;
        qsizetype index = 0;
        bool operator==(const HitZone &) const = default;
    };
    struct GapDescriptor {
        qsizetype insertionIndex = 0;
        double start = 0;
        double end = 0;
        bool operator==(const GapDescriptor &) const = default;
    };
    struct DragState {
        std::optional<HitZone> mode; // none: idle
        double originalStart = 0;
        double originalEnd = 0;
        double minStart = 0;
        double maxEnd = 0;
        double pointerTimeAtMouseDown = 0;
    };

    static constexpr double timeRulerHeight = 20;
    static constexpr double handleWidth = 10;
    static constexpr double minimumWordWidth = 2;
    static constexpr double minimumVisibleSpan = 0.5;
    static constexpr double endPadding = 0.15;
    static constexpr double minimumGap = 0.08;
    static constexpr double minimumWordDuration = 0.02;

    std::function<void(qsizetype index, double start, double end)> onChange;
    std::function<void()> onCommit;
    std::function<void(std::optional<qsizetype>)> onSelectionChange;
    std::function<void(std::optional<CaptionWordGapSelection>)> onGapSelectionChange;

    explicit CaptionWordTimelineEditor(QWidget *parent = nullptr);

    // What the owner shows now; the words are taken only while no drag runs.
    void apply(const QList<CaptionWordEditor> &words, std::optional<qsizetype> selectedIndex,
               const std::optional<CaptionWordGapSelection> &selectedGap);

    const QList<CaptionWordEditor> &words() const { return m_words; }
    bool isDragging() const { return m_isDragging; }
    double lowerBound() const { return m_lowerBound; }
    double upperBound() const { return m_upperBound; }
    std::optional<qsizetype> selectedIndex() const { return m_selectedIndex; }
    const std::optional<CaptionWordGapSelection> &selectedGap() const { return m_selectedGap; }

    double xForTime(double time) const;
    double timeForX(double x) const;
    QRectF wordRect(const CaptionWordEditor &word) const;
    QRectF gapRect(double start, double end) const;
    QList<GapDescriptor> gapDescriptors() const;
    std::optional<HitZone> hitZone(const QPointF &point) const;
    std::optional<CaptionWordGapSelection> gapSelection(double x) const;

protected:
    // The plain look: no ruler band, no hover feedback; the host sets the words, the time range
    // and the selections itself.
    enum class Look { standard, plain };
    CaptionWordTimelineEditor(Look look, QWidget *parent);
    void setContent(const QList<CaptionWordEditor> &words, double lowerBound, double upperBound,
                    std::optional<qsizetype> selectedIndex, const std::optional<CaptionWordGapSelection> &selectedGap);

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void recomputeTimeRange();
    void updateHover(const QPointF &point);
    void drawRuler(class QPainter &painter) const;
    std::optional<GapDescriptor> gapAtTime(double time) const;

    Look m_look = Look::standard;
    double m_rulerHeight = timeRulerHeight;
    QList<CaptionWordEditor> m_words;
    bool m_isDragging = false;
    DragState m_dragState;
    double m_lowerBound = 0;
    double m_upperBound = minimumVisibleSpan;
    std::optional<qsizetype> m_selectedIndex;
    std::optional<CaptionWordGapSelection> m_selectedGap;
    std::optional<HitZone> m_hoveredHitZone;
    std::optional<GapDescriptor> m_hoveredGap;
};

} // namespace quorvel
