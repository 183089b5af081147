#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace quorvel {

struct AssetModel;
struct AssetPreprocessingResult;

// Writes what the backend learnt about an asset into its project workspace as files a coding agent
// can read: asset_summaries/<folder of the asset>/<file name>_summary_dir holding "summary.txt",
// the keyframe images "keyframes/keyframes<N>.<ext>" with their index "keyframe_metadata.json",
// and "source_content_md5.txt", the fingerprint of the content the summary describes. It only
// writes; callers judge a folder current with AssetModel::hasCompleteWorkspaceSummary(). It holds
// no state and no lock: callers write one asset's summary at a time.
class WorkspaceAssetSummaryService {
public:
    class WorkspaceAssetSummaryError : public QuorvelError {
    public:
        enum class Kind { invalidAssetPath, pathTraversalAttempt, missingAssetFileName };
        static WorkspaceAssetSummaryError invalidAssetPath(const QString &path);
        static WorkspaceAssetSummaryError pathTraversalAttempt(const QString &path);
        static WorkspaceAssetSummaryError missingAssetFileName();

        Kind kind() const { return m_kind; }
        // "Asset path is not workspace-relative: <path>", …
        QString description() const { return m_description; }

    private:
        WorkspaceAssetSummaryError(Kind kind, QString description);
        Kind m_kind;
        QString m_description;
    };

    struct KeyframePayload {
        std::optional<double> timestampSeconds;
        std::optional<QString> description;
        std::optional<QByteArray> imageData; // absent: no image file, but still an index entry
        std::optional<QString> imageFileExtension; // without the dot; "png" when absent or unusable
        std::optional<qint64> width;
        std::optional<qint64> height;
    };

    // What one write produced; every path absent for a write that had nothing to do.
    struct WriteResult {
        std::optional<QString> summaryDirectory;
        std::optional<QString> summaryFile;
        std::optional<QString> keyframeDirectory;
        std::optional<QString> keyframeMetadataFile;
        QList<QString> keyframeFiles;
    };

    // Writes the summary text (or the fallback text), replaces the keyframes folder as a whole
    // when keyframes are given, and records the asset's content fingerprint. What is not given is
    // left as it was. Throws WorkspaceAssetSummaryError before touching anything when the asset
    // has no usable path or its folder would lie outside the workspace, and FileSystemError when
    // a write fails (what was written before stays).
    static WriteResult writeSummary(const QString &workspacePath, const AssetModel &asset,
                                    const std::optional<QString> &summaryText, const QList<KeyframePayload> &keyframes,
                                    const std::optional<QString> &fallbackSummaryText = std::nullopt);
    // writeSummary() on a blocking-work thread; a failure is logged and answers nothing.
    static QCoro::Task<std::optional<WriteResult>> writeSummaryDetached(QString workspacePath, AssetModel asset,
                                                                      std::optional<QString> summaryText,
                                                                      QList<KeyframePayload> keyframes,
                                                                      std::optional<QString> fallbackSummaryText);
    // The same with the summary and keyframes of the backend's preprocessing result.
    static QCoro::Task<std::optional<WriteResult>> writeSummaryDetached(QString workspacePath, AssetModel asset,
                                                                      AssetPreprocessingResult preprocessingResult,
                                                                      std::optional<QString> fallbackSummaryText);
    // writeSummary() handed to the process's blocking-work threads, for a caller that does not
    // wait: the write lands even when the caller has gone; a failure is logged.
    static void postSummaryWrite(QString workspacePath, AssetModel asset, std::optional<QString> summaryText,
                                 QList<KeyframePayload> keyframes, std::optional<QString> fallbackSummaryText);

    // The path that names the asset's summary folder: its path below its workspace's "assets"
    // folder, else its workspace-relative path without the "assets/" prefix.
    static QString summaryRelativePath(const AssetModel &asset);
    // The standardised summary folder of that path, which must lie inside the workspace.
    static QString summaryDirectory(const QString &relativePath, const QString &workspacePath);
    static QList<KeyframePayload> keyframePayloads(const AssetPreprocessingResult &result);
    // "keyframes<index>.<extension>".
    static QString keyframeFileName(qsizetype index, const KeyframePayload &payload);

private:
    // writeSummary(), its failure logged instead of thrown.
    static std::optional<WriteResult> writeSummaryLogged(const QString &workspacePath, const AssetModel &asset,
                                                         const std::optional<QString> &summaryText,
                                                         const QList<KeyframePayload> &keyframes,
                                                         const std::optional<QString> &fallbackSummaryText);
};

} // namespace quorvel
