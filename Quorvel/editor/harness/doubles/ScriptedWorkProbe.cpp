/*
 * Plays scripted outcomes for pieces of concurrent work. perform() raises the running count,
 * announces the start, takes the next outcome queued for its key and then parks at a gate or
 * sleeps on the given clock, throwing at the end if the outcome was a failure. Gates, delays and
 * waits for a start all hang on the token of one task scope, so cancelling that scope ends them
 * together.
 */
#include "Quorvel/editor/harness/doubles/ScriptedWorkProbe.h"

#include "Quorvel/editor/harness/runner/HarnessError.h"
#include "platform/foundation/Sleep.h"

namespace quorvel {

ScriptedWorkProbe::ScriptedWorkProbe(QString errorDomain, std::shared_ptr<Clock> clock)
    : m_errorDomain(std::move(errorDomain)), m_clock(std::move(clock))
{
}

void ScriptedWorkProbe::script(const QString &key, QList<ProbeOutcome> outcomes)
{
    m_outcomesByKey[key].append(std::move(outcomes));
}

ProbeOutcome ScriptedWorkProbe::nextOutcome(const QString &key)
{
    // Outcomes leave from the front: with a failure and then a success queued, the first start
    // fails, the second succeeds, and a third finds the list empty and succeeds without delay.
    QList<ProbeOutcome> &queued = m_outcomesByKey[key];
    return queued.isEmpty() ? ProbeOutcome(ProbeOutcomes::Success{}) : queued.takeFirst();
}

void ScriptedWorkProbe::markStarted(const QString &label)
{
    m_startOrder.append(label);
    // The label is recorded before the waiters resume, so a later waitUntilStarted() returns at
    // once instead of parking for a start that has passed.
    m_startedLabels.insert(label);
    for (const OneShot<> &waiter : m_startWaiters.take(label))
        waiter.resume();
}

bool ScriptedWorkProbe::releaseGate(const QString &label)
{
    const auto gate = m_gatedContinuations.find(label);
    if (gate == m_gatedContinuations.end())
        return false;
    const OneShot<> continuation = gate.value();
    // Once erased, a second release of the same label answers false.
    m_gatedContinuations.erase(gate);
    return continuation.resume();
}

QCoro::Task<> ScriptedWorkProbe::waitUntilStarted(QString label)
{
    if (m_startedLabels.contains(label))
        co_return;
    OneShot<> started;
    m_startWaiters[label].push_back(started);
    QCoro::Task<> waiting = started.wait(m_tasks.token());
    co_await waiting;
}

QCoro::Task<> ScriptedWorkProbe::perform(QString key, QString label)
{
    m_maxActiveCountValue = std::max(m_maxActiveCountValue, ++m_activeCount);
    // Every way out, a cancelled wait included, lowers the count again.
    struct Leaving {
        qint64 &count;
        ~Leaving() { --count; }
    } leaving{m_activeCount};
    markStarted(label);

    const CancellationToken token = m_tasks.token();
    const ProbeOutcome outcome = nextOutcome(key);
    if (std::holds_alternative<ProbeOutcomes::GatedSuccess>(outcome)) {
        OneShot<> gate;
        m_gatedContinuations.insert(label, gate);
        QCoro::Task<> held = gate.wait(token);
        co_await held;
        co_return;
    }
    const auto *failure = std::get_if<ProbeOutcomes::Failure>(&outcome);
    const quint64 delay = failure ? failure->delayMilliseconds : std::get<ProbeOutcomes::Success>(outcome).delayMilliseconds;
    if (delay > 0) {
        QCoro::Task<> pause = sleep(std::chrono::milliseconds(delay), token, m_clock);
        co_await pause;
    }
    if (failure)
        throw HarnessError(m_errorDomain, 1, failure->message);
}

} // namespace quorvel
