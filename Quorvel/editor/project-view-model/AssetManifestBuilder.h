#pragma once

#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// "ASSET_MANIFEST.md": the listing of a project's processed workspace assets that the coding
// agents read before each message, with each asset's agent summary and keyframes. Its lines are a
// format the agents rely on, written character for character. Everything read from the workspace
// goes through the bounded reader, and no relative path may leave its folder.
namespace quorvel::AssetManifestBuilder {

inline const QString fileName = QStringLiteral("ASSET_MANIFEST.md");
inline const QString traversalError = QStringLiteral("Path traversal detected in asset relative path");

// One asset that passed the selection, with its path below the workspace's "assets" folder.
struct AssetManifestCandidate {
    AssetModel asset;
    QString workspaceRelativePath;
};

struct AssetManifestKeyframeEntry {
    qint64 index = 0;
    std::optional<double> timestampSeconds;
    std::optional<QString> imageFileRelativePath;
    bool imageFileExists = false;
};

// The agent summary and keyframes of one asset; every problem is a field, never a throw.
struct AssetManifestSummary {
    std::optional<QString> summaryRelativePath;
    bool summaryFileExists = false;
    std::optional<QString> summaryFullText;
    std::optional<QString> summaryReadError;
    std::optional<QString> keyframeMetadataRelativePath;
    bool keyframeMetadataFileExists = false;
    std::optional<QString> keyframeMetadataReadError;
    QList<AssetManifestKeyframeEntry> keyframes;
};

struct CandidateSelection {
    QList<AssetManifestCandidate> candidates; // sorted by path, case-insensitively
    QStringList warnings;                     // in the order of the asset list
};

// The visible (converted and finalized) video, audio, image and sticker assets whose files exist
// in the workspace's "assets" folder.
CandidateSelection filterAssetManifestCandidates(const QList<AssetModel> &assets, const QString &workspacePath);

// The whole manifest. `generated` is the header's time stamp; `tracks` tell which assets the
// timeline uses.
QString buildAssetManifestMarkdown(const QList<AssetManifestCandidate> &candidates, const QString &workspacePath,
                                   const QStringList &warnings, const QString &generated,
                                   const QList<TrackRowModel> &tracks);

// The summary text and keyframes of the asset at `assetRelativePath` (below "assets").
AssetManifestSummary loadAssetManifestSummary(const QString &workspacePath, const QString &assetRelativePath);

// "%.3f" without the locale, or "invalid" for a value that is not finite.
QString formatAssetManifestDuration(double seconds);

// An information line under the manifest's log category.
void logManifestLine(const QString &message);

// Builds the manifest for the assets and writes it atomically at the workspace's root, logging
// each step; a failure is logged, never thrown.
void writeAssetManifest(const QList<AssetModel> &assets, const QList<TrackRowModel> &tracks,
                        const QString &workspacePath);

} // namespace quorvel::AssetManifestBuilder
