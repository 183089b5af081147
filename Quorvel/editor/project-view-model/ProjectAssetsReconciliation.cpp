// The workspace reconciliation, the scan callback of the workspace watcher: the project's assets
// brought back in line with the files of its workspace asset folders, which users, agents and
// other tools change behind the application's back. The comparison runs off the main thread on
// copies; the view model checks afterwards that neither the project nor its assets moved on.
#include "Quorvel/editor/project-view-model/ProjectAssets.h"
#include "Quorvel/editor/project-view-model/ChangedWorkspaceAssetRecords.h"

#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "Quorvel/editor/services/asset-ingest/WorkspaceAssetWatcher.h"
#include "Quorvel/editor/services/backend/GCSFileUploadService.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "shared/config/AppDataPaths.h"
#include "shared/process/FileExtensionClassifier.h"

#include <QFileInfo>

#include <cxxabi.h>
#include <typeinfo>

namespace quorvel {

using namespace ProjectViewModelSupport;
using Category = FeatureFlags::Developer::Logging::Category;

namespace {

// Goes in front of scan messages so they can be filtered in the log; the indented per-file lines
// of the removal, refresh and ingest listings are written without it.
const QString prefix = QStringLiteral("[ProjectViewModel.reconcileWorkspaceAssetsFromWatcher] ");

// Reduces a list of assets to a set of signature strings, so two states compare equal whatever
// order the assets stand in. The scan takes one before it waits and one after, and compares them.
QSet<QString> assetStateSignature(const QList<AssetModel> &assets)
{
    QSet<QString> signature;
    for (const AssetModel &asset : assets)
        signature.insert(ChangedWorkspaceAssetRecords::assetSignature(asset));
    return signature;
}

// Cleans the path textually, without touching the disk: "/p/video/./a.mp4" and "/p//video/a.mp4"
// both become "/p/video/a.mp4". Path sets in this file are filled and queried through this form,
// since a lookup with a differently spelled path would miss. Symbolic links are not resolved, and
// a URL that is not a local file gives an empty string.
QString standardizedPathOf(const QUrl &url)
{
    return QDir::cleanPath(url.toLocalFile());
}

// The unqualified name of the error's dynamic type ("FileSystemError").
QString errorTypeName(const std::exception_ptr &failure)
{
    // A pointer to the type information may outlive the catch block, because type_info objects
    // live until the program ends; the exception object itself is not used after the handler.
    const std::type_info *type = nullptr;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        // Applied to a reference to a polymorphic class, typeid yields the thrown type rather than
        // std::exception.
        type = &typeid(error);
    } catch (...) {
        return QStringLiteral("unknown");
    }
    // A non-zero status means the name could not be demangled, in which case the raw mangled name
    // is used instead.
    int status = 0;
    char *demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled : type->name());
    // __cxa_demangle allocates its result with malloc, so the caller has to free it. The text was
    // copied into the QString just before, and freeing null does nothing.
    std::free(demangled);
    // For "std::runtime_error" the last "::" is at 3, so the name is cut from 5 and
    // "runtime_error" remains. Without a "::" the position is -1 + 0, and mid(-1) returns the
    // whole string.
    return name.mid(name.lastIndexOf(QStringLiteral("::")) + (name.contains(QStringLiteral("::")) ? 2 : 0));
}

// Only a FileSystemError carries a number here; every other exception reports 0, so 0 in the log
// means no code was available.
int errorCode(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const FileSystemError &error) {
        return error.errorNumber();
    } catch (...) {
        return 0;
    }
}

} // namespace

