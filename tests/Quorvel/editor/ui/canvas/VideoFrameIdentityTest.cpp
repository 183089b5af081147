/*
 * Checks, as exact strings, the keys and log lines made for canvas pictures, with no video decoded
 * on the way. Small key parts come first (crop, flips, time), then the identities of a single
 * clip, where the same formats appear inside longer strings, then those of a transition.
 * Transition identities are read from views built with a null loader: setInputs goes first, and
 * the identifier is read straight after, without showing the view. Nearly all expectations are
 * literal text, so a change of separator, order, letter case or number of decimals shows up here.
 */
#include "Quorvel/editor/ui/canvas/TransitionVideoFrameView.h"
#include "Quorvel/editor/ui/canvas/VideoFrameIdentity.h"
#include "Quorvel/editor/ui/canvas/VideoFrameView.h"
#include "tests/Quorvel/editor/ui/canvas/CanvasTestKit.h"

#include <QUuid>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

// The keys that name a canvas picture (a clip's frame, a transition's blend) and the lines the
// canvas logs of them: what a cached picture is found again by.
TEST(VideoFrameIdentity, KeysOfCropFlipsHashAndTimes)
{
    EXPECT_EQ(VideoFrameIdentity::cropKey(std::nullopt), QStringLiteral("nocrop"));
    // The four numbers follow the order in which SegmentCropRect is filled, each with four
    // decimals, so crops that differ by less than the printed precision can share a key.
    EXPECT_EQ(VideoFrameIdentity::cropKey(SegmentCropRect{0.1, 0.2, 0.9, 0.8}), QStringLiteral("0.1000-0.2000-0.9000-0.8000"));
    // A value midway between two printed ones goes to the even side, as printf rounds.
    EXPECT_EQ(VideoFrameIdentity::cropKey(SegmentCropRect{0.03125, 0, 0.96875, 1}), QStringLiteral("0.0312-0.0000-0.9688-1.0000"));
    EXPECT_EQ(VideoFrameIdentity::flipKey(false, true), QStringLiteral("h0v1"));

    // Skimming keys count whole tenths of a second and drop the rest towards zero: 3.29 gives 32.9
    // and so b32, and -0.15 gives -1.5 and so b-1, where rounding down would give b-2. A time that
    // is not a number falls into b0. Exact keys have no bucket letter and print four decimals.
    const struct {
        const char *name;
        double seconds;
        bool skimming;
        const char *key;
    } times[] = {{"skim low", 3.21, true, "b32"}, {"skim high", 3.29, true, "b32"}, {"next bucket", 3.30, true, "b33"},
                 {"small", 0.09, true, "b0"}, {"negative", -0.15, true, "b-1"}, {"exact", 1.2, false, "1.2000"},
                 {"exact midway", 1.03125, false, "1.0312"},
                 {"not finite", std::nan(""), true, "b0"}};
    for (const auto &t : times) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(VideoFrameIdentity::timeKey(t.seconds, t.skimming), QString::fromLatin1(t.key));
    }

    // The id is given in lower case with braces; the identity holds it in upper case without them.
    // The empty hash passed next appears as no-content-hash, so a clip whose hash is not known
    // still has a well-formed key.
    const SegmentModel segment = frameSegment(QStringLiteral("{12345678-9abc-def0-1234-56789abcdef0}"));
    const QString render = VideoFrameIdentity::renderIdentity(segment, QStringLiteral("/m/a.mov"), QString());
    EXPECT_TRUE(render.startsWith(QStringLiteral("12345678-9ABC-DEF0-1234-56789ABCDEF0-/m/a.mov-no-content-hash-")));
    EXPECT_TRUE(render.endsWith(QStringLiteral("-nocrop-h0v0")));
    // While scrubbing 3.21 s and 3.29 s share one load; 3.30 s starts another. Exact times never do.
    const auto task = [&](double t, bool scrubbing) {
        // The same t is passed for both time arguments, so both parts of the identifier move
        // together, as in -b32-b32- for 3.25 s. Two loads are shared only when both parts agree.
        return VideoFrameIdentity::taskIdentifier(segment, QStringLiteral("/m/a.mov"), QStringLiteral("h"), t, t, scrubbing);
    };
    EXPECT_EQ(task(3.21, true), task(3.29, true));
    EXPECT_NE(task(3.29, true), task(3.30, true));
    EXPECT_NE(task(3.21, false), task(3.29, false));
    EXPECT_TRUE(task(3.25, true).contains(QStringLiteral("-b32-b32-skim-")));
}


