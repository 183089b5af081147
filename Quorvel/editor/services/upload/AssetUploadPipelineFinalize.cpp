// Finalisation: each asset's file placed in the project workspace under its final name, the
// moves undone when the run is cancelled, and the stage that retries it.
#include "Quorvel/editor/services/upload/AssetUploadPipeline.h"

#include "Quorvel/editor/services/asset-ingest/AssetMediaProbes.h"
#include "Quorvel/editor/services/asset-ingest/WorkspaceAssetWatcher.h"
#include "Quorvel/editor/services/backend/WorkspaceAssetRecordBuilder.h"
#include "Quorvel/editor/services/media-representations/VideoRepresentationPublishing.h"
#include "Quorvel/editor/services/upload/IngestionError.h"
#include "Quorvel/editor/services/upload/PipelineDebugLog.h"
#include "Quorvel/editor/services/upload/StageRetryPolicy.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "shared/config/AppDataPaths.h"
#include "shared/process/FileExtensionClassifier.h"
#include "shared/runtimes/WorkspaceAssetIdentity.h"

#include <QDir>
#include <QFileInfo>

namespace quorvel {
namespace {

using Pipeline = AssetUploadPipeline;

// One file move of a finalisation call, kept so that a cancellation can undo it.
struct WorkspaceMove {
    // For a file that publishing created there is no earlier place, so source repeats destination;
    // rollBack() never reads it for such an entry.
    QString source;
    QString destination;
    // Moved within the workspace (undone by moving back) or in from the pipeline's own storage
    // (undone by removing the file, as is a file that publishing created).
    bool sourceWasInWorkspace = false;
};

QString lastComponent(const QString &path) { return QFileInfo(path).fileName(); }

// Both the path and the disk are asked: a record that points into the workspace but whose file is
// gone counts as outside it, so place() does not free its old name.
bool isInWorkspace(const AssetModel &asset)
{
    return WorkspaceAssetIdentity::assetRelativePath(asset.filePath()).has_value()
        && FileOps::itemExists(Paths::standardized(asset.filePath()));
}

bool isMicrophoneRecording(const AssetModel &asset)
{
    return asset.importMethod == AssetModel::ImportMethod::microphone;
}

// The marker in the reason is what isStaleResolvedName() looks for. It lets runFinalizeStage()
// tell a lost name from every other copy failure, so the text must carry it unchanged.
IngestionError staleResolvedName(const AssetModel &asset, const QString &name)
{
    return IngestionError::copyFailed(asset.displayFileName(), name,
                                      QString::fromLatin1(Pipeline::staleResolvedFinalNameMarker)
                                          + QStringLiteral(" Resolved final name '") + name
                                          + QStringLiteral("' collided with an on-disk workspace asset before finalization completed."));
}

// The exception is rethrown because its type can be read only in a handler. `failure` must not be
// null; an exception that is not an IngestionError gives false.
bool isStaleResolvedName(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const IngestionError &error) {
        return error.errorCase() == IngestionError::Case::copyFailed
            && error.reason().contains(QLatin1String(Pipeline::staleResolvedFinalNameMarker));
    } catch (...) {
    }
    return false;
}

// Swallows what derives from std::exception; anything else still passes through to the caller.
void ignoringErrors(const std::function<void()> &action)
{
    try {
        action();
    } catch (const std::exception &) {
    }
}

// Undoes the call's moves, last first. A file moved within the workspace goes back unless
// something now lies at its old place; then it stays where it is, since removing it would lose
// the only copy of its content. Every error is ignored so that the rest is still undone.
void rollBack(const QList<WorkspaceMove> &moves)
{
    PipelineDebugLog::write(QStringLiteral("AssetUploadPipeline+Finalization"), [&] {
        return QStringLiteral("[UserAssetUpload][AssetUploadPipeline.finalizeToWorkspace] CANCELLED; rolling back workspace moves=")
            + QString::number(moves.size());
    });
    // The order matters when one move used a place that an earlier one had freed. After b.png ->
    // c.png and then a.png -> b.png, undoing the second first empties b.png, so c.png can go back
    // there.
    for (auto move = moves.crbegin(); move != moves.crend(); ++move) {
        // Nothing lies at the destination, so there is neither a file to remove nor one to send
        // back.
        if (!FileOps::itemExists(move->destination))
            continue;
        if (!move->sourceWasInWorkspace)
            ignoringErrors([&] { FileOps::removeItem(move->destination, true); });
        else if (!FileOps::itemExists(move->source))
            ignoringErrors([&] { FileOps::moveItemNoReplace(move->destination, move->source); });
    }
}

// The path changes of a published video, in the order file, web and full-resolution copy.
void recordPublished(QList<WorkspaceMove> &moves, const std::optional<QUrl> &before, const std::optional<QUrl> &after,
                     bool inWorkspace)
{
    // Without a path after publishing there is no file at a new place, hence nothing to undo.
    if (!after)
        return;
    const QString now = Paths::standardized(after->toLocalFile());
    // No path before but one after means that publishing made the file. The false flag has
    // rollBack() remove it instead of looking for an old place.
    if (!before) {
        moves.append({now, now, false});
        return;
    }
    const QString old = Paths::standardized(before->toLocalFile());
    // An unchanged path must stay out of the list: recorded with inWorkspace false, a rollback
    // would delete a file that this call never moved.
    if (old != now)
        moves.append({old, now, inWorkspace});
}

// Used by place() and finalizeAlreadyPublished() alike, so a video's record is rebuilt from the
// same fields on both routes.
Pipeline::RecordReplacements publishedReplacements(const VideoRepresentationService::MaterializationResult &result)
{
    Pipeline::RecordReplacements replacements;
    replacements.fileURL = result.canonicalFileURL;
    replacements.mimeType = result.mimeType;
    replacements.metadata = result.metadata;
    replacements.fileSize = result.fileSize;
    replacements.duration = result.duration;
    replacements.humanReadableFileName = result.humanReadableFileName;
    replacements.webRepresentationURL = result.webRepresentationFileURL;
    replacements.fullResolutionRepresentationURL = result.fullResolutionRepresentationFileURL;
    return replacements;
}

// The record of a file that lies at `path` now: measured, fingerprinted, its duration that of
// its animation for an animated sticker (0 for a still one).
QCoro::Task<AssetModel> measuredInPlace(AssetModel asset, QString path)
{
    AssetIngestionPipeline::Metadata metadata = asset.metadata.value_or(AssetIngestionPipeline::Metadata());
    double duration = asset.duration;
    const QString extension = FileExtensionClassifier::pathExtension(lastComponent(path)).toLower();
    if (asset.type == AssetModelType::sticker && (extension == QLatin1String("gif") || extension == QLatin1String("webp"))) {
        QCoro::Task<GifConversionAnalysis> analysing = AssetMediaProbes::analyzeAnimatedImage(path);
        const GifConversionAnalysis analysis = co_await std::move(analysing);
        // An animation whose length the analysis could not tell keeps the duration already in the
        // record. An animated file measured at 2.4 gets 2.4, and a still one gets 0 whatever the
        // record said.
        duration = analysis.isAnimated ? analysis.duration.value_or(asset.duration) : 0;
    }
    // The fingerprint hashes the whole file: never on the calling (main) thread.
    QCoro::Task<AssetIngestionPipeline::Metadata> fingerprinting = BlockingExecutor::shared().runBlocking(
        [path, metadata] { return AssetIngestionPipeline::workspaceFingerprintMetadata(path, metadata); });
    // The lambda holds its own copies of path and metadata, so the work on the other thread shares
    // no variable with this coroutine.
    metadata = co_await std::move(fingerprinting);
    Pipeline::RecordReplacements replacements;
    replacements.fileURL = QUrl::fromLocalFile(path);
    replacements.duration = duration;
    bool ok = false;
    // A missing or non-numeric entry leaves ok false, and the size is then not replaced at all
    // instead of being set to 0.
    const quint64 size = metadata.value(QStringLiteral("fileSizeBytes")).toULongLong(&ok);
    if (ok)
        replacements.fileSize = size;
    if (!metadata.isEmpty())
        replacements.metadata = metadata;
    co_return Pipeline::rebuiltAsset(asset, replacements);
}

// The working state of one finalizeToWorkspace call.
struct Placement {
    // A reference held across every await of the call: the pipeline has to outlive the running
    // finalisation.
    const Pipeline &pipeline;
    QUuid projectId;
    QString workspace;
    QString assetsFolder;
    // Starts with the names the caller passed in, grows by what the disk shows, and gains each
    // name as it is given out, so assets of one call cannot be given the same one.
    QHash<QString, QSet<QString>> namesBySubdir;
    // Kept apart from namesBySubdir because an entry there may come from the caller alone and does
    // not show that the folder was read during this call.
    QSet<QString> listedSubdirs;
    bool caseSensitive = false;
    // Consulted only for an asset without a reserved name in resolvedNames.
    QHash<QUuid, QString> preferredNames;
    QHash<QUuid, QString> resolvedNames;
    CancellationToken cancellation;
    // Appended to in the order the moves happen; rollBack() relies on that order.
    QList<WorkspaceMove> moves;

