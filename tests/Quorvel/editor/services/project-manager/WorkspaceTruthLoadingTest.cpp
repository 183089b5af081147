/*
 * Reads projects back from their workspace truth, the metadata record together with
 * .current_spec.yaml, and scans and counts the media beside them. The tests mostly write those
 * files by hand with writeTruth and textSteps, run a load and compare the project, the error or
 * the log. Loading for the picker passes over broken projects and sums them up in one warning,
 * while loading a project by its id fails with an error. The large-project test also saves, and
 * for that it hands over a base made from the digest last known for the YAML.
 */
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"

#include "Quorvel/editor/document/project-yaml/CurrentYAMLStateSerializerService.h"
#include "Quorvel/editor/document/project-yaml/ProjectFileBase.h"
#include "shared/runtimes/WorkspaceAssetIdentity.h"
#include "shared/workspace/ProjectWorkspaceMetadata.h"
#include "tests/Quorvel/editor/services/project-manager/ProjectManagerTestSupport.h"

#include <algorithm>

using namespace quorvel;
using quorvel::testing::ProjectManagerFixture;
using quorvel::testing::runTask;
using quorvel::testing::taskError;

namespace {

// Truth is written here without the saving code, so a load test doesn't depend on it and can also
// produce files that a save would not write, such as broken YAML.
class WorkspaceTruthLoadingTest : public ProjectManagerFixture {
protected:
    // Writes the two truth files of a project by hand: the record of `project`, and `yaml`.
    static void writeTruth(const Project &project, const QString &yaml)
    {
        // The folder name and the id inside the record both come from project.id. They have to
        // agree: the picker skips a workspace whose record belongs to another project.
        const QString workspace = workspaceOf(project.id);
        QDir().mkpath(workspace);
        ProjectWorkspaceMetadata::of(project).write(workspace);
        writeFile(workspace + QStringLiteral("/.current_spec.yaml"), yaml.toUtf8());
    }
    // The default time is evaluated at each call, not once, so projects made one after another
    // without a time don't share one fixed value.
    static Project named(const QString &name, const QDateTime &modifiedAt = QDateTime::currentDateTimeUtc())
    {
        Project project = Project::newEmpty(name);
        project.modifiedAt = modifiedAt;
        return project;
    }
    // `draft` is pasted in unchanged below the height, so it needs its own two-space indent and
    // closing line break, as in "  duration: 10\n". With no spans the text says "steps: []",
    // because a bare "steps:" would be a null in YAML and not an empty list.
    static QString textSteps(const QList<std::pair<double, double>> &spans, const QString &draft = {})
    {
        QString yaml = QStringLiteral("draft:\n  width: 720\n  height: 1280\n") + draft
            + (spans.isEmpty() ? QStringLiteral("steps: []\n") : QStringLiteral("steps:\n"));
        // Numbers come out in short form: the span {3, 4.5} gives "start: 3" and "end: 4.5".
        for (const auto &[start, end] : spans)
            yaml += QStringLiteral("- add_text:\n    text: hi\n    start: %1\n    end: %2\n").arg(start).arg(end);
        return yaml;
    }
};

} // namespace

