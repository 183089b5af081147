/*
 * Fades a widget by animating one value that the graphics effect reads through a callback. Each
 * public entry point changes that value and then calls frame(), which keeps the timer running
 * until the value settles, and at 0 hides the widget and runs the stored callback.
 */
#include "QuorvelDazovUreZezazadi/views/FCPTransitions.h"


#include <algorithm>

namespace quorvel {

namespace {

constexpr int frameMilliseconds = 16;

double clampedUnit(double value) { return std::clamp(value, 0.0, 1.0); }

} // namespace

FCPFadeTransition::FCPFadeTransition(QWidget *widget, KitTiming timing)
    : QObject(widget)
    , m_widget(widget)
    , m_timing(timing)
    , m_effect(new ShiftedFadeEffect([this] { return opacity(); }))
{
    m_effect->setEnabled(false);
    widget->setGraphicsEffect(m_effect);
    m_ticker.setInterval(frameMilliseconds);
    connect(&m_ticker, &QTimer::timeout, this, &FCPFadeTransition::frame);
}

double FCPFadeTransition::opacity() const { return clampedUnit(m_value.value()); }

void FCPFadeTransition::fadeIn()
{
    // Drops the callback of a fade-out this call interrupts, so it can't run for a widget that
    // stays visible.
    m_done = nullptr;
    if (m_widget && !m_widget->isVisibleTo(m_widget->parentWidget())) {
        m_value.set(0);
        m_widget->show();
    }
    transition(m_value, 1, m_timing);
    frame();
}

void FCPFadeTransition::fadeOut(std::function<void()> done)
{
    m_done = std::move(done);
    transition(m_value, 0, m_timing);
    frame();
}

void FCPFadeTransition::showNow()
{
    m_done = nullptr;
    m_value.set(1);
    if (m_widget)
        m_widget->show();
    frame();
}

void FCPFadeTransition::frame()
{
    if (!m_widget)
        return;
    const bool settled = m_value.isSettled();
    m_effect->setEnabled(!settled || m_value.target() < 1);
    m_widget->update();
    if (!settled) {
        if (!m_ticker.isActive())
            m_ticker.start();
        return;
    }
    m_ticker.stop();
    if (m_value.target() == 0) {
        m_widget->hide();
        // The member is emptied before the call, so the callback may start another fade and store
        // its own callback.
        if (std::function<void()> done = std::exchange(m_done, nullptr))
            done();
    }
}

} // namespace quorvel
