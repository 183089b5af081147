/*
 * Paints the sidebar's buttons by hand: destination rows, section headers and the brand footer.
 * Enter and leave events set the hovering flag of a button's ButtonMotion, and painting reads the
 * resulting hover() value to mix colours, so a highlight can be drawn part-way. Clicks go through
 * connectAction to the callback given at construction; the buttons change no application state
 * themselves. Selection and expansion are fixed when a button is made, and the owner makes a new
 * one to show another state.
 */
#include "Quorvel/companion/shell/SidebarRows.h"

#include "Quorvel/companion/screens/ScreenText.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/Theme.h"

#include <QPainter>

#include <algorithm>
#include <QPainterPath>

namespace quorvel {

namespace {

// The rows have a Fixed vertical policy, so this is their exact height and not just a wish.
constexpr int rowHeight = 28;

// The button is the connection's context, so the callback is released with it. An empty callback
// makes the button do nothing, where calling it would throw std::bad_function_call.
void connectAction(QAbstractButton *button, std::function<void()> action)
{
    QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] {
        if (action)
            action();
    });
}

void fillRounded(QPainter &painter, const QRectF &box, double radius, const QColor &colour)
{
    painter.fillPath(roundedRectPath(box, radius), colour);
}

// `from` moved towards `to` by `fraction` (0 to 1), alpha too.
QColor blend(QColor from, QColor to, double fraction)
{
    // Clamping keeps a hover value outside 0 to 1 from running past either colour. A channel going
    // from 0.2 to 0.6 at fraction 0.25 comes out as 0.3.
    const double t = std::clamp(fraction, 0.0, 1.0);
    const auto mix = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                            mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
}

} // namespace

SidebarDestinationRow::SidebarDestinationRow(QString title, QString icon, bool isSelected,
                                             std::function<void()> onSelect, QWidget *parent)
    : HoverTrackingButton(parent)
    , m_title(std::move(title))
    , m_icon(std::move(icon))
    , m_isSelected(isSelected)
    , m_motion(this)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(m_title);
    connectAction(this, std::move(onSelect));
}

// A selected row ignores the hover and stays at the primary text colour. Otherwise the colour
// slides from secondary to primary with hover(): 0 gives the first, 1 the second. rgb() returns it
// fully opaque.
QRgb SidebarDestinationRow::foreground() const
{
    if (m_isSelected)
        return Theme::Colors::textPrimary;
    return blend(QColor(Theme::Colors::textSecondary), QColor(Theme::Colors::textPrimary), hover()).rgb();
}

// The base class still gets the event; m_motion is what hover(), and through it foreground(),
// reads.
void SidebarDestinationRow::enterEvent(QEnterEvent *event)
{
    HoverTrackingButton::enterEvent(event);
    m_motion.setHovering(true);
}

void SidebarDestinationRow::leaveEvent(QEvent *event)
{
    HoverTrackingButton::leaveEvent(event);
    m_motion.setHovering(false);
}

QSize SidebarDestinationRow::sizeHint() const { return {180, rowHeight}; }

void SidebarDestinationRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel is taken off each side, so a row 28 high is filled from 0.5 to 27.5 and the
    // smoothed corners stay inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Hovering only lightens the text; the fill marks the selection alone.
    if (m_isSelected)
        fillRounded(painter, box, Theme::Radius::sm, Theme::color(Theme::Colors::surfaceHover));
    const QColor colour = Theme::color(foreground());
    painter.setPen(colour);
    const int inset = int(Theme::Spacing::sm);
    const QRect symbolBox(inset, 0, 18, height());
    painter.setFont(Theme::font(Theme::Fonts::body));
    painter.drawText(symbolBox, Qt::AlignCenter, symbolGlyph(m_icon));
    // QRect::right() is the last column inside the box, left + width - 1. With an inset of 8, say,
    // the symbol ends at 25 and the text starts at 33; in a row 228 wide it gets 228 - 25 - 16 =
    // 187 and stops at 220, leaving the same 8 free on the right.
    const QRect textBox(symbolBox.right() + inset, 0, width() - symbolBox.right() - 2 * inset, height());
    // The metrics are those of the font set on the painter above, so the font must be set before
    // the title is cut.
    const QString shown = painter.fontMetrics().elidedText(m_title, Qt::ElideRight, textBox.width());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
}

// The chevron starts at rest at the angle of its state; only turnFrom() makes it move. The ticker
// is asked to go on for as long as the turn has not settled.
SidebarSectionHeaderLabel::SidebarSectionHeaderLabel(QString title, bool isExpanded, std::function<void()> toggle,
                                                     QWidget *parent)
    : HoverTrackingButton(parent)
    , m_title(std::move(title))
    , m_isExpanded(isExpanded)
    , m_motion(this)
    , m_turn(isExpanded ? 0 : -90)
    , m_turnFrames(new FrameTicker(this, [this] { return !m_turn.isSettled(); }))
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(m_title);
    connectAction(this, std::move(toggle));
}

// The start angle is set first, then the target, and the ticker is kicked last, when there is a
// turn for it to follow. If a section is reopened while its chevron is at -40 on the way to -90,
// the new header takes -40 and turns back to 0.
void SidebarSectionHeaderLabel::turnFrom(double angle)
{
    m_turn.set(angle);
    transition(m_turn, m_isExpanded ? 0 : -90, KitTiming::from(Theme::Motion::gentle));
    m_turnFrames->kick();
}

