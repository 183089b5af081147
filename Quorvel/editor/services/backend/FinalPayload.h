#pragma once

#include "Quorvel/editor/services/backend/DynamicJSON.h"
#include "platform/foundation/CodecDeclaration.h"

#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>

namespace quorvel {

// How a generated asset was made: the tool and mode, when, and with what inputs.
struct GenerateProvenance {
    QString toolId;
    QString modeId;
    QDateTime timestamp;
    std::optional<qint64> seed;
    std::optional<QString> prompt;
    QMap<QString, QString> inputAssetPaths;
    DynamicJSONObject parameters;
    std::optional<QString> backendModelId;

    // Same instant, same entries (maps compare by key), same optional fields.
    bool operator==(const GenerateProvenance &) const = default;
};

// The result that closes a piece of work on the backend's event stream: a run's final answer,
// or a generation's produced file and video.
struct FinalPayload {
    // A produced video, inline as Base64 or in cloud storage; every field optional.
    struct InlineVideo {
        std::optional<QString> base64;
        std::optional<QString> filename;
        std::optional<QString> mime;
        std::optional<QString> gcsUri;
        std::optional<QString> signedUrl;
        std::optional<QString> expiresAt; // kept as received

        template <class C>
        void code(C &c);
    };

    QString text;
    std::optional<QString> yaml;
    std::optional<bool> success;
    std::optional<QString> error;
    std::optional<QString> filePath;
    std::optional<QString> workspacePath;
    std::optional<QString> assetType;
    std::optional<QString> humanReadableFilename;
    std::optional<GenerateProvenance> provenance;
    std::optional<InlineVideo> video;

    template <class C>
    void code(C &c);
};

} // namespace quorvel

QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::GenerateProvenance)
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::FinalPayload::InlineVideo)
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::FinalPayload)
