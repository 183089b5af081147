/*
 * Tests the view model on an open project with one video clip and one title. The tests remove and
 * restore assets, merge agent YAML with editor edits, change the draft while a save is held, write
 * context files for a terminal agent and pick the file that frames are read from. EditorFixture
 * puts a real clip file in the workspace and sends saves to a ScriptedSaver, which records them
 * and can hold them back. Tests that need an editor attach their own EditorStore to the model, and
 * work that ends later is waited for by turning the event loop, draining a queue or polling.
 */
#include "ProjectViewModelTestKit.h"

#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"
#include "Quorvel/editor/services/project-manager/WorkspaceContextWriterService.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SerialQueue.h"
#include "shared/config/AppDataPaths.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/config/StandardDefaults.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/FileContents.h"
#include "tests/testkit/LoggedText.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace std::chrono_literals;
using quorvel::testing::processEventsUntil;
using quorvel::testing::ScriptedSaver;

namespace {

// Creates missing parent folders and replaces whatever the file held. The default "frames" marks
// the fixture's own clip, so a test can tell by content which of two files with the same name it
// is looking at.
void writeEditorFile(const QString &path, const QByteArray &bytes = "frames")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Gives the key in capitals and without braces, as the tombstone folders spell it; QUuid itself
// writes lowercase.
QString keyText(const QUuid &key)
{
    return key.toString(QUuid::WithoutBraces).toUpper();
}

// A null key leaves assetKey unset, which is how the title is made. A text segment takes its
// track's name as text, so the title reads "Titles", the words the agent test later replaces.
// Every segment lasts 2 s.
SegmentModel segmentFor(const QUuid &assetKey, AssetModelType type, const QString &track, double start)
{
    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.type = type;
    fields.trackName = track;
    fields.targetStart = start;
    fields.duration = 2;
    if (!assetKey.isNull())
        fields.assetKey = assetKey;
    if (type == AssetModelType::text)
        fields.text = track;
    return SegmentModel::make(fields);
}

// An open project with one video asset in its workspace and one clip of it on the timeline.
struct EditorFixture : ::testing::Test {
    // Receives the saves of the model in place of a write to disk. With holdWrites set a save
    // stays in held until it is released.
    ScriptedSaver saver;
    // Where the model's context files are written, one job after the other.
    std::shared_ptr<SerialQueue> contextWrites = std::make_shared<SerialQueue>(QStringLiteral("test.workspace-context"));
    std::shared_ptr<ProjectViewModel> model;
    Project project = Project::newEmpty(QStringLiteral("Removal"));
    // The initialiser reads project.id, so this member has to stay below project.
    QString workspace = AppDataPaths::workspaceDirectory(project.id);
    AssetModel clip;
    SegmentModel clipSegment;
    SegmentModel title = segmentFor({}, AssetModelType::text, QStringLiteral("Titles"), 0);

    // Builds only the record with a new key. A test that needs the file writes it separately.
    AssetModel asset(const QString &path, bool internal = false)
    {
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.fileURL = QUrl::fromLocalFile(path);
        fields.type = AssetModelType::video;
        fields.isInternal = internal;
        return AssetModel::make(fields);
    }

    void SetUp() override
    {
        // The name ends in a number on purpose: when clip_3.mov is taken, the restore tests expect
        // clip_4.mov.
        const QString path = workspace + QStringLiteral("/assets/video/clip_3.mov");
        writeEditorFile(path);
        clip = asset(path);
        clipSegment = segmentFor(clip.assetKey, AssetModelType::video, QStringLiteral("Main"), 0);
        // The record, its segment and the title go into the project by hand, so tests know their
        // keys and ids without searching the draft.
        project.draft.timeline.assets = {clip};
        project.draft.timeline.tracks = {
            TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("Main"), 0, std::nullopt, {clipSegment}),
            TrackRowModel::make(QUuid::createUuid(), AssetModelType::text, QStringLiteral("Titles"), 1, std::nullopt, {title})};
        ProjectViewModel::Services services;
        services.saveWorkspaceTruth = saver.function();
        services.workspaceContextWriterService = std::make_shared<WorkspaceContextWriterService>(contextWrites);
        model = std::make_shared<ProjectViewModel>(std::move(services));
        model->setCurrentProject(project);
    }

