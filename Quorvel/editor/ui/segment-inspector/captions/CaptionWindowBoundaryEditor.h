#pragma once

#include "Quorvel/editor/ui/segment-inspector/shell/InspectorEditors.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace quorvel {

// A caption's words side by side in equal slots with the span of each render window shaded and a
// notch on every boundary between two neighbouring windows. Dragging a notch moves the boundary
// from word edge to word edge (snapping to the nearest, halves to the higher index); clicking a
// word slot selects that word as the position for splitting or merging. The edited windows go
// back through onGroupsChange, then onCommit, when a notch press ends.
class CaptionWindowBoundaryEditor : public QWidget {
    Q_OBJECT
public:
    struct Boundary {
        QString id; // "<previous window id>-><next window id>"
        qsizetype previousIndex = 0;
        qsizetype nextIndex = 0;
        qint64 minWordIndex = 0;
        qint64 maxWordIndex = 0;
        qint64 currentWordIndex = 0;
        bool operator==(const Boundary &) const = default;
    };

    static constexpr double notchWidth = 24;
    static constexpr double wordLabelFontSize = 12;

    std::function<void(const QList<CaptionRenderGroupEditor> &)> onGroupsChange;
    std::function<void()> onCommit;
    std::function<void(std::optional<qint64>)> onBoundarySelectionChange;

    explicit CaptionWindowBoundaryEditor(QWidget *parent = nullptr);

    // The owner's words and windows; the windows are kept sorted by their word range.
    void apply(const QList<CaptionWordEditor> &words, const QList<CaptionRenderGroupEditor> &groups);

    const QList<CaptionRenderGroupEditor> &groups() const { return m_groups; }
    const QList<Boundary> &boundaries() const { return m_boundaries; }
    std::optional<qsizetype> activeBoundaryIndex() const { return m_activeBoundaryIndex; }
    std::optional<qsizetype> selectedBoundaryIndex() const { return m_selectedBoundaryIndex; }
    std::optional<qint64> selectedNotchWordIndex() const { return m_selectedNotchWordIndex; }

    double slotWidth() const;
    double boundaryX(const Boundary &boundary) const;
    QRectF notchHitRect(const Boundary &boundary) const;
    std::optional<qsizetype> boundaryIndex(const QPointF &point) const;
    std::optional<qint64> wordIndex(const QPointF &point) const;
    qint64 snappedWordIndex(const Boundary &boundary, double x) const;
    void applyBoundary(qsizetype boundaryIndex, qint64 wordIndex);

protected:
    // The plain look: no hover feedback, clickable word edges (0 … word count) in place of word
    // slots, and each side of a moved boundary written on its own. The host sets the words,
    // windows and boundaries itself.
    enum class Look { standard, plain };
    CaptionWindowBoundaryEditor(Look look, QWidget *parent);
    void setContent(const QList<CaptionWordEditor> &words, const QList<CaptionRenderGroupEditor> &groups,
                    const QList<Boundary> &boundaries);
    // The boundaries of windows sorted by their word range.
    static QList<Boundary> boundariesFor(qsizetype wordCount, const QList<CaptionRenderGroupEditor> &sortedGroups);
    // The word edge whose marker holds the point (plain look).
    std::optional<qint64> wordEdgeIndex(const QPointF &point) const;

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void rebuildBoundaries();
    void updateHover(const QPointF &point);
    double notchHeight() const;
    void reportSelection(std::optional<qint64> index);

    void drawWordEdges(class QPainter &painter) const;

    Look m_look = Look::standard;
    QList<CaptionWordEditor> m_words;
    QList<CaptionRenderGroupEditor> m_groups;
    QList<Boundary> m_boundaries;
    std::optional<qsizetype> m_activeBoundaryIndex;
    std::optional<qsizetype> m_selectedBoundaryIndex;
    std::optional<qint64> m_selectedNotchWordIndex;
    std::optional<qsizetype> m_hoveredBoundaryIndex;
    std::optional<qint64> m_hoveredWordIndex;
};

} // namespace quorvel
