#include "final-cut-agent/intents/FCPEventPolicyWriter.h"

#include <stdexcept>

namespace quorvel {
namespace {

class UnavailableEventPolicyWriter final : public FCPEventPolicyWriter {
public:
    void writeEventAssetPreprocessingPolicy(const QString &, const std::optional<QString> &,
                                            const std::optional<QString> &, const QString &, bool) override
    {
        throw std::runtime_error("Event asset preprocessing is not available in this build of the Final Cut agent.");
    }
    void restampMediaManifestPreprocessingStatus(const QString &) override {}
};

} // namespace

std::shared_ptr<FCPEventPolicyWriter> makeUnavailableEventPolicyWriter()
{
    return std::make_shared<UnavailableEventPolicyWriter>();
}

} // namespace quorvel
