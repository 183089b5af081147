/*
 * Sizes, places, scrolls and paints the suggestion list, and turns mouse presses and moves into
 * row signals. New rows arrive through setRows or setRowsAfresh, which resize the widget and set
 * or ease the scroll value. Painting, hit testing and thumbnail placement all read that value
 * through scrollOffset, so they agree on where a row is while the list moves. Row texts and tiles
 * are painted here, while the pictures are child widgets taken from a small reused pool.
 */
#include "shared/chat-widgets/input/MentionAutocompleteView.h"

#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace M = MentionAutocompleteMetrics;

namespace {

constexpr double emptyStatePadding = 12;
// With rows 40 high this is 120, and with the padding above and below it makes the 144 that
// mentionPopupSize returns for no rows. The two must change together or the empty message sits off
// centre.
constexpr double emptyStateHeight = 3 * M::rowHeight;
constexpr double emptyStateSpacing = 8;

} // namespace

QSizeF mentionPopupSize(qsizetype count)
{
    if (count <= 0)
        return {M::width, M::rowHeight * 3 + 12 * 2};
    return {M::width, M::rowHeight * double(std::min<qsizetype>(count, M::visibleRows))};
}

// Sideways the popup starts at the caret and is held inside the margins; a container too narrow
// for both margins centres it, and one narrower than the popup puts it at 0. It hangs below the
// caret unless its bottom would cross the lower margin. Then it goes above, but no higher than the
// top margin, where it may cover the caret.
QPointF mentionPopupOrigin(QPointF caret, QSizeF popup, QSizeF container)
{
    const double w = std::max(popup.width(), 1.0);
    const double h = std::max(popup.height(), 1.0);
    const double spare = container.width() - w;
    const double rightLimit = spare - M::edgeMargin;
    double left = 0;
    if (rightLimit >= M::edgeMargin)
        left = std::min(std::max(caret.x(), M::edgeMargin), rightLimit);
    else
        left = spare >= 0 ? spare / 2 : 0;
    double top = caret.y() + M::caretGap;
    if (caret.y() + M::caretGap + h > container.height() - M::edgeMargin)
        top = std::max(caret.y() - h - M::caretGap, M::edgeMargin);
    return {left, top};
}

double mentionPopupScrollOffset(qsizetype count, int selectedIndex)
{
    if (count <= 0)
        return 0;
    const double viewHeight = mentionPopupSize(count).height();
    const double range = std::max(0.0, double(count) * M::rowHeight - viewHeight);
    const int selected = std::clamp(selectedIndex, 0, int(count) - 1);
    // Puts the middle of the selected row at the middle of the view. Row 10 has its middle at 10.5
    // * 40 = 420, so a view 200 high scrolls to 320, unless the clamp stops it at either end of
    // the list.
    return std::clamp((selected + 0.5) * M::rowHeight - viewHeight / 2, 0.0, range);
}

MentionAutocompleteView::MentionAutocompleteView(QColor background, QWidget *parent)
    : QWidget(parent), m_background(std::move(background)), m_scrollFrames(new FrameTicker(this, [this] {
          // Runs on each frame of a scroll, since the thumbnails are child widgets and have to be
          // moved along with the painted rows. The result tells the ticker whether more frames are
          // needed.
          layoutThumbnails();
          return !m_scroll.isSettled();
      }))
{
    // Without tracking, moves arrive only while a button is held and hovering would report
    // nothing.
    setMouseTracking(true);
    resize(mentionPopupSize(0).toSize());
}

double MentionAutocompleteView::scrollOffset() const
{
    // Uses the widget's real height, which a subclass may be easing, not the height
    // mentionPopupSize gives. The clamp also covers a stored value that lies beyond the end after
    // the rows became fewer.
    const double range = std::max(0.0, double(m_rows.size()) * M::rowHeight - height());
    return std::clamp(m_scroll.value(), 0.0, range);
}

void MentionAutocompleteView::setRows(QList<MentionAutocompleteRow> rows, int selectedIndex)
{
    // Has to be compared before m_selectedIndex is overwritten below.
    const bool selectionMoved = selectedIndex != m_selectedIndex;
    const bool shown = !m_rows.isEmpty() || !rows.isEmpty();
    m_rows = std::move(rows);
    m_selectedIndex = selectedIndex;
    // Comes before the scroll is touched, because scrollOffset measures its range against the
    // current height.
    resize(mentionPopupSize(m_rows.size()).toSize());
    // The list follows the selection when it moves, not when it is first shown, easing there.
    if (selectionMoved && shown && !m_rows.isEmpty())
        transition(m_scroll, mentionPopupScrollOffset(m_rows.size(), m_selectedIndex), scrollTiming());
    else if (m_scroll.isSettled())
        m_scroll.set(scrollOffset());
    m_scrollFrames->kick();
    layoutThumbnails();
    update();
}

