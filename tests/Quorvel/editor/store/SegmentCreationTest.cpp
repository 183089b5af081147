/*
 * Adds clips through store.creation() and checks the length, scale, track and undo behaviour they
 * end up with. Each timeline is loaded from a short text, an asset is dropped on one of its tracks
 * or on an unknown ID, and the outcome is read from the newest history entry or from the tracks
 * rendered back to text. Several expectations depend on whether the magnetic timeline is on, which
 * shows in the "(Ripple)" suffix of the history label.
 */
#include "TimelineEditingFixture.h"

#include "tests/testkit/TestEnvironment.h"

#include <QFile>
#include <QImage>

#include <cmath>

#include <sys/stat.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// Leaving out width and height means an unknown size, which is different from a recorded size of
// 0. No file is attached, so tests that measure a picture set fileURL themselves.
AssetModel makeAsset(AssetModelType type, double seconds, std::optional<qint64> width = std::nullopt,
                     std::optional<qint64> height = std::nullopt)
{
    AssetModel asset;
    asset.assetKey = QUuid::createUuid();
    asset.type = type;
    asset.duration = seconds;
    asset.intrinsicWidth = width;
    asset.intrinsicHeight = height;
    return asset;
}

// The draft size is fixed because expected scales are fractions of it, such as 400 / 1920 across
// and 300 / 1080 down.
struct SegmentCreation : TimelineEditing {
    SegmentCreation() { store.setDraftSize(1920, 1080, 30); }

    // The segment the last "Add Segment" created.
    SegmentModel created() const
    {
        // An edit may list clips that were already on the timeline. Those have a label from the
        // loaded text, so the first existing segment without one is the new clip. The history must
        // not be empty when this is called.
        for (const QUuid &segmentID : store.history().yamlHistory().last().affectedSegmentIDs)
            if (const std::optional<SegmentModel> segment = store.segment(segmentID); segment && !timeline.labels.contains(segmentID))
                return *segment;
        // A default segment comes back when nothing new is found, so the caller's comparisons fail
        // instead of reading a missing value.
        return {};
    }
};

TEST_F(SegmentCreation, LengthComesFromTheAssetOrTheRequest)
{
    struct Case {
        const char *name;
        AssetModel asset;
        std::optional<double> requested;
        double duration;
        std::optional<double> sourceEnd;
    };
    // 30 fps, 50 points per second: a frame, 8/50 s and 120 points (2.4 s); the last wins.
    for (const Case &c : {
             // The source end stays unset when the clip simply takes the asset's length. A request
             // sets it to the length after cutting, so asking for 12 of 10 seconds gives 10, and
             // the fallback length of 2.4 sets it as well.
             Case{"the asset's own length", makeAsset(AssetModelType::video, 10), std::nullopt, 10, std::nullopt},
             Case{"a shorter request", makeAsset(AssetModelType::video, 10), 4, 4, 4},
             Case{"a longer request is cut to the asset", makeAsset(AssetModelType::video, 10), 12, 10, 10},
             Case{"no length at all", makeAsset(AssetModelType::image, 0, 100, 100), std::nullopt, 2.4, 2.4},
         }) {
        SCOPED_TRACE(c.name);
        load("video main: M 0-1 | video Broll@2: | image Pictures@3:");
        // The track matches the asset's type, so the clip stays on the track it was dropped on.
        const char *trackName = c.asset.type == AssetModelType::image ? "Pictures" : "Broll";
        store.creation().createSegment(c.asset, track(trackName), c.requested, 3);
        const SegmentModel segment = created();
        EXPECT_NEAR(segment.duration, c.duration, 1e-9);
        // Presence is compared separately, because value_or(0) below would take a missing source
        // end for one of 0.
        EXPECT_EQ(segment.sourceEnd.has_value(), c.sourceEnd.has_value());
        EXPECT_NEAR(segment.sourceEnd.value_or(0), c.sourceEnd.value_or(0), 1e-9);
        EXPECT_EQ(segment.targetStart, 3);
        EXPECT_EQ(segment.assetKey, c.asset.assetKey);
        EXPECT_EQ(label(), "Add Segment");
    }
}

TEST_F(SegmentCreation, PicturesAreNativeWhenTheDraftDwarfsThemOrTheShapeDiffers)
{
    struct Case {
        const char *name;
        AssetModel asset;
        bool native;
        double scaleX;
        double scaleY;
    };
    for (const Case &c : {
             // The picture is scaled to 256 points wide and 144 high. Since it has the draft's
             // shape, 144 / 1080 equals 256 / 1920 and both scales are the same.
             Case{"a draft-sized image", makeAsset(AssetModelType::image, 0, 1920, 1080), false, 256.0 / 1920, 256.0 / 1920},
             Case{"a small sticker", makeAsset(AssetModelType::sticker, 0, 400, 300), true, 400.0 / 1920, 300.0 / 1080},
             Case{"a portrait video on a landscape draft", makeAsset(AssetModelType::video, 5, 1080, 1920), true, 1, 1},
             Case{"a video of unknown size", makeAsset(AssetModelType::video, 5), false, 1, 1},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store.creation().prefersNativeSize(c.asset), c.native);
        load("video main: M 0-1 | video Broll@2: | image Pictures@3: | sticker Stickers@4:");
        const char *trackName = c.asset.type == AssetModelType::video
                                    ? "Broll"
                                    : (c.asset.type == AssetModelType::image ? "Pictures" : "Stickers");
        store.creation().createSegment(c.asset, track(trackName), std::nullopt, 0);
        const SegmentModel segment = created();
        EXPECT_NEAR(segment.transform.scaleX, c.scaleX, 1e-9);
        EXPECT_NEAR(segment.transform.scaleY, c.scaleY, 1e-9);
        // The sticker prefers its native size too, yet its fit mode must not be native: that mode
        // is expected for videos alone.
        EXPECT_EQ(segment.fitMode == VideoFitMode::native, c.asset.type == AssetModelType::video && c.native);
    }
}

