#pragma once

#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/QuorvelError.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/workspace/Project.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class AssetCacheService;
class AssetIngestionPipeline;
class AssetSnapshotManager;
class ProjectFileBase;
struct ProjectWorkspaceMetadata;

// The editor's keeper of project folders on disk: it lists, loads, saves, copies and deletes
// projects and prepares their workspace folders for coding agents.
//
// A project on disk is its workspace truth: ".project_metadata.json" and ".current_spec.yaml" at
// the top of Workspaces/<ID> in the data root, with the media in the workspace's "assets" kind
// folders and the rendered caption overlays in InternalAssets/<ID>/CaptionOverlays.
//
// The service holds no state after construction, so one instance may serve several tasks at once;
// it does not serialise operations on one project, and callers must not save, copy or delete a
// project while another of those runs on it. The asynchronous operations do their file work on
// a blocking-work thread and resume on the caller's thread, where they also talk to the asset
// cache and the asset ingestion pipeline. An instance must outlive the operations it started,
// except saves, which the process's save queue owns.
//
// Progress lines ("✓ …", "• …", "⚠ …") are written only while DEBUG logging of "project-state"
// is on; warnings always.
class ProjectManagerService {
public:
    // What loading and saving fail with besides the file system's and the coding layer's errors.
    class PersistenceError : public QuorvelError {
    public:
        enum class Kind {
            incompleteWorkspaceTruth,
            cloudDownloadProjectAlreadyExists,
            cloudDownloadWorkspaceAlreadyExists,
            missingTimelineAssetSource,
            missingWorkspaceRelativePath, // part of the type; nothing throws it
        };

        static PersistenceError incompleteWorkspaceTruth(const QUuid &projectID);
        static PersistenceError cloudDownloadProjectAlreadyExists(const QUuid &projectID);
        static PersistenceError cloudDownloadWorkspaceAlreadyExists(const QUuid &projectID, const QString &path);
        static PersistenceError missingTimelineAssetSource(const QUuid &assetKey, const QString &fileName);
        static PersistenceError missingWorkspaceRelativePath(const QUuid &assetKey);

        Kind kind() const { return m_kind; }
        // "Workspace truth is incomplete for project <ID>.", …
        QString description() const { return m_description; }

    private:
        PersistenceError(Kind kind, QString description);
        Kind m_kind;
        QString m_description;
    };

    // The YAML of a draft could not be turned into UTF-8 text (domain "ProjectPersistence", code 1).
    class EncodingError : public QuorvelError {
    public:
        EncodingError();
        static QString domain() { return QStringLiteral("ProjectPersistence"); }
        int code() const { return 1; }
        QString description() const;
    };

    // The parts of the application the service calls, replaceable by tests.
    struct Dependencies {
        // Builds the asset records of a full load's scan; without one, a scan that finds media fails.
        std::shared_ptr<AssetIngestionPipeline> assetPipeline;
        // The backend's table of stored contents; AssetCacheService::shared() when null. Used on
        // the calling thread only.
        AssetCacheService *assetCache = nullptr;
        // Schedules a workspace's Python environment and returns at once; the shared onboarding
        // service's bootstrap when empty.
        std::function<void(const QString &workspace)> bootstrapPythonEnvironment;
    };

    ProjectManagerService();
    explicit ProjectManagerService(Dependencies dependencies);

    // ---- Layout and preparation ------------------------------------------------------------
    // "<Application Support>/Quorvel/<name>", created with its parents when nothing is there (an
    // existing item is accepted whatever it is). Throws FileSystemError.
    static QString directory(const QString &name);
    // Makes the workspace ready for an agent: the "user" link (a failure is only a warning), the
    // "assets", "scripts" and "docs" folders, the terminal agent's instructions file, the
    // "QUORVEL_SPEC.md" guide at the root, and a Python environment scheduled. Whatever exists
    // is left alone, so it runs before every load and save. Throws FileSystemError.
    void prepareWorkspace(const QUuid &projectID) const;
    static void ensureWorkspaceSubdirectory(const QString &name, const QString &workspace, const QUuid &projectID);
    static void placeSpecFile(const QString &workspace);
    static void removeLegacySpecFile(const QString &legacyPath);
    // "QUORVEL_SPEC.md" of the application's resources ("Resources" subfolder first), or absent.
    static std::optional<QString> readSpecResource();

