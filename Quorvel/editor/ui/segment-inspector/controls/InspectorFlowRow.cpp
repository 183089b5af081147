/*
 * Lays children out in wrapped lines. Measuring and placing share arrange, so the height promised
 * by heightForWidth matches what setGeometry then uses for the same width. Items that report
 * themselves empty, such as hidden widgets, take neither room nor spacing.
 */
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorFlowRow.h"

#include <QWidget>

#include <algorithm>

namespace quorvel {

InspectorFlowRow::InspectorFlowRow(int spacing, int lineSpacing, QWidget *parent)
    : QLayout(parent)
    , m_lineSpacing(lineSpacing)
{
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

InspectorFlowRow::~InspectorFlowRow()
{
    // The layout owns its items, and takeAt returns null once none are left, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void InspectorFlowRow::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *InspectorFlowRow::itemAt(int index) const
{
    // An index out of range gives null, which Qt relies on when it walks a layout's items.
    return m_items.value(index);
}

QLayoutItem *InspectorFlowRow::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QSize InspectorFlowRow::sizeHint() const
{
    // All on one line.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        // Spacing goes before each shown child but the first: widths 40, 50 and 60 with spacing 8
        // give 166.
        width += item->sizeHint().width() + (shown++ ? spacing() : 0);
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

QSize InspectorFlowRow::minimumSize() const
{
    // One child a line: the widest child.
    QSize size;
    // Preferred sizes are used because arrange never shrinks a child below its own.
    for (const QLayoutItem *item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->sizeHint());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

int InspectorFlowRow::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

void InspectorFlowRow::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int InspectorFlowRow::arrange(const QRect &rect, bool place) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    struct Line {
        QList<QLayoutItem *> items;
        int height = 0;
    };
    QList<Line> lines(1);
    int x = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize size = item->sizeHint();
        // A line's first child is placed even if it is too wide, so no line is left empty before
        // it. In an area 100 wide with spacing 8, children of 40 and 50 reach 98 and share a line;
        // one of 30 would reach 136 and starts the next.
        if (!lines.last().items.isEmpty() && x + spacing() + size.width() > area.width()) {
            lines.append(Line{});
            x = 0;
        }
        x += (lines.last().items.isEmpty() ? 0 : spacing()) + size.width();
        lines.last().items.append(item);
        lines.last().height = std::max(lines.last().height, size.height());
    }
    int y = area.top();
    for (const Line &line : std::as_const(lines)) {
        int left = area.left();
        for (QLayoutItem *item : line.items) {
            const QSize size = item->sizeHint();
            if (place)
                item->setGeometry(QRect(QPoint(left, y + (line.height - size.height()) / 2), size));
            left += size.width() + spacing();
        }
        y += line.height + m_lineSpacing;
    }
    const QMargins margins = contentsMargins();
    // The loop adds line spacing after the last line too, so it is taken off here. Lines of 20 and
    // 24 with spacing 6 give 50 plus margins; a row with nothing shown gives the margins alone.
    return y - m_lineSpacing - area.top() + margins.top() + margins.bottom();
}

} // namespace quorvel
