#pragma once

// "ASSET_MANIFEST.md", the coding agent's text view of a workspace's media: which Final Cut
// media it may use, how to name each item, whether it is on disk, and what analysis found.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

struct QuorvelFCPAssetManifestMarkdownAsset {
    QString id;
    QString shortID;
    QString reference;
    QString eventAssetPath;
    QString displayName;
    std::optional<QString> libraryPath;
    std::optional<QString> eventName;
    std::optional<QString> eventPath;
    std::optional<QString> eventKey;
    std::optional<QString> assetPreprocessingStatus;
    QString sourcePath;
    QString resolvedPath;
    std::optional<QString> preprocessingSourcePath;
    std::optional<QString> preprocessingResolvedPath;
    std::optional<QString> preprocessingRepresentationKind;
    std::optional<QString> fcpAssetId;
    std::optional<QString> fcpAssetUID;
    std::optional<QString> fcpAssetName;
    QStringList timelineClipNames;
    QStringList sourceAliases;
    QString kind;
    bool inTimeline = false;
    bool inScope = false;
    QString status;
    std::optional<quint64> sizeBytes;
    std::optional<QString> modifiedAt;
    std::optional<bool> containsFace;
    QString summaryPath;
    std::optional<QString> error;
};

namespace AssetManifestMarkdown {

inline constexpr const char *fileName = "ASSET_MANIFEST.md";

// The whole document. Assets without an entry in semanticLines get the default semantic block.
QString render(const QString &workspacePath, const QString &scope, const QString &generatedAt,
               const QString &stateFile, const QList<QuorvelFCPAssetManifestMarkdownAsset> &assets,
               const QHash<QString, QStringList> &semanticLines);

// The media files staged under the workspace's "assets/" folder, minus the given resolved
// paths; never fails.
QList<QuorvelFCPAssetManifestMarkdownAsset> discoverWorkspaceAssets(const QString &workspacePath,
                                                                    const QSet<QString> &excludedResolvedPaths);
// "video", "audio", "image" or nothing, by extension.
std::optional<QString> workspaceAssetKind(const QString &extension);

// Trimmed, CR LF and CR made LF, then every LF written as the two characters "\n".
QString singleLine(const QString &text);

} // namespace AssetManifestMarkdown

} // namespace quorvel
