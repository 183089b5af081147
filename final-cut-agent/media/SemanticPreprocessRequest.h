#pragma once

// The backend's analysis of one uploaded asset that is not a video: the asset's cloud URI goes
// to "/assets/preprocess" and the summary text comes back.

#include "platform/foundation/CancellationToken.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>

namespace quorvel {

struct FCPSemanticPreprocessResult {
    std::optional<QString> assetKey;
    std::optional<QString> frontendFilePath;
    std::optional<QString> summary;
    std::optional<bool> summarySuccess;
    std::optional<QString> summaryError;
};

namespace SemanticPreflight {

// The request body: one attached asset.
QByteArray preprocessRequestBody(const QString &assetKey, const QString &frontendFilePath, const QString &gcsURI,
                                 const QString &mimeType);
// The first result of a reply. Throws FCPMediaError (the HTTP status, 2 without results, 3 for a
// failed summary) or coding::DecodingError.
FCPSemanticPreprocessResult preprocessResult(int status, const QByteArray &body);

// Sends the bearer token only when there is one.
QCoro::Task<FCPSemanticPreprocessResult> requestBackendPreprocess(QString assetKey, QString frontendFilePath, QString gcsURI,
                                                                  QString mimeType, QUrl backendBaseURL,
                                                                  std::optional<QString> accessToken,
                                                                  CancellationToken cancellation = {});

} // namespace SemanticPreflight

} // namespace quorvel
