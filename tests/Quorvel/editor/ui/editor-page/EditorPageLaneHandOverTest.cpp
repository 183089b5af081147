#include "EditorPageFixture.h"

#include "Quorvel/editor/store/state/EditorTransaction.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneView.h"

#include <QScrollBar>
#include <QTest>

using namespace quorvel;
using namespace quorvel::testing;
using namespace std::chrono_literals;

namespace {

// The real page over a project on disk, edited as a user edits it: after every edit, undo, redo
// and project switch, the lanes the page shows (which keep what did not change from the snapshot
// before) hold the snapshot a new host maps from the store, and draw it as a new lane view built
// from that snapshot alone draws it: the same layer frames and the same pixels.
class EditorPageLaneHandOverTest : public EditorPageFixture {
protected:
    // A storyline of 30 clips with a gap before every fifth, 20 titles and 12 stickers.
    static Project longerProject(const QString &name)
    {
        Project project = makeProject(name, 1920, 1080);
        QList<SegmentModel> spine, titles, stickers;
        double at = 0;
        for (int i = 0; i < 30; ++i) {
            if (i > 0 && i % 5 == 0)
                at += 0.5;
            spine.append(clip(AssetModelType::video, QStringLiteral("main"), at, 1.5));
            at += 1.5;
        }
        for (int i = 0; i < 20; ++i)
            titles.append(clip(AssetModelType::text, QStringLiteral("Titles"), i * 2.0, 1.25));
        for (int i = 0; i < 12; ++i)
            stickers.append(clip(AssetModelType::sticker, QStringLiteral("Stickers"), i * 3.0 + 0.5, 1));
        project.draft.timeline.tracks = {
            TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("main"), 0, std::nullopt, spine),
            TrackRowModel::make(QUuid::createUuid(), AssetModelType::text, QStringLiteral("Titles"), 2, std::nullopt, titles),
            TrackRowModel::make(QUuid::createUuid(), AssetModelType::sticker, QStringLiteral("Stickers"), 1, std::nullopt,
                                stickers)};
        return project;
    }

    TimelineLaneView *pageLanes() const { return page->findChild<TimelineLaneView *>(); }

    // Another project opened, once the page has loaded it into the store: until then the lanes
    // still match the project before.
    void switchTo(const Project &project)
    {
        const Project written = open(project);
        ASSERT_TRUE(processEventsUntil(
            [&] {
                const auto synced = page->lastSyncedProjectSignature();
                return synced && synced->id == written.id;
            },
            10s));
    }

    // What a host that never mapped this store before makes of it.
    TimelineSnapshot freshSnapshot()
    {
        TimelineHost fresh(store);
        return fresh.buildSnapshot(fresh.mapStoreTracks());
    }

    // The page's lanes laid out over the store's present state (an undo or redo, which the
    // store runs from the event loop, has landed, the host's debounced refresh has run and the
    // pass it asked for too).
    void waitForLanesToFollowTheStore()
    {
        LaneContentView &lanes = *pageLanes()->contentView();
        ASSERT_TRUE(processEventsUntil(
            [&] {
                TimelineHost *host = lanes.boundCoordinator();
                if (store.history().isRestoringFromHistory() || !host || host->isRefreshScheduled())
                    return false;
                lanes.layoutPass().layoutIfNeeded();
                return lanes.snapshot() == freshSnapshot();
            },
            10s));
    }

    // Every clip layer's frame and every row's frame, by id, in the lanes' coordinates.
    static QMap<QString, QRectF> layerFrames(const LaneContentView &lanes)
    {
        QMap<QString, QRectF> frames;
        for (auto row = lanes.layers().trackContexts().cbegin(); row != lanes.layers().trackContexts().cend(); ++row) {
            frames.insert(QStringLiteral("row ") + row.key().toString(), lanes.layoutPass().trackFrames().value(row.key()));
            for (auto clip = row->segmentLayers.cbegin(); clip != row->segmentLayers.cend(); ++clip)
                frames.insert(QStringLiteral("clip ") + clip.key().toString(), (*clip)->frame());
            for (auto badge = row->transitionBadgeLayers.cbegin(); badge != row->transitionBadgeLayers.cend(); ++badge)
                frames.insert(QStringLiteral("badge ") + badge.key().toString(), (*badge)->frame());
        }
        const auto &lines = lanes.storyOverlays().storyAnchorLayers();
        for (auto line = lines.cbegin(); line != lines.cend(); ++line)
            frames.insert(QStringLiteral("anchor ") + line.key().toString(), (*line)->frame());
        return frames;
    }

