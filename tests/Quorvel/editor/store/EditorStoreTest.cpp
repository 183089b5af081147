/*
 * Drives one EditorStore through its parts and checks both the state it ends in and the signals it
 * sent on the way. Most tests use a fixture with a small two-track timeline and change it through
 * `perform`, `edit` or a load; they then read back the tracks, the undo stacks, the YAML history
 * and the counters kept by fake hosts. Undo and redo finish in the event loop, so a test has to
 * wait for the restore before it reads the result. Launch arguments and the application log are
 * shared by the whole process, so tests that depend on them set or clear them first. The tombstone
 * tests work on real files in scratch folders.
 */
#include "FakeEditorHosts.h"

#include "Quorvel/editor/store/tab-complete/TabCompletePredictionService.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/process/LoggingService.h"
#include "platform/foundation/FileSystemError.h"
#include "tests/testkit/ClearedLog.h"
#include "tests/testkit/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>


#include <gtest/gtest.h>

using namespace quorvel;
using quorvel::testing::FakeProjectHost;

namespace {

// Each call makes a new id, so two segments built from the same arguments still differ. Tests that
// need a segment again must keep the returned value.
SegmentModel segment(AssetModelType type, const QString &trackName, double start, double duration,
                     std::optional<QUuid> assetKey = std::nullopt)
{
    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.type = type;
    fields.trackName = trackName;
    fields.targetStart = start;
    fields.duration = duration;
    // The source range is as long as the timeline range, so a clip of 5 s also ends at 5 s in its
    // source.
    fields.sourceEnd = duration;
    fields.assetKey = assetKey;
    if (type == AssetModelType::text)
        fields.text = QStringLiteral("Hello");
    return SegmentModel::make(fields);
}

// The row gets a new id on each call, and the two optional values before the segments stay unset.
// A reload that rebuilds a track can therefore be told from one that keeps it by comparing ids.
TrackRowModel track(AssetModelType type, const QString &name, QList<SegmentModel> segments)
{
    return TrackRowModel::make(QUuid::createUuid(), type, name, std::nullopt, std::nullopt, std::move(segments));
}

// Stands in for the timeline view. The test sets `interacting` by hand to play a drag in progress
// and reads from the counters what the store asked for.
class FakeCoordinator : public TimelineHostCoordinator {
public:
    bool interacting = false;
    int reorderCount = 0;
    int refreshes = 0;
    bool hasActiveTimelineInteraction() const override { return interacting; }
    void incrementPendingTrackAutoReorderAnimationCount() override { ++reorderCount; }
    void refreshSnapshot() override { ++refreshes; }
    void abortActiveDrag() override {}
};

// Records the label of each evaluation and drops the segments and tracks passed with it. An empty
// list after an edit means that the store did not ask for a prediction.
class FakePrediction : public TabCompletePredictionService {
public:
    int resets = 0;
    QStringList evaluated;
    void reset() override { ++resets; }
    void evaluate(const QString &label, const QList<QUuid> &, const QList<TrackRowModel> &,
                  const QList<TrackRowModel> &) override
    {
        evaluated.append(label);
    }
};

// Counts the emissions of one store signal.
template <class Signal> std::shared_ptr<int> countEmissions(EditorStore &store, Signal signal)
{
    // The counter is shared with the connected lambda, which lives as long as the store. A plain
    // local would dangle once this function returned.
    auto count = std::make_shared<int>(0);
    QObject::QObject::connect(&store, signal, &store, [count] { ++*count; });
    return count;
}

// Undo and redo only start a restore; it completes while events are processed. Reading the tracks
// or flags before this returns true could still show the state from before the restore.
bool waitForRestores(EditorStore &store)
{
    return quorvel::testing::processEventsUntil([&] { return !store.history().isRestoringFromHistory(); });
}

// The lines of the application log holding `text`; the log is read whole after the pending lines.
QStringList loggedLinesWith(const QString &text)
{
    LoggingService::drain();
    QFile file(LoggingService::logFilePath());
    // A log that cannot be opened reads as empty text, which gives an empty list of lines.
    const QString logged = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    // The filter matches `text` anywhere in a line, so the time or level written before the
    // message does not matter.
    return logged.split(u'\n').filter(text);
}

// The common timeline: `a` covers 0 to 5 s and `b` 5 to 8 s on "main", `c` covers 1 to 3 s on
// "Titles", so the timeline ends at 8 s. The members are built in the order written: `prediction`
// has to stand before `store`, and the segments before the tracks that hold copies of them.
struct EditorStoreFixture : ::testing::Test {
    std::shared_ptr<FakePrediction> prediction = std::make_shared<FakePrediction>();
    EditorStore store{prediction};
    SegmentModel a = segment(AssetModelType::video, QStringLiteral("main"), 0, 5);
    SegmentModel b = segment(AssetModelType::video, QStringLiteral("main"), 5, 3);
    SegmentModel c = segment(AssetModelType::text, QStringLiteral("Titles"), 1, 2);
    TrackRowModel mainTrack = track(AssetModelType::video, QStringLiteral("main"), {a, b});
    TrackRowModel titles = track(AssetModelType::text, QStringLiteral("Titles"), {c});

    void SetUp() override
    {
        // The history is reset after the tracks are in place, so that it starts from this
        // timeline. Setting tracks this way puts nothing on the undo stack.
        store.setTracks({titles, mainTrack});
        store.history().resetYAMLHistory();
    }

