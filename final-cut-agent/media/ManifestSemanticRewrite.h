#pragma once

// Renders ASSET_MANIFEST.md again from the manifest on disk, with each analysed asset's
// semantic block built from its summary folder. Best effort: a failure leaves the previous
// document in place.

#include "final-cut-agent/media/SemanticPreflightRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quorvel::SemanticPreflight {

QStringList semanticBlockLines(const FCPAssetManifestRecord &record, const QString &workspacePath);
// Never fails.
void rewriteManifestSemanticBlocks(const QString &workspacePath, const QList<FCPAssetManifestRecord> &records);
// The rewrite with every ready record; nothing when the manifest does not exist. Never fails.
void refreshManifestMarkdownFromDisk(const QString &workspacePath);

} // namespace quorvel::SemanticPreflight