void MentionAutocompleteView::setRowsAfresh(QList<MentionAutocompleteRow> rows, int selectedIndex)
{
    m_scroll.set(0);
    // Storing the index first makes setRows see no moved selection, so the fresh list stays at the
    // top instead of easing to the selected row.
    m_selectedIndex = selectedIndex;
    setRows(std::move(rows), selectedIndex);
}

void MentionAutocompleteView::setThumbnailLoader(MentionThumbnailLoader loader)
{
    m_thumbnailLoader = std::move(loader);
    // Thumbnail views get the loader when they are built, so the old ones are deleted and
    // layoutThumbnails builds new ones with the new loader.
    qDeleteAll(m_thumbnails);
    m_thumbnails.clear();
    layoutThumbnails();
}

QList<MentionThumbnailContentView *> MentionAutocompleteView::visibleThumbnails() const
{
    QList<MentionThumbnailContentView *> shown;
    for (MentionThumbnailContentView *thumbnail : m_thumbnails) {
        if (!thumbnail->isHidden())
            shown.append(thumbnail);
    }
    // The pool is in slot order, which differs from the order on screen once the list has
    // scrolled.
    std::sort(shown.begin(), shown.end(), [](const QWidget *a, const QWidget *b) { return a->y() < b->y(); });
    return shown;
}

void MentionAutocompleteView::layoutThumbnails()
{
    // Only the rows in view have a thumbnail. Each row keeps its slot while the list scrolls (a
    // slot per row position modulo the rows that can be in view at once), so a row's picture does
    // not load again as the selection moves; a slot that comes to show another entry loads anew.
    constexpr int slotCount = M::visibleRows + 1;
    const double offset = scrollOffset();
    const int first = int(offset / M::rowHeight);
    // The last row even partly in view. At offset 20 and height 120, ceil(140 / 40) - 1 = 3, so
    // rows 0 to 3 show: four rows in the height of three, hence the one extra slot.
    const int last = std::min(int(m_rows.size()) - 1, int(std::ceil((offset + height()) / M::rowHeight)) - 1);
    // The pool only grows here, up to the slot count; slots without a row in view are hidden below
    // and kept for later.
    while (m_thumbnails.size() < std::min<qsizetype>(slotCount, m_rows.size()))
        m_thumbnails.append(new MentionThumbnailContentView(m_thumbnailLoader, 28, this));
    for (int slot = 0; slot < m_thumbnails.size(); ++slot) {
        MentionThumbnailContentView *thumbnail = m_thumbnails.at(slot);
        // Finds the one row from `first` onwards whose index modulo slotCount is this slot. With 7
        // slots and first 9, slot 1 gives (1 - 9) % 7 = -1, then 6, so row 15. The second modulo
        // is needed because C++ keeps the sign of a negative remainder.
        const int index = first + ((slot - first) % slotCount + slotCount) % slotCount;
        if (m_rows.isEmpty() || index > last) {
            thumbnail->hide();
            continue;
        }
        thumbnail->setRow(m_rows.at(index));
        thumbnail->move(12, int(std::lround(index * M::rowHeight - offset + 6)));
        thumbnail->show();
    }
}

// The row under a point in widget coordinates, or -1. Disabled rows are returned too, so callers
// check isEnabled themselves. Negative y is refused up front, as the cast to int rounds towards
// zero and would turn a point just above the list into row 0.
int MentionAutocompleteView::rowAt(QPointF point) const
{
    if (m_rows.isEmpty() || point.y() < 0 || point.x() < 0 || point.x() > width() || point.y() >= height())
        return -1;
    const int index = int((point.y() + scrollOffset()) / M::rowHeight);
    return index < m_rows.size() ? index : -1;
}

