/*
 * Checks what playback does where a video hands over to a still image or to another video: closing
 * hairline gaps, pairing images with the videos that end near them, mounting layers shortly before
 * they start, decoding pictures ahead of time and logging those steps. The tests build track rows
 * in memory with clip and row, pass them with a frame rate or playhead to the function under test,
 * and compare ids, starts, frames or log lines. Segment ids are random, so expectations are built
 * from the fixture's own segments. Log messages pile up across calls, so a test that reads them
 * resets the log first and holds the launch-argument override just around the calls that write.
 */
#include "Quorvel/editor/ui/canvas/PlaybackBoundaryDiagnostics.h"
#include "Quorvel/editor/ui/canvas/PlaybackBoundaryPair.h"
#include "Quorvel/editor/ui/canvas/PlaybackImagePrewarm.h"
#include "Quorvel/editor/ui/canvas/PlaybackTrackNormalization.h"
#include "Quorvel/editor/ui/canvas/PlaybackLayerResolution.h"
#include "platform/foundation/ManualClock.h"
#include "shared/config/LaunchEnvironment.h"
#include "tests/Quorvel/editor/ui/canvas/CanvasTestKit.h"
#include "tests/shared/process/MediaToolTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QImage>

#include <functional>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::canvas;
using namespace quorvel::testing;

namespace {

// The canvas is the draft at a quarter of its size (1080 / 4 = 270, 1920 / 4 = 480), so the aspect
// ratio matches and a quarter-preset video gets half of each canvas side, 135 by 240. The frame
// expected in the segment-line test depends on these two sizes.
const QSizeF boundaryDraft(1080, 1920);
const QSizeF boundaryCanvas(270, 480);

// Fills in the basic fields and returns what SegmentModel::make gives back for them. Layout
// preset, fit mode, crop and asset key are not parameters: tests set them on the returned value,
// after make has run.
SegmentModel clip(AssetModelType type, double start, double duration, const QString &name = {})
{
    SegmentModel segment;
    segment.id = QUuid::createUuid();
    segment.type = type;
    segment.trackName = name;
    segment.targetStart = start;
    segment.duration = duration;
    return SegmentModel::make(segment);
}

// The row is built by position, so the values here must follow the member order of TrackRowModel.
// The row id is new on each call; a test that needs it later has to keep the row or the list it
// went into.
TrackRowModel row(AssetModelType type, QList<SegmentModel> segments, const QString &name = QStringLiteral("Main"))
{
    return TrackRowModel{QUuid::createUuid(), type, name, TrackRowModel::defaultZIndex(type), {}, false, false,
                         std::move(segments)};
}

// Finds a segment by id instead of by index, because normalisation may reorder a track. An unknown
// id gives -1, and since no fixture starts below zero, a segment that got lost fails the
// comparison of starts.
double startOf(const QList<TrackRowModel> &tracks, const QUuid &id)
{
    for (const TrackRowModel &track : tracks)
        for (const SegmentModel &segment : track.segments)
            if (segment.id == id)
                return segment.targetStart;
    return -1;
}

// Keeps the order of the placements, so comparing the result with a list of ids checks the drawing
// order as well as which layers are there.
QList<QUuid> idsOf(const QList<CanvasLayerPlacement> &placements)
{
    QList<QUuid> ids;
    for (const CanvasLayerPlacement &placement : placements)
        ids.append(placement.segment.id);
    return ids;
}

// Filters the CanvasView messages by how they begin. The closing bracket matters:
// "[PlaybackBoundary]" matches the segment lines alone, while "[PlaybackBoundary" without it also
// takes in the Diag, Bridge and Prewarm lines.
QStringList canvasLogLines(const QString &prefix)
{
    QStringList lines;
    for (const QString &message : applicationLogMessages(QStringLiteral("CanvasView")))
        if (message.startsWith(prefix))
            lines.append(message);
    return lines;
}

// Leaves placedIDs empty, which means that no layer is on the canvas yet; tests of the
// already-placed case insert the id themselves. The tracks are passed on as given, without
// normalisation.
PlaybackEarlyMountInputs mountInputs(QList<TrackRowModel> tracks, double playhead, qint64 fps = 30)
{
    PlaybackEarlyMountInputs inputs;
    inputs.tracks = std::move(tracks);
    inputs.draftSize = boundaryDraft;
    inputs.canvasSize = boundaryCanvas;
    inputs.playhead = playhead;
    inputs.draftFPS = fps;
    return inputs;
}

} // namespace

TEST(PlaybackTrackNormalization, closesHairlineGapsBetweenVideosAndImagesOnCopies)
{
    // The tolerance is two frames, capped at 0.1 s. At 30 fps it is 2 / 30 = 0.0667 s, so a gap of
    // 0.05 closes and one of 0.08 stays. At 60 fps it is 0.0333 s, so 0.04 stays. With fps 0 taken
    // as 1, two frames would be 2 s and the cap decides: 0.09 closes, 0.11 stays.
    const struct {
        const char *name;
        QList<double> videoEnds;
        double imageStart;
        qint64 fps;
        double expectedStart;
    } cases[] = {
        {"moved onto the video end", {4.0}, 4.05, 30, 4.0},
        {"beyond two frames stays", {4.0}, 4.08, 30, 4.08},
        {"latest of two video ends", {3.98, 3.99}, 4.03, 30, 3.99},
        {"fps 0 counts as one frame a second", {4.0}, 4.09, 0, 4.0},
        {"fps 0 still bounded by 0.1 s", {4.0}, 4.11, 0, 4.11},
        {"covered by a video stays", {4.0, 6.0}, 4.05, 30, 4.05},
        {"before every video end stays", {4.0}, 3.95, 30, 3.95},
        {"60 fps tolerance is 0.033 s", {4.0}, 4.04, 60, 4.04},
        {"exactly at the video end stays", {4.0}, 4.0, 30, 4.0},
    };
    // Every video gets a track of its own and lasts 3 s up to its listed end. Separate tracks
    // matter for the rows with two videos: on a shared track they would overlap, and the step that
    // closes gaps within a track could come into play.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QList<TrackRowModel> tracks;
        for (double end : c.videoEnds)
            tracks.append(row(AssetModelType::video, {clip(AssetModelType::video, end - 3.0, 3.0)}));
        // The covering video of the table starts at 3.0 and ends at 6.0.
        const SegmentModel image = clip(AssetModelType::image, c.imageStart, 2);
        tracks.append(row(AssetModelType::image, {image}, QStringLiteral("Pictures")));
        // A copy taken before the call, so that a change to the caller's list, in any compared
        // field, shows up afterwards.
        const QList<TrackRowModel> stored = tracks;

        const QList<TrackRowModel> normalized = normalizedPlaybackTracks(tracks, c.fps);
        // Compared with a tolerance because the video's end is a sum: 3.98 is stored as start 3.98
        // - 3.0 plus duration 3.0, which need not give back exactly 3.98.
        EXPECT_NEAR(startOf(normalized, image.id), c.expectedStart, 1e-9);
        EXPECT_EQ(tracks, stored);
        EXPECT_DOUBLE_EQ(startOf(tracks, image.id), c.imageStart);
    }
}

