/*
 * Draws a collapsible section: a clickable header row over a body that slides in and out. The
 * expanded state belongs to the binding passed in; the shell copies it to the header and the
 * reveal slot. A click writes the binding and updates both, while a change made elsewhere shows
 * after syncExpansion(), which setContent() also runs. The header button eases its own hover fill
 * and draws its chevron, symbol and title itself.
 */
#include "QuorvelDazovUreZezazadi/views/FCPAccordionShell.h"

#include "QuorvelDazovUreZezazadi/views/FCPAccordionRules.h"
#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"
#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"

#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/SymbolGlyph.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvel {

FCPAccordionHeaderButton::FCPAccordionHeaderButton(QString title, QString leadingSystemImage, QWidget *parent)
    : HoverTrackingButton(parent)
    , m_title(std::move(title))
    , m_symbol(std::move(leadingSystemImage))
    , m_ticker(new FrameTicker(this, [this] { return !m_hover.isSettled(); }))
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The flag may already be false, but this call also creates the first tooltip.
    setExpanded(false);
}

void FCPAccordionHeaderButton::setExpanded(bool expanded)
{
    // Set first because tooltipText() reads it. The tooltip is created with its text, so a change
    // of state replaces the whole object.
    m_expanded = expanded;
    delete m_tooltip;
    m_tooltip = hoverTooltip(this, tooltipText());
    update();
}

void FCPAccordionHeaderButton::setLeadingSystemImage(QString symbol)
{
    m_symbol = std::move(symbol);
    // The size policy is fixed, so the width comes from sizeHint(); the layout has to ask again
    // because the new glyph may be wider or narrower.
    updateGeometry();
    update();
}

QString FCPAccordionHeaderButton::tooltipText() const { return accordionHeaderTooltip(m_title, m_expanded); }

QSize FCPAccordionHeaderButton::sizeHint() const
{
    // These are the steps paintEvent() takes: chevron 10, gap 6, glyph, gap 6, title. The 12 added
    // below are its side insets of 6. A glyph of 14.3 and a title of 40.2 give 76.5, rounded up to
    // 77, so 89 in all. Change both places together, or the title loses room.
    const double width = 10 + 6 + QFontMetricsF(panelFont(12, QFont::DemiBold)).horizontalAdvance(symbolGlyph(m_symbol)) +
                         6 + QFontMetricsF(panelFont(12, QFont::DemiBold)).horizontalAdvance(m_title);
    return QSize(int(std::ceil(width)) + 12, 22);
}

void FCPAccordionHeaderButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The clamp keeps the opacity between 0 and 0.06; halfway through the fade it is 0.03.
    if (const double hover = std::clamp(m_hover.value(), 0.0, 1.0); hover > 0)
        painter.fillPath(roundedRectPath(rect(), 6), whiteAt(0.06 * hover));
    const QRectF body = QRectF(rect()).adjusted(6, 3, -6, -3);
    double x = body.left();
    painter.setFont(panelFont(9, QFont::Bold));
    painter.setPen(panelSecondary());
    painter.drawText(QRectF(x, body.top(), 10, body.height()), Qt::AlignCenter,
                     symbolGlyph(m_expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right")));
    x += 16;
    const QFont font = panelFont(12, QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(panelAccent());
    const QString glyph = symbolGlyph(m_symbol);
    const double glyphWidth = QFontMetricsF(font).horizontalAdvance(glyph);
    painter.drawText(QRectF(x, body.top(), glyphWidth, body.height()), Qt::AlignVCenter, glyph);
    x += glyphWidth + 6;
    painter.setPen(panelPrimary());
    painter.drawText(QRectF(x, body.top(), body.right() - x, body.height()), Qt::AlignVCenter | Qt::TextSingleLine, m_title);
}

void FCPAccordionHeaderButton::enterEvent(QEnterEvent *event)
{
    HoverTrackingButton::enterEvent(event);
    setCursor(Qt::PointingHandCursor);
    // The panel's pointer feedback: the fill eases in.
    transition(m_hover, 1, {KitCurve::easeInOut, 0.12});
    // The ticker's condition turns false once the hover value has settled, so a new transition has
    // to kick it again.
    m_ticker->kick();
    update();
}

void FCPAccordionHeaderButton::leaveEvent(QEvent *event)
{
    HoverTrackingButton::leaveEvent(event);
    unsetCursor();
    transition(m_hover, 0, {KitCurve::easeInOut, 0.12});
    m_ticker->kick();
    update();
}

FCPAccordionShell::FCPAccordionShell(QString title, QString leadingSystemImage, FCPBinding<bool> isExpanded,
                                     FCPAccordionSurface surface, QWidget *headerTrailing, QWidget *content,
                                     QWidget *parent)
    : QWidget(parent)
    , m_isExpanded(std::move(isExpanded))
    , m_surface(surface)
    , m_header(new FCPAccordionHeaderButton(std::move(title), std::move(leadingSystemImage)))
    , m_headerRow(new QHBoxLayout)
    , m_column(new QVBoxLayout(this))
    // The body slides down from under the header as it fades in and its room grows. While it
    // moves a picture of it moves: its own faded buttons could not be drawn inside a second fade.
    , m_reveal(new SlideFadeSlot({SlideEdge::top, 1, {KitCurve::easeInOut, 0.16}, true, true, SlideDrawing::still}))
{
    const FCPAccordionSurfaceLook look = accordionSurfaceLook(surface);
    // The shaded look keeps this margin free around its card; paintEvent() insets the card by the
    // same 8 and 3 plus half a pixel.
    const QMarginsF outer = surface == FCPAccordionSurface::shaded ? QMarginsF(8, 3, 8, 3) : QMarginsF();
    m_column->setContentsMargins((look.padding + outer).toMargins());
    m_column->setSpacing(8);
    m_headerRow->setSpacing(8);
    m_headerRow->addWidget(m_header, 0, Qt::AlignLeft | Qt::AlignVCenter);
    m_column->addLayout(m_headerRow);
    m_column->addWidget(m_reveal);
    setHeaderTrailing(headerTrailing);
    setContent(content);
    connect(m_header, &QAbstractButton::clicked, this, [this] {
        m_isExpanded.set(!m_isExpanded.get());
        // Read back after the write, so header and body follow what the binding now holds, not
        // what was asked for.
        const bool expanded = m_isExpanded.get();
        m_header->setExpanded(expanded);
        m_reveal->setPresent(expanded, true);
    });
    syncExpansion();
}

void FCPAccordionShell::setHeaderTrailing(QWidget *headerTrailing)
{
    // A rebuild may come from a click inside the old area: it goes later, not under the click.
    discardLater(m_headerTrailing);
    m_headerTrailing = headerTrailing;
    // The stretch of 1 against the header's 0 gives the trailing widget the spare width. Null
    // leaves the header alone in the row.
    if (m_headerTrailing)
        m_headerRow->addWidget(m_headerTrailing, 1);
}

QWidget *FCPAccordionShell::content() const { return m_reveal->content(); }

void FCPAccordionShell::setContent(QWidget *content)
{
    // New content may arrive while the section is open or closed, so the slot is matched to the
    // binding again afterwards.
    m_reveal->setContent(content);
    syncExpansion();
}

void FCPAccordionShell::syncExpansion()
{
    const bool expanded = m_isExpanded.get();
    m_header->setExpanded(expanded);
    // A body already on its way there keeps moving.
    if (m_reveal->isPresent() != expanded)
        m_reveal->setPresent(expanded, false);
}

void FCPAccordionShell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const FCPAccordionSurfaceLook look = accordionSurfaceLook(m_surface);
    // Without an outline the fill covers the whole widget. The return also guarantees that the
    // outline is set where it is dereferenced below.
    if (!look.outline) {
        painter.fillRect(rect(), look.fill);
        return;
    }
    // The card sits inside the outer padding.
    const QRectF card = QRectF(rect()).adjusted(8.5, 3.5, -8.5, -3.5);
    painter.fillPath(roundedRectPath(card, look.cornerRadius), look.fill);
    // Drawn after the fill so that it stays on top. The half pixel in the inset puts the 1-pixel
    // line on whole pixels: its left edge at 8.5 covers 8 to 9.
    painter.setPen(QPen(*look.outline, 1));
    painter.drawPath(roundedRectPath(card, look.cornerRadius));
}

} // namespace quorvel
