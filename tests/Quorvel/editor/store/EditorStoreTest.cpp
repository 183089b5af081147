#include "Quorvel/editor/store/EditorStore.h"

#include "shared/config/LaunchEnvironment.h"
#include "tests/testkit/TestEnvironment.h"


#include <gtest/gtest.h>

using namespace quorvel;

namespace {

SegmentModel segment(AssetModelType type, const QString &trackName, double start, double duration,
                     std::optional<QUuid> assetKey = std::nullopt)
{
    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.type = type;
    fields.trackName = trackName;
    fields.targetStart = start;
    fields.duration = duration;
    fields.sourceEnd = duration;
    fields.assetKey = assetKey;
    if (type == AssetModelType::text)
        fields.text = QStringLiteral("Hello");
    return SegmentModel::make(fields);
}

TrackRowModel track(AssetModelType type, const QString &name, QList<SegmentModel> segments)
{
    return TrackRowModel::make(QUuid::createUuid(), type, name, std::nullopt, std::nullopt, std::move(segments));
}

class FakeProjectHost : public EditorProjectHost {
public:
    std::optional<ProjectState> project;
    int autosaves = 0;
    int syncs = 0;
    QStringList workspaceSnapshots;

    std::optional<ProjectState> currentProject() const override { return project; }
    void scheduleAutosave() override { ++autosaves; }
    void syncEditorStoreToDraft() override { ++syncs; }
    void writeCurrentYAMLWorkspaceSnapshot(const QString &yaml) override { workspaceSnapshots.append(yaml); }
};

class FakeCoordinator : public TimelineHostCoordinator {
public:
    bool interacting = false;
    int reorderCount = 0;
    int refreshes = 0;
    bool hasActiveTimelineInteraction() const override { return interacting; }
    void incrementPendingTrackAutoReorderAnimationCount() override { ++reorderCount; }
    void refreshSnapshot() override { ++refreshes; }
};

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
    auto count = std::make_shared<int>(0);
    QObject::QObject::connect(&store, signal, &store, [count] { ++*count; });
    return count;
}

bool waitForRestores(EditorStore &store)
{
    return quorvel::testing::processEventsUntil([&] { return !store.isRestoringFromHistory(); });
}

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
        store.setTracks({titles, mainTrack});
        store.resetYAMLHistory();
    }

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
    store.select({a.id, c.id});
    ASSERT_TRUE(store.selectedTimelineElement());
    EXPECT_EQ(store.selectedTimelineElement()->id, c.id);

    // Dropping the primary makes the next one in timeline order primary; the set keeps the rest.
    store.toggleSegmentSelection(c.id);
    EXPECT_EQ(store.selectedTimelineElement(), TimelineSelection::segment(a.id));
    EXPECT_EQ(store.selectedSegmentIDs(), QSet<QUuid>{a.id});

    // Dropping the only one leaves nothing selected.
    store.toggleSegmentSelection(a.id);
    EXPECT_FALSE(store.selectedTimelineElement());
    EXPECT_TRUE(store.selectedSegmentIDs().isEmpty());

    // A segment already in a larger set keeps the set; a track empties it.
    store.select({a.id, b.id});
    store.setSelectedTimelineElement(TimelineSelection::segment(b.id));
    EXPECT_EQ(store.selectedSegmentIDs().size(), 2);
    store.setSelectedTimelineElement(TimelineSelection::track(mainTrack.id));
    EXPECT_TRUE(store.selectedSegmentIDs().isEmpty());

    // Ids on no track are stored and leave the primary alone.
    const QUuid stray = QUuid::createUuid();
    store.select({stray});
    EXPECT_EQ(store.selectedSegmentIDs(), QSet<QUuid>{stray});
    EXPECT_EQ(store.selectedTimelineElement(), TimelineSelection::track(mainTrack.id));
}

TEST_F(EditorStoreFixture, RemovingPrimaryWhoseOthersAreGoneClearsEverything)
{
    const QUuid stray = QUuid::createUuid();
    store.setSelectedSegmentIDs({a.id, stray});
    store.setSelectedTimelineElement(TimelineSelection::segment(a.id));
    store.toggleSegmentSelection(a.id);
    EXPECT_FALSE(store.selectedTimelineElement());
    EXPECT_TRUE(store.selectedSegmentIDs().isEmpty());
}

TEST(TimelineSelection, EdgeIdentityKey)
{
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
    EXPECT_EQ(*tracks, 1);
    EXPECT_EQ(*selection, 1);
    EXPECT_EQ(*ids, 1);

    QStringList order;
    QObject::connect(&store, &EditorStore::effectivePixelsPerSecondPublished, &store,
            [&](double value) { order.append(QStringLiteral("pps=%1").arg(value)); });
    QObject::connect(&store, &EditorStore::zoomLevelPublished, &store, [&](double value) { order.append(QStringLiteral("zoom=%1").arg(value)); });
    store.setPixelsPerSecond(50);
    order.clear();
    store.setZoomLevel(2);
    EXPECT_EQ(order, (QStringList{"pps=100", "zoom=2"}));
}