    // The page's lanes against a lane view of the same size built from their snapshot alone.
    void expectLanesMatchAFreshBuild(const char *step)
    {
        SCOPED_TRACE(step);
        TimelineLaneView &shown = *pageLanes();
        LaneContentView &lanes = *shown.contentView();
        TimelineLaneView fresh;
        fresh.contentView()->setMediaProviders(nullptr, nullptr);
        fresh.resize(shown.size());
        fresh.show();
        fresh.render(lanes.snapshot(), false);
        fresh.contentView()->layoutPass().layoutIfNeeded();
        shown.scrollView()->horizontalScrollBar()->setValue(0);
        lanes.layoutPass().layoutIfNeeded();
        ASSERT_EQ(fresh.contentView()->size(), lanes.size());
        const QMap<QString, QRectF> expectedFrames = layerFrames(*fresh.contentView()), frames = layerFrames(lanes);
        EXPECT_EQ(frames.keys(), expectedFrames.keys()) << "the same rows, clips, badges and connection lines";
        for (auto frame = frames.cbegin(); frame != frames.cend(); ++frame) {
            const QRectF wanted = expectedFrames.value(frame.key());
            EXPECT_EQ(*frame, wanted) << frame.key().toStdString() << " at " << frame->x() << "," << frame->y() << " "
                                      << frame->width() << "x" << frame->height() << ", freshly built at " << wanted.x()
                                      << "," << wanted.y() << " " << wanted.width() << "x" << wanted.height();
        }
        const QImage expected = fresh.contentView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage drawn = lanes.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(drawn.size(), expected.size());
        int differing = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                differing += drawn.pixel(x, y) != expected.pixel(x, y);
        EXPECT_EQ(differing, 0) << "pixels of the lanes that differ from a fresh build";
    }

    const SegmentModel &segmentOf(const QString &track, int index) { return trackNamed(track).segments[index]; }

    // A press on the clip, the pointer carried `dx` points to the side in the small steps of a
    // hand's move (and `back` of them returned), and the release where it ends.
    void dragClip(const QString &track, int index, int dx, int back = 0)
    {
        LaneContentView &lanes = *pageLanes()->contentView();
        lanes.layoutPass().layoutIfNeeded();
        const QPoint from = clipCentre(track, index);
        ASSERT_FALSE(from.isNull()) << "the clip is shown";
        QTest::mousePress(&lanes, Qt::LeftButton, {}, from);
        QPoint at = from;
        for (int step = 1; step <= 12; ++step)
            QTest::mouseMove(&lanes, at = from + QPoint(dx * step / 12, 0));
        for (int step = 1; step <= 6 && back != 0; ++step)
            QTest::mouseMove(&lanes, at = from + QPoint(dx - back * step / 6, 0));
        QTest::mouseRelease(&lanes, Qt::LeftButton, {}, at);
    }

    // The pointer over every row from one end of the view to the other, no button held, then a
    // pass of the lanes' layout, as the next snapshot or scroll would ask for.
    void passThePointerOverTheLanes()
    {
        LaneContentView &lanes = *pageLanes()->contentView();
        const QList<QRectF> rows = lanes.layoutPass().trackFrames().values(); // a move may lay the rows out again
        for (const QRectF &row : rows)
            for (int x = 0; x < pageLanes()->width(); x += 9)
                QTest::mouseMove(&lanes, QPoint(x, qRound(row.center().y())));
        lanes.layoutPass().setNeedsLayout();
    }
};

