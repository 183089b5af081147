/*
 * Looks up and stores records of derived cloud copies, each named by a source MD5 and a variant.
 * Lookups normalise and deduplicate their entries, answer what they can from the memo and send the
 * rest in one request. Upserts send one record and memoise the backend's version of it. cacheKey
 * gives the key for both the memo and the returned maps, so callers need it to find a record in a
 * fetchRecords result. Without a base URL only the memo is used.
 */
#include "Quorvel/editor/services/backend/AssetCloudVariantService.h"

#include "Quorvel/editor/services/backend/BackendTableReplies.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/JsonStreamCoding.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/process/LoggingService.h"

#include <QNetworkRequest>

namespace quorvel {

using nlohmann::json;

template <class C>
void AssetCloudVariantRecord::code(C &c)
{
    c.required("source_content_md5", sourceContentMD5);
    c.required("variant", variant);
    // The copy's own MD5 is optional, unlike the source's, which is half of the record's key.
    c.optional("cloud_content_md5", cloudContentMD5);
    c.required("gcs_uri", gcsURI);
    c.optional("mime_type", mimeType);
    c.optional("file_size_bytes", fileSizeBytes);
    c.optional("width", width);
    c.optional("height", height);
    c.optional("fps", fps);
    c.optional("has_alpha", hasAlpha);
    c.optional("created_at", createdAt);
    c.optional("updated_at", updatedAt);
}

} // namespace quorvel

QUORVEL_DEFINE_IN_ORDER_WRITTEN_RECORD_CODEC(quorvel::AssetCloudVariantRecord)

namespace quorvel {

namespace {

using VariantLookup = BackendHTTP::LookupReply<AssetCloudVariantRecord>;
using VariantUpsert = BackendHTTP::UpsertReply<AssetCloudVariantRecord>;
using BackendHTTP::decodeReply;

// Gives post this service's own error type, so callers can tell a variant failure from one of the
// asset cache.
void throwVariantHttpError(int status, const QString &body)
{
    throw AssetCloudVariantError::httpError(status, body);
}

} // namespace

AssetCloudVariantError::AssetCloudVariantError(Case errorCase, int statusCode, QString body)
    : TableError(QStringLiteral("asset cloud variant"), errorCase, statusCode, std::move(body))
{
}

AssetCloudVariantError AssetCloudVariantError::httpError(int statusCode, const QString &body) { return {Case::httpError, statusCode, body}; }
AssetCloudVariantError AssetCloudVariantError::invalidRequestURL() { return {Case::invalidRequestURL, 0, {}}; }

// The reason only changes the text of the log line; whether the service is disabled depends on the
// URL alone.
AssetCloudVariantService::AssetCloudVariantService(std::optional<QUrl> backendBaseURL, std::optional<QString> disabledReason)
    : m_client(std::move(backendBaseURL)), m_disabledReason(std::move(disabledReason))
{
}

// Only the MD5 is lower-cased. "AB12" with "Proxy" gives "ab12::Proxy", the same key as for
// "ab12", while "proxy" would give another.
QString AssetCloudVariantService::cacheKey(const QString &sourceContentMD5, const QString &variant)
{
    return sourceContentMD5.toLower() + QStringLiteral("::") + variant;
}

void AssetCloudVariantService::logDisabledReasonIfNeeded()
{
    // The old flag value is returned as the new one is set, so the line is logged once per
    // instance.
    if (std::exchange(m_hasLoggedDisabledReason, true))
        return;
    // Written beside the asset cache, under its category.
    LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("AssetCacheService"),
                          m_disabledReason ? QStringLiteral("[AssetCloudVariantService] Disabled remote asset cloud variants: ")
                                                 + *m_disabledReason
                                           : QStringLiteral("[AssetCloudVariantService] Disabled remote asset cloud "
                                                            "variants due to missing configuration."));
}