TEST_F(EditorStoreFixture, ToastsAreDistinctAndSyncGuardRefuses)
{
    QList<std::optional<TimelineToastRequest>> seen;
    QObject::connect(&store, &EditorStore::observedWrite, &store, [&](const QString &field) {
        if (field == QStringLiteral("timelineToastRequest"))
            seen.append(store.timelineToastRequest());
    });
    store.setApplyingYAML(true);
    EXPECT_FALSE(store.guardAgainstYAMLSync());
    EXPECT_FALSE(store.guardAgainstYAMLSync());
    ASSERT_EQ(seen.size(), 4);
    EXPECT_FALSE(seen[0]);
    EXPECT_FALSE(seen[2]);
    ASSERT_TRUE(seen[1] && seen[3]);
    EXPECT_EQ(seen[1]->message, EditorStore::syncingToastMessage);
    EXPECT_EQ(seen[1]->autoHideAfter, 2.5);
    EXPECT_NE(seen[1]->id, seen[3]->id);

    // Undo is refused while syncing: the stacks stay as they are.
    moveSegment(c.id, 3);
    store.undo();
    EXPECT_EQ(store.editorHistory().undoStack().size(), 1);
    store.setApplyingYAML(false);
}

// ---- Perform ------------------------------------------------------------------------------------

TEST_F(EditorStoreFixture, NoOpBodyWritesEachFieldOnceAndRecordsNothing)
{
    QMap<QString, int> writes;
    QObject::connect(&store, &EditorStore::observedWrite, &store, [&](const QString &field) { ++writes[field]; });
    const auto tracks = countEmissions(store, &EditorStore::tracksPublished);
    const qsizetype historyBefore = store.yamlHistory().size();
    store.perform(QStringLiteral("Nothing"), {}, {}, [](EditorTransaction &) {});
    for (const char *field : {"tracks", "selectedTimelineElement", "draftWidth", "draftHeight", "draftFPS",
                              "lastPerformedActionLabel"}) {
        SCOPED_TRACE(field);
        EXPECT_EQ(writes.value(QString::fromLatin1(field)), 1);
    }
    EXPECT_EQ(*tracks, 1);
    EXPECT_EQ(store.yamlHistory().size(), historyBefore);
    EXPECT_TRUE(store.editorHistory().undoStack().isEmpty());
    EXPECT_FALSE(store.canUndo());
    EXPECT_TRUE(prediction->evaluated.isEmpty());
}

TEST_F(EditorStoreFixture, EmptiedTracksGoExceptMain)
{
    const SegmentModel broll = segment(AssetModelType::video, QStringLiteral("Broll"), 0, 2);
    const TrackRowModel brollTrack = track(AssetModelType::video, QStringLiteral("Broll"), {broll});
    store.setTracks({titles, brollTrack, mainTrack});
    store.setSelectedTimelineElement(TimelineSelection::track(brollTrack.id));
    store.perform(QStringLiteral("Delete"), {broll.id, a.id, b.id}, {}, [&](EditorTransaction &t) {
        for (TrackRowModel &row : t.tracks)
            if (row.trackName != QStringLiteral("Titles"))
                row.segments.clear();
    });
    QStringList names;
    for (const TrackRowModel &row : store.tracks())
        names.append(row.trackName);
    EXPECT_EQ(names, (QStringList{"Titles", "main"}));
    EXPECT_FALSE(store.selectedTimelineElement());

    // With the reskin off the emptied track stays.
    const LaunchEnvironment::ScopedOverride arguments(QStringList{"app", "--disable-magnetic-timeline-reskin"});
    store.setTracks({titles, brollTrack, mainTrack});
    store.perform(QStringLiteral("Delete"), {broll.id}, {}, [&](EditorTransaction &t) { t.tracks[1].segments.clear(); });
    EXPECT_EQ(store.tracks().size(), 3);
}

TEST_F(EditorStoreFixture, PlayheadIsPulledBackUnlessTheDraftDurationHoldsIt)
{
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
        if (testCase.draftDuration > 0) {
            EditorProjectHost::ProjectState project;
            project.projectID = QUuid::createUuid();
            project.draft.duration = testCase.draftDuration;
            project.draft.timeline.tracks = {track(AssetModelType::video, QStringLiteral("main"),
                                                   {segment(AssetModelType::video, QStringLiteral("main"), 0, testCase.storedEnd)})};
            host->project = project;
        }
        store.setProjectHost(host);
        store.setTracks({titles, mainTrack});
        store.setPlayhead(12);
        // The edited timeline ends at 8.
        store.perform(QStringLiteral("Trim"), {b.id}, {}, [&](EditorTransaction &t) {});
        EXPECT_DOUBLE_EQ(store.playhead(), testCase.expected);
        store.setProjectHost({});
    }
}

