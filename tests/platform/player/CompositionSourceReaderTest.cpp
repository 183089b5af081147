#include "tests/platform/player/PlayerTestMedia.h"

#include <chrono>
#include <thread>

namespace quorvel {
namespace {

// A 60p clip in a 30p item played at 1x shows one frame in two: its decoder passes over the
// pictures between that nothing refers to, where it decoded every one, and each frame shows the
// picture ffmpeg decodes at its time or one referred to less than a frame shown before it.
TEST(CompositionSourceReaderTest, AtNormalSpeedASourceOfTwiceTheFramesShownDecodesOnlyThoseShownAndTheirReferences)
{
    const QTemporaryDir folder;
    const QString clip = testing::makeCameraClip(folder.path(), QStringLiteral("sixty.mp4"), 320, 180, 2, 60, 120);
    const QList<QByteArray> frames = testing::decodeFramesWithFFmpeg(clip, 320, 180);
    ASSERT_EQ(frames.size(), 120);
    auto composition = std::make_shared<MutableComposition>();
    const std::int32_t trackID = addEdit(*composition, clip, 0, 0, 2);
    std::map<std::string, int> decoded;
    for (const double shown : {0.0, 1.0 / 30}) {
        const std::string name = shown > 0 ? "frames shown at 30 a second" : "the rate of the frames shown unknown";
        SCOPED_TRACE(name);
        CompositionSourceReader reader;
        reader.setKeepsDecodedPictures(false);
        reader.setPlaybackRate(1, shown);
        for (int frame = 0; frame < 30; ++frame) {
            SCOPED_TRACE(frame);
            const double seconds = (frame + 0.25) / 30; // within the 60p frame 2 * frame
            // A worker that keeps up: one trailing the clock is not waited for.
            if (frame > 0) {
                ASSERT_TRUE(testing::eventually([&] { return reader.videoFramesQueued(trackID) >= 2; }));
            }
            const auto read = reader.videoFrames(*composition, CompositionTime::fromSeconds(seconds));
            ASSERT_TRUE(read.contains(trackID));
            // Or, read at the stride, the picture referred to just before it (its B-pictures come
            // up to three in a row), less than a frame shown before.
            const int nearest = testing::nearestDecodedFrame(read.value(trackID), frames, 2 * frame, 3).first;
            EXPECT_LE(nearest, 2 * frame);
            EXPECT_GE(nearest, shown > 0 ? 2 * frame - 2 : 2 * frame);
        }
        reader.close();
        decoded[name] = int(reader.videoPicturesDecodedInAll());
    }
    EXPECT_LT(decoded["frames shown at 30 a second"], decoded["the rate of the frames shown unknown"] * 9 / 10);
}

// A track that starts showing half a second on (a cut to another file, the incoming side of a
// transition) is decoded ahead of its time once the frame to come is readied, and its first frame
// is there when that time comes.
TEST(CompositionSourceReaderTest, ATrackAboutToShowIsDecodedAheadOfItsTime)
{
    const QString later = testing::makeColourClip(playerMedia().folder.path(), QStringLiteral("later.mp4"), 320, 180, 3, 30, true);
    auto composition = compositionOf(playerMedia().colourClip, CompositionMediaType::video, 3);
    const std::int32_t incoming = addTrackFromHalfway(*composition, later, 0);

    CompositionSourceReader reader;
    EXPECT_FALSE(reader.videoFrames(*composition, CompositionTime::fromSeconds(1.1)).contains(incoming));
    EXPECT_EQ(reader.openVideoFileCount(), 1);
    prepareFrame(reader, *composition, nullptr, nullptr, CompositionTime::fromSeconds(1.6));
    EXPECT_EQ(reader.openVideoFileCount(), 2);
    ASSERT_TRUE(testing::eventually([&] { return reader.videoFramesQueued(incoming) > 0; }));
    const auto frames = reader.videoFrames(*composition, CompositionTime::fromSeconds(1.6));
    ASSERT_TRUE(frames.contains(incoming));
    EXPECT_TRUE(closeColour(rgbAt(frames.value(incoming)), testing::colourClipRgb(0, true)));
}

// Played again from before a track comes in (its file open from the play before), and readied at
// every frame as the player readies the frame half a second on, that track is sought once, to
// its first frame: each readying names the same frame, so the decoder waits there with it queued,
// and the first frame shown of it decodes nothing more.
TEST(CompositionSourceReaderTest, ATrackReadiedAtEveryFrameIsSoughtOnceToItsFirstFrame)
{
    const QString later = testing::makeColourClip(playerMedia().folder.path(), QStringLiteral("later.mp4"), 320, 180, 3, 30, true);
    auto composition = compositionOf(playerMedia().colourClip, CompositionMediaType::video, 3);
    const std::int32_t incoming = addTrackFromHalfway(*composition, later, 0);

    CompositionSourceReader reader;
    reader.setKeepsDecodedPictures(false); // as the player reads while it plays
    reader.setPlaybackRate(1);
    ASSERT_TRUE(reader.videoFrames(*composition, CompositionTime::fromSeconds(2.5)).contains(incoming));
    for (int frame = 30; frame < 45; ++frame) {
        const double seconds = frame / 30.0 + 0.001;
        ASSERT_FALSE(reader.videoFrames(*composition, CompositionTime::fromSeconds(seconds)).contains(incoming));
        prepareFrame(reader, *composition, nullptr, nullptr, CompositionTime::fromSeconds(seconds + SoftwarePlayer::prepareAheadSeconds));
    }
    ASSERT_TRUE(testing::eventually([&] { return reader.videoFramesQueued(incoming) == CompositionSourceReader::playingAheadDepth; }));
    const int decoded = reader.videoPicturesDecoded(incoming);
    const auto frames = reader.videoFrames(*composition, CompositionTime::fromSeconds(1.501));
    ASSERT_TRUE(frames.contains(incoming));
    EXPECT_TRUE(closeColour(rgbAt(frames.value(incoming)), testing::colourClipRgb(0, true)));
    EXPECT_EQ(reader.videoPicturesDecoded(incoming), decoded);
}

// Readied to play where the playhead rested (the end of the play before) and then, the playhead
// put back, at the edit's start 150 pictures into a long group, before any frame is asked: the
// file opened for the first readying is readied for the second, and the frame there, asked as
// Play starts, is ffmpeg's and decodes nothing more. The decoder was left reading towards the
// first time, and the frame asked went back to its key frame while the clock waited for it.
TEST(CompositionSourceReaderTest, AFileOpenedForOneReadyingIsReadiedForTheNext)
{
    ASSERT_EQ(longGroupMedia().frames.size(), 300);
    auto composition = std::make_shared<MutableComposition>();
    const std::int32_t track = addEdit(*composition, longGroupMedia().clip, 5, 0, 3);
    CompositionSourceReader reader;
    reader.setKeepsDecodedPictures(false); // as the player readies a play
    reader.setPlaybackRate(1);
    reader.readyFrame(*composition, CompositionTime::fromSeconds(1.5), std::nullopt, {});
    ASSERT_TRUE(testing::eventually([&] { return reader.videoPicturesDecodedInAll() > 0; })); // opened, reading
    reader.readyFrame(*composition, CompositionTime::zero(), std::nullopt, {});
    ASSERT_TRUE(testing::eventually([&] { return reader.videoFramesQueued(track) == CompositionSourceReader::playingAheadDepth; }));
    const quint64 readied = reader.videoPicturesDecodedInAll();
    const auto frames = reader.videoFrames(*composition, CompositionTime::zero());
    ASSERT_TRUE(frames.contains(track));
    EXPECT_EQ(testing::nearestDecodedFrame(frames.value(track), longGroupMedia().frames, 150).first, 150);
    EXPECT_LE(reader.videoPicturesDecodedInAll(), readied + 2);
}

// Played again at 4x, the frame readied two seconds on lies past a transition that has not begun:
// the clip coming in under it (a track of its own, from 1.5 s to 2 s) and going on on its own track
// (from 2 s) is readied at its first frame on the transition's track, and readying the frame on
// its own track after that leaves that decoder where it is, its first frames queued for the
// transition, instead of taking it over and reading on half a second later.
TEST(CompositionSourceReaderTest, PlayedFastAClipComingInUnderATransitionKeepsItsFirstFramesForIt)
{
    const QString later = testing::makeColourClip(playerMedia().folder.path(), QStringLiteral("later.mp4"), 320, 180, 3, 30, true);
    auto composition = compositionOf(playerMedia().colourClip, CompositionMediaType::video, 3);
    const auto asset = MediaAsset::open(later);
    ASSERT_TRUE(asset.ok());
    const auto source = CompositionSourceTrack::video(*asset.value());
    ASSERT_TRUE(source.has_value());
    const auto addTrack = [&](double sourceStart, double start, double length) {
        MutableCompositionTrack *track = composition->addMutableTrack(CompositionMediaType::video);
        EXPECT_FALSE(track->insertTimeRange({CompositionTime::fromSeconds(sourceStart), CompositionTime::fromSeconds(length)}, *source,
                                            CompositionTime::fromSeconds(start))
                         .has_value());
        return track->trackID();
    };
    const std::int32_t underTransition = addTrack(0, 1.5, 0.5);
    const std::int32_t own = addTrack(0.5, 2, 1);

    CompositionSourceReader reader;
    reader.setKeepsDecodedPictures(false);
    reader.setPlaybackRate(4);
    // Played again from before the transition: its file is open from the play before.
    ASSERT_TRUE(reader.videoFrames(*composition, CompositionTime::fromSeconds(1.9)).contains(underTransition));
    ASSERT_FALSE(reader.videoFrames(*composition, CompositionTime::fromSeconds(1.0)).isEmpty());
    prepareFrame(reader, *composition, nullptr, nullptr, CompositionTime::fromSeconds(1.6));
    ASSERT_TRUE(testing::eventually([&] { return reader.videoFramesQueued(underTransition) > 0; }));
    prepareFrame(reader, *composition, nullptr, nullptr, CompositionTime::fromSeconds(2.6));
    EXPECT_GT(reader.videoFramesQueued(underTransition), 0);
    EXPECT_EQ(reader.videoFramesQueued(own), 0);
    const auto frames = reader.videoFrames(*composition, CompositionTime::fromSeconds(1.501));
    ASSERT_TRUE(frames.contains(underTransition));
    EXPECT_TRUE(closeColour(rgbAt(frames.value(underTransition)), testing::colourClipRgb(0, true)));
}

// Playing, a clip cut into edits that run on in its file reads on across its cuts, its queue as
// deep as an uncut clip's, however many edits the cuts leave before the queue's last frame.
TEST(CompositionSourceReaderTest, PlayingAClipCutIntoEditsReadsOnAcrossItsCuts)
{
    const struct {
        const char *name;
        int pieces;
    } cases[] = {{"cut in two", 2}, {"cut into ten", 10}};
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        auto composition = std::make_shared<MutableComposition>();
        // The first edit is a tenth of a second (three frames); the others split the rest of the
        // clip's first second evenly, each starting in the file where the one before ends.
        const std::int32_t trackID = addEdit(*composition, playerMedia().colourClip, 0, 0, 0.1);
        MutableCompositionTrack *track = composition->track(trackID);
        ASSERT_NE(track, nullptr);
        const double piece = 0.9 / (row.pieces - 1);
        for (int k = 0; k + 1 < row.pieces; ++k)
            addEdit(*composition, playerMedia().colourClip, 0.1 + k * piece, 0.1 + k * piece, piece, track);

        CompositionSourceReader reader;
        reader.setKeepsDecodedPictures(false);
        reader.setPlaybackRate(1);
        ASSERT_TRUE(reader.videoFrames(*composition, CompositionTime::fromSeconds(0.01)).contains(trackID));
        EXPECT_TRUE(testing::eventually([&] { return reader.videoFramesQueued(trackID) == CompositionSourceReader::playingAheadDepth; }))
            << "queued: " << reader.videoFramesQueued(trackID);
    }
}

// The editor rebuilds its composition after each edit, and the new one may be made where the one
// it replaces lay, its edits where the old edits lay: playing it reads ahead as far as its own
// edits run, not as far as the freed ones did.
TEST(CompositionSourceReaderTest, PlayingACompositionBuiltWhereAFreedOneLayReadsAsFarAsItsOwnEdit)
{
    const auto build = [](double length) {
        auto composition = std::make_shared<MutableComposition>();
        addEdit(*composition, playerMedia().colourClip, 0, 0, length);
        return composition;
    };
    const auto editOf = [](const MutableComposition &composition) {
        return &composition.tracks(CompositionMediaType::video).front()->segments().front();
    };
    CompositionSourceReader reader;
    reader.setKeepsDecodedPictures(false);
    reader.setPlaybackRate(1);
    auto before = build(0.1); // three frames
    const std::int32_t trackID = before->tracks().front()->trackID();
    ASSERT_TRUE(reader.videoFrames(*before, CompositionTime::fromSeconds(0.01)).contains(trackID));
    const MutableComposition *freedAt = before.get();
    const CompositionTrackSegment *freedEdit = editOf(*before);
    before.reset();
    // Where the allocator puts it elsewhere, that one is kept so the next try lands somewhere else.
    std::vector<std::shared_ptr<MutableComposition>> elsewhere;
    std::shared_ptr<MutableComposition> after;
    for (int attempt = 0; attempt < 50 && !after; ++attempt) {
        auto built = build(1); // thirty frames
        if (built.get() == freedAt && editOf(*built) == freedEdit)
            after = std::move(built);
        else
            elsewhere.push_back(std::move(built));
    }
    if (!after)
        GTEST_SKIP() << "no composition was built where the freed one lay";
    ASSERT_TRUE(reader.videoFrames(*after, CompositionTime::fromSeconds(0.04)).contains(trackID));
    EXPECT_TRUE(testing::eventually([&] { return reader.videoFramesQueued(trackID) == CompositionSourceReader::playingAheadDepth; }))
        << "queued: " << reader.videoFramesQueued(trackID);
}

// One file shown by two tracks in turn (a clip and the side of a transition that shows it): a
// jump from one to the other takes over the file already open instead of opening it again, and
// every frame is the clip's own there.
// Playing, at any rate, each track's decoder keeps more frames decoded ahead than for a still,
// and no more, so it reads on while a frame is composed instead of stopping after three and
// waiting for the next request; a source of 4K pictures keeps fewer, within the bytes allowed.
TEST(CompositionSourceReaderTest, PlayingEachTrackReadsFurtherAheadThanForAStillAndLargePicturesFewer)
{
    const QString uhd = testing::makeColourClip(playerMedia().folder.path(), QStringLiteral("uhd.mp4"), 3840, 2160, 1, 30);
    const struct {
        const char *name;
        QString clip;
        double length, at, rate;
        int queued;
    } cases[] = {{"1x", playerMedia().colourClip, 3, 0.1, 1, CompositionSourceReader::playingAheadDepth},
                 {"2x", playerMedia().colourClip, 3, 0.6, 2, CompositionSourceReader::playingAheadDepth},
                 {"4x", playerMedia().colourClip, 3, 1.1, 4, CompositionSourceReader::playingAheadDepth},
                 {"a still after 4x", playerMedia().colourClip, 3, 1.6, 0, CompositionSourceReader::decodeAheadDepth},
                 {"4K at 1x", uhd, 1, 0.1, 1, VideoDecodeAhead::fewestAhead}};
    std::optional<CompositionSourceReader> reader; // one per clip, reading it at each rate in turn
    QString readerClip;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (readerClip != c.clip) {
            reader.emplace();
            reader->setKeepsDecodedPictures(false);
            readerClip = c.clip;
        }
        const auto composition = compositionOf(c.clip, CompositionMediaType::video, c.length);
        const std::int32_t track = composition->tracks(CompositionMediaType::video).front()->trackID();
        reader->setPlaybackRate(c.rate);
        ASSERT_TRUE(reader->videoFrames(*composition, CompositionTime::fromSeconds(c.at)).contains(track));
        EXPECT_TRUE(testing::eventually([&] { return reader->videoFramesQueued(track) >= c.queued; }));
        testing::processEventsUntil([] { return false; }, 100ms);
        EXPECT_EQ(reader->videoFramesQueued(track), c.queued);
    }
}

