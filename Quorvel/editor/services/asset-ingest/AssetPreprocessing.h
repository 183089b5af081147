#pragma once

#include "platform/foundation/CodecDeclaration.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace quorvel {

struct AssetModel;

// One keyframe of an analysed asset. The image bytes are never coded: only code that builds a
// keyframe itself fills them.
struct AssetKeyframe {
    std::optional<double> timestampSeconds;
    std::optional<QString> description;
    std::optional<QByteArray> imageData;

    bool operator==(const AssetKeyframe &) const = default;
    template <class C> void code(C &c);
};

// The backend's analysis of one uploaded asset; "assetKey" names the request entry it answers.
struct AssetPreprocessingResult {
    QString name;
    std::optional<QString> frontendFilePath;
    QString type;
    QString mimetype;
    QString source;
    std::optional<QString> ext;
    std::optional<qint64> sizeBytes;
    std::optional<QString> geminiFileApiUri;
    std::optional<QString> gcsUri;
    std::optional<QString> cachedKeyframesGcsUri;
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<double> duration;
    std::optional<QString> summary;
    std::optional<bool> summarySuccess;
    std::optional<QString> summarySource;
    std::optional<QString> summaryError;
    std::optional<QList<AssetKeyframe>> keyframes;
    std::optional<QMap<QString, QString>> usageMetadata;
    std::optional<QString> cachedAt;
    std::optional<bool> skipGeminiUpload;
    std::optional<QString> humanReadableFileName;
    std::optional<QString> assetKey;

    bool operator==(const AssetPreprocessingResult &) const = default;
    template <class C> void code(C &c);
};

struct AssetPreprocessResponse {
    QList<AssetPreprocessingResult> assets;
    template <class C> void code(C &c);
};

// What the asset preprocessing service needs of the backend; the backend client implements it
// and a test harness may script its own.
class AssetPreprocessingBackend {
public:
    virtual ~AssetPreprocessingBackend() = default;
    virtual QCoro::Task<QList<AssetPreprocessingResult>> preprocessAssets(QList<AssetModel> assets,
                                                                          bool namesAreAuthoritative) = 0;
    virtual QCoro::Task<QString> suggestFilename(QString summaryText, QString originalFilename, QString mimeType) = 0;
};

} // namespace quorvel

QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::AssetKeyframe)
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::AssetPreprocessingResult)
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::AssetPreprocessResponse)