// Runs one pass in a fixed order: plan the diff, check that it still applies, settle vanished
// files, refresh changed ones, then ingest new ones. Refreshing has to precede ingesting because
// it strikes the refreshed files off the list of new ones.
QCoro::Task<> ProjectAssets::reconcileWorkspaceAssetsFromWatcher()
{
    return m_tasks.run([this]() mutable -> QCoro::Task<> {
        const bool debugLogging = debugEnabled(Category::projectState);
        const auto trace = [debugLogging](const QString &message) {
            if (debugLogging)
                info(prefix + message);
        };
        trace(QStringLiteral("🔍 Scanning workspace assets/ for changes..."));
        // Remembered across the waits below, so that results can be tied to the project the scan
        // began with.
        const std::optional<ProjectScope> scope = m_host.currentProjectScope();
        if (!scope) {
            trace(QStringLiteral("❌ No current project"));
            co_return;
        }
        // The planner works on this copy, so edits to the project during the wait cannot alter the
        // list it is comparing.
        const QList<AssetModel> assets = currentProject()->draft.timeline.assets;
        const QSet<QString> before = assetStateSignature(assets);

        ProjectWorkspaceScanPlanner::ScanDiff diff;
        try {
            QCoro::Task<ProjectWorkspaceScanPlanner::ScanDiff> planning =
                untilOwnerGoes(ProjectWorkspaceScanPlanner::plan(scope->id, assets, m_services.workspaceAssetWatcher), m_tasks.token());
            // The main wait of the pass: the project may be switched and its assets edited before
            // it resumes, hence the two checks that follow it.
            diff = co_await std::move(planning);
        } catch (...) {
            logReconciliationFailure(std::current_exception());
            co_return;
        }
        // Has to come before the signature check, which dereferences the current project and would
        // otherwise compare the assets of a different one.
        if (!m_host.isCurrent(*scope)) {
            trace(QStringLiteral("↩️ Project changed during scan; discarding stale results"));
            co_return;
        }
        // The diff describes the old asset list, so applying it could remove or refresh assets
        // that have since changed. It is dropped whole, and a new scan is requested with no delay.
        if (assetStateSignature(currentProject()->draft.timeline.assets) != before) {
            trace(QStringLiteral("↩️ Asset state changed during scan; scheduling fresh reconciliation"));
            m_services.workspaceAssetWatcher->requestScan(Clock::Duration(0));
            co_return;
        }

        // The second argument is also an output: assets whose missing file is back are appended to
        // contentChangedAssets, and so pass through the refresh below. The returned list holds
        // only the vanished assets that may really be removed.
        const QList<AssetModel> vanished = keepMissingMediaOfClips(diff.removedAssets, diff.contentChangedAssets);
        QCoro::Task<> removing = removeAssetsMissingFromWorkspace(vanished, debugLogging);
        co_await std::move(removing);
        // A separate copy that the refresh prunes through a pointer. It lives in this coroutine,
        // which awaits the refresh, so the pointer stays valid throughout.
        QList<PendingNewFile> pending = diff.newFiles;
        try {
            QCoro::Task<> refreshing =
                refreshContentChangedWorkspaceAssets(diff.contentChangedAssets, scope->id, debugLogging, &pending);
            co_await std::move(refreshing);
        } catch (...) {
            logReconciliationFailure(std::current_exception());
            co_return;
        }
        // New files found for the project the scan began with belong to no other.
        if (!m_host.isCurrent(*scope))
            co_return;
        if (pending.isEmpty()) {
            // removedAssets still includes assets kept for their clips, so a pass with missing
            // media does not report that nothing changed.
            if (diff.removedAssets.isEmpty() && diff.contentChangedAssets.isEmpty())
                trace(QStringLiteral("✅ No changes detected"));
            co_return;
        }
        try {
            QCoro::Task<> ingesting = ingestNewWorkspaceFiles(pending, debugLogging);
            co_await std::move(ingesting);
        } catch (...) {
            logReconciliationFailure(std::current_exception());
        }
    });
}