// Two skimming positions in one tenth of a second must give the same task identifier, and the same
// two positions must differ when exact. Playheads 2.31 and 2.39 both fall in bucket 23, and
// progress 0.501 and 0.504 both print as 0.50; exact keys keep four decimals and so tell them
// apart.
TEST(CanvasVideoLayer, SkimmingThroughATransitionReloadsOncePerBucket)
{
    SegmentModel outgoing;
    outgoing.id = QUuid::createUuid();
    outgoing.type = AssetModelType::video;
    outgoing.duration = 2;
    outgoing.sourceEnd = 2;
    // The copy takes over the type, duration and source range, so it needs an id of its own and a
    // start at 2 s, where the outgoing clip ends.
    SegmentModel incoming = outgoing;
    incoming.id = QUuid::createUuid();
    incoming.targetStart = 2;
    const auto identity = [&](FrameQuality quality, double playhead, double progress) {
        // Each call builds a new view, so the identifier depends on these inputs alone and not on
        // what an earlier call set.
        TransitionVideoFrameView view(nullptr);
        TransitionVideoFrameView::Inputs inputs;
        inputs.transition.outgoing = outgoing;
        inputs.transition.incoming = incoming;
        inputs.transition.progress = progress;
        inputs.outgoingAssetURL = QStringLiteral("/clips/a.mp4");
        inputs.incomingAssetURL = QStringLiteral("/clips/b.mp4");
        inputs.playhead = playhead;
        inputs.placement.frameRect = QRectF(0, 0, 160, 90);
        inputs.frameQuality = quality;
        view.setInputs(inputs);
        return view.currentTaskIdentifier();
    };
    const struct {
        FrameQuality quality;
        bool same;
    } cases[] = {{FrameQuality::skim, true}, {FrameQuality::exact, false}};
    for (const auto &c : cases)
        EXPECT_EQ(identity(c.quality, 2.31, 0.501) == identity(c.quality, 2.39, 0.504), c.same) << int(c.quality);
}

