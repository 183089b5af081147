/*
 * Turns a Markdown string into a column of Qt widgets, one per block. setText stores the string
 * and rebuild does the rest: it empties the column, runs parseBlocks over the stored text and
 * builds each block's widget, mostly from a plain or an inline label. Clicks on links in inline
 * labels come back through activateLink, which hands absolute addresses to m_opener. The
 * constructor has to install the layout before the first setText, as rebuild takes it for granted.
 */
#include "shared/ui-kit/MarkdownView.h"

#include "shared/ui-kit/MarkdownInline.h"
#include "shared/ui-kit/Surfaces.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/Theme.h"
#include "shared/ui-kit/WrappingLabel.h"
#include "platform/desktop/DesktopWorkspace.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvel {

namespace {

using namespace MarkdownBlocks;

void setTextColour(QWidget *widget, QRgb colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, QColor(colour));
    palette.setColor(QPalette::Text, QColor(colour));
    palette.setColor(QPalette::Link, QColor(Theme::Colors::accent));
    widget->setPalette(palette);
}

QLabel *marker(const QString &text, const QFont &font, QRgb colour)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setTextColour(label, colour);
    label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return label;
}

// A bullet's dot: a circle 5 across in the tertiary text colour whose line 4 above its bottom
// edge sits on the first baseline of the text beside it.
class BulletDot : public QWidget {
public:
    explicit BulletDot(const QFont &textFont)
    {
        m_top = QFontMetrics(textFont).ascent() - (diameter - 4);
        setFixedSize(int(diameter), m_top + int(diameter));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(Theme::Colors::textTertiary));
        painter.drawEllipse(QRectF(0, m_top, diameter, diameter));
    }

private:
    static constexpr double diameter = 5;
    int m_top = 0;
};

// The lead keeps its own width and the body takes the rest. topPadding is applied below as well as
// above. The layout makes both widgets children of the container, so deleting the container frees
// them.
QWidget *row(QWidget *lead, QWidget *body, double spacing, double topPadding = 0)
{
    auto *container = new QWidget;
    auto *layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, int(topPadding), 0, int(topPadding));
    layout->setSpacing(int(spacing));
    layout->addWidget(lead, 0, Qt::AlignTop);
    layout->addWidget(body, 1);
    return container;
}

QWidget *padded(QWidget *widget, double top, double bottom = 0)
{
    auto *container = new QWidget;
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, int(top), 0, int(bottom));
    layout->addWidget(widget);
    return container;
}

} // namespace

MarkdownView::MarkdownView(const QString &text, QWidget *parent) : QWidget(parent)
{
    m_opener = [](const QUrl &url) { DesktopWorkspace::openURL(url); };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    layout->setAlignment(Qt::AlignTop);
    setText(text);
}

void MarkdownView::setText(const QString &text)
{
    m_text = text;
    rebuild();
}

void MarkdownView::activateLink(const QString &link)
{
    // Any address the text links to opens, as the system opens it; a relative one, with no page
    // to resolve it against, names nothing to open.
    const QUrl url(link, QUrl::StrictMode);
    // An address without a scheme, such as docs/page, counts as relative and is dropped, and so is
    // one that strict parsing rejects. An empty opener makes clicks do nothing.
    if (url.isValid() && !url.isRelative() && m_opener)
        m_opener(url);
}

// The pre-wrap span keeps runs of spaces that rich text would otherwise collapse. Only the
// rendered form goes into the rich-text label, not the raw source.
QLabel *MarkdownView::inlineLabel(const QString &text, QRgb colour, bool italic)
{
    // Long lines wrap, a word longer than the column too, and are never cut.
    auto *label = new WrappingLabel(QStringLiteral("<span style=\"white-space: pre-wrap\">") + MarkdownInline::render(text, {true, true})
                                        + QStringLiteral("</span>"),
                                    Qt::RichText);
    // With this on, QLabel would open links itself and not emit linkActivated, bypassing
    // activateLink and m_opener.
    label->setOpenExternalLinks(false);
    QFont font = Theme::font(Theme::Fonts::body);
    font.setItalic(italic);
    label->setFont(font);
    setTextColour(label, colour);
    connect(label, &QLabel::linkActivated, this, &MarkdownView::activateLink);
    return label;
}

