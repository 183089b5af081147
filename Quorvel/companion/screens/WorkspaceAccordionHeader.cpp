/*
 * Draws a section's header as one large button: the chip, title and count are child widgets, while
 * the chevron and the hover fill are painted. A click flips m_expanded, starts the chevron's turn
 * and emits toggled() with the new state; the header does not touch the section's body itself.
 * Hovering runs through m_motion, and paintEvent() passes its progress on to the underlay that
 * paints the fill.
 */
#include "Quorvel/companion/screens/WorkspaceAccordionHeader.h"

#include "Quorvel/companion/screens/PageScaffold.h"
#include "shared/ui-kit/Avatar.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/ShadowUnderlay.h"
#include "shared/ui-kit/Surfaces.h"
#include "shared/ui-kit/SymbolGlyph.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quorvel {

namespace {

constexpr QRgb accordionHoverFill = qRgb(0x31, 0x34, 0x50);
// Room at the right end kept for the chevron, which the header draws itself so it can turn.
constexpr int chevronRoom = 16;
// How far the hover fill reaches past the header's row, which keeps its place in the section.
constexpr QMargins hoverFillReach(8, 4, 8, 4);

// Blends channel by channel, so 0.5 lies halfway between the two colours. The fraction is clamped
// because one outside 0 to 1 could push a channel out of the range fromRgbF() accepts.
QColor mixColours(QColor from, QColor to, double fraction)
{
    const float t = float(std::clamp(fraction, 0.0, 1.0));
    const auto mix = [t](float a, float b) { return a + (b - a) * t; };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()));
}

} // namespace

// The ticker's condition reads m_turn, which is declared, and so built, before m_frames.
WorkspaceAccordionHeader::WorkspaceAccordionHeader(const QString &title, const QString &icon, int count, QRgb accent,
                                                   bool expanded, QWidget *parent)
    : QAbstractButton(parent)
    , m_expanded(expanded)
    , m_turn(expanded ? 0 : -90)
    , m_frames(new FrameTicker(this, [this] { return !m_turn.isSettled(); }))
    , m_motion(this)
{
    setObjectName(QStringLiteral("AccordionHeader"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(title);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new IconChip(icon, Theme::color(accent), 32));
    auto *name = plainLabel(title, Theme::Fonts::headline, Theme::Colors::textPrimary);
    name->setWordWrap(false);
    row->addWidget(name);
    auto *badge = new Badge(QString::number(count), std::nullopt, Theme::color(accent), Badge::Style::soft);
    badge->setObjectName(QStringLiteral("CountBadge"));
    badge->setProperty("count", count);
    row->addWidget(badge);
    row->addStretch(1);
    // Holds 8 + 16 = 24 pixels free at the right: a gap, then the square the chevron is painted
    // in.
    row->addSpacing(8 + chevronRoom);
    // Lets presses and hovering over the chip, title or badge reach the button. It runs after the
    // row is filled, as a child added later would catch the mouse itself.
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_hoverFill = new ShadowUnderlay(
        this, [] { return hoverFillReach; },
        [this](QPainter &painter) {
            const double hovered = std::clamp(hover(), 0.0, 1.0);
            if (hovered <= 0)
                return;
            painter.setRenderHint(QPainter::Antialiasing);
            // At full hover the fill is half opaque; on the way there its opacity grows with the
            // hover.
            painter.fillPath(roundedRectPath(QRectF(rect().marginsAdded(hoverFillReach)), Theme::Radius::sm),
                             Theme::color(accordionHoverFill, 0.5 * hovered));
        });
    // The open state is the header's own and not the button's checked state, so it changes only
    // here.
    connect(this, &QAbstractButton::clicked, this, [this] {
        m_expanded = !m_expanded;
        transition(m_turn, m_expanded ? 0 : -90, KitTiming::from(Theme::Motion::gentle));
        // The ticker runs until the turn settles, so a new turn has to start it again.
        m_frames->kick();
        emit toggled(m_expanded);
    });
}

QRgb WorkspaceAccordionHeader::chevronColour() const
{
    return mixColours(QColor(Theme::Colors::textTertiary), QColor(Theme::Colors::textSecondary), hover()).rgb();
}

void WorkspaceAccordionHeader::enterEvent(QEnterEvent *event)
{
    m_motion.setHovering(true);
    update();
    QAbstractButton::enterEvent(event);
}

void WorkspaceAccordionHeader::leaveEvent(QEvent *event)
{
    m_motion.setHovering(false);
    update();
    QAbstractButton::leaveEvent(event);
}

void WorkspaceAccordionHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The fill belongs to the underlay, which this paint does not redraw. It is refreshed only
    // when the hover has changed since the last paint, not on each frame of the chevron's turn.
    if (const double hovered = std::clamp(hover(), 0.0, 1.0); hovered != m_hoverFillDrawn) {
        m_hoverFillDrawn = hovered;
        m_hoverFill->refresh();
    }
    painter.setPen(QColor(chevronColour()));
    painter.setFont(Theme::font({12, QFont::DemiBold}));
    // Moving the origin to the chevron's centre first makes it turn on the spot. In a header 300
    // wide and 32 high that is (292, 16), and -90 degrees turns the downward glyph to point right.
    painter.translate(width() - chevronRoom / 2.0, height() / 2.0);
    painter.rotate(chevronAngle());
    const double half = chevronRoom / 2.0;
    painter.drawText(QRectF(-half, -half, 2 * half, 2 * half), Qt::AlignCenter,
                     symbolGlyph(QStringLiteral("chevron.down")));
}

} // namespace quorvel
