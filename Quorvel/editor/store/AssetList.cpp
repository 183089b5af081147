#include "Quorvel/editor/store/AssetList.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/process/LoggingService.h"

namespace quorvel {

namespace {

const QString kAssetListCategory = QStringLiteral("EditorStore");

} // namespace

QList<AssetModel> AssetList::assets() const
{
    if (const auto host = m_store.project().projectHost())
        if (const auto project = host->currentProject())
            return project->draft.timeline.assets;
    if (!m_fallbackAssets.isEmpty() && !m_didLogUnexpectedFallbackAssetsAccess
        && !LaunchEnvironment::arguments().contains(QStringLiteral("--run-tests"))) {
        m_didLogUnexpectedFallbackAssetsAccess = true;
        LoggingService::error(kAssetListCategory, QStringLiteral("EditorStore.assets fell back to test-only _fallbackAssets outside --run-tests. "
                                                        "This usually means EditorStore is mounted without a ProjectViewModel-backed project."));
    }
    return m_fallbackAssets;
}

void AssetList::invalidateAssets()
{
    ++m_assetInvalidationToken;
    emit m_store.observedWrite(QStringLiteral("_assetInvalidationToken"));
}

void AssetList::setAssets(const QList<AssetModel> &assets)
{
    const auto host = m_store.project().projectHost();
    if (!host || !host->currentProject())
        m_fallbackAssets = assets;
    ++m_assetInvalidationToken;
    emit m_store.observedWrite(QStringLiteral("_assetInvalidationToken"));
}

void AssetList::setMissingAssetKeys(const QSet<QUuid> &keys)
{
    if (keys == m_missingAssetKeys)
        return;
    m_missingAssetKeys = keys;
    invalidateAssets();
    publishAssetInvalidation();
}

void AssetList::publishAssetInvalidation()
{
    emit m_store.assetInvalidationPublished();
}

} // namespace quorvel
