/*
 * Opens a workspace from hand-written YAML and checks what one editing session, a save and a
 * second session make of it. SetUp saves an empty project to get an id and a folder, then writes
 * its own YAML there. openInEditor loads that id through the fixture's manager with a store
 * attached, while reopenedInADefaultViewModel loads it again through a separate view model, so the
 * two meet only in what was saved. Saves may finish in the background, so reads of the file and
 * the teardown wait for them.
 */
#include "ProjectViewModelTestKit.h"

#include "Quorvel/editor/document/project-yaml/CurrentYAMLStateSerializerService.h"
#include "Quorvel/editor/services/asset-ingest/WorkspaceAssetWatcher.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "Quorvel/editor/services/upload/MediaAssetIngestionPipeline.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "shared/config/AppDataPaths.h"
#include "shared/config/FeatureFlags.h"
#include "tests/shared/media/MediaTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace std::chrono_literals;
using quorvel::testing::processEventsUntil;
using quorvel::testing::runTask;

namespace {

// A workspace whose hand-written YAML names a clip file that is not on disk, opened the way the
// editor opens a project: the real project manager and ingestion pipeline, a store attached.
class MissingMediaTest : public ::testing::Test {
protected:
    std::shared_ptr<ProjectManagerService> manager = std::make_shared<ProjectManagerService>(
        ProjectManagerService::Dependencies{std::make_shared<MediaAssetIngestionPipeline>(), nullptr, [](const QString &) {}});
    Project saved;
    QString clipPath;

    void SetUp() override
    {
        // The save comes first because the project it returns carries the id that fixes every path
        // used below. Later code reads nothing but that id from saved; the project's content comes
        // from the YAML.
        saved = runTask(manager->saveWorkspaceTruth(Project::newEmpty(QStringLiteral("Missing"))));
        clipPath = AppDataPaths::assetsDirectory(saved.id) + QStringLiteral("/video/take.mp4");
        // The entry take names the same file as clipPath, and nothing creates that file until a
        // test does. The text step needs no media, so the video step is the one affected.
        writeYAML("draft: {width: 640, height: 360, fps: 30}\n"
                  "assets:\n"
                  "  take: assets/video/take.mp4\n"
                  "steps:\n"
                  "  - add_video: {resource: $assets.take, start: 0, end: 2, target_start: 0}\n"
                  "  - add_text: {text: Hello, target_start: 0, duration: 1}\n");
    }
    void TearDown() override { EXPECT_TRUE(ProjectManagerService::waitForBackgroundWrites(30s)); }