// A jump while a frame of two sources is read (a Play from the start while the still at the end
// of the last play is still decoding): neither source decodes on towards the frame left, so
// the cores go to the new one's, and the frame asked next is read as ever.
TEST(CompositionSourceReaderTest, AFrameLeftForAJumpLeavesTheReadsOfAllItsSources)
{
    const QString clip = testing::makeCameraClip(playerMedia().folder.path(), QStringLiteral("one-group.mp4"), 1280, 720, 3, 30, 90);
    auto composition = compositionOf(clip, CompositionMediaType::video, 3);
    const std::int32_t first = composition->tracks(CompositionMediaType::video).first()->trackID();
    const std::int32_t second = addTrackFromHalfway(*composition, clip, 0);

    CompositionSourceReader reader;
    // At 2.9 s the first track's frame is 87 pictures past the clip's one key frame, the second's 42.
    const auto left = reader.videoFrames(*composition, CompositionTime::fromSeconds(2.9), std::nullopt, {}, [] { return true; });
    EXPECT_TRUE(left.isEmpty());
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // long enough to have decoded both frames
    EXPECT_LT(reader.videoPicturesDecoded(first), 20);
    EXPECT_LT(reader.videoPicturesDecoded(second), 20);

    const auto frames = reader.videoFrames(*composition, CompositionTime::fromSeconds(1.6));
    EXPECT_TRUE(frames.contains(first));
    EXPECT_TRUE(frames.contains(second));
}