void SidebarSectionHeaderLabel::enterEvent(QEnterEvent *event)
{
    HoverTrackingButton::enterEvent(event);
    m_motion.setHovering(true);
}

void SidebarSectionHeaderLabel::leaveEvent(QEvent *event)
{
    HoverTrackingButton::leaveEvent(event);
    m_motion.setHovering(false);
}

QSize SidebarSectionHeaderLabel::sizeHint() const
{
    // The height follows the font, so a larger overline style makes the header taller: a line
    // height of 14 with a spacing of 2 would give 18.
    return {180, QFontMetrics(Theme::font(Theme::Fonts::overline)).height() + 2 * int(Theme::Spacing::xxs)};
}

void SidebarSectionHeaderLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The clamped value serves both the text colour and the fill's alpha; half-way through the
    // hover the fill is at 0.25, and at 0 it is not drawn.
    const double hovered = std::clamp(hover(), 0.0, 1.0);
    if (hovered > 0)
        fillRounded(painter, QRectF(rect()), Theme::Radius::sm, Theme::color(Theme::Colors::surfaceHover, 0.5 * hovered));
    const QColor colour = blend(QColor(Theme::Colors::textTertiary), QColor(Theme::Colors::textSecondary), hovered);
    painter.setPen(colour);
    QFont font = Theme::font(Theme::Fonts::overline);
    // The spacing is set on a local copy, so other users of the overline font are not affected.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
    painter.setFont(font);
    const int side = int(Theme::Spacing::xs);
    // The 14 on the right belong to the chevron. Its box is 12 wide and ends at width - side, so 2
    // remain between it and the text.
    const QRect textBox = rect().adjusted(side, 0, -side - 14, 0);
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, uppercaseSectionText(m_title));
    // The chevron turns a quarter to the left while the section is closed.
    painter.setFont(Theme::font({9, QFont::DemiBold}));
    // The origin moves to the chevron's centre before the rotation, so the symbol, drawn in a box
    // from -6 to 6, turns on the spot. At -90 it points right. Later drawing would be turned too,
    // so this stays the last step.
    painter.translate(width() - side - 6, height() / 2.0);
    painter.rotate(chevronAngle());
    painter.drawText(QRectF(-6, -6, 12, 12), Qt::AlignCenter, symbolGlyph(QStringLiteral("chevron.down")));
}

SidebarBrandFooter::SidebarBrandFooter(std::function<void()> onTap, QWidget *parent)
    : HoverTrackingButton(parent), m_motion(this)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Quorvel"));
    connectAction(this, std::move(onTap));
}

void SidebarBrandFooter::enterEvent(QEnterEvent *event)
{
    HoverTrackingButton::enterEvent(event);
    m_motion.setHovering(true);
}

void SidebarBrandFooter::leaveEvent(QEvent *event)
{
    HoverTrackingButton::leaveEvent(event);
    m_motion.setHovering(false);
}

QSize SidebarBrandFooter::sizeHint() const
{
    // This sum must match what paintEvent lays out: padding, caption, a gap of 1, footnote,
    // padding. With line heights of 15 and 13 and a padding of 12 it is 29 + 24 = 53; the second
    // line is then painted from 28 to 41, which leaves 12 below.
    const int lines = QFontMetrics(Theme::font(Theme::Fonts::caption)).height() + 1
        + QFontMetrics(Theme::font(Theme::Fonts::footnote)).height();
    return {200, lines + 2 * int(Theme::Spacing::md)};
}

void SidebarBrandFooter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The plain surface goes down first, because the hover fill is translucent, at most 0.55, and
    // needs a known colour beneath it.
    painter.fillRect(rect(), Theme::color(Theme::Colors::surface));
    const double hovered = std::clamp(hover(), 0.0, 1.0);
    if (hovered > 0)
        painter.fillRect(rect(), Theme::color(Theme::Colors::surfaceHover, 0.55 * hovered));
    const int pad = int(Theme::Spacing::md);
    painter.setFont(Theme::font({13, QFont::DemiBold}));
    painter.setPen(Theme::color(Theme::Colors::accent));
    const QRect symbolBox(pad, 0, 18, height());
    // The symbol is centred over the full height, while the two lines of text are placed from the
    // top padding down.
    painter.drawText(symbolBox, Qt::AlignCenter, symbolGlyph(QStringLiteral("wand.and.stars")));
    const int textLeft = symbolBox.right() + int(Theme::Spacing::sm);
    const QFont caption = Theme::font(Theme::Fonts::caption);
    const QFont footnote = Theme::font(Theme::Fonts::footnote);
    const int captionHeight = QFontMetrics(caption).height();
    painter.setFont(caption);
    painter.setPen(blend(QColor(Theme::Colors::textSecondary), QColor(Theme::Colors::textPrimary), hovered));
    painter.drawText(QRect(textLeft, pad, width() - textLeft - pad, captionHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Quorvel"));
    painter.setFont(footnote);
    painter.setPen(Theme::color(Theme::Colors::textTertiary));
    // The footnote starts where the caption's box ends, plus the gap of 1 that sizeHint() also
    // counts.
    painter.drawText(QRect(textLeft, pad + captionHeight + 1, width() - textLeft - pad, QFontMetrics(footnote).height()),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Final Cut Pro"));
}

} // namespace quorvel
