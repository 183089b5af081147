/*
 * Removes an asset from the open project while the save gate is held, leaving a tombstone of it
 * among the project's deleted assets. The change is made on a copy of the project, which is then
 * handed to the host in one step. Timeline segments that use the asset are deleted through the
 * editor store when there is one, and straight from the draft otherwise. A workspace file can be
 * moved aside, while an internal file is unlinked if it lies in the project's own folders. A file
 * that cannot be moved or deleted does not stop the removal.
 */
#include "Quorvel/editor/project-view-model/ProjectAssets.h"

#include "Quorvel/editor/project-view-model/AssetTombstoneFiles.h"
#include "Quorvel/editor/project-view-model/ProjectSaveGate.h"
#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "shared/config/AppDataPaths.h"
#include "shared/runtimes/WorkspaceAssetIdentity.h"

#include <QFileInfo>

#include <cerrno>

#include <unistd.h>

namespace quorvel {

using namespace ProjectViewModelSupport;
using Category = FeatureFlags::Developer::Logging::Category;

namespace {

const QString kPrefix = QStringLiteral("[ProjectViewModel.removeAsset] ");

// Gives the key without braces and in upper case, so a key starting 3f2a9c1b is logged as
// 3F2A9C1B. The deletion log cuts this to its first 8 characters, which is the first group of the
// key.
QString keyText(const QUuid &key)
{
    return key.toString(QUuid::WithoutBraces).toUpper();
}

// Decided by the path alone; the record's internal flag plays no part.
bool isWorkspaceFile(const AssetModel &asset)
{
    return WorkspaceAssetIdentity::assetRelativePath(asset.filePath()).has_value();
}

// Whether the file lies in this project's internal-assets or asset-staging folder; the folder
// holding it is resolved, links included, so a link planted there cannot point the deletion
// elsewhere (the file itself is removed, never what it points to).
bool isOwnInternalFile(const QString &path, const QUuid &projectID)
{
    const QString parent = Paths::resolved(QFileInfo(path).absolutePath());
    // Held as callables so that each folder lookup runs inside the try below. A lookup that throws
    // counts as no match, and the other folder is still tried.
    const std::function<QString()> folders[] = {
        [&] { return AppDataPaths::internalAssetsDirectory(projectID); },
        [&] { return AppDataPaths::assetStagingDirectory(projectID); },
    };
    for (const auto &folder : folders) {
        try {
            const QString root = Paths::resolved(folder());
            // A file directly in the folder has the root itself as its parent; one in a subfolder
            // is caught by the inside test.
            if (parent == root || Paths::isInside(parent, root))
                return true;
        } catch (const FileSystemError &) {
        }
    }
    return false;
}

void deleteInternalFile(const AssetModel &asset, const QUuid &projectID, bool debugOn)
{
    const QString path = asset.filePath();
    const QFileInfo file(path);
    // QFileInfo::exists follows links and is false for a link whose target is gone, so the link
    // test is needed for such a link to be removed as well.
    if (isWorkspaceFile(asset) || !asset.isInternal || !(file.exists() || file.isSymLink()))
        return;
    // A record marked internal may name any file on the machine: one outside this project's own
    // folders is never ours to delete, and is a deletion refused like any other.
    int reason = EPERM;
    if (isOwnInternalFile(path, projectID)) {
        if (::unlink(QFile::encodeName(path).constData()) == 0) {
            if (debugOn)
                info(kPrefix + QStringLiteral("🗑️ Deleted internal file: ") + file.fileName());
            return;
        }
        // Read at once, before the logging below can make calls that change errno.
        reason = errno;
    }
    if (debugOn)
        warn(QStringLiteral("removeAsset could not delete internal file: ") + QStringLiteral("The file “") + file.fileName()
             + QStringLiteral("” could not be removed: ") + qt_error_string(reason) + QLatin1Char('.'));
}

} // namespace

// After the gate is acquired there is no further suspension, so the project is read, changed and
// handed back in one go.
QCoro::Task<> ProjectAssets::removeAsset(AssetModel asset, bool deleteWorkspaceFile)
{
    return m_tasks.run([this, asset, deleteWorkspaceFile]() mutable -> QCoro::Task<> {
        const bool debugOn = debugEnabled(Category::projectState);
        // The store may be destroyed while this waits for the gate, so it is held weakly and
        // tested again before use. The choice between the editor and draft-only paths is fixed
        // here and does not change midway.
        const QPointer<EditorStore> store(editorStore());
        const bool withEditor = !store.isNull();
        if (!withEditor)
            info(kPrefix + QStringLiteral("⚠️ EditorStore is nil. Proceeding with draft-only deletion (no Editor history sync)."));
        if (debugOn)
            info(kPrefix + QStringLiteral("Acquiring save gate before deleting asset ") + keyText(asset.assetKey));
        co_await m_saveGate.acquire();
        // Declared only after the gate was acquired, so it releases exactly what was taken. Its
        // destructor covers the early return and a thrown exception as well as the normal end;
        // without the release, later saves would wait on the gate.
        struct Release {
            ProjectSaveGate &gate;
            QUuid key;
            bool debugOn;
            ~Release()
            {
                if (debugOn)
                    info(kPrefix + QStringLiteral("Releasing save gate for asset deletion ") + keyText(key));
                gate.release();
            }
        } release{m_saveGate, asset.assetKey, debugOn};

        const QString rule(100, QLatin1Char('='));
        if (debugOn) {
            info(QStringLiteral("\n") + rule);
            info(kPrefix + QStringLiteral("🗑️ START ASSET DELETION FLOW"));
            info(QStringLiteral("  Asset: ") + QFileInfo(asset.filePath()).fileName());
            info(QStringLiteral("  Asset Key: ") + keyText(asset.assetKey).left(8) + QStringLiteral("..."));
            info(QStringLiteral("  Asset Type: ") + toRaw(asset.type));
            info(rule);
        }

        qsizetype before = 0;
        if (withEditor && store) {
            before = segmentCount(store->tracks());
            // Brings the editor's current timeline into the draft before the project is copied
            // below; otherwise the copy would put older tracks back.
            m_host.syncEditorStoreToDraft();
        } else {
            before = currentProject() ? segmentCount(currentProject()->draft.timeline.tracks) : 0;
        }
        const QList<QUuid> segmentIDs = m_host.segmentsUsingAsset(asset.assetKey);
        if (!currentProject()) {
            if (debugOn)
                info(kPrefix + QStringLiteral("❌ CRITICAL: currentProject is nil, cannot mutate!"));
            co_return;
        }

        // A copy: nothing below reaches the open project until setCurrentProject.
        Project record = *currentProject();
        AssetModel tombstone = asset;
        if (deleteWorkspaceFile && isWorkspaceFile(asset)) {
            try {
                // The returned record names the file's new place, and that is what the tombstone
                // keeps. If the move fails, the tombstone is the asset unchanged, still naming the
                // original path, and the removal goes on.
                tombstone = AssetTombstoneFiles::moveAssetFileToDeletedAssets(asset, AppDataPaths::workspaceDirectory(record.id));
                if (debugOn)
                    info(kPrefix + QStringLiteral("📦 Moved file to .deletedAssets: ") + QFileInfo(tombstone.filePath()).fileName());
            } catch (const FileSystemError &failure) {
                tombstone = asset;
                if (debugOn)
                    warn(QStringLiteral("removeAsset could not move workspace file to .deletedAssets: ") + failure.description());
            }
        } else if (!deleteWorkspaceFile && debugOn) {
            info(kPrefix + QStringLiteral("📋 Skipping workspace file deletion (keeping for re-ingestion)"));
        }
        record.deletedAssets.insert(asset.assetKey, tombstone);
        // Given the asset as it was passed in, not the tombstone, so a workspace file that was
        // just moved is still recognised by its old path and left alone.
        deleteInternalFile(asset, record.id, debugOn);
        record.draft.timeline.assets.removeIf([&asset](const AssetModel &a) { return a.assetKey == asset.assetKey; });

        qsizetype deletedInDraft = 0;
        // With an editor the segments are left in this copy: the store deletes them further down
        // and the second sync carries that into the draft.
        if (!withEditor && !segmentIDs.isEmpty()) {
            const qsizetype total = segmentCount(record.draft.timeline.tracks);
            for (TrackRowModel &track : record.draft.timeline.tracks)
                track.segments.removeIf([&asset](const SegmentModel &segment) { return segment.assetKey == asset.assetKey; });
            deletedInDraft = std::max<qsizetype>(0, total - segmentCount(record.draft.timeline.tracks));
        }
        if (m_uploadStatus.remove(asset.fileURL) > 0)
            m_host.uploadStatusChanged();
        m_runtimeAssetFlows.remove(asset.assetKey);
        m_host.setCurrentProject(record);

        qsizetype after = 0;
        if (withEditor) {
            if (store && !segmentIDs.isEmpty())
                store->segmentEdits().deleteSegments(segmentIDs, assetDeletionActionLabel);
            // Must follow both setCurrentProject and the segment deletion, as it brings the
            // store's shortened timeline into the project that was just set.
            m_host.syncEditorStoreToDraft();
            after = store ? segmentCount(store->tracks()) : 0;
        } else {
            info(kPrefix + QStringLiteral("⚠️ Completed draft-only asset deletion for ") + asset.displayFileName()
                 + QStringLiteral(" (deletedSegments=%1).").arg(deletedInDraft));
            after = segmentCount(record.draft.timeline.tracks);
        }
        if (debugOn) {
            info(QStringLiteral("\n") + kPrefix + QStringLiteral("✅ DELETION COMPLETE"));
            // With 7 segments before and 5 after, this reports 2 deleted.
            if (before >= 1)
                info(QStringLiteral("  Deleted segments: %1").arg(before - after));
            info(QStringLiteral("  Remaining assets: %1").arg(record.draft.timeline.assets.size()));
            info(QStringLiteral("  Remaining segments: %1").arg(after));
            info(rule + QStringLiteral("\n"));
        }
    });
}

} // namespace quorvel