    // ---- Loading workspace truth -----------------------------------------------------------
    // Both truth files exist; resolving the workspace creates its empty folder. Never throws.
    static bool hasWorkspaceTruth(const QUuid &projectID);
    // The same test in a given folder, creating nothing.
    static bool hasWorkspaceTruth(const QString &workspace);
    // The UUID-named envelopes of "Projects" and folders of "Workspaces" (or links there to
    // folders, as a workspace moved to another disk is linked back), sorted by UUID text.
    static QList<QUuid> listCandidateProjectIDs();
    // Every candidate loaded cheaply, newest first; those that fail are skipped and summarised
    // in one warning. Throws only when the candidates cannot be listed.
    QCoro::Task<QList<Project>> loadPickerProjects() const;
    // A candidate whose record or YAML cannot be read: its folder (which may be missing) and why.
    struct DamagedProject {
        QUuid id;
        QString workspaceFolder;
        QString reason;
        bool operator==(const DamagedProject &) const = default;
    };
    struct PickerListing {
        QList<Project> projects; // newest first
        QList<DamagedProject> damaged; // in id order
    };
    // The picker's projects and, beside them, the candidates that failed to load, so the user
    // can see, keep and remove them. Once `stop` is cancelled (the picker that asked has gone)
    // it reads no further project and ends with CancelledError.
    QCoro::Task<PickerListing> loadPickerListing(CancellationToken stop = {}) const;
    // Copies a damaged project's workspace folder beside itself ("<folder> copy", "<folder> copy 2",
    // never over anything); the path of the copy. A copy that fails leaves nothing behind.
    // Throws FileSystemError.
    static QString duplicateDamagedWorkspace(const DamagedProject &project);
    // Removes what is on disk of a damaged project: its workspace folder and its record.
    static void deleteDamagedProject(const DamagedProject &project);
    // The picker's cheap project, or the editor's full one (asset scan, variable names, workspace
    // prepared). Throws PersistenceError::incompleteWorkspaceTruth or the first failing step's error.
    QCoro::Task<Project> loadProject(QUuid projectID, bool metadataOnly, std::optional<QString> currentUserID) const;
    static Project loadMetadataOnlyProject(const QUuid &projectID);
    QCoro::Task<Project> loadWorkspaceBackedProject(QUuid projectID) const;

    struct ScannedAssets {
        QList<AssetModel> media;
        QList<AssetModel> captionOverlays;
    };
    // The regular files of the kind folders as assets (keys derived from their paths, cloud
    // metadata filled from the asset cache) and the rendered caption overlays.
    QCoro::Task<ScannedAssets> scanWorkspaceAssets(QUuid projectID) const;
    // Visible entries of the five kind folders, whatever they are. Never throws.
    static int countWorkspaceAssetFiles(const QUuid &projectID);
    static AssetModel makePlaceholderAsset(const QUrl &fileURL);

    // ---- Copying and deleting --------------------------------------------------------------
    // A new project with new identities, copies of the source's workspace, internal-assets and
    // project folders (no hidden entries, no OpenCode state), file URLs rebased into the copies,
    // saved as workspace truth. On any failure everything the copy made is deleted again and the
    // error thrown.
    QCoro::Task<Project> copyProject(Project source, QString newName) const;
    // Copies the visible entries of `from` into `to` (created when missing), links as links.
    // A file replaces an item of the same name; a folder in its way is never removed but refused.
    static void copyDirectoryContents(const QString &from, const QString &to);

    // Where a copy came from and went to, one pair of folders each.
    struct FolderPair {
        QString from;
        QString to;
    };
    struct CopyFolders {
        FolderPair projectFolder;
        FolderPair workspace;
        FolderPair internalAssets;
    };
    static AssetModel relocateCopiedAsset(const AssetModel &asset, const CopyFolders &folders);
    static std::optional<QUrl> rebasedURL(const QUrl &url, const QString &from, const QString &to);
    static std::optional<QMap<QString, QString>> rebasedStickerConvertedPath(
        const std::optional<QMap<QString, QString>> &metadata, const QString &from, const QString &to);
    // Removes the project's envelope and folders under every data root, best effort: never
    // throws, failures are reported in one line. Symbolic links are removed, never followed.
    QCoro::Task<> deleteProject(Project project) const;

    // ---- Asset variable names and the YAML duration estimate -----------------------------------
    // Every timeline asset without a name gets the alias the YAML writer gives it, else the first
    // free "asset_<n>"; names already set are never replaced. Never throws.
    static Project populateVarNames(Project project);
    static std::optional<QHash<QUuid, QString>> assetVarNamesFromYAML(const QString &yamlText,
                                                                      const QList<AssetModel> &assets);
    // The end of the latest step, read line by line from the text; 0 when it yields nothing.
    static double estimatedDuration(const QString &yamlText);