TEST(PlaybackTrackNormalization, aStillOnAVideoTrackEndsLikeItsVideos)
{
    // The video track shows a clip, then a still up to 4.0 s; the picture track's image follows it.
    const SegmentModel still = clip(AssetModelType::image, 2.0, 2.0);
    const SegmentModel image = clip(AssetModelType::image, 4.05, 2);
    // The clip on the video track ends at 2.0, far from the image at 4.05. The still's end at 2.0
    // + 2.0 = 4.0 is the one end within the 0.0667 s tolerance, so the image can move only if
    // stills on a video track count as well.
    const QList<TrackRowModel> tracks{row(AssetModelType::video, {clip(AssetModelType::video, 0, 2.0), still}),
                                      row(AssetModelType::image, {image}, QStringLiteral("Pictures"))};
    const QList<TrackRowModel> normalized = normalizedPlaybackTracks(tracks, 30);
    EXPECT_NEAR(startOf(normalized, image.id), 4.0, 1e-9);
    // The still itself begins exactly where its clip ends, so there is no gap to close and it
    // stays put.
    EXPECT_DOUBLE_EQ(startOf(normalized, still.id), 2.0);
}

TEST(PlaybackTrackNormalization, closesGapsWithinATrackAndSortsImageTracks)
{
    const SegmentModel first = clip(AssetModelType::image, 0, 2);
    const SegmentModel second = clip(AssetModelType::image, 2.03, 1);
    const SegmentModel late = clip(AssetModelType::image, 8, 1);
    const SegmentModel video = clip(AssetModelType::video, 0, 5);
    // Stored out of order: the image track comes back sorted by start.
    const QList<TrackRowModel> tracks{row(AssetModelType::video, {video}),
                                      row(AssetModelType::image, {late, second, first})};
    const QList<TrackRowModel> normalized = normalizedPlaybackTracks(tracks, 30);
    ASSERT_EQ(normalized.size(), 2);
    // The video row comes back equal as a whole, at the same index: sorting concerns the segments
    // inside the image row, not the order of the rows.
    EXPECT_EQ(normalized[0], tracks[0]);
    ASSERT_EQ(normalized[1].segments.size(), 3);
    EXPECT_EQ(normalized[1].segments[0].id, first.id);
    // After sorting, index 1 is the image stored at 2.03. Its predecessor ends at 0 + 2 = 2.0, and
    // the gap of 0.03 s is within two frames at 30 fps.
    EXPECT_DOUBLE_EQ(normalized[1].segments[1].targetStart, 2.0);
    EXPECT_EQ(normalized[1].segments[2].id, late.id);

    // A video pulled back onto its predecessor's end ends earlier, and the image follows that end.
    const SegmentModel opening = clip(AssetModelType::video, 0, 2);
    const SegmentModel pulled = clip(AssetModelType::video, 2.03, 2); // 2.0 … 4.0 once closed up
    const SegmentModel still = clip(AssetModelType::image, 4.05, 1);
    const QList<TrackRowModel> chained = normalizedPlaybackTracks(
        {row(AssetModelType::video, {opening, pulled}), row(AssetModelType::image, {still})}, 30);
    EXPECT_DOUBLE_EQ(startOf(chained, pulled.id), 2.0);
    // Shows the order of the two steps. The stored end of the pulled video is 4.03 and its end
    // after closing up is 4.0; the image at 4.05 is within tolerance of both. A result of 4.0
    // means the gaps within tracks were closed before the images were aligned; the other order
    // would give 4.03.
    EXPECT_DOUBLE_EQ(startOf(chained, still.id), 4.0);

    // Without any video the image track keeps its stored order.
    const QList<TrackRowModel> imagesOnly{row(AssetModelType::image, {late, first})};
    // This calls the image step on its own, so the result speaks for that step and not for the
    // whole of normalizedPlaybackTracks. With no video end to align to, the rows come back equal,
    // including late before first.
    EXPECT_EQ(normalizeImageGapsAfterVideo(imagesOnly, 30), imagesOnly);
}

TEST(PlaybackTrackNormalization, logsEachMovedImageOnlyWithThePlaybackSwitch)
{
    resetApplicationLog();
    TrackRowModel video = row(AssetModelType::video, {clip(AssetModelType::video, 1, 3)}, QStringLiteral("Video 1"));
    const SegmentModel image = clip(AssetModelType::image, 4.05, 2);
    TrackRowModel images = row(AssetModelType::image, {image}, QStringLiteral("Images"));
    const QList<TrackRowModel> tracks{video, images};
    {
        // The override lasts until the end of its block. Without --log-debug-playback the move
        // still takes place but writes no line, so the log is still empty for the second pass and
        // needs no reset in between.
        LaunchEnvironment::ScopedOverride launch({QStringLiteral("quorvel")}, std::nullopt);
        normalizedPlaybackTracks(tracks, 30);
    }
    EXPECT_TRUE(canvasLogLines(QStringLiteral("[PlaybackGapNormalize]")).isEmpty());
    {
        LaunchEnvironment::ScopedOverride launch({QStringLiteral("quorvel"), QStringLiteral("--log-debug-playback")},
                                                 std::nullopt);
        normalizedPlaybackTracks(tracks, 30);
    }
    const QStringList lines = canvasLogLines(QStringLiteral("[PlaybackGapNormalize]"));
    ASSERT_EQ(lines.size(), 1);
    // The video runs from 1 to 1 + 3 = 4.0 and the image starts at 4.05, which gives the gap of
    // 0.0500; the tolerance is 2 / 30, printed as 0.0667. Times carry four decimals here, unlike
    // the three in the boundary lines.
    const QString expected = QStringLiteral("[PlaybackGapNormalize] imageTrack=Images#%1 videoTrack=Video 1#%2 seg=%3 "
                                            "oldStart=4.0500 newStart=4.0000 gap=0.0500 tol=0.0667")
                                 .arg(playbackLogID(images.id), playbackLogID(video.id), playbackLogID(image.id));
    EXPECT_EQ(lines.first(), expected);
}

