/*
 * Drives an EditorStore through its segment edits and reads the outcome back by segment id.
 * Property edits and asset replacement need the transaction that store.perform hands to its
 * callback, while aspect ratio, drag mode and caption updates are called directly on the store's
 * parts. Besides the stored segment, the tests watch side effects: toasts, undo history entries,
 * published signals and the render sequence. Caption work goes to a fake cache that records what
 * it was asked for, so no overlay is rendered.
 */
#include "Quorvel/editor/store/EditorStore.h"

#include "tests/testkit/TestEnvironment.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Each call creates a fresh id, so a test has to keep the returned model to find the segment in
// the store later. The source range is separate from the duration; without a sourceEnd the segment
// has no explicit end in its source.
SegmentModel clip(AssetModelType type, double start, double duration, double sourceStart = 0,
                  std::optional<double> sourceEnd = std::nullopt)
{
    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.type = type;
    fields.trackName = QStringLiteral("main");
    fields.targetStart = start;
    fields.duration = duration;
    fields.sourceStart = sourceStart;
    fields.sourceEnd = sourceEnd;
    if (type == AssetModelType::text)
        fields.text = QStringLiteral("Hello");
    return SegmentModel::make(fields);
}

TrackRowModel trackOf(AssetModelType type, QList<SegmentModel> segments)
{
    return TrackRowModel::make(QUuid::createUuid(), type, type == AssetModelType::text ? QStringLiteral("Titles") : QStringLiteral("main"),
                               std::nullopt, std::nullopt, std::move(segments));
}

// The duration is the figure that matters to the replacement tests, where 0 stands for a length
// that is not known.
AssetModel assetOf(AssetModelType type, double duration)
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(QStringLiteral("/nowhere/clip.mov"));
    fields.type = type;
    fields.duration = duration;
    return AssetModel::make(fields);
}

// Stands in for the real overlay cache and keeps its records in memory. Tests hold it by
// shared_ptr alongside the store, so they can read the records and switch on failToken between
// calls.
struct FakeOverlayCache : CaptionOverlayCache {
    bool failToken = false;
    QList<CaptionOverlayDraftSpec> drafts;
    QList<QUuid> written;
    QCoro::Task<Written> write(SegmentModel segment, CaptionOverlayDraftSpec, std::optional<Project>,
                               std::shared_ptr<EditorProjectHost>, CancellationToken) override
    {
        // Only the id is kept, which is enough to show which segments reached the cache and how
        // often.
        written.append(segment.id);
        co_return Written{QStringLiteral("written"), CaptionOverlayAsset{segment.id, {}, QStringLiteral("written"), {}, 1, {}}};
    }
    QCoro::Task<> remove(QString, std::optional<Project>, std::shared_ptr<EditorProjectHost>) override { co_return; }
    QCoro::Task<QString> makeToken(SegmentModel segment, CaptionOverlayDraftSpec draft) override
    {
        // The draft is recorded before the possible throw, so a failing call still leaves its
        // draft in the list.
        drafts.append(draft);
        if (failToken)
            throw std::runtime_error("token failed");
        co_return QStringLiteral("token-") + segment.id.toString(QUuid::WithoutBraces);
    }
    QCoro::Task<bool> check(QString, QUuid, std::optional<Project>) override { co_return true; }
    QCoro::Task<CaptionOverlayAsset> get(QString token, QUuid segmentID, std::optional<Project>) override
    {
        // The token and segment id are echoed back, so a test can tell that the asset belongs to
        // the segment it asked about.
        co_return CaptionOverlayAsset{segmentID, std::nullopt, token, QUrl::fromLocalFile(QStringLiteral("/overlay.mov")), 2,
                                      {1080, 1920}};
    }
};

struct SegmentEditsFixture : ::testing::Test {
    EditorStore store;
    SegmentModel video = clip(AssetModelType::video, 0, 4);
    SegmentModel title = clip(AssetModelType::text, 1, 2);

    void SetUp() override
    {
        // The store receives copies, so the members video and title keep their starting values and
        // can serve as the expected state after an edit.
        store.setTracks({trackOf(AssetModelType::text, {title}), trackOf(AssetModelType::video, {video})});
        store.history().resetYAMLHistory();
    }

    // The lookup is dereferenced unchecked, so the id must be in the store. Returning a copy lets
    // a test hold a "before" state that later edits do not alter.
    SegmentModel edited(const QUuid &id) const { return *store.segment(id); }
};

} // namespace

