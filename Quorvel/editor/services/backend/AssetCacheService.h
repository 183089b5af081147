#pragma once

#include "Quorvel/editor/services/backend/BackendHTTP.h"
#include "platform/foundation/CodecDeclaration.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <exception>
#include <optional>

namespace quorvel {

struct AssetModel;

// What the backend knows about one file content it stores in cloud storage.
struct AssetCacheRecord {
    QString contentMD5;
    QString gcsURI;
    std::optional<QString> mimeType;
    std::optional<bool> containsFace;
    std::optional<QString> createdAt;

    bool operator==(const AssetCacheRecord &) const = default;
    template <class C> void code(C &c);
};

class AssetCacheError : public BackendHTTP::TableError {
public:
    static AssetCacheError httpError(int statusCode, const QString &body);
    static AssetCacheError invalidRequestURL();

private:
    AssetCacheError(Case errorCase, int statusCode, QString body);
};

// The client of the backend's table of stored file contents, keyed by content MD5: which
// contents are already in cloud storage (with their URI, MIME type and face flag), and new facts
// about one. Every record seen is kept in a memo for the life of the instance. Lives on the
// thread that made it; its operations interleave only where they wait.
class AssetCacheService {
public:
    // The process-wide instance, on the backend of the configuration read at first use.
    static AssetCacheService &shared();

    // Disabled (memo only, never an error) when explicitly so or without a base URL. It keeps the
    // network access given at creation for all its requests (its own when none is given).
    AssetCacheService(std::optional<QUrl> backendBaseURL, bool isExplicitlyDisabled = false,
                      std::unique_ptr<QNetworkAccessManager> network = nullptr);

    BackendHTTP::TableClient::AsyncTokenProvider &authTokenProvider() { return m_client.authTokenProvider; }

    // The known records among the MD5s (trimmed, deduplicated, empties dropped); misses go to the
    // backend in one lookup, retried on transient failures.
    QCoro::Task<QMap<QString, AssetCacheRecord>> fetchRecords(QStringList contentMD5s);
    QCoro::Task<std::optional<AssetCacheRecord>> fetchRecord(QString contentMD5);
    QCoro::Task<AssetCacheRecord> upsertRecord(AssetCacheRecord record);
    // Merges what the caller, the asset and the known record say about the content and stores
    // it; nothing (and no request) when there is nothing to store.
    QCoro::Task<std::optional<AssetCacheRecord>> upsertAssetMetadata(QString contentMD5, AssetModel asset,
                                                                     std::optional<QString> gcsURI,
                                                                     std::optional<bool> containsFace);

    // Whether a failed lookup may be tried again: transfer failures (not cancellations) and the
    // statuses 408, 429 and 500 to 599.
    static bool isRetryableLookupError(const std::exception_ptr &error);

private:
    void logDisabledReasonIfNeeded();

    BackendHTTP::TableClient m_client;
    std::optional<QString> m_disabledReason;
    QMap<QString, AssetCacheRecord> m_cachedRecordsByContentMD5;
    bool m_hasLoggedDisabledReason = false;
};

} // namespace quorvel

QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::AssetCacheRecord)