TEST(PlaybackBoundaryPair, pairsEachImageWithTheLatestVideoEndingNearItsStart)
{
    const SegmentModel early = clip(AssetModelType::video, 0, 3);
    const SegmentModel main = clip(AssetModelType::video, 0, 5);
    const SegmentModel overlapping = clip(AssetModelType::image, 4.95, 1);
    const SegmentModel atEnd = clip(AssetModelType::image, 5.0, 1);
    const SegmentModel wellBefore = clip(AssetModelType::image, 2.5, 0.2);
    const SegmentModel beforeAll = clip(AssetModelType::image, 1.0, 0.5);
    // The videos end at 3.0 and 5.0. An image pairs with a video that ends before its start or at
    // most 0.1 s after it. At 2.5 the nearest end is still 0.5 s away and at 1.0 it is 2 s away,
    // so those two images have no outgoing video.
    const QList<TrackRowModel> tracks{row(AssetModelType::video, {early}, QStringLiteral("A")),
                                      row(AssetModelType::video, {main}, QStringLiteral("B")),
                                      row(AssetModelType::image, {beforeAll, wellBefore, overlapping, atEnd},
                                          QStringLiteral("Pictures"))};
    const QList<PlaybackBoundaryPair> pairs = PlaybackBoundaryPair::pairs(tracks);
    // 1.0 and 2.5 begin more than 0.1 s before any video ends: no pair.
    ASSERT_EQ(pairs.size(), 2);
    EXPECT_EQ(pairs[0].incoming.id, overlapping.id);
    EXPECT_EQ(pairs[0].outgoing.id, main.id);
    EXPECT_EQ(pairs[0].outgoingTrackName, QStringLiteral("B"));
    EXPECT_EQ(pairs[0].incomingTrackID, tracks[2].id);
    // The gap is the image's start minus the video's end, 4.95 - 5.0 = -0.05, so a negative gap
    // means that the two overlap.
    EXPECT_NEAR(pairs[0].gap, -0.05, 1e-9);
    // Counts the videos running at the image's start. At 4.95 the video on B is still running and
    // the one on A has been over since 3.0, which leaves one.
    EXPECT_EQ(pairs[0].activeVideoCountAtBoundary, 1);
    EXPECT_EQ(pairs[1].incoming.id, atEnd.id);
    EXPECT_DOUBLE_EQ(pairs[1].boundaryTime, 5.0);
    EXPECT_DOUBLE_EQ(pairs[1].gap, 0.0);
    // A video's end is exclusive: at exactly 5.0 the video that ends there no longer counts as
    // active.
    EXPECT_EQ(pairs[1].activeVideoCountAtBoundary, 0);
}

