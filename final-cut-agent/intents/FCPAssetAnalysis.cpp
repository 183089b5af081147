/*
 * Connects the assets section's interface to the semantic preflight and the media discovery
 * service. The implementing class is local here, so callers obtain it through the factory.
 */
#include "final-cut-agent/intents/FCPAssetAnalysis.h"

#include "final-cut-agent/media/EventAssetPreprocessingPolicy.h"
#include "final-cut-agent/media/MediaDiscovery.h"

namespace quorvel {
namespace {

class PreflightAssetAnalysis final : public FCPAssetAnalysis {
public:
    QList<FCPSemanticAssetAnalysisItem> assetAnalysisItems(const QString &workspaceDirectory) override
    {
        // The policy is loaded again on each call, so no copy of it is kept between calls.
        return SemanticPreflight::assetAnalysisItems(workspaceDirectory, false,
                                                     EventAssetPreprocessingPolicy::load(workspaceDirectory));
    }
    QStringList externalVolumeNames(const QStringList &paths) override
    {
        return QuorvelFCPMediaDiscoveryService::externalVolumeNames(paths);
    }
};

} // namespace

std::shared_ptr<FCPAssetAnalysis> makeFCPAssetAnalysis()
{
    return std::make_shared<PreflightAssetAnalysis>();
}

} // namespace quorvel
