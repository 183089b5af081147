/*
 * Draws a tappable row whose hover look is driven by one animated value from 0 to 1. Pointer entry
 * and exit set its target in setHovering; a frame timer then calls updateLook until the value
 * settles, recolouring the chevron and asking for a repaint, and paintEvent fills the background
 * from the same value. A click runs the callback given at construction. The title keeps its full
 * text apart from its label, so that each resize can shorten it afresh.
 */
#include "Quorvel/companion/screens/NavigationRow.h"

#include "Quorvel/companion/screens/PageScaffold.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/Surfaces.h"
#include "shared/ui-kit/SymbolGlyph.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quorvel {

namespace {
constexpr QRgb hoveredRow = qRgb(0x31, 0x34, 0x50);
constexpr QRgb faint = qRgb(0x59, 0x5D, 0x78);
} // namespace

NavigationRow::NavigationRow(const QString &symbol, QRgb tint, const QString &title, const QString &detail,
                             std::function<void()> onTap, QWidget *parent)
    : QAbstractButton(parent), m_fullTitle(title)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 12, 8, 12);
    row->setSpacing(12);
    row->addWidget(new IconChip(symbol, Theme::color(tint), 30));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = plainLabel(title, Theme::Fonts::bodyMedium, Theme::Colors::textPrimary);
    m_title->setWordWrap(false);
    // Ignored lets the label shrink below its text's width, so a long title cannot force the row
    // wider; resizeEvent fits the text to the width that results.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_detail = plainLabel(detail, Theme::Fonts::footnote, Theme::Palette::fg2);
    m_detail->setWordWrap(false);
    m_detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    row->addLayout(texts, 1);
    row->addSpacing(8);
    m_chevron = plainLabel(symbolGlyph(QStringLiteral("chevron.right")), {11, QFont::DemiBold}, faint);
    m_chevron->setWordWrap(false);
    row->addWidget(m_chevron);
    for (QLabel *label : {m_title, m_detail, m_chevron})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
    // Ticks about 60 times a second, but only while the hover value moves: the tick that finds it
    // settled still updates the look, then stops the timer.
    m_frames.setInterval(16);
    connect(&m_frames, &QTimer::timeout, this, [this] {
        updateLook();
        if (m_hover.isSettled())
            m_frames.stop();
    });
}

QString NavigationRow::titleText() const { return m_fullTitle; }
QString NavigationRow::detailText() const { return m_detail->text(); }

QSize NavigationRow::sizeHint() const { return layout()->sizeHint(); }

void NavigationRow::paintEvent(QPaintEvent *)
{
    const double hovered = std::clamp(hover(), 0.0, 1.0);
    if (hovered <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedRectPath(QRectF(rect()), Theme::Radius::sm), Theme::color(hoveredRow, hovered));
}

void NavigationRow::enterEvent(QEnterEvent *event)
{
    setHovering(true);
    QAbstractButton::enterEvent(event);
}

void NavigationRow::leaveEvent(QEvent *event)
{
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

// Updates the look at once and starts the timer only if there is something left to animate; a
// transition that settles immediately needs no tick.
void NavigationRow::setHovering(bool hovering)
{
    m_hovering = hovering;
    transition(m_hover, hovering ? 1 : 0, KitTiming::from(Theme::Motion::hover));
    updateLook();
    if (!m_hover.isSettled())
        m_frames.start();
}

void NavigationRow::resizeEvent(QResizeEvent *event)
{
    // Cuts from m_fullTitle, not from the label's text: a title shortened once would otherwise
    // stay short when the row widens.
    QAbstractButton::resizeEvent(event);
    // One line, cut at the tail.
    m_title->setText(m_title->fontMetrics().elidedText(m_fullTitle, Qt::ElideRight, qMax(0, m_title->width())));
}

void NavigationRow::updateLook()
{
    QPalette palette = m_chevron->palette();
    const QColor rest(faint);
    const QColor lit(Theme::Colors::textSecondary);
    // Moves each channel linearly from rest to lit: at 0 the chevron has the faint colour, at 0.5
    // the midpoint, at 1 the secondary text colour.
    const float t = float(std::clamp(hover(), 0.0, 1.0));
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(rest.redF() + (lit.redF() - rest.redF()) * t,
                                                            rest.greenF() + (lit.greenF() - rest.greenF()) * t,
                                                            rest.blueF() + (lit.blueF() - rest.blueF()) * t));
    m_chevron->setPalette(palette);
    update();
}

} // namespace quorvel