// Splits the vanished assets by whether a clip uses them. Say A and B vanished and a clip uses A:
// B is returned for removal, while A stays in the project and is recorded as missing. If a later
// scan no longer lists A as vanished, A is appended to the returned list to be read again.
QList<AssetModel> ProjectAssets::keepMissingMediaOfClips(const QList<AssetModel> &vanished, QList<AssetModel> &returned)
{
    // Gathers keys from the project's draft and from the open editor's tracks, as the two may
    // differ; an asset used in either one counts as used. Segments without an asset key are
    // skipped.
    QSet<QUuid> used;
    const auto collect = [&used](const QList<TrackRowModel> &tracks) {
        for (const TrackRowModel &track : tracks)
            for (const SegmentModel &segment : track.segments)
                if (segment.assetKey)
                    used.insert(*segment.assetKey);
    };
    if (currentProject())
        collect(currentProject()->draft.timeline.tracks);
    if (const EditorStore *store = editorStore())
        collect(store->tracks());

    QList<AssetModel> unused;
    QSet<QUuid> missing;
    QStringList newlyMissing;
    for (const AssetModel &asset : vanished) {
        if (!used.contains(asset.assetKey)) {
            unused.append(asset);
            continue;
        }
        missing.insert(asset.assetKey);
        // Only assets that were not missing after the previous scan are announced, so a file that
        // stays away does not raise the notice again on each pass.
        if (!m_missingAssetKeys.contains(asset.assetKey))
            newlyMissing.append(QFileInfo(asset.filePath()).fileName());
    }
    // Assets the scan already reports as changed must not be appended again, or they would be
    // refreshed twice in one pass.
    QSet<QUuid> changing;
    for (const AssetModel &asset : std::as_const(returned))
        changing.insert(asset.assetKey);
    if (currentProject()) {
        // An asset counts as back when it was missing before, is not missing now and is still in
        // the project. Keys of assets that have left the project meanwhile are simply dropped.
        for (const AssetModel &asset : std::as_const(currentProject()->draft.timeline.assets))
            if (m_missingAssetKeys.contains(asset.assetKey) && !missing.contains(asset.assetKey)
                && !changing.contains(asset.assetKey))
                returned.append(asset); // read again: its record was made while the file was away
    }
    // Replaces the previous set, so it has to come after the loops above, which compare against
    // the old one.
    setMissingAssetKeys(missing);
    if (!newlyMissing.isEmpty()) {
        const QString notice = (newlyMissing.size() == 1 ? QStringLiteral("Media file missing: ")
                                                         : QStringLiteral("Media files missing: "))
                               + newlyMissing.join(QStringLiteral(", "));
        warn(notice);
        if (EditorStore *store = editorStore())
            store->toasts().show(notice, 6.0);
    }
    return unused;
}

// Keeps the view model's set and the editor's asset list in step. Without an open editor only the
// member changes.
void ProjectAssets::setMissingAssetKeys(const QSet<QUuid> &keys)
{
    m_missingAssetKeys = keys;
    if (EditorStore *store = editorStore())
        store->assetList().setMissingAssetKeys(keys);
}

QCoro::Task<> ProjectAssets::removeAssetsMissingFromWorkspace(QList<AssetModel> removedAssets, bool debugLogging)
{
    // The list is captured by value because the coroutine can run on after this function has
    // returned.
    return m_tasks.run([this, removedAssets, debugLogging]() mutable -> QCoro::Task<> {
        if (removedAssets.isEmpty())
            co_return;
        if (debugLogging) {
            info(prefix + QStringLiteral("🗑️  Found %1 removed file(s):").arg(removedAssets.size()));
            for (const AssetModel &asset : std::as_const(removedAssets))
                info(QStringLiteral("  - ") + asset.displayFileName());
        }
        for (const AssetModel &asset : std::as_const(removedAssets)) {
            // The key is marked and its uploads are cancelled before the removal is awaited, so
            // that an upload of a vanished file is not left running while the asset is taken out.
            m_externallyCancelledAssetKeys.insert(asset.assetKey);
            if (m_services.uploadService)
                m_services.uploadService->cancelUploads({asset.assetKey});
            QCoro::Task<> removing = removeAsset(asset, true);
            co_await std::move(removing);
        }
        if (debugLogging)
            info(prefix + QStringLiteral("✅ Removed %1 asset(s)").arg(removedAssets.size()));
    });
}