TEST_F(SegmentCreation, ImageSizeIsReadFromTheFileHeader)
{
    const ScratchDir workspace;
    const QString picture = workspace.filePath("picture.png");
    ASSERT_TRUE(QImage(640, 320, QImage::Format_RGB32).save(picture));
    const QString broken = workspace.filePath("broken.png");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an image");
    file.close();

    AssetModel asset = makeAsset(AssetModelType::image, 0);
    asset.fileURL = QUrl::fromLocalFile(picture);
    EXPECT_EQ(store.creation().imageSize(asset), QSizeF(640, 320));
    EXPECT_EQ(store.creation().intrinsicSize(asset), QSizeF(640, 320));
    const SegmentTransformModel transform = store.creation().defaultVisualTransform(asset, false);
    EXPECT_NEAR(transform.scaleX, 256.0 / 1920, 1e-9);
    // The width becomes 256, and the height follows the picture's proportions: 320 * 256 / 640 =
    // 128.
    EXPECT_NEAR(transform.scaleY, 128.0 / 1080, 1e-9);

    asset.fileURL = QUrl::fromLocalFile(broken);
    EXPECT_FALSE(store.creation().imageSize(asset));
    // Without a measurable size the transform stays at its defaults instead of being computed from
    // zero.
    EXPECT_EQ(store.creation().defaultVisualTransform(asset, false), SegmentTransformModel{});
    // A recorded size that is empty does not hide the file's: the picture is measured from it.
    for (const auto &[width, height] : {std::pair<qint64, qint64>{0, 0}, {640, 0}}) {
        AssetModel sticker = makeAsset(AssetModelType::sticker, 0, width, height);
        sticker.fileURL = QUrl::fromLocalFile(picture);
        EXPECT_EQ(store.creation().intrinsicSize(sticker), QSizeF(640, 320));
        EXPECT_TRUE(store.creation().prefersNativeSize(sticker));
    }
    // A large picture is measured from its header; a pipe planted in its place is not waited on.
    const QString large = workspace.filePath("large.png");
    ASSERT_TRUE(QFile::copy(picture, large));
    // Growing the file appends zero bytes and leaves the PNG header intact, so the size must still
    // be found although the file is now 300 MiB long.
    ASSERT_TRUE(QFile::resize(large, 300 * 1024 * 1024)); // sparse: costs no disk
    asset.fileURL = QUrl::fromLocalFile(large);
    EXPECT_EQ(store.creation().imageSize(asset), QSizeF(640, 320));
    const QString pipe = workspace.filePath("pipe.png");
    // Opening a pipe for reading normally blocks until something opens it for writing. Nothing
    // does here, so an attempt to read it like a file would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    asset.fileURL = QUrl::fromLocalFile(pipe);
    EXPECT_FALSE(store.creation().imageSize(asset));
    // A video's file is never opened for its size.
    AssetModel video = makeAsset(AssetModelType::video, 3);
    // The file is a readable picture, so an empty result can only come from the asset being a
    // video.
    video.fileURL = QUrl::fromLocalFile(picture);
    EXPECT_FALSE(store.creation().intrinsicSize(video));
}

TEST_F(SegmentCreation, TheTargetTrackFollowsTheAssetType)
{
    // Audio dropped on a video track goes to a free audio track.
    load("video main: M 0-9 | audio music@-1: m 0-2");
    store.creation().createSegment(makeAsset(AssetModelType::audio, 3), track("main"), std::nullopt, 4);
    // The question mark is how a clip without a label is rendered, here the one just added.
    EXPECT_EQ(trackText("music"), "music: m 0-2 ? 4-7");

    // Dropped on an untyped track it stays there.
    load("video main: M 0-9 | - Loose@1:");
    store.creation().createSegment(makeAsset(AssetModelType::audio, 3), track("Loose"), std::nullopt, 4);
    EXPECT_EQ(trackText("Loose"), "Loose: ? 4-7");

    // Video on an audio track: refused without the magnetic timeline, moved to a video track with it.
    load("video main: M 0-9 | audio music@-1: m 0-2");
    store.creation().createSegment(makeAsset(AssetModelType::video, 3), track("music"), std::nullopt, 9);
    // The storyline is taken up to 9, so the three-second clip goes at its end, from 9 to 12, and
    // the music track is unchanged.
    EXPECT_EQ(rendered(), "main: M 0-9 ? 9-12 | music: m 0-2");
    EXPECT_EQ(label(), "Add Segment (Ripple)");
    {
        // The override lasts until the end of this block, and the timeline is loaded again inside
        // it so that both drops run under the classic setting.
        const LaunchEnvironment::ScopedOverride classic(kClassic);
        load("video main: M 0-9 | audio music@-1: m 0-2");
        store.creation().createSegment(makeAsset(AssetModelType::video, 3), track("music"), std::nullopt, 9);
        store.creation().createSegment(makeAsset(AssetModelType::video, 3), QUuid::createUuid(), std::nullopt, 9);
        // The one entry comes from loading, so neither the wrong track type nor the unknown track
        // ID recorded an edit.
        EXPECT_EQ(historySize(), 1);
    }
}

