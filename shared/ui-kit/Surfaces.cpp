/*
 * Builds the panels, tiles, headers and separators that pages are made of, and paints them by hand
 * from Theme values. A surface's whole look hangs on one number, its lift: setRaised() moves it,
 * and both the border painted here and the shadow painted through the underlay read it back
 * through surfaceLookAt(). A card is a surface that changes its lift on hover and fills the
 * surface's content layout once, in its constructor. The header rows share one label helper and
 * one spacing helper.
 */
#include "shared/ui-kit/Surfaces.h"

#include "shared/ui-kit/KitShadow.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/ShadowUnderlay.h"
#include "shared/ui-kit/SymbolGlyph.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

QLabel *textLabel(const QString &text, const Theme::FontToken &font, QRgb colour)
{
    auto *label = new QLabel(text);
    // Titles come from callers, so anything in them that looks like markup is shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(Theme::font(font));
    // name() gives the colour as #rrggbb, so an alpha in `colour` has no effect on the text.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(colour).name()));
    return label;
}


} // namespace

void addMinimumSpace(QBoxLayout *row, int minimum)
{
    // The spacing is read now, so set it on the row before this call: with a spacing of 12 and a
    // minimum of 8 the spacer is 20 wide.
    row->addSpacing(row->spacing() + minimum);
}

SurfaceLook surfaceLook(bool raised)
{
    if (raised)
        return {QColor(Theme::Colors::borderStrong), 0.24, 26, 10};
    return {Theme::color(Theme::Colors::border, 0.4), 0.18, 14, 4};
}

// Every part of the look is mixed linearly, the border channel by channel with its alpha. Half
// way, at 0.5, the shadow has opacity 0.21, blur 20 and offset 7.
SurfaceLook surfaceLookAt(double lift)
{
    const SurfaceLook rest = surfaceLook(false);
    const SurfaceLook raised = surfaceLook(true);
    // A lift outside 0 to 1 is held at the nearer end, which keeps the colour channels within the
    // range fromRgbF() accepts.
    const double t = std::clamp(lift, 0.0, 1.0);
    const auto mix = [t](double a, double b) { return a + (b - a) * t; };
    const QColor border = QColor::fromRgbF(float(mix(rest.border.redF(), raised.border.redF())),
                                           float(mix(rest.border.greenF(), raised.border.greenF())),
                                           float(mix(rest.border.blueF(), raised.border.blueF())),
                                           float(mix(rest.border.alphaF(), raised.border.alphaF())));
    return {border, mix(rest.shadowOpacity, raised.shadowOpacity), mix(rest.shadowBlur, raised.shadowBlur),
            mix(rest.shadowOffsetY, raised.shadowOffsetY)};
}

Surface::Surface(double padding, double radius, QRgb fill, bool raised, QWidget *parent)
    : QWidget(parent)
    , m_padding(padding)
    , m_radius(radius)
    , m_fill(fill)
    , m_raised(raised)
    , m_lift(raised ? 1 : 0)
    , m_frames(new FrameTicker(this, [this] { return !m_lift.isSettled(); }))
{
    m_shadow = new ShadowUnderlay(
        this,
        [] {
            // The reach is taken from the raised look whatever the present lift is, so the
            // underlay has room for the largest shadow and needn't change size during a motion.
            const SurfaceLook widest = surfaceLook(true);
            return shadowReach(widest.shadowBlur, {0, widest.shadowOffsetY});
        },
        [this](QPainter &painter) {
            const SurfaceLook look = surfaceLookAt(lift());
            // Adding 0.5 rounds the alpha to the nearest step: 46 at rest and 61 when raised.
            paintRoundedShadow(painter, rect(), m_radius, QColor(0, 0, 0, int(255 * look.shadowOpacity + 0.5)), look.shadowBlur,
                               {0, look.shadowOffsetY});
        });
    m_content = new QVBoxLayout(this);
    // Layout margins are whole pixels, so a fractional padding is cut down: 14.5 becomes 14.
    const int inset = int(padding);
    m_content->setContentsMargins(inset, inset, inset, inset);
    m_content->setSpacing(0);
}

void Surface::setRaised(bool raised, std::optional<KitTiming> timing)
{
    // isRaised() reports the goal from here on, while lift() may still be on its way to it.
    m_raised = raised;
    if (timing) {
        transition(m_lift, raised ? 1 : 0, *timing);
        // A transition needs frames to be seen; the ticker's callback asks for more until the lift
        // has settled.
        m_frames->kick();
    } else {
        m_lift.set(raised ? 1 : 0);
    }
    update();
}