    // Goes through `perform`, so a move that changes the start is one undo step under `label`. An
    // id found on no track changes nothing and so records nothing.
    void moveSegment(const QUuid &id, double start, const QString &label = QStringLiteral("Move"))
    {
        store.perform(label, {id}, {}, [&](EditorTransaction &t) {
            for (TrackRowModel &row : t.tracks)
                for (SegmentModel &s : row.segments)
                    if (s.id == id)
                        s.targetStart = start;
        });
    }
};

// ---- Selection --------------------------------------------------------------------------------

TEST_F(EditorStoreFixture, SelectionRules)
{
    // Titles comes first in timeline order.
    store.selection().select({a.id, c.id});
    ASSERT_TRUE(store.selection().selectedTimelineElement());
    // `a` is written first in the call, yet `c` becomes the primary, because the track order
    // decides and not the order of the ids.
    EXPECT_EQ(store.selection().selectedTimelineElement()->id, c.id);

    // Dropping the primary makes the next one in timeline order primary; the set keeps the rest.
    store.selection().toggleSegmentSelection(c.id);
    EXPECT_EQ(store.selection().selectedTimelineElement(), TimelineSelection::segment(a.id));
    EXPECT_EQ(store.selection().selectedSegmentIDs(), QSet<QUuid>{a.id});

    // Dropping the only one leaves nothing selected.
    store.selection().toggleSegmentSelection(a.id);
    EXPECT_FALSE(store.selection().selectedTimelineElement());
    EXPECT_TRUE(store.selection().selectedSegmentIDs().isEmpty());

    // A segment already in a larger set keeps the set; a track empties it.
    store.selection().select({a.id, b.id});
    store.selection().setSelectedTimelineElement(TimelineSelection::segment(b.id));
    EXPECT_EQ(store.selection().selectedSegmentIDs().size(), 2);
    store.selection().setSelectedTimelineElement(TimelineSelection::track(mainTrack.id));
    EXPECT_TRUE(store.selection().selectedSegmentIDs().isEmpty());

    // Ids on no track are stored and leave the primary alone.
    const QUuid stray = QUuid::createUuid();
    store.selection().select({stray});
    EXPECT_EQ(store.selection().selectedSegmentIDs(), QSet<QUuid>{stray});
    EXPECT_EQ(store.selection().selectedTimelineElement(), TimelineSelection::track(mainTrack.id));
}

// After `a` is toggled off, only an id on no track is left in the set. It cannot become the
// primary, so the set is emptied too instead of keeping an id that nothing shows.
TEST_F(EditorStoreFixture, RemovingPrimaryWhoseOthersAreGoneClearsEverything)
{
    const QUuid stray = QUuid::createUuid();
    store.selection().setSelectedSegmentIDs({a.id, stray});
    store.selection().setSelectedTimelineElement(TimelineSelection::segment(a.id));
    store.selection().toggleSegmentSelection(a.id);
    EXPECT_FALSE(store.selection().selectedTimelineElement());
    EXPECT_TRUE(store.selection().selectedSegmentIDs().isEmpty());
}

TEST(TimelineSelection, EdgeIdentityKey)
{
    // A default edge has no segment on either side: missing ids are written as "none" and the time
    // with three decimals.
    EXPECT_EQ(TimelineSelection::storylineEdge({}).identityKey(), QStringLiteral("edge(leading):L=none,R=none@0.000"));
}

TEST_F(EditorStoreFixture, BatchSendsEndStateOnceAndZoomSendsEffectiveFirst)
{
    const auto tracks = countEmissions(store, &EditorStore::tracksPublished);
    const auto selection = countEmissions(store, &EditorStore::selectedTimelineElementPublished);
    const auto ids = countEmissions(store, &EditorStore::selectedSegmentIDsPublished);
    store.withShimPublisherBatch([&] {
        for (int i = 0; i < 10; ++i)
            store.setTracks(store.tracks());
    });
    // Ten writes inside the batch give one emission at its end. The two selection signals are sent
    // once as well, although the body only sets tracks.
    EXPECT_EQ(*tracks, 1);
    EXPECT_EQ(*selection, 1);
    EXPECT_EQ(*ids, 1);

    QStringList order;
    QObject::connect(&store, &EditorStore::effectivePixelsPerSecondPublished, &store,
            [&](double value) { order.append(QStringLiteral("pps=%1").arg(value)); });
    QObject::connect(&store, &EditorStore::zoomLevelPublished, &store, [&](double value) { order.append(QStringLiteral("zoom=%1").arg(value)); });
    store.viewport().setPixelsPerSecond(50);
    // Setting the base scale sends values of its own; they are dropped here so that the list holds
    // only what the zoom change sends.
    order.clear();
    store.viewport().setZoomLevel(2);
    // The effective scale is 50 × 2 = 100, and it goes out before the zoom level. A listener to
    // the zoom signal can count on the effective value having been announced.
    EXPECT_EQ(order, (QStringList{"pps=100", "zoom=2"}));
}

TEST_F(EditorStoreFixture, LaneGeometryIsObservedAndTrackHeightAndAssetInvalidationArePublished)
{
    QStringList written;
    QObject::connect(&store, &EditorStore::observedWrite, &store, [&](const QString &field) { written.append(field); });
    QList<double> heights;
    QObject::connect(&store, &EditorStore::trackHeightPublished, &store, [&](double value) { heights.append(value); });
    const auto invalidations = countEmissions(store, &EditorStore::assetInvalidationPublished);
    store.viewport().setTrackHeight(72);
    // The same height is written again on purpose: writes are announced without comparing values,
    // so 72 appears twice in both lists below.
    store.viewport().setTrackHeight(72);
    store.viewport().setRulerHeight(30);
    store.viewport().setTimelineScrollOffsetX(120.5);
    store.assetList().publishAssetInvalidation();
    // The asset invalidation adds no name here; it is seen through its own signal, counted in
    // `invalidations`.
    EXPECT_EQ(written, (QStringList{"trackHeight", "trackHeight", "rulerHeight", "timelineScrollOffsetX"}));
    EXPECT_EQ(heights, (QList<double>{72, 72}));
    EXPECT_EQ(store.viewport().rulerHeight(), 30);
    EXPECT_EQ(store.viewport().timelineScrollOffsetX(), 120.5);
    EXPECT_EQ(*invalidations, 1);
}

TEST_F(EditorStoreFixture, ToastsAreDistinctAndSyncGuardRefuses)
{
    QList<std::optional<TimelineToastRequest>> seen;
    // The request is read while the write is being announced, so each entry in `seen` is the value
    // at that moment and not the final one.
    QObject::connect(&store, &EditorStore::observedWrite, &store, [&](const QString &field) {
        if (field == QStringLiteral("timelineToastRequest"))
            seen.append(store.toasts().request());
    });
    store.setApplyingYAML(true);
    EXPECT_FALSE(store.guardAgainstYAMLSync());
    EXPECT_FALSE(store.guardAgainstYAMLSync());
    // Each refusal writes the request twice, first empty and then filled, so two refusals give
    // none, toast, none, toast. The new id on each toast keeps two requests with the same message
    // apart.
    ASSERT_EQ(seen.size(), 4);
    EXPECT_FALSE(seen[0]);
    EXPECT_FALSE(seen[2]);
    ASSERT_TRUE(seen[1] && seen[3]);
    EXPECT_EQ(seen[1]->message, TimelineToasts::syncingMessage);
    EXPECT_EQ(seen[1]->autoHideAfter, 2.5);
    EXPECT_NE(seen[1]->id, seen[3]->id);

    // A request stays until the screen that shows it takes it, past its own time: a timer that
    // fires well after a 1 ms toast's time finds it still there.
    store.toasts().show(QStringLiteral("Brief"), 0.001);
    bool passed = false;
    QTimer::singleShot(30, &store, [&] { passed = true; });
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return passed; }, std::chrono::seconds(10)));
    ASSERT_TRUE(store.toasts().request());
    EXPECT_EQ(store.toasts().request()->message, QStringLiteral("Brief"));
    store.toasts().clear();
    EXPECT_FALSE(store.toasts().request());

    // Undo is refused while syncing: the stacks stay as they are.
    moveSegment(c.id, 3);
    // `perform` does not refuse while YAML is applied, which is why the move above got onto the
    // stack. An undo that ran would have taken that entry off; the size of 1 shows that it was
    // turned away.
    store.history().undo();
    EXPECT_EQ(store.history().editorHistory().undoStack().size(), 1);
    store.setApplyingYAML(false);
}

// ---- Perform ------------------------------------------------------------------------------------

TEST_F(EditorStoreFixture, AnEditFromAScreenLeavesPlaybackIsRefusedWhileYAMLAppliesAndIsOneUndoStep)
{
    // Returns what `edit` answers: true when the transaction changed something, false when it was
    // refused or left everything as it was.
    const auto retitle = [&](const QString &text) {
        return store.edit(QStringLiteral("Edit Text"), {c.id}, [&](EditorTransaction &transaction) {
            transaction.setSegmentText(text, c.id);
        });
    };
    store.setCanvasMode(EditorStore::CanvasMode::playback);
    EXPECT_TRUE(retitle(QStringLiteral("Renamed")));
    EXPECT_EQ(store.canvasMode(), EditorStore::CanvasMode::edit) << "an edit leaves playback mode";
    ASSERT_EQ(store.history().editorHistory().undoStack().size(), 1);
    EXPECT_EQ(store.history().editorHistory().undoStack().last().label, QStringLiteral("Edit Text"));
    EXPECT_FALSE(retitle(QStringLiteral("Renamed"))) << "the same text again changes nothing";
    EXPECT_EQ(store.history().editorHistory().undoStack().size(), 1);

    store.setApplyingYAML(true);
    // The toast is cleared after the flag is raised, so the request found below comes from the
    // refused edits.
    store.toasts().clear();
    bool ran = false;
    // The body would answer true if it ran, so a false result together with `ran` still false
    // shows that the refusal comes before the call.
    EXPECT_FALSE(store.edit([&](EditorStore &) { return ran = true; }));
    EXPECT_FALSE(retitle(QStringLiteral("Refused")));
    EXPECT_FALSE(ran) << "a refused operation never runs";
    ASSERT_TRUE(store.toasts().request());
    EXPECT_EQ(store.toasts().request()->message, TimelineToasts::syncingMessage);
    EXPECT_EQ(store.segment(c.id)->text, QStringLiteral("Renamed"));
    EXPECT_EQ(store.history().editorHistory().undoStack().size(), 1);
    store.setApplyingYAML(false);

    // This form of `edit` hands the store itself to the operation and returns its result. The move
    // from 1 s to 3 s makes its own undo step, so the stack grows from 1 to 2 and not to 3.
    EXPECT_TRUE(store.edit([&](EditorStore &editing) { return editing.moves().moveSegment(c.id, titles.id, 3); }))
        << "an operation answers for itself";
    EXPECT_EQ(store.history().editorHistory().undoStack().size(), 2);
}

