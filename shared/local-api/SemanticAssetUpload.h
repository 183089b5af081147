#pragma once

// Puts the bytes of one media file into the cloud storage the backend reads, under a
// content-addressed object path: the backend signs a PUT URL for the path (a request that
// carries the user's bearer token), then the file is streamed to that URL (without the token:
// the signature is in the URL). The result is the object's "gs://" URI.

#include "platform/foundation/CancellationToken.h"

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>

namespace quorvel {

struct FCPSignedURLInfo {
    QString bucket;
    QString objectPath;
    QString signedURL;
};

namespace SemanticPreflight {

// By the file's lower-cased extension, else by the asset kind.
QString semanticMimeType(const QString &filePath, const QString &kind);
QString fileExtensionForMimeType(const QString &mimeType);
// "uploads/quorvel/content-addressed/fcp-semantic-v1/<md5[0..2]>/<md5>.<extension>"; the
// extension is the file's own, lower-cased, else the MIME type's.
QString contentAddressedObjectPath(const QString &filePath, const QString &sourceMD5, const QString &mimeType);

// The asset's MD5 when the upload source is the asset file itself, else the upload source's own.
QCoro::Task<QString> uploadSourceMD5(QString uploadSourcePath, QString assetFilePath, QString assetMD5,
                                     CancellationToken cancellation = {});

// Throws FCPMediaError: code 4 without a token (nothing is sent), the HTTP status with the
// reply's text for a refused request; transport and decoding errors pass through. The bytes are
// read from `readFrom` when given (a name of the very file that was judged), else the file's path.
QCoro::Task<QString> uploadSemanticSource(QString filePath, QString sourceMD5, QString mimeType, QUrl backendBaseURL,
                                          std::optional<QString> accessToken, CancellationToken cancellation = {},
                                          QString readFrom = {});
QCoro::Task<FCPSignedURLInfo> requestSemanticSignedURL(QUrl backendBaseURL, QString objectPath, QString mimeType,
                                                       std::optional<QString> accessToken,
                                                       CancellationToken cancellation = {});
QCoro::Task<QString> putSemanticSource(QString filePath, FCPSignedURLInfo info, QString mimeType,
                                       CancellationToken cancellation = {}, QString readFrom = {});

} // namespace SemanticPreflight

} // namespace quorvel
