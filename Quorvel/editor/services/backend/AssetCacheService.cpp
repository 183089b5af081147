/*
 * Answers which file contents the backend already stores, keyed by content MD5, and records new
 * facts about them. Lookups take what the memo holds, send the remaining MD5s in one retried
 * request and memoise the reply. Upserts are sent once and memoise the row the backend returns.
 * Merging metadata finds the existing record first and then goes through the plain upsert. Without
 * a base URL, lookups answer from the memo alone and upserts write only to it.
 */
#include "Quorvel/editor/services/backend/AssetCacheService.h"

#include "Quorvel/editor/services/backend/BackendTableReplies.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/JsonStreamCoding.h"
#include "platform/foundation/RetryPolicy.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/APIError.h"
#include "shared/process/LoggingService.h"
#include "shared/timeline-model/AssetModel.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>

namespace quorvel {

using nlohmann::json;

template <class C>
void AssetCacheRecord::code(C &c)
{
    c.required("content_md5", contentMD5);
    c.required("gcs_uri", gcsURI);
    // An absent field stays without a value, which upsertAssetMetadata reads as unknown, not as
    // false or empty.
    c.optional("mime_type", mimeType);
    c.optional("contains_face", containsFace);
    c.optional("created_at", createdAt);
}

} // namespace quorvel

QUORVEL_DEFINE_IN_ORDER_WRITTEN_RECORD_CODEC(quorvel::AssetCacheRecord)

namespace quorvel {

namespace {

using Lookup = BackendHTTP::LookupReply<AssetCacheRecord>;
using Upsert = BackendHTTP::UpsertReply<AssetCacheRecord>;
using BackendHTTP::decodeReply;

// Handed to the client's post, so that a bad status arrives as the AssetCacheError whose code
// isRetryableLookupError examines.
void throwCacheHttpError(int status, const QString &body)
{
    throw AssetCacheError::httpError(status, body);
}

} // namespace

AssetCacheError::AssetCacheError(Case errorCase, int statusCode, QString body)
    : TableError(QStringLiteral("asset cache"), errorCase, statusCode, std::move(body))
{
}

AssetCacheError AssetCacheError::httpError(int statusCode, const QString &body) { return {Case::httpError, statusCode, body}; }
// Status 0 stands for no HTTP status: this error is thrown before a request is made.
AssetCacheError AssetCacheError::invalidRequestURL() { return {Case::invalidRequestURL, 0, {}}; }

AssetCacheService &AssetCacheService::shared()
{
    // Never destroyed: its network access must not outlive the application object at exit.
    static auto *service = new AssetCacheService(FeatureFlags::backendBaseURL());
    return *service;
}

// The disabled flag wins over a given URL: the client then gets none, and that absence is what
// fetchRecords and upsertRecord test.
AssetCacheService::AssetCacheService(std::optional<QUrl> backendBaseURL, bool isExplicitlyDisabled,
                                     std::unique_ptr<QNetworkAccessManager> network)
    : m_client(isExplicitlyDisabled ? std::nullopt : std::move(backendBaseURL), std::move(network))
{
    if (isExplicitlyDisabled)
        m_disabledReason = QStringLiteral("Explicitly disabled (test mode)");
}

void AssetCacheService::logDisabledReasonIfNeeded()
{
    // exchange sets the flag and returns its old value, so only the first call goes on to log.
    if (std::exchange(m_hasLoggedDisabledReason, true))
        return;
    LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("AssetCacheService"),
                          m_disabledReason
                              ? QStringLiteral("[AssetCacheService] Disabled remote asset cache: ") + *m_disabledReason
                              : QStringLiteral("[AssetCacheService] Disabled remote asset cache due to missing configuration."));
}

bool AssetCacheService::isRetryableLookupError(const std::exception_ptr &error)
{
    // An exception_ptr can only be examined by throwing it again and catching by type.
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError &) {
        return false;
    } catch (const NetworkTransferError &transfer) {
        // Qt reports an aborted request with this code, so it counts as a cancellation and is not
        // repeated.
        return transfer.code() != int(QNetworkReply::OperationCanceledError);
    } catch (const AssetCacheError &cache) {
        // A 503 is tried again and a 404 is not; invalidRequestURL fails on its case.
        const int status = cache.statusCode();
        return cache.errorCase() == AssetCacheError::Case::httpError
            && (status == 408 || status == 429 || (status >= 500 && status <= 599));
    } catch (...) {
        return false;
    }
}