TEST_F(EditorStoreFixture, ClipboardClearedWhenItsAssetLeaves)
{
    AssetModel kept;
    kept.assetKey = QUuid::createUuid();
    store.setFallbackAssets({kept});
    ClipboardPayload payload;
    payload.segments = {segment(AssetModelType::video, QStringLiteral("main"), 0, 1, kept.assetKey),
                        segment(AssetModelType::text, QStringLiteral("Titles"), 0, 1)};
    store.setClipboard(payload);
    store.perform(QStringLiteral("Nothing"), {}, {}, [](EditorTransaction &) {});
    EXPECT_TRUE(store.clipboard());
    store.setFallbackAssets({});
    store.perform(QStringLiteral("Nothing"), {}, {}, [](EditorTransaction &) {});
    EXPECT_FALSE(store.clipboard());
}

TEST_F(EditorStoreFixture, PureReorderCountedOnlyWithoutInteraction)
{
    auto coordinator = std::make_shared<FakeCoordinator>();
    store.setTimelineCoordinator(coordinator);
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
    EXPECT_EQ(coordinator->reorderCount, 1);
}

// ---- Undo and redo ----------------------------------------------------------------------------

TEST_F(EditorStoreFixture, UndoRedoRestoresStateAndFlags)
{
    auto host = std::make_shared<FakeProjectHost>();
    store.setProjectHost(host);
    ASSERT_EQ(store.yamlHistory().size(), 1);
    EXPECT_EQ(store.yamlHistory().first().actionLabel, QStringLiteral("Origin Snapshot"));
    const QList<TrackRowModel> original = store.tracks();

    moveSegment(c.id, 4);
    EXPECT_TRUE(store.canUndo());
    EXPECT_EQ(store.yamlHistory().size(), 2);
    EXPECT_EQ(prediction->evaluated, QStringList{"Move"});
    EXPECT_EQ(host->autosaves, 1);

    store.undo();
    ASSERT_TRUE(waitForRestores(store));
    EXPECT_EQ(store.tracks(), original);
    EXPECT_FALSE(store.canUndo());
    EXPECT_TRUE(store.canRedo());
    EXPECT_EQ(store.currentYAML(), store.editorHistory().redoStack().first().before.yaml);
    EXPECT_EQ(host->workspaceSnapshots.size(), 1);

    store.redo();
    ASSERT_TRUE(waitForRestores(store));
    EXPECT_DOUBLE_EQ(store.tracks().first().segments.first().targetStart, 4);
    EXPECT_TRUE(store.canUndo());

    // A new edit after an undo empties the redo stack.
    store.undo();
    ASSERT_TRUE(waitForRestores(store));
    moveSegment(c.id, 6);
    EXPECT_FALSE(store.canRedo());
}

TEST_F(EditorStoreFixture, SecondUndoWaitsForTheFirst)
{
    moveSegment(c.id, 3);
    moveSegment(c.id, 4);
    const QList<TrackRowModel> original = store.editorHistory().undoStack().first().before.tracks;
    store.undo();
    store.undo();
    ASSERT_TRUE(waitForRestores(store));
    EXPECT_EQ(store.tracks(), original);
    EXPECT_EQ(store.editorHistory().redoStack().size(), 2);
}

TEST_F(EditorStoreFixture, TheThousandAndFirstEditDropsTheOldest)
{
    for (int i = 1; i <= 1001; ++i)
        moveSegment(c.id, 1 + i * 0.01, QStringLiteral("Move %1").arg(i));
    EXPECT_EQ(store.editorHistory().undoStack().size(), 1000);
    EXPECT_EQ(store.editorHistory().undoStack().first().label, QStringLiteral("Move 2"));
}

TEST_F(EditorStoreFixture, UndoingAssetDeletionAsksForTheAssetsBack)
{
    QList<QList<TrackRowModel>> restored;
    QList<QList<AssetModel>> deleted;
    store.onRestoreDeletedAssets = [&](const QList<TrackRowModel> &tracks) { restored.append(tracks); };
    store.onDeleteAssets = [&](const QList<AssetModel> &assets) { deleted.append(assets); };
    store.perform(EditorStore::assetDeletionLabel, {c.id}, {}, [&](EditorTransaction &t) { t.tracks.removeFirst(); });
    store.undo();
    ASSERT_TRUE(waitForRestores(store));
    EXPECT_EQ(restored.size(), 1);
    store.redo();
    ASSERT_TRUE(waitForRestores(store));
    EXPECT_EQ(deleted.size(), 1);
}

} // namespace