void MentionAutocompleteView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so the 1-wide border is drawn whole inside the widget.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addPath(continuousRoundedRect(bounds, 10));
    painter.fillPath(shape, m_background);
    painter.setPen(QPen(QColor(0, 0, 0, int(255 * 0.12)), 1));
    painter.drawPath(shape);
    // Keeps row highlights and partly scrolled rows inside the rounded corners.
    painter.setClipPath(shape);

    if (m_rows.isEmpty()) {
        // The symbol over the text, 8 apart, centred in the 120 of three rows under the 12 of padding.
        QFont symbolFont = font();
        symbolFont.setPixelSize(22);
        symbolFont.setWeight(QFont::DemiBold);
        QFont textFont = font();
        textFont.setPixelSize(12);
        textFont.setWeight(QFont::Medium);
        const double symbolHeight = QFontMetricsF(symbolFont).height();
        const double textHeight = QFontMetricsF(textFont).height();
        const double top = emptyStatePadding + (emptyStateHeight - (symbolHeight + emptyStateSpacing + textHeight)) / 2;
        painter.setPen(SystemColors::secondaryText());
        painter.setFont(symbolFont);
        painter.drawText(QRectF(16, top, width() - 32, symbolHeight), Qt::AlignCenter, symbolGlyph(QStringLiteral("at")));
        painter.setFont(textFont);
        painter.drawText(QRectF(16, top + symbolHeight + emptyStateSpacing, width() - 32, textHeight), Qt::AlignCenter,
                         QStringLiteral("No mentions found"));
        return;
    }
    const QColor selection = SystemColors::selectedControl();
    const double offset = scrollOffset();
    for (int index = int(offset / M::rowHeight); index < m_rows.size() && index * M::rowHeight < offset + height(); ++index) {
        const MentionAutocompleteRow &row = m_rows.at(index);
        const QRectF rowRect(0, index * M::rowHeight - offset, width(), M::rowHeight);
        // Multiplies with the fill alpha below: a selected disabled row is highlighted at 0.18 *
        // 0.45, about 0.08, against 0.35 for an enabled one. It holds for this painter only; the
        // thumbnail child paints itself.
        painter.setOpacity(row.isEnabled ? 1.0 : 0.45);
        if (index == m_selectedIndex) {
            QColor fill = selection;
            fill.setAlphaF(row.isEnabled ? 0.35f : 0.18f);
            QPainterPath highlight;
            highlight.addPath(continuousRoundedRect(rowRect, 6));
            painter.fillPath(highlight, fill);
        }
        const QRectF thumb(12, rowRect.top() + 6, 28, 28);
        QPainterPath tile;
        tile.addPath(continuousRoundedRect(thumb, 6));
        painter.fillPath(tile, QColor(0, 0, 0, int(255 * 0.06)));
        painter.setPen(QPen(QColor(0, 0, 0, int(255 * 0.08)), 0.5));
        painter.drawPath(tile);
        // The symbol or picture is the row's thumbnail view, a child over this tile.

        const double textLeft = thumb.right() + 10;
        const double textWidth = rowRect.width() - textLeft - 12;
        QFont nameFont = font();
        nameFont.setPixelSize(13);
        nameFont.setWeight(QFont::Medium);
        painter.setFont(nameFont);
        painter.setPen(SystemColors::primaryText());
        const QString name = QFontMetrics(nameFont).elidedText(row.displayName, Qt::ElideRight, int(textWidth));
        painter.drawText(QRectF(textLeft, rowRect.top() + 4, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter, name);
        QFont labelFont = font();
        labelFont.setPixelSize(11);
        painter.setFont(labelFont);
        painter.setPen(SystemColors::secondaryText());
        const QString label = QFontMetrics(labelFont).elidedText(row.typeLabel, Qt::ElideRight, int(textWidth));
        painter.drawText(QRectF(textLeft, rowRect.top() + 22, textWidth, 14), Qt::AlignLeft | Qt::AlignVCenter, label);
    }
}

void MentionAutocompleteView::mousePressEvent(QMouseEvent *event)
{
    const int index = rowAt(event->position());
    if (index >= 0 && m_rows.at(index).isEnabled)
        emit rowSelected(index);
    // Accepted even over a disabled row or none, so the press does not go on to the widget behind
    // the list.
    event->accept();
}

void MentionAutocompleteView::mouseMoveEvent(QMouseEvent *event)
{
    const int index = rowAt(event->position());
    if (index == m_hoveredRow)
        return;
    // Disabled rows are remembered as well, though not reported, so moving from one back to an
    // enabled row reports that row again.
    m_hoveredRow = index;
    if (index >= 0 && m_rows.at(index).isEnabled)
        emit rowHovered(index);
}

void MentionAutocompleteView::leaveEvent(QEvent *)
{
    // Forgetting the row lets the pointer report it again when it comes back to the same one.
    m_hoveredRow = -1;
}

void MentionAutocompleteView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A list hidden under the pointer starts over too, so the first move after it is shown again
    // can report its row.
    m_hoveredRow = -1;
}

} // namespace quorvel