TEST_F(WorkspaceTruthLoadingTest, PickerListsLoadableProjectsNewestFirstAndSummarisesTheRest)
{
    ProjectManagerService manager = service();
    // The older project is also written first, so the newest-first result can't come from the
    // order in which the files were made.
    const Project older = named(QStringLiteral("Older"), QDateTime::currentDateTimeUtc().addDays(-2));
    const Project newer = named(QStringLiteral("Newer"), QDateTime::currentDateTimeUtc().addDays(-1));
    writeTruth(older, textSteps({{0, 1}}));
    writeTruth(newer, textSteps({{0, 1}}));
    // An envelope beside a workspace is one candidate; names that are no UUID are ignored.
    writeFile(dataRoot() + QStringLiteral("/Projects/") + uuidText(newer.id) + QStringLiteral(".json"), "{}");
    // Neither "notes" nor "scratch" parses as a UUID. If they were taken as candidates, the total
    // of 5 in the warning below would be higher.
    writeFile(dataRoot() + QStringLiteral("/Projects/notes.json"), "{}");
    QDir().mkpath(dataRoot() + QStringLiteral("/Workspaces/scratch"));

    // Three broken ones: only an envelope, a record without its YAML, a record of another project.
    const QUuid envelopeOnly = QUuid::createUuid();
    // An envelope in Projects makes its id a candidate even without a workspace, so this one is
    // counted and then skipped.
    writeFile(dataRoot() + QStringLiteral("/Projects/") + uuidText(envelopeOnly) + QStringLiteral(".json"), "{}");
    const Project recordOnly = named(QStringLiteral("Record only"));
    QDir().mkpath(workspaceOf(recordOnly.id));
    ProjectWorkspaceMetadata::of(recordOnly).write(workspaceOf(recordOnly.id));
    const QUuid foreignFolder = QUuid::createUuid();
    const Project foreign = named(QStringLiteral("Foreign"));
    QDir().mkpath(workspaceOf(foreignFolder));
    // Record and YAML are both present here; what makes the truth incomplete is that the record
    // carries another id than the folder.
    ProjectWorkspaceMetadata::of(foreign).write(workspaceOf(foreignFolder));
    writeFile(workspaceOf(foreignFolder) + QStringLiteral("/.current_spec.yaml"), textSteps({}).toUtf8());

    const QList<Project> projects = runTask(manager.loadPickerProjects());

    ASSERT_EQ(projects.size(), 2);
    EXPECT_EQ(projects[0].id, newer.id);
    EXPECT_EQ(projects[1].id, older.id);
    EXPECT_FALSE(QFileInfo::exists(workspaceOf(envelopeOnly))); // checking makes no folder

    // The ids are random, so which one the warning names first changes with each run. Sorting by
    // the text form, as the log does, makes the expected message predictable.
    QList<QUuid> skipped{envelopeOnly, recordOnly.id, foreignFolder};
    std::sort(skipped.begin(), skipped.end(), [](const QUuid &a, const QUuid &b) { return uuidText(a) < uuidText(b); });
    QStringList reasons;
    for (const QUuid &id : skipped)
        reasons.append(QStringLiteral("Workspace truth is incomplete for project %1.").arg(uuidText(id)));
    reasons.sort();
    // Five candidates are two loaded and three skipped; the newer project counts once although it
    // has both an envelope and a workspace. Each reason contains its own id, which makes three
    // distinct ones.
    EXPECT_EQ(logMessages(QStringLiteral("WARN"), QStringLiteral("ProjectPersistence")),
              QStringList{QStringLiteral("Skipped 3 of 5 project(s) during picker load (3 distinct reason(s)). First "
                                         "skipped=%1. Reasons: %2")
                              .arg(uuidText(skipped.first()), reasons.join(QStringLiteral(" | ")))});
    EXPECT_TRUE(progressLines().contains(QStringLiteral("✓ Loaded 2 project(s) from workspace truth")));
}

TEST_F(WorkspaceTruthLoadingTest, AnEmptyDataRootListsNothingWithoutWarning)
{
    EXPECT_TRUE(runTask(service().loadPickerProjects()).isEmpty());
    EXPECT_TRUE(logMessages(QStringLiteral("WARN"), QStringLiteral("ProjectPersistence")).isEmpty());
    // Unlike the lines about the workspace layout, this one appears without the debug switch, and
    // also when nothing was found.
    EXPECT_EQ(progressLines(), QStringList{QStringLiteral("✓ Loaded 0 project(s) from workspace truth")});
}

