#include "Quorvel/editor/document/project-yaml/AssetLookup.h"

#include "Quorvel/editor/document/project-yaml/YAMLImporter.h"
#include "shared/runtimes/WorkspaceAssetIdentity.h"

namespace quorvel::YAMLImporter {

namespace {

template <class Key, class Text>
void keepFirst(QHash<Key, qsizetype> &index, const Text &key, qsizetype position)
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

void AssetLookup::indexAssets()
{
    static const QString assetsFolder = QStringLiteral("assets/");
    // Sized once: growing a table reads every key it holds again, which for many assets is
    // memory the caches no longer hold.
    m_filePaths.reserve(m_assets.size());
    m_byKey.reserve(m_assets.size());
    m_byFilePath.reserve(m_assets.size());
    m_byYAMLPath.reserve(m_assets.size());
    m_byLowerCaseYAMLPath.reserve(m_assets.size());
    m_byWorkspacePathEnding.reserve(m_assets.size());
    for (qsizetype i = 0; i < m_assets.size(); ++i) {
        const AssetModel &asset = m_assets.at(i);
        m_filePaths.append(asset.fileURL.toLocalFile());
        const QString &path = m_filePaths.constLast();
        const QString yamlPath = workspaceYAMLPath(asset);
        keepFirst(m_byKey, asset.assetKey, i);
        keepFirst(m_byFilePath, path, i);
        keepFirst(m_byYAMLPath, yamlPath, i);
        keepFirst(m_byLowerCaseYAMLPath, yamlPath.toLower(), i);
        if (!WorkspaceAssetIdentity::assetRelativePath(path))
            continue;
        // A reference "assets/…" that the path ends with starts where one of these folder names does.
        // The endings are views of the kept path, so a path that names the folder many times
        // costs one entry per time, not a copy of its rest.
        for (qsizetype at = path.indexOf(assetsFolder); at >= 0; at = path.indexOf(assetsFolder, at + 1))
            keepFirst(m_byWorkspacePathEnding, QStringView(path).mid(at), i);
    }
}

} // namespace quorvel::YAMLImporter
