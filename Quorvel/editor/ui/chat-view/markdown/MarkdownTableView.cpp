/*
 * Turns a table into padded pipe-table text and shows it in one label inside a strip that scrolls
 * sideways. The MarkdownTableView constructor filters the cells, has tableText lay them out,
 * styles the label and only then hands it to the strip, which sizes it from its size hint. Height
 * flows the other way: a resize runs tile, which works out intrinsicHeight from the content and
 * the scroller decision and tells the surrounding layout when the result has changed. That
 * decision is remembered, so a hidden strip keeps reporting a steady height.
 */
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownTableView.h"

#include "Quorvel/editor/ui/chat-view/markdown/EmojiFallback.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/Theme.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// A line break inside a cell would split its row, because tableText joins rows with line feeds.
// Trimming comes last, so a cell holding only breaks and tabs ends up empty; "a\r\nb" keeps two
// spaces.
QString cleanedCell(QString cell)
{
    cell.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
    return Text::trimmingWhitespaceAndNewlines(cell);
}

QString paddedCell(const QString &cell, qsizetype width, TableAlignment alignment)
{
    // Clamped at zero so that a cell wider than the column is returned whole, without padding.
    const qsizetype n = std::max<qsizetype>(0, width - Text::graphemeCount(cell));
    switch (alignment) {
    case TableAlignment::center:
        // An odd remainder goes to the right: "abc" in a width of 6 has n = 3, giving one space
        // before and two after.
        return QString(n / 2, QLatin1Char(' ')) + cell + QString(n - n / 2, QLatin1Char(' '));
    case TableAlignment::right:
        return QString(n, QLatin1Char(' ')) + cell;
    case TableAlignment::left:
        break;
    }
    return cell + QString(n, QLatin1Char(' '));
}

// Expects a width of at least 2, and tableText passes 3 or more. At width 3 the results are ":-:"
// for center, "--:" for right and ":--" for left, each exactly as wide as the column.
QString separatorCell(qsizetype width, TableAlignment alignment)
{
    switch (alignment) {
    case TableAlignment::center:
        return QLatin1Char(':') + QString(width - 2, QLatin1Char('-')) + QLatin1Char(':');
    case TableAlignment::right:
        return QString(width - 1, QLatin1Char('-')) + QLatin1Char(':');
    case TableAlignment::left:
        break;
    }
    return QLatin1Char(':') + QString(width - 1, QLatin1Char('-'));
}

// The table's text on its rounded, outlined card, at its ideal size.
class TableTextLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The inner block ends this painter before QLabel::paintEvent opens its own, since a
            // widget can have only one active painter at a time. The card is drawn first so that
            // the text lands on top of it.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            // The half-pixel inset keeps the 1-pixel outline, which is centred on the path, inside
            // the widget instead of clipping its outer half.
            shape.addPath(continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6));
            painter.fillPath(shape, SystemColors::withOpacity(SystemColors::secondaryText(), 0.08));
            painter.setPen(QPen(SystemColors::withOpacity(SystemColors::secondaryText(), 0.18), 1));
            painter.drawPath(shape);
        }
        QLabel::paintEvent(event);
    }
};

} // namespace

// The header count fixes the number of columns. Cells are cleaned first, then measured, then
// padded, so the widths match the text that is really shown. With one left-aligned column, header
// "Name" and cell "Al", the width is 4 and the lines are "| Name |", "|-:----|" and "| Al   |".
QString MarkdownTableView::tableText(const MarkdownTable &table)
{
    const qsizetype columns = table.headers.size();
    QStringList headers;
    for (const QString &header : table.headers)
        headers.append(cleanedCell(header));
    QList<QStringList> rows;
    for (const QStringList &row : table.rows) {
        QStringList cleaned;
        // Brings each row to exactly the header's length: missing cells become empty and surplus
        // ones are dropped. The at(j) calls below rely on this.
        for (qsizetype j = 0; j < columns; ++j)
            cleaned.append(j < row.size() ? cleanedCell(row.at(j)) : QString());
        rows.append(cleaned);
    }
    QList<qsizetype> widths;
    QList<TableAlignment> alignments;
    for (qsizetype j = 0; j < columns; ++j) {
        qsizetype width = Text::graphemeCount(headers.at(j));
        for (const QStringList &row : rows)
            width = std::max(width, Text::graphemeCount(row.at(j)));
        // The minimum of 3 leaves room for two colons and a dash in a centred separator.
        widths.append(std::max<qsizetype>(3, width));
        alignments.append(table.alignments.value(j, TableAlignment::left));
    }
    const auto line = [&](const QStringList &cells) {
        QStringList padded;
        for (qsizetype j = 0; j < columns; ++j)
            padded.append(paddedCell(cells.at(j), widths.at(j), alignments.at(j)));
        return QStringLiteral("| ") + padded.join(QStringLiteral(" | ")) + QStringLiteral(" |");
    };
    QStringList lines{line(headers)};
    QStringList separators;
    for (qsizetype j = 0; j < columns; ++j)
        separators.append(separatorCell(widths.at(j), alignments.at(j)));
    // Dashes stand where the other lines have spaces beside the pipes, which keeps this line the
    // same length as the rest.
    lines.append(QStringLiteral("|-") + separators.join(QStringLiteral("-|-")) + QStringLiteral("-|"));
    for (const QStringList &row : rows)
        lines.append(line(row));
    return lines.join(QLatin1Char('\n'));
}

