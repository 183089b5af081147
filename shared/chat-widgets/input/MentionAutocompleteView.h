#pragma once

// The suggestion list of an open "@" or "/" trigger: one row per entry (symbol, name, type
// label), the host's selection highlighted, or "No mentions found". The host owns the entries,
// the selection and what a click or hover does; the list handles no keys.

#include "shared/chat-widgets/input/MentionAutocompleteRow.h"
#include "shared/chat-widgets/input/MentionThumbnailContentView.h"
#include "shared/ui-kit/KitAnimation.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QUuid>
#include <QWidget>

namespace quorvel {

namespace MentionAutocompleteMetrics {
inline constexpr double rowHeight = 40;
inline constexpr double width = 320;
inline constexpr int visibleRows = 10;
inline constexpr double edgeMargin = 12;
inline constexpr double caretGap = 6;
} // namespace MentionAutocompleteMetrics

// The list's size for `count` entries; the empty state is three rows and its padding high.
QSizeF mentionPopupSize(qsizetype count);

// Where the list's top-left corner goes for a caret line whose bottom-left is `caret`, inside a
// container of `container` size: below the caret line when it fits, else above it.
QPointF mentionPopupOrigin(QPointF caret, QSizeF popup, QSizeF container);

// How far the list is scrolled, in points, so that the selected row (clamped to the entries) is
// centred vertically in the visible rows, within the list's scrolling range.
double mentionPopupScrollOffset(qsizetype count, int selectedIndex);

class MentionAutocompleteView : public QWidget {
    Q_OBJECT
public:
    // `background` is the build's fill (the editor's dark surface, the panel's window colour).
    explicit MentionAutocompleteView(QColor background, QWidget *parent = nullptr);

    // How asset rows get their pictures; without a loader every row shows its symbol.
    void setThumbnailLoader(MentionThumbnailLoader loader);
    // The thumbnails of the visible rows, top to bottom.
    QList<MentionThumbnailContentView *> visibleThumbnails() const;

    void setRows(QList<MentionAutocompleteRow> rows, int selectedIndex);
    // The rows of a list shown anew, for another trigger: it starts at its top, whatever the
    // list it replaces had scrolled to or selected, and does not scroll to the selection.
    void setRowsAfresh(QList<MentionAutocompleteRow> rows, int selectedIndex);
    const QList<MentionAutocompleteRow> &rows() const { return m_rows; }
    int selectedIndex() const { return m_selectedIndex; }
    // How far the rows are scrolled now, in points; a moved selection eases there over 0.12 s.
    double scrollOffset() const;
    static KitTiming scrollTiming() { return {KitCurve::easeInOut, 0.12}; }
    // The row under a point of this widget, if any.
    int rowAt(QPointF point) const;

signals:
    void rowSelected(int index); // an enabled row was clicked
    void rowHovered(int index);  // the pointer entered an enabled row

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    // A list shown again hears the pointer enter its row anew.
    void hideEvent(QHideEvent *event) override;

private:
    void layoutThumbnails();

    QColor m_background;
    MentionThumbnailLoader m_thumbnailLoader;
    QList<MentionThumbnailContentView *> m_thumbnails; // one per visible row, reused as the list scrolls
    QList<MentionAutocompleteRow> m_rows;
    int m_selectedIndex = 0;
    AnimatedValue m_scroll{0};
    FrameTicker *m_scrollFrames;
    int m_hoveredRow = -1;
};

} // namespace quorvel
