/*
 * Plays scripted outcomes in place of real asynchronous work and records how the calls overlap. A
 * test queues outcomes by key, starts the work, waits for its label with waitUntilStarted and lets
 * held work go on with releaseGate. The perform coroutine ties these together, and the two derived
 * probes route a permit limiter and an upload resolver through it. The state is changed without
 * locks, so one probe belongs on one thread.
 */
#include "Quorvel/editor/harness/ConcurrencyProbes.h"

#include "Quorvel/editor/harness/HarnessError.h"
#include "platform/foundation/Sleep.h"
#include "shared/process/FIFOPermitLimiter.h"

#include <QFileInfo>

namespace quorvel {

ScriptedWorkProbe::ScriptedWorkProbe(QString errorDomain) : m_errorDomain(std::move(errorDomain)) {}

void ScriptedWorkProbe::script(const QString &key, QList<ProbeOutcome> outcomes)
{
    m_outcomesByKey[key].append(std::move(outcomes));
}

// A key that was never scripted, or whose script is used up, succeeds with the default delay.
ProbeOutcome ScriptedWorkProbe::nextOutcome(const QString &key)
{
    QList<ProbeOutcome> &queued = m_outcomesByKey[key];
    return queued.isEmpty() ? ProbeOutcome(ProbeOutcomes::Success{}) : queued.takeFirst();
}

void ScriptedWorkProbe::markStarted(const QString &label)
{
    m_startOrder.append(label);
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
    m_gatedContinuations.erase(gate);
    return continuation.resume();
}

QCoro::Task<> ScriptedWorkProbe::waitUntilStarted(QString label)
{
    // Without this check a caller arriving after the start would wait for a wake-up that has
    // already been given.
    if (m_startedLabels.contains(label))
        co_return;
    OneShot<> started;
    m_startWaiters[label].push_back(started);
    QCoro::Task<> waiting = started.wait(m_tasks.token());
    co_await waiting;
}

QCoro::Task<> ScriptedWorkProbe::perform(QString key, QString label)
{
    // Counted up before the comparison: a third call beside two running ones raises a peak of 2 to
    // 3, and later exits leave it there.
    m_maxActiveCountValue = std::max(m_maxActiveCountValue, ++m_activeCount);
    // Every way out, a cancelled wait included, lowers the count again.
    struct Leaving {
        // Refers to the probe's own counter, so the probe must outlive the running coroutine.
        qint64 &count;
        ~Leaving() { --count; }
    } leaving{m_activeCount};
    markStarted(label);

    const CancellationToken token = m_tasks.token();
    const ProbeOutcome outcome = nextOutcome(key);
    if (std::holds_alternative<ProbeOutcomes::GatedSuccess>(outcome)) {
        OneShot<> gate;
        // Labels held at the same time must differ, as a second insert would replace the first
        // gate and put it out of releaseGate's reach.
        m_gatedContinuations.insert(label, gate);
        QCoro::Task<> held = gate.wait(token);
        co_await held;
        co_return;
    }
    const auto *failure = std::get_if<ProbeOutcomes::Failure>(&outcome);
    // Gated outcomes have returned above, so what is not a failure is a Success. Failures wait out
    // their delay too before they throw.
    const quint64 delay = failure ? failure->delayMilliseconds : std::get<ProbeOutcomes::Success>(outcome).delayMilliseconds;
    if (delay > 0) {
        QCoro::Task<> pause = sleep(std::chrono::milliseconds(delay), token);
        co_await pause;
        token.throwIfCancelled();
    }
    if (failure)
        throw HarnessError(m_errorDomain, 1, failure->message);
}

namespace FIFOPermitLimiterTests {

PermitProbe::PermitProbe() : ScriptedWorkProbe(QStringLiteral("FIFOPermitLimiterTests")) {}

QCoro::Task<> PermitProbe::runUnderPermit(FIFOPermitLimiter &limiter, QString label, CancellationToken cancellation)
{
    QCoro::Task<> admitted = limiter.acquire(std::move(cancellation));
    co_await admitted;
    // Created only after admission and declared before the work, so the permit is held for as long
    // as perform runs.
    PermitGuard permit(limiter);
    QCoro::Task<> work = perform(label, label);
    co_await work;
}

} // namespace FIFOPermitLimiterTests

namespace GCSFileUploadServiceTests {

ResolverProbe::ResolverProbe() : ScriptedWorkProbe(QStringLiteral("GCSFileUploadServiceTests")) {}

CloudUploadResolver ResolverProbe::resolver()
{
    // The returned function keeps a pointer to this probe, which must outlive it and the calls it
    // starts.
    return [this](CloudUploadRequest request) { return resolve(std::move(request)); };
}

QString ResolverProbe::cloudURIFor(const QString &uploadKey)
{
    return QStringLiteral("gs://harness-bucket/") + uploadKey;
}

QCoro::Task<CloudUploadResolvedMedia> ResolverProbe::resolve(CloudUploadRequest request)
{
    const QString key = QFileInfo(request.sourceFileURL.toLocalFile()).fileName();
    ++m_resolverCallCountByKey[key];
    // Counted before the work, so failed attempts count too. The number keeps labels distinct: the
    // second try of "clip.mp4" starts as "clip.mp4#2", while both draw on the outcomes scripted
    // for "clip.mp4".
    const qint64 attempt = ++m_attemptsByKey[key];
    QCoro::Task<> work = perform(key, key + u'#' + QString::number(attempt));
    co_await work;
    CloudUploadResolvedMedia media;
    media.sourceContentMD5 = request.uploadKey;
    media.gcsURI = cloudURIFor(request.uploadKey);
    media.mimeType = request.mimeType.value_or(QStringLiteral("application/octet-stream"));
    media.variantKey = QStringLiteral("original");
    media.usedProxy = request.usedProxy;
    co_return media;
}

} // namespace GCSFileUploadServiceTests

} // namespace quorvel