TEST_F(SegmentCreation, UndoingAnAddThatMadeItsTrackLeavesTheTrackEmpty)
{
    struct Case {
        const char *name;
        const char *timeline;
        AssetModelType type;
        const char *dropTarget;  // a track of the fixture, or none
        int tracksAfter;
        const char *label;
    };
    // Video where "main" is taken gets a new video track; audio on a video track gets the first
    // audio track. Video without any video track makes the main storyline, which takes the clip
    // by ripple insertion. The track is made outside the edit, so undoing the edit takes only the
    // clip away.
    const char *full = "video main: M 0-9 | video Broll@1: B 0-9 | text Titles@2: T 0-1";
    for (const Case &c : {Case{"a second video track", full, AssetModelType::video, nullptr, 4, "Add Segment"},
                          Case{"the first audio track", full, AssetModelType::audio, "main", 4, "Add Segment"},
                          Case{"the main storyline", "audio music@-1: m 0-2 | text Titles@2: T 0-1", AssetModelType::video,
                               nullptr, 3, "Add Segment (Ripple)"}}) {
        SCOPED_TRACE(c.name);
        load(c.timeline);
        // Track IDs are noted before the add, since a track missing from this set afterwards must
        // be the one the add made.
        QSet<QUuid> loadedTracks;
        for (const TrackRowModel &row : store.tracks())
            loadedTracks.insert(row.id);
        // A random ID matches no track, which leaves the choice of track entirely to the store.
        store.creation().createSegment(makeAsset(c.type, 3), c.dropTarget ? track(c.dropTarget) : QUuid::createUuid(), std::nullopt, 3);
        ASSERT_EQ(store.tracks().size(), c.tracksAfter);
        // Making the track adds no undo step of its own: there is one step, for the clip.
        EXPECT_EQ(store.history().editorHistory().undoStack().size(), 1);
        EXPECT_EQ(label(), c.label);
        // What undo gives back: the tracks as the edit found them, the new one among them, empty.
        QList<TrackRowModel> expected = store.tracks();
        int made = 0;
        for (TrackRowModel &row : expected)
            if (!loadedTracks.contains(row.id)) {
                ++made;
                // The expected state is the timeline after the add with the new track emptied, so
                // the comparison also requires that undo keeps that track's ID and position.
                row.segments.clear();
            }
        ASSERT_EQ(made, 1);

        store.history().undo();
        // Undo finishes through the event loop, so the tracks are compared only after the
        // restoring flag has dropped.
        ASSERT_TRUE(processEventsUntil([&] { return !store.history().isRestoringFromHistory(); }));
        EXPECT_EQ(store.tracks(), expected);
        EXPECT_FALSE(store.history().canUndo());
    }
}

TEST_F(SegmentCreation, DefaultSegmentIsAnEmptyTitle)
{
    load("video main: M 0-9 | text Titles@2: | image Pictures@3:");
    store.creation().createDefaultSegment(AssetModelType::text, track("Titles"), std::nullopt, 1);
    const SegmentModel title = created();
    EXPECT_EQ(title.text, QString(""));
    EXPECT_EQ(title.textAlignment, SegmentTextAlignment::center);
    EXPECT_EQ(title.fontSize, 54);
    EXPECT_EQ(title.fontColorHex, QString("#FFFFFF"));
    EXPECT_FALSE(title.fontName);
    EXPECT_EQ(title.transform.transformY, -0.8);
    EXPECT_NEAR(title.duration, 2.4, 1e-9);
    // The length falls back to 2.4 seconds as it does for an image asset, but a title has no
    // source, so the source end stays unset.
    EXPECT_FALSE(title.sourceEnd);

    // Three refusals follow: a default segment of type image even on an image track, a title on a
    // track of another type, and a title for an unknown track. None may add a history entry.
    const qsizetype before = historySize();
    store.creation().createDefaultSegment(AssetModelType::image, track("Pictures"), 2, 1);
    store.creation().createDefaultSegment(AssetModelType::text, track("Pictures"), 2, 1);
    store.creation().createDefaultSegment(AssetModelType::text, QUuid::createUuid(), 2, 1);
    EXPECT_EQ(historySize(), before);
}

} // namespace
