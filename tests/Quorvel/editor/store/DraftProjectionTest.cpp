// The store's view of the project's draft and the YAML made from it, with and without a project
// behind the store.
#include "FakeEditorHosts.h"

#include "Quorvel/editor/document/project-yaml/YAMLImportLogic.h"
#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "shared/config/LaunchEnvironment.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <algorithm>

using namespace quorvel;
using quorvel::testing::FakeProjectHost;

namespace {

SegmentModel clip(const QString &trackName, double start, double duration)
{
    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.type = AssetModelType::video;
    fields.trackName = trackName;
    fields.targetStart = start;
    fields.duration = duration;
    fields.sourceEnd = std::max(duration, 0.0);
    return SegmentModel::make(fields);
}

TrackRowModel videoTrack(const QString &name, QList<SegmentModel> segments)
{
    return TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, name, std::nullopt, std::nullopt, std::move(segments));
}

QString text(const std::optional<QByteArray> &bytes)
{
    return bytes ? QString::fromUtf8(*bytes) : QString();
}

TEST(EditorDraftProjection, WithoutAProjectEachCallIsANewUntitledDraftOfNow)
{
    EditorStore store;
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const EditorOwnedDraftProjection first = store.draft().makeDraftProjection();
    const EditorOwnedDraftProjection second = store.draft().makeDraftProjection();
    const QDateTime after = QDateTime::currentDateTimeUtc();
    EXPECT_NE(first.id, second.id);
    EXPECT_FALSE(first.id.isNull());
    EXPECT_EQ(first.name, QStringLiteral("Untitled"));
    for (const QDateTime &time : {first.createdAt, first.modifiedAt}) {
        EXPECT_GE(time, before);
        EXPECT_LE(time, after);
    }
    EXPECT_EQ(first.yamlOrder, std::nullopt);
}

// The durations: the largest end over all segments, a negative length counting with its start.
TEST(EditorDraftProjection, TheTimelineEndIsTheLastSegmentsEnd)
{
    const struct {
        const char *name;
        QList<TrackRowModel> tracks;
        double duration;
    } cases[] = {
        {"one segment from 4 s for 2.5 s", {videoTrack(QStringLiteral("main"), {clip(QStringLiteral("main"), 4, 2.5)})}, 6.5},
        {"no segments", {videoTrack(QStringLiteral("main"), {})}, 0},
        {"a negative length", {videoTrack(QStringLiteral("main"), {clip(QStringLiteral("main"), 3, -1)})}, 3},
        {"the later of two tracks",
         {videoTrack(QStringLiteral("main"), {clip(QStringLiteral("main"), 0, 2)}),
          videoTrack(QStringLiteral("B-roll"), {clip(QStringLiteral("B-roll"), 1, 9)})},
         10},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        EditorStore store;
        store.setTracks(row.tracks);
        EXPECT_EQ(store.draft().makeDraftProjection().duration, row.duration);
        EXPECT_EQ(store.draft().makeDraft().duration, row.duration);
    }
}