    // Returns nullopt both when the title is gone and when it has no size of its own, so two equal
    // results may also mean two unset sizes.
    std::optional<double> titleFontSize(const Project &p) const
    {
        for (const TrackRowModel &track : p.draft.timeline.tracks)
            for (const SegmentModel &segment : track.segments)
                if (segment.id == title.id)
                    return segment.fontSize;
        return std::nullopt;
    }

    // Makes the change in one named edit, so one undo takes back exactly one call of this helper.
    void setTitleFontSize(EditorStore &store, double size)
    {
        store.perform(QStringLiteral("Font"), {title.id}, {},
                      [&](EditorTransaction &t) { t.updateSegment(title.id, [size](SegmentModel &s) { s.fontSize = size; }); });
    }

    // A context write the last step asked for has been made once a job queued after it has run.
    void contextWritesDone() { contextWrites->runSync([] {}); }

    // Gives the store the size and segments the project already has, so editor and model start out
    // equal and later differences come from the test's own steps.
    void attach(EditorStore &store)
    {
        model->attachEditorStore(&store);
        store.setDraftSize(project.draft.width, project.draft.height, project.draft.fps);
        store.loading().load({clipSegment, title}, std::nullopt, {}, {}, true);
    }
};

} // namespace

TEST_F(EditorFixture, RemovalTombstonesTheFileAndRestoreFindsAFreeName)
{
    // Both entries are made first, so that finding them empty afterwards shows the removal cleared
    // them.
    model->assets().setUploadStatus(clip.fileURL, UploadUIStatusModel::uploading);
    model->assets().setRuntimeAssetFlow(clip.assetKey, AssetUploadPipeline::UploadFlow::user);
    quorvel::testing::runTask(model->removeAsset(clip, true));

    // The file lands under its kind and then under its key, which keeps files of the same name
    // from different assets apart.
    const QString tombstoned = workspace + QStringLiteral("/.deletedAssets/video/") + keyText(clip.assetKey) + QStringLiteral("/clip_3.mov");
    EXPECT_FALSE(QFileInfo::exists(clip.filePath()));
    EXPECT_TRUE(QFileInfo::exists(tombstoned));
    const Project &after = *model->project();
    EXPECT_TRUE(after.draft.timeline.assets.isEmpty());
    ASSERT_TRUE(after.deletedAssets.contains(clip.assetKey));
    // Both sides are standardized because the same place can be spelled in more than one way.
    EXPECT_EQ(Paths::standardized(after.deletedAssets.value(clip.assetKey).filePath()), Paths::standardized(tombstoned));
    EXPECT_TRUE(after.draft.timeline.tracks.at(0).segments.isEmpty());
    EXPECT_EQ(after.draft.timeline.tracks.at(1).segments.size(), 1) << "other segments stay";
    EXPECT_TRUE(model->assets().uploadStatus().isEmpty());
    EXPECT_TRUE(model->assets().runtimeAssetFlows().isEmpty());
    EXPECT_FALSE(model->loading().saveInFlight());
    EXPECT_TRUE(quorvel::testing::loggedText().contains(
        QStringLiteral("Completed draft-only asset deletion for clip_3.mov (deletedSegments=1).")));
    // The removal writes nothing itself and asks for no save: the next save writes it.
    ASSERT_TRUE(quorvel::testing::runEventsPostedSoFar());
    EXPECT_TRUE(saver.written.isEmpty());
    EXPECT_FALSE(model->loading().saveInFlight());

    // Someone put another clip_3.mov in place meanwhile: the restored file takes clip_4.mov.
    writeEditorFile(clip.filePath(), "newer");
    const AssetModel restored = model->restoreTombstonedAssetFile(after.deletedAssets.value(clip.assetKey), after);
    EXPECT_EQ(QFileInfo(restored.filePath()).fileName(), QStringLiteral("clip_4.mov"));
    EXPECT_EQ(quorvel::testing::fileText(restored.filePath()), QStringLiteral("frames"));
    EXPECT_EQ(quorvel::testing::fileText(clip.filePath()), QStringLiteral("newer"));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(tombstoned).path())) << "the emptied tombstone folder goes";
}