    // The names taken in the asset's kind folder, read from disk on the folder's first use.
    QSet<QString> &takenNames(const QString &subdir)
    {
        // The reference points into the hash, and inserting another kind folder could invalidate
        // it. place() therefore uses it only up to the choice of the name and not after an await.
        QSet<QString> &taken = namesBySubdir[subdir];
        // The folder is marked before it is read, so a listing that fails is not tried again in
        // this call. It then adds no names, and for plain files the no-replace move is what still
        // prevents an overwrite.
        if (!listedSubdirs.contains(subdir)) {
            listedSubdirs.insert(subdir);
            try {
                const QStringList entries = FileOps::folderEntryNames(QDir(assetsFolder).filePath(subdir));
                taken.unite(QSet<QString>(entries.cbegin(), entries.cend()));
            } catch (const std::exception &) {
            }
        }
        return taken;
    }

    // The final name and where it leads. A reserved name must still be free on disk.
    std::pair<QString, QString> finalPlace(const AssetModel &asset, const QString &subdir, bool inWorkspace,
                                           const QSet<QString> &taken) const
    {
        // A recording already in the workspace keeps its name and path, whatever was reserved or
        // preferred. Source and destination come out equal in place(), so no move follows.
        if (inWorkspace && isMicrophoneRecording(asset))
            return {lastComponent(asset.filePath()), Paths::standardized(asset.filePath())};
        QString name;
        // value() gives an empty string for an unknown key, so an absent and an empty reservation
        // are treated the same.
        if (const QString reserved = resolvedNames.value(asset.assetKey); !reserved.isEmpty()) {
            // The reserved name goes through the same choice again with the names taken now. If
            // "photo.png" was reserved and the answer is any other name, the reservation no longer
            // holds and the attempt fails instead of silently using a name the plan does not know.
            name = FileExtensionClassifier::destinationFileName(reserved, asset.filePath(), taken, caseSensitive);
            if (name != reserved)
                throw staleResolvedName(asset, reserved);
        } else {
            const auto preferred = preferredNames.constFind(asset.assetKey);
            // Without a preferred name the file's current name is the starting point.
            name = FileExtensionClassifier::destinationFileName(
                preferred != preferredNames.cend() ? *preferred : lastComponent(asset.filePath()), asset.filePath(), taken,
                caseSensitive);
        }
        // The name is one sanitised component: the file stays inside its kind folder.
        if (!FileOps::isSafeFileName(name))
            throw IngestionError::copyFailed(asset.displayFileName(), name, QStringLiteral("The final name is not a plain file name."));
        return {name, QDir(assetsFolder).filePath(subdir + QLatin1Char('/') + name)};
    }

