/*
 * Takes a cache miss to the point where it can be analysed, and supplies the error and retry
 * helpers around that. Each attempt chooses the source file afresh; a video is then handed back
 * with its local path, while other kinds are hashed and uploaded first. A failure is reported
 * through the status callback before the wait, and a cancellation ends the loop instead of being
 * retried.
 */
#include "final-cut-agent/media/AssetUploadTask.h"

#include "shared/local-api/BackendHTTPRequest.h"
#include "shared/local-api/FCPMediaError.h"
#include "shared/local-api/SemanticAssetUpload.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/TextUtilities.h"

namespace quorvel {

namespace SemanticPreflight {

namespace {

constexpr qsizetype statusErrorCharacters = 280;

QString wholeSeconds(double seconds)
{
    return QString::number(qint64(seconds));
}

} // namespace

const QList<double> &analysisRetryDelays()
{
    static const QList<double> delays{1, 2, 4};
    return delays;
}

// The pointer must hold an exception, since rethrowing a null one is undefined. Anything not
// derived from std::exception has no text and gives an empty string, which the status text shows
// as "unknown error".
QString errorDescription(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &caught) {
        return mediaErrorText(caught);
    } catch (...) {
        return QString();
    }
}

QString statusErrorText(const std::exception_ptr &error)
{
    const QString text = Text::trimmingWhitespaceAndNewlines(errorDescription(error));
    if (text.isEmpty())
        return QStringLiteral("unknown error");
    // Length is counted in graphemes, so the cut never splits a composed character. The dots come
    // on top: 300 graphemes become 280 plus "...".
    if (Text::graphemeCount(text) > statusErrorCharacters)
        return Text::graphemePrefix(text, statusErrorCharacters) + QStringLiteral("...");
    return text;
}

bool isCancellation(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError &) {
        return true;
    } catch (const std::exception &caught) {
        return BackendHTTP::isCancelledTransportError(caught);
    } catch (...) {
        return false;
    }
}

// The parameters are taken by value because the coroutine may outlive the caller's arguments while
// suspended.
QCoro::Task<FCPSemanticUploadSource> prepareUploadSource(FCPAssetManifestRecord record, QString workspacePath,
                                                         QString sourcePath, QString sourceMD5, StatusCallback onStatus,
                                                         CancellationToken cancellation)
{
    const QString mimeType = semanticMimeType(sourcePath, record.kind);
    if (record.kind != u"video")
        co_return FCPSemanticUploadSource{sourcePath, mimeType, false};
    co_return co_await prepareVideoUploadSource(record, workspacePath, sourcePath, sourceMD5, mimeType, onStatus, cancellation);
}

// The references below point into miss, which lives in the coroutine's own frame and so stays
// valid across each suspension.
QCoro::Task<UploadedAsset> uploadAssetWithRetry(CacheMissAsset miss, qint64 total, SemanticPreflightInputs inputs)
{
    const FCPAssetManifestRecord &record = miss.record;
    const QString label = analysisDisplayLabel(record, miss.ordinal, total);
    const bool isVideo = record.kind == u"video";
    const CancellationToken cancellation = inputs.cancellation;
    for (int attempt = 0;; ++attempt) {
        // The failure is carried out of the handler because co_await is not allowed inside a catch
        // block, and the retry has to wait.
        std::exception_ptr failure;
        try {
            cancellation.throwIfCancelled();
            const FCPSemanticUploadSource source = co_await prepareUploadSource(
                record, inputs.workspacePath, miss.semanticSourceAssetPath, miss.semanticSourceMD5, inputs.onStatus, cancellation);
            deliverStatus(inputs.onStatus, QString::fromLatin1(isVideo ? "Preparing " : "Uploading ") + label
                                               + QStringLiteral(" for AI analysis")
                                               + (source.usedProxy ? QStringLiteral(" from a web proxy") : QString())
                                               + QStringLiteral("..."));
            UploadedAsset uploaded{record, miss.ordinal, miss.semanticSourceMD5, QString(), source.mimeType, record.id,
                                   source.filePath};
            // A video leaves here with an empty cloud URI.
            if (isVideo)
                co_return uploaded;
            const QString md5 = co_await uploadSourceMD5(source.filePath, miss.semanticSourceAssetPath, miss.semanticSourceMD5,
                                                         cancellation);
            uploaded.gcsURI = co_await uploadSemanticSource(source.filePath, md5, source.mimeType, inputs.backendBaseURL,
                                                            inputs.accessToken, cancellation);
            co_return uploaded;
        } catch (...) {
            failure = std::current_exception();
        }
        // Attempts count from 0 and there are three delays, so attempts 0, 1 and 2 wait 1, 2 and 4
        // seconds and a failure of attempt 3 is rethrown without a retry message. This test also
        // keeps the delay lookup in range.
        if (attempt == int(analysisRetryDelays().size()))
            std::rethrow_exception(failure);
        const double delay = analysisRetryDelays().at(attempt);
        deliverStatus(inputs.onStatus, QStringLiteral("Upload failed for ") + record.reference + QStringLiteral(": ")
                                           + statusErrorText(failure) + QStringLiteral("; retrying in ") + wholeSeconds(delay)
                                           + QStringLiteral("s."));
        // A stop is told like any failure; the wait then ends at once with the cancellation.
        if (isCancellation(failure)) {
            // A cancelled token throws here. If the token is not cancelled, the failure was a
            // cancelled transport error, and that is rethrown itself.
            cancellation.throwIfCancelled();
            std::rethrow_exception(failure);
        }
        co_await inputs.pause(delay, cancellation);
    }
}

} // namespace SemanticPreflight

} // namespace quorvel
