#pragma once

#include "shared/ui-kit/Theme.h"
#include "platform/foundation/Clock.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace quorvel {

// The timing curves the kit animates with.
enum class KitCurve { linear, easeIn, easeOut, easeInOut, spring };

struct KitTiming {
    KitCurve curve = KitCurve::easeOut;
    double seconds = 0.25;        // duration, or a spring's response
    double dampingFraction = 1.0; // springs only

    static KitTiming from(const Theme::Animation &animation);
    // How long until the value counts as settled.
    double settleSeconds() const;
};

// The eased fraction (0 to 1; a spring may overshoot) of a timing after `elapsed` seconds.
double easedFraction(const KitTiming &timing, double elapsed);

// A value that moves from one number to another on the process clock, so tests step it with a
// manual clock. It is a pure function of the time it is read at; nothing ticks it.
class AnimatedValue {
public:
    explicit AnimatedValue(double value = 0) : m_from(value), m_to(value) {}

    // Starts moving from the current value towards `target`.
    void animateTo(double target, const KitTiming &timing);
    // Jumps without animation.
    void set(double value);

    double value() const;
    double target() const { return m_to; }
    bool isSettled() const;

private:
    double valueAt(Clock::TimePoint now) const;

    double m_from;
    double m_to;
    KitTiming m_timing;
    Clock::TimePoint m_start{};
};

// Whether the desktop asks for less motion: its interface effects are off (Qt's general UI effect,
// which the desktop's platform theme sets; the stand-in for the reduce-motion accessibility
// setting). The kit's transitions then jump to their end.
bool reducesMotion();

// Moves `value` towards `target` with `timing`, or at once when the desktop reduces motion.
void transition(AnimatedValue &value, double target, const KitTiming &timing);

// Repaints a widget while its animations run: the values come from the process clock, this only
// asks for frames (about 60 a second) until `running` says they have settled.
class FrameTicker : public QObject {
    Q_OBJECT
public:
    FrameTicker(QWidget *widget, std::function<bool()> running);
    // Asks for frames now; they stop by themselves once `running` turns false.
    void kick();

private:
    QPointer<QWidget> m_widget;
    std::function<bool()> m_running;
    QTimer m_timer;
};

// One delayed call on the process clock, delivered on the thread of `owner` (the main thread for
// widgets). Starting again or cancelling drops the pending call, so a late timer never acts.
class DelayedCall {
public:
    explicit DelayedCall(QObject *owner) : m_owner(owner), m_state(std::make_shared<State>()) {}
    ~DelayedCall() { cancel(); }
    DelayedCall(const DelayedCall &) = delete;
    DelayedCall &operator=(const DelayedCall &) = delete;

    void start(std::chrono::nanoseconds delay, std::function<void()> work);
    void cancel();
    bool isPending() const { return m_state->pending; }

private:
    struct State {
        quint64 generation = 0;
        bool pending = false;
    };

    QPointer<QObject> m_owner;
    TimerHandle m_timer;
    std::shared_ptr<State> m_state;
};

} // namespace quorvel
