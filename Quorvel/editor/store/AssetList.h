#pragma once

#include "shared/timeline-model/AssetModel.h"

#include <QList>
#include <QSet>
#include <QUuid>

namespace quorvel {

class EditorStore;

// The assets the store's clips refer to, as the bound project lists them, with the ones whose
// files are missing and a token that tells readers to read the list again. Owned by the store.
class AssetList {
public:
    explicit AssetList(EditorStore &store) : m_store(store) {}

    // The project's asset list, or the fallback list when no project is bound (tests).
    QList<AssetModel> assets() const;
    void setFallbackAssets(const QList<AssetModel> &assets) { m_fallbackAssets = assets; }
    // Kept only while no project is open (the project's own list stays the truth); every write
    // tells the readers of assets() to read again.
    void setAssets(const QList<AssetModel> &assets);
    quint64 assetInvalidationToken() const { return m_assetInvalidationToken; }
    // The project's assets whose files are not on disk (kept by the project view model): their
    // clips keep the reference and are drawn as missing until the file is back.
    const QSet<QUuid> &missingAssetKeys() const { return m_missingAssetKeys; }
    void setMissingAssetKeys(const QSet<QUuid> &keys);
    // Sent by the project view model once it has admitted new assets into the project; the
    // playback controller reloads what it holds of them.
    void publishAssetInvalidation();
    // Raised by the project view model after every change of its project, so that the readers
    // of assets() read the list again.
    void invalidateAssets();

private:
    EditorStore &m_store;
    QList<AssetModel> m_fallbackAssets;
    QSet<QUuid> m_missingAssetKeys;
    mutable bool m_didLogUnexpectedFallbackAssetsAccess = false;
    quint64 m_assetInvalidationToken = 0;
};

} // namespace quorvel