TEST_F(EditorFixture, ARemovalReplacesAnOlderTombstonedFileOfItsNameAndTheRestoreKeepsTheName)
{
    // An earlier removal of this asset left its file in the tombstone under the same name.
    const QString tombstoned = workspace + QStringLiteral("/.deletedAssets/video/") + keyText(clip.assetKey) + QStringLiteral("/clip_3.mov");
    writeEditorFile(tombstoned, "older take");

    quorvel::testing::runTask(model->removeAsset(clip, true));
    const AssetModel tombstone = model->project()->deletedAssets.value(clip.assetKey);
    EXPECT_EQ(Paths::standardized(tombstone.filePath()), Paths::standardized(tombstoned));
    EXPECT_EQ(quorvel::testing::fileText(tombstoned), QStringLiteral("frames"));
    // Hidden files are listed too, so a temporary or set-aside copy left by the replacement would
    // show up here.
    EXPECT_EQ(QDir(QFileInfo(tombstoned).path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("clip_3.mov")});

    const AssetModel restored = model->restoreTombstonedAssetFile(tombstone, *model->project());
    // Nothing has taken the old name this time, so the file returns to the place it was removed
    // from.
    EXPECT_EQ(Paths::standardized(restored.filePath()), Paths::standardized(clip.filePath()));
    EXPECT_EQ(quorvel::testing::fileText(clip.filePath()), QStringLiteral("frames"));
}

TEST_F(EditorFixture, ARestoreIntoAFolderThatCannotBeListedSaysSoAndReplacesNothing)
{
    quorvel::testing::runTask(model->removeAsset(clip, true));
    const Project &after = *model->project();
    // The kind folder became a link: its names cannot be read from the folder itself.
    const QString kindFolder = QFileInfo(clip.filePath()).path();
    // rmdir removes only an empty folder, so this also confirms that the removal left nothing
    // behind in it.
    ASSERT_TRUE(QDir().rmdir(kindFolder));
    writeEditorFile(workspace + QStringLiteral("/moved/clip_3.mov"), "newer");
    // Through the link the old path leads to moved/clip_3.mov, so the name is in use although the
    // folder itself is no longer a real one.
    ASSERT_TRUE(QFile::link(workspace + QStringLiteral("/moved"), kindFolder));

    // The listing failed, so the name clip_3.mov is not known to be taken: the move, which never
    // replaces, finds it taken and the restore goes on to the next free name.
    const AssetModel restored = model->restoreTombstonedAssetFile(after.deletedAssets.value(clip.assetKey), after);
    EXPECT_EQ(QFileInfo(restored.filePath()).fileName(), QStringLiteral("clip_4.mov"));
    EXPECT_EQ(quorvel::testing::fileText(restored.filePath()), QStringLiteral("frames"));
    EXPECT_EQ(quorvel::testing::fileText(workspace + QStringLiteral("/moved/clip_3.mov")), QStringLiteral("newer")) << "nothing is replaced";
    const QString log = quorvel::testing::loggedText();
    const qsizetype line = log.indexOf(QStringLiteral("contentsOfDirectory failed for activeTypeDir: "));
    ASSERT_GE(line, 0) << log.toStdString();
    // The text searched for is 46 characters long, so this reads the first five characters after
    // it. Blanks alone would mean that no reason was given.
    EXPECT_FALSE(log.mid(line + 46, 5).trimmed().isEmpty()) << "the reason follows";
}

TEST_F(EditorFixture, ARestoredClipUnderAnotherNamePlaysItsOwnFileNotTheProxyOfTheClipThatTookItsName)
{
    // The clip was playing from its web proxy when it was removed.
    const QString proxyFolder = workspace + QStringLiteral("/asset_proxies/video/clip_3.mov_proxy_dir");
    // The proxy folder is named after the file and not after the key, so any later clip_3.mov
    // leads to the same folder. That is what lets two clips meet here.
    writeEditorFile(proxyFolder + QStringLiteral("/web_764.mov"), "proxy of the removed clip");
    const AssetModel playing = clip.resolvingRuntimeRepresentations();
    ASSERT_EQ(playing.webPlaybackURL(), QUrl::fromLocalFile(proxyFolder + QStringLiteral("/web_764.mov")));
    // The version with its proxy resolved is removed, not the plain clip, so the record that goes
    // into the tombstone comes from an asset that was playing the proxy.
    quorvel::testing::runTask(model->removeAsset(playing, true));
    const AssetModel tombstone = model->project()->deletedAssets.value(clip.assetKey);
    EXPECT_FALSE(tombstone.runtimeCheckpointState.finalized) << "a tombstoned file is no longer in the assets folder";

    // Another clip_3.mov came in and got its own proxy in that folder.
    writeEditorFile(clip.filePath(), "newer");
    writeEditorFile(proxyFolder + QStringLiteral("/web_764.mov"), "proxy of the newer clip");
    const AssetModel restored = model->restoreTombstonedAssetFile(tombstone, *model->project());
    ASSERT_EQ(QFileInfo(restored.filePath()).fileName(), QStringLiteral("clip_4.mov"));
    // A playback address carried over from before the removal would show the newer clip's
    // pictures, so it must be worked out again for the new name.
    EXPECT_EQ(restored.webPlaybackURL()->toLocalFile(), restored.filePath()) << "clip_4.mov has no proxy of its own yet";
    EXPECT_EQ(restored.fullResolutionPlaybackURL()->toLocalFile(), restored.filePath());
    // The mark comes back with the file, since it is in the assets folder again.
    EXPECT_TRUE(restored.runtimeCheckpointState.finalized);
}

