#include "EditorPageFixture.h"

#include "Quorvel/editor/ui/chrome/ToastView.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneView.h"

#include <QMenu>
#include <QTest>

using namespace quorvel;
using namespace quorvel::testing;
using namespace std::chrono_literals;

namespace {

// Edits made with the mouse on the real page over a project on disk: what the store and the
// project reopened from disk hold afterwards, and what a user is told when an edit is refused.
class EditorPageEditRouteTest : public EditorPageFixture {
protected:
    // A press on the clip, the pointer carried `dx` points to the side in small steps, a release.
    void dragClip(const QString &track, int index, int dx)
    {
        const QPoint from = shownClipCentre(track, index);
        ASSERT_FALSE(from.isNull()) << "the clip is shown";
        QTest::mousePress(&lanes(), Qt::LeftButton, {}, from);
        QPoint at = from;
        for (int step = 1; step <= 12; ++step)
            QTest::mouseMove(&lanes(), at = from + QPoint(dx * step / 12, 0));
        QTest::mouseRelease(&lanes(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
    }

    // A right click on the clip and the menu item titled `choose` picked (`whileOpen` run before
    // the pick); whether it was offered.
    bool pickFromClipMenu(const QString &track, int index, const QString &choose,
                          const std::function<void()> &whileOpen = {})
    {
        const QPoint at = shownClipCentre(track, index);
        bool offered = false;
        lanes().contextMenus().menuPresenter = [&](QMenu &menu, const QPointF &) {
            for (QAction *action : menu.actions())
                if (action->text() == choose && action->isEnabled()) {
                    offered = true;
                    if (whileOpen)
                        whileOpen();
                    action->trigger();
                }
        };
        QTest::mousePress(&lanes(), Qt::RightButton, {}, at);
        QTest::mouseRelease(&lanes(), Qt::RightButton, {}, at);
        QCoreApplication::processEvents();
        lanes().contextMenus().menuPresenter = {};
        return offered;
    }

    // The text of the toast the page shows, once the store's request reached it.
    std::optional<QString> toast() const
    {
        QCoreApplication::processEvents();
        const ToastView *shown = page->findChild<ToastView *>(QStringLiteral("EditorToast"));
        return shown && shown->isVisible() ? std::optional(shown->message()) : std::nullopt;
    }

    static double titleStart(const QList<TrackRowModel> &tracks)
    {
        for (const TrackRowModel &track : tracks)
            if (track.trackName == QStringLiteral("Titles") && !track.segments.isEmpty())
                return track.segments.first().targetStart;
        return -1;
    }
};

TEST_F(EditorPageEditRouteTest, AClipDraggedByTheMouseIsOneUndoStepAndReachesTheProjectOnDisk)
{
    showPage(makeProject(QStringLiteral("Drag"), 1920, 1080), QSize(1400, 900));
    ASSERT_FALSE(HasFatalFailure());
    const double before = titleStart(store.tracks());
    const qsizetype steps = store.history().editorHistory().undoStack().size();

    dragClip(QStringLiteral("Titles"), 0, 90);
    ASSERT_FALSE(HasFatalFailure());
    const double moved = titleStart(store.tracks());
    EXPECT_GT(moved, before + 0.2) << "the title went right with the pointer";
    ASSERT_EQ(store.history().editorHistory().undoStack().size(), steps + 1) << "the drag is one undo step";
    EXPECT_EQ(store.history().editorHistory().undoStack().last().label, QStringLiteral("Move Segment"));

    runTask(model->saving().saveCurrentProject());
    ASSERT_TRUE(processEventsUntil([&] { return !model->loading().saveInFlight(); }, 10s));
    EXPECT_DOUBLE_EQ(titleStart(reopened(saved.id).draft.timeline.tracks), moved) << "the drop is on disk";

    store.history().undo();
    ASSERT_TRUE(processEventsUntil([&] { return !store.history().isRestoringFromHistory(); }, 10s));
    EXPECT_DOUBLE_EQ(titleStart(store.tracks()), before) << "one undo takes the whole drag back";
}

TEST_F(EditorPageEditRouteTest, WhileTheAgentsYAMLAppliesADragAndAMenuEditChangeNothingAndSayNothingMore)
{
    showPage(makeProject(QStringLiteral("Syncing"), 1920, 1080), QSize(1400, 900));
    ASSERT_FALSE(HasFatalFailure());
    const auto startApplying = [&] {
        store.setApplyingYAML(true);
        ASSERT_EQ(toast(), EditorPage::synchronizingMessage) << "the page says the agent's YAML applies";
    };
    struct Case {
        const char *name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"a title dragged by the mouse",
         [&] {
             startApplying();
             dragClip(QStringLiteral("Titles"), 0, 90);
         }},
        {"Delete Segment picked from the title's menu, opened before the YAML began",
         [&] { EXPECT_TRUE(pickFromClipMenu(QStringLiteral("Titles"), 0, QStringLiteral("Delete Segment"), startApplying)); }},
    };
    for (const Case &edit : cases) {
        SCOPED_TRACE(edit.name);
        const QList<TrackRowModel> before = store.tracks();
        const qsizetype steps = store.history().editorHistory().undoStack().size();
        edit.act();
        ASSERT_TRUE(store.isApplyingYAML());
        // The press and the menu's edit are ignored: the page's own notice of the apply stays.
        EXPECT_EQ(toast(), EditorPage::synchronizingMessage);
        store.setApplyingYAML(false);
        EXPECT_EQ(store.tracks(), before) << "the timeline is as it was";
        EXPECT_EQ(store.history().editorHistory().undoStack().size(), steps) << "no undo step";
    }
    // Once the YAML is in, the same menu edit goes through.
    EXPECT_TRUE(pickFromClipMenu(QStringLiteral("Titles"), 0, QStringLiteral("Delete Segment")));
    EXPECT_NE(toast(), TimelineToasts::syncingMessage);
    qsizetype titles = 0;
    for (const TrackRowModel &track : store.tracks())
        for (const SegmentModel &segment : track.segments)
            titles += segment.type == AssetModelType::text;
    EXPECT_EQ(titles, 0) << "the title went";
}

} // namespace
