/*
 * Runs scripted work where real work would go, so that suites can watch how a permit limiter and
 * an upload service schedule it. Both probes pass their labels to the inherited perform(), which
 * plays the outcome.
 */
#include "Quorvel/editor/harness/doubles/ConcurrencyProbes.h"

#include "Quorvel/editor/harness/runner/HarnessError.h"
#include "shared/process/FIFOPermitLimiter.h"

#include <QFileInfo>

namespace quorvel {

namespace FIFOPermitLimiterTests {

PermitProbe::PermitProbe(std::shared_ptr<Clock> clock)
    : ScriptedWorkProbe(QStringLiteral("FIFOPermitLimiterTests"), std::move(clock))
{
}

QCoro::Task<> PermitProbe::runUnderPermit(FIFOPermitLimiter &limiter, QString label, CancellationToken cancellation)
{
    // Cancellation reaches only the wait for the permit; the work is not given the token. The
    // guard is built after admission, so a cancelled wait has no permit to give back.
    QCoro::Task<> admitted = limiter.acquire(std::move(cancellation));
    co_await admitted;
    PermitGuard permit(limiter);
    QCoro::Task<> work = perform(label, label);
    co_await work;
}

} // namespace FIFOPermitLimiterTests

namespace GCSFileUploadServiceTests {

ResolverProbe::ResolverProbe(std::shared_ptr<Clock> clock)
    : ScriptedWorkProbe(QStringLiteral("GCSFileUploadServiceTests"), std::move(clock))
{
}

CloudUploadResolver ResolverProbe::resolver()
{
    return [this](CloudUploadRequest request) { return resolve(std::move(request)); };
}

QString ResolverProbe::cloudURIFor(const QString &uploadKey)
{
    return QStringLiteral("gs://harness-bucket/") + uploadKey;
}

QCoro::Task<CloudUploadResolvedMedia> ResolverProbe::resolve(CloudUploadRequest request)
{
    const QString key = QFileInfo(request.sourceFileURL.toLocalFile()).fileName();
    // Both counts rise before the work runs, so failed attempts are included. A second call for
    // /tmp/a.mov has the key "a.mov" and the label "a.mov#2".
    ++m_resolverCallCountByKey[key];
    const qint64 attempt = ++m_attemptsByKey[key];
    QCoro::Task<> work = perform(key, key + u'#' + QString::number(attempt));
    co_await work;
    CloudUploadResolvedMedia media;
    // The upload key fills the checksum field as it is; no file content is read or hashed.
    media.sourceContentMD5 = request.uploadKey;
    media.gcsURI = cloudURIFor(request.uploadKey);
    media.mimeType = request.mimeType.value_or(QStringLiteral("application/octet-stream"));
    media.variantKey = QStringLiteral("original");
    media.usedProxy = request.usedProxy;
    co_return media;
}

} // namespace GCSFileUploadServiceTests

} // namespace quorvel