TEST_F(EditorPageLaneHandOverTest, TheLanesShowWhatTheStoreHoldsAfterEveryEditUndoRedoAndProjectSwitch)
{
    saved = open(longerProject(QStringLiteral("Hand-over")));
    showOpenedPage(QSize(1400, 900));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(pageLanes(), nullptr);
    // The clips' previews come from their media in the background: both sides draw without them.
    pageLanes()->contentView()->setMediaProviders(nullptr, nullptr);
    waitForLanesToFollowTheStore();
    ASSERT_FALSE(HasFatalFailure());
    expectLanesMatchAFreshBuild("opened");

    struct Step {
        const char *name;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"a title moved", [&] { store.moves().moveSegment(segmentOf("Titles", 7).id, trackNamed("Titles").id, 14.6); }},
        {"a sticker trimmed", [&] { store.timing().resizeSegment(segmentOf("Stickers", 4).id, 12.5, 0.4); }},
        {"a title's text changed",
         [&] {
             const QUuid id = segmentOf("Titles", 3).id;
             store.perform(QStringLiteral("Edit Text"), {id}, {},
                           [&](EditorTransaction &transaction) { transaction.setSegmentText(QStringLiteral("Renamed"), id); });
         }},
        // One refresh for both: the row's clips are mapped again with one of them newly picked.
        {"a title picked as another of its row moves", [&] {
             store.moves().moveSegment(segmentOf("Titles", 9).id, trackNamed("Titles").id, 18.4);
             store.selection().setSelectedTimelineElement(TimelineSelection::segment(segmentOf("Titles", 5).id));
         }},
        {"a storyline clip selected", [&] { pageLanes()->boundCoordinator()->selectSegment(segmentOf("main", 12).id); }},
        {"a storyline clip trimmed", [&] { store.timing().resizeSegment(segmentOf("main", 12).id, segmentOf("main", 12).targetStart, 0.75); }},
        {"undo", [&] { store.history().undo(); }},
        {"undo again", [&] { store.history().undo(); }},
        {"redo", [&] { store.history().redo(); }},
        {"the last clip moved past the end", [&] { store.moves().moveSegment(segmentOf("Stickers", 11).id, trackNamed("Stickers").id, 60); }},
        {"undo of the longer timeline", [&] { store.history().undo(); }},
        {"the pointer passed over every row", [&] { passThePointerOverTheLanes(); }},
        // Before the title drag, so that the title the storyline drag carries along with its
        // clip lands on another and goes to a row of its own, taking its connection line along.
        {"a title selected and deleted, the titles after it one place on", [&] {
             const qsizetype titles = trackNamed("Titles").segments.size();
             pageLanes()->boundCoordinator()->selectSegment(segmentOf("Titles", 1).id);
             pageLanes()->boundCoordinator()->deleteSelection();
             EXPECT_EQ(trackNamed("Titles").segments.size(), titles - 1) << "the title went";
         }},
        {"a title dragged by the mouse", [&] {
             const double before = segmentOf("Titles", 2).targetStart;
             dragClip("Titles", 2, 60);
             EXPECT_NE(segmentOf("Titles", 2).targetStart, before) << "the drop moved the title";
         }},
        {"a sticker dragged away and back by the mouse", [&] { dragClip("Stickers", 1, 70, 70); }},
        {"a storyline clip dragged past its neighbours by the mouse", [&] {
             const QUuid id = segmentOf("main", 2).id;
             dragClip("main", 2, clipCentre("main", 5).x() - clipCentre("main", 2).x());
             EXPECT_NE(segmentOf("main", 2).id, id) << "the storyline's order changed";
         }},
        {"undo of the drag", [&] { store.history().undo(); }},
        {"another project", [&] { switchTo(longerProject(QStringLiteral("Other"))); }},
        {"back to the first", [&] { switchTo(saved); }},
    };
    for (const Step &step : steps) {
        step.act();
        waitForLanesToFollowTheStore();
        ASSERT_FALSE(HasFatalFailure()) << step.name;
        expectLanesMatchAFreshBuild(step.name);
    }
}

} // namespace