TEST_F(SegmentEditsFixture, DefaultsAreStoredAsAbsent)
{
    struct Case {
        const char *name;
        double volume;
        std::optional<double> stored;
    };
    // The first volume is 0.0000005 away from 1, inside the tolerance, so nothing is stored. 0.999
    // is 0.001 away and is kept. Silence has to be stored as an explicit 0, because an absent
    // volume means full volume.
    const Case cases[] = {{"within 1e-6 of 1", 1.0000005, std::nullopt}, {"below", 0.999, 0.999}, {"silent", 0, 0.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store.perform(QStringLiteral("Update Volume"), {video.id}, {},
                      [&](EditorTransaction &tx) { tx.setSegmentVolume(c.volume, video.id); });
        EXPECT_EQ(edited(video.id).volume, c.stored);
    }

    // Values other than the defaults go in first, so that the later change to full and fill shows
    // stored values being cleared.
    store.perform(QStringLiteral("Update Video Layout"), {video.id}, {}, [&](EditorTransaction &tx) {
        tx.setSegmentVideoLayout(VideoLayoutPreset::topHalf, VideoFitMode::fit, video.id);
    });
    EXPECT_EQ(edited(video.id).layoutPreset, VideoLayoutPreset::topHalf);
    EXPECT_EQ(edited(video.id).fitMode, VideoFitMode::fit);
    store.perform(QStringLiteral("Update Video Layout"), {video.id}, {}, [&](EditorTransaction &tx) {
        tx.setSegmentVideoLayout(VideoLayoutPreset::full, VideoFitMode::fill, video.id);
    });
    EXPECT_FALSE(edited(video.id).layoutPreset);
    EXPECT_FALSE(edited(video.id).fitMode);
}

TEST_F(SegmentEditsFixture, FeatureZoomKeepsEitherLevelsOrRects)
{
    const SegmentCropRect start{0.1, 0.1, 0.6, 0.6};
    store.perform(QStringLiteral("Update Feature Zoom"), {video.id}, {}, [&](EditorTransaction &tx) {
        tx.setSegmentFeatureZoom(1.5, ZoomVelocity::linear, std::nullopt, std::nullopt, 1.0, 2.0, video.id);
    });
    EXPECT_EQ(edited(video.id).zoomLevelStart, 1.0);
    EXPECT_EQ(edited(video.id).zoomLevelEnd, 2.0);

    // The same levels are passed again, now with a start rect. One rect is enough to win: it is
    // stored, the missing end rect stays absent, and the levels saved by the previous edit are
    // removed.
    store.perform(QStringLiteral("Update Feature Zoom"), {video.id}, {}, [&](EditorTransaction &tx) {
        tx.setSegmentFeatureZoom(1.5, ZoomVelocity::easeInOut, start, std::nullopt, 1.0, 2.0, video.id);
    });
    const SegmentModel zoomed = edited(video.id);
    EXPECT_EQ(zoomed.zoomRectStart, start);
    EXPECT_FALSE(zoomed.zoomRectEnd);
    EXPECT_FALSE(zoomed.zoomLevelStart);
    EXPECT_FALSE(zoomed.zoomLevelEnd);
    EXPECT_EQ(zoomed.zoomVelocity, ZoomVelocity::easeInOut);
}

TEST(SegmentEdits, ReplacementGrowsUpToTheNextClipOrTheAssetEnd)
{
    struct Case {
        const char *name;
        AssetModelType type;
        double assetLength;
        double sourceStart;
        double sourceEnd;
        bool followed;
        double newSourceStart;
        double newSourceEnd;
        double newDuration;
        bool toast;
    };
    // Each replaced clip starts at 10 and lasts 3 s. With a follower at 14 there is room for 4 s,
    // so the source becomes 2-6 and a toast reports the limit. Without one, a 30 s asset read from
    // 2 gives 28 s. A source start of 2 lies beyond a 1.5 s asset, so reading restarts at 0.
    // Reaching the asset's end raises no toast.
    const Case cases[] = {
        {"next clip limits", AssetModelType::video, 30, 2, 5, true, 2, 6, 4, true},
        {"last clip takes the rest", AssetModelType::video, 30, 2, 5, false, 2, 30, 28, false},
        {"short asset restarts at 0", AssetModelType::video, 1.5, 2, 5, false, 0, 1.5, 1.5, false},
        {"unknown length keeps the span", AssetModelType::video, 0, 2, 5, false, 2, 5, 3, false},
        {"audio like video", AssetModelType::audio, 30, 2, 5, true, 2, 6, 4, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case keeps a toast from one row from being seen by the next.
        EditorStore store;
        const AssetModel asset = assetOf(c.type, c.assetLength);
        // The replacement receives only an asset key, so the asset has to be listed before the
        // edit runs.
        store.assetList().setFallbackAssets({asset});
        SegmentModel replaced = clip(c.type, 10, 3, c.sourceStart, c.sourceEnd);
        // Longer than most of the resulting clips, so the zoom must be cut to the new duration,
        // for example to 4 or 1.5. The 28 s result leaves it at 10.
        replaced.zoomDuration = 10;
        QList<SegmentModel> segments{replaced};
        if (c.followed)
            segments.append(clip(c.type, 14, 2));
        store.setTracks({trackOf(c.type, segments)});
        store.perform(QStringLiteral("Update Asset"), {replaced.id}, {},
                      [&](EditorTransaction &tx) { store.segmentEdits().replaceSegmentAsset(asset.assetKey, replaced.id, tx); });
        const SegmentModel result = *store.segment(replaced.id);
        EXPECT_EQ(result.assetKey, asset.assetKey);
        EXPECT_DOUBLE_EQ(result.targetStart, 10);
        EXPECT_DOUBLE_EQ(result.sourceStart, c.newSourceStart);
        EXPECT_DOUBLE_EQ(*result.sourceEnd, c.newSourceEnd);
        EXPECT_DOUBLE_EQ(result.duration, c.newDuration);
        EXPECT_DOUBLE_EQ(*result.zoomDuration, std::min(10.0, c.newDuration));
        EXPECT_EQ(store.toasts().request().has_value(), c.toast);
        if (c.toast) {
            EXPECT_EQ(store.toasts().request()->message, EditorStore::clipLimitedToastMessage);
        }
    }
}

TEST_F(SegmentEditsFixture, ReplacementRefusesOtherTypesAndLeavesTextTiming)
{
    const AssetModel image = assetOf(AssetModelType::image, 0);
    const AssetModel textAsset = assetOf(AssetModelType::text, 0);
    store.assetList().setFallbackAssets({image, textAsset});
    const SegmentModel before = edited(video.id);
    // A video clip takes neither an image asset nor a key that is not in the asset list. In both
    // cases the whole segment must compare equal to its earlier copy.
    store.perform(QStringLiteral("Update Asset"), {video.id}, {},
                  [&](EditorTransaction &tx) { store.segmentEdits().replaceSegmentAsset(image.assetKey, video.id, tx); });
    EXPECT_EQ(edited(video.id), before);
    store.perform(QStringLiteral("Update Asset"), {video.id}, {},
                  [&](EditorTransaction &tx) { store.segmentEdits().replaceSegmentAsset(QUuid::createUuid(), video.id, tx); });
    EXPECT_EQ(edited(video.id), before);

    store.perform(QStringLiteral("Update Asset"), {title.id}, {},
                  [&](EditorTransaction &tx) { store.segmentEdits().replaceSegmentAsset(textAsset.assetKey, title.id, tx); });
    // Comparing whole models proves that the asset key is the only field that changed. The text
    // asset's duration of 0 must not reach the title's timing.
    SegmentModel expected = title;
    expected.assetKey = textAsset.assetKey;
    EXPECT_EQ(edited(title.id), expected);
}

TEST_F(SegmentEditsFixture, AspectRatioChangeIsOneUndoableEditUnlessSyncing)
{
    store.setDraftSize(1080, 1080, 30);
    store.history().resetYAMLHistory();
    const qsizetype historyBefore = store.history().yamlHistory().size();
    // The draft is already 1080 by 1080, so choosing square changes nothing and must not add an
    // undo step.
    store.segmentEdits().setCanvasAspectRatio(CanvasAspectRatio::square);
    EXPECT_EQ(store.history().yamlHistory().size(), historyBefore);

    // While YAML is being applied the change is refused with a toast and the width stays at 1080.
    // The identical call after the flag is cleared goes through, which ties the refusal to the
    // flag.
    store.setApplyingYAML(true);
    store.segmentEdits().setCanvasAspectRatio(CanvasAspectRatio::landscape);
    EXPECT_EQ(store.draftWidth(), 1080);
    ASSERT_TRUE(store.toasts().request());
    EXPECT_EQ(store.toasts().request()->message, TimelineToasts::syncingMessage);
    EXPECT_DOUBLE_EQ(store.toasts().request()->autoHideAfter, 2.5);
    store.setApplyingYAML(false);

    store.segmentEdits().setCanvasAspectRatio(CanvasAspectRatio::landscape);
    EXPECT_EQ(store.draftWidth(), 1920);
    EXPECT_EQ(store.draftHeight(), 1080);
    // Width and height belong to a single history entry, so one undo step covers the change.
    EXPECT_EQ(store.history().yamlHistory().size(), historyBefore + 1);
    EXPECT_EQ(store.history().yamlHistory().last().actionLabel, QStringLiteral("Change Canvas Aspect Ratio"));
}

TEST_F(SegmentEditsFixture, DragModeKeepsSpeedOnlyForMediaClipsAndPublishesChanges)
{
    int published = 0;
    QObject::connect(&store, &EditorStore::segmentDragModesPublished, &store, [&] { ++published; });

    // This setter stores the mode without looking at the segment's type, which is how a text clip
    // can hold speed here.
    store.dragModes().setSegmentDragMode(title.id, EditorStore::DragMode::speed); // a stale entry
    published = 0;
    // Asking for speed on a text clip removes the entry, and a segment without an entry reads as
    // clip.
    store.dragModes().setDragMode(EditorStore::DragMode::speed, title.id);
    EXPECT_FALSE(store.dragModes().segmentDragModes().contains(title.id));
    EXPECT_EQ(store.dragModes().dragMode(title.id), EditorStore::DragMode::clip);

    published = 0;
    store.dragModes().setDragMode(EditorStore::DragMode::speed, video.id);
    // Repeating the current mode must not publish again, so the count stays at 1 after two calls.
    store.dragModes().setDragMode(EditorStore::DragMode::speed, video.id);
    EXPECT_EQ(published, 1);
    EXPECT_EQ(store.dragModes().dragMode(video.id), EditorStore::DragMode::speed);
    // Returning to clip erases the entry instead of storing the default, which leaves the map
    // empty.
    store.dragModes().setDragMode(EditorStore::DragMode::clip, video.id);
    EXPECT_EQ(published, 2);
    EXPECT_TRUE(store.dragModes().segmentDragModes().isEmpty());
}

// Carries a transcript with one word, giving the caption renderer something to draw. The fixture's
// title has no transcript.
static SegmentModel renderableCaption()
{
    SegmentModel caption = clip(AssetModelType::caption, 0, 2);
    CaptionTranscriptModel transcript;
    transcript.words = {CaptionWordModel{QStringLiteral("hi"), 0, 1, {}, {}}};
    caption.caption = CaptionTranscriptModel::make(transcript, false);
    return caption;
}

TEST_F(SegmentEditsFixture, CaptionUpdateRendersOnlyAnExistingSegment)
{
    const auto cache = std::make_shared<FakeOverlayCache>();
    store.captionRenders().setCaptionOverlayCache(cache);
    const SegmentModel caption = renderableCaption();
    QList<TrackRowModel> tracks = store.tracks();
    tracks.append(TrackRowModel::make(QUuid::createUuid(), AssetModelType::caption, QStringLiteral("Captions"), {}, {},
                                      {caption}));
    store.setTracks(tracks);
    // An id that is not on the timeline must not start a render, so the sequence stays at 0.
    store.segmentEdits().updateCaption(QUuid::createUuid(), QStringLiteral("gone"), caption.caption);
    EXPECT_EQ(store.captionRenders().captionRenderSequence(), 0u);
    store.segmentEdits().updateCaption(caption.id, QStringLiteral("hi"), caption.caption);
    EXPECT_EQ(edited(caption.id).text, QStringLiteral("hi"));
    EXPECT_EQ(store.captionRenders().captionRenderSequence(), 1u);
    // The sequence advances during the call itself, but the cache write is waited for on the event
    // loop. The final list holds exactly one id, so the earlier unknown one was not written
    // either.
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return !cache->written.isEmpty(); }));
    EXPECT_EQ(cache->written, QList<QUuid>{caption.id});
}

TEST_F(SegmentEditsFixture, CaptionOverlayResolvesThroughTheCacheAndFailsToNothing)
{
    const auto cache = std::make_shared<FakeOverlayCache>();
    store.captionRenders().setCaptionOverlayCache(cache);
    const SegmentModel caption = renderableCaption();

    // The caption is never added to the store here: resolving works from the model passed in,
    // while the draft takes its width from the store.
    const auto found = quorvel::testing::runTask(store.captionRenders().resolveCaptionOverlay(caption));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->segmentID, caption.id);
    ASSERT_EQ(cache->drafts.size(), 1);
    EXPECT_EQ(cache->drafts[0].width, store.draftWidth());

    EXPECT_FALSE(quorvel::testing::runTask(store.captionRenders().resolveCaptionOverlay(title)));
    // The exception thrown while making the token must end as an empty result and not escape to
    // the caller.
    cache->failToken = true;
    EXPECT_FALSE(quorvel::testing::runTask(store.captionRenders().resolveCaptionOverlay(caption)));
}