QLabel *MarkdownView::plainLabel(const QString &text, const QFont &font, QRgb colour)
{
    auto *label = new WrappingLabel(text, Qt::PlainText);
    label->setFont(font);
    setTextColour(label, colour);
    return label;
}

void MarkdownView::rebuild()
{
    auto *column = static_cast<QVBoxLayout *>(layout());
    // takeAt gives up the item but deletes neither it nor its widget, so both are deleted here,
    // the widget first because the item is what leads to it. The loop ends when takeAt returns
    // null on the empty column.
    while (QLayoutItem *item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    using namespace Theme;
    for (const Block &block : parseBlocks(m_text)) {
        // Each alternative of the block gets its own instance of the lambda with just its branch
        // compiled in. The stated return type is needed because the branches yield QLabel and
        // QWidget pointers, and std::visit wants one type for all. The last else takes whatever
        // the branches above don't name, so a new block type would be drawn as a divider without a
        // compile error.
        QWidget *widget = std::visit(
            [&](const auto &b) -> QWidget * {
                using T = std::decay_t<decltype(b)>;
                if constexpr (std::is_same_v<T, H1>) {
                    return padded(plainLabel(b.text, Theme::font(Fonts::title), Colors::textPrimary), 4);
                } else if constexpr (std::is_same_v<T, H2>) {
                    return padded(plainLabel(b.text, Theme::font(Fonts::headline), Colors::textPrimary), 4);
                } else if constexpr (std::is_same_v<T, H3>) {
                    return padded(plainLabel(b.text, Theme::font(Fonts::subheadline), Colors::textSecondary), 2);
                } else if constexpr (std::is_same_v<T, Paragraph>) {
                    return inlineLabel(b.text, Colors::textSecondary);
                } else if constexpr (std::is_same_v<T, Bullet>) {
                    return row(new BulletDot(Theme::font(Fonts::body)), inlineLabel(b.text, Colors::textSecondary),
                               Spacing::sm);
                } else if constexpr (std::is_same_v<T, Check>) {
                    return row(marker(symbolGlyph(b.done ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle")),
                                      Theme::font({13, QFont::Normal}), b.done ? Colors::success : Colors::textTertiary),
                               inlineLabel(b.text, b.done ? Colors::textSecondary : Colors::textTertiary), 8);
                } else if constexpr (std::is_same_v<T, Number>) {
                    return row(marker(QString::number(b.number) + QLatin1Char('.'), Theme::font(Fonts::bodyMedium), Colors::accent),
                               inlineLabel(b.text, Colors::textSecondary), 8);
                } else if constexpr (std::is_same_v<T, Quote>) {
                    auto *bar = new QFrame;
                    bar->setFixedWidth(3);
                    bar->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;")
                                           .arg(QColor(Colors::accent).name()));
                    auto *quote = row(bar, inlineLabel(b.text, Colors::textTertiary, true), Spacing::md, 2);
                    // row aligned the bar to the top, which would hold it to its own height hint;
                    // without an alignment it stretches to the full height of the quote. The cast
                    // relies on row installing a QHBoxLayout.
                    static_cast<QHBoxLayout *>(quote->layout())->setAlignment(bar, Qt::Alignment());
                    return quote;
                } else if constexpr (std::is_same_v<T, Code>) {
                    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
                    mono.setPixelSize(12);
                    auto *code = plainLabel(b.text, mono, Colors::textSecondary);
                    // The selector in the style sheet below matches this name, so the two must
                    // change together.
                    code->setObjectName(QStringLiteral("code"));
                    // The border is drawn inside the box: the text stands 12 from its outer edge.
                    code->setMargin(int(Spacing::md) - int(Layout::hairline));
                    code->setStyleSheet(QStringLiteral("QLabel#code { background: %1; border: 1px solid %2; border-radius: %3px; }")
                                            .arg(QColor(Colors::background).name(), QColor(Colors::border).name())
                                            .arg(Radius::sm));
                    return code;
                } else {
                    return padded(new HairlineDivider(QColor(Colors::border)), 4, 4);
                }
            },
            block);
        column->addWidget(widget);
    }
}

} // namespace quorvel