TEST(PlaybackBoundaryPair, endsNearTheImageStartDecideThePairAndTheActiveCount)
{
    // One arrangement of videos around an image that starts at 5 s. Where outgoing is empty no
    // pair is expected, and gap and activeAtBoundary are not looked at.
    struct Case {
        const char *name;
        QList<std::pair<double, double>> videosOnTracks; // (start, duration), one track each, in walk order
        std::optional<int> outgoing;                     // which video pairs with the image at 5 s
        double gap;
        int activeAtBoundary;
    };
    // The video's end is its start plus its duration, with a negative duration counted as zero:
    // (4.5, -2) ends at 4.5 and gives a gap of 0.5, where plain addition would end at 2.5 and give
    // 2.5. In the row before it the ends are 4.0 and 4.5, and the later one wins although its
    // track comes second. Equal ends keep the first video met.
    const Case cases[] = {
        {"ending 0.05 s after the image starts", {{0, 5.05}}, 0, -0.05, 1},
        {"ending 0.2 s after does not pair", {{0, 5.2}}, std::nullopt, 0, 0},
        {"two ending at the image's start: the first met wins and neither is active", {{1, 4}, {2, 3}}, 0, 0, 0},
        {"the later end wins over the earlier track", {{0, 4}, {1, 3.5}}, 1, 0.5, 0},
        {"a negative duration ends at its start", {{4.5, -2}}, 0, 0.5, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<TrackRowModel> tracks;
        QList<QUuid> videoIDs;
        for (const auto &[start, duration] : c.videosOnTracks) {
            // Built with an ordinary duration of 1 s and then overwritten, so the value from the
            // table, -2 included, does not pass through SegmentModel::make.
            SegmentModel video = clip(AssetModelType::video, start, 1);
            video.duration = duration; // as stored, even when negative
            videoIDs.append(video.id);
            tracks.append(row(AssetModelType::video, {video}, QStringLiteral("V%1").arg(videoIDs.size())));
        }
        const SegmentModel image = clip(AssetModelType::image, 5, 1);
        tracks.append(row(AssetModelType::image, {image}, QStringLiteral("Pictures")));
        const QList<PlaybackBoundaryPair> pairs = PlaybackBoundaryPair::pairs(tracks);
        // Without an expected partner there is no pair to inspect; the checks below would index an
        // empty list.
        if (!c.outgoing) {
            EXPECT_TRUE(pairs.isEmpty());
            continue;
        }
        ASSERT_EQ(pairs.size(), 1);
        // One index serves both lists: each video is alone on its track and the image track is
        // appended last, so videoIDs[i] is the segment on tracks[i].
        EXPECT_EQ(pairs[0].outgoing.id, videoIDs[*c.outgoing]);
        EXPECT_EQ(pairs[0].outgoingTrackID, tracks[*c.outgoing].id);
        EXPECT_EQ(pairs[0].incoming.id, image.id);
        EXPECT_DOUBLE_EQ(pairs[0].boundaryTime, 5);
        EXPECT_NEAR(pairs[0].gap, c.gap, 1e-9);
        EXPECT_EQ(pairs[0].activeVideoCountAtBoundary, c.activeAtBoundary);
    }
}

TEST(PlaybackBoundaryBridge, mountsTheImageWithinTheLeadWindowOnce)
{
    // The first two values equal 2.1 frames: 2.1 / 30 = 0.07 and 2.1 / 60 = 0.035. At 240 fps that
    // would be just 0.00875 s, and the result stays at 0.033, so high frame rates keep a usable
    // lead.
    EXPECT_NEAR(playbackBridgeLeadWindow(30), 0.07, 1e-9);
    EXPECT_NEAR(playbackBridgeLeadWindow(60), 0.035, 1e-9);
    EXPECT_NEAR(playbackBridgeLeadWindow(240), 0.033, 1e-9);

    const SegmentModel video = clip(AssetModelType::video, 0, 5);
    const SegmentModel image = clip(AssetModelType::image, 5.0, 2);
    const QList<TrackRowModel> tracks{row(AssetModelType::video, {video}), row(AssetModelType::image, {image})};
    const struct {
        const char *name;
        double playhead;
        bool alreadyPlaced;
        bool bridged;
    } cases[] = {{"0.05 s before the boundary", 4.95, false, true},
                 {"0.08 s before is outside the 0.07 s lead", 4.92, false, false},
                 {"already placed is not added twice", 4.95, true, false},
                 {"at the boundary the ordinary placements take over", 5.0, false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The frame rate is the default 30, so the lead is 0.07 s. The image starts at 5.0: a
        // playhead of 4.95 is 0.05 s ahead and inside the lead, 4.92 is 0.08 s ahead and outside
        // it.
        PlaybackEarlyMountInputs inputs = mountInputs(tracks, c.playhead);
        if (c.alreadyPlaced)
            inputs.placedIDs.insert(image.id);
        const QList<CanvasLayerPlacement> bridged = boundaryBridgePlacements(inputs);
        EXPECT_EQ(idsOf(bridged), c.bridged ? QList<QUuid>{image.id} : QList<QUuid>{});
        if (c.bridged) {
            // A bridged layer must come with a usable frame. An id with an empty frame would pass
            // the check above and still draw nothing.
            EXPECT_GT(bridged.first().handshake.frame.width(), 0);
            EXPECT_GT(bridged.first().handshake.frame.height(), 0);
        }
    }

    // An image a hairline too far from the video's end (after normalisation it would have moved).
    const SegmentModel farImage = clip(AssetModelType::image, 5.09, 2);
    const QList<TrackRowModel> far{row(AssetModelType::video, {video}), row(AssetModelType::image, {farImage})};
    // At 5.05 the image is 0.04 s ahead, which is inside the 0.07 s lead, so the distance to the
    // playhead is not what rules it out. Its start lies 0.09 s after the end of the video.
    EXPECT_TRUE(boundaryBridgePlacements(mountInputs(far, 5.05)).isEmpty());
}

TEST(PlaybackBoundaryBridge, writesOneLineForTheBridgedImage)
{
    resetApplicationLog();
    const SegmentModel image = clip(AssetModelType::image, 5.0, 2);
    const QList<TrackRowModel> tracks{row(AssetModelType::video, {clip(AssetModelType::video, 0, 5)}),
                                      row(AssetModelType::image, {image})};
    {
        LaunchEnvironment::ScopedOverride launch({QStringLiteral("quorvel"), QStringLiteral("--log-debug-playback")},
                                                 std::nullopt);
        // The call has to run while the override is alive, because the switch is consulted when
        // the line would be written. The logged numbers are 5.0 - 4.95 = 0.050 and the 30 fps lead
        // of 0.070.
        ASSERT_EQ(boundaryBridgePlacements(mountInputs(tracks, 4.95)).size(), 1);
    }
    EXPECT_EQ(canvasLogLines(QStringLiteral("[PlaybackBoundaryBridge]")),
              QStringList{QStringLiteral("[PlaybackBoundaryBridge] seg=") + playbackLogID(image.id)
                          + QStringLiteral(" deltaToStart=0.050 lead=0.070")});
}

TEST(PlaybackBoundaryLookahead, mountsOnlyQuarterAndHalfVideosStartingSoon)
{
    // Sets preset and fit after clip, leaving either one empty where the case needs it. An empty
    // fit mode does not stop a quarter or half video from mounting, while native does, whatever
    // the preset.
    const auto video = [](std::optional<VideoLayoutPreset> preset, std::optional<VideoFitMode> fit, double start) {
        SegmentModel segment = clip(AssetModelType::video, start, 3);
        segment.layoutPreset = preset;
        segment.fitMode = fit;
        return segment;
    };
    const struct {
        const char *name;
        SegmentModel segment;
        bool placed;
        bool mounted;
    } cases[] = {
        {"quarter 0.05 s ahead", video(VideoLayoutPreset::topLeftQuad, std::nullopt, 2.05), false, true},
        {"half 0.1 s ahead", video(VideoLayoutPreset::rightHalf, VideoFitMode::fit, 2.1), false, true},
        {"quarter 0.2 s ahead is too early", video(VideoLayoutPreset::topLeftQuad, std::nullopt, 2.2), false, false},
        {"full canvas", video(VideoLayoutPreset::full, std::nullopt, 2.05), false, false},
        {"no preset", video(std::nullopt, std::nullopt, 2.05), false, false},
        {"native fit", video(VideoLayoutPreset::topLeftQuad, VideoFitMode::native, 2.05), false, false},
        {"already placed", video(VideoLayoutPreset::bottomHalf, std::nullopt, 2.05), true, false},
        {"already started", video(VideoLayoutPreset::bottomHalf, std::nullopt, 1.5), false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The playhead is 2.0 in every case. A start 0.1 s ahead mounts and one 0.2 s ahead does
        // not, so the limit lies in between; a start at 1.5 is already past and belongs to the
        // ordinary placements.
        PlaybackEarlyMountInputs inputs = mountInputs({row(AssetModelType::video, {c.segment})}, 2.0);
        if (c.placed)
            inputs.placedIDs.insert(c.segment.id);
        EXPECT_EQ(idsOf(lookaheadVideoPlacements(inputs)), c.mounted ? QList<QUuid>{c.segment.id} : QList<QUuid>{});
    }
}

namespace {

// Sets a path without touching the disk, so the file needs to exist only in tests that decode it.
// Without a hash, the path is what identifies the picture.
AssetModel prewarmPictureAsset(const QString &path, std::optional<QString> hash)
{
    AssetModel asset;
    asset.assetKey = QUuid::createUuid();
    asset.type = AssetModelType::image;
    asset.fileURL = QUrl::fromLocalFile(path);
    asset.workspaceContentMD5 = std::move(hash);
    return asset;
}

// Each call makes a new segment with its own id, while the asset key ties it to the shared
// picture. Two calls with the same asset, crop and flip are therefore two segments showing one and
// the same picture.
SegmentModel pictureOf(const AssetModel &asset, double start, std::optional<SegmentCropRect> crop = std::nullopt,
                       bool flipHorizontal = false)
{
    SegmentModel segment = clip(AssetModelType::image, start, 1);
    segment.assetKey = asset.assetKey;
    segment.cropRect = crop;
    segment.flipHorizontal = flipHorizontal;
    return segment;
}

} // namespace

TEST(PlaybackImagePrewarm, oneRequestPerDistinctPicture)
{
    const AssetModel hashed = prewarmPictureAsset(QStringLiteral("/media/a.png"), QStringLiteral("abc"));
    const AssetModel unhashed = prewarmPictureAsset(QStringLiteral("/media/b.png"), std::nullopt);
    const SegmentCropRect crop{0.1, 0.1, 0.9, 0.9};
    SegmentModel orphan = clip(AssetModelType::image, 9, 1);
    // This key belongs to none of the assets in sources, so there is no file to load and the
    // segment adds no request.
    orphan.assetKey = QUuid::createUuid();
    const QList<TrackRowModel> tracks{
        row(AssetModelType::image,
            {pictureOf(hashed, 0), pictureOf(hashed, 1), pictureOf(hashed, 2, crop), pictureOf(hashed, 3, crop, true)}),
        row(AssetModelType::image, {pictureOf(unhashed, 0), pictureOf(unhashed, 1), orphan, pictureOf(hashed, 5, crop)}),
        row(AssetModelType::video, {clip(AssetModelType::video, 0, 4)})};
    PlaybackImageSources sources{{hashed, unhashed}, nullptr};

    const QList<PlaybackImagePrewarmRequest> requests = playbackImagePrewarmRequests(tracks, sources);
    // Requests come in the order in which a picture is first met: hashed uncropped, hashed
    // cropped, hashed cropped and flipped, then unhashed. The second use of each asset is folded
    // into the first, and so is the cropped picture at 5 s, although its twin is on another track.
    // The orphan and the video add nothing.
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(requests[0].contentHash, QStringLiteral("abc"));
    EXPECT_FALSE(requests[0].cropRect);
    EXPECT_EQ(requests[1].cropRect, crop);
    EXPECT_FALSE(requests[1].flipHorizontal);
    EXPECT_TRUE(requests[2].flipHorizontal);
    EXPECT_EQ(requests[3].filePath, QStringLiteral("/media/b.png"));
    EXPECT_TRUE(requests[3].contentHash.isEmpty());

    EXPECT_TRUE(playbackImagePrewarmRequests({row(AssetModelType::video, {clip(AssetModelType::video, 0, 4)})}, sources)
                    .isEmpty());

    // The key names the hash (else the path), the crop and each flip in a field of its own.
    EXPECT_EQ(playbackImagePrewarmKey(pictureOf(hashed, 0, std::nullopt, true), hashed, QStringLiteral("/media/a.png")),
              QStringLiteral("abc|nocrop|h1|v0"));
    EXPECT_EQ(playbackImagePrewarmKey(pictureOf(unhashed, 0, crop), unhashed, QStringLiteral("/media/b.png")),
              QStringLiteral("/media/b.png|0.1000-0.1000-0.9000-0.9000|h0|v0"));
}

TEST(PlaybackImagePrewarm, boundaryStepDecodesTheNextSecondOnlyWhilePlaying)
{
    ScratchDir scratch;
    const QString path = scratch.path() + QStringLiteral("/next.png");
    QImage picture(64, 32, QImage::Format_ARGB32);
    picture.fill(QColor(200, 30, 40));
    ASSERT_TRUE(picture.save(path));
    const AssetModel asset = prewarmPictureAsset(path, QStringLiteral("prewarm-next"));

    PlaybackBoundaryPrewarmInputs inputs;
    // Both segments use one file and one hash and differ in crop and start. The crop keeps their
    // cache entries apart, so the cache can tell which of the two was decoded. With the playhead
    // at 2.0, the window of one second reaches the picture at 2.5 but not the one at 4.0.
    inputs.tracks = {row(AssetModelType::image, {pictureOf(asset, 2.5), pictureOf(asset, 4.0, SegmentCropRect{0, 0, 0.5, 0.5})})};
    inputs.sources = {{asset}, nullptr};
    inputs.draftSize = boundaryDraft;
    inputs.playhead = 2.0;

    canvas::PlaybackImageCache cache;
    inputs.isPlayingInPlaybackMode = false;
    // The result is the number of pictures taken up. Outside playback it is 0 even though a
    // picture lies within the window.
    EXPECT_EQ(prewarmBoundaryImages(inputs, cache), 0);
    inputs.isPlayingInPlaybackMode = true;
    EXPECT_EQ(prewarmBoundaryImages(inputs, cache), 1);

    // The scheduled decode lands in the cache without the caller waiting for it.
    std::optional<QImage> decoded;
    // The decode finishes at some later moment, so the cache is polled until the picture turns up.
    // Asking just once here would depend on timing.
    ASSERT_TRUE(canvasSpinUntil([&] {
        decoded = cache.image(asset.workspaceContentMD5.value(), path, std::nullopt, false, false, false).first;
        return decoded.has_value();
    }));
    EXPECT_EQ(decoded->size(), QSize(64, 32));
    // The cropped picture four seconds on lies outside the window and was not decoded.
    EXPECT_FALSE(cache.image(asset.workspaceContentMD5.value(), path, SegmentCropRect{0, 0, 0.5, 0.5}, false, false,
                             false)
                     .first);
}

namespace {

// Holds the stored and the normalised tracks side by side, since the log lines compare the two.
// The placements are the ordinary ones at this playhead, taken from the normalised tracks at 30
// fps; bridged and lookahead layers are not added.
PlaybackDiagnosticsInputs diagnosticsOf(const QList<TrackRowModel> &stored, double playhead, bool inPlayback = true)
{
    PlaybackDiagnosticsInputs inputs;
    inputs.rawTracks = stored;
    inputs.normalizedTracks = normalizedPlaybackTracks(stored, 30);
    inputs.playhead = playhead;
    inputs.inPlaybackMode = inPlayback;
    inputs.draftSize = boundaryDraft;
    inputs.canvasSize = boundaryCanvas;
    inputs.placements = CanvasLayerPlacement::placements(inputs.normalizedTracks, {}, {}, boundaryDraft, boundaryCanvas,
                                                         playhead, 1.0);
    return inputs;
}

// Clears the log, runs one report with the switch on or off and returns the boundary lines it
// wrote. The diagnostics object comes in by reference because it remembers the last mode between
// calls, which decides whether the mode line is written again.
QStringList diagnosticsLines(PlaybackBoundaryDiagnostics &diagnostics, const PlaybackDiagnosticsInputs &inputs,
                             bool switchOn)
{
    resetApplicationLog();
    {
        QStringList arguments{QStringLiteral("quorvel")};
        if (switchOn)
            arguments.append(QStringLiteral("--log-debug-playback"));
        LaunchEnvironment::ScopedOverride launch(arguments, std::nullopt);
        diagnostics.logBoundaryDiagnostics(inputs);
    }
    return canvasLogLines(QStringLiteral("[PlaybackBoundary"));
}

} // namespace

TEST(PlaybackBoundaryDiagnostics, reportsTheBoundariesNearThePlayheadUnderTheSwitchOnly)
{
    const SegmentModel video = clip(AssetModelType::video, 0, 5);
    const SegmentModel image = clip(AssetModelType::image, 5.02, 2);
    const QList<TrackRowModel> stored{row(AssetModelType::video, {video}, QStringLiteral("V")),
                                      row(AssetModelType::image, {image}, QStringLiteral("P"))};

    PlaybackBoundaryDiagnostics diagnostics;
    EXPECT_TRUE(diagnosticsLines(diagnostics, diagnosticsOf(stored, 4.9), false).isEmpty());
    EXPECT_TRUE(diagnosticsLines(diagnostics, diagnosticsOf(stored, 4.9, false), true).isEmpty());
    // Neither the call without the switch nor the one outside playback recorded a mode. Had one
    // done so, the modeSwitch line expected next would be missing.
    EXPECT_FALSE(diagnostics.lastUnifiedMode());

    const QStringList lines = diagnosticsLines(diagnostics, diagnosticsOf(stored, 4.9), true);
    // The image is stored at 5.02 and normalised to 5.0, hence a raw gap of 0.0200 and a
    // normalised gap of 0. In the pair line delta is the playhead minus the stored start, 4.9 -
    // 5.02 = -0.120, while nextDelta in the summary line has the opposite sign. The single
    // placement is the video.
    const QString pairLine =
        QStringLiteral("[PlaybackBoundaryDiag] outTrack=V#%1 inTrack=P#%2 out=video#%3 in=image#%4 delta=-0.120 "
                       "rawGap=0.0200 normalizedGap=0.0000 activeVideosAtBoundary=0 rawVisible=0 "
                       "normalizedVisible=0 placementVisible=0")
            .arg(playbackLogID(stored[0].id), playbackLogID(stored[1].id), playbackLogID(video.id),
                 playbackLogID(image.id));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("[PlaybackBoundaryDiag] modeSwitch useUnified=0 playhead=4.900"),
                                  QStringLiteral("[PlaybackBoundaryDiag] playhead=4.900 nearPairs=1 placements=1 "
                                                 "rawActiveImages=0 normalizedActiveImages=0 useUnified=0 "
                                                 "nextBoundary=5.020 nextDelta=0.120"),
                                  pairLine}));
    // The mode now holds false, which is different from the empty value checked earlier.
    EXPECT_EQ(diagnostics.lastUnifiedMode(), false);

    // The image on screen in the normalised timeline only; the mode line is not repeated.
    const QStringList atBoundary = diagnosticsLines(diagnostics, diagnosticsOf(stored, 5.01), true);
    ASSERT_EQ(atBoundary.size(), 2);
    EXPECT_TRUE(atBoundary[0].startsWith(QStringLiteral("[PlaybackBoundaryDiag] playhead=5.010 nearPairs=1 placements=1 "
                                                        "rawActiveImages=0 normalizedActiveImages=1")));
    EXPECT_TRUE(atBoundary[1].endsWith(QStringLiteral("rawVisible=0 normalizedVisible=1 placementVisible=1")));

    // Without images: no pairs and no next boundary.
    const QStringList videoOnly =
        diagnosticsLines(diagnostics, diagnosticsOf({row(AssetModelType::video, {video})}, 1.0), true);
    EXPECT_EQ(videoOnly, QStringList{QStringLiteral("[PlaybackBoundaryDiag] playhead=1.000 nearPairs=0 placements=1 "
                                                    "rawActiveImages=0 normalizedActiveImages=0 useUnified=0 "
                                                    "nextBoundary=na nextDelta=na")});
}