// newFiles is edited in place, so the caller must keep that list alive until the task finishes.
// With no changed assets it is left untouched.
QCoro::Task<> ProjectAssets::refreshContentChangedWorkspaceAssets(QList<AssetModel> changedAssets, QUuid projectId,
                                                                  bool debugLogging, QList<PendingNewFile> *newFiles)
{
    return m_tasks.run([this, changedAssets, projectId, debugLogging, newFiles]() mutable -> QCoro::Task<> {
        if (changedAssets.isEmpty())
            co_return;
        if (debugLogging) {
            info(prefix + QStringLiteral("🔄 Found %1 file(s) with changed content:").arg(changedAssets.size()));
            for (const AssetModel &asset : std::as_const(changedAssets))
                info(QStringLiteral("  - ") + asset.displayFileName() + QStringLiteral(" (content changed, will refresh in place)"));
        }
        // Yields the paths the refresh dealt with, which are then used to prune newFiles.
        QCoro::Task<QSet<QString>> refreshing = refreshChangedWorkspaceAssetsInPlace(changedAssets, projectId);
        const QSet<QString> paths = co_await std::move(refreshing);
        // A refreshed file is never admitted a second time as a new asset.
        newFiles->removeIf([&paths](const PendingNewFile &file) { return paths.contains(standardizedPathOf(file.url)); });
        if (debugLogging)
            info(prefix + QStringLiteral("✅ Refreshed %1 content-changed asset(s) in place").arg(changedAssets.size()));
    });
}

// Filters the found files in stages: settled, still existing, a regular file, of a known type.
// What remains is admitted and taken through the asset lifecycle. A file that fails a stage is
// skipped without stopping the others.
QCoro::Task<> ProjectAssets::ingestNewWorkspaceFiles(QList<PendingNewFile> newFiles, bool debugLogging)
{
    return m_tasks.run([this, newFiles, debugLogging]() mutable -> QCoro::Task<> {
        const auto trace = [debugLogging](const QString &message) {
            if (debugLogging)
                info(prefix + message);
        };
        if (debugLogging) {
            info(prefix + QStringLiteral("📦 Found %1 new/updated file(s):").arg(newFiles.size()));
            for (const PendingNewFile &file : std::as_const(newFiles)) {
                QString line = QStringLiteral("  - ") + QFileInfo(file.url.toLocalFile()).fileName();
                if (file.detectedType)
                    line += QStringLiteral(" (type: ") + coding::toRaw(*file.detectedType) + QLatin1Char(')');
                info(line);
            }
        }

        // Files still being written wait for a later scan: their last change must be 0.5 s old.
        QStringList paths;
        for (const PendingNewFile &file : std::as_const(newFiles)) {
            paths.append(standardizedPathOf(file.url));
            // Each path is reported to the watcher before it is asked which ones have settled.
            m_services.workspaceAssetWatcher->recordWrite(paths.last());
        }
        const WorkspaceAssetWatcher::SettledPaths settled = m_services.workspaceAssetWatcher->filterSettledPaths(paths);
        const QSet<QString> ready(settled.settled.cbegin(), settled.settled.cend());
        // With 5 distinct files of which 3 have settled, 2 are reported as deferred.
        if (const qsizetype deferred = newFiles.size() - ready.size(); deferred > 0)
            trace(QStringLiteral("⏳ Deferring %1 file(s) until writes settle").arg(deferred));
        // Deferred files are not remembered here; the scan requested for half a second later has
        // to find them again.
        if (settled.deferred)
            m_services.workspaceAssetWatcher->requestScan(std::chrono::milliseconds(500));
        QList<PendingNewFile> candidates = newFiles;
        candidates.removeIf([&ready](const PendingNewFile &file) { return !ready.contains(standardizedPathOf(file.url)); });
        if (candidates.isEmpty()) {
            trace(QStringLiteral("✅ No ready files after debounce check"));
            co_return;
        }

        QList<QUrl> admissionList;
        QHash<QUrl, AssetModelType> typeMap;
        for (const PendingNewFile &file : std::as_const(candidates)) {
            const QString path = standardizedPathOf(file.url);
            const QString name = QFileInfo(path).fileName();
            trace(QStringLiteral("  Processing file: ") + name);
            trace(QStringLiteral("    Path: ") + path);
            // The file may have been deleted or renamed since the scan listed it.
            const bool exists = QFileInfo::exists(path);
            trace(QStringLiteral("    File exists: ") + (exists ? QStringLiteral("true") : QStringLiteral("false")));
            if (!exists) {
                trace(QStringLiteral("    ⚠️ Skipping missing file: ") + name);
                continue;
            }
            if (debugLogging) {
                const QFileInfo attributes(path);
                info(prefix + QStringLiteral("    File size: %1 bytes").arg(attributes.size()));
                info(prefix + QStringLiteral("    Modified: ") + attributes.lastModified().toUTC().toString(Qt::ISODate));
            }
            // The entry itself, never what a link points to: a link is not an asset file.
            bool regular = false;
            // If the kind cannot be read, regular stays false and only this file is skipped, not
            // the whole batch.
            try {
                regular = FileOps::itemKind(path) == FileOps::ItemKind::regularFile;
            } catch (const FileSystemError &error) {
                warn(QStringLiteral("resourceValues isRegularFile failed: ") + error.description());
            }
            trace(QStringLiteral("    Is regular file: ") + (regular ? QStringLiteral("true") : QStringLiteral("false")));
            if (!regular) {
                trace(QStringLiteral("    ⚠️ Skipping non-regular file"));
                continue;
            }
            // A type found by the scan takes precedence; the extension is consulted only when
            // there is none.
            const std::optional<AssetModelType> type =
                file.detectedType ? file.detectedType : FileExtensionClassifier::assetKind(path);
            if (!type) {
                trace(QStringLiteral("    ⚠️ Skipping unsupported file type"));
                continue;
            }
            trace(QStringLiteral("    Asset type: ") + coding::toRaw(*type));
            // Rebuilt from the cleaned path and used both in the list and as the map key, so each
            // admitted URL finds its type.
            const QUrl url = QUrl::fromLocalFile(path);
            admissionList.append(url);
            typeMap.insert(url, *type);
        }
        if (admissionList.isEmpty()) {
            trace(QStringLiteral("✅ No ingestible files after filtering"));
            co_return;
        }
        QCoro::Task<QList<AssetModel>> admitting = admitAssetsFromURLs(admissionList, AssetModel::ImportMethod::generated, {},
                                                                      std::nullopt, {0.0, 1.0}, typeMap, UploadFlow::automatic);
        const QList<AssetModel> admitted = co_await std::move(admitting);
        // The second stage works on the assets that admission returned, which may differ from the
        // files offered to it.
        QCoro::Task<QList<AssetModel>> running =
            runAssetLifecycleStateMachine(admitted, {}, std::nullopt, UploadFlow::automatic, true);
        const QList<AssetModel> finished = co_await std::move(running);
        trace(QStringLiteral("✅ Ingested %1 asset(s) from workspace").arg(finished.size()));
    });
}