TEST_F(EditorFixture, KeepingTheWorkspaceFileStillTombstonesTheRecord)
{
    // The second argument decides about the file alone: with false it stays in place, and the
    // record moves to the deleted assets with its address unchanged.
    quorvel::testing::runTask(model->removeAsset(clip, false));
    EXPECT_TRUE(QFileInfo::exists(clip.filePath()));
    EXPECT_EQ(model->project()->deletedAssets.value(clip.assetKey).fileURL, clip.fileURL);
}

TEST_F(EditorFixture, AnInternalFileIsDeletedOnlyInsideThisProjectsOwnFolders)
{
    quorvel::testing::ScratchDir elsewhere;
    const AssetModel outside = asset(elsewhere.filePath(QStringLiteral("overlay.mov")), true);
    writeEditorFile(outside.filePath());
    // This file has the same name as the one outside, so the two expected log lines about
    // overlay.mov belong to different assets: one deleted, one refused.
    const AssetModel inside = asset(AppDataPaths::internalAssetsDirectory(project.id) + QStringLiteral("/overlay.mov"), true);
    writeEditorFile(inside.filePath());
    // An internal folder as well, but under a random project id: being internal is not enough, the
    // folder must belong to the open project.
    const AssetModel otherProject = asset(AppDataPaths::internalAssetsDirectory(QUuid::createUuid()) + QStringLiteral("/o.mov"), true);
    writeEditorFile(otherProject.filePath());
    // A link in this project's folder that points out of it: the link goes, never its target.
    const QString link = AppDataPaths::internalAssetsDirectory(project.id) + QStringLiteral("/link.mov");
    ASSERT_TRUE(QFile::link(outside.filePath(), link));
    AssetModel linked = asset(link, true);

    // A folder where the file was: it cannot be deleted as a file, and the warning says why.
    const AssetModel folder = asset(AppDataPaths::internalAssetsDirectory(project.id) + QStringLiteral("/held.mov"), true);
    // Writing a file below held.mov makes held.mov itself a folder, which gives the "Is a
    // directory" case.
    writeEditorFile(folder.filePath() + QStringLiteral("/inner"));

    // Without the debug switch a file left in place is not mentioned.
    quorvel::testing::runTask(model->removeAsset(outside, true));
    EXPECT_FALSE(quorvel::testing::loggedText().contains(QStringLiteral("internal file"))) << quorvel::testing::loggedText().toStdString();

    // The override ends with the scope, so the debug switch does not reach other tests.
    const LaunchEnvironment::ScopedOverride debug({QStringLiteral("Quorvel"), QStringLiteral("--log-debug-project-state")},
                                                  std::nullopt);
    for (const AssetModel &a : {outside, inside, otherProject, linked, folder})
        quorvel::testing::runTask(model->removeAsset(a, true));
    const QString log = quorvel::testing::loggedText();
    EXPECT_TRUE(log.contains(QStringLiteral("🗑️ Deleted internal file: overlay.mov"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("removeAsset could not delete internal file: The file “held.mov” could not be "
                                            "removed: Is a directory.")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("removeAsset could not delete internal file: The file “overlay.mov” could not be "
                                            "removed: Operation not permitted.")))
        << log.toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder.filePath() + QStringLiteral("/inner")));
    EXPECT_TRUE(QFileInfo::exists(outside.filePath()));
    EXPECT_TRUE(QFileInfo::exists(otherProject.filePath()));
    EXPECT_FALSE(QFileInfo::exists(inside.filePath()));
    // Asked with isSymLink because exists follows a link and would answer for the target, which is
    // meant to stay.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    // Six removals leave five records: outside was removed twice, and deletedAssets holds one
    // entry for each key.
    EXPECT_EQ(model->project()->deletedAssets.size(), 5);
}