// With a project, the identity, times and YAML order are the project draft's; the size, frame
// rate, tracks and length are the store's, also when the project's stored draft says otherwise.
// A draft made from it carries no thumbnail.
TEST(EditorDraftProjection, AProjectGivesItsIdentityAndTheStoreItsTimeline)
{
    EditorStore store;
    auto host = std::make_shared<FakeProjectHost>();
    Project project = Project::newEmpty(QStringLiteral("Trailer"));
    project.draft.createdAt = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    project.draft.modifiedAt = QDateTime(QDate(2026, 3, 2), QTime(10, 30), Qt::UTC);
    project.draft.width = 1920;
    project.draft.height = 1080;
    project.draft.timeline.tracks = {videoTrack(QStringLiteral("old"), {clip(QStringLiteral("old"), 0, 30)})};
    project.draft.thumbnailData = QByteArray("\x89PNG", 4);
    YAMLOrderMetadata order;
    order.topLevelKeys = {QStringLiteral("tracks"), QStringLiteral("assets")};
    project.draft.yamlOrder = order;
    host->project = project;
    store.project().setProjectHost(host);
    const QList<TrackRowModel> tracks{videoTrack(QStringLiteral("main"), {clip(QStringLiteral("main"), 4, 2.5)})};
    store.setTracks(tracks);
    store.setDraftSize(1080, 1920, 25);

    const EditorOwnedDraftProjection projection = store.draft().makeDraftProjection();
    EXPECT_EQ(projection.id, project.draft.id);
    EXPECT_EQ(projection.name, QStringLiteral("Trailer"));
    EXPECT_EQ(projection.createdAt, project.draft.createdAt);
    EXPECT_EQ(projection.modifiedAt, project.draft.modifiedAt);
    EXPECT_EQ(projection.yamlOrder, order);
    EXPECT_EQ(projection.width, 1080);
    EXPECT_EQ(projection.height, 1920);
    EXPECT_EQ(projection.fps, 25);
    EXPECT_EQ(projection.duration, 6.5);
    EXPECT_EQ(projection.tracks, tracks);
    EXPECT_EQ(store.draft().makeDraftProjection(), projection) << "the same draft on every call";

    const Draft draft = store.draft().makeDraft();
    EXPECT_EQ(draft.thumbnailData, std::nullopt);
    EXPECT_EQ(draft.timeline.tracks, tracks);
    EXPECT_EQ(draft.yamlOrder, order);

    // What the view model folds into the project: the projection over the project's assets, at
    // the time of the sync.
    const QDateTime synced(QDate(2026, 3, 3), QTime(8, 0), Qt::UTC);
    const Draft folded = ProjectSaving::makeDraft(projection, project.draft.timeline.assets, synced);
    EXPECT_EQ(folded.id, project.draft.id);
    EXPECT_EQ(folded.modifiedAt, synced);
    EXPECT_EQ(folded.createdAt, project.draft.createdAt);
    EXPECT_EQ(folded.width, 1080);
    EXPECT_EQ(folded.thumbnailData, std::nullopt);
    EXPECT_EQ(ProjectSaving::makeDraft(projection, {}, std::nullopt).modifiedAt, project.draft.modifiedAt);
}

// A project on a frame rate of no whole number of frames a second (29.97 from Final Cut) keeps
// its frame duration through the editor: in the YAML the editor writes for the workspace and in
// the draft the view model saves, until the editor's frame rate is no longer the project's.
TEST(EditorDraftProjection, AProjectsFrameDurationSurvivesTheEditor)
{
    EditorStore store;
    auto host = std::make_shared<FakeProjectHost>();
    Project project = Project::newEmpty(QStringLiteral("Interview"));
    project.draft.fps = 30;
    project.draft.frameDuration = QStringLiteral("1001/30000s");
    host->project = project;
    store.project().setProjectHost(host);
    store.setTracks({videoTrack(QStringLiteral("main"), {clip(QStringLiteral("main"), 0, 3)})});
    store.setDraftSize(1920, 1080, 30);

    const Draft saved = ProjectSaving::makeDraft(store.draft().makeDraftProjection(), {}, std::nullopt);
    EXPECT_EQ(saved.frameDuration, QStringLiteral("1001/30000s"));
    const QString yaml = text(store.draft().generateYAMLData());
    EXPECT_TRUE(yaml.contains(QStringLiteral("  frame_duration: 1001/30000s\n"))) << yaml.toStdString();
    EXPECT_EQ(YAMLImportLogic::decodeDraftDocument(yaml).settings.frameDuration, QStringLiteral("1001/30000s"));

    store.setDraftSize(1920, 1080, 25);
    EXPECT_EQ(store.draft().makeDraft().frameDuration, std::nullopt);
    EXPECT_FALSE(text(store.draft().generateYAMLData()).contains(QStringLiteral("frame_duration"))) << "25 fps is not 29.97";
}

