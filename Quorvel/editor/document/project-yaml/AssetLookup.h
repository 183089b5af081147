#pragma once

#include "Quorvel/editor/document/draft-document/DraftDocument.h"
#include "shared/timeline-model/AssetModel.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUuid>

namespace quorvel::YAMLImporter {

// What the media steps of one import are matched against, built once per import: the document's
// declared asset names, the caller's file-name map and the project's assets indexed by every text
// a reference can name them with. An index answers the first asset in list order, as a scan of
// the list would, so matching a step costs a few hash lookups however many assets and
// declarations there are.
class AssetLookup {
public:
    AssetLookup(const DraftDocument &document, QHash<QString, QString> assetPathsByFileName, const QList<AssetModel> &assets);

    // Declaration name → raw value, of "assets" only; a later name wins.
    const QHash<QString, QString> &declaredPaths() const { return m_declaredPaths; }
    const QHash<QString, QString> &assetPathsByFileName() const { return m_assetPathsByFileName; }
    qsizetype assetCount() const { return m_assets.size(); }
    const QList<AssetModel> &assets() const { return m_assets; }

    // Each gives the first asset whose key, file path, workspace YAML path, lower-cased workspace
    // YAML path, or workspace file path ending, equals the text; null when none does.
    const AssetModel *withKey(const QUuid &key) const { return at(m_byKey, key); }
    const AssetModel *withFilePath(const QString &path) const { return at(m_byFilePath, path); }
    const AssetModel *withYAMLPath(const QString &path) const { return at(m_byYAMLPath, path); }
    const AssetModel *withLowerCaseYAMLPath(const QString &path) const { return at(m_byLowerCaseYAMLPath, path); }
    // For a text that begins with "assets/": an asset inside a workspace "assets" folder whose file
    // path ends with it.
    const AssetModel *withWorkspacePathEnding(const QString &ending) const
    {
        return at(m_byWorkspacePathEnding, QStringView(ending));
    }

private:
    template <class Key>
    const AssetModel *at(const QHash<Key, qsizetype> &index, const Key &key) const
    {
        const auto found = index.constFind(key);
        return found == index.constEnd() ? nullptr : &m_assets.at(*found);
    }
    void indexAssets();

    QHash<QString, QString> m_declaredPaths;
    QHash<QString, QString> m_assetPathsByFileName;
    QList<AssetModel> m_assets;
    QStringList m_filePaths; // the assets' local paths, which m_byWorkspacePathEnding views
    QHash<QUuid, qsizetype> m_byKey;
    QHash<QString, qsizetype> m_byFilePath;
    QHash<QString, qsizetype> m_byYAMLPath;
    QHash<QString, qsizetype> m_byLowerCaseYAMLPath;
    QHash<QStringView, qsizetype> m_byWorkspacePathEnding;
};

} // namespace quorvel::YAMLImporter