TEST_F(EditorFixture, WithAnEditorTheSegmentsGoAsOneUndoableEdit)
{
    EditorStore store;
    attach(store);
    quorvel::testing::runTask(model->removeAsset(clip, true));
    for (const TrackRowModel &track : store.tracks())
        for (const SegmentModel &segment : track.segments)
            EXPECT_NE(segment.assetKey, clip.assetKey);
    // Asserted because the next line takes the last element, which an empty list does not have.
    ASSERT_FALSE(store.history().editorHistory().undoStack().isEmpty());
    EXPECT_EQ(store.history().editorHistory().undoStack().last().label, assetDeletionActionLabel);
    // Nothing here edits the draft by hand, so the empty result shows that the editor's change was
    // carried over into the model.
    EXPECT_EQ(model->segmentsUsingAsset(clip.assetKey), QList<QUuid>{}) << "the draft follows the editor";
}

// An undo made while a save is being written is newer than what the write took: the project the
// save hands back keeps the undo, at the undo's time, so the page never reloads the older timeline.
TEST_F(EditorFixture, AnUndoMadeWhileASaveIsWrittenOutlivesTheSave)
{
    EditorStore store;
    store.project().setProjectHost(model);
    attach(store);
    // Autosave is off so that the held write is the one this test asks for.
    model->autosave().setAutosaveEnabled(false);
    setTitleFontSize(store, 80);
    saver.holdWrites = true;
    (void)model->saving().saveCurrentProject();
    // Once one write is held it has already taken the draft with size 80 and has not finished.
    // This is the moment in which the undo has to happen.
    ASSERT_TRUE(processEventsUntil([&] { return saver.held.size() == 1; }, 2s));

    store.history().undo();
    // The undo runs on the next turn and brings the draft along with the store.
    ASSERT_TRUE(processEventsUntil([&] { return store.segment(title.id)->fontSize != 80; }, 2s));
    // A copy, so it still holds the draft and the time of the undo when the save has changed the
    // model's project.
    const Project undone = *model->project();
    // The hold is lifted before the release, so a save that follows the first one is not caught as
    // well.
    saver.holdWrites = false;
    saver.releaseOne();
    ASSERT_TRUE(processEventsUntil([&] { return !saver.written.isEmpty() && !model->loading().saveInFlight(); }, 2s));
    EXPECT_EQ(titleFontSize(saver.written.at(0)), 80) << "the write took the edit";
    EXPECT_EQ(titleFontSize(*model->project()), titleFontSize(undone)) << "the undo stays";
    // An equal time shows that the finished save did not stamp the project again after the undo.
    EXPECT_EQ(model->project()->draft.modifiedAt, undone.draft.modifiedAt);
    EXPECT_EQ(titleFontSize(*store.project().currentProject()), titleFontSize(undone)) << "what the page reloads from";
}

// Two undos the editor runs in one turn change the draft twice within a millisecond (here on a
// clock that stands still): the project the store is handed is still two versions, the second
// last, so the page never reloads the first over the editor's timeline.
TEST_F(EditorFixture, TwoUndosWithinAMillisecondAreTwoVersionsOfTheProject)
{
    ProjectViewModel::Services services;
    services.saveWorkspaceTruth = saver.function();
    // Nothing moves this clock, so both undos read the same time and the order of the versions
    // cannot come from the clock alone.
    services.clock = std::make_shared<ManualClock>();
    model = std::make_shared<ProjectViewModel>(std::move(services));
    model->setCurrentProject(project);
    model->autosave().setAutosaveEnabled(false);
    EditorStore store;
    store.project().setProjectHost(model);
    attach(store);
    // May be an empty optional, since the fixture gives the title no size; the comparisons below
    // work either way.
    const std::optional<double> original = store.segment(title.id)->fontSize;
    setTitleFontSize(store, 80);
    setTitleFontSize(store, 90);

    // The sizes run from the original to 80 and then 90, so the first undo gives 80 and the second
    // the original. A store left at the first would still show 80.
    store.history().undo();
    store.history().undo();
    ASSERT_TRUE(processEventsUntil([&] { return store.segment(title.id)->fontSize == original; }, 2s));
    EXPECT_EQ(titleFontSize(*model->project()), original);
    EXPECT_TRUE(processEventsUntil([&] { return titleFontSize(*store.project().currentProject()) == original; }, 2s))
        << "the store's project stays at the first undo";
}