    // Places one asset: checks its folder, settles the name, then publishes a video or moves any
    // other file and measures it. A plain file's move is recorded before the next cancellation
    // check, so a cancellation from there on can undo it.
    QCoro::Task<AssetModel> place(AssetModel asset)
    {
        cancellation.throwIfCancelled();
        const QString subdir = Pipeline::workspaceSubdirectory(asset.type);
        // Must be read before anything moves, because it tests the file at its old path. It
        // decides both how the name is chosen and how a move is undone.
        const bool inWorkspace = isInWorkspace(asset);
        const QString source = Paths::standardized(asset.filePath());
        QSet<QString> &taken = takenNames(subdir);
        // The asset's own file must not count as a collision, or a file that could stay put would
        // be given a new name. Recordings are left out because finalPlace() returns their path
        // without looking at the taken names.
        if (inWorkspace && !isMicrophoneRecording(asset))
            taken.remove(lastComponent(asset.filePath()));
        // A kind folder that is a link (the user's external drive) stays a link: nothing is
        // imported through it and no empty real folder takes its place.
        const QString kindPath = QDir(assetsFolder).filePath(subdir);
        if (FileOps::isSymbolicLink(kindPath))
            throw IngestionError::copyFailed(
                asset.displayFileName(), kindPath,
                QStringLiteral("The workspace's \"%1\" folder is a symbolic link; media are not imported through it. "
                               "Make it a real folder to import.").arg(subdir));
        // A real folder, and the assets folder itself must not lead out of the workspace.
        const QString kindFolder = FileOps::makeFolderInside(assetsFolder, subdir);
        // Both sides go through Paths::resolved, so a workspace that is itself reached by a link
        // can still match. The literal "/assets/" part is what an assets folder leading elsewhere
        // fails on.
        if (Paths::resolved(kindFolder) != Paths::resolved(workspace) + QStringLiteral("/assets/") + subdir)
            throw IngestionError::copyFailed(asset.displayFileName(), kindFolder,
                                             QStringLiteral("The workspace's asset folder leads outside the workspace."));
        const auto [name, destination] = finalPlace(asset, subdir, inWorkspace, taken);
        // Taken before the move, so the next asset of the same kind cannot choose this name. A
        // failure need not release it, since it ends the whole call.
        taken.insert(name);

        if (asset.type == AssetModelType::video) {
            QCoro::Task<VideoRepresentationService::MaterializationResult> publishing =
                VideoRepresentationService::publishToWorkspace(asset, projectId, QStringLiteral("video/") + name,
                                                               pipeline.workspaceAssetWatcher, cancellation);
            // Publishing places the files itself and returns only their new addresses. Comparing
            // the record before and after shows which paths changed and gives the entries for the
            // undo list.
            const VideoRepresentationService::MaterializationResult result = co_await std::move(publishing);
            const AssetModel published = Pipeline::rebuiltAsset(asset, publishedReplacements(result));
            recordPublished(moves, asset.fileURL, published.fileURL, inWorkspace);
            recordPublished(moves, asset.webRepresentationURL(), published.webRepresentationURL(), inWorkspace);
            recordPublished(moves, asset.fullResolutionRepresentationURL(), published.fullResolutionRepresentationURL(),
                            inWorkspace);
            co_return published;
        }

        // With equal paths nothing is moved or recorded for undoing, but the file is still
        // measured below.
        if (source != destination) {
            // A present source is moved. With the source gone, a file at the destination is
            // accepted, and it gets no entry in moves, so a cancellation of this call leaves it
            // there. With neither, the asset fails.
            if (FileOps::itemExists(source)) {
                // The watcher hears of the destination before the file appears there; telling it
                // after the move would leave a gap in which the new file could be noticed first.
                if (pipeline.workspaceAssetWatcher)
                    pipeline.workspaceAssetWatcher->suppress(destination);
                try {
                    FileOps::moveItemNoReplace(source, destination);
                } catch (const FileSystemError &error) {
                    // Someone's file took the name after it was chosen: it stays, and a retry
                    // reserves another name.
                    if (error.kind() == FileSystemError::Kind::itemExists)
                        throw staleResolvedName(asset, name);
                    throw;
                }
                // Reached only when the move succeeded, so a failed one leaves no entry that would
                // make rollBack() delete someone else's file at the destination.
                moves.append({source, destination, inWorkspace});
            } else if (!FileOps::itemExists(destination)) {
                throw IngestionError::copyFailed(
                    asset.displayFileName(), name,
                    QStringLiteral("Source file no longer exists and destination is not present; the asset file may "
                                   "have been lost between finalization attempts."));
            }
            // A missing source with a file at the destination was moved by an earlier attempt.
        }
        // Checked between the move and the measuring, so a cancelled call does not go on to hash
        // the whole file.
        cancellation.throwIfCancelled();
        QCoro::Task<AssetModel> measuring = measuredInPlace(asset, destination);
        co_return co_await std::move(measuring);
    }
};

} // namespace

