#pragma once

#include "Quorvel/editor/services/backend/DynamicJSON.h"
#include "platform/foundation/CodecDeclaration.h"

#include <QList>
#include <QString>

#include <optional>

// The small reply records of the backend's voice, configuration and cloud project endpoints.
namespace quorvel {

// A voice a speech tool can use; only decoded and encoded here.
struct VoiceOption {
    QString id;
    std::optional<QString> name;
    std::optional<QString> description;
    std::optional<QString> source;
    std::optional<QString> createdAt;
    std::optional<QString> origin;
    template <class C> void code(C &c);
};

struct VoiceOptionsResponse {
    QList<VoiceOption> presets;
    QList<VoiceOption> clones;
    std::optional<QString> defaultVoiceId;
    std::optional<QString> presetError;
    template <class C> void code(C &c);
};

// What a voice-cleaning request answers.
struct VoiceCleanResult {
    QString editId;
    QString status;
    std::optional<QString> downloadUrl;
    std::optional<DynamicJSONObject> result;
};

struct ConfigResponse {
    QString key;
    QString value;
    template <class C> void code(C &c);
};

// One cloud copy of an editor project.
struct CloudProjectRecord {
    std::optional<QString> projectID;
    std::optional<QString> userID;
    std::optional<QString> name;
    std::optional<QString> visibility;
    std::optional<QString> projectSlug;
    std::optional<QString> projectDisplayName;
    std::optional<QString> ownerUsername;
    std::optional<QString> ownerDisplayName;
    std::optional<QString> status;
    std::optional<QString> lakefsRepo;
    std::optional<QString> lastHeadCommit;
    std::optional<QString> defaultPolicyLevel;
    std::optional<QString> updatedAt;

    // The trimmed project id, or, when the backend left it out, an identity composed of the
    // fields that tell projects apart: "missing-project-id:" + user|name|status|repo|commit|date.
    QString id() const;

    bool operator==(const CloudProjectRecord &) const = default;
    template <class C> void code(C &c);
};

struct ListCloudProjectsResponse {
    QList<CloudProjectRecord> projects;
    template <class C> void code(C &c);
};

// One path that differs between two versions of a cloud project.
struct CloudProjectDiffEntry {
    QString path;
    QString type;
    std::optional<qint64> sizeBytes;
    std::optional<QString> pathType;

    QString id() const { return type + QLatin1Char(':') + path; }
    bool operator==(const CloudProjectDiffEntry &) const = default;
    template <class C> void code(C &c);
};

struct CloudProjectDiffResponse {
    QList<CloudProjectDiffEntry> diffs;
    QString leftRef;
    QString rightRef;
    template <class C> void code(C &c);
};

// One stored backup archive of a project.
struct ProjectBackupRecord {
    QString backupID;
    QString userID;
    QString projectID;
    QString deviceID;
    QString gcsObjectURI;
    qint64 archiveBytes = 0;
    QString archiveSHA256;
    std::optional<QString> appVersion;
    QString createdAt;

    bool operator==(const ProjectBackupRecord &) const = default;
    template <class C> void code(C &c);
};

} // namespace quorvel

QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::VoiceOption)
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::VoiceOptionsResponse)
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::ConfigResponse)
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::CloudProjectRecord)
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::ListCloudProjectsResponse)
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::CloudProjectDiffEntry)
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::CloudProjectDiffResponse)
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::ProjectBackupRecord)