// Two agent edits that change the frame rate while a save is written are replayed once it is
// done: every write pairs a rate with its own frame duration, and the last keeps the later edit's
// 29.97 (30 and "1001/30000s") rather than plain 30.
TEST_F(EditorFixture, FrameRateEditsReplayedAfterASaveKeepTheirFrameDuration)
{
    EditorStore store;
    store.project().setProjectHost(model);
    attach(store);
    model->autosave().setAutosaveEnabled(false);
    // Both texts are made before the save is held and start from the same draft, so each differs
    // from it only in the frame rate and its duration.
    const auto agentYAML = [&](qint64 fps, std::optional<QString> frameDuration) {
        Draft draft = *model->currentDraftIncludingEditorState();
        draft.fps = fps;
        draft.frameDuration = frameDuration;
        const std::optional<QByteArray> yaml = YamlMerging::yamlData(draft, false);
        EXPECT_TRUE(yaml);
        return QString::fromUtf8(yaml.value_or(QByteArray()));
    };
    const QString toPAL = agentYAML(25, std::nullopt);
    const QString toNTSC = agentYAML(30, QStringLiteral("1001/30000s"));
    saver.holdWrites = true;
    (void)model->saving().saveCurrentProject();
    ASSERT_TRUE(processEventsUntil([&] { return saver.held.size() == 1; }, 2s));

    // An empty result means the text was accepted without an error. The first write is still held
    // at this point, so both edits have to wait for it.
    ASSERT_EQ(model->yamlMerging().applyYAMLToDraft(toPAL), std::nullopt);
    ASSERT_EQ(model->yamlMerging().applyYAMLToDraft(toNTSC), std::nullopt);
    saver.holdWrites = false;
    saver.releaseOne();
    // Three writes are expected: the held one and one for each replayed edit.
    ASSERT_TRUE(processEventsUntil([&] { return saver.written.size() == 3 && !model->loading().saveInFlight(); }, 5s));

    for (const Project &written : saver.written) {
        SCOPED_TRACE(written.draft.fps);
        // A duration of 1001/30000 s is 30000/1001, about 29.97 frames a second, which goes with
        // the whole number 30. Found next to 25 it would mean that parts of two edits were mixed.
        if (written.draft.frameDuration) {
            EXPECT_EQ(written.draft.fps, 30) << "1001/30000s is a frame of 29.97";
        }
    }
    for (const Project &seen : {saver.written.last(), *model->project()}) {
        EXPECT_EQ(seen.draft.fps, 30);
        EXPECT_EQ(seen.draft.frameDuration, QStringLiteral("1001/30000s"));
    }
}

TEST(ProjectViewModelContextTest, ActiveSegmentSummaryLines)
{
    SegmentModel plain;
    plain.id = QUuid(QStringLiteral("{0000000a-0000-0000-0000-000000000001}"));
    plain.type = AssetModelType::video;
    plain.trackName = QStringLiteral("Tab\there \"q\"");
    plain.targetStart = 1.5;
    plain.duration = 2;
    // So close to 1 that no speed line is expected. The 1.00001 used further down is far enough
    // away and is written as 1.000010.
    plain.speed = 1.0000005;
    EXPECT_EQ(AgentContextFiles::activeSegmentContextSummary(plain, {}),
              QStringLiteral("segment_id: 0000000A-0000-0000-0000-000000000001\ntype: video\n"
                             "track_name: \"Tab\\there \\\"q\\\"\"\ntarget_start: 1.500000\nduration: 2.000000\n"));

    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(QStringLiteral("/ws/assets/video/a.mov"));
    const AssetModel clip = AssetModel::make(fields);
    SegmentModel rich = plain;
    rich.speed = 1.00001;
    rich.sourceStart = 0.25;
    rich.sourceEnd = 4;
    rich.assetKey = clip.assetKey;
    rich.text = QStringLiteral("a\\b");
    rich.transform.scaleX = 2;
    rich.transform.alpha = 0.5;
    // Set explicitly and still absent from the expected lines, so a volume of 1 is not mentioned.
    rich.volume = 1;
    // The first five lines are skipped, since they are those of the plain segment checked above.
    // The expected text doubles the backslash and shortens the asset's path so that it starts at
    // assets.
    EXPECT_EQ(AgentContextFiles::activeSegmentContextSummary(rich, {clip}).section(QLatin1Char('\n'), 5),
              QStringLiteral("source_start: 0.250000\nsource_end: 4.000000\nspeed: 1.000010\n"
                             "asset_file: \"assets/video/a.mov\"\ntext: \"a\\\\b\"\nscale_x: 2.000000\nalpha: 0.500000\n"));
}

