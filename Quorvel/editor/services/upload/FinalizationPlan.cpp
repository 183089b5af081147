#include "Quorvel/editor/services/upload/FinalizationPlan.h"

#include "Quorvel/editor/services/upload/AssetUploadPipeline.h"
#include "shared/process/FileExtensionClassifier.h"

namespace quorvel {

FinalizationPlanCoordinator::FinalizationPlanCoordinator(BuildPlan buildPlan) : m_buildPlan(std::move(buildPlan)) {}

QCoro::Task<FinalizationPlan> FinalizationPlanCoordinator::reservePlan(QList<AssetModel> assets)
{
    QCoro::Task<FinalizationPlan> building = m_buildPlan(std::move(assets)); // named: GCC 12 mis-destroys co_await temporaries
    const FinalizationPlan raw = co_await std::move(building);
    co_return reconcile(raw);
}

FinalizationPlan FinalizationPlanCoordinator::reconcile(const FinalizationPlan &raw)
{
    for (auto it = raw.existingNamesBySubdir.cbegin(); it != raw.existingNamesBySubdir.cend(); ++it)
        m_reservedNamesBySubdir[it.key()].unite(it.value());

    FinalizationPlan plan = raw;
    for (const AssetModel &asset : raw.assets) {
        if (const auto reserved = m_reservedFileNamesByAssetKey.constFind(asset.assetKey);
            reserved != m_reservedFileNamesByAssetKey.cend()) {
            plan.resolvedFileNamesByAssetKey.insert(asset.assetKey, *reserved);
            continue;
        }
        const QString subdir = AssetUploadPipeline::workspaceSubdirectory(asset.type);
        QSet<QString> &taken = m_reservedNamesBySubdir[subdir];
        const QSet<QString> withoutOwnName = AssetUploadPipeline::namesTakenFrom(asset, taken);
        const auto proposed = raw.resolvedFileNamesByAssetKey.constFind(asset.assetKey);
        const QString preferred = proposed != raw.resolvedFileNamesByAssetKey.cend() ? *proposed
                                                                                        : asset.humanReadableFileName;
        const QString name = FileExtensionClassifier::destinationFileName(preferred, asset.filePath(), withoutOwnName,
                                                                          raw.caseSensitive);
        m_reservedFileNamesByAssetKey.insert(asset.assetKey, name);
        taken = withoutOwnName;
        taken.insert(name);
        plan.resolvedFileNamesByAssetKey.insert(asset.assetKey, name);
    }
    return plan;
}

void FinalizationPlanCoordinator::invalidateReservedFileName(const QUuid &assetKey)
{
    m_reservedFileNamesByAssetKey.remove(assetKey);
}

} // namespace quorvel