TEST(PlaybackBoundaryDiagnostics, segmentLinesForQuarterVideosAroundTheirStart)
{
    // Both videos start at 2.05 on tracks of their own, and just the one with a quarter preset is
    // expected to get a line. Its fit mode is left unset and is printed as fill.
    SegmentModel quarter = clip(AssetModelType::video, 2.05, 3);
    quarter.layoutPreset = VideoLayoutPreset::topLeftQuad;
    SegmentModel full = clip(AssetModelType::video, 2.05, 3);
    const QList<TrackRowModel> stored{row(AssetModelType::video, {quarter}), row(AssetModelType::video, {full})};
    const struct {
        const char *name;
        double playhead;
        bool mounted;
        QString expectedStart;
    } cases[] = {
        {"mounted 0.05 s ahead", 2.0, true,
         QStringLiteral("[PlaybackBoundary] seg=%1 visible=1 delta=-0.050 playhead=2.000 start=2.050 "
                        "preset=top_left_quad fit=fill frameValid=true frame=(")},
        {"0.1 s ahead is outside the window", 1.95, false, {}},
        {"not placed just after its start", 2.1, false,
         QStringLiteral("[PlaybackBoundary] seg=%1 visible=0 delta=0.050 playhead=2.100 start=2.050 "
                        "preset=top_left_quad fit=fill")},
    };
    // The delta in the line is the playhead minus the start: 2.0 - 2.05 = -0.050 before it and 2.1
    // - 2.05 = 0.050 after it. An empty expectedStart stands for no line at all, as at 1.95, where
    // the start is 0.1 s away.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        resetApplicationLog();
        QList<CanvasLayerPlacement> placements;
        // The placements come from the real lookahead, so the line reports the frame that playback
        // would use. Where they stay empty the line says visible=0 and ends without a frame.
        if (c.mounted)
            placements = lookaheadVideoPlacements(mountInputs(stored, c.playhead));
        {
            LaunchEnvironment::ScopedOverride launch({QStringLiteral("quorvel"), QStringLiteral("--log-debug-playback")},
                                                     std::nullopt);
            PlaybackBoundaryDiagnostics::logBoundarySegments(stored, placements, c.playhead);
        }
        const QStringList lines = canvasLogLines(QStringLiteral("[PlaybackBoundary]"));
        if (c.expectedStart.isEmpty()) {
            EXPECT_TRUE(lines.isEmpty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith(c.expectedStart.arg(playbackLogID(quarter.id)))) << lines[0].toStdString();
        if (c.mounted) {
            // The top-left quarter of the 270 by 480 canvas: origin 0, 0 and half of each side.
            EXPECT_TRUE(lines[0].endsWith(QStringLiteral("frame=(0.0, 0.0, 135.0, 240.0)"))) << lines[0].toStdString();
        }
    }
}

