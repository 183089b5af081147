// What the page shows is what the project's file holds: the page's catching up with an undo never
// takes back an edit made meanwhile, and a long project edited at length is written whole and
// current every time, however the saves and the edits' snapshots interleave.

#include "EditorPageFixture.h"

#include "platform/foundation/Paths.h"
#include "shared/config/AppDataPaths.h"
#include "tests/shared/media/MediaTestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <limits>
#include <mutex>
#include <thread>

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

qsizetype clipCount(const QList<TrackRowModel> &tracks)
{
    qsizetype count = 0;
    for (const TrackRowModel &track : tracks)
        count += track.segments.size();
    return count;
}

// The clips of a project YAML text: its steps, not its tracks.
qsizetype clipCount(const QByteArray &yaml)
{
    return yaml.count("\n- add_") - yaml.count("\n- add_track:");
}

class EditorPageSavedStateTest : public EditorPageFixture {
protected:
    // Every clip of the page's store against the same clip reopened from disk.
    void expectReopenedAsThePageShowsIt()
    {
        const Project onDisk = runTask(projectManager->loadWorkspaceBackedProject(saved.id));
        QHash<QUuid, SegmentModel> shown;
        for (const TrackRowModel &track : store.tracks())
            for (const SegmentModel &segment : track.segments)
                shown.insert(segment.id, segment);
        ASSERT_EQ(clipCount(onDisk.draft.timeline.tracks), shown.size());
        int differing = 0;
        for (const TrackRowModel &track : onDisk.draft.timeline.tracks)
            for (const SegmentModel &segment : track.segments) {
                const auto page = shown.constFind(segment.id);
                ASSERT_NE(page, shown.cend()) << "a clip the page does not show";
                // The file writes 15 significant digits: 1.9000000000000001 reads back as 1.9.
                const auto near = [](double a, double b) { return std::abs(a - b) < 1e-9; };
                if (!near(page->targetStart, segment.targetStart) || !near(page->duration, segment.duration)
                    || !near(page->sourceStart, segment.sourceStart))
                    ++differing;
            }
        EXPECT_EQ(differing, 0) << "clips whose place or length differ between the page and the file";
    }

    // The page over the project on disk, opened as the editor opens a project.
    void openSaved()
    {
        EditorPage::Dependencies dependencies;
        dependencies.projectViewModel = model;
        page = std::make_unique<EditorPage>(store, *chatStore, tabStore, nullptr, hook, QSizeF(1920, 1080),
                                            std::move(dependencies));
        page->resize(1400, 900);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        runTask(model->loading().loadProject(saved.id));
        ASSERT_TRUE(processEventsUntil([&] { return page->lastSyncedProjectSignature().has_value(); }, 60s));
    }
};

// An edit that comes in while the page has yet to catch up with an undo or a redo (the user's next
// click queued behind a slow restore) stays on the page, and the file holds what the page shows.
TEST_F(EditorPageSavedStateTest, AnEditMadeBeforeThePageCatchesUpWithAnUndoStays)
{
    struct Case {
        const char *name;
        bool redo; // the restore is a redo of the first edit, not its undo
    };
    for (const Case &c : {Case{"an undo", false}, Case{"a redo", true}}) {
        SCOPED_TRACE(c.name);
        showPage(makeProject(QStringLiteral("Catching up"), 1920, 1080), QSize(1200, 800));
        ASSERT_FALSE(HasFatalFailure());
        const SegmentModel first = trackNamed(QStringLiteral("main")).segments[0];
        const SegmentModel title = trackNamed(QStringLiteral("Titles")).segments[0];
        // Caught up once the page has synced the view model's project.
        const auto caughtUp = [&] {
            return processEventsUntil([&] {
                const std::optional<Project> project = model->currentProject();
                const auto &synced = page->lastSyncedProjectSignature();
                return !store.history().isRestoringFromHistory() && project && synced
                    && synced->modifiedAt == project->draft.modifiedAt;
            }, 10s) && runEventsPostedSoFar();
        };
        ASSERT_TRUE(store.timing().resizeSegment(first.id, first.targetStart, 1.5));
        if (c.redo) {
            store.history().undo();
            ASSERT_TRUE(processEventsUntil([&] { return store.segment(first.id)->duration == first.duration; }, 10s));
            ASSERT_TRUE(caughtUp());
        }

        // The edit lands as the restored project reaches the store, before the page's turn.
        bool edited = false;
        const QMetaObject::Connection hook =
            QObject::connect(&store, &EditorStore::observedWrite, &store, [&](const QString &field) {
                if (field != QLatin1String("currentProject") || edited || store.history().isRestoringFromHistory())
                    return;
                edited = true;
                EXPECT_TRUE(store.timing().resizeSegment(title.id, title.targetStart, 1.25));
            });
        c.redo ? store.history().redo() : store.history().undo();
        ASSERT_TRUE(processEventsUntil([&] { return edited; }, 10s));
        QObject::disconnect(hook);
        ASSERT_TRUE(caughtUp());

        EXPECT_EQ(store.segment(title.id)->duration, 1.25) << "the edit is still on the page";
        EXPECT_EQ(store.segment(first.id)->duration, c.redo ? 1.5 : first.duration) << "and the restore with it";
        runTask(model->saving().saveCurrentProject());
        ASSERT_TRUE(ProjectManagerService::waitForBackgroundWrites(30s));
        expectReopenedAsThePageShowsIt();
        page.reset();
    }
}

