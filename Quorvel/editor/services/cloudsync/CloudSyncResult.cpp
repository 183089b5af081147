/*
 * Builds the JSON form of a finished operation, fixed keys first and extra entries last, an order
 * that matters because inserting an existing key replaces its value.
 */
#include "Quorvel/editor/services/cloudsync/CloudSyncResult.h"

namespace quorvel {

QJsonObject CloudSyncResult::jsonObject() const
{
    QJsonObject object{
        {QStringLiteral("success"), success},
        {QStringLiteral("operation"), operation},
        {QStringLiteral("branch"), branch},
        {QStringLiteral("project_slug"), projectSlug},
        {QStringLiteral("cloud_project_id"), cloudProjectId},
        {QStringLiteral("lakefs_repo"), lakefsRepo},
        {QStringLiteral("no_changes"), noChanges},
        {QStringLiteral("lakectl_stdout"), lakectlStdout},
        {QStringLiteral("lakectl_stderr"), lakectlStderr},
    };
    // Tests for presence, not content: an empty text still produces the key.
    if (plainText)
        object.insert(QStringLiteral("plain_text"), *plainText);
    for (auto it = extraPayload.begin(); it != extraPayload.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

} // namespace quorvel
