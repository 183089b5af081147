#pragma once

#include "platform/foundation/Clock.h"

namespace quorvel {

// A point in monotonic time on a given clock (the process-wide one by default). Sliding
// deadlines (idle timeouts) move it with slide(); fixed ones only ever read it.
class Deadline {
public:
    using Duration = Clock::Duration;
    using TimePoint = Clock::TimePoint;

    static Deadline after(Duration delay, std::shared_ptr<Clock> clock = Clock::shared());
    static Deadline at(TimePoint due, std::shared_ptr<Clock> clock = Clock::shared());
    static Deadline never(std::shared_ptr<Clock> clock = Clock::shared());

    bool isNever() const { return m_due == TimePoint::max(); }
    bool expired() const;
    // Zero once expired; Duration::max() for never.
    Duration remaining() const;
    TimePoint due() const { return m_due; }
    Clock &clock() const { return *m_clock; }
    const std::shared_ptr<Clock> &sharedClock() const { return m_clock; }

    // Moves the due time later by `delta`.
    void extend(Duration delta);
    // Restarts the window from now.
    void slide(Duration window);

private:
    Deadline(TimePoint due, std::shared_ptr<Clock> clock);

    TimePoint m_due;
    std::shared_ptr<Clock> m_clock;
};

} // namespace quorvel
