#pragma once

// What the panel's assets section needs of media discovery and the semantic preflight: the
// analysis rows of a workspace's media manifest, and the names of the outside volumes that
// hold its media. The preflight lives in its own subsystem; until it is part of this build the
// stand-in reports that analysis is not available.

#include "final-cut-agent/broker/BrokerReplyRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace quorvel {

// One analysis row of the manifest's media, as the preflight builds it; the broker's analysis
// reply carries the same rows.
using FCPSemanticAssetAnalysisItem = QuorvelFinalCutAssetAnalysisReply::Item;

class FCPAssetAnalysis {
public:
    virtual ~FCPAssetAnalysis() = default;
    // Loads the workspace's event preprocessing policy and builds the rows, skipped assets
    // included. Throws an error whose what() is its one-line description.
    virtual QList<FCPSemanticAssetAnalysisItem> assetAnalysisItems(const QString &workspaceDirectory) = 0;
    // The names of the volumes, other than internal ones, that hold the given files.
    virtual QStringList externalVolumeNames(const QStringList &paths) = 0;
};

std::shared_ptr<FCPAssetAnalysis> makeUnavailableAssetAnalysis();

} // namespace quorvel
