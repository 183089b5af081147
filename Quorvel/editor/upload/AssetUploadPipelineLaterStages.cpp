#include "Quorvel/editor/upload/AssetUploadPipeline.h"

#include <stdexcept>

// The finalisation stage is not built yet: until they are, an asset
// that reaches one fails with this error instead of being passed on half-processed.
namespace quorvel {
namespace {

[[noreturn]] void notBuilt(const char *stage)
{
    throw std::logic_error(std::string("The asset ") + stage + " stage is not available in this build.");
}

} // namespace

QCoro::Task<AssetModel> AssetUploadPipeline::runFinalizeStage(AssetModel, UploadFlow, QUuid, std::optional<QString>,
                                                              ReservePlan, std::shared_ptr<FinalizationPlanCoordinator>,
                                                              AcquireFinalizePermit, ShouldRetry,
                                                              CancellationToken) const
{
    notBuilt("finalize");
    co_return AssetModel();
}

} // namespace quorvel
