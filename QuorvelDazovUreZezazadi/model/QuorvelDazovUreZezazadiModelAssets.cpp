// The assets section, grouped by Final Cut event for the assets list.

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"

#include "platform/foundation/TextUtilities.h"

namespace quorvel {

using Model = QuorvelDazovUreZezazadiModel;

namespace {

QString groupKey(const QuorvelFinalCutAssetAnalysisReply::Item &item)
{
    const QString path = Text::trimmingWhitespaceAndNewlines(item.eventPath.value_or(QString()));
    if (!path.isEmpty())
        return QStringLiteral("path:") + path;
    const QString name = Text::trimmingWhitespaceAndNewlines(item.eventName.value_or(QString()));
    if (!name.isEmpty())
        return QStringLiteral("name:") + name.toLower();
    return QStringLiteral("ungrouped");
}

} // namespace

void Model::applyAssetsSection(const FCPView::Assets &assets)
{
    panelmodel::AssetItems items;
    items.reserve(assets.rows.size());
    for (const FCPView::Assets::Row &row : assets.rows)
        items.append(PanelViewConversions::assetAnalysisItem(row));
    changeField(m_assetAnalysisItems, std::move(items), &Model::setAssetAnalysisItems);
    changeField(m_assetsExternalVolumeNames, assets.externalVolumeNames, &Model::setAssetsExternalVolumeNames);
    if (!m_isAnalyzingAssets && !m_isDiscoveringAssets) {
        changeField(m_assetAnalyzedCount, assets.analyzedCount, &Model::setAssetAnalyzedCount);
        changeField(m_assetTotalCount, assets.totalCount, &Model::setAssetTotalCount);
        const QString status = assets.totalCount < 1 ? QStringLiteral("Assets pending")
                                                     : QString::number(assets.analyzedCount) + QLatin1Char('/')
                + QString::number(assets.totalCount) + QStringLiteral(" analyzed");
        changeField(m_assetAnalysisStatusText, status, &Model::setAssetAnalysisStatusText);
    }
    changeField(m_isRefreshingAssetAnalysis, false, &Model::setIsRefreshingAssetAnalysis);
}

QList<FCPAssetEventGroup> Model::assetEventGroups() const
{
    QList<FCPAssetEventGroup> groups;
    QHash<QString, qsizetype> indexByKey;
    for (const auto &item : m_assetAnalysisItems) {
        const QString key = groupKey(item);
        auto found = indexByKey.constFind(key);
        if (found == indexByKey.constEnd()) {
            found = indexByKey.insert(key, groups.size());
            FCPAssetEventGroup group;
            group.id = key;
            group.eventName = Text::trimmingWhitespaceAndNewlines(item.eventName.value_or(QString()));
            group.eventPath = item.eventPath;
            group.isSkipped = true;
            groups.append(group);
        }
        FCPAssetEventGroup &group = groups[*found];
        group.items.append(item);
        group.isSkipped = group.isSkipped && item.isSkipped;
        if (!item.isSkipped) {
            ++group.analyzableTotalCount;
            if (item.isAnalyzed)
                ++group.analyzedCount;
        }
    }
    return groups;
}

void Model::toggleAssetEventExpansion(const QString &key)
{
    auto keys = m_expandedAssetEventKeys;
    if (!keys.remove(key))
        keys.insert(key);
    setExpandedAssetEventKeys(std::move(keys));
}

} // namespace quorvel