TEST_F(EditorStoreFixture, ASeekOrATouchFromAScreenLeavesPlaybackAndIsNoUndoStep)
{
    store.setCanvasMode(EditorStore::CanvasMode::playback);
    store.seek(2);
    EXPECT_EQ(store.canvasMode(), EditorStore::CanvasMode::edit);
    EXPECT_DOUBLE_EQ(store.playhead(), 2);
    store.setCanvasMode(EditorStore::CanvasMode::playback);
    // `interact` leaves playback as `edit` does but is meant for changes outside the timeline's
    // content, such as the selection: nothing reaches the undo stack.
    store.interact([&](EditorStore &touched) { touched.selection().setSelectedTimelineElement(TimelineSelection::segment(c.id)); });
    EXPECT_EQ(store.canvasMode(), EditorStore::CanvasMode::edit);
    EXPECT_EQ(store.selection().selectedTimelineElement(), TimelineSelection::segment(c.id));
    EXPECT_TRUE(store.history().editorHistory().undoStack().isEmpty());
}

// An empty body still writes each listed field back once, so observers are told even though no
// value differs. What depends on a real change stays out: the YAML history, the undo stack and the
// prediction.
TEST_F(EditorStoreFixture, NoOpBodyWritesEachFieldOnceAndRecordsNothing)
{
    QMap<QString, int> writes;
    QObject::connect(&store, &EditorStore::observedWrite, &store, [&](const QString &field) { ++writes[field]; });
    const auto tracks = countEmissions(store, &EditorStore::tracksPublished);
    // The history already has its starting entry, so the test compares with the size before the
    // call and not with zero.
    const qsizetype historyBefore = store.history().yamlHistory().size();
    store.perform(QStringLiteral("Nothing"), {}, {}, [](EditorTransaction &) {});
    for (const char *field : {"tracks", "selectedTimelineElement", "draftWidth", "draftHeight", "draftFPS",
                              "lastPerformedActionLabel"}) {
        SCOPED_TRACE(field);
        EXPECT_EQ(writes.value(QString::fromLatin1(field)), 1);
    }
    EXPECT_EQ(*tracks, 1);
    EXPECT_EQ(store.history().yamlHistory().size(), historyBefore);
    EXPECT_TRUE(store.history().editorHistory().undoStack().isEmpty());
    EXPECT_FALSE(store.history().canUndo());
    EXPECT_TRUE(prediction->evaluated.isEmpty());
}

TEST_F(EditorStoreFixture, EmptiedTracksGoExceptMain)
{
    const SegmentModel broll = segment(AssetModelType::video, QStringLiteral("Broll"), 0, 2);
    const TrackRowModel brollTrack = track(AssetModelType::video, QStringLiteral("Broll"), {broll});
    store.setTracks({titles, brollTrack, mainTrack});
    store.selection().setSelectedTimelineElement(TimelineSelection::track(brollTrack.id));
    // Both video tracks lose all their clips in one edit. "Broll" goes with its last clip while
    // "main" stays empty, and the selection that pointed at "Broll" is cleared so that it names no
    // missing track.
    store.perform(QStringLiteral("Delete"), {broll.id, a.id, b.id}, {}, [&](EditorTransaction &t) {
        for (TrackRowModel &row : t.tracks)
            if (row.trackName != QStringLiteral("Titles"))
                row.segments.clear();
    });
    QStringList names;
    for (const TrackRowModel &row : store.tracks())
        names.append(row.trackName);
    EXPECT_EQ(names, (QStringList{"Titles", "main"}));
    EXPECT_FALSE(store.selection().selectedTimelineElement());

    // With the reskin off the emptied track stays.
    const LaunchEnvironment::ScopedOverride arguments(QStringList{"app", "--disable-magnetic-timeline-reskin"});
    // The three tracks are put back, as the edit above removed one. Index 1 in the next call is
    // then "Broll" again.
    store.setTracks({titles, brollTrack, mainTrack});
    store.perform(QStringLiteral("Delete"), {broll.id}, {}, [&](EditorTransaction &t) { t.tracks[1].segments.clear(); });
    EXPECT_EQ(store.tracks().size(), 3);
}

TEST_F(EditorStoreFixture, PlayheadIsPulledBackUnlessTheDraftDurationHoldsIt)
{
    // `draftDuration` is the length the project's draft states, `storedEnd` the end of the clips
    // in its stored tracks. The playhead starts at 12 s and the edited timeline ends at 8 s. A
    // stated length of 12 s holds the playhead there only when the stored clips are no longer than
    // the edited ones: with a stored end of 8 s it stays at 12, with a stored end of 12 s it goes
    // back to 8.
    struct Case {
        const char *name;
        double draftDuration;
        double storedEnd;
        double expected;
    };
    const Case cases[] = {
        {"no project", 0, 0, 8},
        {"stored timeline not longer: floored", 12, 8, 12},
        {"stored timeline longer: released", 12, 12, 8},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto host = std::make_shared<FakeProjectHost>();
        // In the first case the store still has a host, but that host has no project, so no stated
        // length can hold the playhead.
        if (testCase.draftDuration > 0) {
            Project project;
            project.id = QUuid::createUuid();
            project.draft.duration = testCase.draftDuration;
            project.draft.timeline.tracks = {track(AssetModelType::video, QStringLiteral("main"),
                                                   {segment(AssetModelType::video, QStringLiteral("main"), 0, testCase.storedEnd)})};
            host->project = project;
        }
        store.project().setProjectHost(host);
        store.setTracks({titles, mainTrack});
        store.setPlayhead(12);
        // The edited timeline ends at 8.
        store.perform(QStringLiteral("Trim"), {b.id}, {}, [](EditorTransaction &) {});
        // The body changed nothing, yet the playhead moved in two of the cases: `perform` checks
        // it against the timeline's end after every body, not only after a change.
        EXPECT_DOUBLE_EQ(store.playhead(), testCase.expected);
        // The host is taken away so that the next case starts without this project.
        store.project().setProjectHost({});
    }
}

TEST_F(EditorStoreFixture, ClipboardClearedWhenItsAssetLeaves)
{
    AssetModel kept;
    kept.assetKey = QUuid::createUuid();
    store.assetList().setFallbackAssets({kept});
    ClipboardPayload payload;
    // One segment needs an asset and the other has none. A segment without an asset key does not
    // count as missing one, so the payload outlives the first `perform`.
    payload.segments = {segment(AssetModelType::video, QStringLiteral("main"), 0, 1, kept.assetKey),
                        segment(AssetModelType::text, QStringLiteral("Titles"), 0, 1)};
    store.clipboard().setPayload(payload);
    store.perform(QStringLiteral("Nothing"), {}, {}, [](EditorTransaction &) {});
    EXPECT_TRUE(store.clipboard().payload());
    store.assetList().setFallbackAssets({});
    store.perform(QStringLiteral("Nothing"), {}, {}, [](EditorTransaction &) {});
    // Once the asset is gone, the next `perform` drops the whole payload, including the text
    // segment that needed no asset.
    EXPECT_FALSE(store.clipboard().payload());
}

