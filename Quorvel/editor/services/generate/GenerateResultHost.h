#pragma once

#include "Quorvel/editor/services/backend/FinalPayload.h"
#include "shared/timeline-model/AssetModel.h"

#include <QString>
#include <QUrl>

#include <QCoroTask>

namespace quorvel {

// A finished generation's file, downloaded to a private staging folder, with what the project
// records of it.
struct GeneratedResultFile {
    QUrl file;
    QString humanReadableFileName;
    AssetModelType type = AssetModelType::video;
    std::optional<GenerateProvenance> provenance;
    QString contentMD5; // of the downloaded bytes
};

// What the generation runner needs of the open project: admission of a result as a new asset.
// The project view model implements it; the runner holds it weakly.
class GenerateResultHost {
public:
    virtual ~GenerateResultHost() = default;
    // Copies the file into the project under a name of its own (never over an existing file),
    // records it with its provenance and runs it through the asset lifecycle; the finished asset.
    // Throws when no project is open or the admission fails; the staging file stays the caller's.
    virtual QCoro::Task<AssetModel> admitGeneratedResult(GeneratedResultFile result) = 0;
};

} // namespace quorvel
