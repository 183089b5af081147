/*
 * Chooses the names under which assets will be stored in a project's workspace, without moving any
 * file. buildFinalizationPlan() lists each kind folder once, derives a preferred name per asset
 * and makes it unique against the disk and the names already given out in the same plan. The
 * result pairs the names found on disk with one resolved name per asset key. Finalisation checks
 * those names again, because files can appear between the two steps.
 */
#include "Quorvel/editor/services/upload/AssetUploadPipeline.h"

#include "platform/foundation/FileOps.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/AppDataPaths.h"
#include "shared/process/FileExtensionClassifier.h"
#include "shared/runtimes/WorkspaceAssetIdentity.h"

#include <QDir>
#include <QFileInfo>

namespace quorvel {
namespace {

QString planLastComponent(const QString &path) { return QFileInfo(path).fileName(); }

// Trimmed and lower-cased, as extensions are compared.
QString comparableExtension(const QString &fileName)
{
    return Text::trimmingWhitespaceAndNewlines(FileExtensionClassifier::pathExtension(planLastComponent(fileName))).toLower();
}

// Judges the path alone; whether the file exists is not asked.
bool liesInWorkspaceAssets(const AssetModel &asset)
{
    return WorkspaceAssetIdentity::assetRelativePath(asset.filePath()).has_value();
}

} // namespace

QString AssetUploadPipeline::workspaceSubdirectory(AssetModelType type)
{
    return AssetModelTypes::workspaceFolderName(type);
}

// The set comes in by value, so the caller's own stays as it was. A file from outside the
// workspace frees nothing, since an equal name there belongs to another file.
QSet<QString> AssetUploadPipeline::namesTakenFrom(const AssetModel &asset, QSet<QString> taken)
{
    if (liesInWorkspaceAssets(asset))
        taken.remove(planLastComponent(asset.filePath()));
    return taken;
}

// Built on first use and kept until the program ends, so the returned reference stays valid.
const QSet<QString> &AssetUploadPipeline::replaceableVideoExtensions()
{
    static const QSet<QString> extensions{QStringLiteral("webm")};
    return extensions;
}

// Changes only the name, not the file. "clip.webm" with the original name "Holiday.MOV" becomes
// "clip.mov"; if the candidates offer no extension, or only webm, the name is returned as it came.
QString AssetUploadPipeline::restoringOriginalVideoExtension(const QString &fileName, const AssetModel &asset)
{
    if (asset.type != AssetModelType::video || !replaceableVideoExtensions().contains(comparableExtension(fileName)))
        return fileName;
    // Order is priority: the original file name is asked before the source address.
    QStringList candidates;
    if (asset.originalFileName)
        candidates.append(*asset.originalFileName);
    // The address's own path: a source need not be a local file (a download's address).
    if (asset.sourceURL)
        candidates.append(planLastComponent(asset.sourceURL->path()));
    for (const QString &candidate : std::as_const(candidates)) {
        const QString extension = comparableExtension(candidate);
        if (extension.isEmpty() || replaceableVideoExtensions().contains(extension))
            continue;
        QString base = FileExtensionClassifier::deletingPathExtension(fileName);
        if (base.isEmpty())
            base = planLastComponent(fileName);
        return base + QLatin1Char('.') + extension;
    }
    return fileName;
}

QString AssetUploadPipeline::preferredFileName(const AssetModel &asset)
{
    const QString own = planLastComponent(asset.filePath());
    QString name;
    // A file already in the workspace keeps its name, even if the record carries a more readable
    // one.
    if (liesInWorkspaceAssets(asset) && !own.isEmpty())
        name = own;
    else
        name = asset.humanReadableFileName.isEmpty() ? asset.displayFileName() : asset.humanReadableFileName;
    // The file may have been converted since it was named (a HEIC photo is a PNG now): the name
    // takes the extension of the file it stands for, so no later stage reads it as the old format.
    const QString ownExtension = comparableExtension(own);
    // Compared trimmed and in lower case, so "Photo.PNG" is left alone for a file ending in
    // ".png". The name of a file without an extension is not touched.
    if (!ownExtension.isEmpty() && comparableExtension(name) != ownExtension) {
        QString base = FileExtensionClassifier::deletingPathExtension(name);
        if (Text::trimmingWhitespaceAndNewlines(base).isEmpty())
            base = FileExtensionClassifier::deletingPathExtension(own);
        name = base + QLatin1Char('.') + FileExtensionClassifier::pathExtension(own);
    }
    // Room for the longest folder named after the file ("<name>_summary_dir") and a "_<n>" that
    // makes it unique: a long name is shortened, never refused by the file system.
    constexpr qsizetype derivedFolderBytes = 12; // "_summary_dir"
    constexpr qsizetype uniqueTailBytes = 8;
    // The original video extension is restored after the step above, which would otherwise turn it
    // back into webm, and before the fitting, so the length is measured on the final name. 12 + 8
    // = 20 bytes stay free.
    return FileExtensionClassifier::fittedFileName(
        restoringOriginalVideoExtension(name, asset),
        FileExtensionClassifier::maxFileNameBytes - derivedFolderBytes - uniqueTailBytes);
}

QHash<QString, QSet<QString>> AssetUploadPipeline::existingFileNamesBySubdirectory(const QList<AssetModel> &assets,
                                                                                   const QUuid &projectId)
{
    QHash<QString, QSet<QString>> existing;
    if (assets.isEmpty())
        return existing;
    const QDir assetsFolder(AppDataPaths::assetsDirectory(projectId));
    for (const AssetModel &asset : assets) {
        const QString subdir = workspaceSubdirectory(asset.type);
        if (existing.contains(subdir))
            continue;
        const QString folder = assetsFolder.filePath(subdir);
        // The entry is made before the folder is looked for: a missing folder gives an empty set,
        // and further assets of that kind skip the lookup.
        QSet<QString> &names = existing[subdir];
        if (FileOps::itemExists(folder)) {
            const QStringList entries = FileOps::folderEntryNames(folder);
            names = QSet<QString>(entries.cbegin(), entries.cend());
        }
    }
    return existing;
}

FinalizationPlan AssetUploadPipeline::buildFinalizationPlan(const QList<AssetModel> &assets, const QUuid &projectId,
                                                            bool caseSensitive)
{
    FinalizationPlan plan;
    plan.assets = assets;
    plan.caseSensitive = caseSensitive;
    if (!assets.isEmpty()) // naming the folder makes it
        plan.namesScope = QDir(AppDataPaths::assetsDirectory(projectId)).absolutePath();
    plan.existingNamesBySubdir = existingFileNamesBySubdirectory(assets, projectId);
    // Names are given out on a copy. Were they added to the plan's own set, finalisation would
    // find each reserved name already taken and reject it as stale.
    QHash<QString, QSet<QString>> taken = plan.existingNamesBySubdir;
    for (const AssetModel &asset : assets) {
        QSet<QString> &names = taken[workspaceSubdirectory(asset.type)];
        names = namesTakenFrom(asset, names);
        const QString name = FileExtensionClassifier::destinationFileName(preferredFileName(asset), asset.filePath(),
                                                                          names, caseSensitive);
        // A second asset that prefers the same name in this folder now meets it as taken and is
        // given another.
        names.insert(name);
        plan.resolvedFileNamesByAssetKey.insert(asset.assetKey, name);
    }
    return plan;
}

} // namespace quorvel