// The transition preview's identities: the render identity names both clips, their contents,
// effects, crops, flips, fits and the frame's size, and no time; the task identity adds the playhead
// (in tenth-second buckets while skimming), the progress, the seek mode and the kind of blend.
TEST(CanvasVideoLayer, TransitionIdentitiesNameTheClipsThePictureAndTheTimes)
{
    // Fixed ids, unlike the random ones above, let the expected strings be written out in full.
    SegmentModel outgoing;
    outgoing.id = QUuid(QStringLiteral("{0f3a2b1c-1111-2222-3333-444444444444}"));
    outgoing.type = AssetModelType::video;
    outgoing.duration = 2;
    outgoing.sourceEnd = 2;
    SegmentModel incoming = outgoing;
    incoming.id = QUuid(QStringLiteral("{a0000000-1111-2222-3333-444444444444}"));
    incoming.targetStart = 2;
    // Counted from the cut at normal speed, this offset puts the incoming clip's own time near
    // 0.36 s at playhead 2.31 and near 0.44 s at 2.39, in two different tenths. The playhead stays
    // in one, which shows which of the two times picks the bucket.
    incoming.sourceStart = 0.05;
    // Fit, flip and crop differ from the outgoing clip's, so a key that swapped the two sides or
    // left one out would not match.
    incoming.fitMode = VideoFitMode::fit;
    incoming.flipHorizontal = true;
    incoming.cropRect = SegmentCropRect{0.1, 0, 0.9, 1};
    const auto inputsAt = [&](FrameQuality quality, double playhead, double progress) {
        TransitionVideoFrameView::Inputs inputs;
        inputs.transition.outgoing = outgoing;
        inputs.transition.incoming = incoming;
        inputs.transition.progress = progress;
        inputs.transition.type = TimelineTransitionType::dissolve;
        inputs.outgoingAssetURL = QStringLiteral("/clips/a.mp4");
        // Only the outgoing clip gets a hash, so the expected text has aaa followed by
        // no-content-hash.
        inputs.outgoingContentHash = QStringLiteral("aaa");
        inputs.incomingAssetURL = QStringLiteral("/clips/b.mp4");
        inputs.playhead = playhead;
        inputs.placement.frameRect = QRectF(0, 0, 160, 90);
        inputs.frameQuality = quality;
        return inputs;
    };
    const auto identities = [](const TransitionVideoFrameView::Inputs &inputs) {
        TransitionVideoFrameView view(nullptr);
        view.setInputs(inputs);
        return std::pair{view.currentRenderIdentity(), view.currentTaskIdentifier()};
    };
    const QString ids = QStringLiteral("0F3A2B1C-1111-2222-3333-444444444444-A0000000-1111-2222-3333-444444444444-aaa-no-content-hash-");
    // The effect keys are taken from the segments themselves, so their format is not fixed here.
    // Each property is listed as a pair, outgoing clip first, and the frame size closes the string
    // with two decimals.
    const QString picture = outgoing.effectCacheKey() + QLatin1Char('-') + incoming.effectCacheKey() +
                            QStringLiteral("-nocrop-0.1000-0.0000-0.9000-1.0000-h0v0-h1v0-fill-fit-160.00x90.00");
    const auto [render, task] = identities(inputsAt(FrameQuality::skim, 2.31, 0.501));
    EXPECT_EQ(render, QStringLiteral("transition-") + ids + picture);
    // The time, progress and seek mode stand between the hashes and the picture part, and the kind
    // of blend comes last.
    EXPECT_EQ(task, QStringLiteral("transition-") + ids + QStringLiteral("b23-0.50-skim-") + picture + QStringLiteral("-dissolve"));
    EXPECT_EQ(identities(inputsAt(FrameQuality::exact, 2.31, 0.501)).second,
              QStringLiteral("transition-") + ids + QStringLiteral("2.3100-0.5010-exact-") + picture + QStringLiteral("-dissolve"));
    // Skimming 2.31 to 2.39 stays in one bucket although the incoming clip's own time crosses one.
    EXPECT_EQ(identities(inputsAt(FrameQuality::skim, 2.39, 0.504)).second, task);

    // Each variant starts from the same skimming inputs and changes one field, so a changed
    // identity can be put down to that field. The frame size changes the render identity, the kind
    // of blend only the task identity, and the slot's clip rectangle neither.
    TransitionVideoFrameView::Inputs resized = inputsAt(FrameQuality::skim, 2.31, 0.501);
    resized.placement.frameRect = QRectF(0, 0, 320, 180);
    TransitionVideoFrameView::Inputs wiped = inputsAt(FrameQuality::skim, 2.31, 0.501);
    wiped.transition.type = TimelineTransitionType::wipeLeft;
    TransitionVideoFrameView::Inputs slotted = inputsAt(FrameQuality::skim, 2.31, 0.501);
    slotted.placement.slotClipRect = QRectF(0, 0, 80, 90);
    EXPECT_NE(identities(resized).first, render);
    // Another kind of blend loads anew, while the old blend stays on screen until the new one is made.
    EXPECT_EQ(identities(wiped).first, render);
    EXPECT_EQ(identities(wiped).second, QString(task).replace(QStringLiteral("-dissolve"), QStringLiteral("-wipeLeft")));
    EXPECT_EQ(identities(slotted), std::pair(render, task));
    // Seek mode, playhead and progress all change here, and the render identity still has to stay
    // the same.
    EXPECT_EQ(identities(inputsAt(FrameQuality::exact, 3.5, 0.9)).first, render);

    // Values midway between two printed ones go to the even side, as printf rounds them.
    TransitionVideoFrameView::Inputs midway = inputsAt(FrameQuality::skim, 2.31, 0.125);
    // Both 100.125 and 0.125 are exact in binary, so they are true ties: they print as 100.12 and
    // 0.12, where rounding half up would give 100.13 and 0.13.
    midway.placement.frameRect = QRectF(0, 0, 100.125, 90);
    const QString midwayPicture = QString(picture).replace(QStringLiteral("160.00x90.00"), QStringLiteral("100.12x90.00"));
    EXPECT_EQ(identities(midway), std::pair(QStringLiteral("transition-") + ids + midwayPicture,
                                            QStringLiteral("transition-") + ids + QStringLiteral("b23-0.12-skim-") + midwayPicture +
                                                QStringLiteral("-dissolve")));
}

