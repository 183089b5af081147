#pragma once

#include "Quorvel/editor/harness/UploadPipelineDoubles.h"
#include "Quorvel/editor/services/backend/GCSFileUploadService.h"
#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/OneShot.h"
#include "platform/foundation/TaskScope.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <vector>

namespace quorvel {

class FIFOPermitLimiter;

// Scripts and watches work that runs concurrently: each piece of work, labelled by its caller,
// plays the next outcome queued for its key (success after a delay, failure after a delay, or
// success once the suite releases it), is counted while it runs, with the peak of that count,
// and its start is recorded in order and wakes whoever waits for it. Its state is reached on the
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
    explicit ScriptedWorkProbe(QString errorDomain);
    ~ScriptedWorkProbe() = default;

    // Runs one piece of work: throws a HarnessError with the scripted message for a failure.
    QCoro::Task<> perform(QString key, QString label);

private:
    ProbeOutcome nextOutcome(const QString &key);
    void markStarted(const QString &label);

    const QString m_errorDomain;
    QHash<QString, QList<ProbeOutcome>> m_outcomesByKey;
    qint64 m_activeCount = 0;
    qint64 m_maxActiveCountValue = 0;
    QStringList m_startOrder;
    QSet<QString> m_startedLabels;
    QHash<QString, std::vector<OneShot<>>> m_startWaiters;
    QHash<QString, OneShot<>> m_gatedContinuations;
    TaskScope m_tasks{QStringLiteral("ScriptedWorkProbe")}; // last: its token ends every wait first
};

namespace FIFOPermitLimiterTests {

// Work run under a real FIFOPermitLimiter, one permit per piece, labelled by the suite; the
// scripted outcomes are queued per label.
class PermitProbe : public ScriptedWorkProbe {
public:
    PermitProbe();
    // Waits for a permit (leaving the line when `cancellation` fires), runs the work `label`
    // under it and gives the permit back on every way out.
    QCoro::Task<> runUnderPermit(FIFOPermitLimiter &limiter, QString label,
                                 CancellationToken cancellation = CancellationToken());
};

} // namespace FIFOPermitLimiterTests

namespace GCSFileUploadServiceTests {

// The resolver's outcomes: the same cases as the permit probe's.
using ResolverOutcome = ProbeOutcome;

// Stands in for the cloud upload resolver of a GCSFileUploadService. The key of a call is the
// file name of its source; each call is labelled "<key>#<attempt>" and answers, on success, a
// cloud URI named after the upload key.
class ResolverProbe : public ScriptedWorkProbe {
public:
    ResolverProbe();
    // The resolver to hand to the service; it must not outlive the probe.
    CloudUploadResolver resolver();

    qint64 attempts(const QString &key) const { return m_attemptsByKey.value(key); }
    qint64 resolverCallCount(const QString &key) const { return m_resolverCallCountByKey.value(key); }
    static QString cloudURIFor(const QString &uploadKey);

private:
    QCoro::Task<CloudUploadResolvedMedia> resolve(CloudUploadRequest request);

    QHash<QString, qint64> m_attemptsByKey;
    QHash<QString, qint64> m_resolverCallCountByKey;
};

} // namespace GCSFileUploadServiceTests

} // namespace quorvel