TEST(PlaybackImagePrewarm, setupDecodesEveryDistinctPictureBeforeItCompletes)
{
    ScratchDir scratch;
    QList<AssetModel> assets;
    for (const QString &name : {QStringLiteral("one"), QStringLiteral("two")}) {
        const QString path = scratch.path() + QLatin1Char('/') + name + QStringLiteral(".png");
        QImage picture(40, 20, QImage::Format_ARGB32);
        picture.fill(QColor(20, 160, 90));
        ASSERT_TRUE(picture.save(path));
        // Each asset has its own hash, so the two files have separate cache entries although their
        // pixels are alike.
        assets.append(prewarmPictureAsset(path, QStringLiteral("setup-") + name));
    }
    const SegmentCropRect crop{0, 0, 0.5, 1};
    const QList<TrackRowModel> tracks{row(AssetModelType::image, {pictureOf(assets[0], 0), pictureOf(assets[0], 1),
                                                                  pictureOf(assets[1], 2, crop)})};
    canvas::PlaybackImageCache cache;
    resetApplicationLog();
    {
        LaunchEnvironment::ScopedOverride launch({QStringLiteral("quorvel"), QStringLiteral("--log-debug-playback")},
                                                 std::nullopt);
        // With the switch on but no images in the tracks, setup writes neither its start nor its
        // done line. Checking this inside the block shows that the silence is not due to a missing
        // switch.
        runTask(prewarmPlaybackImagesForSetup({row(AssetModelType::video, {clip(AssetModelType::video, 0, 3)})},
                                              {assets, nullptr}, cache));
        EXPECT_TRUE(canvasLogLines(QStringLiteral("[PlaybackBoundaryPrewarm]")).isEmpty());
        runTask(prewarmPlaybackImagesForSetup(tracks, {assets, nullptr}, cache));
    }
    // Three segments give two pictures, since the first two show the same asset without a crop.
    // The count stands for distinct pictures, not for segments.
    EXPECT_EQ(canvasLogLines(QStringLiteral("[PlaybackBoundaryPrewarm]")),
              (QStringList{QStringLiteral("[PlaybackBoundaryPrewarm] setup=start images=2"),
                           QStringLiteral("[PlaybackBoundaryPrewarm] setup=done images=2")}));
    // Both pictures are in memory as playback draws them, the second cropped to its left half.
    const auto first = cache.image(QStringLiteral("setup-one"), assets[0].fileURL.toLocalFile(), std::nullopt, false,
                                   false, false);
    const auto second =
        cache.image(QStringLiteral("setup-two"), assets[1].fileURL.toLocalFile(), crop, false, false, false);
    ASSERT_TRUE(first.first);
    ASSERT_TRUE(second.first);
    EXPECT_EQ(first.first->size(), QSize(40, 20));
    // The crop keeps half the width and the full height, so 40 by 20 becomes 20 by 20. The colour
    // check that follows can be exact because PNG is lossless.
    EXPECT_EQ(second.first->size(), QSize(20, 20));
    EXPECT_EQ(QColor(second.first->pixel(5, 5)), QColor(20, 160, 90));
}

