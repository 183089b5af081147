#pragma once

#include "Quorvel/editor/services/asset-ingest/AssetPreprocessingServicing.h"
#include "platform/foundation/QuorvelError.h"

#include <QUuid>

#include <exception>
#include <memory>

namespace quorvel {

class ClientVideoPreprocessing;

// A video the client pipeline cannot analyse.
class AssetPreprocessingError : public QuorvelError {
public:
    enum class Case { videoOrchestratorUnavailable, missingWorkspaceContentMD5 };
    static AssetPreprocessingError videoOrchestratorUnavailable(const QUuid &assetKey);
    static AssetPreprocessingError missingWorkspaceContentMD5(const QUuid &assetKey);

    Case errorCase() const { return m_case; }
    const QUuid &assetKey() const { return m_assetKey; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    AssetPreprocessingError(Case errorCase, const QUuid &assetKey, const QString &tail);
    Case m_case;
    QUuid m_assetKey;
    QString m_description;
    QByteArray m_what;
};

// The preprocessing step of the asset lifecycle. Videos are analysed on this machine (split
// into chunks, each described, keyframes taken) and the backend only suggests a better name;
// every other asset goes to the backend in one request. Keeps no state between calls.
class AssetPreprocessingService final : public AssetPreprocessingServicing {
public:
    // Without `videoOrchestrator` every batch that holds a video fails.
    AssetPreprocessingService(std::shared_ptr<AssetPreprocessingBackend> apiService,
                              std::shared_ptr<ClientVideoPreprocessing> videoOrchestrator);

    // One result per input asset that got one, in input order. The first error of any step
    // fails the whole batch, with no partial results.
    QCoro::Task<QList<AssetPreprocessingResult>> preprocess(QList<AssetModel> assets,
                                                           bool skipFilenameSuggestion) override;
    QCoro::Task<AssetPreprocessingResult> preprocessVideo(AssetModel asset, bool skipFilenameSuggestion);
    // The scratch parent of a video's analysis, made when missing: the ".asset-staging" folder
    // of the asset's workspace, else the folder holding its file.
    static QString stagingDirectory(const AssetModel &asset);

    // The result's source and summary source of a client analysis.
    static constexpr const char *clientSource = "client_chunked_concat_v1";

private:
    const std::shared_ptr<AssetPreprocessingBackend> m_apiService;
    const std::shared_ptr<ClientVideoPreprocessing> m_videoOrchestrator;
};

} // namespace quorvel
