#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QUuid>

#include <optional>

// Pure helpers shared by the writers of agent-facing workspace files: where an asset's proxies
// and summaries live, the parent-traversal test, texts made safe for the asset manifest, unique
// asset variable names and the manifest's time stamp. Nothing here touches the disk or fails.
namespace quorvel::AssetManifestHelpers {

// The workspace-relative folder of the proxies of the asset at `assetPath` (relative to the
// workspace's "assets" folder): assets/broll/beach.mov -> asset_proxies/assets/broll/beach.mov_proxy_dir.
QString proxyDirectory(const QString &assetPath);
// The same rule for the asset's summaries, under "asset_summaries" with "_summary_dir".
QString summaryDirectory(const QString &assetPath);

// Whether a component of the "/"-separated path is exactly "..", or the path holds "../".
bool containsParentTraversal(const QString &relativePath);

// Trimmed; line breaks as the two characters "\n" and double quotes escaped with a backslash.
QString escapedSingleLine(const QString &text);
// Trimmed, line breaks unified, and a zero-width space after every run of three backticks, so the
// text can never close the fenced block it is placed in.
QString defusedCodeFences(const QString &text);

// Every asset key of `assets` mapped to a variable name no other asset has: the asset's own
// trimmed name when free, else the first free "asset_<n>" of one counter over the whole list.
QHash<QUuid, QString> uniqueAssetVarNames(const QList<QPair<QUuid, std::optional<QString>>> &assets);

// Now, as "yyyy-MM-dd HH:mm:ss GMT+01:00" in the user's time zone.
QString currentTimestampString();
// The same text for a given moment and time zone.
QString timestampString(const QDateTime &moment);

} // namespace quorvel::AssetManifestHelpers

namespace quorvel {
// The timeline model and the media representations know the two folder rules by this name.
namespace AssetWorkspacePaths = AssetManifestHelpers;
} // namespace quorvel
