#pragma once

#include "Quorvel/editor/harness/doubles/ScriptedWorkProbe.h"
#include "Quorvel/editor/services/backend/GCSFileUploadService.h"
#include "platform/foundation/CancellationToken.h"

#include <QString>

#include <QCoroTask>

namespace quorvel {

class FIFOPermitLimiter;

namespace FIFOPermitLimiterTests {

// Work run under a real FIFOPermitLimiter, one permit per piece, labelled by the suite; the
// scripted outcomes are queued per label.
class PermitProbe : public ScriptedWorkProbe {
public:
    explicit PermitProbe(std::shared_ptr<Clock> clock = Clock::shared());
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
    explicit ResolverProbe(std::shared_ptr<Clock> clock = Clock::shared());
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
