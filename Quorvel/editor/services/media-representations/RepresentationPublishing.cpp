/*
 * Publishes a video asset into its project workspace: the canonical file goes to the asset's path,
 * with the web proxy and the full-resolution original in a representation folder. A source record
 * in that folder, holding fingerprints, decides which existing files belong to the asset and may
 * be used again. Control runs from choosing the source, through probing, target checks, reuse and
 * generation, to a set of journaled moves that are undone together if one fails. Then the new
 * record is written and the result is built from the published file. The order matters, because
 * the moves refuse to replace a file and the record must describe files at their final paths.
 */
#include "Quorvel/editor/services/media-representations/VideoRepresentationPublishing.h"

#include "Quorvel/editor/services/asset-ingest/WorkspaceAssetWatcher.h"
#include "Quorvel/editor/services/backend/WorkspaceAssetRecordBuilder.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "shared/config/AppDataPaths.h"
#include "shared/workspace-base/AssetManifestHelpers.h"

#include <QFileInfo>

#include <cerrno>

namespace quorvel::VideoRepresentationService {

namespace {

VideoRepresentationError publishingOutsideWorkspace(const QString &path)
{
    return VideoRepresentationError(outsideWorkspaceErrorCode,
                                    QStringLiteral("The file lies outside the project workspace: ") + path);
}

// A representation file already in place that may stand for a generated one: a regular file
// (not a link an agent planted) inside the workspace.
bool isReuseCandidate(const QString &path, const QString &sourcePath, const QString &workspacePath)
{
    // The source cannot stand as its own proxy, even if it is the asset's present file.
    return path != sourcePath && FileOps::itemKind(path) == FileOps::ItemKind::regularFile &&
           Paths::isInside(path, workspacePath);
}

// Parameters are taken by value because a coroutine keeps copies of them in its frame, while a
// reference could outlive its object across the suspension.
QCoro::Task<bool> verifies(QString path, VideoMediaInfo sourceInfo, int maxEdge, bool expectAlpha,
                           CancellationToken cancellation)
{
    // A probe that throws and an output that fails verification both end as false, so a doubtful
    // proxy leads to a new one and does not fail the publish from here.
    try {
        const VideoMediaInfo info = co_await inspectVideo(path, cancellation);
        verifyOutput(info, sourceInfo, maxEdge, expectAlpha);
    } catch (...) {
        co_return false;
    }
    co_return true;
}

// The final path may already hold another of the user's files (a name taken since the asset was
// named); publishing never replaces it. Only the asset's own file, the source or a proxy published
// there before, may stand at the final path.
void refuseAnotherFileAtTarget(const AssetModel &asset, const QString &sourcePath, const PublishTargets &targets,
                               const std::optional<RepresentationSourceRecord> &record)
{
    const QString target = targets.canonicalTargetPath;
    // Source and target are the same when the user's file already sits at the asset's path. It is
    // the file being published, so it is no obstacle.
    if (target == sourcePath)
        return;
    // The asset's own file there is an earlier proxy of this source, or it would be the source.
    if (target == Paths::standardized(asset.filePath()) && record && fingerprintMatches(record->canonical, target))
        return;
    // Tests for anything that is not absent, so a folder or a link in the way refuses the publish
    // just as a regular file does.
    if (FileOps::itemKind(target) != FileOps::ItemKind::absent)
        throw FileSystemError(FileSystemError::Kind::itemExists, target, EEXIST);
}

// Where the representations of the asset's file are looked up and recorded.
QString representationFolderOf(const QString &workspacePath, const QString &assetRelativePath)
{
    // Goes through plainAssetRelativePath, so a path with ".." throws here, before a record is
    // looked up outside the workspace.
    return Paths::joined(workspacePath, AssetWorkspacePaths::proxyDirectory(plainAssetRelativePath(assetRelativePath)));
}

bool isRepresentationFile(const QString &path, const QString &name)
{
    // Drops just the last suffix: for the name "full_res", both "full_res" and "full_res.mov"
    // match, but "full_res.old.mov" does not.
    return QFileInfo(path).completeBaseName() == name;
}

// The file the representations are made from. A full-resolution file the conversion staged for
// this asset is its own; one found in a representation folder counts only when its record shows
// it was made into the asset's file. A "full_res" left over from a cancelled publish, or the
// original of a clip since replaced by another of the same name, is ignored: the user's file is
// the source.
struct PublishSource {
    // The file that will be probed, converted if needed and moved; either the asset's own file or
    // its full-resolution file.
    QString path;
    bool pairedByConversion = false; // the asset's files were made together by the conversion
    // A full-resolution file that was refused as the source. It is remembered so that
    // publishToWorkspace can set it aside once the publish has gone through.
    std::optional<QString> staleFullResolution;
};

// Chooses between the asset's file and its full-resolution file. With no full-resolution URL, or
// one that points at the asset's file, the asset's file is used. A full-resolution file under
// another name than the representation one is taken as staged by the conversion. One with the
// representation name has to be proved by the record, or it is reported as stale.
PublishSource choosePublishSource(const AssetModel &asset, const std::optional<RepresentationSourceRecord> &record)
{
    const QString assetFile = Paths::standardized(asset.filePath());
    const std::optional<QUrl> fullResolution = asset.fullResolutionRepresentationURL();
    if (!fullResolution)
        return {assetFile};
    const QString candidate = Paths::standardized(fullResolution->toLocalFile());
    if (!isRepresentationFile(candidate, fullResolutionRepresentationName))
        return {candidate, true};
    if (candidate == assetFile)
        return {assetFile};
    // The record must match the full-resolution file as the source and the asset's file as the
    // proxy made from it. If the asset's file is gone there is nothing to contradict the record,
    // so the source match is enough. If the user has put another clip at that path, the second
    // match fails and that clip becomes the source.
    const bool madeIntoAssetFile = record && fingerprintMatches(record->source, candidate) &&
                                   (!FileOps::itemExists(assetFile) || fingerprintMatches(record->canonical, assetFile));
    if (madeIntoAssetFile)
        return {candidate};
    logRepresentationLine(QStringLiteral("ProxyGen"), QStringLiteral("IGNORE file=") + QFileInfo(candidate).fileName() +
                                                          QStringLiteral(" reason=not_made_from_source"));
    return {assetFile, false, candidate};
}

bool recordMatchesSource(const std::optional<RepresentationSourceRecord> &record, const QString &sourcePath)
{
    // No record means no proof, so the answer is false and existing proxies are not used again.
    return record && fingerprintMatches(record->source, sourcePath);
}

} // namespace

// Reduces the path to its plain components, so that joining it to a folder cannot lead above that
// folder. "shots//./a.mov" becomes "shots/a.mov"; "/a.mov", "shots/../a.mov", "." and an empty
// path throw. Whole components are compared with "..", so a name such as "a..b.mov" is allowed.
QString plainAssetRelativePath(const QString &assetRelativePath)
{
    const auto refuse = [&assetRelativePath] {
        return VideoRepresentationError(
            outsideWorkspaceErrorCode,
            QStringLiteral("The asset path is not a plain path inside the assets folder: ") + assetRelativePath);
    };
    // A NUL would end the path early in C file calls, so the file reached could differ from the
    // path that was checked.
    if (assetRelativePath.startsWith(u'/') || assetRelativePath.contains(QChar(0)))
        throw refuse();
    QStringList components;
    for (const QString &component : assetRelativePath.split(u'/', Qt::SkipEmptyParts)) {
        if (component == u"..")
            throw refuse();
        if (component != u".")
            components.append(component);
    }
    if (components.isEmpty())
        throw refuse();
    return components.join(u'/');
}

// Works out where each published file goes. An optional target is filled in only if the policy
// requires that representation, and the publishing steps rely on this: an empty web target means
// there is no web proxy to publish.
PublishTargets resolvePublishTargets(const QUuid &projectID, const QString &assetRelativePath,
                                     const QString &sourcePath, const VideoRepresentationPolicy &policy)
{
    const QString relative = plainAssetRelativePath(assetRelativePath);
    PublishTargets targets;
    targets.workspacePath = Paths::standardized(AppDataPaths::workspaceDirectory(projectID));
    const QString assetsPath = Paths::standardized(AppDataPaths::assetsDirectory(projectID));
    // This makes the folder on disk, so the call has an effect even if a later check refuses the
    // publish.
    const QString representationFolder =
        FileOps::makeFolderInside(targets.workspacePath, AssetWorkspacePaths::proxyDirectory(relative));
    targets.representationFolder = Paths::standardized(representationFolder);
    targets.canonicalTargetPath = Paths::joined(assetsPath, relative);
    // Tests the folder and not the file, since the file need not exist yet at this point.
    if (!Paths::isInside(QFileInfo(targets.canonicalTargetPath).path(), assetsPath))
        throw publishingOutsideWorkspace(targets.canonicalTargetPath);
    if (policy.requiresWeb)
        targets.webTargetPath =
            Paths::joined(representationFolder, webRepresentationName + u'.' + policy.webFileExtension);
    if (policy.requiresCanonical) {
        // The original keeps its own extension because it is moved as it is: a "mov" source ends
        // as the full-resolution name plus ".mov". Without an extension the bare name is used, so
        // no trailing dot appears.
        const QString extension = QFileInfo(sourcePath).suffix();
        const QString name = extension.isEmpty() ? fullResolutionRepresentationName
                                                 : fullResolutionRepresentationName + u'.' + extension;
        targets.fullResTargetPath = Paths::joined(representationFolder, name);
    }
    return targets;
}

// Judges the canonical and the web proxy separately, so one can be kept while the other is
// generated again. A field left empty means that proxy is either not required or has to be made.
// The cheaper tests come first, and a file is probed only once they pass.
QCoro::Task<ReusableRepresentations> findReusableRepresentations(AssetModel asset, QString sourcePath,
                                                                 VideoMediaInfo sourceInfo,
                                                                 VideoRepresentationPolicy policy,
                                                                 QString workspacePath,
                                                                 std::optional<RepresentationSourceRecord> record,
                                                                 CancellationToken cancellation)
{
    ReusableRepresentations reusable;
    // Without a record proving the source they were made from, existing proxies may be another
    // file's (the same name replaced since): they are made again.
    const bool madeFromSource = recordMatchesSource(record, sourcePath);
    if (policy.requiresCanonical) {
        const QString candidate = Paths::standardized(asset.filePath());
        // The canonical file must also match the record's own fingerprint of it, since the user
        // can replace the file at the asset's path while the recorded source stays the same.
        if (madeFromSource && fingerprintMatches(record->canonical, candidate) &&
            isReuseCandidate(candidate, sourcePath, workspacePath) &&
            co_await verifies(candidate, sourceInfo, canonicalMaxEdge, sourceInfo.hasAlpha, cancellation))
            reusable.canonicalProxyPath = candidate;
    }
    if (policy.requiresWeb) {
        if (const std::optional<QUrl> web = asset.webRepresentationURL()) {
            const QString candidate = Paths::standardized(web->toLocalFile());
            // The web proxy is held to the policy's web edge limit and to having no alpha,
            // whatever the source has.
            if (madeFromSource && isReuseCandidate(candidate, sourcePath, workspacePath) &&
                co_await verifies(candidate, sourceInfo, policy.webMaxEdge, false, cancellation))
                reusable.webProxyPath = candidate;
        }
    }
    co_return reusable;
}

// Moves the source and, if required, its proxy to their final places, recording each move for the
// rollback. The missing-target and missing-proxy checks come before the first move, so those
// errors leave the files where they were.
void publishCanonicalRepresentations(const QString &sourcePath, const VideoRepresentationPolicy &policy,
                                     const ReusableRepresentations &reusable,
                                     const GeneratedRepresentations &generated, const PublishTargets &targets,
                                     PublishJournal &journal)
{
    if (!policy.requiresCanonical) {
        // A source that already stands at the target is left alone: the move reports that nothing
        // was done and the journal gets no entry.
        moveRecordingJournal(sourcePath, targets.canonicalTargetPath, targets.workspacePath, journal);
        return;
    }
    if (!targets.fullResTargetPath)
        throw VideoRepresentationError(2004, QStringLiteral("Missing full-resolution target URL."));
    // A verified existing proxy is preferred, and the generated one fills in where none was found.
    const std::optional<QString> proxy =
        reusable.canonicalProxyPath ? reusable.canonicalProxyPath : generated.canonicalProxyPath;
    if (!proxy)
        throw VideoRepresentationError(2005, QStringLiteral("Missing canonical proxy file for publish."));
    // If the source is already at the full-resolution path, as on a repeated publish, setting that
    // path aside would carry off the source itself.
    if (*targets.fullResTargetPath != sourcePath)
        setAsideRecordingJournal(*targets.fullResTargetPath, targets.representationFolder, targets.workspacePath, journal);
    // The source has to leave before the proxy arrives: both may want the canonical path, and a
    // move never replaces a file. For a source at "shots/a.mov" with that same target, this line
    // frees the path for the proxy.
    moveRecordingJournal(sourcePath, *targets.fullResTargetPath, targets.workspacePath, journal);
    // Left at the final path now only when the asset's file was an earlier proxy of this source
    // that no longer verifies (checked before generation: anything else there refused the publish).
    if (*proxy != targets.canonicalTargetPath)
        setAsideRecordingJournal(targets.canonicalTargetPath, targets.representationFolder, targets.workspacePath,
                                 journal);
    moveRecordingJournal(*proxy, targets.canonicalTargetPath, targets.workspacePath, journal);
}

void publishWebRepresentation(const ReusableRepresentations &reusable, const GeneratedRepresentations &generated,
                              const PublishTargets &targets, PublishJournal &journal)
{
    // The target is empty exactly when the policy asks for no web proxy, so this is the normal way
    // out and not an error.
    if (!targets.webTargetPath)
        return;
    const std::optional<QString> proxy = reusable.webProxyPath ? reusable.webProxyPath : generated.webProxyPath;
    if (!proxy)
        throw VideoRepresentationError(2006, QStringLiteral("Missing web proxy file for publish."));
    // A reused proxy may already be at its target; it then stays there, and the move below does
    // nothing.
    if (*proxy != *targets.webTargetPath)
        setAsideRecordingJournal(*targets.webTargetPath, targets.representationFolder, targets.workspacePath, journal);
    moveRecordingJournal(*proxy, *targets.webTargetPath, targets.workspacePath, journal);
}

// Runs the canonical and the web moves as one unit. They share a journal, so a failure in the web
// step also undoes the canonical moves, newest first, and the error is then passed on.
void publishRepresentations(const QString &sourcePath, const VideoRepresentationPolicy &policy,
                            const ReusableRepresentations &reusable, const GeneratedRepresentations &generated,
                            const PublishTargets &targets, WorkspaceAssetWatcher *watcher)
{
    PublishJournal journal;
    // Comes before the first move, because the moves are what put a file at this path. The watcher
    // is optional and may be null.
    if (watcher)
        watcher->suppress(targets.canonicalTargetPath);
    try {
        publishCanonicalRepresentations(sourcePath, policy, reusable, generated, targets, journal);
        publishWebRepresentation(reusable, generated, targets, journal);
    } catch (...) {
        rollBackMoves(journal, targets.workspacePath);
        throw;
    }
}

QCoro::Task<MaterializationResult> materializePublishedResult(AssetModel asset, VideoMediaInfo sourceInfo,
                                                              VideoRepresentationPolicy policy,
                                                              PublishTargets targets, CancellationToken cancellation)
{
    // Probes the file at its final path, so the size entries describe the proxy if one was made.
    // The duration is still the source's.
    const VideoMediaInfo published = co_await inspectVideo(targets.canonicalTargetPath, cancellation);
    QCoro::Task<QMap<QString, QString>> fingerprinting = fingerprintedMetadata(
        targets.canonicalTargetPath,
        representationMetadata(asset.metadata.value_or(QMap<QString, QString>{}), policy, published));
    const QMap<QString, QString> metadata = co_await std::move(fingerprinting);
    co_return materializationResult(targets.canonicalTargetPath, metadata, policy, sourceInfo.durationSeconds,
                                    QFileInfo(targets.canonicalTargetPath).fileName(), targets.webTargetPath,
                                    targets.fullResTargetPath);
}

QCoro::Task<MaterializationResult> publishToWorkspace(AssetModel asset, QUuid projectID, QString assetRelativePath,
                                                      std::shared_ptr<WorkspaceAssetWatcher> watcher,
                                                      CancellationToken cancellation)
{
    if (asset.type != AssetModelType::video)
        throw VideoRepresentationError(2003, QStringLiteral("publishToWorkspace only supports video assets."));
    const QString workspacePath = Paths::standardized(AppDataPaths::workspaceDirectory(projectID));
    // Read before the source is chosen, since the choice depends on it, and before the new record
    // is written to the same folder.
    const std::optional<RepresentationSourceRecord> record =
        readSourceRecord(representationFolderOf(workspacePath, assetRelativePath));
    const PublishSource source = choosePublishSource(asset, record);
    const QString sourcePath = source.path;
    // Checked before the probe, because the path may come from a URL in the asset and not from the
    // workspace folder.
    if (!Paths::isInside(sourcePath, workspacePath))
        throw publishingOutsideWorkspace(sourcePath);

    const VideoMediaInfo sourceInfo = co_await inspectVideo(sourcePath, cancellation);
    const VideoRepresentationPolicy policy = decidePolicy(sourcePath, sourceInfo);
    const PublishTargets targets = resolvePublishTargets(projectID, assetRelativePath, sourcePath, policy);
    // Done before any generation, so a taken name is reported without first spending the time on a
    // conversion.
    refuseAnotherFileAtTarget(asset, sourcePath, targets, record);
    // Files the conversion made together for this asset are its own; otherwise the record decides.
    const std::optional<RepresentationSourceRecord> reuseRecord =
        source.pairedByConversion ? std::optional(conversionRecord(asset, sourcePath)) : record;
    const ReusableRepresentations reusable = co_await findReusableRepresentations(
        asset, sourcePath, sourceInfo, policy, targets.workspacePath, reuseRecord, cancellation);
    const QString staging = stagingDirectory(asset);
    // The moves refuse an origin outside the workspace, so proxies generated in a staging folder
    // elsewhere could not be published.
    if (!Paths::isInside(staging, targets.workspacePath))
        throw publishingOutsideWorkspace(staging);
    const GeneratedRepresentations generated =
        co_await generateRepresentationsIfNeeded(sourcePath, sourceInfo, policy, reusable, staging, cancellation);
    publishRepresentations(sourcePath, policy, reusable, generated, targets, watcher.get());
    // The moves have emptied sourcePath unless it was already a target, so the record needs the
    // place where the source now lies. The full-resolution target is set whenever a canonical
    // proxy is required, which makes the dereference valid.
    const QString publishedSource = policy.requiresCanonical ? *targets.fullResTargetPath : targets.canonicalTargetPath;
    // The record hashes the published files whole: on the blocking executor, not the calling thread.
    const std::optional<QString> canonicalProxy =
        policy.requiresCanonical ? std::optional(targets.canonicalTargetPath) : std::nullopt;
    // The strings are captured by value, so the blocking work has its own copies. It runs after
    // the moves because the fingerprints are taken from the files at their final paths.
    QCoro::Task<> recording = BlockingExecutor::shared().runBlocking(
        [folder = targets.representationFolder, publishedSource, canonicalProxy] {
            writeSourceRecord(folder, publishedSource, canonicalProxy);
        });
    co_await std::move(recording);
    // A stale full-resolution file no publish target took stays beside the proxies under a name
    // no lookup finds, so nothing mistakes it for this clip's original again.
    if (source.staleFullResolution && source.staleFullResolution != targets.fullResTargetPath &&
        Paths::isInside(*source.staleFullResolution, targets.representationFolder)) {
        // The entries are dropped: the publish has already gone through, and no later step rolls
        // this move back.
        PublishJournal unused;
        setAsideRecordingJournal(*source.staleFullResolution, targets.representationFolder, targets.workspacePath,
                                 unused);
    }
    co_return co_await materializePublishedResult(asset, sourceInfo, policy, targets, cancellation);
}

} // namespace quorvel::VideoRepresentationService
