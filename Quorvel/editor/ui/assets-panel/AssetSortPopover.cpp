/*
 * Lays out, paints and hit-tests the sort menu from one set of measurements. The header and row
 * heights come from the font metrics, rowRect turns an order into its strip, and painting,
 * hit-testing and the fixed size all build on these, so what is drawn and what is clicked stay
 * aligned. Pointer moves only change the hovered row and ask for a repaint, while a left release
 * hands the row's order to the callback.
 */
#include "Quorvel/editor/ui/assets-panel/AssetSortPopover.h"

#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/TextStyles.h"
#include "shared/ui-kit/Theme.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace quorvel {

AssetSortPopover::AssetSortPopover(AssetSortOrder currentSort, std::function<void(AssetSortOrder)> onSelect, QWidget *parent)
    : QWidget(parent), m_currentSort(currentSort), m_onSelect(std::move(onSelect))
{
    // Without tracking, moves arrive only while a button is down and no row would tint on plain
    // hovering.
    setMouseTracking(true);
    // The size is taken once here, from the fonts as they are at construction.
    setFixedSize(sizeHint());
}

// Adds 10 above the caption line, the line itself, 6 below it and 1 for the hairline. paintEvent
// subtracts the same 17 to get the caption's own height back, so the two must change together.
int AssetSortPopover::headerHeight() const
{
    return 10 + QFontMetrics(textStyleFont(QApplication::font(), TextStyle::caption, QFont::DemiBold)).height() + 6 + 1;
}

// Measures the title in its bold weight for every row, although only the current row is drawn
// bold, so all rows are equally tall and rowRect can multiply by one height.
int AssetSortPopover::rowHeight() const
{
    return 6 + QFontMetrics(Theme::font({12, QFont::DemiBold})).height() + 1
           + QFontMetrics(Theme::font({10, QFont::Normal})).height() + 6;
}

QSize AssetSortPopover::sizeHint() const
{
    // The last 6 is the padding under the bottom row.
    return {popoverWidth, headerHeight() + int(allAssetSortOrders().size()) * rowHeight() + 6};
}

// Rows follow the sequence of allAssetSortOrders and touch one another without gaps. With a header
// of 30 and rows of 40, the third order has index 2 and starts at 30 + 2 * 40 = 110.
QRect AssetSortPopover::rowRect(AssetSortOrder order) const
{
    return {0, headerHeight() + int(allAssetSortOrders().indexOf(order)) * rowHeight(), popoverWidth, rowHeight()};
}

// A position on the header or in the padding below the last row belongs to no order, which clears
// the hover and makes a release there do nothing.
std::optional<AssetSortOrder> AssetSortPopover::orderAt(QPoint position) const
{
    for (AssetSortOrder order : allAssetSortOrders()) {
        if (rowRect(order).contains(position))
            return order;
    }
    return std::nullopt;
}

void AssetSortPopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor secondary = SystemColors::secondaryText();
    const QColor accent = SystemColors::accent();
    painter.setFont(textStyleFont(QApplication::font(), TextStyle::caption, QFont::DemiBold));
    painter.setPen(secondary);
    painter.drawText(QRect(12, 10, width() - 24, headerHeight() - 17), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Sort By"));
    // A one-point hairline on whole pixels, 8 points in from each side.
    painter.fillRect(QRect(8, headerHeight() - 1, width() - 16, 1), SystemColors::separator());

    for (AssetSortOrder order : allAssetSortOrders()) {
        const QRect row = rowRect(order);
        const bool selected = order == m_currentSort;
        // The hovered value is an optional, so with no row under the pointer this comparison is
        // false for every order.
        if (m_hoveredOption == order) {
            QColor tint = accent;
            tint.setAlphaF(0.1f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(tint);
            painter.drawPath(continuousRoundedRect(row.adjusted(4, 0, -4, 0), 6));
        }
        // These vertical insets are the two sixes counted in rowHeight, leaving exactly a title
        // line, a gap of 1 and a subtitle line.
        const QRect content = row.adjusted(12, 6, -12, -6);
        painter.setFont(Theme::font({12, QFont::Normal}));
        painter.setPen(selected ? accent : secondary);
        painter.drawText(QRect(content.left(), content.top(), 18, content.height()), Qt::AlignCenter,
                         symbolGlyph(iconName(order)));
        const QFont titleFont = Theme::font({12, selected ? QFont::DemiBold : QFont::Normal});
        const int titleHeight = QFontMetrics(titleFont).height();
        painter.setFont(titleFont);
        painter.setPen(SystemColors::primaryText());
        // The text starts after the 18-wide symbol column and a gap of 8, so titles line up
        // whatever the width of each symbol.
        const int textLeft = content.left() + 18 + 8;
        painter.drawText(QRect(textLeft, content.top(), content.right() - textLeft, titleHeight), Qt::AlignLeft, title(order));
        painter.setFont(Theme::font({10, QFont::Normal}));
        painter.setPen(secondary);
        painter.drawText(QRect(textLeft, content.top() + titleHeight + 1, content.right() - textLeft, content.height()),
                         Qt::AlignLeft, subtitle(order));
        if (selected) {
            painter.setFont(Theme::font({10, QFont::Bold}));
            painter.setPen(accent);
            painter.drawText(content, Qt::AlignRight | Qt::AlignVCenter, symbolGlyph(QStringLiteral("checkmark")));
        }
    }
}

void AssetSortPopover::mouseMoveEvent(QMouseEvent *event)
{
    const auto hovered = orderAt(event->position().toPoint());
    // Repaints only when the pointer crosses into another row or off the rows, not on every move
    // within one.
    if (hovered != m_hoveredOption) {
        m_hoveredOption = hovered;
        update();
    }
}

void AssetSortPopover::leaveEvent(QEvent *)
{
    m_hoveredOption.reset();
    update();
}

// The release alone decides: the row under the pointer at that moment is reported, wherever the
// press began.
void AssetSortPopover::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The callback is the last thing done here, since it may close the popup that holds this
    // widget.
    if (const auto order = orderAt(event->position().toPoint()); order && m_onSelect)
        m_onSelect(*order);
}

} // namespace quorvel
