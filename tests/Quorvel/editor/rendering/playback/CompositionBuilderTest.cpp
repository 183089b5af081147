#include "CompositionTestSupport.h"

#include "Quorvel/editor/rendering/compositor/AlphaVideoCompositionInstruction.h"
#include "Quorvel/editor/rendering/playback/VideoCompositionAssembly.h"
#include "tests/testkit/LoggedText.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include "platform/foundation/SerialQueue.h"

#include <algorithm>
#include <functional>

namespace quorvel {
namespace {

using namespace quorvel::testing;

const AlphaVideoCompositionInstruction *alphaInstruction(const CompositionBuilder::Result &result)
{
    if (!result.videoComposition || result.videoComposition->instructions.size() != 1)
        return nullptr;
    return dynamic_cast<const AlphaVideoCompositionInstruction *>(result.videoComposition->instructions.first().get());
}

const CompositionTrackSegment &onlyEdit(const CompositionBuilder::Result &result, std::int32_t trackID)
{
    const auto *track = result.composition->track(trackID);
    EXPECT_TRUE(track);
    EXPECT_EQ(track->segments().size(), 1);
    return track->segments().first();
}

SegmentModel withTransition(SegmentModel segment, const QString &name, double duration)
{
    segment.transition = SegmentTransitionModel{name, duration};
    return segment;
}

TEST(CompositionBuilderOrder, BaseAndTransitionTracksGetTheirOrderAndZ)
{
    const QString clip = CompositionTestMedia::colourClip();
    ASSERT_FALSE(clip.isEmpty());
    SegmentModel faded = clipSegment(0, 2);
    faded.transform.alpha = 0.5; // asks for the alpha compositor, whose maps carry the order values
    const auto plain = buildTracks({videoInput({faded}, clip, 0), videoInput({clipSegment(0, 2)}, clip, 1),
                                    videoInput({clipSegment(0, 2)}, clip, 2)});
    const auto *instruction = alphaInstruction(plain);
    ASSERT_TRUE(instruction);
    EXPECT_EQ(instruction->contents().trackOrderMap, (QHash<std::int32_t, qint64>{{1, 0}, {2, 3}, {3, 6}}));
    EXPECT_EQ(instruction->instructionTrackIDs(), (QList<std::int32_t>{3, 2, 1})); // higher z on top

    const auto withTransitions =
        buildTracks({videoInput({faded}, clip, 0),
                     videoInput({withTransition(clipSegment(0, 2), QStringLiteral("Dissolve"), 1), clipSegment(2, 2, 3)}, clip, 5),
                     videoInput({clipSegment(0, 2)}, clip, 2)});
    const auto *transitions = alphaInstruction(withTransitions);
    ASSERT_TRUE(transitions);
    // Track 2 is the base track, 3 the incoming and 4 the outgoing transition track.
    EXPECT_EQ(transitions->contents().trackOrderMap,
              (QHash<std::int32_t, qint64>{{1, 0}, {2, 3}, {4, 4}, {3, 5}, {5, 6}}));
    for (const std::int32_t id : {2, 3, 4})
        EXPECT_EQ(transitions->contents().trackZIndexMap.value(id), 5.0) << id;
    EXPECT_EQ(transitions->instructionTrackIDs(), (QList<std::int32_t>{2, 4, 3, 5, 1}));
}

TEST(CompositionBuilderInsertion, SegmentsMapOntoTheirSourceWindows)
{
    const QString sound = CompositionTestMedia::soundClip();
    ASSERT_FALSE(sound.isEmpty());
    struct Case {
        const char *name;
        std::function<void(SegmentModel &)> shape;
        double targetStart, targetLength, sourceStart, sourceLength, audioLength;
        bool retimedAudio;
    };
    const Case cases[] = {
        {"speed 2 over 3 s takes 6 s", [](SegmentModel &s) { s.speed = 2; }, 0, 3, 0, 6, 3, true},
        {"trim 0.02 s short stretches video only", [](SegmentModel &s) { s.sourceStart = 1; s.sourceEnd = 3.98; }, 0, 3, 1, 2.98,
         2.98, false},
        {"0.001 s short is kept as it is", [](SegmentModel &s) { s.sourceStart = 1; s.sourceEnd = 3.999; }, 0, 3, 1, 3, 3, false},
        {"end before start plays to the file end", [](SegmentModel &s) { s.sourceStart = 8; s.sourceEnd = 2; s.duration = 5; }, 0, 5,
         8, 2, 5, true},
        {"negative start lands at 0", [](SegmentModel &s) { s.targetStart = -1; }, 0, 3, 0, 3, 3, false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        SegmentModel segment = clipSegment(0, 3);
        test.shape(segment);
        const auto result = buildTracks({videoInput({segment}, sound)});
        ASSERT_TRUE(result.composition);
        // Track 1 is the base track, track 2 the sound of its segments.
        const auto &video = onlyEdit(result, 1);
        EXPECT_NEAR(secondsOf(video.target.start), test.targetStart, 1e-9);
        EXPECT_NEAR(secondsOf(video.target.duration), test.targetLength, 1.0 / 600);
        ASSERT_TRUE(video.source);
        EXPECT_NEAR(secondsOf(video.source->start), test.sourceStart, 1.0 / 600);
        EXPECT_NEAR(secondsOf(video.source->duration), test.sourceLength, 1.0 / 600);
        EXPECT_NEAR(secondsOf(onlyEdit(result, 2).target.duration), test.audioLength, 1.0 / 600);
        EXPECT_EQ(result.containsRetimedAudio, test.retimedAudio);
        EXPECT_EQ(result.audioMix->inputParameters.size(), 1);
    }
}

// The outgoing side of a 1 s transition at 4 s in a 30 fps draft, its clip's source ending at
// `sourceEnd`: after the empty lead-in, the last half second of source from the window's start,
// then the last frame held over the window's second half.
void expectTailThenHeldFrame(const MutableCompositionTrack &outgoingSide, double sourceEnd)
{
    const auto edits = outgoingSide.segments();
    ASSERT_EQ(edits.size(), 3);
    EXPECT_NEAR(secondsOf(edits[1].target.start), 3.5, 1e-9);
    EXPECT_NEAR(secondsOf(edits[1].source->start), sourceEnd - 0.5, 1e-9);
    EXPECT_NEAR(secondsOf(edits[1].source->duration), 0.5, 1e-9);
    EXPECT_NEAR(secondsOf(edits[2].target.start), 4.0, 1e-9);
    EXPECT_NEAR(secondsOf(edits[2].target.duration), 0.5, 1e-9);
    EXPECT_NEAR(secondsOf(edits[2].source->start), sourceEnd - 1.0 / 30, 1.0 / 600);
    EXPECT_NEAR(secondsOf(edits[2].source->duration), 1.0 / 30, 1.0 / 600);
}

// The incoming side of a 1 s transition at 4 s takes its lead from the clip's media before its in
// point where there is some: the clip's slot then plays its own range at its own speed. Without
// such media, the slot plays the rest of its range (after the half window) spread over the slot,
// never stopped on its last frame. Either way both tracks show the same source time at the cut.
TEST(CompositionBuilderInsertion, TransitionSourcesShowTheSameFrameAtTheCut)
{
    const struct {
        const char *name;
        double sourceStart;
        double baseStart, baseLength, incomingStart;
    } cases[] = {
        {"media before the in-point", 2, 2, 3, 1.5},
        {"none before the in-point", 0, 0.5, 2.5, 0},
    };
    const QString clip = CompositionTestMedia::colourClip();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const SegmentModel outgoing = withTransition(clipSegment(0, 4, 1), QStringLiteral("Dissolve"), 1);
        SegmentModel incoming = clipSegment(4, 3, c.sourceStart);
        incoming.sourceEnd = c.sourceStart + 3;
        const auto result = buildTracks({videoInput({outgoing, incoming}, clip)}, 30);
        ASSERT_TRUE(result.composition);
        ASSERT_EQ(result.composition->trackCount(), 3);

        const auto &base = result.composition->track(1)->segments();
        ASSERT_EQ(base.size(), 2);
        EXPECT_NEAR(secondsOf(base[1].target.start), 4, 1e-9);
        EXPECT_NEAR(secondsOf(base[1].target.duration), 3, 1e-9);
        EXPECT_NEAR(secondsOf(base[1].source->start), c.baseStart, 1e-9);
        EXPECT_NEAR(secondsOf(base[1].source->duration), c.baseLength, 1e-9);
        // Incoming track: over the whole window (3.5 … 4.5 s).
        const auto incomingEdits = result.composition->track(2)->segments();
        ASSERT_EQ(incomingEdits.size(), 2); // the empty lead-in, then the clip
        EXPECT_TRUE(incomingEdits[0].isEmpty());
        EXPECT_NEAR(secondsOf(incomingEdits[1].target.start), 3.5, 1e-9);
        EXPECT_NEAR(secondsOf(incomingEdits[1].source->start), c.incomingStart, 1e-9);
        EXPECT_NEAR(secondsOf(incomingEdits[1].source->duration), 1, 1e-9);
        // Outgoing track: its last half second of source, then its last frame held for half a second.
        expectTailThenHeldFrame(*result.composition->track(3), 5);
        // The incoming track at the cut shows the base track's first frame of the clip.
        const double incomingAtCut = secondsOf(incomingEdits[1].source->start) + (4.0 - 3.5);
        EXPECT_NEAR(incomingAtCut, secondsOf(base[1].source->start), 1e-9);
    }
}

// An out point not after the in point is no out point: the outgoing clip plays on from its in
// point, on its base track as on its transition's outgoing side, whose tail and held frame end
// where its slot's worth of source does.
TEST(CompositionBuilderInsertion, AnOutgoingClipWithoutARealOutPointStillGivesItsTransitionATail)
{
    SegmentModel outgoing = withTransition(clipSegment(0, 4, 1), QStringLiteral("Dissolve"), 1);
    outgoing.sourceEnd = 1;
    const auto result = buildTracks({videoInput({outgoing, clipSegment(4, 3, 2)}, CompositionTestMedia::colourClip())}, 30);
    ASSERT_TRUE(result.composition);
    ASSERT_EQ(result.composition->trackCount(), 3);
    const auto &base = result.composition->track(1)->segments();
    ASSERT_EQ(base.size(), 2);
    EXPECT_NEAR(secondsOf(base[0].source->start), 1, 1e-9);
    EXPECT_NEAR(secondsOf(base[0].source->duration), 4, 1e-9);
    expectTailThenHeldFrame(*result.composition->track(3), 5);
    // The transition is drawn: the base track is hidden through its window.
    const auto base1 = layerOf(result, 1);
    ASSERT_TRUE(base1);
    EXPECT_EQ(base1->opacityAt(CompositionTime::fromSeconds(4.0)), 0.0);
}

// An outgoing clip without a positive speed gives the transition nothing to play: the skip is
// logged with the speed in its shortest form, and the outgoing track gets no edit.
TEST(CompositionBuilderInsertion, AStoppedOutgoingClipIsSkippedAndSaysSo)
{
    SegmentModel outgoing = withTransition(clipSegment(0, 4, 1), QStringLiteral("Dissolve"), 1);
    outgoing.speed = 0;
    const auto result = buildTracks({videoInput({outgoing, clipSegment(4, 3, 2)}, CompositionTestMedia::colourClip())}, 30);
    ASSERT_TRUE(result.composition);
    EXPECT_TRUE(loggedText().contains(QStringLiteral("[MultisourceVideoPlayer] Skipping outgoing transition segment with "
                                                     "non-positive speed (0.0) for segment ")
                                      + outgoing.id.toString(QUuid::WithoutBraces).toUpper()));
    // Tracks 1 (base), 2 (incoming side) and 3 (outgoing side), as a playing clip's transition has.
    if (const auto *outgoingSide = result.composition->track(3)) {
        for (const auto &edit : outgoingSide->segments()) {
            EXPECT_TRUE(edit.isEmpty()) << "nothing placed for the stopped clip's side";
        }
    }
}

// The sound of a clip that took a transition without media before its in-point plays with its
// picture: from half the window into its source, the rest of its range spread over its whole slot,
// as the picture is.
TEST(CompositionBuilderInsertion, TheSoundOfAClipAfterATransitionPlaysWithItsPicture)
{
    const QString sound = CompositionTestMedia::soundClip();
    ASSERT_FALSE(sound.isEmpty());
    const SegmentModel outgoing = withTransition(clipSegment(0, 4, 1), QStringLiteral("Dissolve"), 1);
    SegmentModel incoming = clipSegment(4, 3, 0);
    incoming.sourceEnd = 3;
    const auto result = buildTracks({videoInput({outgoing, incoming}, sound)}, 30);
    ASSERT_TRUE(result.composition);
    // Track 1 is the base track, track 2 the sound of its segments.
    const auto &edits = result.composition->track(2)->segments();
    ASSERT_EQ(edits.size(), 2);
    EXPECT_NEAR(secondsOf(edits[1].target.start), 4, 1e-9);
    EXPECT_NEAR(secondsOf(edits[1].target.duration), 3, 1e-9);
    ASSERT_TRUE(edits[1].source);
    EXPECT_NEAR(secondsOf(edits[1].source->start), 0.5, 1e-9);
    EXPECT_NEAR(secondsOf(edits[1].source->duration), 2.5, 1e-9);
    EXPECT_TRUE(result.containsRetimedAudio);
    const auto &picture = result.composition->track(1)->segments();
    ASSERT_EQ(picture.size(), 2);
    EXPECT_EQ(picture[1].source->start, edits[1].source->start);
    EXPECT_EQ(picture[1].target.duration, edits[1].target.duration);
}

// A clip after a transition, without media before its in-point, whose rest of range is only
// 0.02 s short of its slot: the picture is stretched over the slot, the sound keeps its rate
// (within 0.03 s), as for any trimmed clip, and both start from the same source time.
TEST(CompositionBuilderInsertion, TheSoundOfAClipAfterATransitionKeepsItsRateWhenBarelyShort)
{
    const QString sound = CompositionTestMedia::soundClip();
    ASSERT_FALSE(sound.isEmpty());
    const SegmentModel outgoing = withTransition(clipSegment(0, 4, 1), QStringLiteral("Dissolve"), 1);
    SegmentModel incoming = clipSegment(4, 3, 0);
    incoming.sourceEnd = 3.48; // 2.98 s left after the half second the window showed
    const auto result = buildTracks({videoInput({outgoing, incoming}, sound)}, 30);
    ASSERT_TRUE(result.composition);
    const auto &picture = result.composition->track(1)->segments();
    const auto &edits = result.composition->track(2)->segments();
    ASSERT_EQ(picture.size(), 2);
    ASSERT_EQ(edits.size(), 2);
    ASSERT_TRUE(picture[1].source && edits[1].source);
    EXPECT_NEAR(secondsOf(picture[1].source->start), 0.5, 1e-9);
    EXPECT_NEAR(secondsOf(picture[1].source->duration), 2.98, 1.0 / 600);
    EXPECT_NEAR(secondsOf(picture[1].target.duration), 3, 1e-9);
    EXPECT_EQ(edits[1].source->start, picture[1].source->start);
    EXPECT_NEAR(secondsOf(edits[1].target.start), 4, 1e-9);
    EXPECT_NEAR(secondsOf(edits[1].target.duration), 2.98, 1.0 / 600);
    EXPECT_FALSE(result.containsRetimedAudio);
}

TEST(CompositionBuilderInsertion, ABackgroundIsFilledWithWholeClipsAndAShortLastPiece)
{
    ScratchDir scratch;
    const QString black = scratch.filePath(QStringLiteral("black.mp4"));
    ASSERT_EQ(runMediaTool(QStringLiteral("ffmpeg"),
                           {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                            QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("color=c=black:s=1920x1080:r=30:d=5"),
                            QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                            QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), black}),
              QString());
    const auto result = buildTracks({}, 30, BlackBackgroundAsset{black, 12, 5});
    ASSERT_TRUE(result.composition);
    ASSERT_EQ(result.composition->trackCount(), 1);
    QList<double> pieces;
    for (const auto &edit : result.composition->track(1)->segments())
        pieces.append(secondsOf(edit.target.duration));
    EXPECT_EQ(pieces, (QList<double>{5, 5, 2}));
    EXPECT_EQ(secondsOf(result.composition->duration()), 12);
    // The background layer stays invisible: its opacity is 0 from the start.
    const auto layer = layerOf(result, 1);
    ASSERT_TRUE(layer);
    ASSERT_EQ(layer->opacitySettings().size(), 1);
    EXPECT_EQ(layer->opacitySettings().first(), TimedSetting<double>::setPoint(0, CompositionTime::zero()));
    ASSERT_EQ(result.videoComposition->instructions.size(), 1);
    EXPECT_EQ(result.videoComposition->instructions.first()->timeRange(),
              (CompositionTimeRange{CompositionTime::zero(), CompositionTime::make(7200, 600)}));
    ASSERT_TRUE(result.audioMix);
    EXPECT_TRUE(result.audioMix->inputParameters.isEmpty());
}

TEST(CompositionBuilderDecision, TheCustomCompositorIsUsedExactlyWhenTheTimelineNeedsIt)
{
        struct Case {
        const char *name;
        std::function<void(SegmentModel &)> shape;
        QString path;
        bool secondTrack;
        bool expected;
    };
    const Case cases[] = {
        {"opaque plain clip", [](SegmentModel &) {}, CompositionTestMedia::colourClip(), false, false},
        {"alpha 0.999 counts as opaque", [](SegmentModel &s) { s.transform.alpha = 0.999; }, CompositionTestMedia::colourClip(), false, false},
        {"alpha 0.9989", [](SegmentModel &s) { s.transform.alpha = 0.9989; }, CompositionTestMedia::colourClip(), false, true},
        {"a source with alpha", [](SegmentModel &) {}, CompositionTestMedia::alphaClip(), false, true},
        {"brightness 0.0002", [](SegmentModel &s) { s.filters = {{VideoFilterModel::FilterType::brightness, 0.0002, {}}}; },
         CompositionTestMedia::colourClip(), false, true},
        {"neutral vignette", [](SegmentModel &s) { s.filters = {{VideoFilterModel::FilterType::vignette, 0, 0.6}}; },
         CompositionTestMedia::colourClip(), false, false},
        {"native fit alone", [](SegmentModel &s) { s.fitMode = VideoFitMode::native; }, CompositionTestMedia::colourClip(), false, false},
        {"native fit beside another track", [](SegmentModel &s) { s.fitMode = VideoFitMode::native; }, CompositionTestMedia::colourClip(), true, true},
        {"layout slot", [](SegmentModel &s) { s.layoutPreset = VideoLayoutPreset::topLeftQuad; }, CompositionTestMedia::colourClip(), false, true},
        {"layout slot in native fit", [](SegmentModel &s) { s.layoutPreset = VideoLayoutPreset::topLeftQuad; s.fitMode = VideoFitMode::native; },
         CompositionTestMedia::colourClip(), false, false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        SegmentModel segment = clipSegment(0, 1.5);
        test.shape(segment);
        QList<CompositionTrackInput> tracks{videoInput({segment}, test.path)};
        if (test.secondTrack)
            tracks.append(videoInput({clipSegment(0, 1)}, CompositionTestMedia::colourClip(), 1));
        const auto result = buildTracks(tracks);
        ASSERT_TRUE(result.videoComposition);
        const auto *instruction = alphaInstruction(result);
        EXPECT_EQ(instruction != nullptr, test.expected);
        EXPECT_EQ(result.videoComposition->customVideoCompositorClass.isEmpty(), !test.expected);
        EXPECT_EQ(result.videoComposition->renderSize, QSizeF(1920, 1080));
    }
}

TEST(CompositionBuilderDecision, HalfOpacityReachesTheCompositorAsAnOpacityEntry)
{
    SegmentModel segment = clipSegment(1, 2);
    segment.transform.alpha = 0.5;
    const auto result = buildTracks({videoInput({segment}, CompositionTestMedia::colourClip())});
    const auto *instruction = alphaInstruction(result);
    ASSERT_TRUE(instruction);
    EXPECT_EQ(instruction->segmentOpacity(1, CompositionTime::fromSeconds(2)), 0.5);
    EXPECT_EQ(instruction->segmentOpacity(1, CompositionTime::fromSeconds(0.5)), 1.0);
    EXPECT_EQ(instruction->requiredSourceTrackIDs(), (QList<std::int32_t>{1}));
    EXPECT_EQ(instruction->draftSize(), QSizeF(1920, 1080));
}

TEST(CompositionBuilderFailure, WhatCannotBePlacedLeavesNoTrace)
{
        ScratchDir scratch;
    const QString missing = scratch.filePath(QStringLiteral("gone.mp4"));
    const QString garbage = scratch.filePath(QStringLiteral("garbage.mp4"));
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }

    const auto empty = buildTracks({});
    EXPECT_FALSE(empty.composition);
    EXPECT_FALSE(empty.videoComposition);
    EXPECT_FALSE(empty.audioMix);
    EXPECT_FALSE(empty.containsRetimedAudio);

    CompositionTrackInput image = videoInput({clipSegment(0, 1)}, CompositionTestMedia::colourClip());
    image.type = AssetModelType::image;
    struct Case {
        const char *name;
        QList<CompositionTrackInput> tracks;
    };
    const Case nothing[] = {
        {"no paths", {videoInput({clipSegment(0, 1), clipSegment(1, 1)}, QString())}},
        {"missing file", {videoInput({clipSegment(0, 1)}, missing)}},
        {"unreadable file", {videoInput({clipSegment(0, 1)}, garbage)}},
        {"image track", {image}},
    };
    for (const Case &test : nothing) {
        SCOPED_TRACE(test.name);
        const auto result = buildTracks(test.tracks);
        EXPECT_FALSE(result.composition);
    }

    // A missing file skips its own segment only; the failed base track left no order entry.
    SegmentModel faded = clipSegment(0, 1);
    faded.transform.alpha = 0.5;
    const auto partial = buildTracks({videoInput({clipSegment(0, 1)}, missing), videoInput({faded}, CompositionTestMedia::colourClip())});
    ASSERT_TRUE(partial.composition);
    ASSERT_EQ(partial.composition->trackCount(), 1);
    const auto *instruction = alphaInstruction(partial);
    ASSERT_TRUE(instruction);
    EXPECT_EQ(instruction->contents().trackOrderMap, (QHash<std::int32_t, qint64>{{2, 3}}));

    // A silent audio track stays, empty, and gets its own volume of 0 in the mix.
    const auto silent = buildTracks({audioInput({clipSegment(0, 2)}, CompositionTestMedia::tone(), 0)});
    ASSERT_TRUE(silent.composition);
    ASSERT_EQ(silent.composition->tracks(CompositionMediaType::audio).size(), 1);
    EXPECT_TRUE(silent.composition->track(1)->segments().isEmpty());
    EXPECT_TRUE(silent.audioMix->inputParameters.isEmpty());
}

TEST(CompositionBuilderAudio, RangesAreHeldOnTicksAndVolumesNeverNegative)
{
    CompositionBuilder::AudioMixTrackInfo info;
    info.trackID = 7;
    info.volume = 1;
    info.ranges = {CompositionTimeRange::fromStartEnd(CompositionTime::fromSeconds(-0.2, 60000), CompositionTime::fromSeconds(1)),
                   CompositionTimeRange::fromStartEnd(CompositionTime::fromSeconds(1.00041, 600000),
                                                      CompositionTime::fromSeconds(1.00049, 600000)),
                   CompositionTimeRange::fromStartEnd(CompositionTime::fromSeconds(2), CompositionTime::fromSeconds(3))};
    info.rangeVolumes = {0.5, 1, -1};
    const AudioMix mix = CompositionBuilder::planAudioMix({info});
    ASSERT_EQ(mix.inputParameters.size(), 1);
    const auto &settings = mix.inputParameters.first().volumeSettings();
    ASSERT_FALSE(settings.isEmpty());
    // The first audible range starts at 0 and fades in to half volume; the dropped range leaves
    // no step at 1 s.
    bool halfFromZero = false;
    for (const auto &setting : settings) {
        if (setting.start == CompositionTime::zero() && setting.startValue == 0.0f && setting.endValue == 0.5f)
            halfFromZero = true;
        EXPECT_GE(setting.startValue, 0.0f);
        EXPECT_GE(setting.endValue, 0.0f);
        EXPECT_NE(setting.start, CompositionTime::fromSeconds(1.00041, 60000));
    }
    EXPECT_TRUE(halfFromZero);

    // Without planned steps a track plays at its own volume, never below 0.
    CompositionBuilder::AudioMixTrackInfo quiet;
    quiet.trackID = 3;
    quiet.volume = -0.5;
    const auto parameters = CompositionBuilder::audioMixInputParameters(quiet, {}, 60000);
    ASSERT_EQ(parameters.volumeSettings().size(), 1);
    EXPECT_EQ(parameters.volumeSettings().first(), TimedSetting<float>::setPoint(0, CompositionTime::zero()));
}

// Live playback plans with the same edge fades as the bounce: a clip's sound meets silence over
// 3 ms at each edge instead of stepping to its level.
TEST(CompositionBuilderAudio, EachClipsSoundFadesInAndOutAtItsEdges)
{
    CompositionBuilder::AudioMixTrackInfo info;
    info.trackID = 4;
    info.volume = 0.8;
    info.ranges = {CompositionTimeRange::fromStartEnd(CompositionTime::fromSeconds(1), CompositionTime::fromSeconds(3))};
    const AudioMix mix = CompositionBuilder::planAudioMix({info});
    ASSERT_EQ(mix.inputParameters.size(), 1);
    const QList<TimedSetting<float>> &settings = mix.inputParameters.first().volumeSettings();
    const auto holds = [&](double start, double duration, float from, float to) {
        return std::ranges::any_of(settings, [&](const TimedSetting<float> &s) {
            return std::abs(s.start.seconds() - start) < 1e-6 && std::abs(s.duration.seconds() - duration) < 1e-6
                && s.startValue == from && s.endValue == to;
        });
    };
    EXPECT_TRUE(holds(1.0, 0.003, 0, 0.8f));
    EXPECT_TRUE(holds(2.997, 0.003, 0.8f, 0));
    EXPECT_TRUE(holds(1.003, 1.994, 0.8f, 0.8f));
}

// Every edit of every track as text, to compare two builds.
QStringList editsOf(const CompositionBuilder::Result &result)
{
    QStringList edits;
    for (const auto *track : result.composition->tracks())
        for (const auto &edit : track->segments())
            edits.append(QStringLiteral("%1 %2+%3 <- %4+%5")
                             .arg(track->trackID())
                             .arg(edit.target.start.description(), edit.target.duration.description(),
                                  edit.source ? edit.source->start.description() : QStringLiteral("-"),
                                  edit.source ? edit.source->duration.description() : QStringLiteral("-")));
    return edits;
}

TEST(CompositionBuilderThreads, ABuildOnTheCompositionQueueMatchesOneBuiltBesideIt)
{
    const QString clip = CompositionTestMedia::colourClip();
    SegmentModel outgoing = withTransition(clipSegment(0, 3), QStringLiteral("Spin"), 1);
    outgoing.transform.alpha = 0.5;
    const QList<CompositionTrackInput> tracks{videoInput({outgoing, clipSegment(3, 3, 1)}, clip),
                                              videoInput({clipSegment(1, 4)}, clip, 1)};
    const auto loader = makeTestFrameLoader(); // one loader shared by both builds, as in the editor
    SerialQueue queue(QStringLiteral("quorvel.multisource.composition"));
    std::optional<CompositionBuilder::Result> queued;
    queue.post([&] { queued = CompositionBuilder::build(tracks, *loader, {}, {}, draft1080(), std::nullopt); });
    const auto here = CompositionBuilder::build(tracks, *loader, {}, {}, draft1080(), std::nullopt);
    queue.runSync([] { return 0; });
    ASSERT_TRUE(queued && queued->composition && here.composition);
    EXPECT_EQ(editsOf(*queued), editsOf(here));
    EXPECT_FALSE(editsOf(here).isEmpty());
    const auto *instruction = alphaInstruction(here);
    ASSERT_TRUE(instruction);
    ASSERT_EQ(instruction->contents().transitionSegments.size(), 1);
    EXPECT_EQ(instruction->contents().transitionSegments.first().type, TimelineTransitionType::spin);
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

using namespace quorvel::testing;

CaptionOverlayCompositionEntry captionOverlay(double start, double captionLength, double videoLength, QSizeF videoSize)
{
    SegmentModel caption = clipSegment(start, captionLength, 0, QStringLiteral("Captions"));
    caption.type = AssetModelType::caption;
    CaptionOverlayCompositionEntry entry;
    entry.descriptor = CaptionOverlayDescriptor{caption.id, caption, QUuid::createUuid(), 1, {}};
    entry.asset.segmentID = caption.id;
    entry.asset.url = QUrl::fromLocalFile(CompositionTestMedia::alphaClip());
    entry.asset.duration = videoLength;
    entry.asset.videoSize = videoSize;
    return entry;
}

TEST(CompositionBuilderOverlays, CaptionOverlaysLieOnTopCutToTheirCaptionAndHideAfterIt)
{
    const QString clip = CompositionTestMedia::colourClip();
    SegmentModel faded = clipSegment(0, 6);
    faded.transform.alpha = 0.5;
    const QList<CompositionTrackInput> tracks{videoInput({faded}, clip), videoInput({clipSegment(0, 6)}, clip, 1),
                                              videoInput({clipSegment(0, 6)}, clip, 2)};
    const QList<CaptionOverlayCompositionEntry> overlays{captionOverlay(1, 3, 1.5, QSizeF(1920, 1080)),
                                                         captionOverlay(2, 1, 2, QSizeF(1920, 1080)),
                                                         captionOverlay(0, 1, 1, QSizeF(0, 1080))};
    const auto loader = makeTestFrameLoader();
    const auto result = CompositionBuilder::build(tracks, *loader, {}, overlays, draft1080(25), std::nullopt);
    ASSERT_TRUE(result.composition);
    ASSERT_EQ(result.composition->trackCount(), 6);
    // Tracks 4 to 6 are the overlays: the first cut to its video's 1.5 s, the second to its caption's 1 s.
    EXPECT_EQ(result.composition->track(4)->segments().last().target,
              (CompositionTimeRange{CompositionTime::make(600, 600), CompositionTime::make(900, 600)}));
    EXPECT_EQ(result.composition->track(5)->segments().last().target,
              (CompositionTimeRange{CompositionTime::make(1200, 600), CompositionTime::make(600, 600)}));
    const auto *instruction = dynamic_cast<const AlphaVideoCompositionInstruction *>(
        result.videoComposition->instructions.first().get());
    ASSERT_TRUE(instruction);
    EXPECT_EQ(instruction->contents().trackOrderMap.value(4), 3); // overlay values follow the tuple count
    EXPECT_EQ(instruction->contents().trackOrderMap.value(5), 4);
    EXPECT_EQ(instruction->instructionTrackIDs().mid(0, 3), (QList<std::int32_t>{4, 5, 6}));
    EXPECT_EQ(instruction->contents().trackZIndexMap.value(4), 1002);

    // Placed at the start, then faded out over one frame from the caption's end (4 s at 25 fps).
    const auto first = layerOf(result, 4);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->transformSettings().size(), 1);
    EXPECT_EQ(first->opacitySettings(),
              (QList<TimedSetting<double>>{
                  TimedSetting<double>::ramp(1, 0, {CompositionTime::make(2400, 600), CompositionTime::make(24, 600)}),
                  TimedSetting<double>::setPoint(0, CompositionTime::make(2425, 600))}));
    // Without a size the overlay gets no placement and is hidden from the start.
    const auto sizeless = layerOf(result, 6);
    ASSERT_TRUE(sizeless);
    ASSERT_FALSE(sizeless->opacitySettings().isEmpty());
    EXPECT_EQ(sizeless->opacitySettings().first().start, CompositionTime::zero());
    EXPECT_TRUE(sizeless->opacitySettings().first().isRamp);
}

// A clip whose sound is turned off, by its own volume or its track's, adds no sound range; a
// video track none of whose clips sounds gets no audio track at all.
TEST(CompositionBuilderAudio, AMutedClipOrTrackAddsNoSound)
{
    const QString sound = CompositionTestMedia::soundClip();
    SegmentModel muted = clipSegment(0, 2);
    muted.volume = 0;
    CompositionTrackInput quietTrack = videoInput({clipSegment(0, 2)}, sound);
    quietTrack.volume = 0;
    const struct {
        const char *name;
        QList<CompositionTrackInput> tracks;
        qsizetype audioTracks;
        qsizetype soundRanges;
    } cases[] = {
        {"a muted clip beside a sounding one", {videoInput({muted, clipSegment(2, 2, 4)}, sound)}, 1, 1},
        {"only muted clips", {videoInput({muted}, sound)}, 0, 0},
        {"a muted track", {quietTrack}, 0, 0},
        {"clips without sound", {videoInput({clipSegment(0, 2)}, CompositionTestMedia::colourClip())}, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = buildTracks(c.tracks);
        ASSERT_TRUE(result.composition);
        const auto audio = result.composition->tracks(CompositionMediaType::audio);
        ASSERT_EQ(audio.size(), c.audioTracks);
        qsizetype ranges = 0;
        for (const auto *track : audio)
            for (const auto &edit : track->segments())
                ranges += edit.isEmpty() ? 0 : 1;
        EXPECT_EQ(ranges, c.soundRanges);
    }
}

// The entry a transition ramp finds for its segment, and how an overlay is hidden at the end.
TEST(CompositionBuilderEntries, TheNearestEntryAndTheHiddenTail)
{
    const QUuid id = QUuid::createUuid();
    const auto entryAt = [&](double start, QUuid segment) {
        CompositionBuilder::VideoTrackSegmentEntry entry;
        entry.trackID = 3;
        entry.segment.id = segment;
        entry.timeRange = CompositionTimeRange::fromStartEnd(CompositionTime::fromSeconds(start),
                                                             CompositionTime::fromSeconds(start + 1));
        return entry;
    };
    const CompositionBuilder::EntriesByTrack entries{
        {3, {entryAt(2, id), entryAt(-1, id), entryAt(1, id), entryAt(0.5, QUuid::createUuid())}}};
    const struct {
        const char *name;
        double time;
        std::optional<double> start;
    } lookups[] = {
        {"a negative time searches near 0", -5, -1},
        {"equally near: the one listed first", 1.5, 2},
        {"the nearest", 0.9, 1},
    };
    for (const auto &lookup : lookups) {
        SCOPED_TRACE(lookup.name);
        const auto found = CompositionBuilder::segmentEntry(3, id, lookup.time, entries);
        ASSERT_TRUE(found);
        EXPECT_DOUBLE_EQ(found->timeRange.start.seconds(), *lookup.start);
    }
    EXPECT_FALSE(CompositionBuilder::segmentEntry(4, id, 1, entries));
    EXPECT_FALSE(CompositionBuilder::segmentEntry(3, QUuid::createUuid(), 1, entries));

    using Opacity = TimedSetting<double>;
    const auto ticks = [](std::int64_t value) { return CompositionTime::make(value, 600); };
    const struct {
        const char *name;
        double hide, end, fps;
        QList<Opacity> expected;
    } tails[] = {
        {"hidden at the end: nothing", 6, 6, 30, {}},
        {"hidden after the end: nothing", 7, 6, 30, {}},
        {"one frame before the end: a ramp and no pin", 6 - 1.0 / 30, 6, 30,
         {Opacity::ramp(1, 0, CompositionTimeRange::fromStartEnd(ticks(3580), ticks(3600)))}},
        {"well before the end: a ramp and a pin", 2, 6, 25,
         {Opacity::ramp(1, 0, CompositionTimeRange::fromStartEnd(ticks(1200), ticks(1224))), Opacity::setPoint(0, ticks(1225))}},
        {"fps 1: a second", 2, 6, 1,
         {Opacity::ramp(1, 0, CompositionTimeRange::fromStartEnd(ticks(1200), ticks(1800))), Opacity::setPoint(0, ticks(1801))}},
    };
    for (const auto &tail : tails) {
        SCOPED_TRACE(tail.name);
        VideoCompositionLayerInstruction layer(5);
        CompositionBuilder::hideLayerAfter(layer, tail.hide, tail.end, tail.fps);
        EXPECT_EQ(layer.opacitySettings(), tail.expected);
    }
}

// Every transition of one track is shown on that track's own pair of transition tracks, in the
// track's order; a track without transitions adds none.
TEST(CompositionBuilderTransitions, ATracksTransitionsShareItsTransitionTracksInOrder)
{
    const QString clip = CompositionTestMedia::colourClip();
    const QList<CompositionTrackInput> tracks{
        videoInput({withTransition(clipSegment(0, 3), QStringLiteral("Spin"), 1),
                    withTransition(clipSegment(3, 3, 1), QStringLiteral("Spin"), 1), clipSegment(6, 3, 2)},
                   clip),
        videoInput({clipSegment(0, 9)}, clip, 1)};
    const auto result = buildTracks(tracks, 30);
    const auto *instruction = alphaInstruction(result);
    ASSERT_TRUE(instruction);
    const auto &entries = instruction->contents().transitionSegments;
    ASSERT_EQ(entries.size(), 2);
    EXPECT_NE(entries[0].outgoingTrackID, entries[0].incomingTrackID);
    EXPECT_EQ(entries[1].outgoingTrackID, entries[0].outgoingTrackID);
    EXPECT_EQ(entries[1].incomingTrackID, entries[0].incomingTrackID);
    EXPECT_LT(entries[0].timeRange.start, entries[1].timeRange.start);
}

} // namespace
} // namespace quorvel