// A boundary line is given only near the segment's start, here 5 s, and the window is longer after
// it than before: 0.19 s early and 0.39 s late are logged, 0.21 s early and 0.41 s late are not.
// The cases lie on either side of the limits and do not fix the limits themselves.
TEST(CanvasVideoLayer, BoundaryFrameLinesNearTheStartAndTheBeautySummary)
{
    VideoFrameView::Inputs inputs;
    inputs.segment.id = QUuid(QStringLiteral("{0f3a2b1c-1111-2222-3333-444444444444}"));
    inputs.segment.type = AssetModelType::video;
    inputs.segment.targetStart = 5;
    inputs.segment.layoutPreset = VideoLayoutPreset::topLeftQuad;
    inputs.timeSeconds = 1.25;
    const struct {
        const char *name;
        double playhead;
        bool enabled;
        bool logged;
    } cases[] = {{"just before", 4.81, true, true},  {"too early", 4.79, true, false}, {"after", 5.39, true, true},
                 {"too late", 5.41, true, false},    {"switched off", 5.0, false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        inputs.playhead = c.playhead;
        EXPECT_EQ(VideoFrameView::playbackBoundaryFrameLine(inputs, QStringLiteral("display=frame"), c.enabled).has_value(),
                  c.logged);
    }
    // The loop leaves its last playhead in the shared inputs, so it is set again. At 5.1 the delta
    // is 5.1 - 5.0 = 0.1000, while sourceTime comes from timeSeconds; seg is the first eight
    // digits of the id in upper case.
    inputs.playhead = 5.1;
    EXPECT_EQ(VideoFrameView::playbackBoundaryFrameLine(inputs, QStringLiteral("load=start"), true),
              QStringLiteral("[PlaybackBoundaryFrame] seg=0F3A2B1C event=load=start delta=0.1000 playhead=5.1000 "
                             "sourceTime=1.2500 start=5.0000 preset=top_left_quad fit=fill"));
    // The playhead is still inside the window and logging is on, so the sticker type alone keeps
    // the line from being made.
    inputs.segment.type = AssetModelType::sticker;
    EXPECT_FALSE(VideoFrameView::playbackBoundaryFrameLine(inputs, QStringLiteral("load=start"), true));

    SegmentModel segment;
    EXPECT_EQ(VideoFrameView::beautySummary(segment), QStringLiteral("none"));
    BeautyFilterModel faint{BeautyFilterModel::BeautyEffectType::teethWhitening, 0.00005};
    BeautyFilterModel smooth{BeautyFilterModel::BeautyEffectType::skinSmoothing, 0.5};
    BeautyFilterModel eyes{BeautyFilterModel::BeautyEffectType::eyeBrightening, 0.254};
    // The summary keeps the order of the list and leaves out the faint filter altogether instead
    // of printing it as 0.00. The other two print with two decimals, 0.254 as 0.25.
    segment.beautyFilters = {faint, smooth, eyes};
    EXPECT_EQ(VideoFrameView::beautySummary(segment), QStringLiteral("skin_smoothing=0.50,eye_brightening=0.25"));
    // An intensity midway between two printed values goes to the even side, as printf rounds.
    segment.beautyFilters = {BeautyFilterModel{BeautyFilterModel::BeautyEffectType::skinToneCorrection, 0.125}};
    EXPECT_EQ(VideoFrameView::beautySummary(segment), QStringLiteral("skin_tone_correction=0.12"));
}