TEST_F(EditorFixture, PlayheadIsWrittenInEditModeOnlyWhileATerminalAgentWorks)
{
    StandardDefaults::setBool(QStringLiteral("FeatureFlags.UserSettings.terminalModeEnabled"), true);
    StandardDefaults::setString(QStringLiteral("FeatureFlags.UserSettings.terminalModeAgent"), QStringLiteral("shell"));
    EditorStore store;
    attach(store);
    const QString file = workspace + QStringLiteral("/playhead_time");
    model->agentContext().startEditorContextObservers();
    store.setPlayhead(3);
    // The file's absence means something only after the queue has run dry; otherwise the write
    // might just be late.
    contextWritesDone();
    EXPECT_FALSE(QFileInfo::exists(file)) << "a shell terminal gets no context";

    StandardDefaults::setString(QStringLiteral("FeatureFlags.UserSettings.terminalModeAgent"), QStringLiteral("codex"));
    // Started again after the agent setting has changed, before the steps that expect context
    // files.
    model->agentContext().startEditorContextObservers();
    // In playback mode the position 4 must not be written; only the 12.5 set in edit mode appears,
    // with six decimals.
    store.setCanvasMode(EditorStore::CanvasMode::playback);
    store.setPlayhead(4);
    contextWritesDone();
    EXPECT_FALSE(QFileInfo::exists(file));
    store.setCanvasMode(EditorStore::CanvasMode::edit);
    store.setPlayhead(12.5);
    EXPECT_TRUE(quorvel::testing::eventually([&] { return quorvel::testing::fileText(file) == QStringLiteral("12.500000"); }, 3s));

    store.selection().setSelectedTimelineElement(TimelineSelection::segment(clipSegment.id));
    EXPECT_TRUE(quorvel::testing::eventually(
        [&] { return quorvel::testing::fileText(workspace + QStringLiteral("/active_segment")).startsWith(QStringLiteral("segment_id: ")); }, 3s));
    store.selection().setSelectedTimelineElement(TimelineSelection::track(QUuid::createUuid()));
    // The size is also 0 for a file that does not exist, so this accepts an emptied file as well
    // as a removed one.
    EXPECT_TRUE(quorvel::testing::eventually([&] { return QFileInfo(workspace + QStringLiteral("/active_segment")).size() == 0; }, 3s));
    // The setting is stored outside the fixture, so it is switched off again for the tests that
    // follow.
    StandardDefaults::setBool(QStringLiteral("FeatureFlags.UserSettings.terminalModeEnabled"), false);
}

TEST_F(EditorFixture, TheEditedDraftIsTheEditorsOwnOverTheProjectsAssets)
{
    EditorStore store;
    attach(store);
    // Differs from the project's own size and rate, so each value below shows whether it came from
    // the editor or from the stored draft.
    store.setDraftSize(720, 1280, 24);
    const Draft edited = *model->currentDraftIncludingEditorState();
    EXPECT_EQ(edited.id, project.draft.id);
    EXPECT_EQ(edited.width, 720);
    EXPECT_EQ(edited.fps, 24);
    // Clip and title both start at 0 and last 2 s, so the timeline ends at 2.
    EXPECT_EQ(edited.duration, 2) << "the editor's timeline ends with its clips";
    EXPECT_EQ(edited.timeline.assets.size(), 1);

    // While this is set the editor is left out and the stored draft is returned. It is taken back
    // before the next case, which needs the editor again.
    model->saving().setSkipEditorSync(true);
    EXPECT_EQ(model->currentDraftIncludingEditorState()->width, project.draft.width) << "the stored draft, as loaded";
    model->saving().setSkipEditorSync(false);
    model->setCurrentProject(std::nullopt);
    const std::optional<Draft> alone = model->currentDraftIncludingEditorState();
    ASSERT_TRUE(alone) << "without a project the editor's draft stands alone";
    EXPECT_EQ(alone->fps, 24);
    // With neither a project nor an editor there is no draft to return.
    model->attachEditorStore(nullptr);
    EXPECT_FALSE(model->currentDraftIncludingEditorState());
}