TEST_F(EditorStoreFixture, PureReorderCountedOnlyWithoutInteraction)
{
    auto coordinator = std::make_shared<FakeCoordinator>();
    store.setTimelineCoordinator(coordinator);
    // The swap brings the second track to the top, from index 1 to 0, and the request names that
    // same track and move. The swap comes first so that `t.tracks.first()` is the track that
    // moved.
    const auto reorder = [&] {
        store.perform(QStringLiteral("Reorder"), {}, {}, [](EditorTransaction &t) {
            t.tracks.swapItemsAt(0, 1);
            t.requestTrackAutoReorderAnimation({t.tracks.first().id, 1, 0});
        });
    };
    reorder();
    EXPECT_EQ(coordinator->reorderCount, 1);
    coordinator->interacting = true;
    reorder();
    // The second reorder asks for the animation too, but with an interaction in progress the
    // request does not reach the coordinator, so the count stays at 1.
    EXPECT_EQ(coordinator->reorderCount, 1);
}

// ---- Undo and redo ----------------------------------------------------------------------------

TEST_F(EditorStoreFixture, UndoRedoRestoresStateAndFlags)
{
    auto host = std::make_shared<FakeProjectHost>();
    store.project().setProjectHost(host);
    ASSERT_EQ(store.history().yamlHistory().size(), 1);
    EXPECT_EQ(store.history().yamlHistory().first().actionLabel, QStringLiteral("Origin Snapshot"));
    // Kept as a whole so that the undo below is compared on every track and segment, ids included,
    // and not only on the start time that was moved.
    const QList<TrackRowModel> original = store.tracks();

    moveSegment(c.id, 4);
    EXPECT_TRUE(store.history().canUndo());
    EXPECT_EQ(store.history().yamlHistory().size(), 2);
    EXPECT_EQ(prediction->evaluated, QStringList{"Move"});
    EXPECT_EQ(host->autosaves, 1);

    store.history().undo();
    ASSERT_TRUE(waitForRestores(store));
    EXPECT_EQ(store.tracks(), original);
    EXPECT_FALSE(store.history().canUndo());
    EXPECT_TRUE(store.history().canRedo());
    // After the undo the current text is the one recorded before the edit, which now sits on the
    // redo stack's entry. This holds while the restored tracks generate the same text as was
    // recorded.
    EXPECT_EQ(store.history().currentYAML(), store.history().editorHistory().redoStack().first().before.yaml);
    EXPECT_EQ(host->workspaceSnapshots.size(), 1);

    store.history().redo();
    ASSERT_TRUE(waitForRestores(store));
    // The first track is "Titles" and its first segment is `c`, the one that was moved to 4 s.
    EXPECT_DOUBLE_EQ(store.tracks().first().segments.first().targetStart, 4);
    EXPECT_TRUE(store.history().canUndo());

    // A new edit after an undo empties the redo stack.
    store.history().undo();
    ASSERT_TRUE(waitForRestores(store));
    moveSegment(c.id, 6);
    // The undone move to 4 s can no longer be redone, as the move to 6 s has started another line
    // of edits.
    EXPECT_FALSE(store.history().canRedo());
}

TEST_F(EditorStoreFixture, ARestoreThatRegeneratesOtherYAMLIsReportedWhenProjectStateLogging)
{
    quorvel::testing::clearApplicationLog();
    const auto guardLines = [] {
        return loggedLinesWith(QStringLiteral("[EditorStore] [HistoryGuard] Divergence after restore detected at "));
    };
    moveSegment(c.id, 4);
    // The override is set after the move, so the edit records its text in the default form. The
    // undo generates the same form, and nothing differs.
    LaunchEnvironment::setArgumentsOverride(QStringList{"quorvel", "--log-debug-project-state"});
    store.history().undo();
    ASSERT_TRUE(waitForRestores(store));
    EXPECT_TRUE(guardLines().isEmpty()) << "an identical restore is not reported";

    // Writing YAML in its other form after the edit makes the restored state's text differ from the recorded one.
    for (const bool logging : {false, true}) {
        SCOPED_TRACE(logging);
        QStringList arguments{"quorvel", "--disable-canonical-yaml"};
        if (logging)
            arguments.append("--log-debug-project-state");
        LaunchEnvironment::setArgumentsOverride(arguments);
        // The state before the loop is undone, so the first pass has to redo and the second to
        // undo. Both restores produce text unlike the recorded one, but only the second pass, with
        // logging on, leaves a line: 0 lines after the first, 1 after the second.
        logging ? store.history().undo() : store.history().redo();
        ASSERT_TRUE(waitForRestores(store));
        EXPECT_EQ(guardLines().size(), logging ? 1 : 0);
        const auto regenerated = store.draft().generateYAMLData();
        ASSERT_TRUE(regenerated);
        EXPECT_EQ(store.history().currentYAML(), QString::fromUtf8(*regenerated)) << "the regenerated text wins";
    }
    LaunchEnvironment::setArgumentsOverride(std::nullopt);
}

TEST_F(EditorStoreFixture, ApplyStateDebugLinesNameTheCallStackOnlyWhenProjectStateLogging)
{
    quorvel::testing::clearApplicationLog();
    const auto stackLines = [] { return loggedLinesWith(QStringLiteral("[EditorStore.setApplyingYAML] stack ")); };
    store.setApplyingYAML(true);
    store.setApplyingYAML(false);
    EXPECT_TRUE(stackLines().isEmpty());

    LaunchEnvironment::setArgumentsOverride(QStringList{"quorvel", "--log-debug-project-state"});
    store.setApplyingYAML(true);
    const QStringList lines = stackLines();
    // The override is dropped before the flag is lowered, so that lowering it writes no further
    // stack lines.
    LaunchEnvironment::setArgumentsOverride(std::nullopt);
    store.setApplyingYAML(false);
    // One raise of the flag writes five stack lines, and the first names the function that was
    // called.
    ASSERT_EQ(lines.size(), 5) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.first().contains(QStringLiteral("setApplyingYAML"))) << lines.first().toStdString();
}

TEST_F(EditorStoreFixture, ALabelledLoadNamesItsSegmentsAndTracksOnlyWhenProjectStateLogging)
{
    quorvel::testing::clearApplicationLog();
    const auto loadLines = [] { return loggedLinesWith(QStringLiteral("[EditorTransaction] [EditorTransaction.loadFromSteps] ")); };
    store.loading().load({a, b, c}, QStringLiteral("Reload"), {}, {}, false);
    EXPECT_TRUE(loadLines().isEmpty());

    LaunchEnvironment::setArgumentsOverride(QStringList{"quorvel", "--log-debug-project-state"});
    // `a` belongs to "main" and `c` to "Titles", so two segments give two tracks in the closing
    // line.
    store.loading().load({a, c}, QStringLiteral("Reload"), {}, {}, false);
    LaunchEnvironment::setArgumentsOverride(std::nullopt);
    const QStringList lines = loadLines();
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Loading 2 segments"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("✅ Complete. Total tracks: 2"))) << lines[1].toStdString();
}