    // ---- Caption overlays, asset cache, ordering, ownership --------------------------------------
    // Assets for the "caption_<token>.<ext>" files of the project's CaptionOverlays folder, in
    // name order, each with a new key. Never throws.
    static QList<AssetModel> captionOverlayAssets(const QUuid &projectID);
    // Cloud metadata filled in from the asset cache by workspace content MD5. Never throws.
    QCoro::Task<QList<AssetModel>> hydrateAssetCacheMetadata(QList<AssetModel> assets) const;
    // Newest modification first; equal dates keep their order.
    static QList<Project> orderedNewestFirst(QList<Project> projects);
    static void logOwnershipMismatch(const QUuid &projectID, const std::optional<QString> &ownerID,
                                     const std::optional<QString> &currentUserID);

    // ---- Saving workspace truth ------------------------------------------------------------
    // Finished assets copied into the workspace, variable names filled, ".project_metadata.json"
    // and ".current_spec.yaml" written (a failed save leaves the record as it was), and the
    // thumbnail refreshed in the background. Answers the saved project, which the caller adopts.
    //
    // Every save goes to the process's one save queue and runs there to its end, in the order
    // asked, whoever waits for it: a caller whose `token` is cancelled stops waiting (the wait
    // ends with CancelledError) while its write still lands. The job holds its own copy of the
    // service, so the service may go before it.
    //
    // With a `base` (what the opened project's YAML held when its editor last read or wrote it),
    // nothing is written when another program wrote the YAML since: the save fails with
    // ProjectFileBase::ChangedOnDisk. The save takes its turn among the base's writes when it is
    // called, so its YAML is left out (the record still written) when a snapshot of a state the
    // editor had later reached the file first.
    QCoro::Task<Project> saveWorkspaceTruth(Project project,
                                            std::shared_ptr<const AssetSnapshotManager> snapshotManager = nullptr,
                                            CancellationToken token = {},
                                            std::shared_ptr<ProjectFileBase> base = nullptr) const;
    // Hands a save to the save queue and returns at once: the last save of an owner that goes
    // away. A failure is logged.
    void postSaveWorkspaceTruth(Project project, std::shared_ptr<ProjectFileBase> base = nullptr) const;
    // The digest of the project's YAML as this process last read or wrote it; none before either.
    // An editor that opens the project starts its ProjectFileBase from it.
    static std::optional<QByteArray> lastKnownYAMLDigest(const QUuid &projectID);
    // Waits up to `bound` for the saves queued so far, then the thumbnail refreshes and the
    // workspace YAML snapshots; false when some still run. The application's teardown waits here too, before static objects go.
    static bool waitForBackgroundWrites(std::chrono::milliseconds bound);
    // Waits up to `bound` for the background thumbnail refreshes to end; false when some still
    // run. The thumbnail is drawn with Qt's painter, so the application waits here before it
    // tears its GUI down.
    static bool waitForThumbnailRefreshes(std::chrono::milliseconds bound);
    // Thumbnail work drawn elsewhere (the project picker's loads) counts as a refresh for that
    // wait while one of these lives: made before the work is posted, let go when it has ended.
    class ThumbnailWork {
    public:
        ThumbnailWork();
        ~ThumbnailWork();
        ThumbnailWork(const ThumbnailWork &) = delete;
        ThumbnailWork &operator=(const ThumbnailWork &) = delete;
    };
    Project prepareAssetsForWorkspaceTruth(Project project) const;
    AssetModel materializeWorkspaceAsset(const AssetModel &asset, const QString &assetsDirectory,
                                         QSet<QString> &usedPaths) const;
    static std::optional<QString> existingSourceFile(const AssetModel &asset);
    static QString preferredWorkspaceRelativePath(const AssetModel &asset, const QString &assetsDirectory);
    static QString uniqueWorkspaceRelativePath(const QString &path, const AssetModel &asset, QSet<QString> &usedPaths);
    // With a base, the write takes `turn` among its writes (a new one when none is given).
    void writeWorkspaceTruth(const Project &project, const std::shared_ptr<ProjectFileBase> &base = nullptr,
                             std::optional<quint64> turn = std::nullopt) const;

    // A cloud project's local skeleton in a workspace that holds no local work.
    Project makeProject(const ProjectWorkspaceMetadata &record, const std::optional<QString> &ownerID) const;
    // Workspaces/<ID> when it is absent or holds nothing but the link to the shared user folder;
    // refuses (PersistenceError) to reuse a local project's envelope, truth or files.
    static QString cloudDownloadWorkspaceDirectory(const QUuid &projectID);
    static bool countsAsLocalWorkspaceContent(const QString &entryPath);

private:
    Project saveWorkspaceTruthNow(Project project, std::shared_ptr<const AssetSnapshotManager> snapshotManager,
                                  const std::shared_ptr<ProjectFileBase> &base = nullptr,
                                  std::optional<quint64> turn = std::nullopt) const;
    Project copyProjectNow(const Project &source, const QString &newName) const;
    static void deleteProjectNow(const Project &project);

    Dependencies m_dependencies;
};

} // namespace quorvel
