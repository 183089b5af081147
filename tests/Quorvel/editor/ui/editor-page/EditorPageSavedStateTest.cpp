// What the page shows is what the project's file holds: the page's catching up with an undo never
// takes back an edit made meanwhile.

#include "EditorPageFixture.h"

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
        runTask(model->saveCurrentProject());
        ASSERT_TRUE(ProjectManagerService::waitForBackgroundWrites(30s));
        expectReopenedAsThePageShowsIt();
        page.reset();
    }
}

} // namespace
} // namespace quorvel::testing
