/*
 * Decides which rows of a long list get widgets and lays them out between two spacers. range()
 * reads the scroll position and the known heights to pick the rows; arrange() measures the widgets
 * it is given, sizes the spacers and restores the scroll position. Heights live twice, by id in
 * m_heights and by position in m_rowHeights, and takeIDs() brings the second in line with the
 * first before either is used. scrolled() watches the scroll bar and the viewport's size and asks
 * for a new round when the made rows run short.
 */
#include "Quorvel/editor/ui/chat-view/ChatRowWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>

#include <limits>
#include <optional>

namespace quorvel {

namespace {

// Watches the viewport: a taller or narrower view may need other rows.
class ViewportResizeWatch : public QObject {
public:
    ViewportResizeWatch(QObject *parent, std::function<void()> onResize)
        : QObject(parent), m_onResize(std::move(onResize))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            m_onResize();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onResize;
};

QWidget *makeSpacer(QWidget *parent)
{
    auto *spacer = new QWidget(parent);
    spacer->setObjectName(QStringLiteral("chatRowWindowSpacer"));
    spacer->setAttribute(Qt::WA_TransparentForMouseEvents);
    spacer->hide();
    return spacer;
}

} // namespace

ChatRowWindow::ChatRowWindow(QScrollArea *scroll, QVBoxLayout *rows, std::function<void()> onWindowMoved)
    : QObject(scroll), m_scroll(scroll), m_rows(rows), m_onWindowMoved(std::move(onWindowMoved)),
      m_topSpacer(makeSpacer(scroll->widget())), m_bottomSpacer(makeSpacer(scroll->widget()))
{
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scrolled(); });
    scroll->viewport()->installEventFilter(new ViewportResizeWatch(this, [this] { scrolled(); }));
}

int ChatRowWindow::heightOf(const QUuid &id) const
{
    return m_heights.value(id, estimatedRowHeight);
}

void ChatRowWindow::takeIDs(const QList<QUuid> &ids)
{
    // A streamed update keeps the list: the heights by position stay, and no row is looked up.
    const int gap = spacing();
    // The count is compared too, because reset() and a new width empty m_rowHeights while m_ids
    // stays.
    if (ids == m_ids && m_rowHeights.count() == ids.size() && m_rowHeights.gap() == gap)
        return;
    m_ids = ids;
    QList<int> heights(ids.size());
    for (qsizetype i = 0; i < ids.size(); ++i)
        heights[i] = heightOf(ids[i]);
    m_rowHeights.assign(heights, gap);
}

int ChatRowWindow::spacing() const
{
    return std::max(0, m_rows->spacing());
}

int ChatRowWindow::rowsTop() const
{
    return m_rows->geometry().top();
}

void ChatRowWindow::reset(bool atEnd)
{
    m_heights.clear();
    m_rowHeights = {};
    m_pinnedToEnd = atEnd;
}

std::pair<qsizetype, qsizetype> ChatRowWindow::range(const QList<QUuid> &ids)
{
    const qsizetype count = ids.size();
    const int width = m_scroll->viewport()->width();
    if (width != m_measuredWidth) {
        m_heights.clear(); // wrapped text is as tall as its width makes it
        m_rowHeights = {};
        m_measuredWidth = width;
    }
    takeIDs(ids);
    if (count == 0)
        return {0, 0};
    const int view = std::max(1, m_scroll->viewport()->height());
    // With ten rows of 72, gap 14 and a view of 200, top(10) is 860, the limit 460, and rows 5 to
    // 9 are made.
    if (m_pinnedToEnd) {
        // Rows from the end until they cover two views.
        return {std::min(count - 1, m_rowHeights.lastStartingAtOrAbove(m_rowHeights.top(count) - 2 * view)), count};
    }
    // Turned into the rows' own coordinates. For a view of 600 and top 3000, the rows that meet
    // 2400 to 4200 are chosen.
    const int top = m_scroll->verticalScrollBar()->value() - rowsTop();
    qsizetype first = m_rowHeights.firstEndingBelow(top - view);
    const qsizetype end = m_rowHeights.firstStartingAtOrBelow(top + 2 * view);
    if (first >= count)
        first = count - 1; // below the end: the last row
    return {first, std::max(end, first + 1)};
}

