// Finding projects and rebuilding them from their workspace truth: the picker's cheap list and
// the editor's full load.

#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"

#include "Quorvel/editor/document/draft-document/DraftDocument.h"
#include "Quorvel/editor/document/project-yaml/CurrentYAMLStateSerializerService.h"
#include "Quorvel/editor/document/project-yaml/ImportError.h"
#include "Quorvel/editor/document/project-yaml/YAMLImportLogic.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerSupport.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/TrackedPaths.h"
#include "platform/foundation/UuidText.h"
#include "platform/foundation/YamlNode.h"
#include "shared/config/AppDataPaths.h"
#include "shared/config/ErrorText.h"
#include "shared/runtimes/WorkspaceAssetIdentity.h"
#include "shared/workspace/ProjectWorkspaceMetadata.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <set>

namespace quorvel {

using namespace ProjectManagerSupport;

namespace {

// What both loads build a project from. The later steps work on this one reading and do not go
// back to the YAML file, so they agree with each other even if the file changes meanwhile.
struct WorkspaceTruth {
    ProjectWorkspaceMetadata record;
    QString yamlText;
};

// The record of the workspace, which must belong to the project asked for, and its YAML text.
WorkspaceTruth readWorkspaceTruth(const QUuid &projectID)
{
    const QString workspace = AppDataPaths::workspaceLocation(projectID);
    const std::optional<ProjectWorkspaceMetadata> record = ProjectWorkspaceMetadata::read(workspace);
    // A record that names another project, for instance one copied in from a different workspace,
    // is treated like a missing one. Going on would load that project's data under this ID.
    if (!record || record->projectID != projectID)
        throw ProjectManagerService::PersistenceError::incompleteWorkspaceTruth(projectID);
    // As large a project as the machine's memory can decode.
    const QByteArray bytes = BoundedFile::read(
        Paths::joined(workspace, CurrentYAMLStateSerializerService::currentFileName), yaml::YamlLimits{}.maxBytes);
    const std::optional<QString> text = Text::strictUtf8(bytes);
    // Bytes that are not valid UTF-8 end the load. A lenient decoder would put replacement
    // characters in their place, and the altered text would then pass for the user's own.
    if (!text)
        throw ImportError::invalidEncoding();
    // Taken from the bytes as they are on disk, not from the decoded text, and only once they have
    // proved to be readable.
    rememberYAMLDigest(projectID, bytes);
    return {*record, *text};
}

// What writes killed part-way left in the project's folder and its YAML history goes when the
// project is opened again: no write of this project's can still be running from before. So do
// the import copies and proxies in its staging folder that a process which is gone made and
// that the saved project does not name.
void removeWriteLeftovers(const QString &workspace, const WorkspaceTruth &truth)
{
    int removed = AtomicFile::removeLeftovers(workspace);
    removed += AtomicFile::removeLeftovers(Paths::joined(workspace, CurrentYAMLStateSerializerService::historyFolderName));
    // Read again as raw text, because the test below searches for file names anywhere in the
    // record and not in particular decoded fields. If it cannot be read, only the YAML text is
    // searched.
    const std::optional<QByteArray> record =
        BoundedFile::readIfReadable(Paths::joined(workspace, ProjectWorkspaceMetadata::fileName()),
                                    ProjectWorkspaceMetadata::maxFileBytes);
    const QString recordText = record ? QString::fromUtf8(*record) : QString();
    removed += TrackedPath::removeStagedLeftoversOfGoneRuns(
        Paths::joined(workspace, QStringLiteral(".asset-staging")), [&](const QString &file) {
            // Staged names begin with a UUID of their own: a mention anywhere is a reference.
            const QString name = QFileInfo(file).fileName();
            // True means the file is still referred to and stays. The bare name is compared, so it
            // does not matter whether the project stored a relative or an absolute path.
            return truth.yamlText.contains(name) || recordText.contains(name);
        });
    if (removed > 0)
        info(QStringLiteral("Removed %1 file(s) that interrupted writes and imports left in %2").arg(removed).arg(workspace));
}

// Shared by the picker and the full load, so both fall back to the same canvas: 1080 by 1920 at 30
// frames per second. The caller works out the duration, since the two loads do that differently.
Draft draftContent(const DraftSettings &settings, double duration, TimelineModel timeline)
{
    Draft draft;
    draft.width = settings.width.value_or(1080);
    draft.height = settings.height.value_or(1920);
    draft.fps = settings.fps.value_or(30);
    // A frame duration counts only together with the frame rate it was written for. Without an
    // explicit rate the draft gets 30, and a stored frame duration might contradict that, so it is
    // dropped.
    draft.frameDuration = settings.fps ? settings.frameDuration : std::nullopt;
    draft.duration = duration;
    draft.timeline = std::move(timeline);
    return draft;
}

// One second per step of the document, one after another on the main video track: the picker
// shows counts, not content.
QList<SegmentModel> placeholderSegments(qsizetype count)
{
    QList<SegmentModel> segments;
    // A count of 3 gives clips that start at 0, 1 and 2 seconds, so they touch but never overlap.
    // A count of 0 gives an empty list.
    for (qsizetype index = 0; index < count; ++index) {
        SegmentModel segment;
        segment.id = QUuid::createUuid();
        segment.type = AssetModelType::video;
        segment.trackName = QStringLiteral("main");
        segment.targetStart = double(index);
        segment.duration = 1;
        segment.sourceStart = 0;
        segment.speed = 1;
        segments.append(segment);
    }
    return segments;
}

// Writes to the log only. The IDs are cut to eight characters and files are given by name without
// their folder, which keeps the lines short.
void logLoadedProject(const Project &project)
{
    // Segments are stored per track, so they are gathered here to get the total.
    QList<SegmentModel> segments;
    for (const TrackRowModel &track : project.draft.timeline.tracks)
        segments += track.segments;
    const QList<AssetModel> &assets = project.draft.timeline.assets;
    info(QStringLiteral("[DIAG.loadWorkspaceBackedProject] projectId=%1 timelineAssets=%2 segments=%3 captionOverlays=%4")
             .arg(uuidText(project.id).left(8))
             .arg(assets.size())
             .arg(segments.size())
             .arg(project.internalAssets.size()));
    for (qsizetype index = 0; index < assets.size(); ++index) {
        info(QStringLiteral("[DIAG.loadWorkspaceBackedProject]   asset[%1] key=%2 file=%3 type=%4")
                 .arg(index)
                 .arg(uuidText(assets[index].assetKey).left(8), QFileInfo(assets[index].filePath()).fileName(),
                      toRaw(assets[index].type)));
    }
}

// A record for each workspace file the document names that is not on disk: the clips keep their
// reference (and every save keeps the path) until the file comes back under the same name, when
// the scan's key for it is this one.
QList<AssetModel> missingMediaRecords(const QUuid &projectID, const DraftDocument &document, const QString &yamlText,
                                      const QList<AssetModel> &media)
{
    // Starts with the keys the scan found and grows with each record made below, so a file that
    // several clips use gets one record and not one per clip.
    QSet<QUuid> present;
    for (const AssetModel &asset : media)
        present.insert(asset.assetKey);
    // Looked at, not made: a missing "assets" folder has the workspace's volume and case rule.
    const QString workspace = AppDataPaths::workspaceLocation(projectID);
    const QString assets = Paths::joined(workspace, QStringLiteral("assets"));
    const bool caseSensitive =
        WorkspaceAssetIdentity::volumeSupportsCaseSensitiveNames(FileOps::itemExists(assets) ? assets : workspace);
    QList<AssetModel> missing;
    for (const YAMLImportLogic::AssetReference &reference : YAMLImportLogic::assetReferences(document, yamlText)) {
        // Brings different spellings of a path to one form: "assets/./video//a.mp4" becomes
        // "assets/video/a.mp4". The key is computed from this text, so another spelling would give
        // another key.
        const QString path = QDir::cleanPath(reference.resolvedPath.trimmed());
        // Only media inside the workspace can be given a key by its place. References to anything
        // else get no record here.
        if (!path.startsWith(QLatin1String("assets/")))
            continue;
        // Cuts off "assets/", which is seven characters. "assets/video/a.mp4" leaves
        // "video/a.mp4", and its first part, "video", decides the kind.
        const QString relative = path.mid(7);
        const QString folder = relative.section(QLatin1Char('/'), 0, 0);
        const std::optional<AssetModelType> kind = WorkspaceAssetIdentity::assetType(folder);
        const QString file = Paths::joined(assets, relative);
        // Passed over are folders that stand for no kind, paths with ".." in them, and files that
        // do exist: if the scan left out a file that is on disk, it is not a missing one.
        if (!kind || relative.contains(QLatin1String("..")) || FileOps::itemExists(file))
            continue;
        // The same call on the same "folder/name" text as in scanEntries, with the case rule found
        // the same way. If either side changes alone, a file that comes back no longer matches its
        // clips.
        const QUuid key = WorkspaceAssetIdentity::assetID(projectID, relative, caseSensitive);
        if (present.contains(key))
            continue;
        present.insert(key);
        AssetModel fields;
        fields.assetKey = key;
        fields.fileURL = QUrl::fromLocalFile(file);
        fields.type = *kind;
        fields.humanReadableFileName = QFileInfo(file).fileName();
        fields.importMethod = AssetModel::ImportMethod::workspace;
        fields.importedAt = QDateTime::currentDateTimeUtc();
        missing.append(AssetModel::make(fields));
    }
    return missing;
}

// Steps 3 to 8 of the full load: the document's steps over the scanned media.
Project workspaceBackedProject(const WorkspaceTruth &truth, ProjectManagerService::ScannedAssets scanned)
{
    const DraftDocument document = YAMLImportLogic::decodeDraftDocument(truth.yamlText);
    const YAMLOrderMetadata order = YAMLOrderMetadata::fromYAMLText(truth.yamlText);
    // Has to come before the steps are made and grouped, as both look at this list. Added later,
    // the records of missing files could not be tied to their clips.
    scanned.media += missingMediaRecords(truth.record.projectID, document, truth.yamlText, scanned.media);
    const YAMLImportLogic::ImportedSteps imported = YAMLImportLogic::makeSteps(document, {}, scanned.media);

    double duration = 0;
    // The end of the last clip is the least the duration can be. With clips ending at 4 and 9.5
    // seconds the result here is 9.5, whatever order they come in.
    for (const SegmentModel &segment : imported.segments)
        duration = std::max(duration, segment.targetStart + segment.duration);
    // The document's own duration can lengthen the project but not cut it short: against clips
    // ending at 9.5, a setting of 12 gives 12 and a setting of 8 still gives 9.5.
    if (document.settings.duration)
        duration = std::max(duration, *document.settings.duration);

    Draft draft = draftContent(document.settings, duration,
                               TrackRowModel::groupSegmentsIntoTracks(imported.segments, scanned.media,
                                                                      imported.trackZIndices.hash(),
                                                                      imported.trackVolumes.hash()));
    draft.yamlOrder = order;
    Project project = truth.record.project({std::move(draft), std::nullopt, std::nullopt});
    // Caption overlays are kept apart from the timeline's media and do not pass through the step
    // import.
    project.internalAssets = scanned.captionOverlays;
    return project;
}

} // namespace

// Never throws a standard exception: a workspace that cannot be located is reported as having no
// truth, which loadProject turns into its usual error for an incomplete workspace.
bool ProjectManagerService::hasWorkspaceTruth(const QUuid &projectID)
{
    try {
        return hasWorkspaceTruth(AppDataPaths::workspaceLocation(projectID));
    } catch (const std::exception &) {
        return false;
    }
}

// Looks for the record and the YAML file and reads neither, so true does not mean that they
// decode. A link to a regular file counts as a file here.
bool ProjectManagerService::hasWorkspaceTruth(const QString &workspace)
{
    return QFileInfo(Paths::joined(workspace, ProjectWorkspaceMetadata::fileName())).isFile()
        && QFileInfo(Paths::joined(workspace, CurrentYAMLStateSerializerService::currentFileName)).isFile();
}

// Joins the IDs found as envelope files with those found as workspace folders; a project that has
// both is listed once. An ID is only a candidate: one with an envelope but no workspace is listed
// too, and fails later in loadProject.
QList<QUuid> ProjectManagerService::listCandidateProjectIDs()
{
    std::set<QString> candidates; // by UUID text, which is also the answer's order
    const QString projects = directory(QStringLiteral("Projects"));
    for (const QString &name : FileOps::folderEntryNames(projects)) {
        // The name is only taken apart as text here. "<uuid>.json" gives the ID, while names whose
        // base is not a UUID are ignored.
        if (QFileInfo(name).suffix() != QLatin1String("json"))
            continue;
        if (const auto id = parseUuid(QFileInfo(name).completeBaseName()))
            candidates.insert(uuidText(*id));
    }
    const QString workspaces = directory(QStringLiteral("Workspaces"));
    for (const QString &name : FileOps::folderEntryNames(workspaces)) {
        const auto id = parseUuid(name);
        if (!id)
            continue;
        try {
            // A workspace moved to another disk and linked back is the project's as much.
            const QString path = Paths::joined(workspaces, name);
            const FileOps::ItemKind kind = FileOps::itemKind(path);
            if (kind == FileOps::ItemKind::directory || (kind == FileOps::ItemKind::symbolicLink && QFileInfo(path).isDir()))
                candidates.insert(uuidText(*id));
        } catch (const std::exception &) {
            // An entry whose kind cannot be read is passed over.
        }
    }
    QList<QUuid> ids;
    // These texts were written by uuidText from parsed IDs, so they parse again and the result can
    // be used unchecked.
    for (const QString &text : candidates)
        ids.append(*parseUuid(text));
    return ids;
}

// For callers that need no more than the loadable projects; the damaged ones are dropped here and
// can be had from loadPickerListing.
QCoro::Task<QList<Project>> ProjectManagerService::loadPickerProjects() const
{
    QCoro::Task<PickerListing> listing = loadPickerListing();
    PickerListing loaded = co_await std::move(listing);
    co_return std::move(loaded.projects);
}

// Loads the candidates one after another and sorts them into projects and damaged entries, so one
// broken workspace does not cost the user the whole list. The stop request is checked outside the
// try block: it ends the load as an exception and is not booked as a damaged project.
QCoro::Task<ProjectManagerService::PickerListing> ProjectManagerService::loadPickerListing(CancellationToken stop) const
{
    QCoro::Task<QList<QUuid>> listing = BlockingExecutor::shared().runBlocking([] { return listCandidateProjectIDs(); });
    const QList<QUuid> candidates = co_await std::move(listing);
    PickerListing result;
    QList<std::pair<QUuid, QString>> skipped;
    for (const QUuid &id : candidates) {
        // A library of thousands takes minutes on a busy machine: a load nobody waits for stops
        // here rather than reading every project left and holding them until it ends.
        stop.throwIfCancelled();
        try {
            QCoro::Task<Project> loading = loadProject(id, true, std::nullopt);
            Project project = co_await std::move(loading);
            result.projects.append(std::move(project));
        } catch (...) {
            // Kept as text, since it is needed twice: in the summary in the log and as the reason
            // shown with the damaged entry.
            skipped.append({id, errorText(std::current_exception())});
        }
    }
    if (!skipped.isEmpty()) {
        QStringList reasons;
        for (const auto &entry : skipped)
            reasons.append(entry.second);
        // Many projects often fail for the same reason. Five skipped projects with two different
        // errors give a line with both counts and each error once, in sorted order.
        reasons.removeDuplicates();
        std::sort(reasons.begin(), reasons.end());
        warn(persistenceCategory(),
             QStringLiteral("Skipped %1 of %2 project(s) during picker load (%3 distinct reason(s)). First skipped=%4. "
                            "Reasons: %5")
                 .arg(skipped.size())
                 .arg(candidates.size())
                 .arg(reasons.size())
                 .arg(uuidText(skipped.first().first), reasons.join(QStringLiteral(" | "))));
        // Where their folders would be, computed only: a lookup never makes a folder.
        QCoro::Task<QString> rooting = BlockingExecutor::shared().runBlocking([] { return AppDataPaths::applicationSupportDirectory(); });
        const QString root = co_await std::move(rooting);
        // Goes over the full list and not the shortened reasons, so each damaged project keeps its
        // own error.
        for (const auto &[id, reason] : std::as_const(skipped))
            result.damaged.append({id, AppDataPaths::workspaceDirectory(id, root), reason});
    }
    // The candidates arrive in UUID order, which means nothing to a user, so the order is set once
    // everything is loaded.
    result.projects = orderedNewestFirst(std::move(result.projects));
    info(QStringLiteral("✓ Loaded %1 project(s) from workspace truth").arg(result.projects.size()));
    co_return result;
}

// Leaves the damaged folder as it is and returns the path of the finished copy. On failure it
// throws, after discarding the partial copy.
QString ProjectManagerService::duplicateDamagedWorkspace(const DamagedProject &project)
{
    // Copied under a hidden name first and moved to its own only when whole: a copy that fails
    // part-way (a named pipe in the folder) is removed, never left behind as "<folder> copy".
    const QFileInfo source(project.workspaceFolder);
    // Placed beside the source, so that the last step is a move within one folder. The fresh UUID
    // keeps two attempts at the same project from writing into each other's partial copy.
    const QString partial = Paths::joined(source.path(), u'.' + source.fileName() + QStringLiteral(" copy-")
                                                               + QUuid::createUuid().toString(QUuid::WithoutBraces));
    try {
        FileOps::copyItem(project.workspaceFolder, partial);
    } catch (...) {
        FileOps::discardItem(partial);
        throw;
    }
    // Tries "X copy", then "X copy 2", "X copy 3" and so on, until a name is free or the move
    // fails for another reason.
    for (int number = 1;; ++number) {
        const QString copy = project.workspaceFolder + (number == 1 ? QStringLiteral(" copy") : QStringLiteral(" copy %1").arg(number));
        // This check only saves a pointless attempt. What protects an existing folder is the move
        // below, which refuses to replace one that appeared in between.
        if (FileOps::itemExists(copy))
            continue;
        try {
            FileOps::moveItemNoReplace(partial, copy);
            return copy;
        } catch (const FileSystemError &error) {
            // Taken meanwhile: the next name.
            if (error.kind() == FileSystemError::Kind::itemExists)
                continue;
            FileOps::discardItem(partial);
            throw;
        }
    }
}

// An otherwise empty project with the right ID is enough, because deleteProjectNow derives its
// paths from the ID. The damaged files therefore never have to be read in order to be deleted.
void ProjectManagerService::deleteDamagedProject(const DamagedProject &project)
{
    Project record;
    record.id = project.id;
    deleteProjectNow(record);
}

// The picker's load checks and reads in a single blocking job and stops there. The full load goes
// on to scan the media, name the assets and prepare the workspace. Either way, a missing truth
// file gives the same incomplete-workspace error.
QCoro::Task<Project> ProjectManagerService::loadProject(QUuid projectID, bool metadataOnly,
                                                        std::optional<QString> currentUserID) const
{
    if (metadataOnly) {
        QCoro::Task<Project> loading = BlockingExecutor::shared().runBlocking([projectID] {
            if (!hasWorkspaceTruth(projectID))
                throw PersistenceError::incompleteWorkspaceTruth(projectID);
            return loadMetadataOnlyProject(projectID);
        });
        Project project = co_await std::move(loading);
        // The current user does not decide what is loaded. The ID is used in this call and its
        // counterpart in the full load, and nowhere else.
        logOwnershipMismatch(projectID, project.ownerID, currentUserID);
        progress(QStringLiteral("✓ Loaded project metadata (picker): ") + draftDisplayName(project.draft.name));
        co_return project;
    }

    // Asked first so that a missing YAML file is reported as an incomplete workspace; reading it
    // straight away would end in a plain file error instead.
    QCoro::Task<bool> checking = BlockingExecutor::shared().runBlocking([projectID] { return hasWorkspaceTruth(projectID); });
    const bool complete = co_await std::move(checking);
    if (!complete)
        throw PersistenceError::incompleteWorkspaceTruth(projectID);
    QCoro::Task<Project> loading = loadWorkspaceBackedProject(projectID);
    const Project loaded = co_await std::move(loading);
    logOwnershipMismatch(projectID, loaded.ownerID, currentUserID);
    // Comes after the whole load, so a project that fails to load does not get its workspace
    // prepared. The job has its own copy of the project and returns the named one.
    QCoro::Task<Project> finishing = BlockingExecutor::shared().runBlocking([this, loaded] {
        info(QStringLiteral("[DIAG.load] BEFORE populateVarNames: assets=%1").arg(loaded.draft.timeline.assets.size()));
        Project named = populateVarNames(loaded);
        info(QStringLiteral("[DIAG.load] AFTER populateVarNames: assets=%1").arg(named.draft.timeline.assets.size()));
        prepareWorkspace(named.id);
        return named;
    });
    const Project project = co_await std::move(finishing);
    progress(QStringLiteral("✓ Loaded workspace-backed project: ") + draftDisplayName(project.draft.name));
    co_return project;
}

// Reads and decodes the real document, so broken YAML already shows up in the picker, but opens no
// media. The files are only counted, and placeholders carry the numbers of assets and steps.
Project ProjectManagerService::loadMetadataOnlyProject(const QUuid &projectID)
{
    const WorkspaceTruth truth = readWorkspaceTruth(projectID);
    const DraftDocument document = YAMLImportLogic::decodeDraftDocument(truth.yamlText);

    QList<AssetModel> assets;
    const int assetCount = countWorkspaceAssetFiles(projectID);
    // The placeholders share one URL but each has its own key, so they remain separate entries.
    // They stand for a number, not for files that could be opened.
    for (int index = 0; index < assetCount; ++index)
        assets.append(makePlaceholderAsset(QUrl::fromLocalFile(QStringLiteral("/dev/null"))));

    const std::optional<double> settingsDuration = document.settings.duration;
    // A positive duration in the settings is taken as it is; zero, a negative value or none falls
    // back to an estimate from the text. The placeholder clips cannot supply it, as each is one
    // second long whatever the real step lasts.
    const double duration = settingsDuration && *settingsDuration > 0 ? *settingsDuration
                                                                      : estimatedDuration(truth.yamlText);
    // With 12 steps and a duration of 45 the draft holds twelve one-second clips and still says
    // 45: the two numbers are independent.
    Draft draft = draftContent(document.settings, duration,
                               TrackRowModel::groupSegmentsIntoTracks(placeholderSegments(document.steps.size()),
                                                                      assets, {}, {}));
    return truth.record.project({std::move(draft), std::nullopt, std::nullopt});
}

// Reads the truth, clears leftovers, scans the media and builds the project, in that order and
// each step awaited before the next. The first step to fail ends the load.
QCoro::Task<Project> ProjectManagerService::loadWorkspaceBackedProject(QUuid projectID) const
{
    QCoro::Task<WorkspaceTruth> reading = BlockingExecutor::shared().runBlocking([projectID] {
        WorkspaceTruth truth = readWorkspaceTruth(projectID);
        // Runs only after the truth was read, for two reasons: the texts decide which staged files
        // are still needed, and a workspace that cannot be read is left exactly as it was found.
        // The picker's load skips this cleanup.
        removeWriteLeftovers(AppDataPaths::workspaceLocation(projectID), truth);
        return truth;
    });
    const WorkspaceTruth truth = co_await std::move(reading);
    QCoro::Task<ScannedAssets> scanning = scanWorkspaceAssets(projectID);
    const ScannedAssets scanned = co_await std::move(scanning);
    // The truth and the scanned media are captured by value, so the job on the other thread does
    // not depend on this coroutine's variables.
    QCoro::Task<Project> building = BlockingExecutor::shared().runBlocking([truth, scanned] {
        return workspaceBackedProject(truth, scanned);
    });
    const Project project = co_await std::move(building);
    logLoadedProject(project);
    co_return project;
}

// The key is random and differs from load to load, unlike a scanned asset's key, which follows
// from the file's place. Nothing that lasts should refer to it.
AssetModel ProjectManagerService::makePlaceholderAsset(const QUrl &fileURL)
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = fileURL;
    fields.type = AssetModelType::video;
    fields.importedAt = QDateTime::currentDateTimeUtc();
    return AssetModel::make(fields);
}

} // namespace quorvel
