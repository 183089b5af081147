#include "Quorvel/companion/shell/SidebarRows.h"

#include "Quorvel/companion/screens/ScreenText.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace quorvel {

namespace {

constexpr int rowHeight = 28;

void connectAction(QAbstractButton *button, std::function<void()> action)
{
    QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] {
        if (action)
            action();
    });
}

void fillRounded(QPainter &painter, const QRectF &box, double radius, const QColor &colour)
{
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    painter.fillPath(shape, colour);
}

} // namespace

SidebarDestinationRow::SidebarDestinationRow(QString title, QString icon, bool isSelected,
                                             std::function<void()> onSelect, QWidget *parent)
    : HoverTrackingButton(parent), m_title(std::move(title)), m_icon(std::move(icon)), m_isSelected(isSelected)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(m_title);
    connectAction(this, std::move(onSelect));
}

QRgb SidebarDestinationRow::foreground() const
{
    return m_isSelected || isHovering() ? Theme::Colors::textPrimary : Theme::Colors::textSecondary;
}

QSize SidebarDestinationRow::sizeHint() const { return {180, rowHeight}; }

void SidebarDestinationRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_isSelected)
        fillRounded(painter, box, Theme::Radius::sm, Theme::color(Theme::Colors::surfaceHover));
    else if (isHovering())
        fillRounded(painter, box, Theme::Radius::sm, Theme::color(Theme::Colors::surfaceHover, 0.5));
    const QColor colour = Theme::color(foreground());
    painter.setPen(colour);
    const int inset = int(Theme::Spacing::sm);
    const QRect symbolBox(inset, 0, 18, height());
    painter.setFont(Theme::font(Theme::Fonts::body));
    painter.drawText(symbolBox, Qt::AlignCenter, symbolGlyph(m_icon));
    const QRect textBox(symbolBox.right() + inset, 0, width() - symbolBox.right() - 2 * inset, height());
    const QString shown = painter.fontMetrics().elidedText(m_title, Qt::ElideRight, textBox.width());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
}

SidebarSectionHeaderLabel::SidebarSectionHeaderLabel(QString title, bool isExpanded, std::function<void()> toggle,
                                                     QWidget *parent)
    : HoverTrackingButton(parent), m_title(std::move(title)), m_isExpanded(isExpanded)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(m_title);
    connectAction(this, std::move(toggle));
}

QSize SidebarSectionHeaderLabel::sizeHint() const
{
    return {180, QFontMetrics(Theme::font(Theme::Fonts::overline)).height() + 2 * int(Theme::Spacing::xxs)};
}

void SidebarSectionHeaderLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isHovering())
        fillRounded(painter, QRectF(rect()), Theme::Radius::sm, Theme::color(Theme::Colors::surfaceHover, 0.5));
    const QColor colour = Theme::color(isHovering() ? Theme::Colors::textSecondary : Theme::Colors::textTertiary);
    painter.setPen(colour);
    QFont font = Theme::font(Theme::Fonts::overline);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
    painter.setFont(font);
    const int side = int(Theme::Spacing::xs);
    const QRect textBox = rect().adjusted(side, 0, -side - 14, 0);
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, uppercaseSectionText(m_title));
    // The chevron turns a quarter to the left while the section is closed.
    QFont chevronFont = painter.font();
    chevronFont.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    chevronFont.setPointSizeF(9);
    chevronFont.setWeight(QFont::DemiBold);
    painter.setFont(chevronFont);
    painter.translate(width() - side - 6, height() / 2.0);
    painter.rotate(m_isExpanded ? 0 : -90);
    painter.drawText(QRectF(-6, -6, 12, 12), Qt::AlignCenter, symbolGlyph(QStringLiteral("chevron.down")));
}

SidebarBrandFooter::SidebarBrandFooter(std::function<void()> onTap, QWidget *parent) : HoverTrackingButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Quorvel"));
    connectAction(this, std::move(onTap));
}

QSize SidebarBrandFooter::sizeHint() const
{
    const int lines = QFontMetrics(Theme::font(Theme::Fonts::caption)).height() + 1
        + QFontMetrics(Theme::font(Theme::Fonts::footnote)).height();
    return {200, lines + 2 * int(Theme::Spacing::md)};
}

void SidebarBrandFooter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::color(Theme::Colors::surface));
    if (isHovering())
        painter.fillRect(rect(), Theme::color(Theme::Colors::surfaceHover, 0.55));
    const int pad = int(Theme::Spacing::md);
    QFont symbolFont = Theme::font(Theme::Fonts::body);
    symbolFont.setPointSizeF(13);
    symbolFont.setWeight(QFont::DemiBold);
    painter.setFont(symbolFont);
    painter.setPen(Theme::color(Theme::Colors::accent));
    const QRect symbolBox(pad, 0, 18, height());
    painter.drawText(symbolBox, Qt::AlignCenter, symbolGlyph(QStringLiteral("wand.and.stars")));
    const int textLeft = symbolBox.right() + int(Theme::Spacing::sm);
    const QFont caption = Theme::font(Theme::Fonts::caption);
    const QFont footnote = Theme::font(Theme::Fonts::footnote);
    const int captionHeight = QFontMetrics(caption).height();
    painter.setFont(caption);
    painter.setPen(Theme::color(isHovering() ? Theme::Colors::textPrimary : Theme::Colors::textSecondary));
    painter.drawText(QRect(textLeft, pad, width() - textLeft - pad, captionHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Quorvel"));
    painter.setFont(footnote);
    painter.setPen(Theme::color(Theme::Colors::textTertiary));
    painter.drawText(QRect(textLeft, pad + captionHeight + 1, width() - textLeft - pad, QFontMetrics(footnote).height()),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Final Cut Pro"));
}

} // namespace quorvel
