/*
 * Indexes a list of assets by key, file path, YAML path and path ending, with each index giving a
 * position in m_assets. Both constructors end in the same indexing pass, which needs m_assets
 * filled first. The positions hold only while that list keeps its order.
 */
#include "Quorvel/editor/project-yaml/AssetLookup.h"

#include "Quorvel/editor/project-yaml/YAMLImporter.h"
#include "shared/runtimes/WorkspaceAssetIdentity.h"

namespace quorvel::YAMLImporter {

namespace {

// On a duplicate key the asset earliest in the list wins, as it would in a search from the front.
template <class Key>
void keepFirst(QHash<Key, qsizetype> &index, const Key &key, qsizetype position)
{
    if (!index.contains(key))
        index.insert(key, position);
}

} // namespace

AssetLookup::AssetLookup(const DraftDocument &document, QHash<QString, QString> assetPathsByFileName,
                         const QList<AssetModel> &assets)
    : m_declaredPaths(document.assetPathsByName())
    , m_assetPathsByFileName(std::move(assetPathsByFileName))
    , m_assets(assets)
{
    indexAssets();
}

AssetLookup::AssetLookup(const QList<AssetModel> &assets)
    : m_assets(assets)
{
    indexAssets();
}

void AssetLookup::indexAssets()
{
    static const QString assetsFolder = QStringLiteral("assets/");
    for (qsizetype i = 0; i < m_assets.size(); ++i) {
        const AssetModel &asset = m_assets.at(i);
        const QString path = asset.fileURL.toLocalFile();
        const QString yamlPath = workspaceYAMLPath(asset);
        keepFirst(m_byKey, asset.assetKey, i);
        keepFirst(m_byFilePath, path, i);
        keepFirst(m_byYAMLPath, yamlPath, i);
        keepFirst(m_byLowerCaseYAMLPath, yamlPath.toLower(), i);
        // A path that passes this test is stored once per "assets/" in it:
        // "/w/assets/p/assets/video/a.mp4" gives "assets/p/assets/video/a.mp4" and
        // "assets/video/a.mp4".
        if (!WorkspaceAssetIdentity::assetRelativePath(path))
            continue;
        // A reference "assets/…" that the path ends with starts where one of these folder names does.
        for (qsizetype at = path.indexOf(assetsFolder); at >= 0; at = path.indexOf(assetsFolder, at + 1))
            keepFirst(m_byWorkspacePathEnding, path.mid(at), i);
    }
}

} // namespace quorvel::YAMLImporter
