/*
 * Chooses the warning text of the deletion alert from the number of timeline segments that use the
 * asset, fixing it at construction.
 */
#include "Quorvel/editor/ui/assets-panel/AssetDeletionConfirmationDialog.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"

namespace quorvel {

namespace {

std::optional<qsizetype> segmentsUsing(const std::optional<AssetModel> &asset, const ProjectViewModel &projectViewModel)
{
    if (!asset)
        return std::nullopt;
    return projectViewModel.segmentsUsingAsset(asset->assetKey).size();
}

} // namespace

AssetDeletionConfirmationDialog::AssetDeletionConfirmationDialog(const std::optional<AssetModel> &asset,
                                                                 const ProjectViewModel &projectViewModel)
    : AssetDeletionConfirmationDialog(segmentsUsing(asset, projectViewModel))
{
}

AssetDeletionConfirmationDialog::AssetDeletionConfirmationDialog(std::optional<qsizetype> segmentCount)
{
    // No asset and an asset without uses both come out as 0 and get the generic question. One
    // segment has its own singular sentence; a count of 5 gives "This asset is used in 5
    // segments."
    const qsizetype count = segmentCount.value_or(0);
    if (count == 0)
        m_message = QStringLiteral("Are you sure you want to delete this asset?");
    else if (count == 1)
        m_message = QStringLiteral("This asset is used in 1 segment. Deleting it may break that segment.");
    else
        m_message = QStringLiteral("This asset is used in ") + QString::number(count)
                    + QStringLiteral(" segments. Deleting it may break those segments.");
}

} // namespace quorvel
