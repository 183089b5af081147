// Saving a project as its workspace truth: its finished media brought into the workspace's
// assets folder, variable names filled in, the record and the YAML document written.

#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"

#include "Quorvel/editor/document/project-yaml/CurrentYAMLStateSerializerService.h"
#include "Quorvel/editor/document/project-yaml/ProjectFileBase.h"
#include "Quorvel/editor/document/project-yaml/YAMLSerialization.h"
#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerSupport.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/OneShot.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/AppDataPaths.h"
#include "shared/config/ErrorText.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/FileExtensionClassifier.h"
#include "shared/runtimes/WorkspaceAssetIdentity.h"
#include "shared/timeline-model/UrlCoding.h"
#include "shared/workspace/ProjectWorkspaceMetadata.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <condition_variable>
#include <mutex>

namespace quorvel {

using namespace ProjectManagerSupport;

namespace {

// The record is a few kilobytes; what is kept to put back after a failed save is bounded alike.
constexpr qint64 kMaxRecordBytes = 16 * BoundedFile::mebibyte;

// Converted and finalised media: the only assets a save brings into the workspace.
bool isFinished(const AssetModel &asset)
{
    switch (asset.type) {
    case AssetModelType::video:
    case AssetModelType::audio:
    case AssetModelType::image:
    case AssetModelType::sticker: return asset.runtimeCheckpointState.converted && asset.runtimeCheckpointState.finalized;
    default: return false;
    }
}

bool fileExists(const QString &path)
{
    return QFileInfo::exists(path);
}

// The asset's path below the assets folder, taken from where its file lies now.
std::optional<QString> currentRelativePath(const AssetModel &asset, const QString &assetsDirectory)
{
    if (auto own = ownAssetRelativePath(asset.filePath(), assetsDirectory))
        return own;
    return WorkspaceAssetIdentity::relativePath(asset.filePath(), assetsDirectory);
}

// The copy's destination, refused when a link inside the assets folder would lead it elsewhere:
// the folders are the agent's to change, and a save never writes or removes outside them.
QString destinationInside(const QString &assetsDirectory, const QString &relativePath)
{
    const QString destination = Paths::joined(assetsDirectory, relativePath);
    if (!Paths::isInside(QFileInfo(destination).path(), assetsDirectory))
        throw FileSystemError(FileSystemError::Kind::unsupportedItem, destination, 0,
                              QStringLiteral("The destination lies outside the workspace's assets folder"));
    return destination;
}

// Whether both regular files hold the same bytes, read a chunk at a time.
bool sameContent(const QString &a, const QString &b)
{
    QFile first(a);
    QFile second(b);
    if (first.size() != second.size() || !first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 kChunk = BoundedFile::mebibyte;
    while (!first.atEnd()) {
        const QByteArray left = first.read(kChunk);
        if (left.isEmpty() || left != second.read(kChunk))
            return false;
    }
    return true;
}

// What stands at a copy's destination. Only an absent item may be written, and a regular file
// already holding the source's bytes (an earlier save's copy) serves as it is; any other item, a
// folder, a link or a file an agent put there, is someone else's and is never replaced.
enum class DestinationState { free, holdsTheSource, taken };

DestinationState destinationState(const QString &destination, const QString &source)
{
    if (Paths::standardized(source) == Paths::standardized(destination))
        return DestinationState::holdsTheSource;
    switch (FileOps::itemKind(destination)) {
    case FileOps::ItemKind::absent: return DestinationState::free;
    case FileOps::ItemKind::regularFile:
        return sameContent(Paths::resolved(source), destination) ? DestinationState::holdsTheSource
                                                                 : DestinationState::taken;
    default: return DestinationState::taken;
    }
}

// A finished asset of this workspace whose file is gone and that has no source to copy it back
// from: the file is missing, and its reference stays in the save as it is, so that the clips
// link again once a file of that name is back and no other asset takes the name meanwhile.
bool keepsMissingReference(const AssetModel &asset, const QString &assetsDirectory)
{
    return isFinished(asset) && !fileExists(asset.filePath()) && ownAssetRelativePath(asset.filePath(), assetsDirectory)
        && !ProjectManagerService::existingSourceFile(asset);
}

// The workspace copy's record: the destination, where it came from, and what the stored asset says.
AssetModel copiedAsset(const AssetModel &asset, const QString &destination, const QString &source)
{
    AssetModel fields;
    fields.assetKey = asset.assetKey;
    fields.fileURL = QUrl::fromLocalFile(destination);
    fields.sourceURL = asset.sourceURL ? asset.sourceURL : std::optional<QUrl>(QUrl::fromLocalFile(source));
    fields.type = asset.type;
    fields.originalFileName = asset.originalFileName;
    fields.gcsUri = asset.gcsUri;
    fields.mimeType = asset.mimeType;
    fields.importedAt = asset.importedAt;
    fields.importMethod = asset.importMethod;
    fields.fileSize = asset.fileSize;
    fields.duration = asset.duration;
    fields.containsFace = asset.containsFace;
    fields.metadata = asset.metadata;
    fields.assetVarName = asset.assetVarName;
    fields.humanReadableFileName = asset.humanReadableFileName;
    fields.isInternal = false;
    return AssetModel::make(fields).merged(asset);
}

// The thumbnail refreshes still running, so the application can let them end before its GUI goes.
struct ThumbnailRefreshes {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

ThumbnailRefreshes &thumbnailRefreshes()
{
    static ThumbnailRefreshes *const refreshes = new ThumbnailRefreshes;  // outlives every executor thread
    return *refreshes;
}

void startThumbnailRefresh(const Project &project, std::shared_ptr<const AssetSnapshotManager> snapshotManager)
{
    ThumbnailRefreshes &refreshes = thumbnailRefreshes();
    {
        const std::lock_guard lock(refreshes.mutex);
        ++refreshes.running;
    }
    BlockingExecutor::shared().post([project, snapshotManager = std::move(snapshotManager), &refreshes] {
        const auto done = qScopeGuard([&refreshes] {
            const std::lock_guard lock(refreshes.mutex);
            --refreshes.running;
            refreshes.ended.notify_all();
        });
        if (const auto data = project.generateThumbnailData(snapshotManager.get()))
            project.saveThumbnailToCache(*data);
    });
}

// Puts back the record a failed save replaced, so the workspace keeps describing the old project.
void restoreRecord(const QString &path, const std::optional<QByteArray> &previous)
{
    try {
        if (previous)
            AtomicFile::writeLocked(path, *previous);
        else
            FileOps::removeItem(path, true);
    } catch (const std::exception &error) {
        warn(persistenceCategory(), QStringLiteral("Failed to restore %1 after a failed save: %2").arg(path, errorText(error)));
    }
}

} // namespace

ProjectManagerService::ThumbnailWork::ThumbnailWork()
{
    ThumbnailRefreshes &refreshes = thumbnailRefreshes();
    const std::lock_guard lock(refreshes.mutex);
    ++refreshes.running;
}

ProjectManagerService::ThumbnailWork::~ThumbnailWork()
{
    ThumbnailRefreshes &refreshes = thumbnailRefreshes();
    const std::lock_guard lock(refreshes.mutex);
    --refreshes.running;
    refreshes.ended.notify_all();
}

bool ProjectManagerService::waitForThumbnailRefreshes(std::chrono::milliseconds bound)
{
    ThumbnailRefreshes &refreshes = thumbnailRefreshes();
    std::unique_lock lock(refreshes.mutex);
    return refreshes.ended.wait_for(lock, bound, [&refreshes] { return refreshes.running == 0; });
}

namespace {

// How long the application's teardown lets queued saves and thumbnails end.
constexpr std::chrono::seconds kTeardownWriteBound{30};

// The saves queued and not yet ended, so that a wait can tell when they have.
struct QueuedSaves {
    std::mutex mutex;
    std::condition_variable ended;
    int queued = 0;
};

QueuedSaves &queuedSaves()
{
    static QueuedSaves *const saves = new QueuedSaves; // outlives the queue's worker
    return *saves;
}

// The process's one queue of workspace-truth writes: they land one at a time, in the order asked,
// so the last save of a project is the one its folder keeps. Never destroyed; when the
// application object goes, the saves already queued (and the thumbnails they start) end first,
// so that no write runs while the process tears down its static objects.
SerialQueue &projectSaveQueue()
{
    static SerialQueue *const queue = [] {
        auto *made = new SerialQueue(QStringLiteral("com.quorvel.project-saves"));
        qAddPostRoutine([] { (void)ProjectManagerService::waitForBackgroundWrites(kTeardownWriteBound); });
        return made;
    }();
    return *queue;
}

void postCountedSave(std::function<void()> job)
{
    QueuedSaves &saves = queuedSaves();
    {
        const std::lock_guard lock(saves.mutex);
        ++saves.queued;
    }
    projectSaveQueue().post([job = std::move(job), &saves] {
        const auto done = qScopeGuard([&saves] {
            const std::lock_guard lock(saves.mutex);
            --saves.queued;
            saves.ended.notify_all();
        });
        job();
    });
}

} // namespace

bool ProjectManagerService::waitForBackgroundWrites(std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    QueuedSaves &saves = queuedSaves();
    {
        std::unique_lock lock(saves.mutex);
        if (!saves.ended.wait_until(lock, deadline, [&saves] { return saves.queued == 0; }))
            return false;
    }
    const auto left = [deadline] {
        return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
                        std::chrono::milliseconds(0));
    };
    return waitForThumbnailRefreshes(left()) && CurrentYAMLStateSerializerService::waitForAllDrains(left());
}

QCoro::Task<Project> ProjectManagerService::saveWorkspaceTruth(Project project,
                                                               std::shared_ptr<const AssetSnapshotManager> snapshotManager,
                                                               CancellationToken token,
                                                               std::shared_ptr<ProjectFileBase> base) const
{
    OneShot<Project> done;
    const std::optional<ProjectFileBase::Turn> turn = base ? std::optional(base->takeTurn()) : std::nullopt;
    postCountedSave(detail::settling(
        [service = *this, project = std::move(project), snapshotManager = std::move(snapshotManager),
         base = std::move(base), turn] { return service.saveWorkspaceTruthNow(project, snapshotManager, base, turn); },
        done));
    QCoro::Task<Project> waiting = done.wait(std::move(token));
    Project saved = co_await std::move(waiting);
    co_return saved;
}

void ProjectManagerService::postSaveWorkspaceTruth(Project project, std::shared_ptr<ProjectFileBase> base) const
{
    const std::optional<ProjectFileBase::Turn> turn = base ? std::optional(base->takeTurn()) : std::nullopt;
    postCountedSave([service = *this, project = std::move(project), base = std::move(base), turn] {
        try {
            (void)service.saveWorkspaceTruthNow(project, nullptr, base, turn);
        } catch (const std::exception &error) {
            warn(persistenceCategory(), QStringLiteral("Failed to save project %1: %2").arg(uuidText(project.id), errorText(error)));
        }
    });
}

Project ProjectManagerService::saveWorkspaceTruthNow(Project project,
                                                     std::shared_ptr<const AssetSnapshotManager> snapshotManager,
                                                     const std::shared_ptr<ProjectFileBase> &base,
                                                     std::optional<quint64> turn) const
{
    // Refused before any media is copied or any folder made when another program wrote the
    // project since, or its folder is gone from where it was opened.
    if (base)
        base->refuseIfChanged(Paths::joined(AppDataPaths::workspaceLocation(project.id),
                                            CurrentYAMLStateSerializerService::currentFileName));
    project.modifiedAt = QDateTime::currentDateTimeUtc();
    project = populateVarNames(prepareAssetsForWorkspaceTruth(std::move(project)));
    {
        // Saved again after a deletion, the project exists again and may have its thumbnail. A
        // deletion that follows (a failed copy removing what it made) marks it again, so a
        // thumbnail drawn after that still finds nowhere to go.
        const auto state = projectFolderState(project.id);
        const std::lock_guard lock(state->mutex);
        state->deleted = false;
    }
    // The thumbnail is drawn while the record and document are written, and also when that write
    // fails: the picture shows the media the project holds, whichever file could be written.
    startThumbnailRefresh(project, std::move(snapshotManager));
    writeWorkspaceTruth(project, base, turn);
    progress(QStringLiteral("✓ Saved workspace truth for project: ") + draftDisplayName(project.draft.name));
    return project;
}

Project ProjectManagerService::prepareAssetsForWorkspaceTruth(Project project) const
{
    const QString assets = AppDataPaths::assetsDirectory(project.id);
    QSet<QString> usedPaths;
    for (const AssetModel &asset : std::as_const(project.draft.timeline.assets)) {
        const auto path = currentRelativePath(asset, assets);
        if (path && (fileExists(asset.filePath()) || keepsMissingReference(asset, assets)))
            usedPaths.insert(*path);
    }
    for (AssetModel &asset : project.draft.timeline.assets)
        asset = materializeWorkspaceAsset(asset, assets, usedPaths);
    return project;
}

AssetModel ProjectManagerService::materializeWorkspaceAsset(const AssetModel &asset, const QString &assetsDirectory,
                                                            QSet<QString> &usedPaths) const
{
    if (!isFinished(asset) || keepsMissingReference(asset, assetsDirectory))
        return asset;
    if (fileExists(asset.filePath())) {
        if (const auto own = ownAssetRelativePath(asset.filePath(), assetsDirectory)) {
            usedPaths.insert(*own);
            return asset;
        }
        if (const auto below = WorkspaceAssetIdentity::relativePath(asset.filePath(), assetsDirectory)) {
            // Already in the folder: recorded again as a workspace file.
            usedPaths.insert(*below);
            AssetModel fields = storedFields(asset);
            fields.isInternal = false;
            return AssetModel::make(fields).merged(asset);
        }
    }

    const std::optional<QString> source = existingSourceFile(asset);
    if (!source)
        throw PersistenceError::missingTimelineAssetSource(asset.assetKey, asset.humanReadableFileName);
    const QString wished = preferredWorkspaceRelativePath(asset, assetsDirectory);
    QString destination;
    DestinationState state;
    do {
        // What stands under the wished name stays: the next free name is taken instead.
        destination = destinationInside(assetsDirectory, uniqueWorkspaceRelativePath(wished, asset, usedPaths));
        state = destinationState(destination, *source);
    } while (state == DestinationState::taken);

    makeFolder(QFileInfo(destination).path());
    if (state == DestinationState::free) {
        // The media itself, never a link to it: the workspace must hold its own copy, whole or
        // not at all.
        FileOps::copyFileWhole(Paths::resolved(*source), destination);
    }
    return copiedAsset(asset, destination, *source);
}

std::optional<QString> ProjectManagerService::existingSourceFile(const AssetModel &asset)
{
    if (QFileInfo(asset.filePath()).isFile())
        return asset.filePath();
    if (asset.sourceURL && QFileInfo(urlPath(*asset.sourceURL)).isFile())
        return urlPath(*asset.sourceURL);
    return std::nullopt;
}

QString ProjectManagerService::preferredWorkspaceRelativePath(const AssetModel &asset, const QString &assetsDirectory)
{
    if (const auto published = WorkspaceAssetIdentity::assetRelativePath(asset.filePath()))
        return *published;
    if (const auto below = WorkspaceAssetIdentity::relativePath(asset.filePath(), assetsDirectory))
        return *below;
    // The last component of the name the project shows, as it is. Only a name that would not name
    // a file in the kind folder (none, ".", "..") or whose NUL would end it early is made safe.
    QString name = QFileInfo(asset.humanReadableFileName).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QChar(0)))
        name = FileExtensionClassifier::sanitizedFileName(name);
    return AssetModelTypes::workspaceFolderName(asset.type) + QLatin1Char('/') + name;
}