// Places the assets one after another and returns their records in the same order; the first
// failure ends the loop. Only a cancellation undoes the moves made so far.
QCoro::Task<QList<AssetModel>> AssetUploadPipeline::finalizeToWorkspace(
    QList<AssetModel> assets, QUuid projectId, QHash<QString, QSet<QString>> existingNamesBySubdir, bool caseSensitive,
    QHash<QUuid, QString> preferredFileNamesByAssetKey, QHash<QUuid, QString> resolvedFileNamesByAssetKey,
    CancellationToken cancellation) const
{
    QList<AssetModel> finalized;
    // Comes before the cancellation check and before the workspace paths are asked for, so an
    // empty call returns an empty list even when cancelled.
    if (assets.isEmpty())
        co_return finalized;
    cancellation.throwIfCancelled();
    // Initialised by position, so the values must follow the order of Placement's fields. The
    // first {} is listedSubdirs: left empty, it has each folder read from disk even when the
    // caller passed names for it.
    Placement placement{*this,
                        projectId,
                        AppDataPaths::workspaceDirectory(projectId),
                        AppDataPaths::assetsDirectory(projectId),
                        std::move(existingNamesBySubdir),
                        {},
                        caseSensitive,
                        std::move(preferredFileNamesByAssetKey),
                        std::move(resolvedFileNamesByAssetKey),
                        cancellation,
                        {}};
    finalized.reserve(assets.size());
    // A hint for the allocation, not a limit: 200 assets reserve room for 64 entries and the list
    // grows from there.
    placement.moves.reserve(std::min<qsizetype>(assets.size(), 64));
    std::exception_ptr failure;
    try {
        for (const AssetModel &asset : std::as_const(assets)) {
            QCoro::Task<AssetModel> placing = placement.place(asset);
            finalized.append(co_await std::move(placing));
        }
        // A cancellation during the last asset's awaited work still undoes the call.
        cancellation.throwIfCancelled();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return finalized;
    // Either sign is enough. A copy error that arrives while the token is cancelled also undoes
    // the moves, and the caller then sees CancelledError, not the copy error.
    if (cancellation.isCancelled() || StageRetryPolicy::holds<CancelledError>(failure)) {
        rollBack(placement.moves);
        throw CancelledError();
    }
    // After any other failure the files already moved stay at their new places.
    std::rethrow_exception(failure);
}

// Refreshes records of assets that already have their place. It keeps no undo list: a cancellation
// here just ends the loop by throwing. Videos are published again under their resolved name, and
// other files are measured where they lie.
QCoro::Task<QList<AssetModel>> AssetUploadPipeline::finalizeAlreadyPublished(
    QList<AssetModel> assets, QUuid projectId, QHash<QUuid, QString> resolvedFileNamesByAssetKey,
    CancellationToken cancellation) const
{
    QList<AssetModel> refreshed;
    for (const AssetModel &asset : std::as_const(assets)) {
        cancellation.throwIfCancelled();
        if (asset.type == AssetModelType::video) {
            // An asset for which the plan holds no name keeps its current file name.
            const QString name = resolvedFileNamesByAssetKey.value(asset.assetKey, lastComponent(asset.filePath()));
            QCoro::Task<VideoRepresentationService::MaterializationResult> publishing =
                VideoRepresentationService::publishToWorkspace(asset, projectId, QStringLiteral("video/") + name,
                                                               workspaceAssetWatcher, cancellation);
            const VideoRepresentationService::MaterializationResult result = co_await std::move(publishing);
            refreshed.append(rebuiltAsset(asset, publishedReplacements(result)));
            continue;
        }
        const QString path = Paths::standardized(asset.filePath());
        if (!FileOps::itemExists(path))
            throw IngestionError::uploadFailed(QStringLiteral("Already-published finalize expected an existing workspace file at ")
                                               + path + QLatin1Char('.'));
        // The record's own spelling of the path goes on into the new fileURL; the standardised one
        // serves the existence check and the message.
        QCoro::Task<AssetModel> measuring = measuredInPlace(asset, asset.filePath());
        refreshed.append(co_await std::move(measuring));
    }
    co_return refreshed;
}

// Reserves a name, takes the permit if there is one, does the work, and ends the permit on success
// and failure alike before the outcome leaves this method.
QCoro::Task<AssetModel> AssetUploadPipeline::finalizeAsset(AssetModel asset, UploadFlow flow, QUuid projectId,
                                                           std::optional<QString> preferredName,
                                                           ReservePlan reservePlan,
                                                           AcquireFinalizePermit acquireFinalizePermit,
                                                           CancellationToken cancellation) const
{
    // Comes before the permit, so a failed reservation leaves no permit to end.
    QCoro::Task<FinalizationPlan> reserving = reservePlan({asset});
    const FinalizationPlan plan = co_await std::move(reserving);
    std::optional<FinalizationBoundarySession> boundary;
    if (acquireFinalizePermit) {
        QCoro::Task<FinalizationBoundarySession> acquiring = acquireFinalizePermit();
        boundary = co_await std::move(acquiring);
    }

    std::optional<AssetModel> finalized;
    std::exception_ptr failure;
    try {
        // Other flows always place the files. For the automatic flow one asset outside the
        // workspace is enough to do so. An empty plan passes the test, yields no records and fails
        // at the check for an empty result.
        const bool alreadyPublished =
            flow == UploadFlow::rehydrate
            || (flow == UploadFlow::automatic && std::all_of(plan.assets.cbegin(), plan.assets.cend(), [](const AssetModel &a) {
                    return WorkspaceAssetIdentity::assetRelativePath(a.filePath()).has_value();
                }));
        QList<AssetModel> records;
        if (alreadyPublished) {
            QCoro::Task<QList<AssetModel>> refreshing =
                finalizeAlreadyPublished(plan.assets, projectId, plan.resolvedFileNamesByAssetKey, cancellation);
            records = co_await std::move(refreshing);
        } else {
            // Matters only when the plan has no resolved name for this asset.
            const QHash<QUuid, QString> preferred{{asset.assetKey, preferredName.value_or(asset.humanReadableFileName)}};
            QCoro::Task<QList<AssetModel>> placing =
                finalizeToWorkspace(plan.assets, projectId, plan.existingNamesBySubdir, plan.caseSensitive, preferred,
                                    plan.resolvedFileNamesByAssetKey, cancellation);
            records = co_await std::move(placing);
        }
        if (records.isEmpty())
            throw IngestionError::copyFailed(asset.filePath(), asset.filePath(), QStringLiteral("Finalize returned no asset."));
        finalized = records.first();
    } catch (...) {
        // Held back instead of thrown on, because the permit has to be ended first.
        failure = std::current_exception();
    }
    if (!boundary) {
        if (failure)
            std::rethrow_exception(failure);
        co_return *finalized;
    }
    if (failure) {
        // An error from onEnd is dropped here so that the caller learns the failure that came
        // first.
        ignoringErrors(boundary->onEnd);
        std::rethrow_exception(failure);
    }
    try {
        // The record is returned only once this has succeeded. Since a throwing call is repeated
        // below, onEnd has to bear being called a second time.
        boundary->onEnd();
    } catch (...) {
        // The permit's end failed: the asset is reported failed, and its end tried once more.
        const std::exception_ptr ending = std::current_exception();
        ignoringErrors(boundary->onEnd);
        std::rethrow_exception(ending);
    }
    co_return *finalized;
}

QCoro::Task<AssetModel> AssetUploadPipeline::runFinalizeStage(AssetModel asset, UploadFlow flow, QUuid projectId,
                                                              std::optional<QString> preferredName,
                                                              ReservePlan reservePlan,
                                                              std::shared_ptr<FinalizationPlanCoordinator> planCoordinator,
                                                              AcquireFinalizePermit acquireFinalizePermit,
                                                              ShouldRetry shouldRetry, CancellationToken cancellation) const
{
    // The lambda captures by reference and &asset points into this frame. Both hold because the
    // task is awaited below, before the frame ends. Each attempt runs finalizeAsset() from the
    // start and so asks for a new plan.
    QCoro::Task<AssetModel> finalizing = StageRetryPolicy::withRetries<AssetModel>(
        *this, &asset, flow, std::move(shouldRetry), cancellation, [&](int) -> QCoro::Task<AssetModel> {
            std::exception_ptr failure;
            try {
                QCoro::Task<AssetModel> attempt =
                    finalizeAsset(asset, flow, projectId, preferredName, reservePlan, acquireFinalizePermit, cancellation);
                co_return co_await std::move(attempt);
            } catch (...) {
                failure = std::current_exception();
            }
            // A file took the reserved name: the next attempt reserves another.
            if (planCoordinator && !cancellation.isCancelled() && isStaleResolvedName(failure))
                planCoordinator->invalidateReservedFileName(asset.assetKey);
            // Thrown only after the name was released, so that a following attempt's reservation
            // no longer meets it. A cancelled run, or one without a coordinator, releases nothing.
            std::rethrow_exception(failure);
        });
    co_return co_await std::move(finalizing);
}

} // namespace quorvel
