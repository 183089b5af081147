/*
 * Runs the analysis of one uploaded asset and reports how it ended as a value.
 * analyzeAssetWithRetry drives the attempts: a video goes through analyzeVideoOnClient, which
 * works from the upload source file, and other kinds through a backend request that names the
 * uploaded URI. Both roads end in writeAnalysis, which hands the file work to the blocking
 * executor. Exceptions from an attempt lead to a retry or to a Failed or Cancelled outcome.
 */
#include "final-cut-agent/media/AssetAnalysisTask.h"

#include "final-cut-agent/media/AssetAnalysisWriter.h"
#include "final-cut-agent/media/SemanticPreprocessRequest.h"
#include "final-cut-agent/media/SemanticWebProxy.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/media/ClientVideoPreprocessingOrchestrator.h"

#include <QDir>
#include <QFileInfo>

namespace quorvel::SemanticPreflight {

namespace {

// The plain helpers below keep lambdas out of the coroutines.

ClientVideoPreprocessingOrchestrator::Configuration clientRoadConfiguration(const SemanticPreflightInputs &inputs)
{
    // A blank token, such as "  ", is handed on as no token at all. The lambda keeps its own copy,
    // so it does not depend on the lifetime of inputs.
    std::optional<QString> token = inputs.accessToken;
    if (token && Text::isBlank(*token))
        token.reset();
    auto client = std::make_shared<VideoChunkDescribeClient>(inputs.backendBaseURL, [token] { return token; },
                                                             VideoChunkDescribeClient::chunkOfAVideoTimeoutMilliseconds);
    ClientVideoPreprocessingOrchestrator::Configuration configuration =
        ClientVideoPreprocessingOrchestrator::semanticPreflightConfiguration(std::move(client));
    if (inputs.sleep)
        configuration.sleep = inputs.sleep;
    return configuration;
}

// The lambda captures copies, so the job does not depend on the caller's arguments still being
// alive when it runs.
QCoro::Task<> writeAnalysis(const FCPAssetManifestRecord &record, const QString &workspacePath, const QString &sourceMD5,
                            const std::optional<QString> &summary, const std::optional<QList<FCPClientVideoKeyframe>> &keyframes)
{
    return BlockingExecutor::shared().runBlocking([record, workspacePath, sourceMD5, summary, keyframes] {
        writeAssetAnalysis(record, workspacePath, sourceMD5, summary, keyframes);
    });
}

QList<FCPClientVideoKeyframe> analysisKeyframes(const QList<ClientKeyframe> &keyframes)
{
    QList<FCPClientVideoKeyframe> converted;
    for (const ClientKeyframe &keyframe : keyframes)
        converted.append({keyframe.imageData, keyframe.timestampSeconds, keyframe.width, keyframe.height});
    return converted;
}

// The folder lies beside the proxy: /w/proxies/a.mp4 gives /w/proxies/client_chunk_scratch. One
// that already exists is accepted, since mkpath succeeds for it.
QString makeScratchFolder(const QString &proxyPath)
{
    const QString scratch = QDir(QFileInfo(proxyPath).path()).filePath(QStringLiteral("client_chunk_scratch"));
    if (!QDir().mkpath(scratch))
        throw FileSystemError::fromErrno(scratch, QStringLiteral("Creating the chunk scratch folder"));
    return scratch;
}

AnalysisTaskResult outcome(const FCPAssetManifestRecord &record, AnalysisOutcome value)
{
    return {record, std::move(value)};
}

} // namespace

QCoro::Task<> analyzeVideoOnClient(UploadedAsset uploaded, SemanticPreflightInputs inputs)
{
    ClientVideoPreprocessingOrchestrator orchestrator(clientRoadConfiguration(inputs));
    const QString proxy = webProxyPath(inputs.workspacePath, uploaded.record);
    const QString scratch = makeScratchFolder(proxy);
    // The exception is held back so that the scratch folder is removed after success, failure and
    // cancellation alike, and only then thrown on. makeScratchFolder stands before the try because
    // there is no chunk work to tidy up if it throws.
    std::exception_ptr failure;
    try {
        const ClientVideoPreprocessingResult result =
            co_await orchestrator.preprocess(uploaded.uploadSourceFilePath, scratch, inputs.cancellation);
        const std::optional<QString> summary = result.summary;
        const std::optional<QList<FCPClientVideoKeyframe>> keyframes = analysisKeyframes(result.keyframes);
        co_await writeAnalysis(uploaded.record, inputs.workspacePath, uploaded.semanticSourceMD5, summary, keyframes);
    } catch (...) {
        failure = std::current_exception();
    }
    ClientVideoPreprocessingOrchestrator::removeScratchDirectory(scratch);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<AnalysisTaskResult> analyzeAssetWithRetry(UploadedAsset uploaded, qint64 total, SemanticPreflightInputs inputs)
{
    // Refers into the coroutine's own copy of uploaded, so it stays valid across each co_await.
    const FCPAssetManifestRecord &record = uploaded.record;
    const QString label = analysisDisplayLabel(record, uploaded.ordinal, total);
    const CancellationToken cancellation = inputs.cancellation;
    for (int attempt = 0;; ++attempt) {
        // co_await is not allowed inside a catch handler, so the exception is carried out of it
        // and judged below, where the pause can be awaited.
        std::exception_ptr failure;
        try {
            cancellation.throwIfCancelled();
            deliverStatus(inputs.onStatus, QStringLiteral("AI is analyzing ") + label + QStringLiteral("..."));
            if (record.kind == u"video") {
                co_await analyzeVideoOnClient(uploaded, inputs);
            } else {
                const FCPSemanticPreprocessResult result =
                    co_await requestBackendPreprocess(uploaded.assetKey, record.reference, uploaded.gcsURI, uploaded.mimeType,
                                                      inputs.backendBaseURL, inputs.accessToken, cancellation);
                // No value at all, unlike a video, which passes a list even when it is empty.
                const std::optional<QList<FCPClientVideoKeyframe>> noKeyframes;
                co_await writeAnalysis(record, inputs.workspacePath, uploaded.semanticSourceMD5, result.summary, noKeyframes);
            }
            deliverStatus(inputs.onStatus, QStringLiteral("Saved AI asset summary for ") + label + QLatin1Char('.'));
            co_return outcome(record, {AnalysisOutcome::Success{}});
        } catch (...) {
            failure = std::current_exception();
        }
        // Checked before the attempt count, so a cancelled run is neither retried nor reported as
        // failed, even on the last attempt.
        if (isCancellation(failure))
            co_return outcome(record, {AnalysisOutcome::Cancelled{}});
        // One more attempt than there are delays: with three delays, failures of attempts 0 to 2
        // are followed by a wait and a failure of attempt 3 is final. The test also keeps the at()
        // below in range.
        if (attempt == int(analysisRetryDelays().size()))
            co_return outcome(record, {AnalysisOutcome::Failed{errorDescription(failure)}});
        const double delay = analysisRetryDelays().at(attempt);
        // The text drops fractions, the pause does not: a delay of 2.5 shows as 2s.
        deliverStatus(inputs.onStatus, QStringLiteral("Analysis failed for ") + record.reference + QStringLiteral("; retrying in ")
                                           + QString::number(qint64(delay)) + QStringLiteral("s."));
        bool waitCancelled = false;
        try {
            co_await inputs.pause(delay, cancellation);
        } catch (const CancelledError &) {
            waitCancelled = true;
        }
        if (waitCancelled)
            co_return outcome(record, {AnalysisOutcome::Cancelled{}});
    }
}

} // namespace quorvel::SemanticPreflight
