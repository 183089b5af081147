/*
 * Prepares a video asset during conversion, so that it has a canonical file and, where the policy
 * asks for them, a web proxy and a kept full-resolution original. The source is probed, a policy
 * is decided from the probe, and a source that needs no proxy is returned where it stands.
 * Otherwise proxies are generated into a staging folder, and if a canonical proxy was needed the
 * source is moved there as the full-resolution file. The canonical file is then probed and
 * fingerprinted for the result. A failure in that last stage moves the source back before the
 * error goes on to the caller.
 */
#include "Quorvel/editor/services/media-representations/VideoRepresentationPublishing.h"

#include "Quorvel/editor/services/backend/WorkspaceAssetRecordBuilder.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/process/MediaToolRun.h"

#include <QFileInfo>

namespace quorvel::VideoRepresentationService {

namespace {

void convertStep(const QString &message) { logRepresentationLine(QStringLiteral("PrepConvert"), message); }

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

// Swaps the last extension and keeps the rest: with "mp4", "clip.final.mov" becomes
// "clip.final.mp4". A dot in first place does not count as an extension, so ".mov" becomes
// ".mov.mp4". An empty or blank stem becomes "video".
QString humanReadableFileName(const QString &name, const QString &fileExtension)
{
    const QString extension = trimmedExtension(fileExtension);
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = Text::trimmingWhitespaceAndNewlines(dot > 0 ? name.left(dot) : name);
    return (stem.isEmpty() ? QStringLiteral("video") : stem) + u'.' + extension;
}

ConvertOutputs resolveConvertOutputs(const QString &sourcePath, const QString &stagingDirectory,
                                     const GeneratedRepresentations &generated,
                                     const VideoRepresentationPolicy &policy, const QString &root)
{
    // Without a canonical proxy the source itself is the canonical file and is not moved, so the
    // caller has nothing to put back.
    if (!policy.requiresCanonical)
        return {sourcePath, std::nullopt};
    // Checked before the move below, so a missing proxy leaves the source at its own path.
    if (!generated.canonicalProxyPath)
        throw VideoRepresentationError(2002, QStringLiteral("Canonical 2K proxy generation returned no file."));
    // The staged file takes the source's own suffix, since its content is moved and not converted.
    const QString fullResolution =
        stagingOutputPath(stagingDirectory, fullResolutionStagingLabel, QFileInfo(sourcePath).suffix());
    moveWithoutReplacing(sourcePath, fullResolution, root);
    return {*generated.canonicalProxyPath, fullResolution};
}

QCoro::Task<MaterializationResult> materializeConvertResult(AssetModel asset, VideoMediaInfo sourceInfo,
                                                            VideoRepresentationPolicy policy,
                                                            QMap<QString, QString> baseMetadata,
                                                            QString canonicalPath, std::optional<QString> webPath,
                                                            std::optional<QString> fullResolutionPath,
                                                            CancellationToken cancellation)
{
    // The size and audio entries describe the canonical file, which may be smaller than the
    // source; the duration further down still comes from the source's probe.
    const VideoMediaInfo canonical = co_await inspectVideo(canonicalPath, cancellation);
    QCoro::Task<QMap<QString, QString>> fingerprinting =
        fingerprintedMetadata(canonicalPath, representationMetadata(std::move(baseMetadata), policy, canonical));
    const QMap<QString, QString> metadata = co_await std::move(fingerprinting);
    co_return materializationResult(canonicalPath, metadata, policy, sourceInfo.durationSeconds,
                                    humanReadableFileName(asset.humanReadableFileName, policy.canonicalFileExtension),
                                    webPath, fullResolutionPath);
}

QCoro::Task<MaterializationResult> prepareDuringConvert(AssetModel asset, CancellationToken cancellation)
{
    if (asset.type != AssetModelType::video)
        throw VideoRepresentationError(2001, QStringLiteral("prepareDuringConvert only supports video assets."));
    const QString sourcePath = Paths::standardized(asset.filePath());
    const QString logName = QFileInfo(sourcePath).fileName();
    convertStep(QStringLiteral("STEP=before_inspect file=") + logName);
    // A steady clock keeps the logged time right even if the system time is changed during the
    // probe.
    const MonotonicTime startedAt = std::chrono::steady_clock::now();
    const VideoMediaInfo sourceInfo = co_await inspectVideo(sourcePath, cancellation);
    convertStep(QStringLiteral("STEP=after_inspect file=") + logName + QStringLiteral(" elapsed=") +
                formatFixed(secondsSince(startedAt), 2) + u's');
    const VideoRepresentationPolicy policy = decidePolicy(sourcePath, sourceInfo);
    convertStep(QStringLiteral("STEP=after_policy file=") + logName + QStringLiteral(" requiresCanonical=") +
                flag(policy.requiresCanonical) + QStringLiteral(" requiresWeb=") + flag(policy.requiresWeb));
    QMap<QString, QString> baseMetadata = asset.metadata.value_or(QMap<QString, QString>{});
    const QString displayName = humanReadableFileName(asset.humanReadableFileName, policy.canonicalFileExtension);

    // No staging folder, generation or move is involved here: the source path becomes the
    // canonical path, and both optional representation paths stay empty.
    if (!policy.requiresCanonical && !policy.requiresWeb) {
        convertStep(QStringLiteral("STEP=fast_path_taken file=") + logName);
        QCoro::Task<QMap<QString, QString>> fingerprinting = fingerprintedMetadata(sourcePath, std::move(baseMetadata));
        QMap<QString, QString> fingerprinted = co_await std::move(fingerprinting);
        // The probe entries go in after the fingerprint here, so on an equal key they are the ones
        // kept. The probe made at the start still holds, as the file has not been converted.
        const QMap<QString, QString> metadata = representationMetadata(std::move(fingerprinted), policy, sourceInfo);
        co_return materializationResult(sourcePath, metadata, policy, sourceInfo.durationSeconds, displayName,
                                        std::nullopt, std::nullopt);
    }

    const QString root = confinementRoot(asset);
    const QString staging = stagingDirectory(asset);
    // The empty argument offers nothing for reuse, so whatever the policy requires has to be
    // generated.
    const GeneratedRepresentations generated =
        co_await generateRepresentationsIfNeeded(sourcePath, sourceInfo, policy, {}, staging, cancellation);
    const ConvertOutputs outputs = resolveConvertOutputs(sourcePath, staging, generated, policy, root);
    // Holds the first error while the source is put back, so the caller sees why the conversion
    // failed and not how the restore went.
    std::exception_ptr failure;
    try {
        co_return co_await materializeConvertResult(asset, sourceInfo, policy, baseMetadata, outputs.canonicalPath,
                                                    generated.webProxyPath, outputs.fullResolutionPath, cancellation);
    } catch (...) {
        failure = std::current_exception();
    }
    // The caller keeps the record it had, so its file goes back where that record says it is.
    if (outputs.fullResolutionPath && !FileOps::itemExists(sourcePath)) {
        // Reached only if the source was moved and its old path is still free. An error here is
        // swallowed, and the file then stays in staging.
        try {
            moveWithoutReplacing(*outputs.fullResolutionPath, sourcePath, root);
        } catch (...) {
        }
    }
    std::rethrow_exception(failure);
}

} // namespace quorvel::VideoRepresentationService