TEST(CompositionSourceReaderTest, AJumpToAnotherTrackShowingTheSameFileTakesOverItsOpenFile)
{
    auto composition = compositionOf(playerMedia().colourClip, CompositionMediaType::video, 1.5);
    const std::int32_t second = addTrackFromHalfway(*composition, playerMedia().colourClip, 1.5);

    CompositionSourceReader reader;
    const struct {
        double at;
        bool onSecond;
        int colourSecond;
    } jumps[] = {{1.2, false, 1}, {2.2, true, 2}, {0.4, false, 0}, {2.8, true, 2}};
    for (const auto &jump : jumps) {
        SCOPED_TRACE(jump.at);
        const auto frames = reader.videoFrames(*composition, CompositionTime::fromSeconds(jump.at));
        ASSERT_EQ(frames.size(), 1);
        EXPECT_EQ(frames.contains(second), jump.onSecond);
        EXPECT_TRUE(closeColour(rgbAt(frames.begin().value()), testing::colourClipRgb(jump.colourSecond)));
        EXPECT_EQ(reader.openVideoFileCount(), 1);
    }
}

// Played onto a transition, the clip goes on under it on another track from where its own track
// leaves it: readying the frames to come opens no second file to seek there, the decoder reading
// it is handed over at the switch, and every frame is the clip's own.
TEST(CompositionSourceReaderTest, AClipGoingOnUnderATransitionOnAnotherTrackKeepsItsDecoder)
{
    auto composition = compositionOf(playerMedia().colourClip, CompositionMediaType::video, 1.5);
    const std::int32_t second = addTrackFromHalfway(*composition, playerMedia().colourClip, 1.5);

    CompositionSourceReader reader;
    reader.setKeepsDecodedPictures(false); // as the player reads while it plays
    for (int frame = 0; frame < 75; ++frame) {
        SCOPED_TRACE(frame);
        const double seconds = frame / 30.0 + 0.001;
        const auto frames = reader.videoFrames(*composition, CompositionTime::fromSeconds(seconds));
        ASSERT_EQ(frames.size(), 1);
        EXPECT_EQ(frames.contains(second), seconds >= 1.5);
        ASSERT_TRUE(closeColour(rgbAt(frames.begin().value()), testing::colourClipRgb(int(seconds))));
        prepareFrame(reader, *composition, nullptr, nullptr, CompositionTime::fromSeconds(seconds + SoftwarePlayer::prepareAheadSeconds));
        ASSERT_EQ(reader.openVideoFileCount(), 1);
    }
}