// A 5,007-clip project, with its media, edited and undone at random while autosave runs and a
// reader watches its YAML: every version of the file the reader sees holds every clip, and once
// the saves are done the file reopens clip by clip as the page shows it.
TEST_F(EditorPageSavedStateTest, ALongProjectEditedAtRandomIsWrittenWholeAndCurrent)
{
    saved = runTask(projectManager->saveWorkspaceTruth(Project::newEmpty(QStringLiteral("Long"))));
    const QString workspace = AppDataPaths::workspaceDirectory(saved.id);
    const QString assets = AppDataPaths::assetsDirectory(saved.id);
    makeClip(assets + QStringLiteral("/video/a.mp4"), 64, 48, 10);
    makeClip(assets + QStringLiteral("/video/b.mp4"), 64, 48, 10);
    makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=duration=10"),
               assets + QStringLiteral("/audio/m.m4a")});
    // Two video tracks of 2,502 and 2,501 clips, two titles and two music clips.
    constexpr int spineClips = 2502;
    QByteArray yaml = "draft: {width: 1920, height: 1080, fps: 30}\n"
                      "assets: {a: assets/video/a.mp4, b: assets/video/b.mp4, m: assets/audio/m.m4a}\n"
                      "tracks:\n- add_track: {type: video, name: B-roll, z_index: 1.0}\n"
                      "- add_track: {type: text, name: Titles, z_index: 2.0}\n"
                      "- add_track: {type: audio, name: Music}\nsteps:\n";
    for (int i = 0; i < spineClips; ++i)
        yaml += QByteArray("- add_video: {resource: $assets.a, start: 1.0, end: 3.0, target_start: ")
                + QByteArray::number(i * 2) + "}\n";
    for (int i = 0; i < spineClips - 1; ++i)
        yaml += QByteArray("- add_video: {resource: $assets.b, start: 0.0, end: 1.0, track_name: B-roll, target_start: ")
                + QByteArray::number(i * 2) + ".5}\n";
    yaml += "- add_text: {text: Title, start: 1.0, end: 3.0, track_name: Titles}\n"
            "- add_text: {text: Title, start: 5.0, end: 7.0, track_name: Titles}\n"
            "- add_audio: {resource: $assets.m, start: 0.0, end: 10.0, track_name: Music}\n"
            "- add_audio: {resource: $assets.m, start: 0.0, end: 10.0, target_start: 20.0, track_name: Music}\n";
    const QString yamlPath = Paths::joined(workspace, CurrentYAMLStateSerializerService::currentFileName);
    QFile::setPermissions(yamlPath, QFile::ReadOwner | QFile::WriteOwner);
    QFile file(yamlPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(yaml);
    file.close();

    openSaved();
    ASSERT_FALSE(HasFatalFailure());
    const qsizetype clips = 2 * spineClips + 3;
    ASSERT_TRUE(processEventsUntil([&] { return clipCount(store.tracks()) == clips; }, 60s));
    model->autosave().setAutosaveEnabled(true);

    // The reader: every version of the file it meets, by its clips and its size.
    std::atomic<bool> reading = true;
    std::mutex seenMutex;
    qsizetype fewestClips = clips;
    qsizetype smallest = std::numeric_limits<qsizetype>::max();
    qsizetype largest = 0;
    std::thread reader([&] {
        while (reading) {
            QFile current(yamlPath);
            if (current.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = current.readAll();
                const std::lock_guard lock(seenMutex);
                fewestClips = std::min(fewestClips, clipCount(bytes));
                smallest = std::min(smallest, bytes.size());
                largest = std::max(largest, bytes.size());
            }
            std::this_thread::sleep_for(3ms);
        }
    });

    QRandomGenerator random(230);
    for (int edit = 0; edit < 150; ++edit) {
        const QList<TrackRowModel> tracks = store.tracks();
        const TrackRowModel *video = nullptr;
        for (const TrackRowModel &track : tracks)
            if (track.type == AssetModelType::video && (!video || random.bounded(2)))
                video = &track;
        ASSERT_NE(video, nullptr);
        const SegmentModel clip = video->segments[random.bounded(int(video->segments.size()))];
        switch (random.bounded(4)) {
        case 0: store.moves().moveSegment(clip.id, video->id, clip.targetStart + (random.bounded(2) ? 0.25 : -0.25)); break;
        case 1: store.timing().resizeSegment(clip.id, clip.targetStart, std::max(0.2, clip.duration - 0.1)); break;
        case 2: store.history().undo(); break;
        default: store.history().redo(); break;
        }
        // The user's pace: a few turns of the event loop, sometimes none, before the next edit.
        for (int turn = random.bounded(6); turn > 0; --turn)
            QCoreApplication::processEvents();
        ASSERT_EQ(clipCount(store.tracks()), clips);
    }
    // Done once no save is running or waiting and every write has landed.
    ASSERT_TRUE(processEventsUntil([&] { return !model->loading().saveInFlight() && !model->autosave().hasPendingAutosave(); }, 60s));
    ASSERT_TRUE(ProjectManagerService::waitForBackgroundWrites(60s));
    yamlSnapshots->waitUntilIdle();
    reading = false;
    reader.join();

    EXPECT_EQ(fewestClips, clips) << "a version of the file without some of the clips";
    EXPECT_GT(smallest, largest / 10) << "a version of the file a tenth of the size of the whole";
    expectReopenedAsThePageShowsIt();
}

} // namespace
} // namespace quorvel::testing
