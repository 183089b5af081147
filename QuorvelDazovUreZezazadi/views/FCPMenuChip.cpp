/*
 * Draws a rounded button that opens a menu beneath itself, and builds the text labels that sit on
 * it. Enter, leave and enabled changes all lead to hoverChanged, which gives the hover animation a
 * new target and kicks the ticker; paintEvent then mixes fill and outline from the animated value.
 * The label makers share one styling path, so their text stays plain and lets clicks through.
 */
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"

#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"

#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/Theme.h"
#include "shared/ui-kit/TextStyles.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <algorithm>

namespace quorvel {

QColor panelPrimary() { return QColor(Theme::Colors::textPrimary); }
QColor panelSecondary() { return QColor(Theme::Colors::textSecondary); }

// Hides and detaches the widget at once but leaves its deletion to the event loop, so a slot may
// discard the widget whose signal it is handling. Hiding comes first because a widget without a
// parent is a window of its own.
void discardLater(QWidget *widget)
{
    if (!widget)
        return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

void setLabelColor(QLabel *label, const QColor &color)
{
    // A label inside a button takes the button's background role and so draws in ButtonText:
    // both roles carry the colour, or labels on chips and buttons would ignore it.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    label->setPalette(palette);
}

QLabel *styledPanelLabel(QLabel *label, const QString &text, double pointSize, QFont::Weight weight, const QColor &color)
{
    // Names come from Final Cut, agents and the user: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    QFont font = label->font();
    setFontPixelSize(font, pointSize);
    font.setWeight(weight);
    label->setFont(font);
    setLabelColor(label, color);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

namespace {

// Each resize cuts again from m_full. Cutting from the text on display would lose characters for
// good once the label had been narrow.
class MiddleElidedLabel : public QLabel {
public:
    explicit MiddleElidedLabel(QString text, QWidget *parent) : QLabel(parent), m_full(std::move(text)) {}

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(m_full, Qt::ElideMiddle, width()));
    }

private:
    QString m_full;
};

} // namespace

QLabel *makePanelLabel(const QString &text, double pointSize, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    return styledPanelLabel(new QLabel(parent), text, pointSize, weight, color);
}

QLabel *makeMiddleElidedLabel(const QString &text, double pointSize, QFont::Weight weight, const QColor &color,
                              QWidget *parent)
{
    QLabel *label = styledPanelLabel(new MiddleElidedLabel(text, parent), text, pointSize, weight, color);
    // Ignored lets the layout squeeze the label below the width of its text and keeps the
    // shortened text from influencing the width it was cut for.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

FCPMenuChip::FCPMenuChip(std::optional<double> cornerRadius, double baseFillOpacity, QWidget *parent)
    : HoverTrackingButton(parent)
    , m_cornerRadius(cornerRadius)
    , m_baseFillOpacity(baseFillOpacity)
    , m_menu(new QMenu(this))
    , m_row(new QHBoxLayout(this))
    , m_ticker(new FrameTicker(this, [this] { return !m_hover.isSettled(); }))
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    m_row->setSpacing(6);
    m_row->setContentsMargins(9, 6, 9, 6);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &FCPMenuChip::openMenu);
    hoverChanged();
}

void FCPMenuChip::setBaseFillOpacity(double opacity)
{
    m_baseFillOpacity = opacity;
    update();
}

// Disabling the chip raises an EnabledChange event, through which changeEvent sends the hover fade
// back to 0. The outline has its own field because it must show without hover; unlocking resets it
// to 0.
void FCPMenuChip::setLocked(bool locked, double outlineOpacity)
{
    setEnabled(!locked);
    m_lockedOutlineOpacity = locked ? outlineOpacity : 0;
    update();
}

QLabel *FCPMenuChip::addLabel(const QString &text, double pointSize, QFont::Weight weight, const QColor &color)
{
    QLabel *label = makePanelLabel(text, pointSize, weight, color, this);
    m_row->addWidget(label);
    return label;
}

// Gives the look for the current state without the fade that paintEvent goes through.
QColor FCPMenuChip::chromeFill() const { return menuHoverChromeLook(m_baseFillOpacity, isEnabled(), isHovering()).fill; }

QColor FCPMenuChip::chromeOutline() const
{
    return menuHoverChromeLook(m_baseFillOpacity, isEnabled(), isHovering()).outline;
}

void FCPMenuChip::hoverChanged()
{
    const bool hovered = isHovering() && isEnabled();
    setCursor(hovered ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The target is set before the kick because the ticker's condition reads m_hover.
    m_hover.animateTo(hovered ? 1 : 0, {KitCurve::easeInOut, 0.12});
    m_ticker->kick();
}

void FCPMenuChip::openMenu()
{
    // Emitted before the popup, so a directly connected slot can still change the menu's entries.
    emit aboutToShowMenu();
    m_menu->popup(mapToGlobal(QPoint(0, height())));
}

void FCPMenuChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the one-pixel outline inside the widget. With no radius given,
    // half the body height makes round ends: a chip 28 high has a body of 27 and a radius of 13.5.
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = roundedRectPath(body, m_cornerRadius.value_or(body.height() / 2));
    const double hover = m_hover.value();
    // Blends from the base opacity to 0.12: a base of 0.06 at hover 0.5 gives 0.09.
    painter.fillPath(shape, whiteAt(m_baseFillOpacity + (0.12 - m_baseFillOpacity) * hover));
    // The stronger outline wins, so a locked outline of 0.2 stays at 0.2 while the hover part
    // fades.
    const double outline = std::max(0.14 * hover, m_lockedOutlineOpacity);
    if (outline > 0) {
        painter.setPen(QPen(whiteAt(outline), 1));
        painter.drawPath(shape);
    }
}

void FCPMenuChip::enterEvent(QEnterEvent *event)
{
    // The base class goes first, so that hoverChanged reads the hover state after the event has
    // been handled.
    HoverTrackingButton::enterEvent(event);
    hoverChanged();
}

void FCPMenuChip::leaveEvent(QEvent *event)
{
    HoverTrackingButton::leaveEvent(event);
    hoverChanged();
}

void FCPMenuChip::changeEvent(QEvent *event)
{
    HoverTrackingButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        hoverChanged();
}

} // namespace quorvel
