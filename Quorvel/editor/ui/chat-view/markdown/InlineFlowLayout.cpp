/*
 * Flows children into lines in three steps: measure() reads each child's size, baseline and
 * line-break mark, computeRows() packs the measures into rows, and setGeometry() places the items
 * row by row. Size queries leave their rows in m_cache, which holds one width at a time, and
 * setGeometry() reuses them when the width matches. Rows and measures stay valid until
 * invalidate(), which has to run when children or their sizes change.
 */
#include "Quorvel/editor/ui/chat-view/markdown/InlineFlowLayout.h"

#include <QWidget>

#include <cmath>
#include <limits>

namespace quorvel {

InlineFlowLayout::InlineFlowLayout(double itemSpacing, double lineSpacing, QWidget *parent)
    : QLayout(parent)
    , m_itemSpacing(itemSpacing)
    , m_lineSpacing(lineSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

InlineFlowLayout::~InlineFlowLayout() { qDeleteAll(m_items); }

// Packs greedily from the left. With a width of 100 and a spacing of 4, children of 40, 50 and 30
// give one row of 40 + 4 + 50 = 94 and a second of 30, since 94 + 4 + 30 exceeds 100. A child
// wider than the limit still gets a row, because only a row that has items can overflow.
QList<InlineFlowLayout::Row> InlineFlowLayout::computeRows(const QList<Measured> &children, double maxWidth,
                                                           double itemSpacing)
{
    QList<Row> rows;
    Row current;
    for (int i = 0; i < children.size(); ++i) {
        const Measured &child = children.at(i);
        // The row is closed even when it is empty, so two breaks in a row leave an empty row
        // between them.
        if (child.isLineBreak) {
            rows.append(current);
            current = Row{};
            continue;
        }
        if (!current.items.isEmpty() && current.width + itemSpacing + child.size.width() > maxWidth) {
            rows.append(current);
            current = Row{};
        }
        current.width += child.size.width() + (current.items.isEmpty() ? 0 : itemSpacing);
        const double descent = child.size.height() - child.ascent;
        // The two maxima can come from different children: 12 + 8 beside 16 + 2 makes a row 24
        // high, taller than either child.
        current.maxAscent = std::max(current.maxAscent, child.ascent);
        current.maxDescent = std::max(current.maxDescent, descent);
        current.items.append(RowItem{i, child.size, child.ascent, descent, false});
    }
    if (!current.items.isEmpty())
        rows.append(current);
    return rows;
}

double InlineFlowLayout::rowsHeight(const QList<Row> &rows, double lineSpacing)
{
    double height = 0;
    for (const Row &row : rows)
        height += row.maxAscent + row.maxDescent;
    if (rows.size() > 1)
        height += lineSpacing * double(rows.size() - 1);
    return height;
}

const QList<InlineFlowLayout::Measured> &InlineFlowLayout::measure() const
{
    if (m_measured)
        return *m_measured;
    QList<Measured> measured;
    measured.reserve(m_items.size());
    for (QLayoutItem *item : m_items) {
        QWidget *widget = item->widget();
        Measured child;
        child.isLineBreak = widget && widget->property(lineBreakKey).toBool();
        if (!child.isLineBreak) {
            child.size = QSizeF(item->sizeHint());
            const QVariant baseline = widget ? widget->property(firstBaselineKey) : QVariant();
            child.ascent = baseline.isValid() ? baseline.toDouble() : child.size.height();
        }
        measured.append(child);
    }
    m_measured = std::move(measured);
    return *m_measured;
}

QSizeF InlineFlowLayout::sizeThatFits(std::optional<double> proposedWidth)
{
    // Without a proposed width only forced breaks end a row.
    const double width = proposedWidth.value_or(std::numeric_limits<double>::max());
    // The same width over unchanged children gives the same rows: the stored ones.
    if (!(m_measured && width == m_cache.maxWidth && !m_cache.rows.isEmpty())) {
        // A fresh cache has width 0 and no rows, so the test for rows keeps a query at width 0
        // from taking it for a result.
        m_cache.rows = computeRows(measure(), width, m_itemSpacing);
        m_cache.maxWidth = width;
    }
    double widest = 0;
    for (const Row &row : m_cache.rows)
        widest = std::max(widest, row.width);
    return QSizeF(proposedWidth.value_or(widest), rowsHeight(m_cache.rows, m_lineSpacing));
}

void InlineFlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *InlineFlowLayout::itemAt(int index) const { return m_items.value(index, nullptr); }

// Ownership of the item passes to the caller; the destructor deletes just those still in the list.
QLayoutItem *InlineFlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    invalidate();
    return m_items.takeAt(index);
}

int InlineFlowLayout::count() const { return int(m_items.size()); }

QSize InlineFlowLayout::sizeHint() const
{
    // The cast is needed because the query stores its rows in m_cache.
    const QSizeF size = const_cast<InlineFlowLayout *>(this)->sizeThatFits(std::nullopt);
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

QSize InlineFlowLayout::minimumSize() const { return QSize(0, 0); }

int InlineFlowLayout::heightForWidth(int width) const
{
    return int(std::ceil(const_cast<InlineFlowLayout *>(this)->sizeThatFits(double(width)).height()));
}

void InlineFlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QList<Row> rows = (double(rect.width()) == m_cache.maxWidth && !m_cache.rows.isEmpty())
                              ? m_cache.rows
                              : computeRows(measure(), double(rect.width()), m_itemSpacing);
    double y = rect.top();
    for (const Row &row : rows) {
        double x = rect.left();
        for (const RowItem &item : row.items) {
            // Lowers each item until its baseline meets the row's: an ascent of 12 in a row whose
            // maximum is 16 starts 4 further down.
            const QPointF topLeft(x, y + row.maxAscent - item.ascent);
            m_items.at(item.index)->setGeometry(QRect(topLeft.toPoint(), item.size.toSize()));
            x += item.size.width() + m_itemSpacing;
        }
        y += row.maxAscent + row.maxDescent + m_lineSpacing;
    }
}

void InlineFlowLayout::invalidate()
{
    // Rows refer to children by index, so they must go whenever the list changes.
    m_cache = LayoutCache{};
    m_measured.reset();
    QLayout::invalidate();
}

} // namespace quorvel
