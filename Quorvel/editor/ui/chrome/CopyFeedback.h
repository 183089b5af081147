#pragma once

// The "Copied" confirmation of a copy control: on for a fixed time after each press. Every press
// schedules its own end and no end is ever cancelled, so a second press within the time does not
// prolong the first one's confirmation. Ends arrive on the owner's thread, on the process clock;
// none arrives once the owner is gone.

#include "platform/foundation/TimerHandle.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <list>

namespace quorvel {

class CopyFeedback {
public:
    // `changed` runs after every change of isShowing().
    CopyFeedback(QObject *owner, std::chrono::milliseconds duration, std::function<void()> changed);
    ~CopyFeedback();
    CopyFeedback(const CopyFeedback &) = delete;
    CopyFeedback &operator=(const CopyFeedback &) = delete;

    void press();
    bool isShowing() const { return m_showing; }

    // Turns "\r\n" and then "\r" into "\n".
    static QString normalizedLineEnds(QString text);

private:
    QPointer<QObject> m_owner;
    std::chrono::milliseconds m_duration;
    std::function<void()> m_changed;
    bool m_showing = false;
    std::list<TimerHandle> m_ends; // the ends still due, cancelled with the owner
};

} // namespace quorvel