TEST_F(WorkspaceTruthLoadingTest, IdenticalReasonsCountOnce)
{
    // Two ids with the same broken text: the bracket is never closed, so parsing fails alike for
    // both. This reason doesn't contain the project id, so the two fall together into one.
    for (int index = 0; index < 2; ++index) {
        const Project project = named(QStringLiteral("Broken"));
        writeTruth(project, QStringLiteral("steps: [unclosed"));
    }
    EXPECT_TRUE(runTask(service().loadPickerProjects()).isEmpty());
    const QStringList warnings = logMessages(QStringLiteral("WARN"), QStringLiteral("ProjectPersistence"));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("Skipped 2 of 2 project(s) during picker load (1 distinct reason(s)).")))
        << warnings[0].toStdString();
    EXPECT_EQ(warnings[0].count(QStringLiteral("Invalid YAML structure")), 1);
}

TEST_F(WorkspaceTruthLoadingTest, PickerProjectCarriesCountsAndTheEstimatedLength)
{
    // The slug is set to something the name would not give, so "new-name" below shows that the
    // load derives it from the name and doesn't keep the stored one.
    Project project = named(QStringLiteral("New Name"));
    project.slug = QStringLiteral("old-name");
    writeTruth(project, textSteps({{0, 1}, {1, 2}, {2, 3}, {3, 4.5}}));
    // Every visible entry of a kind folder counts, whatever it is; hidden ones do not.
    writeFile(workspaceOf(project.id) + QStringLiteral("/assets/video/a.mp4"));
    writeFile(workspaceOf(project.id) + QStringLiteral("/assets/video/notes.txt"));
    writeFile(workspaceOf(project.id) + QStringLiteral("/assets/image/.hidden.png"));

    const Project loaded = ProjectManagerService::loadMetadataOnlyProject(project.id);

    EXPECT_EQ(loaded.slug, QStringLiteral("new-name"));
    EXPECT_EQ(loaded.draft.width, 720);
    // The YAML sets no frame rate, so this is the default.
    EXPECT_EQ(loaded.draft.fps, 30);
    // The length is the end of the last step, 4.5, and not the sum of the placeholder segments
    // checked below, which would be 4.
    EXPECT_DOUBLE_EQ(loaded.draft.duration, 4.5);
    // The two are a.mp4 and notes.txt. They are counted, not examined, so a text file yields an
    // asset as well.
    EXPECT_EQ(loaded.draft.timeline.assets.size(), 2);
    const QList<SegmentModel> segments = TrackRowModel::allSegmentsSorted(loaded.draft.timeline.tracks);
    ASSERT_EQ(segments.size(), 4);
    // The picker's segments stand for the number of steps, not for their times: they follow each
    // other in whole seconds, and the last one lasts 1 although its step runs from 3 to 4.5.
    for (int index = 0; index < 4; ++index) {
        EXPECT_DOUBLE_EQ(segments[index].targetStart, index);
        EXPECT_DOUBLE_EQ(segments[index].duration, 1);
        EXPECT_EQ(segments[index].trackName, QStringLiteral("main"));
    }
    EXPECT_EQ(loaded.chatThread.id, project.chatThread.id);
    // Compared in whole seconds, so losing the milliseconds on the way through the record doesn't
    // fail the test.
    EXPECT_EQ(loaded.modifiedAt.toSecsSinceEpoch(), project.modifiedAt.toSecsSinceEpoch());
}

TEST_F(WorkspaceTruthLoadingTest, FullLoadTakesTheLaterOfTheSettingsDurationAndTheLastClip)
{
    struct Case {
        const char *name;
        QList<std::pair<double, double>> spans;
        double expected;
    };
    // The settings say 10 in both cases. A clip ending at 12 raises the length to 12; without
    // clips the 10 stands.
    const Case cases[] = {{"clips end after the settings", {{0, 12}}, 12}, {"no clips", {}, 10}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Project project = named(QStringLiteral("Durations"));
        writeTruth(project, textSteps(c.spans, QStringLiteral("  duration: 10\n")));
        const Project loaded = runTask(service().loadProject(project.id, false, std::nullopt));
        EXPECT_DOUBLE_EQ(loaded.draft.duration, c.expected);
        EXPECT_EQ(loaded.draft.height, 1280);
        // Has to hold before the next line, which dereferences the optional order.
        ASSERT_TRUE(loaded.draft.yamlOrder);
        EXPECT_EQ(loaded.draft.yamlOrder->topLevelKeys, (QStringList{QStringLiteral("draft"), QStringLiteral("steps")}));
    }
}

