#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/OneShot.h"
#include "platform/foundation/TaskScope.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <variant>
#include <vector>

namespace quorvel {

// What a probed piece of work does once it has started.
namespace ProbeOutcomes {
struct Success {
    quint64 delayMilliseconds = 0;
};
struct Failure {
    QString message;
    quint64 delayMilliseconds = 0;
};
struct GatedSuccess {};
} // namespace ProbeOutcomes
using ProbeOutcome = std::variant<ProbeOutcomes::Success, ProbeOutcomes::Failure, ProbeOutcomes::GatedSuccess>;

// Scripts and watches work that runs concurrently: each piece of work, labelled by its caller,
// plays the next outcome queued for its key (success after a delay, failure after a delay, or
// success once the suite releases it), is counted while it runs, with the peak of that count,
// and its start is recorded in order and wakes whoever waits for it. The delays pass on the
// probe's clock, which a case may hold still and move itself. Its state is reached on the
// thread that made it only; its waits end (with CancelledError) when the probe goes.
class ScriptedWorkProbe {
public:
    ScriptedWorkProbe(const ScriptedWorkProbe &) = delete;
    ScriptedWorkProbe &operator=(const ScriptedWorkProbe &) = delete;

    // Queues outcomes for `key`, after those already queued; a key with none left succeeds at once.
    void script(const QString &key, QList<ProbeOutcome> outcomes);
    // Lets the held work `label` finish; answers whether it was held.
    bool releaseGate(const QString &label);
    // Completes once the work `label` has started (at once when it has).
    QCoro::Task<> waitUntilStarted(QString label);

    qint64 activeCount() const { return m_activeCount; }
    qint64 maxActiveCountValue() const { return m_maxActiveCountValue; }
    const QStringList &startOrder() const { return m_startOrder; }
    bool hasStarted(const QString &label) const { return m_startedLabels.contains(label); }

protected:
    // `errorDomain` names the suite whose failures the probe makes up.
    ScriptedWorkProbe(QString errorDomain, std::shared_ptr<Clock> clock);
    ~ScriptedWorkProbe() = default;

    // Runs one piece of work: throws a HarnessError with the scripted message for a failure.
    // When the probe goes mid-wait it throws CancelledError from inside this base's teardown,
    // after a derived probe's own members have gone: a derived probe reads them before it
    // awaits this, never after.
    QCoro::Task<> perform(QString key, QString label);

private:
    ProbeOutcome nextOutcome(const QString &key);
    void markStarted(const QString &label);

    const QString m_errorDomain;
    const std::shared_ptr<Clock> m_clock;
    QHash<QString, QList<ProbeOutcome>> m_outcomesByKey;
    qint64 m_activeCount = 0;
    qint64 m_maxActiveCountValue = 0;
    QStringList m_startOrder;
    QSet<QString> m_startedLabels;
    QHash<QString, std::vector<OneShot<>>> m_startWaiters;
    QHash<QString, OneShot<>> m_gatedContinuations;
    TaskScope m_tasks{QStringLiteral("ScriptedWorkProbe")}; // last: its token ends every wait first
};

} // namespace quorvel