QCoro::Task<QMap<QString, AssetCloudVariantRecord>> AssetCloudVariantService::fetchRecords(QList<LookupEntry> entries)
{
    QList<LookupEntry> normalised;
    for (const LookupEntry &entry : entries) {
        // Lower-casing here matches cacheKey, so two spellings of one MD5 become equal entries and
        // the second is dropped below.
        const LookupEntry clean{Text::trimmingWhitespaceAndNewlines(entry.sourceContentMD5).toLower(),
                                Text::trimmingWhitespaceAndNewlines(entry.variant)};
        // An entry needs both halves to name a record. The list search keeps first-seen order, at
        // a cost that grows with the square of the entry count.
        if (!clean.sourceContentMD5.isEmpty() && !clean.variant.isEmpty() && !normalised.contains(clean))
            normalised.append(clean);
    }
    QMap<QString, AssetCloudVariantRecord> result;
    QList<LookupEntry> misses;
    for (const LookupEntry &entry : normalised) {
        const QString key = cacheKey(entry.sourceContentMD5, entry.variant);
        if (const auto it = m_cachedRecordsByKey.constFind(key); it != m_cachedRecordsByKey.cend())
            result.insert(key, *it);
        else
            misses.append(entry);
    }
    if (misses.isEmpty())
        co_return result;
    // Hits already collected are still returned when the service is disabled; only the misses go
    // unanswered.
    if (!m_client.baseURL()) {
        logDisabledReasonIfNeeded();
        co_return result;
    }
    if (!m_client.baseURL()->isValid())
        throw AssetCloudVariantError::invalidRequestURL();
    json list = json::array();
    // nlohmann turns a braced list of pairs that each start with a string into an object, so each
    // entry becomes an object with two keys, not a nested array.
    for (const LookupEntry &entry : misses)
        list.push_back({{"source_content_md5", entry.sourceContentMD5.toStdString()}, {"variant", entry.variant.toStdString()}});
    const QByteArray body = coding::writeJson(json{{"entries", list}}, coding::JsonStyle::wire);
    const QNetworkRequest request = co_await m_client.prepare(QStringLiteral("api/asset-cloud-variants/lookup"));
    const QByteArray reply = co_await m_client.post(request, body, &throwVariantHttpError);
    const VariantLookup response = decodeReply<VariantLookup>(reply);
    // The reply's keys are used as they come. They must have cacheKey's form, or fetchRecord and
    // later memo lookups will not find the records.
    for (auto it = response.records.cbegin(); it != response.records.cend(); ++it) {
        m_cachedRecordsByKey.insert(it.key(), it.value());
        result.insert(it.key(), it.value());
    }
    co_return result;
}

QCoro::Task<std::optional<AssetCloudVariantRecord>> AssetCloudVariantService::fetchRecord(QString sourceContentMD5,
                                                                                         QString variant)
{
    const QList<LookupEntry> wanted{{sourceContentMD5, variant}};
    const QMap<QString, AssetCloudVariantRecord> records = co_await fetchRecords(wanted);
    // The map is keyed by the lower-case MD5, so the key is built with cacheKey and not from the
    // raw argument.
    if (const auto it = records.constFind(cacheKey(sourceContentMD5, variant)); it != records.cend())
        co_return *it;
    co_return std::nullopt;
}

QCoro::Task<AssetCloudVariantRecord> AssetCloudVariantService::upsertRecord(AssetCloudVariantRecord record)
{
    if (!m_client.baseURL()) {
        logDisabledReasonIfNeeded();
        // Stored as given, with any times the caller set, since no backend row replaces it.
        m_cachedRecordsByKey.insert(cacheKey(record.sourceContentMD5, record.variant), record);
        co_return record;
    }
    if (!m_client.baseURL()->isValid())
        throw AssetCloudVariantError::invalidRequestURL();
    // Creation and update times are the backend's own.
    json body = coding::encodeValue(record);
    // Erasing a key that the object lacks does nothing, so records without times need no check.
    body.erase("created_at");
    body.erase("updated_at");
    const QNetworkRequest request = co_await m_client.prepare(QStringLiteral("api/asset-cloud-variants/upsert"));
    const QByteArray reply = co_await m_client.post(request, coding::writeJson(body, coding::JsonStyle::wire),
                                                    &throwVariantHttpError);
    // The key is built from the returned row, so the memo follows the backend if it changed the
    // MD5 or the variant.
    const AssetCloudVariantRecord stored = decodeReply<VariantUpsert>(reply).record;
    m_cachedRecordsByKey.insert(cacheKey(stored.sourceContentMD5, stored.variant), stored);
    co_return stored;
}

} // namespace quorvel