// A project's YAML is read whatever its size while the machine can hold it: 70 MB of it loads for
// the picker and the editor, keeps its steps from an empty timeline written over it, and saves
// again as the file this editor read.
TEST_F(WorkspaceTruthLoadingTest, ALargeProjectLoadsAndSavesAgain)
{
    ProjectManagerService manager = service();
    const Project project = named(QStringLiteral("Long"));
    writeTruth(project, textSteps({{0, 3}}));
    const QString yaml = workspaceOf(project.id) + QStringLiteral("/.current_spec.yaml");
    // One YAML comment of 70 << 20, that is 73,400,320, characters makes the file large without
    // adding content, so exactly one step is still expected.
    writeFile(yaml, quorvel::testing::fileBytes(yaml) + "# " + QByteArray(70 << 20, 'n') + "\n");

    EXPECT_EQ(runTask(manager.loadProject(project.id, true, std::nullopt)).draft.timeline.segmentCount(), 1);
    const Project loaded = runTask(manager.loadProject(project.id, false, std::nullopt));
    EXPECT_EQ(loaded.draft.timeline.segmentCount(), 1);
    // Makes a new base at each call, from the digest known at that moment, so the second save
    // doesn't reuse the one given to the refused save.
    const auto base = [&] { return std::make_shared<ProjectFileBase>(ProjectManagerService::lastKnownYAMLDigest(project.id)); };

    Project emptied = loaded;
    emptied.draft.timeline.tracks.clear();
    // The refusal has to come before the file is touched; that it still exceeds 70 MiB shows the
    // long comment is there.
    EXPECT_TRUE(taskError<CurrentYAMLStateSerializerService::SerializationError>(
        manager.saveWorkspaceTruth(emptied, nullptr, {}, base())));
    EXPECT_GT(QFileInfo(yaml).size(), 70 << 20);

    runTask(manager.saveWorkspaceTruth(loaded, nullptr, {}, base()));
    // The document is written from the project, which doesn't hold the padding comment, so the
    // file shrinks to below 1 MiB. The step itself has to survive, as the last load checks.
    EXPECT_LT(QFileInfo(yaml).size(), 1 << 20);
    EXPECT_EQ(runTask(manager.loadProject(project.id, false, std::nullopt)).draft.timeline.segmentCount(), 1);
}

TEST_F(WorkspaceTruthLoadingTest, IncompleteTruthIsRefusedWithTheProjectID)
{
    const Project project = named(QStringLiteral("Half"));
    QDir().mkpath(workspaceOf(project.id));
    ProjectWorkspaceMetadata::of(project).write(workspaceOf(project.id));
    // Both ways of loading must refuse alike: the record exists, the YAML doesn't. The cheaper
    // picker load may not make do with the record.
    for (const bool metadataOnly : {true, false}) {
        const auto error = taskError<ProjectManagerService::PersistenceError>(
            service().loadProject(project.id, metadataOnly, std::nullopt));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->description(), QStringLiteral("Workspace truth is incomplete for project ") + uuidText(project.id)
                                            + QStringLiteral("."));
    }
}

