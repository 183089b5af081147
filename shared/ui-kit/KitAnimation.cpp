/*
 * Computes animations from the clock instead of stepping them: an AnimatedValue holds its two
 * ends, a start time and a timing, and works out its value when read. It repaints nothing itself,
 * so a widget pairs it with a FrameTicker, which updates the widget until its running callback
 * returns false. DelayedCall is separate: it runs work later on its owner's thread and can be
 * restarted or cancelled.
 */
#include "shared/ui-kit/KitAnimation.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvel {

namespace {

double secondsBetween(Clock::TimePoint from, Clock::TimePoint to)
{
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

KitTiming KitTiming::from(const Theme::Animation &animation)
{
    if (animation.curve == Theme::Animation::Curve::spring)
        return {KitCurve::spring, animation.seconds, animation.dampingFraction};
    // Every curve other than spring becomes easeOut.
    return {KitCurve::easeOut, animation.seconds, 1.0};
}

double KitTiming::settleSeconds() const
{
    if (curve != KitCurve::spring)
        return seconds;
    // A damped spring is within about 0.1 % of its target after 7 / (zeta * omega).
    const double omega = 2 * std::numbers::pi / std::max(seconds, 1e-3);
    // For 0.5 s and a damping of 0.7, omega is about 12.57 and the result about 0.8 s, longer than
    // seconds itself. The lower bounds prevent a division by zero.
    return 7 / (std::max(dampingFraction, 0.05) * omega);
}

double easedFraction(const KitTiming &timing, double elapsed)
{
    if (elapsed <= 0)
        return 0;
    if (elapsed >= timing.settleSeconds())
        return 1;
    const double x = std::clamp(elapsed / std::max(timing.seconds, 1e-9), 0.0, 1.0);
    switch (timing.curve) {
    case KitCurve::linear:
        return x;
    case KitCurve::easeIn:
        return x * x;
    case KitCurve::easeOut:
        return 1 - (1 - x) * (1 - x);
    case KitCurve::easeInOut:
        return x < 0.5 ? 2 * x * x : 1 - std::pow(-2 * x + 2, 2) / 2;
    case KitCurve::spring: {
        const double omega = 2 * std::numbers::pi / std::max(timing.seconds, 1e-3);
        const double zeta = std::clamp(timing.dampingFraction, 0.0, 1.0);
        // At full damping the formula below would divide by damped = 0, so the critically damped
        // form is used.
        if (zeta >= 1)
            return 1 - std::exp(-omega * elapsed) * (1 + omega * elapsed);
        const double damped = omega * std::sqrt(1 - zeta * zeta);
        return 1 - std::exp(-zeta * omega * elapsed) *
                       (std::cos(damped * elapsed) + zeta * omega / damped * std::sin(damped * elapsed));
    }
    }
    return 1;
}

void AnimatedValue::animateTo(double target, const KitTiming &timing)
{
    const auto now = Clock::shared()->now();
    // Must come before the other fields change, as valueAt reads them. Turning back halfway
    // through an easeOut from 0 to 1 starts from 0.75, without a jump.
    m_from = valueAt(now);
    m_to = target;
    m_timing = timing;
    m_start = now;
}

void AnimatedValue::set(double value)
{
    m_from = m_to = value;
}

double AnimatedValue::valueAt(Clock::TimePoint now) const
{
    if (m_from == m_to)
        return m_to;
    const double fraction = easedFraction(m_timing, secondsBetween(m_start, now));
    return fraction >= 1 ? m_to : m_from + (m_to - m_from) * fraction;
}

double AnimatedValue::value() const
{
    return valueAt(Clock::shared()->now());
}

bool AnimatedValue::isSettled() const
{
    // Uses the same time limit as easedFraction, so a settled value reads exactly as its target.
    return m_from == m_to || secondsBetween(m_start, Clock::shared()->now()) >= m_timing.settleSeconds();
}

bool reducesMotion()
{
    return !QApplication::isEffectEnabled(Qt::UI_General);
}

void transition(AnimatedValue &value, double target, const KitTiming &timing)
{
    if (reducesMotion())
        value.set(target);
    else
        value.animateTo(target, timing);
}

FrameTicker::FrameTicker(QWidget *widget, std::function<bool()> running)
    : QObject(widget)
    , m_widget(widget)
    , m_running(std::move(running))
{
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // The update comes before the check, so the settled value is painted too.
        if (m_widget)
            m_widget->update();
        if (!m_running())
            m_timer.stop();
    });
}

void FrameTicker::kick()
{
    if (m_widget)
        m_widget->update();
    if (!m_timer.isActive())
        m_timer.start();
}

void DelayedCall::start(std::chrono::nanoseconds delay, std::function<void()> work)
{
    cancel();
    m_state->pending = true;
    const quint64 generation = m_state->generation;
    // Held weakly, so a waiting timer does not keep the state alive after the DelayedCall is gone.
    std::weak_ptr<State> weakState = m_state;
    QPointer<QObject> owner = m_owner;
    // The generation check runs on the owner's thread, so a call started again (or cancelled)
    // after this timer fired but before its hop arrived drops the stale one.
    m_timer = Clock::shared()->scheduleAfter(delay, [weakState, owner, generation, work = std::move(work)] {
        if (!owner)
            return;
        QMetaObject::invokeMethod(
            owner.data(),
            [weakState, generation, work] {
                const auto state = weakState.lock();
                if (!state || generation != state->generation || !state->pending)
                    return;
                // Cleared before the call, so work may start this DelayedCall again without losing
                // the new pending mark.
                state->pending = false;
                work();
            },
            Qt::QueuedConnection);
    });
}

void DelayedCall::cancel()
{
    m_timer.cancel();
    m_state->pending = false;
    ++m_state->generation;
}

} // namespace quorvel