    QString yamlPath() const
    {
        return AppDataPaths::workspaceDirectory(saved.id) + QLatin1Char('/') + CurrentYAMLStateSerializerService::currentFileName;
    }
    void writeYAML(const QByteArray &text) const
    {
        // Owner write access is granted first so that the open below also works on a file left
        // read-only. The result is ignored, because with no file there yet the call fails and the
        // open creates one.
        QFile::setPermissions(yamlPath(), QFile::ReadOwner | QFile::WriteOwner);
        QFile file(yamlPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    QString yamlOnDisk() const
    {
        // Without this wait the read could catch the file before a running save has reached it. A
        // file that cannot be opened gives an empty string, on which the checks for expected text
        // fail.
        EXPECT_TRUE(ProjectManagerService::waitForBackgroundWrites(30s));
        QFile file(yamlPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The project opened as the editor opens it, into a store.
    std::shared_ptr<ProjectViewModel> openInEditor(EditorStore &store) const
    {
        ProjectViewModel::Services services;
        services.projectManager = manager;
        const auto model = std::make_shared<ProjectViewModel>(std::move(services));
        // The store is attached before the load, so a test sees in it what the load itself brings.
        model->attachEditorStore(&store);
        runTask(model->loading().loadProject(saved.id));
        // ASSERT_TRUE cannot be used in a function that returns a value, so this only records the
        // failure and the tests assert the project again before using it.
        EXPECT_TRUE(model->project());
        return model;
    }
    // The project as a new session of the editor reads it, through a default view model.
    Project reopenedInADefaultViewModel() const
    {
        const auto fresh = std::make_shared<ProjectViewModel>(ProjectViewModel::Services{});
        // The override is process-wide, so it covers this one load and is reset straight after it.
        FeatureFlags::setHeadlessOverride(true);
        runTask(fresh->loading().loadProject(saved.id));
        FeatureFlags::setHeadlessOverride(std::nullopt);
        EXPECT_TRUE(fresh->project());
        // If the load failed, value_or avoids reading an empty optional; the caller then gets an
        // empty project with no clip in it.
        const Project project = fresh->project().value_or(Project::newEmpty(QString()));
        runTask(fresh->loading().clearCurrentProject());
        return project;
    }
    // Takes the first video segment in track order, or nullopt when there is none. The YAML of
    // SetUp holds one video step, so the first is the clip in question.
    static std::optional<SegmentModel> videoClip(const QList<TrackRowModel> &tracks)
    {
        for (const TrackRowModel &track : tracks)
            for (const SegmentModel &segment : track.segments)
                if (segment.type == AssetModelType::video)
                    return segment;
        return std::nullopt;
    }
};

TEST_F(MissingMediaTest, AMissingClipKeepsItsReferenceInEverySaveIsNamedOnceAndLinksAgainWhenItsFileReturns)
{
    EditorStore store;
    const auto model = openInEditor(store);
    ASSERT_TRUE(model->project());
    // The set may still be empty when the load returns, so the event loop has to turn until the
    // missing file has been noticed.
    ASSERT_TRUE(processEventsUntil([&] { return !model->assets().missingAssetKeys().isEmpty(); }, 30s));

    // The clip keeps its asset; the store knows it is missing, and the user is told its name once.
    const std::optional<SegmentModel> clip = videoClip(store.tracks());
    ASSERT_TRUE(clip);
    ASSERT_TRUE(clip->assetKey);
    EXPECT_EQ(model->assets().missingAssetKeys(), QSet<QUuid>{*clip->assetKey});
    EXPECT_EQ(store.assetList().missingAssetKeys(), model->assets().missingAssetKeys());
    ASSERT_TRUE(store.toasts().request());
    EXPECT_EQ(store.toasts().request()->message, QStringLiteral("Media file missing: take.mp4"));
    // Emptied here so that a request seen after the later scan can only be a new announcement.
    store.toasts().clear();

    // Any edit, saved: the save succeeds, and the reference and its asset entry are both in the file.
    (void)runTask(model->mutateCurrentProjectAndSave([](Project &p) { p.draft.name = QStringLiteral("Edited"); }));
    EXPECT_FALSE(model->errors().error()) << "a missing file never fails the save";
    runTask(model->opening().workspaceAssetWatcher().scanNow());
    EXPECT_FALSE(store.toasts().request()) << "a file still missing is not announced again";
    const QString written = yamlOnDisk();
    EXPECT_TRUE(written.contains(QStringLiteral("assets/video/take.mp4"))) << written.toStdString();
    EXPECT_FALSE(written.contains(QStringLiteral("resource: ''"))) << written.toStdString();
    // The check stops at "$assets." and leaves the alias open, so the save may name the entry
    // differently from the hand-written take.
    EXPECT_TRUE(written.contains(QStringLiteral("resource: $assets."))) << written.toStdString();

    // A new session of the editor, a default view model, reads the same reference.
    const Project reopenedProject = reopenedInADefaultViewModel();
    EXPECT_EQ(reopenedProject.draft.name, QStringLiteral("Edited"));
    const std::optional<SegmentModel> reopened = videoClip(reopenedProject.draft.timeline.tracks);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->assetKey, clip->assetKey);

    // The file comes back under its name: the clip shows it again, its record read from the file.
    quorvel::testing::makeClip(clipPath, 64, 48, 2, 10);
    runTask(model->opening().workspaceAssetWatcher().scanNow());
    ASSERT_TRUE(processEventsUntil(
        [&] {
            // The asset is looked up by its old key, and both conditions must hold together: no
            // key is missing any more and the record has its width. A file taken in as a new asset
            // under another key would leave the wait to time out.
            for (const AssetModel &asset : model->project()->draft.timeline.assets)
                if (asset.assetKey == *clip->assetKey)
                    return model->assets().missingAssetKeys().isEmpty() && asset.intrinsicWidth == 64;
            return false;
        },
        60s));
    EXPECT_TRUE(store.assetList().missingAssetKeys().isEmpty());
    EXPECT_EQ(videoClip(store.tracks())->assetKey, clip->assetKey);
    // One entry means the returned file was joined to the existing asset rather than added beside
    // it.
    EXPECT_EQ(model->project()->draft.timeline.assets.size(), 1);
    EXPECT_TRUE(model->project()->deletedAssets.isEmpty()) << "nothing was tombstoned";

    runTask(model->loading().clearCurrentProject());
    model->attachEditorStore(nullptr);
}

} // namespace

namespace {

TEST_F(MissingMediaTest, AHandWrittenCaptionKeepsItsTranscriptOriginThroughASaveAndReopen)
{
    // Replaces the YAML of SetUp before anything is loaded. The probability of 0.0 is the delicate
    // value: code that took zero for "not set" would lose it in the save.
    writeYAML("draft: {width: 640, height: 360, fps: 30}\n"
              "steps:\n"
              "  - add_text: {text: Title, target_start: 0, duration: 4}\n"
              "  - add_caption: {text: hello there, target_start: 1, duration: 2, transcription_provider: eleven_labs,"
              " language_code: de, language_probability: 0.0, transcription_id: tr_1,"
              " words: [{text: hello, start: 0, end: 0.5}, {text: there, start: 0.6, end: 1}]}\n");
    const auto captionOf = [](const Project &project) -> std::optional<CaptionTranscriptModel> {
        for (const TrackRowModel &track : project.draft.timeline.tracks)
            for (const SegmentModel &segment : track.segments)
                if (segment.type == AssetModelType::caption)
                    return segment.caption;
        return std::nullopt;
    };
    EditorStore store;
    const auto model = openInEditor(store);
    ASSERT_TRUE(model->project());
    (void)runTask(model->mutateCurrentProjectAndSave([](Project &p) { p.draft.name = QStringLiteral("Edited"); }));
    // The first session is closed before the file is read again, so the caption checked below
    // comes from the saved workspace and not from this model.
    runTask(model->loading().clearCurrentProject());
    model->attachEditorStore(nullptr);
    // The text matches both "0" and "0.0", since the first is the beginning of the second; only a
    // dropped line fails.
    EXPECT_TRUE(yamlOnDisk().contains(QStringLiteral("language_probability: 0"))) << yamlOnDisk().toStdString();

    const std::optional<CaptionTranscriptModel> caption = captionOf(reopenedInADefaultViewModel());
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->languageCode, QStringLiteral("de"));
    EXPECT_EQ(caption->languageProbability, 0.0);
    EXPECT_EQ(caption->transcriptionID, QStringLiteral("tr_1"));
    EXPECT_EQ(caption->provider, CaptionTranscriptionModelProvider::elevenLabs);
    // Asserted rather than expected, because the next line reads index 1.
    ASSERT_EQ(caption->words.size(), 2);
    EXPECT_EQ(caption->words[1].text, QStringLiteral("there"));
}

} // namespace