// A track name holding "%2" is written as it is.
TEST_F(EditorStoreFixture, AProjectLoadNamesItsTypesAndNewTracksOnlyWhenProjectStateLogging)
{
    quorvel::testing::clearApplicationLog();
    // The two searches are joined, so the counts by type come first and the created tracks after
    // them, whatever their order in the log.
    const auto loadLines = [] {
        return loggedLinesWith(QStringLiteral("[EditorStore] [EditorStore.loadFromStepsInternal]   "))
               + loggedLinesWith(QStringLiteral("[EditorStore] [EditorStore.setSegments]   Created "));
    };
    // The name holds a placeholder as used by `QString::arg`. Text built by chained `arg` calls
    // would put the next value in place of "%2"; the expected lines below show the name whole.
    const SegmentModel broll = segment(AssetModelType::video, QStringLiteral("B%2roll"), 0, 4);
    store.loading().load({a, broll, c}, std::nullopt, {}, {}, true);
    EXPECT_TRUE(loadLines().isEmpty());

    LaunchEnvironment::setArgumentsOverride(QStringList{"quorvel", "--log-debug-project-state"});
    // The two maps are keyed by type and track name: the first gives the z-index, the second the
    // volume. "B%2roll" takes 2 from the first and has no volume; "main" takes 0.5 from the second
    // and keeps z-index 0.
    store.loading().load({a, b, broll, c}, std::nullopt, {{QStringLiteral("video::B%2roll"), 2}}, {{QStringLiteral("video::main"), 0.5}}, true);
    LaunchEnvironment::setArgumentsOverride(std::nullopt);
    QStringList lines = loadLines();
    // Everything before the method's tag is cut so that the lines compare exactly. The dot in the
    // search text matters: without it the cut would stop at the plain "[EditorStore]" tag in
    // front.
    for (QString &line : lines)
        line = line.mid(line.indexOf(QStringLiteral("[EditorStore.")));
    // The titles are lifted above the new overlay, so their track is made again too.
    EXPECT_EQ(lines.join(u'\n').toStdString(), "[EditorStore.loadFromStepsInternal]   video: 3\n"
                                                "[EditorStore.loadFromStepsInternal]   text: 1\n"
                                                "[EditorStore.setSegments]   Created 'B%2roll': 1 segments, zIndex 2.0, volume nil\n"
                                                "[EditorStore.setSegments]   Created 'main': 2 segments, zIndex 0.0, volume 0.5\n"
                                                "[EditorStore.setSegments]   Created 'Titles': 1 segments, zIndex 3.0, volume nil");
}

TEST_F(EditorStoreFixture, SecondUndoWaitsForTheFirst)
{
    moveSegment(c.id, 3);
    moveSegment(c.id, 4);
    // The oldest entry's `before` is the timeline ahead of both moves, which is where two undos
    // must end.
    const QList<TrackRowModel> original = store.history().editorHistory().undoStack().first().before.tracks;
    store.history().undo();
    // Called while the first undo is still being restored. It has to be kept and run afterwards:
    // if it were dropped, `c` would stay at 3 s and the redo stack would hold one entry.
    store.history().undo();
    ASSERT_TRUE(waitForRestores(store));
    EXPECT_EQ(store.tracks(), original);
    EXPECT_EQ(store.history().editorHistory().redoStack().size(), 2);
}

TEST_F(EditorStoreFixture, TheThousandAndFirstEditDropsTheOldest)
{
    // Each step gives `c` a start it does not have yet, from 1.01 s up to 11.01 s. A move to the
    // same place would record nothing, and the count would fall short of 1001.
    for (int i = 1; i <= 1001; ++i)
        moveSegment(c.id, 1 + i * 0.01, QStringLiteral("Move %1").arg(i));
    EXPECT_EQ(store.history().editorHistory().undoStack().size(), 1000);
    // The stack holds 1000 entries; the 1001st pushes out "Move 1", so "Move 2" is now the oldest.
    EXPECT_EQ(store.history().editorHistory().undoStack().first().label, QStringLiteral("Move 2"));
}

// Makes the folders on the way and writes a few bytes, replacing what the file held. The path is
// returned so that the call can stand inside `QUrl::fromLocalFile`.
QString writeFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("media");
    return path;
}

TEST_F(EditorStoreFixture, UndoingAnAssetDeletionRestoresTheFileAndRedoTombstonesItAgain)
{
    const quorvel::testing::ScratchDir workspace;
    auto host = std::make_shared<FakeProjectHost>();
    host->workspaceRoot = workspace.path();
    AssetModel asset;
    asset.assetKey = QUuid::createUuid();
    asset.type = AssetModelType::video;
    asset.fileURL = QUrl::fromLocalFile(writeFile(workspace.filePath("assets/video/clip.mov")));
    const SegmentModel shown = segment(AssetModelType::video, QStringLiteral("Broll"), 0, 2, asset.assetKey);
    Project project = Project::newEmpty(QStringLiteral("Assets"));
    project.draft.timeline.assets = {asset};
    host->project = project;
    host->store = &store;
    store.project().setProjectHost(host);
    store.setTracks({titles, track(AssetModelType::video, QStringLiteral("Broll"), {shown}), mainTrack});
    store.history().resetYAMLHistory();

    // The project view model's deletion: the file into its tombstone, the record kept, then one edit.
    const AssetModel tombstoned = AssetTombstoneFiles::moveAssetFileToDeletedAssets(asset, workspace.path());
    // The record under the asset's key holds the file's place in the tombstone. The undo needs it
    // to find the file, since the asset itself is taken off the timeline's list in the next line.
    host->project->deletedAssets.insert(asset.assetKey, tombstoned);
    host->project->draft.timeline.assets.clear();
    // The step carries `assetDeletionActionLabel`; undoing and redoing it moves the asset's file
    // and its record along with the timeline.
    store.perform(assetDeletionActionLabel, {shown.id}, {},
                  [&](EditorTransaction &t) { t.deleteSegments({shown.id}); });
    // Meanwhile another file took the old name.
    writeFile(workspace.filePath("assets/video/clip.mov"));

    store.history().undo();
    ASSERT_TRUE(waitForRestores(store));
    ASSERT_EQ(host->project->draft.timeline.assets.size(), 1);
    const QString restoredPath = host->project->draft.timeline.assets.first().filePath();
    // The old name is taken by the new file, so the restored one gets another name in the same
    // folder and the new file is left as it is.
    EXPECT_NE(restoredPath, workspace.filePath("assets/video/clip.mov"));
    EXPECT_EQ(QFileInfo(restoredPath).absolutePath(), workspace.filePath("assets/video"));
    EXPECT_TRUE(QFileInfo(restoredPath).isFile());
    EXPECT_FALSE(host->project->deletedAssets.contains(asset.assetKey));
    // The undo takes the tombstone's folder away together with the file, so no empty folder stays
    // behind.
    EXPECT_FALSE(QFileInfo::exists(AssetTombstoneFiles::tombstoneFolder(workspace.path(), asset)));

    store.history().redo();
    ASSERT_TRUE(waitForRestores(store));
    EXPECT_TRUE(host->project->draft.timeline.assets.isEmpty());
    ASSERT_TRUE(host->project->deletedAssets.contains(asset.assetKey));
    const QString again = host->project->deletedAssets.value(asset.assetKey).filePath();
    // The redo starts from the file's restored path, not from its first one, and brings it back to
    // the same tombstone folder.
    EXPECT_EQ(QFileInfo(again).absolutePath(), AssetTombstoneFiles::tombstoneFolder(workspace.path(), asset));
    EXPECT_TRUE(QFileInfo(again).isFile());
    EXPECT_FALSE(QFileInfo::exists(restoredPath));
}

