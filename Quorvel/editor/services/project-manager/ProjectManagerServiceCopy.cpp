// Duplicating a project under a new name, and removing a project with everything it left on disk.

#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"

#include "Quorvel/editor/services/project-manager/ProjectManagerSupport.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/AppDataPaths.h"
#include "shared/config/ErrorText.h"
#include "shared/runtimes/WorkspaceAssetIdentity.h"
#include "shared/timeline-model/UrlCoding.h"

namespace quorvel {

using namespace ProjectManagerSupport;

namespace {

// The OpenCode server's state and configuration, which belong to the source's server only.
const QStringList kOpenCodeRuntimeEntries = {
    QStringLiteral(".opencode_data"),  QStringLiteral(".opencode_config"), QStringLiteral(".opencode_cache"),
    QStringLiteral(".opencode_state"), QStringLiteral(".opencode_home"),   QStringLiteral(".opencode"),
    QStringLiteral("opencode.json"),
};

// Gives the project, the draft and the chat thread new IDs and carries over the content: canvas,
// timeline, messages and internal assets. The asset URLs still point into the source's folders
// here; copyProjectNow rebases them once the files are copied.
Project newProjectFrom(const Project &source, const QString &newName)
{
    // One reading of the clock serves the project, the draft and the thread, so their created and
    // modified times are equal in a new copy.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Draft draft;
    draft.id = QUuid::createUuid();
    draft.name = newName;
    draft.createdAt = now;
    draft.modifiedAt = now;
    draft.width = source.draft.width;
    draft.height = source.draft.height;
    draft.fps = source.draft.fps;
    draft.duration = source.draft.duration;
    draft.timeline = source.draft.timeline;

    ChatThreadModel thread;
    thread.id = QUuid::createUuid();
    thread.title = newName;
    thread.createdAt = now;
    thread.updatedAt = now;
    thread.messages = source.chatThread.messages;

    Project project = Project::make(QUuid::createUuid(), std::nullopt, std::move(draft), now, now, std::move(thread));
    project.internalAssets = source.internalAssets;
    return project;
}

// A source folder that does not exist is a normal case: nothing is made at the destination and no
// progress line is written.
void copyFolderIfPresent(const QString &from, const QString &to, const QString &progressLine)
{
    if (!FileOps::itemExists(from))
        return;
    ProjectManagerService::copyDirectoryContents(from, to);
    progress(progressLine);
}

// What is expected at a path, not what was found there. removeTarget compares the two before it
// deletes.
enum class TargetKind { file, folder };

struct DeleteTarget {
    QString path;
    TargetKind kind;
};

// Every place a project's files can lie, under every data root, without repeats.
QList<DeleteTarget> deleteTargets(const QUuid &projectID)
{
    const QString id = uuidText(projectID);
    const QStringList roots = AppDataPaths::applicationSupportCandidates();
    QList<DeleteTarget> targets;
    // Two data roots can lead to the same path, which would otherwise be handled twice. The
    // comparison is by path text, and the first entry keeps its place.
    const auto add = [&](const QString &path, TargetKind kind) {
        const bool seen = std::any_of(targets.begin(), targets.end(),
                                      [&](const DeleteTarget &target) { return target.path == path; });
        if (!seen)
            targets.append({path, kind});
    };
    // Each loop takes one kind of place through all the roots before the next kind starts, so the
    // envelopes go first and the folders follow. Two distinct roots give up to eight targets.
    for (const QString &root : roots)
        add(Paths::joined(Paths::joined(root, QStringLiteral("Projects")), id + QStringLiteral(".json")), TargetKind::file);
    for (const QString &root : roots)
        add(Paths::joined(Paths::joined(root, QStringLiteral("Projects")), id), TargetKind::folder);
    for (const QString &root : roots)
        add(AppDataPaths::workspaceDirectory(projectID, root), TargetKind::folder);
    for (const QString &root : roots)
        add(AppDataPaths::internalAssetsDirectory(projectID, root), TargetKind::folder);
    return targets;
}

// Removes what stands at the target; a link is removed itself, never what it points at, and a
// folder standing where the envelope file belongs is not the project's to remove.
void removeTarget(const DeleteTarget &target)
{
    if (target.kind == TargetKind::file && FileOps::itemKind(target.path) == FileOps::ItemKind::directory)
        throw FileSystemError(FileSystemError::Kind::unsupportedItem, target.path, 0,
                              QStringLiteral("A folder stands where the project file belongs"));
    FileOps::removeItem(target.path);
}

} // namespace

// Runs the whole copy as one blocking job. The source and the name are held by the job itself, but
// the service is captured as a bare pointer and has to outlive the task.
QCoro::Task<Project> ProjectManagerService::copyProject(Project source, QString newName) const
{
    QCoro::Task<Project> copying = BlockingExecutor::shared().runBlocking([this, source = std::move(source), newName] {
        return copyProjectNow(source, newName);
    });
    Project copy = co_await std::move(copying);
    co_return copy;
}

// Copies the folders, then points the assets at the copies, then saves. The source's own files are
// only read. An error at any step removes what was made for the new project and is passed on to
// the caller.
Project ProjectManagerService::copyProjectNow(const Project &source, const QString &newName) const
{
    Project project = newProjectFrom(source, newName);
    const QString sourceID = uuidText(source.id);
    const QString newID = uuidText(project.id);
    try {
        const QString workspaces = directory(QStringLiteral("Workspaces"));
        const FolderPair workspace{Paths::joined(workspaces, sourceID), Paths::joined(workspaces, newID)};
        // A source without a workspace folder can still be copied; the later steps do not depend
        // on this one having run.
        if (FileOps::itemExists(workspace.from)) {
            copyDirectoryContents(workspace.from, workspace.to);
            for (const QString &entry : kOpenCodeRuntimeEntries) {
                try {
                    FileOps::removeItem(Paths::joined(workspace.to, entry), true);
                } catch (const FileSystemError &) {
                    // Left behind: the new project's server starts from its own configuration.
                }
            }
            progress(QStringLiteral("✓ Copied workspace directory for project: ") + newID);
            progress(QStringLiteral("✓ Cleaned OpenCode runtime state from copied workspace"));
        }

        const FolderPair internalAssets{AppDataPaths::internalAssetsDirectory(source.id),
                                        AppDataPaths::internalAssetsDirectory(project.id)};
        copyFolderIfPresent(internalAssets.from, internalAssets.to,
                            QStringLiteral("✓ Copied internal assets directory for project: ") + newID);

        const FolderPair projectFolder{AppDataPaths::projectsDirectory(sourceID), AppDataPaths::projectsDirectory(newID)};
        copyFolderIfPresent(projectFolder.from, projectFolder.to,
                            QStringLiteral("✓ Copied project asset directory for project: ") + newID);

        // The three pairs tell relocateCopiedAsset which old root became which new one. A pair is
        // listed even when its source folder was absent and nothing was copied.
        const CopyFolders folders{projectFolder, workspace, internalAssets};
        for (AssetModel &asset : project.draft.timeline.assets)
            asset = relocateCopiedAsset(asset, folders);
        // Internal assets are held outside the timeline, so they need a pass of their own;
        // otherwise the copy would go on using the source's files.
        for (AssetModel &asset : project.internalAssets)
            asset = relocateCopiedAsset(asset, folders);

        // Saved only after the relocation, so that the stored truth names the new folders and not
        // the source's.
        Project saved = saveWorkspaceTruthNow(project, nullptr);
        progress(QStringLiteral("✓ Updated asset fileURLs for copied project: ") + newID);
        return saved;
    } catch (...) {
        // The targets are built from the new project's ID, so the source is not touched. A path
        // that cannot be removed is logged in there and not thrown, which leaves the first error
        // to be rethrown.
        deleteProjectNow(project);
        throw;
    }
}

// Merges into the destination: what is already there under other names stays. The destination
// folder is made even when the source has nothing to copy.
void ProjectManagerService::copyDirectoryContents(const QString &from, const QString &to)
{
    if (!FileOps::itemExists(to))
        makeFolder(to);
    // Hidden entries are never copied, at any depth.
    for (const QString &name : FileOps::folderEntryNames(from)) {
        const QString entry = Paths::joined(from, name);
        const QString target = Paths::joined(to, name);
        // Only real folders are walked into. A link to a folder has a kind of its own and goes to
        // copyItem below, so the recursion cannot leave the source tree or run in a circle through
        // a link.
        if (FileOps::itemKind(entry) == FileOps::ItemKind::directory) {
            copyDirectoryContents(entry, target);
            continue;
        }
        // Files and links replace what is in their way, except a folder the copy did not make.
        switch (FileOps::itemKind(target)) {
        case FileOps::ItemKind::absent: break;
        // Replacing a folder by a file would drop everything inside it, so the copy stops with an
        // error instead.
        case FileOps::ItemKind::directory: throw FileSystemError(FileSystemError::Kind::itemExists, target);
        default: FileOps::removeItem(target);
        }
        FileOps::copyItem(entry, target);
    }
}

// Tries the project folder, the workspace and the internal assets in that order and takes the
// first root that holds the file. An asset outside all three keeps its URL, so source and copy
// then share that file.
AssetModel ProjectManagerService::relocateCopiedAsset(const AssetModel &asset, const CopyFolders &folders)
{
    // The converted sticker is a second path, kept in the metadata, and is rebased on its own: it
    // can change while the main URL stays the same.
    const auto metadata =
        rebasedStickerConvertedPath(asset.metadata, folders.internalAssets.from, folders.internalAssets.to);
    std::optional<QUrl> rebased = rebasedURL(asset.fileURL, folders.projectFolder.from, folders.projectFolder.to);
    if (!rebased)
        rebased = rebasedURL(asset.fileURL, folders.workspace.from, folders.workspace.to);
    if (!rebased)
        rebased = rebasedURL(asset.fileURL, folders.internalAssets.from, folders.internalAssets.to);
    const QUrl fileURL = rebased.value_or(asset.fileURL);

    // Both sides are standardized, so a mere difference in spelling does not count as a move.
    const bool moved = Paths::standardized(urlPath(fileURL)) != Paths::standardized(asset.filePath());
    // True when the old path has no asset-relative form but the new one lies inside the copy's
    // workspace. Such an asset is rebuilt even if nothing else about it changed.
    const bool nowInWorkspace = !WorkspaceAssetIdentity::assetRelativePath(asset.filePath())
        && WorkspaceAssetIdentity::relativePath(urlPath(fileURL), folders.workspace.to);
    if (!moved && metadata == asset.metadata && !nowInWorkspace)
        return asset;

    AssetModel fields = storedFields(asset);
    fields.fileURL = fileURL;
    fields.metadata = metadata;
    return AssetModel::make(fields).merged(asset);
}

// Swaps the leading root of a path and keeps the rest, or returns none when the path is not under
// that root. From "/w/A" to "/w/B", "/w/A/assets/video/a.mp4" becomes "/w/B/assets/video/a.mp4".
std::optional<QUrl> ProjectManagerService::rebasedURL(const QUrl &url, const QString &from, const QString &to)
{
    const QString path = Paths::standardized(urlPath(url));
    const QString root = Paths::standardized(from);
    // The added slash keeps a sibling out: "/w/AB/x.mp4" begins with "/w/A" but is not inside it.
    // The root itself is accepted and maps to the new root.
    if (path != root && !path.startsWith(root + QLatin1Char('/')))
        return std::nullopt;
    return QUrl::fromLocalFile(Paths::standardized(to) + path.mid(root.size()));
}

// Rewrites a single metadata entry and leaves the others as they are. When there is nothing to
// rebase the input comes back unchanged, which relocateCopiedAsset relies on to see that the asset
// can be kept.
std::optional<QMap<QString, QString>> ProjectManagerService::rebasedStickerConvertedPath(
    const std::optional<QMap<QString, QString>> &metadata, const QString &from, const QString &to)
{
    const QString key = AssetModel::MetadataKey::stickerConvertedPath();
    if (!metadata || !metadata->contains(key))
        return metadata;
    const QString value = metadata->value(key);
    if (!value.startsWith(from))
        return metadata;
    QMap<QString, QString> rebased = *metadata;
    rebased.insert(key, to + value.mid(from.size()));
    return rebased;
}

QCoro::Task<> ProjectManagerService::deleteProject(Project project) const
{
    QCoro::Task<> deleting = BlockingExecutor::shared().runBlocking([project = std::move(project)] {
        deleteProjectNow(project);
    });
    co_await std::move(deleting);
}

// Best effort: each place is tried, whatever happened to the one before. Also the cleanup for a
// failed copy and for damaged projects, so it uses no more of the project than its ID and, for the
// log, its draft name.
void ProjectManagerService::deleteProjectNow(const Project &project)
{
    QStringList failures;
    const auto state = projectFolderState(project.id);
    const std::lock_guard lock(state->mutex);
    // Set under the lock and before the first removal, so whoever takes the same lock next already
    // finds the project marked. The mark stays even if some paths could not be removed.
    state->deleted = true;
    for (const DeleteTarget &target : deleteTargets(project.id)) {
        try {
            // Usual when there are several data roots, since a project need not have files under
            // each of them. An absent path is no failure.
            if (!FileOps::itemExists(target.path)) {
                progress(QStringLiteral("• Local project path already absent (skip): ") + target.path);
                continue;
            }
            removeTarget(target);
            progress(QStringLiteral("✓ Deleted local project path: ") + target.path);
        } catch (const std::exception &error) {
            // Caught per target, so one stuck folder does not keep the remaining ones from being
            // removed.
            progress(QStringLiteral("⚠ Failed to delete local project path: %1 | %2").arg(target.path, errorText(error)));
            failures.append(target.path + QStringLiteral(": ") + errorText(error));
        }
    }
    progress(QStringLiteral("✓ Deleted local project envelope: ") + draftDisplayName(project.draft.name));
    // The caller is not told of failures by an exception; they end up in this one line, with a
    // path and a reason for each.
    if (!failures.isEmpty())
        info(QStringLiteral("[ProjectManagerService.delete] Best-effort cleanup completed with failures: ")
             + failures.join(QStringLiteral(" | ")));
}

} // namespace quorvel