TEST(PlaybackLayerResolution, placesTheNormalisedLayersThenTheEarlyMountsWithoutChangingTheStore)
{
    const SegmentModel video = clip(AssetModelType::video, 0, 5);
    const SegmentModel image = clip(AssetModelType::image, 5.03, 2); // moved onto 5.0 for playback
    SegmentModel quarter = clip(AssetModelType::video, 5.05, 3);
    quarter.layoutPreset = VideoLayoutPreset::bottomRightQuad;
    PlaybackLayerInputs inputs;
    // The quarter video has a track to itself, so it has no predecessor to be pulled onto and
    // keeps its start of 5.05.
    inputs.playbackTracks = {row(AssetModelType::video, {video}), row(AssetModelType::video, {quarter}),
                             row(AssetModelType::image, {image})};
    inputs.draftSize = boundaryDraft;
    inputs.canvasSize = boundaryCanvas;
    inputs.playhead = 4.95;
    const QList<TrackRowModel> stored = inputs.playbackTracks;

    const PlaybackLayers layers = resolvePlaybackLayers(inputs);
    EXPECT_FALSE(layers.useSoftwareLayers);
    // At 4.95 just the first video is running. The quarter video, 0.10 s ahead, comes from the
    // lookahead, and the image, normalised to 5.0 and so 0.05 s ahead, comes from the bridge.
    // Normalisation has to come first: the stored start of 5.03 is 0.08 s ahead, more than the
    // 0.07 s lead at 30 fps.
    EXPECT_EQ(idsOf(layers.placements), (QList<QUuid>{video.id, quarter.id, image.id}));
    EXPECT_DOUBLE_EQ(startOf(layers.tracks, image.id), 5.0);
    EXPECT_EQ(inputs.playbackTracks, stored);

    // On the boundary the image is an ordinary placement and is not bridged a second time.
    inputs.playhead = 5.0;
    // The image starts at exactly 5.0 and starts are inclusive, so the ordinary placements already
    // hold it and the bridge must skip it. The quarter video is still 0.05 s ahead and stays an
    // early mount.
    const QList<QUuid> atBoundary = idsOf(resolvePlaybackLayers(inputs).placements);
    EXPECT_EQ(atBoundary.count(image.id), 1);
    EXPECT_EQ(atBoundary.count(quarter.id), 1);
}

