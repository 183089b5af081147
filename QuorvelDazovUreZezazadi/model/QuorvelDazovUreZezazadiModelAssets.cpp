// The assets section and the expansion of its event groups.

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"

namespace quorvel {

using Model = QuorvelDazovUreZezazadiModel;

// Rows and volume names are taken from every assets section, while the counts and status text
// depend on what the workspace section has reported.
void Model::applyAssetsSection(const FCPView::Assets &assets)
{
    panelmodel::AssetItems items;
    items.reserve(assets.rows.size());
    for (const FCPView::Assets::Row &row : assets.rows)
        items.append(PanelViewConversions::assetAnalysisItem(row));
    changeField(m_fields.assetAnalysisItems, std::move(items), &Model::setAssetAnalysisItems);
    changeField(m_fields.assetsExternalVolumeNames, assets.externalVolumeNames, &Model::setAssetsExternalVolumeNames);
    // During discovery or analysis applyWorkspace writes the counts and the status from the
    // running prep, so the totals of this section must not overwrite them.
    if (!m_fields.isAnalyzingAssets && !m_fields.isDiscoveringAssets) {
        changeField(m_fields.assetAnalyzedCount, assets.analyzedCount, &Model::setAssetAnalyzedCount);
        changeField(m_fields.assetTotalCount, assets.totalCount, &Model::setAssetTotalCount);
        // 3 of 12 gives "3/12 analyzed"; a total of 0 gives "Assets pending".
        const QString status = assets.totalCount < 1 ? QStringLiteral("Assets pending")
                                                     : QString::number(assets.analyzedCount) + QLatin1Char('/')
                + QString::number(assets.totalCount) + QStringLiteral(" analyzed");
        changeField(m_fields.assetAnalysisStatusText, status, &Model::setAssetAnalysisStatusText);
    }
    // This ends the refresh that selectLibrary announces, whether or not the counts were taken.
    changeField(m_fields.isRefreshingAssetAnalysis, false, &Model::setIsRefreshingAssetAnalysis);
}

void Model::toggleAssetEventExpansion(const QString &key)
{
    auto keys = m_fields.expandedAssetEventKeys;
    // remove() returns false when the key was absent, so one lookup decides between collapsing and
    // expanding the group.
    if (!keys.remove(key))
        keys.insert(key);
    setExpandedAssetEventKeys(std::move(keys));
}

} // namespace quorvel
