/*
 * Places the media of a draft under the workspace's "assets/" folder and returns a copy of the
 * draft whose assets name those places by relative path. Each asset gets a distinct name, its file
 * is linked or copied, and a replacement with the same key is collected; the replacements go into
 * the copy together at the end. A missing or unsuitable source does not stop the run: it yields a
 * finding and the asset still gets its path. A failed copy throws, and files placed before it
 * stay.
 */
#include "Quorvel/editor/services/fcpxml-import/FCPXMLConvertPipeline.h"
#include "Quorvel/editor/services/fcpxml-import/FCPXMLMediaFiles.h"

#include "platform/foundation/FileOps.h"

#include <QDateTime>
#include <QFileInfo>

namespace quorvel::FCPXMLConvertPipeline {

namespace {

// The two empty values are the start and duration, as these findings belong to a file and not to a
// moment on the timeline.
FCPXMLConversionFinding materializationFinding(FCPXMLConversionFinding::Severity severity, const QString &fileName,
                                               const QString &construct, const QString &disposition)
{
    return {severity, QStringLiteral("assets/") + fileName, std::nullopt, std::nullopt, construct, disposition};
}

} // namespace

QString uniqueAssetPath(const QString &folder, const QString &fileName, QSet<QString> &used)
{
    // The set holds full relative paths from all folders, so only those under this folder are
    // compared: the same file name may be used once in each folder without a suffix.
    const QString prefix = QStringLiteral("assets/") + folder + u'/';
    QSet<QString> names;
    for (const QString &path : used) {
        if (path.startsWith(prefix))
            names.insert(path.mid(prefix.size()));
    }
    const QString path = prefix + FCPXMLMediaFiles::uniqueName(fileName, names);
    // uniqueName recorded the name only in the temporary set, so the full path must be added here
    // for the next call to see it.
    used.insert(path);
    return path;
}

// Keeps the order of the assets and leaves one without a replacement unchanged.
QList<AssetModel> replacingAssets(const QList<AssetModel> &assets, const QHash<QUuid, AssetModel> &replacements)
{
    QList<AssetModel> result;
    for (const AssetModel &asset : assets)
        result.append(replacements.value(asset.assetKey, asset));
    return result;
}

Draft materializeAssets(const Draft &draft, const QUrl &workspace, bool linkAssets, QList<FCPXMLConversionFinding> &findings)
{
    using Severity = FCPXMLConversionFinding::Severity;
    const QString root = workspace.toLocalFile();
    // Starts empty, so names are distinct within this run but not against files already on disk.
    // Two sources called "a.mov" in one folder become "a.mov" and "a_2.mov".
    QSet<QString> used;
    QHash<QUuid, AssetModel> rebuilt;
    for (const AssetModel &asset : draft.timeline.assets) {
        const QString folderName = AssetModelTypes::workspaceFolderName(asset.type);
        // Has to happen before placing, because place creates no folders.
        const QString folder = FileOps::makeFolderInside(root, QStringLiteral("assets/") + folderName);
        const QString source = asset.fileURL.toLocalFile();
        const QString fileName = FCPXMLMediaFiles::safeFileName(QFileInfo(source).fileName());
        const QString relativePath = uniqueAssetPath(folderName, fileName, used);
        const QString destination = root + u'/' + relativePath;
        // Any media the document names, whatever its extension; a file that is no picture, sound
        // or movie by its contents (a key file) is never copied into a workspace.
        if (FCPXMLMediaFiles::isBundleableMedia(source)) {
            // An earlier import's file of that name is replaced; the source itself, already at its
            // place (or linked there), is left as it is.
            if (!FCPXMLMediaFiles::isSameFile(destination, source)) {
                // Must come before place, which refuses a destination that exists.
                FileOps::removeItem(destination, true);
                // True only when a link was wanted and a copy was made instead; a copy that was
                // asked for gives no finding.
                if (FCPXMLMediaFiles::place(source, destination, linkAssets))
                    findings.append(materializationFinding(Severity::info, fileName, QStringLiteral("asset materialization"),
                                                           QStringLiteral("Could not hardlink across volumes; copied ") + fileName
                                                               + QStringLiteral(" instead.")));
            }
        } else {
            // exists follows links, so a dangling link is reported as missing, while a link to a
            // good file is reported as not regular.
            const QString what = QFileInfo::exists(source) ? QStringLiteral("Source is not a regular media file")
                                                           : QStringLiteral("Source media missing");
            findings.append(materializationFinding(Severity::dropped, fileName, fileName,
                                                   what + QStringLiteral("; wrote the workspace-relative path ") + relativePath
                                                       + QStringLiteral(" but no file was copied. Relink before rendering.")));
        }
        // Built field by field: whatever is not assigned below falls back to the model's default,
        // so a new field that should survive the import must be copied here too.
        AssetModel replacement;
        // The key is kept so that the lookup in replacingAssets, and anything else that refers to
        // the asset by key, still finds it.
        replacement.assetKey = asset.assetKey;
        replacement.type = asset.type;
        replacement.duration = asset.duration;
        replacement.assetVarName = asset.assetVarName;
        replacement.hasAudioTrack = asset.hasAudioTrack;
        // The path as it is: a "#", "?" or "%" in a file name is no part of an address.
        replacement.fileURL.setPath(relativePath, QUrl::DecodedMode);
        replacement.importedAt = QDateTime::currentDateTimeUtc();
        replacement.importMethod = AssetModel::ImportMethod::yamlImport;
        rebuilt.insert(asset.assetKey, AssetModel::make(std::move(replacement)));
    }
    Draft result = draft;
    // Matching is by key, so keys must be distinct: two assets sharing one would both receive the
    // last replacement.
    result.timeline.assets = replacingAssets(draft.timeline.assets, rebuilt);
    return result;
}

} // namespace quorvel::FCPXMLConvertPipeline
