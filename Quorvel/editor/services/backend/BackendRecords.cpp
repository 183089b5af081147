/*
 * Ties the fields of the backend's records to their JSON keys. Each record has one code template
 * that names its keys to a coder object and marks them required or optional, and the codec lines
 * at the end apply to these records. The template bodies exist only in this source, so code that
 * instantiates them has to stand here, after them. The string keys are the wire format: renaming a
 * C++ field is free, changing a key is not.
 */
#include "Quorvel/editor/services/backend/BackendRecords.h"

#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/JsonStreamCoding.h"
#include "platform/foundation/TextUtilities.h"

namespace quorvel {

template <class C>
void VoiceOption::code(C &c)
{
    c.required("id", id);
    c.optional("name", name);
    c.optional("description", description);
    c.optional("source", source);
    c.optional("created_at", createdAt);
    c.optional("origin", origin);
}

// Both lists are required; the default voice and the error text may be missing.
template <class C>
void VoiceOptionsResponse::code(C &c)
{
    c.required("presets", presets);
    c.required("clones", clones);
    c.optional("default_voice_id", defaultVoiceId);
    c.optional("preset_error", presetError);
}

// fetchUserConfig returns only the value, yet the key is required too.
template <class C>
void ConfigResponse::code(C &c)
{
    c.required("key", key);
    c.required("value", value);
}

// Every field is optional, even the project's id, which is why id() needs a fallback.
template <class C>
void CloudProjectRecord::code(C &c)
{
    c.optional("project_id", projectID);
    c.optional("user_id", userID);
    c.optional("name", name);
    c.optional("visibility", visibility);
    c.optional("project_slug", projectSlug);
    c.optional("project_display_name", projectDisplayName);
    c.optional("owner_username", ownerUsername);
    c.optional("owner_display_name", ownerDisplayName);
    c.optional("status", status);
    c.optional("lakefs_repo", lakefsRepo);
    c.optional("last_head_commit", lastHeadCommit);
    c.optional("default_policy_level", defaultPolicyLevel);
    c.optional("updated_at", updatedAt);
}

// Prefers the trimmed project id. Without one it joins six fields, absent ones as empty: user "u1"
// and name "Demo" alone give "missing-project-id:u1|Demo||||". That fallback changes when one of
// the fields does, such as the head commit, and records equal in all six share it.
QString CloudProjectRecord::id() const
{
    if (projectID) {
        const QString trimmed = Text::trimmingWhitespaceAndNewlines(*projectID);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    const QStringList parts{userID.value_or(QString()),     name.value_or(QString()),
                            status.value_or(QString()),     lakefsRepo.value_or(QString()),
                            lastHeadCommit.value_or(QString()), updatedAt.value_or(QString())};
    return QStringLiteral("missing-project-id:") + parts.join(QLatin1Char('|'));
}

template <class C>
void ListCloudProjectsResponse::code(C &c)
{
    c.required("projects", projects);
}

template <class C>
void CloudProjectDiffEntry::code(C &c)
{
    c.required("path", path);
    c.required("type", type);
    c.optional("size_bytes", sizeBytes);
    c.optional("path_type", pathType);
}

template <class C>
void CloudProjectDiffResponse::code(C &c)
{
    c.required("diffs", diffs);
    c.required("left_ref", leftRef);
    c.required("right_ref", rightRef);
}

// The app version is the one field a backup record may lack.
template <class C>
void ProjectBackupRecord::code(C &c)
{
    c.required("backup_id", backupID);
    c.required("user_id", userID);
    c.required("project_id", projectID);
    c.required("device_id", deviceID);
    c.required("gcs_object_uri", gcsObjectURI);
    c.required("archive_bytes", archiveBytes);
    c.required("archive_sha256", archiveSHA256);
    c.optional("app_version", appVersion);
    c.required("created_at", createdAt);
}

} // namespace quorvel

// These stand outside the namespace, hence the qualified names. A new record needs its own line
// here beside its code template.
QUORVEL_DEFINE_IN_ORDER_WRITTEN_RECORD_CODEC(quorvel::VoiceOption)
QUORVEL_DEFINE_IN_ORDER_WRITTEN_RECORD_CODEC(quorvel::VoiceOptionsResponse)
QUORVEL_DEFINE_IN_ORDER_WRITTEN_RECORD_CODEC(quorvel::ConfigResponse)
QUORVEL_DEFINE_IN_ORDER_WRITTEN_RECORD_CODEC(quorvel::CloudProjectRecord)
QUORVEL_DEFINE_IN_ORDER_WRITTEN_RECORD_CODEC(quorvel::ListCloudProjectsResponse)
QUORVEL_DEFINE_IN_ORDER_WRITTEN_RECORD_CODEC(quorvel::CloudProjectDiffEntry)
QUORVEL_DEFINE_IN_ORDER_WRITTEN_RECORD_CODEC(quorvel::CloudProjectDiffResponse)
QUORVEL_DEFINE_IN_ORDER_WRITTEN_RECORD_CODEC(quorvel::ProjectBackupRecord)
