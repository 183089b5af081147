#pragma once

// What the panel's assets section needs of media indexing and the semantic preflight: the
// analysis rows of a workspace's media manifest, and the names of the outside volumes that
// hold its media.

#include "final-cut-agent/media/AssetAnalysisItems.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace quorvel {

class FCPAssetAnalysis {
public:
    virtual ~FCPAssetAnalysis() = default;
    // Loads the workspace's event preprocessing policy and builds the rows, skipped assets
    // included. Throws an error whose what() is its one-line description.
    virtual QList<FCPSemanticAssetAnalysisItem> assetAnalysisItems(const QString &workspaceDirectory) = 0;
    // The names of the volumes, other than internal ones, that hold the given files.
    virtual QStringList externalVolumeNames(const QStringList &paths) = 0;
};

// The preflight's rows under the workspace's event policy, without hydration, and the names of
// the external volumes from the mount table.
std::shared_ptr<FCPAssetAnalysis> makeFCPAssetAnalysis();

} // namespace quorvel
