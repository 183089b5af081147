#pragma once

#include "platform/foundation/CodecDeclaration.h"
#include "platform/foundation/QuorvelError.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <exception>
#include <optional>

class QNetworkAccessManager;

namespace quorvel {

// The backend's signature for one object in cloud storage.
struct GCSSignedURLInfo {
    QString bucket;
    QString object_path;
    QString method;
    QString gs_uri;
    QString signed_url;
    QString expires_at; // as the backend gives it
    std::optional<QMap<QString, QString>> headers_to_send;
    std::optional<QString> signer;
    template <class C> void code(C &c);
};

class GCSUploadError : public QuorvelError {
public:
    enum class Case { httpError, missingAccessToken, invalidResponse };

    static GCSUploadError httpError(int status, const QString &body);
    static GCSUploadError missingAccessToken();
    static GCSUploadError invalidResponse();

    Case errorCase() const { return m_case; }
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    GCSUploadError(Case errorCase, int status, QString body);
    Case m_case;
    int m_status;
    QString m_body;
    QByteArray m_what;
};

// A signing request the backend refused: the error of the domain "GCSUploader" whose code is the
// HTTP status and whose description is the whole reply body.
class GCSUploaderStatusError : public QuorvelError {
public:
    GCSUploaderStatusError(int code, QString description);
    static QString domain() { return QStringLiteral("GCSUploader"); }
    int code() const { return m_code; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    int m_code;
    QString m_description;
    QByteArray m_what;
};

// Access to cloud storage through the backend.
namespace GCSUploader {

// The in-process notification of upload status changes.
QString uploadEventName();

// Asks the backend ("<server>/gcs/signed-url") to sign `method` on one object for seven days.
// A missing or blank token fails with missingAccessToken before anything is sent; the token is
// sent trimmed and never logged. Transfer and decoding failures pass on unchanged.
QCoro::Task<GCSSignedURLInfo> requestSignedURL(QUrl serverBaseURL, QString method, std::optional<QString> contentType,
                                               std::optional<QString> objectPath, std::optional<QString> bucket,
                                               std::optional<QString> authToken, QNetworkAccessManager &session);

inline constexpr int signedURLDurationSeconds = 604800;

} // namespace GCSUploader

} // namespace quorvel

QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::GCSSignedURLInfo)