TEST_F(EditorFixture, AgentYAMLReachesTheProjectAndTheEditorThroughTheViewModel)
{
    EditorStore store;
    attach(store);
    // Taken before the user's edit, this is the common starting point of the merge. The agent's
    // text differs from it in the title's words and the editor in the title's size, so neither
    // change covers the other.
    const Draft base = *model->currentDraftIncludingEditorState();
    std::optional<QByteArray> baseYAML = YamlMerging::yamlData(base, false);
    ASSERT_TRUE(baseYAML);
    QString agent = QString::fromUtf8(*baseYAML);
    // A replace that finds nothing changes nothing and says nothing, so the words are confirmed to
    // be there first.
    ASSERT_TRUE(agent.contains(QStringLiteral("text: Titles")));
    agent.replace(QStringLiteral("text: Titles"), QStringLiteral("text: Agent title"));
    // The user enlarges the title while the agent rewrites it: diff3 keeps both edits.
    store.perform(QStringLiteral("Font"), {title.id}, {},
                  [&](EditorTransaction &t) { t.updateSegment(title.id, [](SegmentModel &s) { s.fontSize = 80; }); });

    const YamlApplicationResult result =
        quorvel::testing::runTask(model->yamlMerging().applyAIGeneratedYAML(agent, base, false, true));
    ASSERT_EQ(result.kind, YamlApplicationResult::Kind::success) << result.errorMessage.toStdString();
    QStringList texts;
    std::optional<double> fontSize;
    // Every text segment is collected, so a merge that added a second title instead of changing
    // the first would give two entries.
    for (const TrackRowModel &track : model->project()->draft.timeline.tracks)
        for (const SegmentModel &segment : track.segments)
            if (segment.text) {
                texts << *segment.text;
                fontSize = segment.fontSize;
            }
    EXPECT_EQ(texts, QStringList{QStringLiteral("Agent title")});
    EXPECT_EQ(fontSize, 80);
    EXPECT_EQ(model->project()->draft.timeline.assets.size(), 1);
    EXPECT_FALSE(store.isApplyingYAML());
    ASSERT_TRUE(processEventsUntil([&] { return !saver.written.isEmpty() && !model->loading().saveInFlight(); }, 5s));
    // Any of the recorded writes may be the one that carries the agent's words, so all of them are
    // searched.
    bool savedAgentText = false;
    for (const Project &written : saver.written)
        for (const TrackRowModel &track : written.draft.timeline.tracks)
            for (const SegmentModel &segment : track.segments)
                savedAgentText |= segment.text == QStringLiteral("Agent title");
    EXPECT_TRUE(savedAgentText);
    EXPECT_TRUE(quorvel::testing::eventually(
        [&] { return quorvel::testing::fileText(workspace + QStringLiteral("/.current_spec.yaml")).contains(QStringLiteral("Agent title")); }, 5s))
        << "the recorded edit reaches the workspace YAML";
}

// The frames read around the playhead come from the snapshot the project's manager holds for the
// clip, and from the clip's own file once that snapshot is gone.
TEST_F(EditorFixture, FramePrewarmReadsTheClipsSnapshotWhileTheManagerHoldsOne)
{
    model->mutateCurrentProject([&](Project &open) {
        for (AssetModel &asset : open.draft.timeline.assets)
            asset.workspaceContentMD5 = QStringLiteral("abc");
    });
    EditorStore store;
    attach(store);
    // Lies inside the clip, which runs from 0 to 2 s, so there is a clip under the playhead to
    // read frames for.
    store.setPlayhead(0.5);
    const auto manager = std::make_shared<AssetSnapshotManager>(project.id);
    model->setSnapshotManager(manager);
    const QString snapshot = manager->snapshotDirectory() + QStringLiteral("/clip-snapshot.mov");
    writeEditorFile(snapshot);
    manager->retainSnapshot(clip.assetKey, snapshot);

    // Asks the store anew on each call, so the second use shows the state after the snapshot was
    // removed and not a list kept from before.
    const auto prewarmPaths = [&] {
        QStringList paths;
        for (const PlaybackState::FramePrewarmRequest &request : store.playback().framePrewarmRequests())
            paths.append(request.path);
        return paths;
    };
    EXPECT_EQ(model->assetSnapshotURL(clip.assetKey), QUrl::fromLocalFile(snapshot));
    EXPECT_EQ(prewarmPaths(), QStringList{snapshot});
    // Taking the snapshot out of the manager is enough: without any step on the model or the
    // store, the next request must name the clip's own file.
    manager->removeSnapshot(clip.assetKey);
    EXPECT_EQ(model->assetSnapshotURL(clip.assetKey), std::nullopt);
    EXPECT_EQ(prewarmPaths(), QStringList{clip.filePath()});
}