TEST_F(WorkspaceTruthLoadingTest, ScanTakesTheRegularFilesEachFolderAccepts)
{
    const QUuid id = QUuid::createUuid();
    // Ends in a slash, so that cutting this prefix off a file path leaves a relative one such as
    // "video/a.mp4".
    const QString assets = workspaceOf(id) + QStringLiteral("/assets/");
    const QString outside = writeFile(dataRoot() + QStringLiteral("/elsewhere/secret.mp4"));
    for (const char *file : {"video/a.mp4", "video/b.gif", "video/notes.txt", "video/.hidden.mp4", "audio/voice.MP3",
                             "image/p.webp", "sticker/g.gif", "sticker/m.mov", "other/s.webp", "other/m.mov",
                             "other/x.txt", "video/sub/deep.mp4"})
        writeFile(assets + QLatin1String(file));
    // The name would be accepted in this folder, so what keeps it out of the scan is that it's a
    // link and not a regular file.
    makeLink(assets + QStringLiteral("video/link.mp4"), outside);

    const ProjectManagerService::ScannedAssets scanned = runTask(service().scanWorkspaceAssets(id));

    QStringList found;
    for (const AssetModel &asset : scanned.media) {
        const QString relative = asset.filePath().mid(assets.size());
        found.append(relative + QLatin1Char('=') + toRaw(asset.type));
        // The asset id depends on whether the volume tells "A" from "a", so the volume is asked
        // instead of assuming one answer for each platform.
        const bool caseSensitive = WorkspaceAssetIdentity::volumeSupportsCaseSensitiveNames(assets);
        EXPECT_EQ(asset.assetKey, WorkspaceAssetIdentity::assetID(id, relative, caseSensitive)) << relative.toStdString();
        EXPECT_EQ(asset.importMethod, AssetModel::ImportMethod::workspace);
    }
    // Folders come in a fixed order, names sorted within them. The folder decides the type first:
    // a mov is a sticker in "sticker" but a video in "other", and a webp is an image in "image"
    // but a sticker in "other". The gif in "video", the text files, the hidden file and the one in
    // "sub" drop out.
    EXPECT_EQ(found, (QStringList{"video/a.mp4=video", "audio/voice.MP3=audio", "image/p.webp=image",
                                  "sticker/g.gif=sticker", "sticker/m.mov=sticker", "other/m.mov=video",
                                  "other/s.webp=sticker"}));
    EXPECT_FALSE(pipeline->requests.contains(assets + QStringLiteral("video/link.mp4")));
    EXPECT_TRUE(scanned.captionOverlays.isEmpty());
    // The count takes every visible entry: the link, the folder and the text file too.
    EXPECT_EQ(ProjectManagerService::countWorkspaceAssetFiles(id), 12);
}

TEST_F(WorkspaceTruthLoadingTest, TheCountOfAWorkspaceWithSomeKindFoldersMissingIsQuiet)
{
    const QUuid id = QUuid::createUuid();
    writeFile(workspaceOf(id) + QStringLiteral("/assets/video/a.mp4"));
    writeFile(workspaceOf(id) + QStringLiteral("/assets/other/b.png"));
    // Audio, image and sticker don't exist here. They add nothing, and a missing folder is a
    // normal state that isn't logged.
    EXPECT_EQ(ProjectManagerService::countWorkspaceAssetFiles(id), 2);
    EXPECT_FALSE(quorvel::testing::loggedText().contains(QStringLiteral("contentsOfDirectory failed")))
        << quorvel::testing::loggedText().toStdString();
    // A kind "folder" that is a file cannot be listed, and says so.
    writeFile(workspaceOf(id) + QStringLiteral("/assets/audio"));
    // The blocked kind adds 0 and the remaining folders are still counted, so the result stays at
    // 2.
    EXPECT_EQ(ProjectManagerService::countWorkspaceAssetFiles(id), 2);
    EXPECT_TRUE(quorvel::testing::loggedText().contains(QStringLiteral("contentsOfDirectory failed for audio: ")));
}

TEST_F(WorkspaceTruthLoadingTest, ScanningMediaWithoutAPipelineFailsClearly)
{
    const QUuid id = QUuid::createUuid();
    writeFile(workspaceOf(id) + QStringLiteral("/assets/video/a.mp4"));
    // Built by hand, since the fixture's service() comes with a pipeline. Constructing the manager
    // without one succeeds; the failure comes when the scan has media to load.
    ProjectManagerService manager{ProjectManagerService::Dependencies{}};
    const auto error = taskError<std::runtime_error>(manager.scanWorkspaceAssets(id));
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->what(), "Workspace media cannot be loaded: the asset ingestion pipeline is not available.");
}
