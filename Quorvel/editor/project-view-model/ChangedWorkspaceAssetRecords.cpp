/*
 * Derives two records from an old asset record and a freshly admitted one, and offers the path and
 * signature helpers used to compare records. Both derivations start from the same shared fields,
 * add the file, source and cloud fields in which they differ, and pass through one finishing step.
 * Nothing is stored between calls.
 */
#include "Quorvel/editor/project-view-model/ChangedWorkspaceAssetRecords.h"

#include "shared/runtimes/WorkspaceAssetIdentity.h"

#include <QDir>
#include <QStringList>

namespace quorvel {

namespace {

// Prefers the first value and falls back to the second, so the argument order at each call decides
// which record wins.
template <class T>
std::optional<T> firstSet(const std::optional<T> &a, const std::optional<T> &b)
{
    return a ? a : b;
}

// The fields both derived records share; the rest is each one's own.
AssetModel sharedFields(const AssetModel &old, const AssetModel &fresh)
{
    AssetModel fields;
    fields.assetKey = old.assetKey;
    fields.type = old.type;
    fields.assetVarName = old.assetVarName;
    fields.mimeType = firstSet(fresh.mimeType, old.mimeType);
    fields.fileSize = firstSet(fresh.fileSize, old.fileSize);
    // Duration, metadata and readable name come from the fresh record even when empty there,
    // without falling back to the old values.
    fields.duration = fresh.duration;
    fields.metadata = fresh.metadata;
    fields.humanReadableFileName = fresh.humanReadableFileName;
    // Import facts favour the old record, so a content change does not make the asset look newly
    // imported. The current UTC time is used only when neither record has a time.
    fields.importedAt = firstSet(old.importedAt, fresh.importedAt).value_or(QDateTime::currentDateTimeUtc());
    fields.importMethod = firstSet(old.importMethod, fresh.importMethod).value_or(AssetModel::ImportMethod::filePicker);
    return fields;
}

AssetModel finished(AssetModel fields, const AssetModel &old)
{
    return AssetModel::make(std::move(fields)).merged(old).updatingRuntimeState(true);
}

} // namespace

QString ChangedWorkspaceAssetRecords::standardized(const QUrl &url)
{
    return QDir::cleanPath(url.toLocalFile());
}

QString ChangedWorkspaceAssetRecords::folderRoot(const QString &folder)
{
    QString root = QDir::cleanPath(folder);
    // cleanPath strips a trailing slash except from the root "/", so the test keeps the root from
    // becoming "//".
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    return root;
}

AssetModel ChangedWorkspaceAssetRecords::readmittedCopy(const AssetModel &old, const AssetModel &fresh)
{
    AssetModel fields = sharedFields(old, fresh);
    fields.fileURL = fresh.fileURL;
    fields.isInternal = fresh.isInternal;
    fields.sourceURL = firstSet(fresh.sourceURL, old.sourceURL);
    fields.originalFileName = firstSet(fresh.originalFileName, old.originalFileName);
    // No cloud copy and no face answer: the new content has neither yet.
    return finished(std::move(fields), old);
}

AssetModel ChangedWorkspaceAssetRecords::refreshedRecord(const AssetModel &old, const AssetModel &fresh)
{
    AssetModel fields = sharedFields(old, fresh);
    fields.fileURL = old.fileURL;
    fields.isInternal = old.isInternal;
    fields.sourceURL = firstSet(old.sourceURL, fresh.sourceURL);
    fields.originalFileName = firstSet(old.originalFileName, fresh.originalFileName);
    fields.gcsUri = old.gcsUri;
    fields.containsFace = old.containsFace;
    return finished(std::move(fields), old);
}

// The folder's own path does not count as inside it: "/w/a" lacks the prefix "/w/a/", and so does
// "/w/ab/x".
std::optional<QString> ChangedWorkspaceAssetRecords::standardizedPathIfInside(const AssetModel &asset, const QString &folder)
{
    const QString path = standardized(asset.fileURL);
    if (!WorkspaceAssetIdentity::assetRelativePath(asset.filePath()) || !path.startsWith(folderRoot(folder)))
        return std::nullopt;
    return path;
}

// Missing values become empty strings, so the five positions stay fixed: without either hash, a
// 1024-byte file ends in "|||1024". An unknown size stays distinct from a size of zero, which
// gives "0".
QString ChangedWorkspaceAssetRecords::assetSignature(const AssetModel &asset)
{
    const std::optional<QString> relative = WorkspaceAssetIdentity::assetRelativePath(asset.filePath());
    return QStringList{asset.assetKey.toString(QUuid::WithoutBraces).toUpper(),
                       relative ? *relative : standardized(asset.fileURL), asset.workspaceContentMD5.value_or(QString()),
                       asset.workspaceQuickHash.value_or(QString()),
                       asset.fileSize ? QString::number(*asset.fileSize) : QString()}
        .join(QLatin1Char('|'));
}

} // namespace quorvel
