/*
 * Keeps a Fenwick tree over the row heights, each with its gap added, beside the plain list of
 * heights. assign() builds both, set() changes both by the same amount, and top() and rowsWithin()
 * read the tree; the position searches are rowsWithin() with a shifted limit. Row indexes passed
 * to set() are not checked.
 */
#include "Quorvel/editor/ui/chat-view/ChatRowHeights.h"

#include <algorithm>
#include <bit>

namespace quorvel {

void ChatRowHeights::assign(const QList<int> &heights, int gap)
{
    m_heights = heights;
    m_gap = gap;
    const qsizetype n = heights.size();
    m_tree.fill(0, n + 1);
    // Builds in one pass by handing each finished sum to its parent. Heights 10, 20, 30 with gap 5
    // give tree entries 15, 40, 35, so top(3) is 35 + 40 = 75.
    for (qsizetype i = 1; i <= n; ++i) {
        m_tree[i] += heights[i - 1] + gap;
        const qsizetype parent = i + (i & -i);
        if (parent <= n)
            m_tree[parent] += m_tree[i];
    }
}

void ChatRowHeights::set(qsizetype row, int height)
{
    const qint64 delta = qint64(height) - m_heights[row];
    if (delta == 0)
        return;
    m_heights[row] = height;
    for (qsizetype i = row + 1; i < m_tree.size(); i += i & -i)
        m_tree[i] += delta;
}

qint64 ChatRowHeights::top(qsizetype row) const
{
    qint64 sum = 0;
    for (qsizetype i = std::min(row, count()); i > 0; i -= i & -i)
        sum += m_tree[i];
    return sum;
}

qint64 ChatRowHeights::span(qsizetype from, qsizetype to) const
{
    if (to <= from)
        return 0;
    return top(to) - top(from) - m_gap;
}

qsizetype ChatRowHeights::rowsWithin(qint64 limit) const
{
    qsizetype position = 0;
    qint64 sum = 0;
    // Tries ever smaller steps. With those entries and limit 40, step 2 is taken (40) and step 1
    // refused (75), giving 2.
    for (qsizetype step = std::bit_floor(size_t(count())); step > 0; step >>= 1) {
        const qsizetype next = position + step;
        if (next <= count() && sum + m_tree[next] <= limit) {
            position = next;
            sum += m_tree[next];
        }
    }
    return position;
}

qsizetype ChatRowHeights::firstEndingBelow(qint64 y) const
{
    // Row i ends at top(i + 1) - gap: the first with top(i + 1) > y + gap.
    return rowsWithin(y + m_gap);
}

qsizetype ChatRowHeights::firstStartingAtOrBelow(qint64 y) const
{
    // The first i with top(i) >= y: past every row that ends above y with its gap.
    return y <= 0 ? 0 : std::min(count(), rowsWithin(y - 1) + 1);
}

} // namespace quorvel