void Surface::paintEvent(QPaintEvent *)
{
    // The border and the shadow move together between their resting and raised values.
    const SurfaceLook look = surfaceLookAt(lift());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The underlay paints the shadow on the parent, so repainting this widget doesn't renew it. It
    // is refreshed only when the lift differs from the one last drawn; the initial -1 matches
    // neither end, so the first paint always refreshes.
    if (m_shadowDrawn != lift()) {
        m_shadowDrawn = lift();
        m_shadow->refresh();
    }
    const QRectF body = rect();
    const QPainterPath shape = roundedRectPath(body, m_radius);
    painter.fillPath(shape, QColor(m_fill));
    // A pen straddles its path, so the border is drawn half a line inside the edge to keep its
    // full width within the widget. The radius shrinks by the same amount, which keeps the two
    // curves concentric.
    const double inset = Theme::Layout::hairline / 2;
    painter.setPen(QPen(look.border, Theme::Layout::hairline));
    painter.drawPath(roundedRectPath(body.adjusted(inset, inset, -inset, -inset), m_radius - inset));
}

IconChip::IconChip(QString systemImage, QColor color, double size, QWidget *parent)
    : QWidget(parent)
    , m_systemImage(std::move(systemImage))
    , m_color(std::move(color))
    , m_size(size)
{
    setFixedSize(QSizeF(size, size).toSize());
}

void IconChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(0, 0, m_size, m_size);
    QColor fill = m_color;
    // This replaces any alpha the tint came with; the symbol below is still drawn in the unchanged
    // colour.
    fill.setAlphaF(0.16f);
    painter.fillPath(roundedRectPath(frame, cornerRadius()), fill);
    painter.setFont(Theme::font({symbolSize(), QFont::DemiBold}));
    painter.setPen(m_color);
    painter.drawText(frame, Qt::AlignCenter, symbolGlyph(m_systemImage));
    QColor border = m_color;
    border.setAlphaF(0.22f);
    painter.setPen(QPen(border, Theme::Layout::hairline));
    painter.drawPath(roundedRectPath(frame.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius() - 0.5));
}

// Only a title or an icon brings the header; a subtitle alone doesn't. The content and the
// trailing widget become children of the card through its layouts.
Card::Card(std::optional<QString> title, std::optional<QString> subtitle, std::optional<QString> icon, QColor accent,
           double padding, bool hoverable, QWidget *content, QWidget *trailing, QWidget *parent)
    : Surface(padding, Theme::Radius::lg, Theme::Colors::surface, false, parent)
    , m_hoverable(hoverable)
    , m_hasHeader(title.has_value() || icon.has_value())
{
    setAttribute(Qt::WA_Hover);
    contentLayout()->setSpacing(m_hasHeader ? int(Theme::Spacing::lg) : 0);
    if (m_hasHeader) {
        auto *header = new QHBoxLayout;
        header->setSpacing(int(Theme::Spacing::md));
        if (icon)
            header->addWidget(new IconChip(*icon, accent, 30), 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        if (title)
            texts->addWidget(textLabel(*title, Theme::Fonts::headline, Theme::Colors::textPrimary));
        if (subtitle)
            texts->addWidget(textLabel(*subtitle, Theme::Fonts::caption, Theme::Colors::textTertiary));
        // The stretch gives the texts all the spare width, which pushes the trailing widget to the
        // right edge.
        header->addLayout(texts, 1);
        addMinimumSpace(header, int(Theme::Spacing::sm));
        if (trailing)
            header->addWidget(trailing, 0, Qt::AlignVCenter);
        contentLayout()->addLayout(header);
    }
    if (content)
        contentLayout()->addWidget(content);
}

void Card::enterEvent(QEnterEvent *event)
{
    if (m_hoverable)
        setRaised(true, KitTiming::from(Theme::Motion::hover));
    Surface::enterEvent(event);
}

void Card::leaveEvent(QEvent *event)
{
    if (m_hoverable)
        setRaised(false, KitTiming::from(Theme::Motion::hover));
    Surface::leaveEvent(event);
}

PageHeader::PageHeader(QString title, std::optional<QString> subtitle, QWidget *trailing, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(int(Theme::Spacing::lg));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *titleLabel = textLabel(title, Theme::Fonts::pageTitle, Theme::Colors::textPrimary);
    QFont font = titleLabel->font();
    // Negative spacing draws the letters of the title 0.4 pixels closer together.
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
    titleLabel->setFont(font);
    texts->addWidget(titleLabel);
    if (subtitle)
        texts->addWidget(textLabel(*subtitle, Theme::Fonts::body, Theme::Colors::textTertiary));
    row->addLayout(texts, 1);
    addMinimumSpace(row, int(Theme::Spacing::sm));
    if (trailing)
        row->addWidget(trailing, 0, Qt::AlignVCenter);
}

HairlineDivider::HairlineDivider(QColor color, QWidget *parent) : QWidget(parent), m_color(std::move(color))
{
    setFixedHeight(int(Theme::Layout::hairline));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

HairlineDivider::HairlineDivider(QColor color, QColor overlay, QWidget *parent)
    : HairlineDivider(std::move(color), parent)
{
    // A delegating constructor can't initialise members itself, so the overlay is set here in the
    // body.
    m_overlay = std::move(overlay);
}

void HairlineDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_color);
    // The default overlay is fully transparent and leaves the line's colour as it is.
    painter.fillRect(rect(), m_overlay);
}

} // namespace quorvel
