#include "final-cut-agent/intents/FCPAssetAnalysis.h"

#include <stdexcept>

namespace quorvel {
namespace {

class UnavailableAssetAnalysis final : public FCPAssetAnalysis {
public:
    QList<FCPSemanticAssetAnalysisItem> assetAnalysisItems(const QString &) override
    {
        throw std::runtime_error("Asset analysis is not available in this build of the Final Cut agent.");
    }
    QStringList externalVolumeNames(const QStringList &) override { return {}; }
};

} // namespace

std::shared_ptr<FCPAssetAnalysis> makeUnavailableAssetAnalysis()
{
    return std::make_shared<UnavailableAssetAnalysis>();
}

} // namespace quorvel