TEST(AssetTombstoneFiles, OnlyRegularFilesInsideTheWorkspaceMove)
{
    const quorvel::testing::ScratchDir workspace;
    const quorvel::testing::ScratchDir elsewhere;
    AssetModel caption;
    caption.assetKey = QUuid::createUuid();
    caption.type = AssetModelType::caption;
    caption.fileURL = QUrl::fromLocalFile(writeFile(workspace.filePath("assets/other/words.json")));
    const AssetModel moved = AssetTombstoneFiles::moveAssetFileToDeletedAssets(caption, workspace.path());
    // The tombstone lies in the workspace itself, under `.deletedAssets`, and keeps the kind of
    // folder the file came from, here "other".
    EXPECT_TRUE(moved.filePath().startsWith(workspace.filePath(".deletedAssets/other/")));

    AssetModel outside = caption;
    outside.fileURL = QUrl::fromLocalFile(writeFile(elsewhere.filePath("secret.mov")));
    // A file outside the workspace is refused with an exception and stays where it is; it is not
    // skipped silently.
    EXPECT_THROW(AssetTombstoneFiles::moveAssetFileToDeletedAssets(outside, workspace.path()), FileSystemError);
    EXPECT_TRUE(QFileInfo(outside.filePath()).isFile());

    AssetModel linked = caption;
    const QString link = workspace.filePath("assets/other/link.json");
    // The link lies inside the workspace but leads to the file outside it. A check of the path
    // alone would accept it, so the kind of file has to be looked at as well; the link itself must
    // still be there afterwards.
    QFile::link(outside.filePath(), link);
    linked.fileURL = QUrl::fromLocalFile(link);
    EXPECT_THROW(AssetTombstoneFiles::moveAssetFileToDeletedAssets(linked, workspace.path()), FileSystemError);
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    // A restore only takes files out of the tombstone folders.
    AssetModel active = caption;
    active.fileURL = QUrl::fromLocalFile(writeFile(workspace.filePath("assets/other/active.json")));
    // The file is in the workspace but in its normal folder, so there is nothing to restore and
    // the call throws.
    EXPECT_THROW(AssetTombstoneFiles::restoreTombstonedAssetFile(active, workspace.path()), FileSystemError);

    AssetModel missing = caption;
    missing.fileURL = QUrl::fromLocalFile(workspace.filePath("assets/other/gone.json"));
    // A file that is already gone is no error: the asset comes back unchanged, with its old path,
    // so a deletion can go on without it.
    EXPECT_EQ(AssetTombstoneFiles::moveAssetFileToDeletedAssets(missing, workspace.path()), missing);
}

TEST(AssetTombstoneFiles, ARestoreNeverReplacesAFileAtItsName)
{
    const quorvel::testing::ScratchDir workspace;
    AssetModel clip;
    clip.assetKey = QUuid::createUuid();
    clip.type = AssetModelType::video;
    clip.fileURL = QUrl::fromLocalFile(writeFile(workspace.filePath("assets/video/clip.mov")));
    const AssetModel tombstoned = AssetTombstoneFiles::moveAssetFileToDeletedAssets(clip, workspace.path());
    // The user's files meanwhile took the name and the next one.
    for (const char *name : {"assets/video/clip.mov", "assets/video/clip_1.mov"}) {
        QFile planted(workspace.filePath(name));
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
        // Each planted file holds its own name as content, so reading it back below shows whether
        // the restore wrote over it.
        planted.write(name);
    }

    const AssetModel restored = AssetTombstoneFiles::restoreTombstonedAssetFile(tombstoned, workspace.path());
    // "clip.mov" and "clip_1.mov" are both taken, so the number goes up until a name is free:
    // "clip_2.mov".
    EXPECT_EQ(restored.filePath(), workspace.filePath("assets/video/clip_2.mov"));
    for (const char *name : {"assets/video/clip.mov", "assets/video/clip_1.mov"}) {
        QFile planted(workspace.filePath(name));
        ASSERT_TRUE(planted.open(QIODevice::ReadOnly));
        EXPECT_EQ(planted.readAll(), QByteArray(name));
    }
}

TEST(AssetTombstoneFiles, DeletingWhatAlreadyLiesInItsTombstoneMovesNothing)
{
    const quorvel::testing::ScratchDir workspace;
    AssetModel clip;
    clip.assetKey = QUuid::createUuid();
    clip.type = AssetModelType::video;
    clip.fileURL = QUrl::fromLocalFile(writeFile(workspace.filePath("assets/video/clip.mov")));

    const AssetModel tombstoned = AssetTombstoneFiles::moveAssetFileToDeletedAssets(clip, workspace.path());
    EXPECT_EQ(QFileInfo(tombstoned.filePath()).absolutePath(), AssetTombstoneFiles::tombstoneFolder(workspace.path(), clip));
    // The second call gets the asset with its tombstone path and returns that same path. Deleting
    // twice is therefore harmless and does not nest one tombstone in another.
    EXPECT_EQ(AssetTombstoneFiles::moveAssetFileToDeletedAssets(tombstoned, workspace.path()).filePath(),
              tombstoned.filePath());
    EXPECT_TRUE(QFileInfo(tombstoned.filePath()).isFile());
}

// ---- Loading ----------------------------------------------------------------------------------

QStringList trackNames(const QList<TrackRowModel> &tracks)
{
    QStringList names;
    for (const TrackRowModel &row : tracks)
        names.append(row.trackName);
    return names;
}

TEST_F(EditorStoreFixture, ReloadingUnchangedSegmentsTouchesNoTrack)
{
    const SegmentModel voice = segment(AssetModelType::audio, QStringLiteral("Voice"), 0, 4);
    const QList<SegmentModel> segments{a, b, c, voice};
    store.loading().load(segments, std::nullopt, {}, {}, true);
    // The result is used without a check against the end; the `voice` segment loaded just before
    // guarantees an audio track.
    const QUuid voiceTrack = std::find_if(store.tracks().cbegin(), store.tracks().cend(), [](const TrackRowModel &t) {
                                 return t.type == AssetModelType::audio;
                             })->id;
    // The track is given a state that the segments do not carry. A reload that rebuilt it without
    // need would lose that state or the id, and the comparison with `before` would fail.
    store.trackEdits().toggleTrackVisibility(voiceTrack);
    const QList<TrackRowModel> before = store.tracks();

    QMap<QString, int> writes;
    QObject::connect(&store, &EditorStore::observedWrite, &store, [&](const QString &field) { ++writes[field]; });
    store.loading().load(segments, std::nullopt, {}, {}, false);
    // The load compares the segments with those on the tracks and writes nothing when they match,
    // so observers are not woken.
    EXPECT_EQ(writes.value(QStringLiteral("tracks")), 0);
    EXPECT_EQ(store.tracks(), before);

    // One changed text segment rebuilds the text tracks only.
    SegmentModel changed = c;
    changed.text = QStringLiteral("Changed");
    store.loading().load({a, b, changed, voice}, std::nullopt, {}, {}, false);
    for (const TrackRowModel &row : store.tracks()) {
        const auto old = std::find_if(before.cbegin(), before.cend(), [&](const TrackRowModel &t) { return t.type == row.type; });
        // A rebuilt track has a new id, a kept one its old id. The text row must have changed its
        // id and every other row must not, which this one comparison checks for both.
        EXPECT_EQ(row.id == old->id, row.type != AssetModelType::text) << row.trackName.toStdString();
    }
}

TEST_F(EditorStoreFixture, LoadingBuildsTracksByNameWithTypeDefaults)
{
    const LaunchEnvironment::ScopedOverride arguments(QStringList{"app", "--disable-magnetic-timeline-reskin"});
    // A track with neither a type nor segments. It belongs to none of the loaded types, so the
    // load must leave it in place, while the caption track goes because the load brings no
    // caption.
    const TrackRowModel untyped = TrackRowModel::make(QUuid::createUuid(), std::nullopt, QStringLiteral("track"));
    const TrackRowModel captions = track(AssetModelType::caption, QStringLiteral("caption"),
                                         {segment(AssetModelType::caption, QStringLiteral("caption"), 0, 1)});
    store.setTracks({captions, untyped});
    store.loading().load({segment(AssetModelType::video, QStringLiteral("B"), 0, 1), segment(AssetModelType::video, QStringLiteral("A"), 0, 1),
                segment(AssetModelType::audio, QStringLiteral("Voice"), 0, 1), segment(AssetModelType::image, QStringLiteral("Logo"), 0, 1)},
               std::nullopt, {}, {}, false);
    // The order follows the z-index: the image at 1, the videos at 0, audio at -1. The two new
    // video tracks are sorted by name, so "A" stands before "B" although "B" was loaded first.
    EXPECT_EQ(trackNames(store.tracks()), (QStringList{"Logo", "A", "B", "track", "Voice"}));
    QList<double> zIndices;
    for (const TrackRowModel &row : store.tracks())
        zIndices.append(row.zIndex);
    EXPECT_EQ(zIndices, (QList<double>{1, 0, 0, 0, -1}));
    EXPECT_EQ(store.tracks()[3].id, untyped.id);
}