void ChatRowWindow::arrange(const QList<QUuid> &ids, qsizetype first, const QList<QWidget *> &widgets)
{
    m_arranging = true;
    takeIDs(ids);
    const qsizetype count = ids.size();
    const qsizetype end = first + widgets.size();
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // The row at the top of the view, to keep it there once rows above it change.
    std::optional<std::pair<QWidget *, int>> anchor;
    if (!m_pinnedToEnd)
        for (QWidget *row : widgets)
            if (row->isVisibleTo(m_scroll->widget()) && row->geometry().bottom() > bar->value()) {
                // The offset is negative for a row cut by the top edge: a row at 1000 under scroll
                // value 1040 gives -40, and if it moves to 1100 the value becomes 1140.
                anchor = std::pair(row, row->y() - bar->value());
                break;
            }

    const int width = m_rows->geometry().width() > 0 ? m_rows->geometry().width() : m_scroll->viewport()->width();
    for (qsizetype i = 0; i < widgets.size(); ++i) {
        QWidget *row = widgets[i];
        const int height = row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
        m_heights.insert(ids[first + i], height);
        m_rowHeights.set(first + i, height);
    }
    const auto spanHeight = [&](qsizetype from, qsizetype to) {
        return int(std::min<qint64>(m_rowHeights.span(from, to), QWIDGETSIZE_MAX));
    };
    // Deletes the layout items only; the widgets stay alive as children of the content.
    while (QLayoutItem *item = m_rows->takeAt(0))
        delete item;
    // The span leaves out its last gap because the layout puts its own spacing after the spacer:
    // three rows of 72 with gap 14 take 244.
    m_topSpacer->setFixedHeight(std::max(0, spanHeight(0, first)));
    m_topSpacer->setVisible(first > 0);
    m_rows->addWidget(m_topSpacer);
    for (QWidget *row : widgets) {
        m_rows->addWidget(row);
        row->show(); // now, not on the layout's later turn: the rows are measured below
    }
    m_bottomSpacer->setFixedHeight(std::max(0, spanHeight(end, count)));
    m_bottomSpacer->setVisible(end < count);
    m_rows->addWidget(m_bottomSpacer);
    m_first = first;
    m_end = end;

    // Lay out now, so that the scroll range and the anchor's place are known before anything paints.
    m_scroll->widget()->layout()->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (m_pinnedToEnd)
        bar->setValue(bar->maximum());
    else if (anchor && anchor->first->isVisibleTo(m_scroll->widget()))
        bar->setValue(anchor->first->y() - anchor->second);
    // The pin holds for one arrangement. m_arranging is cleared last, so that the setValue() calls
    // above do not start another round through scrolled().
    m_pinnedToEnd = false;
    m_arranging = false;
}

void ChatRowWindow::scrolled()
{
    if (m_arranging || m_ids.isEmpty() || !m_onWindowMoved)
        return;
    const int view = std::max(1, m_scroll->viewport()->height());
    const int value = m_scroll->verticalScrollBar()->value();
    // A side with no rows left to make gets an unreachable limit, so it never asks for more.
    const int madeTop = m_first > 0 ? m_topSpacer->geometry().bottom() : std::numeric_limits<int>::min();
    const int madeBottom = m_end < m_ids.size() ? m_bottomSpacer->geometry().top() : std::numeric_limits<int>::max();
    // Asks once less than half a view of made rows is left on a side, while range() makes a whole
    // view there; the difference keeps small scrolls from rebuilding.
    if (value - view / 2 < madeTop || value + view + view / 2 > madeBottom)
        m_onWindowMoved();
}

} // namespace quorvel
