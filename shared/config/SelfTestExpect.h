#pragma once

#include <QCoroTask>
#include <QDebug>
#include <QString>

#include <chrono>
#include <functional>
#include <stdexcept>

namespace quorvel {
class ManualClock;
}

namespace quorvel::SelfTestExpect {

// A suite's case fails by throwing; these turn a broken expectation into that failure, with a
// one-line text that names what was expected.
inline void that(bool condition, const QString &failure)
{
    if (!condition)
        throw std::runtime_error(failure.toStdString());
}

template <typename Actual, typename Expected>
void equal(const Actual &actual, const Expected &expected, const QString &what)
{
    if (!(actual == expected)) {
        QString text;
        QDebug(&text).nospace().noquote() << what << ": got " << actual << ", expected " << expected;
        throw std::runtime_error(text.toStdString());
    }
}

// Ends once `condition` holds, looking again every few milliseconds while the event loop runs; a
// case waits this way for the event it needs, and false after `timeoutMs` means it never came.
QCoro::Task<bool> waitUntil(std::function<bool()> condition, int timeoutMs = 10'000);
// The same, failing the case with `failure` when the condition never held.
QCoro::Task<> eventually(std::function<bool()> condition, QString failure, int timeoutMs = 10'000);

// Ends once the events queued to this thread before the call have run (the events they queue in
// turn wait for a later turn): an answer already on its way has arrived, or never will.
QCoro::Task<> postedEventsRun();
// Ends once no work runs on the shared blocking executor, no work handed on past its waiter is
// left, and the events their ends posted have run: what that work had to deliver to this thread
// has been delivered. False when it did not settle within `timeoutMs`.
QCoro::Task<bool> backgroundWorkSettled(int timeoutMs = 10'000);
// Moves a manual clock on; the timers it fired have hopped home, and what they started has run to
// its next wait, once the next turn of the event loop comes.
QCoro::Task<> step(ManualClock &clock, std::chrono::milliseconds by);

} // namespace quorvel::SelfTestExpect