InlineHorizontalScrollView::InlineHorizontalScrollView(QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    // The content keeps the size applyContent gives it; fitted to the viewport instead, a wide
    // table would have nothing to scroll.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewportMargins(0, 0, 0, 0);
    setContentsMargins(0, 0, 0, 0);
    setAlignment(Qt::AlignLeading | Qt::AlignTop);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Compares the content's ideal width with the viewport, not with the scroll bar's current state.
// For content 401 wide, a viewport of 400 reserves space (400.5 < 401) and one of 401 does not.
// While the strip is hidden or a width is zero the stored answer is returned unchanged; without
// content it is reset to false.
bool InlineHorizontalScrollView::reservesScrollerSpace() const
{
    QWidget *document = widget();
    if (!document || !horizontalScrollBar()) {
        m_lastReservedScrollerSpace = false;
        return false;
    }
    const double d = document->sizeHint().width();
    const double v = viewport()->width();
    if (d > 0 && v > 0 && isVisible())
        m_lastReservedScrollerSpace = v + 0.5 < d;
    return m_lastReservedScrollerSpace;
}

int InlineHorizontalScrollView::horizontalScrollerHeight() const
{
    const QScrollBar *bar = horizontalScrollBar();
    if (bar && bar->isVisible() && bar->height() > 0)
        return bar->height();
    // The style's extent stands in while the bar is hidden, so the height can be worked out before
    // the bar first appears.
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

int InlineHorizontalScrollView::intrinsicHeight() const
{
    const QWidget *document = widget();
    const int content = document ? document->sizeHint().height() : 0;
    return content + (reservesScrollerSpace() ? horizontalScrollerHeight() : 0);
}

// A width of 0 keeps a wide table from forcing the message wider; the Expanding policy takes
// whatever width is offered.
QSize InlineHorizontalScrollView::sizeHint() const { return QSize(0, intrinsicHeight()); }

QSize InlineHorizontalScrollView::minimumSizeHint() const { return QSize(0, intrinsicHeight()); }

void InlineHorizontalScrollView::tile()
{
    const QSize size(0, intrinsicHeight());
    // updateGeometry can lead to another resize and so back here; comparing with the cached size
    // ends that cycle once the height settles. The cache starts empty, which differs from any
    // size, so the first pass publishes.
    if (m_cachedIntrinsicContentSize != size) {
        m_cachedIntrinsicContentSize = size;
        updateGeometry();
    }
}

void InlineHorizontalScrollView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    tile();
}

InlineHorizontalScrollContainer::InlineHorizontalScrollContainer(QWidget *content, QWidget *parent)
    : InlineHorizontalScrollView(parent)
{
    applyContent(content);
}

// Content must be fully styled before the call, because its size is taken from the size hint here.
// A different widget replaces the old one, which QScrollArea::setWidget deletes; passing the
// current widget again only refits it.
void InlineHorizontalScrollContainer::applyContent(QWidget *content)
{
    content->move(0, 0);
    content->resize(content->sizeHint());
    if (widget() != content) {
        setWidget(content);
        content->setAutoFillBackground(false); // setWidget turns it on: the message shows round the plate
    }
    updateGeometry();
}

MarkdownTableView::MarkdownTableView(const MarkdownTable &table, QWidget *parent) : QWidget(parent)
{
    // Emoji no installed font has are left out of the cells before the columns are padded.
    MarkdownTable shown = table;
    for (QString &header : shown.headers)
        header = EmojiFallback::drawable(header);
    for (QStringList &row : shown.rows)
        for (QString &cell : row)
            cell = EmojiFallback::drawable(cell);
    m_label = new TableTextLabel(tableText(shown));
    // Without an explicit plain format QLabel guesses, and cell text that looks like markup could
    // be rendered as rich text.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(false);
    m_label->setTextInteractionFlags(Qt::NoTextInteraction);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12); // the callout text style
    m_label->setFont(mono);
    m_label->setContentsMargins(10, 8, 10, 8);
    m_label->setAutoFillBackground(false);
    QPalette ink = m_label->palette();
    ink.setColor(QPalette::WindowText, SystemColors::primaryText());
    m_label->setPalette(ink);
    // The strip measures the label during construction, so the font and margins have to be set
    // above this line.
    m_strip = new InlineHorizontalScrollContainer(m_label, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_strip);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

} // namespace quorvel