// A reload that changes one type's clips replaces that type's tracks in one write: whatever runs
// while the store announces a write (a widget, and the saves it may let run) never finds the
// timeline without them.
TEST_F(EditorStoreFixture, EveryWriteOfAReloadHoldsTheWholeTimeline)
{
    store.loading().load({a, b, c}, std::nullopt, {}, {}, true);
    QList<qsizetype> clipsSeen;
    QObject::connect(&store, &EditorStore::observedWrite, &store, [&](const QString &field) {
        if (field != QLatin1String("tracks"))
            return;
        // Counts the clips at the moment of each write. If the old video tracks were removed in
        // one write and the new ones added in another, the first would be seen with 1 clip, the
        // title, in place of 3.
        qsizetype clips = 0;
        for (const TrackRowModel &row : store.tracks())
            clips += row.segments.size();
        clipsSeen.append(clips);
    });
    SegmentModel trimmed = b;
    trimmed.duration = 2;
    store.loading().load({a, trimmed, c}, std::nullopt, {}, {}, false);
    // The loop below checks nothing when the list is empty, so at least one write has to be seen
    // first.
    ASSERT_FALSE(clipsSeen.isEmpty()) << "the video tracks were rebuilt";
    for (const qsizetype clips : clipsSeen)
        EXPECT_EQ(clips, 3);
    EXPECT_EQ(store.segment(b.id)->duration, 2);
    EXPECT_EQ(trackNames(store.tracks()), (QStringList{"Titles", "main"}));
}

TEST_F(EditorStoreFixture, ApplyingADraftKeepsMuteAndTakesItsSize)
{
    const SegmentModel voice = segment(AssetModelType::audio, QStringLiteral("Voice"), 0, 4);
    store.loading().load({a, b, c, voice}, std::nullopt, {}, {}, true);
    for (const TrackRowModel &row : store.tracks())
        if (row.type == AssetModelType::audio)
            store.trackEdits().toggleTrackVisibility(row.id);
    // The hidden audio track is left out of the tracks for playback, which are one fewer than the
    // store's.
    EXPECT_EQ(store.playback().playbackTracks().size(), store.tracks().size() - 1);

    Draft draft;
    draft.width = 1920;
    draft.height = 1080;
    draft.fps = 25;
    SegmentModel moved = voice;
    // The audio clip starts later than before, so its track cannot be kept as it is. The mute
    // checked below has to be carried over from the old track, as the one in the draft is not
    // muted.
    moved.targetStart = 2;
    draft.timeline.tracks = {track(AssetModelType::video, QStringLiteral("main"), {a, b}),
                             track(AssetModelType::audio, QStringLiteral("Voice"), {moved})};
    store.loading().applyTimeline(draft, QStringLiteral("Agent Edit"));
    EXPECT_EQ(store.draftWidth(), 1920);
    EXPECT_EQ(store.draftFPS(), 25);
    // Size, frame rate and tracks change together as one undo step.
    ASSERT_EQ(store.history().editorHistory().undoStack().size(), 1);
    EXPECT_EQ(store.history().editorHistory().undoStack().first().label, QStringLiteral("Agent Edit"));
    const auto audio = std::find_if(store.tracks().cbegin(), store.tracks().cend(),
                                    [](const TrackRowModel &t) { return t.type == AssetModelType::audio; });
    ASSERT_NE(audio, store.tracks().cend());
    EXPECT_TRUE(audio->isMuted);
    // The draft has no titles, so their track goes: applying a draft replaces the timeline and
    // does not merge into it.
    EXPECT_EQ(trackNames(store.tracks()), (QStringList{"main", "Voice"}));
}

TEST_F(EditorStoreFixture, LoweringTheApplyingStateAlwaysSynchronizes)
{
    auto host = std::make_shared<FakeProjectHost>();
    store.project().setProjectHost(host);
    // The flag is already down on both passes. Each call still shows the message and asks the host
    // for the pending assets, so a caller can rely on it without raising the flag first.
    for (int i = 0; i < 2; ++i) {
        store.setApplyingYAML(false);
        ASSERT_TRUE(store.toasts().request());
        EXPECT_EQ(store.toasts().request()->message, TimelineToasts::synchronizedMessage);
        EXPECT_EQ(store.toasts().request()->autoHideAfter, 1.0);
    }
    EXPECT_EQ(host->pendingAssetSyncs, 2);

    // With a project open, writing assets only tells the readers to read again.
    host->project = Project::newEmpty(QStringLiteral("Open"));
    const quint64 token = store.assetList().assetInvalidationToken();
    AssetModel asset;
    asset.assetKey = QUuid::createUuid();
    store.assetList().setAssets({asset});
    EXPECT_EQ(store.assetList().assetInvalidationToken(), token + 1);
    // With a project open, `assets()` answers from the project, which has none. The list passed to
    // `setAssets` is not kept; only the token moves on.
    EXPECT_TRUE(store.assetList().assets().isEmpty());
}

// ---- History records --------------------------------------------------------------------------

TEST(EditorStoreYAMLStatus, DiffOfLines)
{
    // With no earlier text, or an empty one, the new text is returned as it is, without signs or
    // line numbers.
    EXPECT_EQ(EditHistory::yamlStatusDiff(std::nullopt, QStringLiteral("a\nb")), QStringLiteral("a\nb"));
    EXPECT_EQ(EditHistory::yamlStatusDiff(QStringLiteral(""), QStringLiteral("a")), QStringLiteral("a"));
    EXPECT_EQ(EditHistory::yamlStatusDiff(QStringLiteral("a\nb"), QStringLiteral("a\nb")), QStringLiteral("[YAMLStatus] no changes"));
    // Only changed lines are listed, numbered from 1, the removed line before the added one.
    // Numbers are padded to three places; longer ones, such as 4002 below, take the room they
    // need.
    EXPECT_EQ(EditHistory::yamlStatusDiff(QStringLiteral("1\n2\n3\n4\nold\n6"), QStringLiteral("1\n2\n3\n4\nnew\n6")),
              QStringLiteral("-   5 | old\n+   5 | new"));
    EXPECT_EQ(EditHistory::yamlStatusDiff(QStringLiteral("x\ny\nz"), QStringLiteral("y")), QStringLiteral("-   3 | z\n-   1 | x"));
    // The added line carries its number in the new text, 3. The line break at the end of both
    // texts makes no entry.
    EXPECT_EQ(EditHistory::yamlStatusDiff(QStringLiteral("a\nb\nd\n"), QStringLiteral("a\nb\nc\nd\n")), QStringLiteral("+   3 | c"));
    // One field changed among the lines of thousands of clips, with lines that repeat on both sides.
    QStringList lines;
    for (int i = 0; i < 4000; ++i)
        lines << QStringLiteral("- start: %1").arg(i) << QStringLiteral("  duration: 2");
    const QString before = lines.join(QLatin1Char('\n'));
    lines[4001] = QStringLiteral("  duration: 3");
    EXPECT_EQ(EditHistory::yamlStatusDiff(before, lines.join(QLatin1Char('\n'))),
              QStringLiteral("- 4002 |   duration: 2\n+ 4002 |   duration: 3"));
}