TEST(PlaybackLayerResolution, playheadBucketsAndTheTimingLine)
{
    // Buckets are rounded down: ten a second for prewarming, so 1.23 and 1.29 both fall into 12,
    // and twenty a second for diagnostics, where 1.23 * 20 = 24.6 gives 24 and 1.26 * 20 = 25.2
    // gives 25.
    EXPECT_EQ(playbackPrewarmBucket(1.23), 12);
    EXPECT_EQ(playbackPrewarmBucket(1.29), 12);
    EXPECT_EQ(playbackDiagnosticsBucket(1.23), 24);
    EXPECT_EQ(playbackDiagnosticsBucket(1.26), 25);
    // A playhead that is not finite has no bucket. Converting such a value to an integer is
    // undefined in C++, so it has to be caught before the conversion.
    EXPECT_FALSE(playbackPrewarmBucket(std::nan("")));
    EXPECT_FALSE(playbackDiagnosticsBucket(std::numeric_limits<double>::infinity()));

    // The clock moves only when the test advances it, so the elapsed times in the expected lines
    // are exact.
    auto clock = std::make_shared<ManualClock>();
    ScopedSharedClock scoped(clock);
    resetApplicationLog();
    int playheadReads = 0;
    double playheadSeconds = 12.48;
    // Counts how often the playhead is asked for. It is handed over as a function so that the
    // logger can skip the read when it has nothing to write.
    const auto playhead = [&] {
        ++playheadReads;
        return playheadSeconds;
    };
    {
        LaunchEnvironment::ScopedOverride launch({QStringLiteral("quorvel")}, std::nullopt);
        logPlaybackCanvasBodyEval(false, 5, 3, clock->now(), playhead);
    }
    // With the switch off the function returns without reading the playhead at all.
    EXPECT_EQ(playheadReads, 0);
    {
        LaunchEnvironment::ScopedOverride launch({QStringLiteral("quorvel"), QStringLiteral("--log-debug-playback")},
                                                 std::nullopt);
        const Clock::TimePoint started = clock->now();
        // 3400 microseconds are printed as 3.4ms. The call after it takes the current time as its
        // start, so its elapsed time is 0.0ms.
        clock->advance(std::chrono::microseconds(3400));
        logPlaybackCanvasBodyEval(false, 5, 3, started, playhead);
        logPlaybackCanvasBodyEval(false, 0, 0, clock->now(), playhead);
        // Values midway between two printed ones round as printf rounds them, to the even side.
        playheadSeconds = 12.0625;
        const Clock::TimePoint again = clock->now();
        clock->advance(std::chrono::microseconds(250));
        logPlaybackCanvasBodyEval(false, 1, 1, again, playhead);
    }
    EXPECT_EQ(canvasLogLines(QStringLiteral("[CanvasView] ")),
              (QStringList{QStringLiteral("[CanvasView] \u23F1 playbackCanvasContents bodyEval=3.4ms unified=false "
                                          "placements=5 tracks=3 playhead=12.480"),
                           QStringLiteral("[CanvasView] \u23F1 playbackCanvasContents bodyEval=0.0ms unified=false "
                                          "placements=0 tracks=0 playhead=12.480"),
                           QStringLiteral("[CanvasView] \u23F1 playbackCanvasContents bodyEval=0.2ms unified=false "
                                          "placements=1 tracks=1 playhead=12.062")}));
}

// Times and gaps midway between two printed values round as printf rounds them, to the even side:
// 0.0625 is 0.062 at three decimals and 0.03125 is 0.0312 at four.
TEST(PlaybackBoundaryLines, roundMidwayNumbersToTheEvenSide)
{
    const SegmentModel video = clip(AssetModelType::video, 0, 5);
    // 5.03125 is 5 + 1/32, so the raw gap of 0.03125 is an exact midpoint at four decimals. It is
    // also below the two-frame tolerance, so the image is normalised to 5.0.
    const SegmentModel image = clip(AssetModelType::image, 5.03125, 2);
    const QList<TrackRowModel> paired{row(AssetModelType::video, {video}, QStringLiteral("V")),
                                      row(AssetModelType::image, {image}, QStringLiteral("P"))};
    SegmentModel quarter = clip(AssetModelType::video, 2.0625, 3);
    quarter.layoutPreset = VideoLayoutPreset::topLeftQuad;
    const QList<TrackRowModel> quarterOnly{row(AssetModelType::video, {quarter})};
    const SegmentModel bridged = clip(AssetModelType::image, 5.0, 2);
    const QList<TrackRowModel> bridging{row(AssetModelType::video, {video}), row(AssetModelType::image, {bridged})};

    // Each case runs one logging path and lists every line expected under its prefix, in order.
    // The lambdas refer to the fixtures above by reference and run within this test.
    const struct {
        const char *name;
        QString prefix;
        std::function<void()> run;
        QStringList expected;
    } cases[] = {
        {"bridge", QStringLiteral("[PlaybackBoundaryBridge]"),
         [&] { boundaryBridgePlacements(mountInputs(bridging, 4.9375)); },
         {QStringLiteral("[PlaybackBoundaryBridge] seg=") + playbackLogID(bridged.id)
          + QStringLiteral(" deltaToStart=0.062 lead=0.070")}},
        {"prewarm", QStringLiteral("[PlaybackBoundaryPrewarm]"),
         [&] {
             // No sources are set, and the line still reports images=1: it counts the images
             // inside the window, not the pictures that could be loaded.
             PlaybackBoundaryPrewarmInputs inputs;
             inputs.tracks = {row(AssetModelType::image, {clip(AssetModelType::image, 2.5, 1)})};
             inputs.draftSize = boundaryDraft;
             inputs.playhead = 2.0625;
             inputs.isPlayingInPlaybackMode = true;
             canvas::PlaybackImageCache cache;
             prewarmBoundaryImages(inputs, cache);
         },
         {QStringLiteral("[PlaybackBoundaryPrewarm] playhead=2.062 window=1.0s images=1")}},
        {"diagnostics", QStringLiteral("[PlaybackBoundaryDiag]"),
         [&] {
             // A new object has no mode recorded, so the modeSwitch line comes first. The playhead
             // 4.5625 is a midpoint and prints as 4.562, whereas 5.03125 - 4.5625 = 0.46875 is not
             // one at three decimals and rounds up to 0.469.
             PlaybackBoundaryDiagnostics diagnostics;
             diagnostics.logBoundaryDiagnostics(diagnosticsOf(paired, 4.5625));
         },
         {QStringLiteral("[PlaybackBoundaryDiag] modeSwitch useUnified=0 playhead=4.562"),
          QStringLiteral("[PlaybackBoundaryDiag] playhead=4.562 nearPairs=1 placements=1 rawActiveImages=0 "
                         "normalizedActiveImages=0 useUnified=0 nextBoundary=5.031 nextDelta=0.469"),
          QStringLiteral("[PlaybackBoundaryDiag] outTrack=V#%1 inTrack=P#%2 out=video#%3 in=image#%4 delta=-0.469 "
                         "rawGap=0.0312 normalizedGap=0.0000 activeVideosAtBoundary=0 rawVisible=0 "
                         "normalizedVisible=0 placementVisible=0")
              .arg(playbackLogID(paired[0].id), playbackLogID(paired[1].id), playbackLogID(video.id),
                   playbackLogID(image.id))}},
        {"segment", QStringLiteral("[PlaybackBoundary]"),
         [&] { PlaybackBoundaryDiagnostics::logBoundarySegments(quarterOnly, {}, 2.0); },
         {QStringLiteral("[PlaybackBoundary] seg=") + playbackLogID(quarter.id)
          + QStringLiteral(" visible=0 delta=-0.062 playhead=2.000 start=2.062 preset=top_left_quad fit=fill")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for every case, since the cases share the log and each expects the full list under
        // its prefix.
        resetApplicationLog();
        {
            LaunchEnvironment::ScopedOverride launch({QStringLiteral("quorvel"), QStringLiteral("--log-debug-playback")},
                                                     std::nullopt);
            c.run();
        }
        EXPECT_EQ(canvasLogLines(c.prefix + QLatin1Char(' ')), c.expected);
    }
}
