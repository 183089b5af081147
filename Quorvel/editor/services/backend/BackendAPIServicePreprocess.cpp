// Asset analysis: one preprocessing request per batch of uploaded assets, and file-name
// suggestions.

#include "Quorvel/editor/services/backend/BackendAPIService.h"

#include "Quorvel/editor/services/backend/BackendAPILog.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/NetworkSupport.h"
#include "shared/timeline-model/AssetModel.h"

#include <QElapsedTimer>
#include <QNetworkRequest>

namespace quorvel {

using nlohmann::json;

namespace {

const QString kPreprocess = QStringLiteral("[BackendAPIService.preprocessAssets]");

QString twoDecimals(double value)
{
    return formatFixed(value, 2);
}

// The request entry of one asset, or nothing when it has no workspace path or lacks the cloud
// URI that the request needs.
std::optional<json> assembleAssetDict(const AssetModel &asset, bool requireCloudURI, bool namesAreAuthoritative)
{
    // The path is checked before the URI, so an asset without one is dropped silently, even a
    // video.
    const QString workspacePath = asset.workspaceRelativePath();
    if (workspacePath.isEmpty())
        return std::nullopt;
    // A missing URI and one of only whitespace both become the empty string here, so the checks
    // below need a single test.
    const QString gcsUri = Text::trimmingWhitespaceAndNewlines(asset.gcsUri.value_or(QString()));
    // Of the assets dropped for lack of a URI, only a video is logged; an image, say, disappears
    // from the request without a trace.
    if (requireCloudURI && gcsUri.isEmpty()) {
        if (asset.type == AssetModelType::video) {
            BackendAPILog::error(QStringLiteral("assembleAssetDict: video asset %1 (%2) has no gcsUri — video "
                                                "cloud-attach is unsupported in local-only mode. Dropping it from the "
                                                "cloud payload; consumers must read the local workspace artifacts instead.")
                                     .arg(uuidText(asset.assetKey), workspacePath));
        }
        return std::nullopt;
    }
    // The keys mix two spellings, "assetKey" beside "frontend_file_path". They are the names on
    // the wire, so making them uniform would change the request.
    json entry = {{"assetKey", uuidText(asset.assetKey).toStdString()},
                  {"frontend_file_path", workspacePath.toStdString()}};
    // An empty URI gets this far only when requireCloudURI is false. preprocessAssets passes true,
    // so its entries all carry the key.
    if (!gcsUri.isEmpty())
        entry["gcs_uri"] = gcsUri.toStdString();
    if (namesAreAuthoritative && !asset.humanReadableFileName.isEmpty())
        entry["human_readable_file_name"] = asset.humanReadableFileName.toStdString();
    // The skip flag does not depend on a name being sent. An authoritative asset named "a.png"
    // sends name and flag; an authoritative one with an empty name sends the flag alone; a
    // generated asset without authority also sends the flag alone; any other asset sends neither.
    if (namesAreAuthoritative || asset.importMethod == AssetModel::ImportMethod::generated)
        entry["skip_filename_suggestion"] = true;
    return entry;
}

// Results are numbered from 1 in the log. The two texts go into one arg call, which fills both
// places in a single pass, so a file name containing "%3" is not taken for a placeholder.
void logResults(const QList<AssetPreprocessingResult> &results)
{
    BackendAPILog::info(kPreprocess + QStringLiteral(" Success: Received %1 preprocessing result(s)").arg(results.size()));
    for (qsizetype i = 0; i < results.size(); ++i) {
        BackendAPILog::info(kPreprocess
                            + QStringLiteral(" Result %1: human_readable_file_name=%2, gemini_file_api_uri=%3")
                                  .arg(i + 1)
                                  .arg(results[i].humanReadableFileName.value_or(QStringLiteral("nil")),
                                       results[i].geminiFileApiUri.value_or(QStringLiteral("nil"))));
    }
}

} // namespace

// Filters the assets into request entries, posts them in one request and returns the decoded
// results. Dropped assets are not reported to the caller, so the result list must not be matched
// to the input by position. Transfer and decoding failures leave as APIError, whatever layer
// raised them.
QCoro::Task<QList<AssetPreprocessingResult>> BackendAPIService::preprocessAssets(QList<AssetModel> assets,
                                                                                 bool namesAreAuthoritative)
{
    // Started before the entries are built, so the logged total covers that work as well as the
    // exchange.
    QElapsedTimer elapsed;
    elapsed.start();
    json entries = json::array();
    for (const AssetModel &asset : assets) {
        if (auto entry = assembleAssetDict(asset, true, namesAreAuthoritative))
            entries.push_back(std::move(*entry));
    }
    // Counts the entries sent, not the assets passed in: five assets of which two are dropped give
    // 3.
    const auto count = qsizetype(entries.size());
    // With nothing to analyse no request is made and the caller gets an empty list, not an error.
    // The return also keeps the average below from dividing by zero.
    if (count == 0) {
        BackendAPILog::info(kPreprocess + QStringLiteral(" Skipping request - no valid assets with GCS URIs"));
        co_return {};
    }
    const QUrl url = appendingPathComponent(m_serverBaseURL, QStringLiteral("/assets/preprocess"));
    BackendAPILog::info(kPreprocess + QStringLiteral(" POST %1 - %2 asset(s)").arg(url.toString(), QString::number(count)));
    BackendAPILog::info(QStringLiteral("[TIMING] preprocessAssets START | asset_count=%1").arg(count));
    const QByteArray body = coding::writeJson(json{{"attached_assets", entries}}, coding::JsonStyle::wire);
    // The backend analyses the media while the request is open: ten minutes, for this request only.
    const QNetworkRequest request = makeRequest(url, Body::json, preprocessTimeoutMs);
    // Declared outside the try so that the success logging and the return can follow the handlers.
    QList<AssetPreprocessingResult> results;
    try {
        HTTPResult result;
        // The inner try covers perform alone. An APIError from it is logged here and again by the
        // outer handler, while the httpError thrown below for a bad status reaches only the outer
        // one.
        try {
            result = co_await perform(request, "POST", body, preprocessTimeoutMs);
        } catch (const APIError &) {
            BackendAPILog::error(QStringLiteral("preprocessAssets: Invalid HTTP response"));
            throw;
        }
        BackendAPILog::info(kPreprocess + QStringLiteral(" Received HTTP %1").arg(result.statusCode));
        if (!isSuccess(result.statusCode)) {
            const QString text = bodyText(result.body);
            BackendAPILog::error(QStringLiteral("preprocessAssets: HTTP %1 - ").arg(result.statusCode) + text);
            throw APIError::httpError(result.statusCode, text);
        }
        results = coding::decodeValue<AssetPreprocessResponse>(
                      BackendHTTP::readReply(result.body))
                      .assets;
    } catch (const APIError &error) {
        BackendAPILog::error(QStringLiteral("preprocessAssets APIError: ") + error.description());
        throw;
    } catch (const coding::DecodingError &error) {
        // An exception thrown in one handler is not caught by its siblings, so the converted error
        // is logged once. Exceptions that match none of the three types pass through unlogged.
        BackendAPILog::error(QStringLiteral("preprocessAssets DecodingError: ") + error.description());
        throw APIError::serializationError(error.description());
    } catch (const NetworkTransferError &error) {
        BackendAPILog::error(QStringLiteral("preprocessAssets NetworkError: ") + error.description());
        throw APIError::networkError(error.description());
    }
    logResults(results);
    const double seconds = double(elapsed.elapsed()) / 1000.0;
    // The average is taken over the entries sent: 4.5 s for 3 entries is 1.5 s each.
    BackendAPILog::info(QStringLiteral("[TIMING] preprocessAssets END | total_time=%1s | avg_per_asset=%2s")
                            .arg(twoDecimals(seconds), twoDecimals(seconds / double(count))));
    co_return results;
}

// Returns the name the backend proposes and never an empty string. Unlike preprocessAssets it
// converts no exceptions: a body that is not JSON leaves as the coding::DecodingError of
// readReply.
QCoro::Task<QString> BackendAPIService::suggestFilename(QString summaryText, QString originalFilename, QString mimeType)
{
    const QUrl url = appendingPathComponent(m_serverBaseURL, QStringLiteral("/assets/suggest-filename"));
    const json body = {{"summary_text", summaryText.toStdString()},
                       {"original_filename", originalFilename.toStdString()},
                       {"mime_type", mimeType.toStdString()}};
    const HTTPResult result = co_await perform(makeRequest(url, Body::json), "POST",
                                               coding::writeJson(body, coding::JsonStyle::wire));
    if (!isSuccess(result.statusCode))
        throw APIError::httpError(result.statusCode, bodyText(result.body));
    const json reply = BackendHTTP::readReply(result.body);
    // A reply that is no object, lacks the key, or holds a non-string or "" under it falls through
    // to the throw below.
    if (reply.is_object()) {
        const auto it = reply.find("suggested_filename");
        if (it != reply.end() && it->is_string() && !it->get<std::string>().empty())
            co_return QString::fromStdString(it->get<std::string>());
    }
    // The error carries the status actually received, so an httpError with status 200 is possible
    // here and means an unusable body.
    throw APIError::httpError(result.statusCode,
                              QStringLiteral("suggest-filename response missing a non-empty 'suggested_filename'"));
}

} // namespace quorvel