TEST_F(EditorStoreFixture, CommittedEditsReachTheSnapshotDelegateButRestoresDoNot)
{
    QList<ProjectSnapshotEvent> events;
    store.history().setSnapshotDelegate(std::make_shared<ClosureSnapshotDelegate>(
        [&](EditorStore &, const ProjectSnapshotEvent &event) { events.append(event); }));
    // An edit that changes nothing does not reach the delegate.
    store.perform(QStringLiteral("Nothing"), {}, {}, [](EditorTransaction &) {});
    EXPECT_TRUE(events.isEmpty());
    store.perform(QStringLiteral("Move"), {c.id}, {{QStringLiteral("source"), QStringLiteral("test")}},
                  [&](EditorTransaction &t) { t.updateSegment(c.id, [](SegmentModel &s) { s.targetStart = 4; }); });
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].actionLabel, QStringLiteral("Move"));
    EXPECT_EQ(events[0].metadata.value(QStringLiteral("source")), QStringLiteral("test"));
    // The event carries the text after the edit, the same that the history now holds as current.
    EXPECT_EQ(events[0].yaml, store.history().currentYAML());
    ASSERT_TRUE(events[0].diff);
    EXPECT_TRUE(events[0].diff->contains(QStringLiteral("+ ")));
    // The store has no project host in this test, so the event names no project.
    EXPECT_FALSE(events[0].projectID);
    store.history().undo();
    ASSERT_TRUE(waitForRestores(store));
    // The undo changes the timeline but sends no event; the count is still the one from the edit.
    EXPECT_EQ(events.size(), 1);
}

TEST_F(EditorStoreFixture, DiagnosticSummaryNamesTheState)
{
    // The id is on no track and is still stored. The summary shortens it to its first eight digits
    // in upper case; the three segments are `a`, `b` and `c`.
    store.selection().setSelectedTimelineElement(TimelineSelection::track(QUuid(QStringLiteral("{abcdef12-0000-4000-8000-000000000000}"))));
    EXPECT_EQ(store.diagnosticStateSummary(),
              QStringLiteral("selection=track:ABCDEF12 canvasMode=edit inspectorTab=inspector isApplyingYAML=false "
                             "isPrerending=false tracks=2 segments=3"));
}

// ---- Binding ----------------------------------------------------------------------------------

TEST_F(EditorStoreFixture, DeliveredProjectsAreTakenOverOnlyWhenTheyChanged)
{
    auto host = std::make_shared<FakeProjectHost>();
    Project first = Project::newEmpty(QStringLiteral("First"));
    host->project = first;
    store.project().setProjectHost(host);
    ASSERT_TRUE(store.project().currentProject());
    // The sort order and the drag mode are set while "First" is open, to see below which of them
    // goes with the project and which is remembered for it.
    store.project().setAssetSortOrder(AssetSortOrder::alphabetical);
    store.dragModes().setSegmentDragMode(a.id, EditorStore::DragMode::speed);

    int projectWrites = 0;
    QObject::connect(&store, &EditorStore::observedWrite, &store, [&](const QString &field) {
        projectWrites += field == QStringLiteral("currentProject");
    });
    // Events are processed after each delivery, so that work it queued has run before the checks.
    const auto deliver = [&](const std::optional<Project> &project) {
        store.project().deliverCurrentProject(project);
        QCoreApplication::processEvents();
    };
    deliver(first);
    // The delivered project equals the one held, so it is not written again.
    EXPECT_EQ(projectWrites, 0);

    Project touched = first;
    touched.draft.modifiedAt = first.draft.modifiedAt.addSecs(5);
    deliver(touched);
    EXPECT_EQ(projectWrites, 1);
    EXPECT_EQ(store.project().currentProject()->draft.modifiedAt, touched.draft.modifiedAt);
    // Only the draft's time differs and the project is still the same one, so its content is taken
    // over while the drag modes stay.
    EXPECT_EQ(store.dragModes().segmentDragModes().size(), 1);

    deliver(Project::newEmpty(QStringLiteral("Second")));
    // Another project drops the drag modes, since they belong to clips of the one before, and
    // starts with the default sort order.
    EXPECT_TRUE(store.dragModes().segmentDragModes().isEmpty());
    EXPECT_EQ(store.project().assetSortOrder(), AssetSortOrder::ingestion);
    deliver(first);
    // The order chosen for "First" was kept while "Second" was open and is back with it.
    EXPECT_EQ(store.project().assetSortOrder(), AssetSortOrder::alphabetical);

    store.project().setProjectHost({});
    EXPECT_FALSE(store.project().currentProject());
}

TEST_F(EditorStoreFixture, UpsertedTracksLandInDisplayOrder)
{
    const auto names = [&] {
        QStringList seen;
        for (const TrackRowModel &row : store.tracks())
            seen.append(row.trackName);
        return seen;
    };
    // The z-index values come from the tracks as built, so "above all others" holds whatever
    // defaults they were given.
    const double top = std::max(titles.zIndex, mainTrack.zIndex);
    struct Case {
        const char *what;
        TrackRowModel row;
        QStringList expected;
    };
    // The copy keeps its id, so the store replaces the row it has and does not add a second
    // "main".
    TrackRowModel raisedMain = mainTrack;
    raisedMain.zIndex = top + 10;
    const Case cases[] = {
        {"a new track above all others goes first",
         TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("Overlay"), top + 1),
         {"Overlay", "Titles", "main"}},
        {"a new track below all others goes last",
         TrackRowModel::make(QUuid::createUuid(), AssetModelType::audio, QStringLiteral("Music"), -100),
         {"Titles", "main", "Music"}},
        {"a known track raised above the others is replaced and moves first", raisedMain, {"main", "Titles"}},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.what);
        store.setTracks({titles, mainTrack});
        // Connected after `setTracks`, so the count holds just what the upsert sends. The counters
        // of earlier cases stay connected but are separate.
        const auto published = countEmissions(store, &EditorStore::tracksPublished);
        store.trackEdits().upsertTrack(item.row);
        EXPECT_EQ(names(), item.expected);
        // An upsert publishes the tracks twice, for a new row as for a known one, and leaves the
        // undo stack empty.
        EXPECT_EQ(*published, 2);
        EXPECT_EQ(store.history().editorHistory().undoStack().size(), 0);
    }
}

TEST_F(EditorStoreFixture, DragModesOfClipsThatLeaveAreDropped)
{
    QList<QHash<QUuid, EditorStore::DragMode>> sent;
    QObject::connect(&store, &EditorStore::segmentDragModesPublished, &store,
                     [&](const QHash<QUuid, EditorStore::DragMode> &modes) { sent.append(modes); });
    store.dragModes().setSegmentDragMode(a.id, EditorStore::DragMode::speed);
    store.dragModes().setSegmentDragMode(b.id, EditorStore::DragMode::speed);
    // Setting the two modes sent maps of their own; they are dropped so that `sent` holds only
    // what the track changes cause.
    sent.clear();

    // Rewriting the same tracks keeps both modes and sends nothing.
    store.setTracks(store.tracks());
    EXPECT_TRUE(sent.isEmpty());

    TrackRowModel withoutB = mainTrack;
    // The copy keeps the track's id and loses `b`, as if that clip had been deleted.
    withoutB.segments = {a};
    store.setTracks({titles, withoutB});
    ASSERT_EQ(sent.size(), 1);
    // The signal carries the whole map that is left, not the entries that went.
    EXPECT_EQ(sent[0].keys(), QList<QUuid>{a.id});
    EXPECT_EQ(store.dragModes().dragMode(a.id), EditorStore::DragMode::speed);
    // A clip without an entry has the default mode, `clip`.
    EXPECT_EQ(store.dragModes().dragMode(b.id), EditorStore::DragMode::clip);

    store.setTracks({titles});
    ASSERT_EQ(sent.size(), 2);
    // `a` leaves together with its whole track, which counts like deleting the clip: an empty map
    // is sent.
    EXPECT_TRUE(sent[1].isEmpty());
    EXPECT_TRUE(store.dragModes().segmentDragModes().isEmpty());
}

} // namespace