// The snapshot's YAML is reused while the state it was made from is unchanged; a project whose
// kept section order changed gives the text in the new order, as a fresh generation does. (The
// order shapes the text the non-canonical writer makes.)
TEST(EditorDraftProjection, TheSnapshotTextFollowsTheProjectsSectionOrder)
{
    const LaunchEnvironment::ScopedOverride launch({QStringLiteral("quorvel"), QStringLiteral("--disable-canonical-yaml")});
    EditorStore store;
    auto host = std::make_shared<FakeProjectHost>();
    host->project = Project::newEmpty(QStringLiteral("Trailer"));
    store.project().setProjectHost(host);
    store.setTracks({videoTrack(QStringLiteral("main"), {clip(QStringLiteral("main"), 0, 3)})});

    const std::optional<EditorSnapshot> first = store.draft().captureSnapshot();
    ASSERT_TRUE(first);
    const QStringList keys = YAMLOrderMetadata::fromYAMLText(first->yaml.toString()).topLevelKeys;
    ASSERT_GE(keys.size(), 2) << first->yaml.toString().toStdString();
    YAMLOrderMetadata reversed;
    reversed.topLevelKeys = QStringList(keys.crbegin(), keys.crend());
    host->project->draft.yamlOrder = reversed;

    const std::optional<EditorSnapshot> second = store.draft().captureSnapshot();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->yaml, text(store.draft().generateYAMLData()));
    EXPECT_NE(second->yaml, first->yaml);
    EXPECT_EQ(YAMLOrderMetadata::fromYAMLText(second->yaml.toString()).topLevelKeys, reversed.topLevelKeys);
}

// The text an edited store makes from the steps it kept is the text a fresh store makes of the
// same timeline: a track left as it was, stored out of order with a gap shorter than a frame,
// is written sorted and closed at the current rate, also once a change of rate drops the kept
// steps; the length follows the edited track.
TEST(EditorDraftProjection, TheTextMadeFromKeptStepsIsTheFreshText)
{
    const auto freshText = [](const QList<TrackRowModel> &tracks, qint64 fps) {
        EditorStore fresh;
        fresh.setDraftSize(1920, 1080, fps);
        fresh.setTracks(tracks);
        return text(fresh.draft().generateYAMLData());
    };
    // 0.02 s apart: closed at 30 fps, kept open at 60 fps.
    const SegmentModel later = clip(QStringLiteral("main"), 2.02, 1);
    const SegmentModel earlier = clip(QStringLiteral("main"), 0, 2);
    QList<TrackRowModel> tracks{videoTrack(QStringLiteral("main"), {later, earlier}),
                                videoTrack(QStringLiteral("B-roll"), {clip(QStringLiteral("B-roll"), 0, 4)})};
    EditorStore store;
    store.setDraftSize(1920, 1080, 30);
    store.setTracks(tracks);
    ASSERT_EQ(text(store.draft().generateYAMLData()), freshText(tracks, 30));

    tracks[1].segments[0].duration = 9;
    store.setTracks(tracks);
    EXPECT_EQ(text(store.draft().generateYAMLData()), freshText(tracks, 30));
    EXPECT_EQ(store.draft().makeDraftProjection().duration, 9);

    for (const qint64 fps : {60, 30}) {
        SCOPED_TRACE(fps);
        store.setDraftSize(1920, 1080, fps);
        EXPECT_EQ(text(store.draft().generateYAMLData()), freshText(tracks, fps));
    }
    tracks[1].segments[0].duration = 1;
    store.setTracks(tracks);
    EXPECT_EQ(text(store.draft().generateYAMLData()), freshText(tracks, 30));
    EXPECT_EQ(store.draft().makeDraftProjection().duration, 3.02);
}

} // namespace
