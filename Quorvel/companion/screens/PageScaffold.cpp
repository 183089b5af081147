/*
 * Lays pages out as one scrolling column and builds the labels, rows and panels they share.
 * PageContent makes the column and hands it to PageScaffold, which inserts widgets ahead of a
 * stretch that stays the last item from construction on; the add and clear methods all count on
 * that position. The label helpers end in stylePlainLabel, so text format, font and colour are set
 * in one place. The row helpers return widgets without a parent, for the caller to put in a
 * layout.
 */
#include "Quorvel/companion/screens/PageScaffold.h"

#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/SpinnerView.h"
#include "shared/ui-kit/Surfaces.h"
#include "shared/ui-kit/WrappingLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

// The page's background, whose column keeps the page's padding and grows its trailing margin
// once the window is wider than a page, so that the column stays at the leading edge at most
// PageScaffold::maximumWidth wide.
class PageContent : public QWidget {
public:
    PageContent()
    {
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, Theme::color(Theme::Colors::background));
        setPalette(palette);
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(margin, margin, margin, margin);
        m_column->setSpacing(int(Theme::Spacing::xxl));
        m_column->addStretch(1);
    }

    QVBoxLayout *column() const { return m_column; }

protected:
    // Puts the surplus width into the right margin: a content width of 1340, 100 beyond
    // maximumWidth, gives margin + 100 on the right and leaves the column as wide as at 1240. The
    // margins are touched only when the value changes, which spares needless layout work on
    // height-only resizes.
    void resizeEvent(QResizeEvent *event) override
    {
        const int beyond = std::max(0, width() - PageScaffold::maximumWidth);
        if (m_column->contentsMargins().right() != margin + beyond)
            m_column->setContentsMargins(margin, margin, margin + beyond, margin);
        QWidget::resizeEvent(event);
    }

private:
    static constexpr int margin = int(Theme::Spacing::page);
    QVBoxLayout *m_column;
};

} // namespace

PageScaffold::PageScaffold(QWidget *parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // The page scrolls without showing a scroll bar; a snapshot, which captures the whole page
    // at its own height, has none take the place of its content either.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new PageContent;
    m_column = content->column();
    setWidget(content);
}

// count() - 1 is the index of the trailing stretch, so the widget lands after earlier content and
// before the stretch. With two widgets present count() is 3 and the new one goes in at 2.
void PageScaffold::addContent(QWidget *widget) { m_column->insertWidget(m_column->count() - 1, widget); }

void PageScaffold::addFillingContent(QWidget *widget)
{
    // The insertion pushes the stretch to the new last index, where its factor then drops to 0;
    // left at 1 it would split the spare height with the block.
    m_column->insertWidget(m_column->count() - 1, widget, 1);
    m_column->setStretch(m_column->count() - 1, 0);
}

void PageScaffold::clearContent()
{
    while (m_column->count() > 1) {
        QLayoutItem *item = m_column->takeAt(0);
        // Detached now, deleted later: the press that asked for the rebuild may still be on
        // the stack of one of these widgets.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    // Only the stretch is left, at index 0. An earlier addFillingContent may have set its factor
    // to 0, so it is restored for the next build.
    m_column->setStretch(0, 1);
}

QLabel *plainLabel(const QString &text, const Theme::FontToken &font, QRgb colour, QWidget *parent)
{
    return stylePlainLabel(new QLabel(parent), text, font, colour);
}

QLabel *wrappingLabel(const QString &text, const Theme::FontToken &font, QRgb colour, QWidget *parent)
{
    return stylePlainLabel(new WrappingLabel(QString(), Qt::PlainText, parent), text, font, colour);
}

QLabel *stylePlainLabel(QLabel *label, const QString &text, const Theme::FontToken &font, QRgb colour)
{
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    // Wrapping is the default here; callers that want a single line turn it off on the label they
    // get back.
    label->setWordWrap(true);
    label->setFont(Theme::font(font));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::color(colour));
    label->setPalette(palette);
    // Inside a button a label would otherwise take the button's text role.
    label->setForegroundRole(QPalette::WindowText);
    return label;
}

QWidget *dividedRows(const QList<QWidget *> &rows)
{
    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (int i = 0; i < rows.size(); ++i) {
        if (i > 0)
            column->addWidget(new HairlineDivider(Theme::color(Theme::Colors::border)));
        column->addWidget(rows[i]);
    }
    return list;
}

QWidget *smallProgressIndicator()
{
    return new SpinnerView(16, Theme::color(Theme::Colors::textSecondary));
}

QWidget *busyRow(const QString &text, const Theme::FontToken &font, QRgb colour, int verticalPadding)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, verticalPadding, 0, verticalPadding);
    layout->setSpacing(8);
    layout->addWidget(smallProgressIndicator());
    layout->addWidget(plainLabel(text, font, colour), 1);
    return row;
}

QWidget *sectionWithFooter(QWidget *box, const QString &footer)
{
    auto *framed = new QWidget;
    auto *stack = new QVBoxLayout(framed);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    stack->addWidget(box);
    auto *words = plainLabel(footer, Theme::Fonts::caption, Theme::Colors::textTertiary);
    words->setObjectName(QStringLiteral("SectionFooter"));
    stack->addWidget(words);
    return framed;
}

void paintTintedPanel(QWidget &widget, QColor tint, QColor border, bool onSurface)
{
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(widget.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = roundedRectPath(box, Theme::Radius::lg);
    if (onSurface)
        painter.fillPath(shape, Theme::color(Theme::Colors::surface));
    // The gradient ends at the middle: on a widget 200 wide it runs from x 0.5 to 100, from the
    // tint at 12% opacity to nothing, and stays clear beyond. An alpha already in `tint` is
    // replaced.
    QLinearGradient gradient(box.topLeft(), QPointF(box.center().x(), box.top()));
    tint.setAlphaF(0.12);
    gradient.setColorAt(0, tint);
    gradient.setColorAt(1, Qt::transparent);
    painter.fillPath(shape, gradient);
    painter.setPen(QPen(border, Theme::Layout::hairline));
    painter.drawPath(shape);
}

} // namespace quorvel
