#pragma once

// File helpers of the conversion pipeline tests, shared so that the folder builds as one unit.

#include "Quorvel/editor/document/draft-document/DraftDocument.h"
#include "Quorvel/editor/document/project-yaml/YAMLImportLogic.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QUrl>

#include <gtest/gtest.h>

namespace quorvel::fcpxml_pipeline_test {

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

inline QString fileURL(const QString &path) { return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); }

// The assets a decoded project names, each `duration` seconds long, and their paths by file name,
// as the steps of the project are made from them.
struct ProjectAssets {
    QHash<QString, QString> paths;
    QList<AssetModel> assets;
};

inline ProjectAssets projectAssets(const DraftDocument &document, const QString &yaml, double duration)
{
    ProjectAssets found;
    for (const auto &reference : YAMLImportLogic::assetReferences(document, yaml)) {
        AssetModel asset;
        asset.assetKey = QUuid::createUuid();
        asset.fileURL = QUrl::fromLocalFile(reference.resolvedPath);
        asset.assetVarName = reference.varName;
        asset.duration = duration;
        found.assets.append(AssetModel::make(asset));
        found.paths.insert(reference.fileName, reference.resolvedPath);
    }
    return found;
}

} // namespace quorvel::fcpxml_pipeline_test
