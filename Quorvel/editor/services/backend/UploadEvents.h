#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The upload status notifications ("AssetUploader.Event").
namespace quorvel::UploadEvents {

// Posts on the user-interface thread and returns once it is posted: "fileURL", "status"
// ("uploading", "success" or "failure"), "channel" "gcs", and "uri" or "error" when given.
void post(const QUrl &fileURL, const QString &status, const std::optional<QString> &uri = std::nullopt,
          const std::optional<QString> &error = std::nullopt);

} // namespace quorvel::UploadEvents