// Plays the composition frame by frame over [from, to) as the player reads it while it plays,
// each frame read of the tracks `drawnAt` names then and the edits to come readied; each picture
// is the one ffmpeg decodes at its time in the file.
void playLongGroup(CompositionSourceReader &reader, const MutableComposition &composition, double from, double to,
                   const std::function<QSet<std::int32_t>(double)> &drawnAt)
{
    for (int frame = int(std::lround(from * 30)); frame < int(std::lround(to * 30)); ++frame) {
        const double seconds = frame / 30.0 + 0.001;
        SCOPED_TRACE(seconds);
        const auto frames = reader.videoFrames(composition, CompositionTime::fromSeconds(seconds), drawnAt(seconds));
        ASSERT_EQ(frames.size(), 1);
        for (const MutableCompositionTrack *track : composition.tracks(CompositionMediaType::video))
            for (const CompositionTrackSegment &segment : track->segments())
                if (frames.contains(track->trackID()) && segment.target.containsTime(CompositionTime::fromSeconds(seconds))) {
                    const int expected = int(std::floor(sourceSecondsAt(segment, CompositionTime::fromSeconds(seconds)) * 30 + 1e-3));
                    const auto [nearest, difference] =
                        testing::nearestDecodedFrame(frames.value(track->trackID()), longGroupMedia().frames, expected);
                    ASSERT_EQ(nearest, expected);
                    ASSERT_LE(difference, kConversionTolerance);
                }
        const double ahead = seconds + SoftwarePlayer::prepareAheadSeconds;
        reader.prepareVideo(composition, CompositionTime::fromSeconds(ahead), drawnAt(ahead));
        reader.readyComing(composition, SoftwarePlayer::readyAheadSeconds, [&](const CompositionTime &time) {
            return CompositionSourceReader::DrawnTracks{drawnAt(time.seconds()), {}};
        });
    }
}

