/*
 * Dims the parent widget and draws a card with a spinner and a label over it, fading through a
 * graphics effect on the whole widget. `showWhile` picks the fade's direction and starts the
 * ticker, whose callback `applyPresence` copies the animated value into the effect and hides the
 * widget at the end of a fade out. The parent's resizes arrive through an event filter, which
 * keeps the overlay as large as the parent.
 */
#include "Quorvel/editor/ui/chat-widgets/transcript/ChatRehydrationOverlay.h"

#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/KitAnimation.h"
#include "shared/ui-kit/KitShadow.h"
#include "shared/ui-kit/Spinner.h"
#include "shared/ui-kit/SystemColors.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>

namespace quorvel {

namespace {

constexpr double overlaySpinnerSide = 16;
constexpr double cardSpacing = 10;

} // namespace

ChatRehydrationOverlay::ChatRehydrationOverlay(QWidget *parent) : QWidget(parent), m_opacity(new QGraphicsOpacityEffect(this))
{
    setAccessibleName(text());
    m_opacity->setOpacity(1);
    setGraphicsEffect(m_opacity);
    m_spinnerFrames = new FrameTicker(this, [this] { return applyPresence(); });
    if (parent) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
    raise();
}

bool ChatRehydrationOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void ChatRehydrationOverlay::showWhile(bool rehydrating)
{
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    if (rehydrating) {
        // A hidden overlay starts from 0 so that it fades in. One caught while fading out is not
        // hidden and skips this reset, so it does not jump to transparent first.
        if (isHidden())
            m_presence.set(0);
        show();
        raise();
    }
    if (rehydrating == (m_presence.target() == 1) && !isHidden())
        return; // already showing or fading the right way
    if (!rehydrating && isHidden())
        return;
    transition(m_presence, rehydrating ? 1 : 0, fadeTiming());
    applyPresence();
    m_spinnerFrames->kick();
}

bool ChatRehydrationOverlay::applyPresence()
{
    m_opacity->setOpacity(m_presence.value());
    // Both tests are needed: a settled value also occurs at full presence, and a target of 0 holds
    // during the whole fade out. After `hide()` the answer below is false.
    if (m_presence.isSettled() && m_presence.target() == 0)
        hide();
    return isVisible();
}

QFont ChatRehydrationOverlay::cardFont() const
{
    QFont label = font();
    label.setPixelSize(13);
    label.setWeight(QFont::DemiBold);
    return label;
}

QRectF ChatRehydrationOverlay::cardRect() const
{
    const QFontMetricsF metrics(cardFont());
    // Padding, spinner, gap, text, padding: a text 100 wide gives 14 + 16 + 10 + 100 + 14 = 154. A
    // text lower than the spinner leaves the height at 10 + 16 + 10 = 36.
    const double width = 14 + overlaySpinnerSide + cardSpacing + metrics.horizontalAdvance(text()) + 14;
    const double height = 10 + std::max(overlaySpinnerSide, metrics.height()) + 10;
    const QPointF centre = QRectF(rect()).center();
    return {centre.x() - width / 2, centre.y() - height / 2, width, height};
}

void ChatRehydrationOverlay::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The ticker's callback answers false while the overlay is not visible, so each show has to
    // start it again.
    m_spinnerFrames->kick();
}

void ChatRehydrationOverlay::mousePressEvent(QMouseEvent *event)
{
    event->accept(); // the whole rectangle takes the click, not only the card
}

void ChatRehydrationOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(0, 0, 0, int(255 * 0.28)));
    const QRectF card = cardRect();
    // The card's shadow: black at 0.24, blurred over 12 points, 4 points down.
    paintShapeShadow(painter, continuousRoundedRect(card, 8), QColor::fromRgbF(0, 0, 0, 0.24), 12, QPointF(0, 4));
    const QPainterPath shape = continuousRoundedRect(card, 8);
    painter.fillPath(shape, SystemColors::withOpacity(SystemColors::windowBackground(), 0.94));
    painter.setPen(QPen(QColor(255, 255, 255, int(255 * 0.16)), 1));
    painter.drawPath(shape);

    const QRectF spinner(card.left() + 14, card.center().y() - overlaySpinnerSide / 2, overlaySpinnerSide, overlaySpinnerSide);
    paintSpinner(painter, spinner, SystemColors::secondaryText(), 1.6);
    painter.setFont(cardFont());
    painter.setPen(SystemColors::primaryText());
    // What remains after the paddings, spinner and gap is exactly the measured text width: 154 −
    // 14 − 16 − 10 − 14 = 100. A change to the paddings in `cardRect` must be repeated here.
    const QRectF label(spinner.right() + cardSpacing, card.top(), card.right() - 14 - spinner.right() - cardSpacing, card.height());
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace quorvel
