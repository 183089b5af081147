/*
 * Keeps the on-disk summary folder of an analysed asset: works out its path, reads and writes the
 * files in it, and decides whether it still matches the source. That decision rests on
 * isSummaryFolderStamped, which joins the stamp comparison with the completeness check and is
 * applied to staged copies and existing destinations alike. stageReusableSummaryFolder copies a
 * finished folder aside, validates the copy and hands it to installStagedSummaryFolder for the
 * final rename. writeErrorSummary goes the other way and leaves a readable summary without a
 * stamp.
 */
#include "final-cut-agent/media/SemanticSummaryFolders.h"

#include "shared/local-api/FCPMediaError.h"
#include "final-cut-agent/media/MediaText.h"
#include "final-cut-agent/workspace/WorkspaceFiles.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <cstdio>

namespace quorvel::SemanticPreflight {

namespace {

void removeIfPresent(const QString &path)
{
    FileOps::removeItem(path, true);
}

// For clean-up only: a failed removal must not replace the result or the exception already on its
// way to the caller.
void removeIgnoringFailure(const QString &path)
{
    try {
        FileOps::removeItem(path, true);
    } catch (const std::exception &) {
    }
}

} // namespace

QString inFolder(const QString &folder, const char *name)
{
    return folder + QLatin1Char('/') + QLatin1String(name);
}

std::optional<QString> semanticAssetKey(const FCPAssetManifestRecord &record)
{
    // Allowing hexadecimal digits alone keeps slashes and dots out of the folder name built from
    // the id. " 9F3a " becomes "fcp_media/9F3a" with its case kept; "clip-7" gives nothing.
    static const QRegularExpression hexadecimal(QStringLiteral("^[a-fA-F0-9]+$"));
    const QString id = Text::trimmingWhitespaceAndNewlines(record.id);
    if (id.isEmpty() || !hexadecimal.match(id).hasMatch())
        return std::nullopt;
    return QStringLiteral("fcp_media/") + id;
}

QString assetFolderRelativePath(const QString &key, const QString &root, const QString &suffix)
{
    // With root "asset_summaries" and suffix "_summary_dir", the key "fcp_media/9f3a" splits at 9
    // and gives "asset_summaries/fcp_media/9f3a_summary_dir"; a bare "9f3a" has no parent and
    // gives "asset_summaries/9f3a_summary_dir".
    const qsizetype slash = key.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash < 0 ? QString() : key.left(slash);
    const QString name = slash < 0 ? key : key.mid(slash + 1);
    QString path = root;
    if (!parent.isEmpty() && parent != QLatin1String("."))
        path += QLatin1Char('/') + parent;
    return path + QLatin1Char('/') + name + suffix;
}

std::optional<QString> summaryFolder(const FCPAssetManifestRecord &record, const QString &workspacePath)
{
    const auto key = semanticAssetKey(record);
    if (!key)
        return std::nullopt;
    return MediaText::inWorkspace(workspacePath, assetFolderRelativePath(*key, QStringLiteral("asset_summaries"),
                                                                         QStringLiteral("_summary_dir")));
}

bool requiresKeyframes(const FCPAssetManifestRecord &record)
{
    return record.kind == QLatin1String("video");
}

std::optional<qint64> fileSizeBytes(const QString &path)
{
    const auto size = AssetFingerprints::readFileSizeBytes(path);
    if (!size)
        return std::nullopt;
    return qint64(*size);
}

QString requireContentMD5(const QString &path)
{
    const auto digest = AssetFingerprints::computeContentMD5(path);
    // An empty digest is refused like a missing one, because readStamp returns an empty string for
    // a blank stamp file and the two would compare equal.
    if (!digest || digest->isEmpty())
        throw FCPMediaError::preflight(8, QStringLiteral("Failed to compute MD5 for ") + path + QLatin1Char('.'));
    return *digest;
}

QByteArray encodeKeyframeMetadata(const FCPSemanticKeyframeMetadataFile &metadata)
{
    return coding::encodeJson(metadata, coding::JsonStyle::file);
}

std::optional<FCPSemanticKeyframeMetadataFile> readKeyframeMetadata(const QString &folder)
{
    const auto bytes = MediaText::readSmallFile(inFolder(folder, keyframeMetadataPath));
    if (!bytes)
        return std::nullopt;
    try {
        return coding::decodeJson<FCPSemanticKeyframeMetadataFile>(*bytes);
    } catch (const std::exception &) {
        // A damaged metadata file counts the same as a missing one, so a video's folder is judged
        // incomplete instead of the check throwing.
        return std::nullopt;
    }
}

std::optional<QString> readStamp(const QString &folder)
{
    const auto text = MediaText::readSmallText(inFolder(folder, stampFileName));
    if (!text)
        return std::nullopt;
    return Text::trimmingWhitespaceAndNewlines(*text);
}

void writeSourceFingerprint(const AssetStoredFingerprint &fingerprint, const QString &folder)
{
    WorkspaceFiles::createDirectories(folder);
    // The stamp comes last because it is what lets a folder count as current: if writing the
    // fingerprint throws, no new stamp is made.
    AtomicFile::write(inFolder(folder, fingerprintFileName), AssetFingerprints::encode(fingerprint));
    if (!fingerprint.contentMD5)
        return;
    const QString stamp = Text::trimmingWhitespaceAndNewlines(*fingerprint.contentMD5);
    if (!stamp.isEmpty())
        AtomicFile::write(inFolder(folder, stampFileName), stamp.toUtf8());
}

bool isSummaryFolderComplete(const QString &folder, bool requireKeyframes)
{
    const auto summary = MediaText::readSmallText(inFolder(folder, summaryFileName));
    if (!summary || Text::isBlank(*summary))
        return false;
    // For keyframes it is enough that the metadata file decodes; the image files it names are not
    // looked at.
    return !requireKeyframes || readKeyframeMetadata(folder).has_value();
}

bool isSummaryFolderStamped(const QString &folder, const QString &expectedMD5, bool requireKeyframes)
{
    const auto stamp = readStamp(folder);
    // The comparison is exact and case-sensitive, and only the stamp is trimmed, so expectedMD5
    // has to arrive without surrounding whitespace.
    return stamp && *stamp == expectedMD5 && isSummaryFolderComplete(folder, requireKeyframes);
}

QString errorSummaryText(const QString &message)
{
    return QStringLiteral("Quorvel semantic preprocessing failed for this asset.\n\nError: ") + message
           + QStringLiteral("\n\nThis summary is intentionally not stamped with source_content_md5.txt, so Quorvel "
                            "will retry semantic preprocessing on the next chat turn.\n");
}

void writeErrorSummary(const FCPAssetManifestRecord &record, const QString &workspacePath, const QString &message)
{
    const auto folder = summaryFolder(record, workspacePath);
    if (!folder)
        return;
    try {
        WorkspaceFiles::createDirectories(*folder);
        WorkspaceFiles::requireInsideWorkspace(Paths::standardized(workspacePath), inFolder(*folder, summaryFileName));
        AtomicFile::write(inFolder(*folder, summaryFileName), errorSummaryText(message).toUtf8());
        // The error text is not blank, so it passes as a summary in the completeness check; a
        // stamp from an earlier success would make it look current and stop the retry.
        removeIfPresent(inFolder(*folder, stampFileName));
        removeIfPresent(inFolder(*folder, fingerprintFileName));
    } catch (const std::exception &) {
        // An error summary is best effort: the asset is retried either way.
    }
}

void copyReusableArtifact(const QString &source, const QString &destination)
{
    if (!FileOps::itemExists(source))
        throw FCPMediaError::preflight(12, QStringLiteral("Expected reusable semantic artifact missing at ") + source
                                               + QLatin1Char('.'));
    FileOps::copyItem(source, destination);
}

void installStagedSummaryFolder(const QString &destination, const QString &staging, const QString &expectedMD5,
                                bool requireKeyframes)
{
    if (FileOps::itemExists(destination)) {
        if (isSummaryFolderStamped(destination, expectedMD5, requireKeyframes)) {
            removeIgnoringFailure(staging);
            return;
        }
        // rename cannot replace a directory that has content, so a stale or incomplete destination
        // has to go first.
        FileOps::removeItem(destination);
    }
    if (std::rename(QFile::encodeName(staging).constData(), QFile::encodeName(destination).constData()) == 0)
        return;
    // Built right after the failed rename, since the file checks below may overwrite errno.
    const FileSystemError moveFailure = FileSystemError::fromErrno(destination, QStringLiteral("rename"));
    // Another worker may have installed an equal folder between the removal and the move.
    if (FileOps::itemExists(destination) && isSummaryFolderStamped(destination, expectedMD5, requireKeyframes)) {
        removeIgnoringFailure(staging);
        return;
    }
    throw moveFailure;
}

void stageReusableSummaryFolder(const QString &sourceFolder, const QString &destinationFolder,
                                const QString &expectedMD5, bool requireKeyframes)
{
    const QFileInfo destination(destinationFolder);
    WorkspaceFiles::createDirectories(destination.path());
    // A sibling of the destination lets rename move the folder as a whole without crossing file
    // systems, and the fresh UUID keeps parallel stagings of the same asset apart.
    const QString staging = destination.path() + QStringLiteral("/.") + destination.fileName()
                            + QStringLiteral(".installing-") + uuidText(QUuid::createUuid());
    WorkspaceFiles::createDirectories(staging);
    try {
        // Summary and stamp are mandatory, so a missing one ends in code 12. The fingerprint is
        // copied only when the source has it, as the validation below does not depend on it.
        for (const char *name : {summaryFileName, stampFileName})
            copyReusableArtifact(inFolder(sourceFolder, name), inFolder(staging, name));
        if (FileOps::itemExists(inFolder(sourceFolder, fingerprintFileName)))
            copyReusableArtifact(inFolder(sourceFolder, fingerprintFileName), inFolder(staging, fingerprintFileName));
        if (requireKeyframes)
            copyReusableArtifact(inFolder(sourceFolder, "keyframes"), inFolder(staging, "keyframes"));
        // Checks the copy and not the source, which may have changed while it was being copied; a
        // stamp for other content is caught here before the destination is touched.
        if (!isSummaryFolderStamped(staging, expectedMD5, requireKeyframes))
            throw FCPMediaError::preflight(13, QStringLiteral("Reusable semantic artifact staging failed validation at ")
                                                   + staging + QLatin1Char('.'));
        installStagedSummaryFolder(destinationFolder, staging, expectedMD5, requireKeyframes);
    } catch (...) {
        // Reached from copying, validation and installing alike. Whatever goes wrong in this
        // removal is handled inside it, so the bare throw still passes on the original exception.
        removeIgnoringFailure(staging);
        throw;
    }
}

} // namespace quorvel::SemanticPreflight