// Played, the edits to come that start far into a long group of pictures are decoded from its key
// frame before their time, each by a decoder of its own, however far ahead: a cut to seven seconds
// into the file on another track (210 frames), and a clip coming in under a transition there while
// its own track hides under the transition, then going on on its own track from two frames
// before where the transition left it (slowed to fit its slot). Each shows from its first frame
// with nothing more decoded than the frames read on: no seek from the key frame when its time
// comes, no other track's decoder taken over, no seek back at the hand-over.
TEST(CompositionSourceReaderTest, EditsFarIntoALongGroupOfPicturesAreReadiedFromTheirKeyFrameBeforeTheyShow)
{
    ASSERT_EQ(longGroupMedia().frames.size(), 300);
    const QString &clip = longGroupMedia().clip;
    const struct {
        const char *name;
        bool underTransition;
    } cases[] = {{"a cut to another track", false}, {"a transition's incoming side", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MutableComposition composition;
        MutableCompositionTrack *own = composition.addMutableTrack(CompositionMediaType::video);
        addEdit(composition, clip, 0, 0, 3, own);
        const std::int32_t coming = addEdit(composition, clip, 7, c.underTransition ? 2.5 : 3, c.underTransition ? 1 : 2);
        if (c.underTransition)
            addEdit(composition, clip, 8 - 2 / 30.0, 3.5, 1.5, own);
        const auto drawnAt = [&](double seconds) {
            const bool hidden = c.underTransition && seconds >= 2.5 && seconds < 3.5;
            return hidden ? QSet<std::int32_t>{coming} : QSet<std::int32_t>{own->trackID(), coming};
        };
        CompositionSourceReader reader;
        reader.setKeepsDecodedPictures(false); // as the player reads while it plays
        reader.setPlaybackRate(1);
        playLongGroup(reader, composition, 2, 2.4, drawnAt);
        ASSERT_TRUE(testing::eventually([&] { return reader.videoFramesQueued(coming) > 0; }));
        const auto decoded = [&] { return reader.videoPicturesDecoded(own->trackID()) + reader.videoPicturesDecoded(coming); };
        const int before = decoded();
        playLongGroup(reader, composition, 2.4, 4.5, drawnAt);
        // The 63 frames shown and those read ahead; a seek from the key frame would be 120 more.
        EXPECT_LT(decoded() - before, 63 + 45);
    }
}

// Played at 4x, a clip going on on another track (the outgoing side of a transition on a track of
// its own) keeps the decoder that showed it, even when that track has a decoder of the file of its
// own (from an earlier edit there) and the frame lies past what the one handed over has read ahead
// (a frame composed late): the other would decode from the key frame before it, 180 frames into
// the group of pictures, while the frame waits.
TEST(CompositionSourceReaderTest, PlayedFastAClipGoingOnOnAnotherTrackKeepsItsDecoderWhateverThatTrackHeldBefore)
{
    ASSERT_EQ(longGroupMedia().frames.size(), 300);
    const QString &clip = longGroupMedia().clip;
    MutableComposition composition;
    MutableCompositionTrack *own = composition.addMutableTrack(CompositionMediaType::video);
    addEdit(composition, clip, 0, 0, 6, own);
    MutableCompositionTrack *other = composition.addMutableTrack(CompositionMediaType::video);
    addEdit(composition, clip, 8.5, 0.2, 0.4, other); // an earlier edit of the file on the other track
    addEdit(composition, clip, 6, 6, 1, other);       // the clip going on there
    CompositionSourceReader reader;
    reader.setKeepsDecodedPictures(false); // as the player reads while it plays
    reader.setPlaybackRate(4);
    for (double seconds = 0.001; seconds < 3.4; seconds += 4 / 30.0) {
        SCOPED_TRACE(seconds);
        ASSERT_FALSE(reader.videoFrames(composition, CompositionTime::fromSeconds(seconds)).isEmpty());
    }
    // Its queue read ahead in full, as on a machine that keeps up.
    ASSERT_TRUE(testing::eventually(
        [&] { return reader.videoFramesQueued(own->trackID()) == CompositionSourceReader::playingAheadDepth; }));
    const quint64 before = reader.videoPicturesDecodedInAll();
    const auto frames = reader.videoFrames(composition, CompositionTime::fromSeconds(6.001));
    ASSERT_TRUE(frames.contains(other->trackID()));
    // What the decoder handed over reads on with (under 40 pictures), not a run from the key frame
    // (about 95). The workers read ahead meanwhile as the machine's load lets them, a stride or two
    // more on a busy one (up to 65 counted in all here), never the run from the key frame.
    EXPECT_LT(reader.videoPicturesDecodedInAll() - before, 80u);
}

// The paused player on camera footage, the playhead jumped across key frames and dragged back and
// on over frames it showed or decoded on the way: every still is the frame ffmpeg decodes there.
TEST(SoftwarePlayerTest, APausedPlayerJumpedAndScrubbedShowsTheFramesFFmpegDecodes)
{
    ASSERT_EQ(cameraMedia().frames.size(), CameraMedia::frameCount);
    PlayerRig rig;
    rig.player->replaceCurrentItem(std::make_shared<PlayerItem>(compositionOf(cameraMedia().clip, CompositionMediaType::video, 3)));
    const int frames[] = {70, 20, 19, 18, 17, 16, 15, 14, // a jump on, a jump back, dragged back over a key frame
                          21, 22, 25, 29, 31, 28,         // dragged on across a key frame and back over it
                          45, 44, 0, 89, 50, 49, 48};     // the first and the last frame
    for (const int frame : frames) {
        SCOPED_TRACE(frame);
        bool finished = false;
        rig.player->seek(CompositionTime::fromSeconds(cameraFrameSeconds(frame)), CompositionTime::zero(), CompositionTime::zero(),
                         [&finished](bool done) { finished = done; });
        ASSERT_TRUE(testing::processEventsUntil([&] { return finished; }, 10s));
        const auto [nearest, difference] = nearestCameraFrame(rig.player->presentedFrame(), frame);
        EXPECT_EQ(nearest, frame);
        EXPECT_LE(difference, kConversionTolerance);
    }
}

// Paused on a still at the end of a clip with one key frame and readied to play at 4x from frame
// 60, a seek to that frame and the Play in one turn (as the editor starts playing) play from the
// pictures readied: the first frame after the Play is on screen with a few pictures decoded at
// most, where its group decoded again from the key frame takes dozens.
TEST(SoftwarePlayerTest, PicturesReadiedToPlayAt4xSurviveTheSeekThatStartsThePlay)
{
    const QTemporaryDir folder;
    const QString clip = testing::makeCameraClip(folder.path(), QStringLiteral("one-group.mp4"), CameraMedia::size.width(),
                                                 CameraMedia::size.height(), 3, CameraMedia::fps, 90);
    ASSERT_FALSE(clip.isEmpty());
    PlayerRig rig;
    rig.player->replaceCurrentItem(std::make_shared<PlayerItem>(compositionOf(clip, CompositionMediaType::video, 3)));
    const auto at = [](int frame) { return CompositionTime::fromSeconds(cameraFrameSeconds(frame)); };
    bool shown = false;
    rig.player->seek(at(88), CompositionTime::zero(), CompositionTime::zero(), [&shown](bool done) { shown = done; });
    ASSERT_TRUE(testing::processEventsUntil([&] { return shown && !rig.player->isComposingFrame(); }, 10s));
    rig.player->preroll(at(60), 4);
    const quint64 readied = rig.readiedPictures();
    const quint64 presented = rig.player->presentedFrameCount();
    rig.player->seek(at(60), CompositionTime::zero(), CompositionTime::zero());
    rig.player->setRate(4);
    ASSERT_TRUE(testing::processEventsUntil([&] { return rig.player->presentedFrameCount() > presented; }, 10s));
    EXPECT_LT(rig.player->videoPicturesDecoded() - readied, 10u);
    EXPECT_EQ(nearestCameraFrame(rig.player->presentedFrame(), 60).first, 60);
}

// A scrub back over frames just shown converts them again from the pictures kept, decoding
// nothing; the pictures kept never pass the cache's bound in bytes, and a small bound makes a
// scrub back past it decode again. Every frame read is the one ffmpeg decodes there.
TEST(CompositionSourceReaderTest, AScrubBackOverWhatWasShownDecodesNothingAndTheKeptPicturesStayInTheirBound)
{
    ASSERT_EQ(cameraMedia().frames.size(), CameraMedia::frameCount);
    const auto composition = compositionOf(cameraMedia().clip, CompositionMediaType::video, 3);
    const std::int32_t track = composition->tracks(CompositionMediaType::video).first()->trackID();
    std::int64_t pictureBytes = 0;
    {
        CompositionSourceReader probe;
        ASSERT_TRUE(probe.videoFrames(*composition, CompositionTime::zero()).contains(track));
        ASSERT_GT(probe.decodedPictures().count(), 0);
        pictureBytes = probe.decodedPictures().bytes() / probe.decodedPictures().count();
    }
    const struct {
        const char *name;
        std::int64_t bound;
        bool backDecodes;
    } cases[] = {{"room for every frame", CompositionSourceReader::defaultPictureCacheBytes, false},
                 {"room for six pictures", 6 * pictureBytes, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CompositionSourceReader reader(8, c.bound);
        const auto readFrame = [&](int frame) {
            SCOPED_TRACE(frame);
            const auto read = reader.videoFrames(*composition, CompositionTime::fromSeconds(cameraFrameSeconds(frame)));
            ASSERT_TRUE(read.contains(track));
            const auto [nearest, difference] = nearestCameraFrame(read.value(track), frame);
            EXPECT_EQ(nearest, frame);
            EXPECT_LE(difference, kConversionTolerance);
            EXPECT_LE(reader.decodedPictures().bytes(), c.bound);
            EXPECT_GT(reader.decodedPictures().count(), 0);
        };
        for (int frame = 30; frame <= 45; ++frame)
            readFrame(frame);
        // The worker has read ahead all it may and waits.
        ASSERT_TRUE(testing::eventually([&] { return reader.videoFramesQueued(track) == CompositionSourceReader::decodeAheadDepth; }));
        const int decoded = reader.videoPicturesDecoded(track);
        for (int frame = 44; frame >= 31; --frame)
            readFrame(frame);
        if (c.backDecodes)
            EXPECT_GT(reader.videoPicturesDecoded(track), decoded);
        else
            EXPECT_EQ(reader.videoPicturesDecoded(track), decoded);
    }
}

// A still whose source had to seek to its frame (from cold, after a jump) reads nothing ahead
// until it is composed (its HeldReading gone), and then reads ahead; the next frame, read on,
// leaves its source reading ahead at once. Every frame is the one ffmpeg decodes there.
TEST(CompositionSourceReaderTest, AStillThatSoughtReadsNothingAheadUntilItIsComposed)
{
    ASSERT_EQ(cameraMedia().frames.size(), CameraMedia::frameCount);
    const auto composition = compositionOf(cameraMedia().clip, CompositionMediaType::video, 3);
    const std::int32_t track = composition->tracks(CompositionMediaType::video).first()->trackID();
    CompositionSourceReader reader;
    const struct {
        const char *name;
        int frame;
        bool held;
    } steps[] = {{"from cold", 45, true}, {"one frame on", 46, false}, {"a jump back", 10, true}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        std::shared_ptr<HeldReading> held;
        const auto read = reader.videoFrames(*composition, CompositionTime::fromSeconds(cameraFrameSeconds(step.frame)), std::nullopt,
                                             {}, {}, &held);
        ASSERT_TRUE(read.contains(track));
        const auto [nearest, difference] = nearestCameraFrame(read.value(track), step.frame);
        EXPECT_EQ(nearest, step.frame);
        EXPECT_LE(difference, kConversionTolerance);
        EXPECT_EQ(held != nullptr, step.held);
        if (held) {
            QThread::msleep(50); // time to read ahead, were it let
            EXPECT_EQ(reader.videoFramesQueued(track), 1);
            held.reset();
        }
        EXPECT_TRUE(testing::eventually([&] { return reader.videoFramesQueued(track) == CompositionSourceReader::decodeAheadDepth; }));
    }
}

// A file rewritten in place after its item was closed: the pictures kept from its old version are
// never shown for the new one.
TEST(CompositionSourceReaderTest, AFileRewrittenInPlaceIsNotAnsweredWithTheOldPicturesKept)
{
    const QString reversed =
        testing::makeColourClip(playerMedia().folder.path(), QStringLiteral("reversed.mp4"), 320, 180, 3, 30, true);
    const QString path = playerMedia().folder.filePath(QStringLiteral("rewritten.mp4"));
    ASSERT_TRUE(QFile::copy(playerMedia().colourClip, path));
    const auto composition = compositionOf(path, CompositionMediaType::video, 3);
    const std::int32_t track = composition->tracks(CompositionMediaType::video).first()->trackID();
    CompositionSourceReader reader;
    const CompositionTime time = CompositionTime::fromSeconds(1.5);
    ASSERT_TRUE(reader.videoFrames(*composition, time).contains(track));
    EXPECT_TRUE(closeColour(rgbAt(reader.videoFrames(*composition, time).value(track)), testing::colourClipRgb(1)));
    ASSERT_GT(reader.decodedPictures().count(), 0);

    reader.close();
    // A later modification time than the copy's, whatever the file system's clock resolution.
    QFile rewritten(path);
    ASSERT_TRUE(QFile::remove(path) && QFile::copy(reversed, path));
    ASSERT_TRUE(rewritten.open(QIODevice::ReadWrite));
    ASSERT_TRUE(rewritten.setFileTime(QDateTime::currentDateTimeUtc().addSecs(5), QFileDevice::FileModificationTime));
    rewritten.close();
    const auto read = reader.videoFrames(*composition, time);
    ASSERT_TRUE(read.contains(track));
    EXPECT_TRUE(closeColour(rgbAt(read.value(track)), testing::colourClipRgb(1, true)));
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// The loudest sample of frames [from, to) of an interleaved stereo block.
int peakOf(const std::vector<qint16> &block, int from, int to)
{
    int peak = 0;
    for (int i = from * 2; i < std::min<int>(to * 2, int(block.size())); ++i)
        peak = std::max(peak, std::abs(int(block[size_t(i)])));
    return peak;
}

} // namespace

// A clip's sound fades in over 3 ms where it starts: the block that holds the fade rises from
// silence to the clip's level within it, instead of playing the level at the block's start
// throughout (silence for the whole block, then a step: a click).
TEST(CompositionSourceReaderTest, AFadeOfAFewMillisecondsIsHeardWithinTheBlockThatHoldsIt)
{
    auto composition = compositionOf(playerMedia().toneClip, CompositionMediaType::audio, 3);
    const std::int32_t trackID = composition->tracks(CompositionMediaType::audio).first()->trackID();
    AudioMixInputParameters parameters(trackID);
    parameters.setVolumeRamp(0, 1, {CompositionTime::zero(), CompositionTime::fromSeconds(0.003, 600000)});
    parameters.setVolumeRamp(1, 1, {CompositionTime::fromSeconds(0.003, 600000), CompositionTime::fromSeconds(2.997, 600000)});
    const std::optional<AudioMix> mix = AudioMix{{parameters}};

    CompositionSourceReader reader;
    const std::vector<qint16> faded = reader.audioBlock(*composition, mix, 0, 0.05);
    const std::vector<qint16> steady = reader.audioBlock(*composition, mix, 1, 0.05);
    const int full = peakOf(steady, 0, 2400);
    ASSERT_GT(full, 1000);
    // 48 frames a millisecond: the first is near silence, the fade is over by the fourth.
    EXPECT_LT(peakOf(faded, 0, 24), full / 4);
    EXPECT_GT(peakOf(faded, 48, 96), peakOf(faded, 0, 24));
    EXPECT_GT(peakOf(faded, 200, 2400), full * 9 / 10);
}

} // namespace quorvel
