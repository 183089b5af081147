#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace quorvel {

// What every completed engine operation returns; a failing operation throws instead.
struct CloudSyncResult {
    bool success = true;
    QString operation; // "cloud_push", "cloud_pull", "cloud_bootstrap", "cloud_status", ...
    QString branch;
    QString projectSlug;
    QString cloudProjectId;
    QString lakefsRepo;
    bool noChanges = false;
    QString lakectlStdout;
    QString lakectlStderr;
    std::optional<QString> plainText; // absent only for the raw passthrough
    QJsonObject extraPayload;         // empty for all operations but the branch listing

    // The nine standard keys, "plain_text" when there is a text, then every extra entry (an
    // extra key replaces a standard one of the same name).
    QJsonObject jsonObject() const;
};

} // namespace quorvel
