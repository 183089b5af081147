#pragma once

#include "Quorvel/editor/services/backend/BackendHTTP.h"
#include "platform/foundation/CodecDeclaration.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <exception>
#include <optional>

namespace quorvel {

// A derived cloud copy of a source file (a proxy, a converted format), named by the source's
// content MD5 and a variant name.
struct AssetCloudVariantRecord {
    QString sourceContentMD5;
    QString variant;
    std::optional<QString> cloudContentMD5;
    QString gcsURI;
    std::optional<QString> mimeType;
    std::optional<qint64> fileSizeBytes;
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<double> fps;
    std::optional<bool> hasAlpha;
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;

    bool operator==(const AssetCloudVariantRecord &) const = default;
    template <class C> void code(C &c);
};

class AssetCloudVariantError : public BackendHTTP::TableError {
public:
    static AssetCloudVariantError httpError(int statusCode, const QString &body);
    static AssetCloudVariantError invalidRequestURL();

private:
    AssetCloudVariantError(Case errorCase, int statusCode, QString body);
};

// The client of the backend's table of cloud variants, with a memo keyed by
// "<lower-case source MD5>::<variant>". Lookups and upserts are sent once, never retried.
class AssetCloudVariantService {
public:
    struct LookupEntry {
        QString sourceContentMD5;
        QString variant;
        bool operator==(const LookupEntry &) const = default;
    };

    AssetCloudVariantService(std::optional<QUrl> backendBaseURL, std::optional<QString> disabledReason = std::nullopt);

    BackendHTTP::TableClient::AsyncTokenProvider &authTokenProvider() { return m_client.authTokenProvider; }

    static QString cacheKey(const QString &sourceContentMD5, const QString &variant);

    QCoro::Task<QMap<QString, AssetCloudVariantRecord>> fetchRecords(QList<LookupEntry> entries);
    QCoro::Task<std::optional<AssetCloudVariantRecord>> fetchRecord(QString sourceContentMD5, QString variant);
    QCoro::Task<AssetCloudVariantRecord> upsertRecord(AssetCloudVariantRecord record);

private:
    void logDisabledReasonIfNeeded();

    BackendHTTP::TableClient m_client;
    std::optional<QString> m_disabledReason;
    QMap<QString, AssetCloudVariantRecord> m_cachedRecordsByKey;
    bool m_hasLoggedDisabledReason = false;
};

} // namespace quorvel

QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::AssetCloudVariantRecord)