QCoro::Task<QMap<QString, AssetCacheRecord>> AssetCacheService::fetchRecords(QStringList contentMD5s)
{
    // " abc " and "abc" become one entry, but letter case is kept, so "ABC" and "abc" remain two
    // keys.
    QSet<QString> wanted;
    for (const QString &md5 : contentMD5s) {
        const QString trimmed = Text::trimmingWhitespaceAndNewlines(md5);
        if (!trimmed.isEmpty())
            wanted.insert(trimmed);
    }
    QMap<QString, AssetCacheRecord> result;
    QStringList misses;
    for (const QString &md5 : wanted) {
        if (const auto it = m_cachedRecordsByContentMD5.constFind(md5); it != m_cachedRecordsByContentMD5.cend())
            result.insert(md5, *it);
        else
            misses.append(md5);
    }
    if (misses.isEmpty())
        co_return result;
    // Having no URL is not an error: the memo's hits are returned and the misses are simply
    // absent. A URL that is present but invalid throws below.
    if (!m_client.baseURL()) {
        logDisabledReasonIfNeeded();
        co_return result;
    }
    if (!m_client.baseURL()->isValid())
        throw AssetCacheError::invalidRequestURL();
    // QSet has no fixed iteration order; sorting gives the same misses the same request body.
    misses.sort();
    json md5s = json::array();
    for (const QString &md5 : misses)
        md5s.push_back(md5.toStdString());
    const QByteArray body = coding::writeJson(json{{"md5s", md5s}}, coding::JsonStyle::wire);
    // Prepared once, outside the retried part, so each attempt posts the same request.
    const QNetworkRequest request = co_await m_client.prepare(QStringLiteral("api/asset-cache/lookup"));
    const RetryPolicy policy{3, 0.25, 0.75, 0.2};
    const QString operationName = QStringLiteral("AssetCacheService.fetchRecords");
    // A coroutine lambda reads its captures from the closure, not from its own frame. The closure
    // must therefore outlive each attempt, which is why it is moved into withRetry; the service
    // itself must outlive the lookup too.
    std::function<QCoro::Task<Lookup>()> attempt = [this, request, body]() -> QCoro::Task<Lookup> {
        const QByteArray reply = co_await m_client.post(request, body, &throwCacheHttpError);
        co_return decodeReply<Lookup>(reply);
    };
    auto lookup = withRetry<Lookup>(operationName, policy, &isRetryableLookupError, std::move(attempt));
    const Lookup response = co_await std::move(lookup);
    // Entries are stored under the reply's own keys. An MD5 without a record in the reply is not
    // remembered as unknown, so the next call asks for it again.
    for (auto it = response.records.cbegin(); it != response.records.cend(); ++it) {
        m_cachedRecordsByContentMD5.insert(it.key(), it.value());
        result.insert(it.key(), it.value());
    }
    co_return result;
}

QCoro::Task<std::optional<AssetCacheRecord>> AssetCacheService::fetchRecord(QString contentMD5)
{
    const QStringList wanted{contentMD5};
    const QMap<QString, AssetCacheRecord> records = co_await fetchRecords(wanted);
    if (const auto it = records.constFind(contentMD5); it != records.cend())
        co_return *it;
    co_return std::nullopt;
}

QCoro::Task<AssetCacheRecord> AssetCacheService::upsertRecord(AssetCacheRecord record)
{
    if (!m_client.baseURL()) {
        logDisabledReasonIfNeeded();
        // The record is memoised as given, so later lookups in this instance find it although
        // nothing was sent.
        m_cachedRecordsByContentMD5.insert(record.contentMD5, record);
        co_return record;
    }
    if (!m_client.baseURL()->isValid())
        throw AssetCacheError::invalidRequestURL();
    // Unset optional fields are left out of the body instead of being sent as null, and the
    // creation time is not sent at all.
    json body = {{"content_md5", record.contentMD5.toStdString()}, {"gcs_uri", record.gcsURI.toStdString()}};
    if (record.mimeType)
        body["mime_type"] = record.mimeType->toStdString();
    if (record.containsFace)
        body["contains_face"] = *record.containsFace;
    const QNetworkRequest request = co_await m_client.prepare(QStringLiteral("api/asset-cache/upsert"));
    const QByteArray reply = co_await m_client.post(request, coding::writeJson(body, coding::JsonStyle::wire),
                                                    &throwCacheHttpError);
    const AssetCacheRecord stored = decodeReply<Upsert>(reply).record;
    // The memo takes the backend's row, not the argument, and so keeps what the backend filled in,
    // such as the creation time.
    m_cachedRecordsByContentMD5.insert(stored.contentMD5, stored);
    co_return stored;
}

QCoro::Task<std::optional<AssetCacheRecord>> AssetCacheService::upsertAssetMetadata(QString contentMD5, AssetModel asset,
                                                                                    std::optional<QString> gcsURI,
                                                                                    std::optional<bool> containsFace)
{
    const QString md5 = Text::trimmingWhitespaceAndNewlines(contentMD5);
    if (md5.isEmpty())
        co_return std::nullopt;
    std::optional<AssetCacheRecord> existing;
    if (const auto it = m_cachedRecordsByContentMD5.constFind(md5); it != m_cachedRecordsByContentMD5.cend())
        existing = *it;
    else
        existing = co_await fetchRecord(md5);
    // The caller's URI goes before the asset's, and that before the known record's. Presence
    // decides, not content: an empty string from the caller still hides the asset's URI.
    const QString uri = Text::trimmingWhitespaceAndNewlines(
        gcsURI ? *gcsURI : asset.gcsUri ? *asset.gcsUri : existing ? existing->gcsURI : QString());
    // These tests ask whether a value is present, not whether it is true: a caller's false beats
    // an asset's true.
    const std::optional<bool> face = containsFace ? containsFace
                                     : asset.containsFace ? asset.containsFace
                                     : existing ? existing->containsFace
                                                : std::nullopt;
    const std::optional<QString> mime = asset.mimeType ? asset.mimeType : existing ? existing->mimeType : std::nullopt;
    // Values taken from the existing record count here as well, so a known URI is enough for an
    // upsert. A face flag or MIME type alone also suffices, and the URI is then sent empty.
    if (uri.isEmpty() && !face && !mime)
        co_return std::nullopt;
    const AssetCacheRecord merged{md5, uri, mime, face, std::nullopt};
    co_return co_await upsertRecord(merged);
}

} // namespace quorvel