QString ProjectManagerService::uniqueWorkspaceRelativePath(const QString &path, const AssetModel &asset,
                                                           QSet<QString> &usedPaths)
{
    if (!usedPaths.contains(path)) {
        usedPaths.insert(path);
        return path;
    }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : path.left(slash);
    const QString name = path.mid(slash + 1);
    const QString stem = FileExtensionClassifier::deletingPathExtension(name);
    const QString extension = FileExtensionClassifier::pathExtension(name);
    const QString shortKey = uuidText(asset.assetKey).left(8);
    for (int attempt = 1;; ++attempt) {
        const QString suffix = attempt == 1 ? shortKey : shortKey + QLatin1Char('-') + QString::number(attempt);
        QString candidate = stem + QLatin1Char('-') + suffix;
        if (!extension.isEmpty())
            candidate += QLatin1Char('.') + extension;
        if (!folder.isEmpty() && folder != QLatin1String("."))
            candidate = folder + QLatin1Char('/') + candidate;
        if (!usedPaths.contains(candidate)) {
            usedPaths.insert(candidate);
            return candidate;
        }
    }
}

std::optional<QByteArray> ProjectManagerService::lastKnownYAMLDigest(const QUuid &projectID)
{
    const auto state = projectFolderState(projectID);
    const std::lock_guard lock(state->mutex);
    return state->yamlDigest;
}

