#pragma once

#include "Quorvel/editor/services/backend/BackendRecords.h"
#include "Quorvel/editor/services/backend/DynamicJSON.h"
#include "Quorvel/editor/services/backend/FinalPayload.h"
#include "Quorvel/editor/services/generate/GenerateToolFamily.h"
#include "platform/foundation/CodecDeclaration.h"
#include "platform/foundation/StringEnum.h"
#include "shared/process/AssetModelType.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// The records of a generation on the generate page: jobs, what they produced, the voices and the
// styles the tools offer. They live in memory only; the provenance and the voices also arrive in
// the backend's payloads.
namespace quorvel {

enum class GenerateJobStatus { queued, inProgress, completed, failed, cancelled };

// Queued and running jobs are still active; the other statuses are outcomes.
bool isActive(GenerateJobStatus status);

// The kind of a job's latest progress text; the raw integers are not evenly spaced.
enum class ProgressMessageKind : int {
    waiting = 0,
    running = 10,
    downloading = 20,
    terminalNearSuccess = 30,
    reconciling = 35,
    terminal = 40,
};

int toRaw(ProgressMessageKind kind);
// Exact match of the raw integer, else nothing.
std::optional<ProgressMessageKind> progressMessageKindFromRaw(int raw);

struct GenerateResult {
    QString workspacePath;
    QString humanReadableFilename;
    AssetModelType assetType = AssetModelType::video;
    std::optional<GenerateProvenance> provenance;

    bool operator==(const GenerateResult &) const = default;
};

// One variant of a generation run; the first four fields are fixed when the job is made.
struct GenerateJob {
    QUuid id;
    GenerateToolFamily tool = GenerateToolFamily::videoGen;
    QString modeId;
    qint64 seedIndex = 0;
    GenerateJobStatus status = GenerateJobStatus::queued;
    bool isBackground = false;
    double progress = 0;
    std::optional<QString> progressMessage;
    ProgressMessageKind progressMessageKind = ProgressMessageKind::waiting;
    std::optional<GenerateResult> result;
    std::optional<QString> error;
    bool addedToAssets = false;
    bool addToAssetsInProgress = false;
    std::optional<QString> addToAssetsError;
    std::optional<QString> reservedWorkspacePath;
    std::optional<QString> downloadedWorkspacePath;
    std::optional<QString> requestId;

    bool operator==(const GenerateJob &) const = default;
};

struct GenerateStyleOption {
    QString id;
    QString displayName;
    QString promptDescriptor;
    AssetModelType assetType = AssetModelType::image;
    QList<QString> tags;

    bool operator==(const GenerateStyleOption &) const = default;
};

enum class VoiceOptionSource { preset, clone };
enum class SavedVoiceOrigin { clone, library };

namespace generate {

// A voice as the generate page offers it. Stricter than the backend client's record: "name" and
// "source" are required, and "source" and "origin" must be one of their raw values.
struct VoiceOption {
    QString id;
    QString name;
    std::optional<QString> description;
    VoiceOptionSource source = VoiceOptionSource::preset;
    std::optional<QString> createdAt; // the text as sent
    std::optional<SavedVoiceOrigin> origin;

    bool operator==(const VoiceOption &) const = default;

    template <class C>
    void code(C &c);
};

// The backend client's voices read by the rules above; throws coding::DecodingError on the first
// voice that breaks them.
QList<VoiceOption> strictVoiceOptions(const QList<quorvel::VoiceOption> &voices);

} // namespace generate

// Hashes that agree with equality (values used within one run only). A JSON value hashes its
// kind first, so the integer 1 and the double 1.0 differ; negative zero hashes as zero.
size_t qHash(const DynamicJSONValue &value, size_t seed = 0);
size_t qHash(const GenerateProvenance &value, size_t seed = 0);
size_t qHash(const GenerateResult &value, size_t seed = 0);
size_t qHash(const GenerateJob &value, size_t seed = 0);
size_t qHash(const GenerateStyleOption &value, size_t seed = 0);
namespace generate {
size_t qHash(const VoiceOption &value, size_t seed = 0);
}

} // namespace quorvel

template <>
struct quorvel::coding::StringEnum<quorvel::GenerateJobStatus> {
    static constexpr const char *typeName = "GenerateJobStatus";
    static constexpr std::pair<GenerateJobStatus, const char *> cases[] = {
        {GenerateJobStatus::queued, "queued"},       {GenerateJobStatus::inProgress, "inProgress"},
        {GenerateJobStatus::completed, "completed"}, {GenerateJobStatus::failed, "failed"},
        {GenerateJobStatus::cancelled, "cancelled"},
    };
};

template <>
struct quorvel::coding::StringEnum<quorvel::VoiceOptionSource> {
    static constexpr const char *typeName = "VoiceOptionSource";
    static constexpr std::pair<VoiceOptionSource, const char *> cases[] = {
        {VoiceOptionSource::preset, "preset"}, {VoiceOptionSource::clone, "clone"}};
};

template <>
struct quorvel::coding::StringEnum<quorvel::SavedVoiceOrigin> {
    static constexpr const char *typeName = "SavedVoiceOrigin";
    static constexpr std::pair<SavedVoiceOrigin, const char *> cases[] = {
        {SavedVoiceOrigin::clone, "clone"}, {SavedVoiceOrigin::library, "library"}};
};

QUORVEL_DECLARE_CODEC(quorvel::generate::VoiceOption)
