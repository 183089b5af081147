/*
 * Slides and fades a row's body inside a slot that keeps its full size throughout. One animated
 * presence value from 0 to 1 drives both offset and opacity: setPresent aims it, and the frame
 * ticker and resizes call place to apply it.
 */
#include "Quorvel/editor/ui/chat-view/RisingRowSlot.h"

#include <QGraphicsOpacityEffect>
#include <QLayout>

#include <algorithm>
#include <cmath>

namespace quorvel {

RisingRowSlot::RisingRowSlot(QWidget *parent)
    : QWidget(parent), m_body(new QWidget(this)), m_opacity(new QGraphicsOpacityEffect(m_body))
{
    m_opacity->setEnabled(false);
    m_body->setGraphicsEffect(m_opacity);
    m_frames = new FrameTicker(this, [this] { return place(); });
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    hide();
}

void RisingRowSlot::setPresent(bool present)
{
    // A repeated call returns early, except a repeated false while the slot is still visible,
    // which goes on so that the slot does end up hidden.
    if (present == (m_presence.target() > 0) && (present || isHidden()))
        return;
    transition(m_presence, present ? 1 : 0, transitionTiming());
    if (present)
        show();
    updateGeometry();
    m_frames->kick();
    place();
}

QSize RisingRowSlot::sizeHint() const { return m_body->sizeHint(); }

QSize RisingRowSlot::minimumSizeHint() const { return m_body->minimumSizeHint(); }

bool RisingRowSlot::hasHeightForWidth() const { return m_body->hasHeightForWidth(); }

int RisingRowSlot::heightForWidth(int width) const { return m_body->heightForWidth(width); }

void RisingRowSlot::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

// With a height of 40 and a presence of 0.25 the body sits 30 pixels down at a quarter opacity.
// Hiding waits until the value has settled at 0, because hiding gives up the row's room in the
// layout.
bool RisingRowSlot::place()
{
    const double shown = std::clamp(m_presence.value(), 0.0, 1.0);
    const bool moving = !m_presence.isSettled();
    m_body->setGeometry(0, int(std::lround((1 - shown) * height())), width(), height());
    m_opacity->setOpacity(shown);
    // At full presence the effect is switched off, so a resting row is painted directly.
    m_opacity->setEnabled(shown < 1);
    if (!moving && m_presence.target() == 0 && !isHidden())
        hide();
    return moving;
}

} // namespace quorvel