void ProjectManagerService::writeWorkspaceTruth(const Project &project, const std::shared_ptr<ProjectFileBase> &base,
                                                std::optional<quint64> turn) const
{
    prepareWorkspace(project.id);
    const QString workspace = AppDataPaths::workspaceDirectory(project.id);
    const ProjectWorkspaceMetadata record = ProjectWorkspaceMetadata::of(project);
    const QByteArray yaml = YAMLSerialization::serialize(project.draft, false, FeatureFlags::canonicalYAMLEnabled());
    const std::optional<QString> yamlText = Text::strictUtf8(yaml);
    if (!yamlText)
        throw EncodingError();

    // The record goes first; should the document then fail, the old record is put back.
    const QString recordPath = Paths::joined(workspace, ProjectWorkspaceMetadata::fileName());
    if (base && !turn)
        turn = base->takeTurn();
    const auto write = [&] {
        const std::optional<QByteArray> previousRecord = BoundedFile::readIfReadable(recordPath, kMaxRecordBytes);
        record.write(workspace);
        try {
            CurrentYAMLStateSerializerService::writeSnapshot(*yamlText, workspace);
        } catch (...) {
            restoreRecord(recordPath, previousRecord);
            throw;
        }
    };
    if (!base) {
        write();
    } else if (!base->writeOver(Paths::joined(workspace, CurrentYAMLStateSerializerService::currentFileName), yaml,
                                *turn, write)) {
        // The editor's snapshot of a state it had after this save's is there: the timeline is
        // current on disk, and only the record is this save's to write.
        record.write(workspace);
        return;
    }
    rememberYAMLDigest(project.id, yaml);
}

} // namespace quorvel
