/*
 * Turns a finished analysis into files under the record's summary folder in the workspace. The
 * folder is derived from the record's stable key, and checks on key and summary text run before
 * anything already stored there is touched. After that the order of writes matters: the stamp is
 * removed, then summary, fingerprint and any keyframes are written, then the stamp returns. The
 * path helpers find the original media on disk, which the fingerprint is read from.
 */
#include "final-cut-agent/media/AssetAnalysisWriter.h"

#include "shared/local-api/AssetFingerprints.h"
#include "shared/local-api/FCPMediaError.h"
#include "final-cut-agent/media/MediaText.h"
#include "final-cut-agent/media/SemanticSummaryFolders.h"
#include "final-cut-agent/workspace/WorkspaceFiles.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"

namespace quorvel::SemanticPreflight {

QString resolveSourceMediaFile(const QStringList &candidates, const QString &message)
{
    if (candidates.isEmpty())
        throw FCPMediaError::preflight(7, QStringLiteral("Missing Final Cut media source path."));
    for (const QString &candidate : candidates) {
        // The path is standardized before the test and returned in that form, while the error text
        // lists the candidates as they were given.
        const QString path = Paths::standardized(candidate);
        if (MediaText::isRegularFile(path))
            return path;
    }
    throw FCPMediaError::preflight(7, message + QStringLiteral(". Tried: ") + candidates.join(QStringLiteral(" | ")));
}

QString resolveRecordMediaFile(const FCPAssetManifestRecord &record)
{
    return resolveSourceMediaFile(MediaText::uniqueTrimmedStrings({record.resolvedPath, record.sourcePath}),
                                  QStringLiteral("Final Cut original media file not found"));
}

void writeAssetAnalysis(const FCPAssetManifestRecord &record, const QString &workspacePath, const QString &sourceMD5,
                        const std::optional<QString> &summary,
                        const std::optional<QList<FCPClientVideoKeyframe>> &keyframes)
{
    const auto key = semanticAssetKey(record);
    if (!key)
        throw FCPMediaError::preflight(5, QStringLiteral("Missing stable FCP media ID."));
    // The relative form is kept beside the absolute folder because the keyframe metadata records
    // paths relative to the workspace.
    const QString relative = assetFolderRelativePath(*key, QStringLiteral("asset_summaries"), QStringLiteral("_summary_dir"));
    const QString folder = MediaText::inWorkspace(workspacePath, relative);
    WorkspaceFiles::createDirectories(folder);
    // A missing summary and one of only whitespace both end up empty here and throw before the old
    // stamp is removed, so an earlier analysis keeps its files.
    const QString text = summary ? Text::trimmingWhitespaceAndNewlines(*summary) : QString();
    if (text.isEmpty())
        throw FCPMediaError::preflight(6, QStringLiteral("Semantic summary was empty."));
    WorkspaceFiles::requireInsideWorkspace(Paths::standardized(workspacePath), folder + QStringLiteral("/summary.txt"));

    // Until the new stamp is written the folder must not pass for current: a writer that stops
    // midway leaves the new summary, and then the fingerprint, without a stamp vouching for them.
    FileOps::removeItem(inFolder(folder, stampFileName), true);
    AtomicFile::write(inFolder(folder, summaryFileName), (text + QLatin1Char('\n')).toUtf8());
    // A throw here leaves the new summary in place with no stamp, since the source is looked up
    // only after both steps.
    const QString source = resolveRecordMediaFile(record);

    // The full MD5 comes from the caller; the quick MD5, size and modification time are read from
    // the original media at this moment.
    const AssetStoredFingerprint fingerprint{sourceMD5, AssetFingerprints::computeQuickMD5(source),
                                             AssetFingerprints::readFileSizeBytes(source),
                                             AssetFingerprints::readModificationTimeSeconds(source)};
    AtomicFile::write(inFolder(folder, fingerprintFileName), AssetFingerprints::encode(fingerprint));

    // Without a list an existing keyframe folder stays untouched. An empty list still clears the
    // folder and writes metadata with no entries.
    if (keyframes) {
        const QString keyframeFolder = folder + QStringLiteral("/keyframes");
        FileOps::removeItem(keyframeFolder, true);
        WorkspaceFiles::createDirectories(keyframeFolder);
        FCPSemanticKeyframeMetadataFile metadata;
        for (qsizetype i = 0; i < keyframes->size(); ++i) {
            const FCPClientVideoKeyframe &keyframe = keyframes->at(i);
            // Numbering starts at 1, so the first image, i = 0, becomes keyframe_01.jpg with index
            // 1.
            const qint64 index = i + 1;
            const QString name = QStringLiteral("keyframe_0") + QString::number(index) + QStringLiteral(".jpg");
            AtomicFile::write(keyframeFolder + QLatin1Char('/') + name, keyframe.imageData);
            metadata.keyframes.append({index, name, keyframe.timestampSeconds, QString(),
                                       relative + QStringLiteral("/keyframes/") + name, keyframe.width, keyframe.height});
        }
        // Written after the images, so the metadata never names a file that has yet to be stored.
        AtomicFile::write(inFolder(folder, keyframeMetadataPath), encodeKeyframeMetadata(metadata));
    }

    // The stamp, the MD5 exactly as given, is the last file written.
    AtomicFile::write(inFolder(folder, stampFileName), sourceMD5.toUtf8());
}

} // namespace quorvel::SemanticPreflight
