/*
 * Drives a card's entrance and exit from a single presence value between 0 and 1. reveal() and
 * dismiss() hand moveTo() a target, the frame ticker then runs apply() for each step, and apply()
 * turns the presence into slot height, card offset and opacity.
 */
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionWordCardSlot.h"

#include "Quorvel/editor/ui/segment-inspector/captions/CaptionWordRow.h"

#include <QGraphicsOpacityEffect>

#include <algorithm>
#include <cmath>

namespace quorvel {

CaptionWordCardSlot::CaptionWordCardSlot(CaptionWordRow *card, QWidget *parent)
    : QWidget(parent)
    , m_card(card)
    , m_opacity(new QGraphicsOpacityEffect(card))
    , m_frames(new FrameTicker(this, [this] { return apply(); }))
{
    setObjectName(QStringLiteral("CaptionWordCardSlot"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_card->setParent(this);
    m_card->setGraphicsEffect(m_opacity);
    apply();
}

void CaptionWordCardSlot::reveal()
{
    m_leaving = false;
    moveTo(1);
}

void CaptionWordCardSlot::dismiss()
{
    m_leaving = true;
    // Nothing on the card answers while it leaves.
    m_card->setEnabled(false);
    moveTo(0);
}

void CaptionWordCardSlot::moveTo(double target)
{
    transition(m_presence, target, KitTiming{KitCurve::easeInOut, motionSeconds});
    m_frames->kick();
    apply();
}

void CaptionWordCardSlot::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    apply();
}

bool CaptionWordCardSlot::apply()
{
    const double shown = std::clamp(m_presence.value(), 0.0, 1.0);
    const int height = m_card->sizeHint().height();
    setFixedHeight(int(std::lround(shown * height)));
    // The card's bottom edge stays on the slot's: at presence 0.25 an 80 high card sits at y -60
    // in a 20 high slot.
    m_card->setGeometry(0, int(std::lround((shown - 1) * height)), width(), height);
    m_opacity->setOpacity(shown);
    m_opacity->setEnabled(shown < 1);
    if (!m_presence.isSettled())
        return true;
    // The slot also starts at 0, so m_leaving tells a finished exit from a slot not yet revealed.
    if (m_leaving && m_presence.target() == 0)
        deleteLater();
    return false;
}

} // namespace quorvel