// Logs the error first and then the state of the workspace folder. Reading the folder can itself
// fail, so those failures are caught here and do not escape into the handlers that call this.
void ProjectAssets::logReconciliationFailure(std::exception_ptr failure)
{
    if (isCancellation(failure))
        return; // a scan ended by a newer one or by the view model's teardown failed nothing
    ProjectViewModelSupport::error(QStringLiteral("Workspace asset scan failed: ") + describe(failure));
    const QString type = errorTypeName(failure);
    ProjectViewModelSupport::error(QStringLiteral("  Error type: ") + type);
    ProjectViewModelSupport::error(QStringLiteral("  Error domain: ") + type);
    ProjectViewModelSupport::error(QStringLiteral("  Error code: %1").arg(errorCode(failure)));
    // The folder is derived from the project's id, so without a project there is nothing more to
    // report.
    if (!currentProject())
        return;
    QString folder;
    try {
        folder = AppDataPaths::assetsDirectory(currentProject()->id);
    } catch (...) {
        ProjectViewModelSupport::error(QStringLiteral("  Could not check workspace directory: ") + describe(std::current_exception()));
        return;
    }
    const QString videos = QDir(folder).filePath(QStringLiteral("video"));
    if (!QFileInfo(videos).isDir()) {
        ProjectViewModelSupport::error(QStringLiteral("  video/ directory does not exist!"));
        return;
    }
    QString listing;
    try {
        // When the folder cannot be read, the log shows "none" in place of the names, after a
        // warning that gives the reason.
        listing = FileOps::folderEntryNames(videos, false).join(QStringLiteral(", "));
    } catch (const FileSystemError &error) {
        warn(QStringLiteral("contentsOfDirectory failed for video dir: ") + error.description());
        listing = QStringLiteral("none");
    }
    ProjectViewModelSupport::error(QStringLiteral("  Files currently in video/ directory: ") + listing);
}

} // namespace quorvel
