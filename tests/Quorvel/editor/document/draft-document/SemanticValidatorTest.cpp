/*
 * Holds the draft validation rules to their findings: severity, wording, position and order. Tests
 * decode a small YAML draft or build clips with the helpers, pass them to one rule at a time, and
 * flatten the result with messages() into lines that can be compared whole. Other tests run
 * validateDraftSemantics, which joins the rules, to pin the order in which their findings come.
 * Texts are compared literally, so rewording a message in a rule means changing the expected lines
 * here. Tests share no data, but one installs a process-wide log handler and has to replace it
 * before its captured list goes away.
 */
#include "Quorvel/editor/document/draft-document/SemanticValidator.h"

#include "Quorvel/editor/document/canvas-geometry/SegmentTextLayoutMetrics.h"
#include "platform/foundation/LogSink.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

using namespace quorvel;
using Severity = SemanticValidationWarning::Severity;

namespace {

// Passes the values on unchecked, so tests can ask for a negative duration or a NaN start. The id
// is random and no asset key is set; a test that needs media must copy the key from an AssetModel.
SegmentModel clip(AssetModelType type, const QString &track, double start, double duration)
{
    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.type = type;
    fields.trackName = track;
    fields.targetStart = start;
    fields.duration = duration;
    return SegmentModel::make(fields);
}

// Takes the clip by value and returns the changed copy, so the caller's clip keeps its own
// transition. The transition belongs to the outgoing clip, the first of a joined pair.
SegmentModel withTransition(SegmentModel segment, const QString &name, double duration = 0.5)
{
    segment.transition = SegmentTransitionModel{name, duration};
    return segment;
}

// The key is new on every call, so clips must copy assetKey from the returned model to match it in
// a lookup. The last part of the path, clip.mp4, is the name that the source range message quotes.
AssetModel asset(double duration)
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile("/tmp/assets/video/clip.mp4");
    fields.duration = duration;
    return AssetModel::make(fields);
}

// Renders each finding as "severity: message @index", for example "warning: add_text has empty
// text content (will be skipped) @2". Order is kept, so comparing the lists also checks the order
// of the findings.
std::vector<std::string> messages(const ValidationFindings &findings)
{
    std::vector<std::string> texts;
    for (const auto &finding : findings) {
        std::string line = toRaw(finding.severity).toStdString() + ": " + finding.message.toStdString();
        // The test is for presence, not for a nonzero value: index 0 still prints as " @0", while
        // a finding about the whole draft gets no suffix. The index is a step position in the step
        // rules and a clip position in the clip rules.
        if (finding.stepIndex)
            line += " @" + std::to_string(*finding.stepIndex);
        texts.push_back(line);
    }
    return texts;
}

using Lines = std::vector<std::string>;

} // namespace

// Sends one decoded document through four rules, so the same step can pass one and fail another.
// Step 1 is fine by its fields but refers to an asset with a blank value, which only
// checkAssetReferences reports. Indexes are zero-based positions in the steps list, so inserting a
// step shifts the expected suffixes after it.
TEST(SemanticValidatorTest, StepAndAssetRules)
{
    const DraftDocument document = DraftDocument::decode(
        "assets:\n  - music: '  '\n  - 2bad: a.mp4\n  - hero: hero.mp4\npipeline:\n  - clean-voice: clean_voice a.wav\n"
        "steps:\n"
        "  - add_video: {resource: '  ', speed: 0.000001, alpha: 1.0000011, z_index: 1, filters: [{type: vignette, value: 1.5, secondary_value: 0.05}]}\n"
        "  - add_audio: {resource: $assets.music, end: 2}\n"
        "  - add_text: {text: '', font_size: 0.0000005}\n"
        "  - add_caption: {text: a, font_size: 0}\n"
        "  - add_video: {resource: $assets.Music, duration: 1, track_name: ' video ', z_index: 2, retouch: [{type: skin_tone_correction, intensity: 2}]}\n"
        "  - add_video: {resource: a, layout_preset: native}\n"
        "  - add_foo: {}\n");
    // A resource made only of blanks counts as empty. Speed 0.000001 is not positive enough and
    // alpha 1.0000011 is too far above 1; the next test holds the nearby values that pass. Font
    // size 0.0000005 earns two warnings, not positive and below 44, while the caption of size 0 at
    // step 3 earns none. Steps 5 and 6 could not be decoded fully, yet they stay in the list and
    // their decode messages come out here.
    EXPECT_EQ(messages(checkStepFields(document.steps)),
              (Lines{"error: add_video requires non-empty resource @0",
                     "error: add_video speed must be positive (got 1e-06) @0",
                     "warning: add_video alpha should be in [0, 1] (got 1.0000011) @0",
                     "warning: add_video omits both end and duration; clip length will remain unresolved until a later duration probe/save resolves it. @0",
                     "error: add_video filter 'Vignette' Softness must be within [0.1, 1.0] (got 0.05) @0",
                     "warning: add_text has empty text content (will be skipped) @2",
                     "warning: add_text font_size should be positive (got 5e-07) @2",
                     "warning: add_text font_size is smaller than recommended minimum of 44 (got 5e-07) @2",
                     "error: add_video retouch 'Skin Warmth' intensity must be within [0.0, 1.0] (got 2.0) @4",
                     "error: add_video: `layout_preset` cannot be `native`. Intrinsic sizing is `fit_mode: native` (commonly with "
                     "`layout_preset: full`). `layout_preset` only accepts: bottom_half, bottom_left_quad, bottom_right_quad, full, "
                     "left_half, right_half, top_half, top_left_quad, top_right_quad. Original decode message: Cannot initialize "
                     "VideoLayoutPreset from invalid String value native @5",
                     "error: add_foo: Missing required key 'resource' @6"}));
    // A step's filter values arrive clamped into their ranges; a list made in code is judged as it is.
    EXPECT_EQ(messages(checkFilterRanges(QList<VideoFilterModel>{{VideoFilterModel::FilterType::vignette, 1.5, 0.6}}, "add_video", 3)),
              (Lines{"error: add_video filter 'Vignette' value must be within [0.0, 1.0] (got 1.5) @3"}));
    // Step 0 names no track and so lands on 'video::video'; step 4 asks for ' video ', which is
    // trimmed to the same track. Their z_index values 1 and 2 therefore clash, and the later step
    // carries the finding.
    EXPECT_EQ(messages(checkZIndexConsistency(document.steps)),
              (Lines{"error: Track 'video::video' has conflicting z_index values; previously saw 1.0 at step 0, but current step specifies 2.0. @4"}));
    // Three ways to fail: a blank resource, a declared asset whose value is blank, and a name that
    // differs only in case, since Music does not match music. The available names are sorted and
    // include pipeline keys, which is why clean-voice appears among the assets.
    EXPECT_EQ(messages(checkAssetReferences(document)),
              (Lines{"error: add_video has empty resource - asset reference could not be resolved @0",
                     "error: add_audio references asset 'music' which has an empty value @1",
                     "error: add_video references undefined asset '$assets.Music'. Available: 2bad, clean-voice, hero, music @4"}));
    // These findings concern declarations rather than steps, so they carry no index. Asset and
    // pipeline keys follow the same naming rule but get different examples in the message.
    EXPECT_EQ(messages(checkDeclarationIdentifiers(document)),
              (Lines{"error: Asset key '2bad' must be a simple identifier (letters, numbers, underscore only, starting with letter or "
                     "underscore). Examples: video_1, mainAudio, bg_music",
                     "error: Pipeline key 'clean-voice' must be a simple identifier (letters, numbers, underscore only, starting with "
                     "letter or underscore). Examples: cleaned_audio, processed_video"}));

    // The source range may not pass the end of the asset: 12.002 s is only 2 ms beyond 12 s and is
    // already an error. A negative start is an error by itself, and the zero speed on the same
    // clip adds no second finding. The lookup holds a pointer to the asset, so the asset has to
    // outlive the call.
    const AssetModel twelve = asset(12);
    SegmentModel late = clip(AssetModelType::video, "main", 0, 12);
    late.assetKey = twelve.assetKey;
    late.sourceEnd = 12.002;
    SegmentModel slow = clip(AssetModelType::audio, "a", 0, 10);
    slow.assetKey = twelve.assetKey;
    slow.sourceStart = -1;
    slow.speed = 0;
    EXPECT_EQ(messages(checkSourceWithinAsset({late, slow}, {{twelve.assetKey, &twelve}})),
              (Lines{"error: video segment on track 'main' requires source content from 0.000s to 12.002s, but the asset 'clip.mp4' "
                     "is only 12.000s long. The segment will fail to extract frames beyond the asset duration. @0",
                     "error: audio segment on track 'a' has negative sourceStart (-1.000s). Source times must be >= 0. @1"}));
}

// The limits of the step and declaration rules, each on the side that passes and the side that
// does not.
TEST(SemanticValidatorTest, StepFieldAndNameLimits)
{
    // The step is the YAML that follows the list dash, and an empty findings list means that the
    // step must pass without any warning. The name shows up in the failure output through
    // SCOPED_TRACE.
    struct Case {
        const char *name;
        const char *step;
        Lines findings;
    };
    // Bounds have a tolerance of about one millionth. Alpha 1.000001 passes here, while 1.0000011
    // fails in the test above; speed 0.0000011 passes, while 0.000001 fails there. The recommended
    // text sizes 44 and 60 are themselves allowed. A text of size exactly 0 gets only the "should
    // be positive" warning, without the one about the minimum.
    const QList<Case> cases{
        {"a speed just above the smallest", "add_video: {resource: a, duration: 1, speed: 0.0000011}", {}},
        {"an alpha just inside either end", "add_video: {resource: a, duration: 1, alpha: 1.000001}", {}},
        {"an alpha a hair below zero", "add_image: {resource: a, duration: 1, alpha: -0.000001}", {}},
        {"a brightness within tolerance", "add_video: {resource: a, duration: 1, filters: [{type: brightness, value: 1.0000005}]}", {}},
        {"text sizes at the recommended ends", "add_text: {text: a, font_size: 44}", {}},
        {"text size at the top end", "add_caption: {text: a, font_size: 60}", {}},
        {"a text size just under", "add_text: {text: a, font_size: 43.9}",
         {"warning: add_text font_size is smaller than recommended minimum of 44 (got 43.9) @0"}},
        {"a caption size just over", "add_caption: {text: a, font_size: 60.1}",
         {"warning: add_caption font_size is larger than recommended maximum of 60 (got 60.1) @0"}},
        {"a text of size zero", "add_text: {text: a, font_size: 0}",
         {"warning: add_text font_size should be positive (got 0.0) @0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case becomes the sole step of its own document, which is why the expected suffix
        // is always @0.
        const DraftDocument document = DraftDocument::decode(QByteArray("steps:\n  - ") + c.step + "\n");
        EXPECT_EQ(messages(checkStepFields(document.steps)), c.findings);
    }

    const QString identifier = QStringLiteral(" must be a simple identifier (letters, numbers, underscore only, starting with letter "
                                              "or underscore). Examples: video_1, mainAudio, bg_music");
    // A leading underscore and a digit after the first character are allowed, so _bg and Video2
    // pass; a hyphen or a blank inside the name is not.
    const DraftDocument names = DraftDocument::decode(
        "assets:\n  - _bg: a.mp4\n  - Video2: b.mp4\n  - has-hyphen: c.mp4\n  - 'has blank': d.mp4\nsteps: []\n");
    EXPECT_EQ(messages(checkDeclarationIdentifiers(names)),
              (Lines{"error: Asset key 'has-hyphen'" + identifier.toStdString(), "error: Asset key 'has blank'" + identifier.toStdString()}));
    // With nothing declared, the message says "(none)" instead of ending in an empty list.
    const DraftDocument undeclared = DraftDocument::decode("steps:\n  - add_audio: {resource: $assets.music, duration: 1}\n");
    EXPECT_EQ(messages(checkAssetReferences(undeclared)),
              (Lines{"error: add_audio references undefined asset '$assets.music'. Available: (none) @0"}));
}

// Runs one list of clips through the overlap, zero duration, fade and draft length rules, then
// checks how a clip's text is shortened for use in messages.
TEST(SemanticValidatorTest, TimingRules)
{
    // Covers 4 s to 7 s, so it starts one second before the first clip on its track ends. Of its
    // fades, -0.5 is negative and 3.1 is longer than the 3 s clip, while 3.0000005 is over by so
    // little that it passes.
    SegmentModel faded = clip(AssetModelType::video, "main", 4, 3);
    faded.audioFadeOut = -0.5;
    faded.opacityFadeIn = 3.1;
    faded.opacityFadeOut = 3.0000005;
    const QList<SegmentModel> clips = {clip(AssetModelType::video, "main", 0, 5), faded,
                                       clip(AssetModelType::audio, "main", 0, 5), clip(AssetModelType::image, "img", 12, 0.5),
                                       clip(AssetModelType::sticker, "s", 1, -1)};
    // Tracks are told apart by type as well as name: the audio clip on "main" spans 0 s to 5 s
    // too, but 'audio::main' is not 'video::main'. The reported overlap is the earlier end less
    // the later start, 5 - 4 = 1 s.
    EXPECT_EQ(messages(checkTrackOverlaps(clips)),
              (Lines{"error: Segments on track 'video::main' overlap: segment [0.00s, 5.00s] extends 1.00s past next segment at 4.00s"}));
    // A negative duration is handled like a zero one and is printed as it was given.
    EXPECT_EQ(messages(checkZeroDurations(clips)),
              (Lines{"warning: Sticker segment on track 's' has duration -1.000s and will be skipped. Set a non-zero duration."}));
    EXPECT_EQ(messages(checkFades(clips)),
              (Lines{"error: audio_fade_out must be non-negative. @1",
                     "error: opacity_fade_in (3.100s) cannot exceed the segment duration (3.000s). @1"}));
    // The implied end is the latest clip end, here the image clip at 12 + 0.5 = 12.5 s. A draft
    // duration of 10 falls short of that and gives a note of severity info; 13 is longer and gives
    // nothing.
    DraftDocument document;
    document.settings.duration = 10;
    EXPECT_EQ(messages(checkDraftDuration(document, clips)),
              (Lines{"info: draft.duration (10.000s) is shorter than the implied timeline duration (12.500s). Export automatically "
                     "uses the implied end and treats draft.duration as a floor."}));
    document.settings.duration = 13;
    EXPECT_TRUE(checkDraftDuration(document, clips).isEmpty());

    // A hint holds at most 80 characters. The text of 100 becomes its first 77 plus "...", which
    // is 80 again. Without text or caption words the hint is empty, so a message can append it
    // without a check.
    SegmentModel hinted = clip(AssetModelType::text, "t", 0, 1);
    hinted.text = QString(100, u'a');
    EXPECT_EQ(clipTextHint(hinted), " read: \"" + QString(77, u'a') + "...\"");
    hinted.text = QString();
    hinted.caption = CaptionTranscriptModel{};
    EXPECT_EQ(clipTextHint(hinted), "");

    // Cut by the characters a reader sees: a flag is one, though four UTF-16 units.
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
    // 50 flags are 200 UTF-16 units but only 50 visible characters, so they stay whole; 81 flags
    // are over the limit and keep 77. Cutting by units could split a flag or a surrogate pair.
    hinted.text = flag.repeated(50);
    EXPECT_EQ(clipTextHint(hinted), " read: \"" + flag.repeated(50) + "\"");
    hinted.text = flag.repeated(81);
    EXPECT_EQ(clipTextHint(hinted), " read: \"" + flag.repeated(77) + "...\"");
}

// NaN compares false with everything, so range checks written as plain comparisons can let it
// through. A rule of its own therefore looks for NaN and both infinities in the draft settings,
// the tracks and the clips.
TEST(SemanticValidatorTest, NumbersThatAreNotFiniteAreErrors)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    SegmentModel title = clip(AssetModelType::text, "Titles", nan, 2);
    title.fontSize = inf;
    SegmentModel music = clip(AssetModelType::audio, "music", 0, 5);
    music.volume = nan;
    music.speed = -inf;
    DraftDocument document;
    document.settings.duration = nan;
    // The first track is finite and draws nothing, which shows that the index in "tracks[1]" is
    // the position in the list and not a count of faulty tracks.
    document.tracks = {AddTrackStep{"audio", "voice", 0.5, 1}, AddTrackStep{"audio", "music", nan, -inf}};
    const QList<SegmentModel> clips = {clip(AssetModelType::video, "main", 0, 5), title, music};
    // The order is draft settings, then tracks, then clips by position. Inside a clip the rule has
    // a fixed field order: speed comes before volume, although the test sets volume first. Track
    // findings name their position in the text and carry no step index.
    const Lines expected{
        "error: draft.duration is nan, which is not a finite number. Use a finite value in seconds.",
        "error: tracks[1].add_track.volume is nan, which is not a finite number. Use a finite value.",
        "error: tracks[1].add_track.z_index is -inf, which is not a finite number. Use a finite value.",
        "error: Text segment on track 'Titles' has start nan, which is not a finite number. Use a finite value. @1",
        "error: Text segment on track 'Titles' has font_size inf, which is not a finite number. Use a finite value. @1",
        "error: Audio segment on track 'music' has speed -inf, which is not a finite number. Use a finite value. @2",
        "error: Audio segment on track 'music' has volume nan, which is not a finite number. Use a finite value. @2"};
    EXPECT_EQ(messages(checkFiniteNumbers(document, clips)), expected);
    // They come first in the whole run.
    const Lines all = messages(validateDraftSemantics(document, clips, {}, std::nullopt, std::nullopt).warnings);
    // This has to stop the test on failure: the next line takes an iterator expected.size() places
    // into the list, which would run past the end of a shorter one.
    ASSERT_GE(all.size(), expected.size());
    EXPECT_EQ(Lines(all.begin(), all.begin() + qsizetype(expected.size())), expected);
    EXPECT_TRUE(checkFiniteNumbers(DraftDocument{}, {clip(AssetModelType::video, "main", 0, 5)}).isEmpty());
}

// Checks the two rules that measure text on a 1080 by 1920 canvas: one for text that leaves the
// frame, the other for texts that cover each other while both are on screen.
TEST(SemanticValidatorTest, CanvasRules)
{
    SegmentModel wide = clip(AssetModelType::text, "t1", 0, 2);
    wide.text = QString(60, u'W');
    wide.transform.transformX = -1;
    SegmentModel first = clip(AssetModelType::text, "t1", 5, 2);
    first.text = QStringLiteral("Hello");
    SegmentModel second = clip(AssetModelType::text, "t2", 6, 2);
    second.text = QStringLiteral("Hello");
    // The three clips run 5 to 7 s, 6 to 8 s and 6.999 to 8.999 s at the same place on the canvas.
    // The first and third share only 1 ms, which is too little to report, so two of the three
    // possible pairs remain. The second and third share 6.999 to 8 s, printed as 7.00s to 8.00s.
    SegmentModel apart = clip(AssetModelType::caption, "t3", 6.999, 2);
    apart.text = QStringLiteral("Hello");
    const auto overflow = checkCanvasOverflow({wide}, 1080, 1920);
    ASSERT_EQ(overflow.size(), 1);
    EXPECT_TRUE(overflow[0].message.startsWith("Text segment read: \"WWW"));
    EXPECT_TRUE(overflow[0].message.contains("is overflowing the canvas to the left at coordinates: (x: -"));
    const auto overlap = checkSpatialOverlap({first, second, apart}, 1080, 1920);
    ASSERT_EQ(overlap.size(), 2);
    EXPECT_EQ(overlap[0].message.toStdString(), "Text segment read: \"Hello\" on track 't1' overlaps with Text segment read: \"Hello\" on "
                                  "track 't2' from 6.00s to 7.00s (~100% spatial overlap). Consider adjusting positions or timing "
                                  "to avoid visual collision.");
    // The finding carries the index of the first clip of the pair; the other clip is named only in
    // the text.
    EXPECT_EQ(overlap[0].stepIndex, 0);
    EXPECT_TRUE(overlap[1].message.contains("track 't2' overlaps with Caption segment read: \"Hello\" on track 't3' from 7.00s to 8.00s"))
        << overlap[1].message.toStdString();
    // A canvas without width gives no findings, even for two clips that overlap on a real one.
    EXPECT_TRUE(checkSpatialOverlap({first, second}, 0, 1920).isEmpty());
    // An instant written first but starting just after the other clip ends before that one is under way.
    SegmentModel instant = clip(AssetModelType::text, "t4", 5.0005, 0);
    instant.text = QStringLiteral("Hello");
    EXPECT_TRUE(checkSpatialOverlap({instant, first}, 1080, 1920).isEmpty());
    // At 0.01 s long the clip shares about 10 ms with the other, which is enough to count, unlike
    // the single millisecond above.
    instant.duration = 0.01;
    EXPECT_EQ(checkSpatialOverlap({instant, first}, 1080, 1920).size(), 1);
}

// Gives each situation its own track and runs the whole list through four transition rules, so
// every rule must also stay silent about the tracks meant for the others. The text pair at the end
// draws no finding from any of them.
TEST(SemanticValidatorTest, TransitionRules)
{
    const AssetModel media = asset(30);
    // Two clips on a track of their own, the first carrying the transition.
    QList<SegmentModel> clips;
    // Appends two clips of one second, the second starting at 1 + gap, so a negative gap makes
    // them overlap. Each call takes the next two positions in the list, and the fixed indexes
    // below rely on that order: "n" is 0 and 1, "f" is 2 and 3, up to "d" at 12 and 13.
    const auto pair = [&](const QString &track, const QString &name, double gap = 0, double transitionDuration = 0.5) {
        SegmentModel out = clip(AssetModelType::video, track, 0, 1);
        SegmentModel in = clip(AssetModelType::video, track, 1 + gap, 1);
        out.assetKey = in.assetKey = media.assetKey;
        clips << withTransition(out, name, transitionDuration) << in;
    };
    // Track "n" serves two rules: its outgoing clip loses its asset, and its incoming clip uses
    // the native fit. These edits go by position and must follow the call that adds the pair.
    pair("n", "Pull In");
    clips[0].assetKey.reset();
    clips[1].fitMode = VideoFitMode::native;
    pair("f", "pull_in");
    clips[3].layoutPreset = VideoLayoutPreset::topHalf;
    pair("g", "dissolve", -0.5);
    pair("w", "wipe_left");
    pair("p", "pull_left");
    pair("z", "zoom");
    pair("d", "dissolve", 0, 0);
    clips << withTransition(clip(AssetModelType::text, "t", 0, 1), "wipe") << clip(AssetModelType::text, "t", 1, 1);
    const AssetsByKey assets = {{media.assetKey, &media}};
    // A wipe is one of the editor's transitions, which the exports draw: only names none of them
    // draws are reported.
    const QString unsupported = QStringLiteral(
        "which export does not support. Use one of: Pull_in, Pull_out, Dissolve, Black_Fade (or Fade as an alias for black fade).");
    EXPECT_EQ(messages(checkTransitionAssets(clips, assets)),
              (Lines{"error: Transition on track 'video::n' references an outgoing clip with a missing asset. This can cause the "
                     "transition to fall back to the incoming frame and crop incorrectly. @0"}));
    // Only names that are not supported are reported, so 'Pull In' and 'wipe_left' are absent. The
    // delta is incoming start less outgoing end, 0.5 - 1 = -0.5 s on track "g". Names that begin
    // like a pull transition get an extra hint about spelling, which 'zoom' does not. A requested
    // duration of 0 leaves nothing to render and is reported even though the clips join cleanly.
    EXPECT_EQ(messages(checkTransitionJoins(clips)),
              (Lines{"warning: Transition is set on track 'video::g', but the adjacent clips are not a clean join. Outgoing ends at "
                     "1.000s and incoming starts at 0.500s (delta -0.500s). Transitions only render when outgoing.targetEnd ≈ "
                     "incoming.targetStart (within 0.1ms), so this transition will be ignored. @4",
                     "warning: Transition 'pull_left' on track 'video::p' resolves to 'pull_left', " + unsupported.toStdString() +
                         " Pull-style transitions must use exactly `Pull_in` or `Pull_out` in YAML (underscore; spacing/case variants "
                         "are normalized). The export refuses the draft. @8",
                     "warning: Transition 'zoom' on track 'video::z' resolves to 'zoom', " + unsupported.toStdString() +
                         " The export refuses the draft. @10",
                     "warning: Transition 'Dissolve' on track 'video::d' has insufficient usable duration after clamping. Requested "
                     "duration is 0.000s; outgoing clip duration is 1.000s; incoming clip duration is 1.000s; resulting transition "
                     "duration is 0.000s. Export skips transitions when the effective duration is <= 0.001s, so this transition will be "
                     "ignored. @12"}));
    // Besides its findings, the rule returns the pairs it has dealt with, keyed as
    // "outgoing-incoming" clip positions. The set goes into checkTransitionFrameRects below, whose
    // one finding is for clip 2, so the native pair is not reported a second time.
    const auto [nativeFindings, nativePairs] = checkNativeFitTransitions(clips);
    EXPECT_EQ(messages(nativeFindings),
              (Lines{"warning: Transition 'Pull In' on track 'video::n' will be ignored because the incoming video clip uses "
                     "fit_mode: native. Native-fit video transitions are not supported. Use Fill, Fit, or Stretch on both clips, or "
                     "remove the transition. @0"}));
    EXPECT_EQ(nativePairs, QSet<QString>{"0-1"});
    // On track "f" the outgoing clip fills 1080 by 1920 while the incoming one takes only the top
    // half, 1080 by 960. The shared area is half of the larger frame, hence the overlap of 0.50.
    const auto frames = checkTransitionFrameRects(clips, assets, nativePairs, 1080, 1920);
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[0].severity, Severity::warning);
    EXPECT_EQ(frames[0].stepIndex, 2);
    EXPECT_TRUE(frames[0].message.endsWith("(x: 0.0, y: 0.0, w: 1080.0, h: 1920.0), incoming (x: 0.0, y: 0.0, w: 1080.0, h: 960.0) "
                                           "(overlap 0.50). Pull_in/Pull_out require both clips to share the same on-canvas frame rectangle."))
        << frames[0].message.toStdString();
}

// Covers the two rules that read the raw YAML text, where quoting and the original key names are
// still visible, and the rule for the z_index of overlay tracks.
TEST(SemanticValidatorTest, RawTextAndLayerRules)
{
    const QString yaml = "steps:\n  - add_text: {text: Hello there}\n  - add_text:\n      text: Hi, you!\n"
                         "  - add_text: {text: 'Quoted, fine'}\n  - add_image: {resource: a, position_x: 0.5, transform_x: 0}\n"
                         "notes:\n  - text: 50%\n";
    // Positions count from 1. "Hi, you!" is on the fourth line after six blanks and "text: ", so
    // it starts at column 13. Quoted text passes, and so does plain text of letters and blanks.
    // The last finding shows that text keys outside the steps are looked at too.
    EXPECT_EQ(messages(checkYAMLScalarQuoting(yaml)),
              (Lines{"warning: Plain scalar at 'steps[1].add_text.text' contains non-alphanumeric characters (line 4, column 13). "
                     "Quote it with '...' or \"...\".",
                     "warning: Plain scalar at 'notes[0].text' contains non-alphanumeric characters (line 8, column 11). Quote it "
                     "with '...' or \"...\"."}));
    EXPECT_EQ(messages(checkCoordinateKeyFamilies(yaml)),
              (Lines{"error: add_image (step 3) mixes coordinate key families (position_x, transform_x). Use either "
                     "position_x/position_y or transform_x/transform_y per step, not both. @3"}));
    QStringList logged;
    // The handler captures the list by reference and stays installed until it is replaced below.
    // The checks in between are EXPECT rather than ASSERT, so a failure cannot return early and
    // leave a handler pointing at a dead list.
    LogSink::install([&](LogSink::Level level, const QString &category, const QString &message) {
        if (level == LogSink::Level::error)
            logged << category + ": " + message;
    });
    // None of the three inputs gives a finding, and together they log exactly one error: text that
    // cannot be used is a matter for the log, not for the result.
    EXPECT_TRUE(checkYAMLScalarQuoting("a: [\n").isEmpty());
    EXPECT_TRUE(checkCoordinateKeyFamilies("a: 1\n---\nb: 2\n").isEmpty());
    EXPECT_TRUE(checkYAMLScalarQuoting("").isEmpty());
    LogSink::install({});
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].startsWith("Export: Semantic validation could not compose the YAML text: line 2"));

    // Only the caption track has a layer here. 'video::main' is missing from the map and counts as
    // 0.0, and a caption at 0.0 is not above it, so it is an error. The text track, also missing,
    // and the audio track draw no finding.
    TrackKeyedValues layers;
    layers.insert("caption::caption", 0);
    const QList<SegmentModel> clips = {clip(AssetModelType::video, "main", 0, 1), clip(AssetModelType::caption, "caption", 0, 1),
                                       clip(AssetModelType::text, "t", 0, 1), clip(AssetModelType::audio, "a", 0, 1)};
    EXPECT_EQ(messages(checkOverlayTrackOrder(clips, layers)),
              (Lines{"error: Overlay track 'caption::caption' has z_index 0.0 which is at or below media track 'video::main' (z_index "
                     "0.0). Overlay tracks (image, text, sticker, caption) should always be above media tracks (video) for correct "
                     "playback rendering."}));
    // Without a video clip there is nothing to be above, so the same layers pass.
    EXPECT_TRUE(checkOverlayTrackOrder({clips[1], clips[2]}, layers).isEmpty());
}

// Text is judged by whole code points: a letter past the basic plane is a letter, a lone half of a
// pair is not, and blanks at either end do not count.
TEST(SemanticValidatorTest, TextNeedsQuotesJudgedByWholeCodePoints)
{
    const struct {
        QString text;
        bool needsQuotes;
    } cases[] = {
        {"  Day 3 at dawn  ", false},
        {"   ", false},
        {QString::fromUtf8("Caf\xc3\xa9 \xf0\x9d\x90\x80"), false},
        {QString::fromUtf8("Take \xf0\x9f\x8e\xac"), true},
        {"a" + QString(QChar(0xD800)) + "b", true},
        {"a" + QString(QChar(0xDC00)), true},
        {"\tcut: here", true},
    };
    for (const auto &[text, needsQuotes] : cases)
        EXPECT_EQ(textScalarNeedsQuotes(text), needsQuotes) << text.toStdString();
}

// Checks what is built on top of the findings: validity, highest severity, summary lines, status
// and the JSON report, then the overlap ratio helper.
TEST(SemanticValidatorTest, ReportSummaryAndGoldenJson)
{
    // An empty result reads as info, the same status that a result with a single info finding gets
    // further down.
    SemanticValidationResult empty;
    EXPECT_TRUE(empty.isValid());
    EXPECT_EQ(empty.highestSeverity(), Severity::info);
    EXPECT_EQ(empty.summaryLines(), QStringList{"✅ Semantic validation: no issues found."});
    EXPECT_EQ(SemanticValidationReport(empty).status, "INFO");

    const SemanticValidationResult result{{{Severity::error, "add_audio requires non-empty resource", 3},
                                           {Severity::warning, "Plain scalar at 'a/b' needs \"quotes\"", std::nullopt}}};
    EXPECT_FALSE(result.isValid());
    EXPECT_EQ(result.summaryLines(), (QStringList{"❌ ERROR: add_audio requires non-empty resource (step 3)",
                                                  "⚠️ WARNING: Plain scalar at 'a/b' needs \"quotes\""}));
    // The time is fixed and in UTC so that the JSON is the same on any machine. It is compared
    // with the stored file character by character, so a change in key order, spacing or number
    // format means updating that file as well.
    const SemanticValidationReport report(result, QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9), QTimeZone::utc()));
    QFile golden(quorvel::testing::sourceDir() + "/tests/Quorvel/editor/document/draft-document/golden/semantic-validation-report.json");
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    EXPECT_EQ(report.json().toStdString(), golden.readAll().toStdString());
    EXPECT_EQ(SemanticValidationReport(SemanticValidationResult{{{Severity::info, "i", 0}}}).status, "INFO");

    // Rectangles that only touch share no area. The small one lies wholly inside the large one,
    // yet the ratio is 100 / 10000 = 0.01, so the divisor is not the smaller area. A rectangle
    // without width gives 0 rather than a division by zero.
    EXPECT_EQ(overlapRatio(QRectF(0, 0, 100, 100), QRectF(100, 0, 100, 100)), 0);
    EXPECT_DOUBLE_EQ(overlapRatio(QRectF(0, 0, 10, 10), QRectF(0, 0, 100, 100)), 0.01);
    EXPECT_EQ(overlapRatio(QRectF(0, 0, 0, 10), QRectF(0, 0, 100, 100)), 0);
}

// Pins the sequence of the joined run: step fields first, then clip durations, then asset
// references. The blank resource shows up twice because two rules judge it separately, and neither
// suppresses the other.
TEST(SemanticValidatorTest, EntryRunsTheRulesInOrder)
{
    const QString yaml = "draft: {width: 0}\nsteps:\n  - add_audio: {resource: ' '}\n  - add_text: {text: 'a!'}\n";
    const DraftDocument document = DraftDocument::decode(yaml.toUtf8());
    const QList<SegmentModel> clips = {clip(AssetModelType::audio, "audio_main", 0, 0)};
    const auto result = validateDraftSemantics(document, clips, {}, yaml, QList<AssetModel>{});
    EXPECT_EQ(messages(result.warnings),
              (Lines{"error: add_audio requires non-empty resource @0",
                     "warning: add_audio omits both end and duration; clip length will remain unresolved until a later duration probe/save resolves it. @0",
                     "warning: Audio segment on track 'audio_main' has duration 0.000s and will be skipped. Set a non-zero duration.",
                     "error: add_audio has empty resource - asset reference could not be resolved @0"}));
    // The YAML text and the assets are optional. Leaving both out gives the same number of
    // findings, since none of the four depends on them.
    EXPECT_EQ(validateDraftSemantics(document, clips, {}, std::nullopt, std::nullopt).warnings.size(), 4);
}

// Counts findings, not occurrences: a message that holds the text twice counts once.
qsizetype countContaining(const ValidationFindings &findings, const QString &text)
{
    return std::count_if(findings.cbegin(), findings.cend(), [&](const auto &finding) { return finding.message.contains(text); });
}

TEST(SemanticValidatorTest, EveryFindingIsListed)
{
    // 150 texts an agent wrote unquoted: one warning each, and nothing else.
    QString yaml = QStringLiteral("steps:\n");
    for (int i = 1; i <= 150; ++i)
        yaml += QStringLiteral("  - add_text:\n      text: Hello; world %1!\n      font_size: 44\n      duration: 1\n").arg(i);
    const SemanticValidationResult texts = validateDraftSemantics(DraftDocument::decode(yaml.toUtf8()), {}, {}, yaml, std::nullopt);
    EXPECT_EQ(countContaining(texts.warnings, QStringLiteral("Plain scalar at 'steps[")), 150);
    EXPECT_EQ(SemanticValidationReport(texts).warningCount, 150);
    EXPECT_EQ(messages({texts.warnings.last()}),
              Lines{"warning: Plain scalar at 'steps[149].add_text.text' contains non-alphanumeric characters (line 599, column 13). "
                    "Quote it with '...' or \"...\"."});

    // 200 text clips on tracks of their own, all at once in one place: 19,900 pairs, in pair order.
    QList<SegmentModel> clips;
    // 200 clips that share time and place give 200 * 199 / 2 = 19,900 pairs. The 150 video clips
    // added after them have no length, so they bring in findings of another rule and must not
    // change the number of pairs.
    for (int i = 0; i < 200; ++i) {
        SegmentModel text = clip(AssetModelType::text, QStringLiteral("t%1").arg(i), 0, 5);
        text.text = QStringLiteral("Hello");
        clips.append(text);
    }
    for (int i = 0; i < 150; ++i)
        clips.append(clip(AssetModelType::video, "main", i, 0));
    const ValidationFindings all = validateDraftSemantics(DraftDocument{}, clips, {}, std::nullopt, std::nullopt).warnings;
    EXPECT_EQ(countContaining(all, QStringLiteral("spatial overlap). Consider")), 19900);
    EXPECT_EQ(countContaining(all, QStringLiteral("has duration 0.000s and will be skipped")), 150);
    const ValidationFindings overlaps = checkSpatialOverlap(clips.mid(0, 200), 1080, 1920);
    ASSERT_EQ(overlaps.size(), 19900);
    // Pairs come in list order, from t0 with t1 to t198 with t199, so the last finding carries
    // 198, the position of the earlier clip.
    EXPECT_TRUE(overlaps[0].message.contains("on track 't0' overlaps with Text segment read: \"Hello\" on track 't1' "));
    EXPECT_TRUE(overlaps.last().message.contains("on track 't198' overlaps with Text segment read: \"Hello\" on track 't199' "));
    EXPECT_EQ(overlaps.last().stepIndex, 198);

    // Every undefined reference lists all 300 declared names.
    QByteArray references = "assets:\n";
    // Assets are written here as a mapping rather than a list, and both forms decode. Names are
    // sorted as text, not as numbers, so a10 and a100 follow a1 and the list ends in a99.
    for (int i = 0; i < 300; ++i)
        references += "  a" + QByteArray::number(i) + ": a" + QByteArray::number(i) + ".mp4\n";
    references += "steps:\n";
    for (int i = 0; i < 300; ++i)
        references += "  - add_video: {resource: $assets.missing" + QByteArray::number(i) + ", duration: 1}\n";
    const ValidationFindings undefined = checkAssetReferences(DraftDocument::decode(references));
    ASSERT_EQ(undefined.size(), 300);
    EXPECT_TRUE(undefined.last().message.startsWith("add_video references undefined asset '$assets.missing299'. Available: a0, a1, a10, a100, "));
    EXPECT_TRUE(undefined.last().message.endsWith(", a98, a99"));
}

// The rules whose findings can outgrow the document stop only past a bound, and say so.
TEST(SemanticValidatorTest, ARuleThatWouldOutgrowItsBoundStopsAndSaysSo)
{
    QList<SegmentModel> texts;
    for (int i = 0; i < 200; ++i) {
        SegmentModel text = clip(AssetModelType::text, QStringLiteral("t%1").arg(i), 0, 5);
        text.text = QStringLiteral("Hello");
        texts.append(text);
    }
    QByteArray references = "assets:\n  a0: a0.mp4\nsteps:\n";
    QString scalars = QStringLiteral("steps:\n");
    for (int i = 0; i < 100; ++i) {
        references += "  - add_video: {resource: $assets.missing" + QByteArray::number(i) + ", duration: 1}\n";
        scalars += QStringLiteral("  - add_text: {text: 'a', font_size: 44}\n  - add_text:\n      text: a; b\n");
    }
    // The listed count covers the ordinary findings before the stop, and closing is the extra one
    // at the end that reports it. The checks are stored as functions so that each runs inside its
    // own trace.
    struct Case {
        const char *name;
        std::function<ValidationFindings()> findings;
        qsizetype listed;
        const char *closing;
    };
    // The character limits stop before the finding that would pass them. One overlap message is
    // 206 characters long, so nine make 1,854 and a tenth would exceed 2,000. A missing reference
    // takes 70, so four make 280 out of 300. The second case passes the usual character limit so
    // that only the limit of 1,000 comparisons applies; as every pair overlaps, 1,000 findings are
    // listed. The closing line takes the severity of its rule, which is why the one for asset
    // references is an error.
    const Case cases[] = {
        {"spatial overlap past its characters", [&] { return checkSpatialOverlap(texts, 1080, 1920, 2000); }, 9,
         "warning: The spatial overlap check stopped early: its findings would hold more than 2000 characters of text, so later "
         "problems of this kind were not looked for."},
        {"spatial overlap past its comparisons", [&] { return checkSpatialOverlap(texts, 1080, 1920, maxRuleMessageCharacters, 1000); },
         1000,
         "warning: The spatial overlap check stopped early: it compares at most 1000 pairs of text clips that share time, so later "
         "problems of this kind were not looked for."},
        {"asset references", [&] { return checkAssetReferences(DraftDocument::decode(references), 300); }, 4,
         "error: The asset reference check stopped early: its findings would hold more than 300 characters of text, so later "
         "problems of this kind were not looked for."},
        {"plain scalars", [&] { return checkYAMLScalarQuoting(scalars, 1000); }, 7,
         "warning: The plain scalar check stopped early: its findings would hold more than 1000 characters of text, so later "
         "problems of this kind were not looked for."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ValidationFindings findings = c.findings();
        ASSERT_EQ(findings.size(), c.listed + 1);
        EXPECT_EQ(messages({findings.last()}), Lines{c.closing});
    }
}

// A name or a text that holds "%2" or "%3" is quoted as it is: a message fills in its values once.
TEST(SemanticValidatorTest, NamesAndTextsHoldingPercentSignsAreQuotedAsWritten)
{
    // If the values were filled in one after another, the "%2" inside the track name could be
    // taken for the placeholder of a later value and be replaced. Both steps share this track with
    // different z_index values, so the name has to appear in the message.
    const DraftDocument document = DraftDocument::decode(
        "steps:\n  - add_video: {resource: a, duration: 1, track_name: 'B%2roll', z_index: 1}\n"
        "  - add_video: {resource: a, duration: 1, track_name: 'B%2roll', z_index: 2}\n");
    EXPECT_EQ(messages(checkZIndexConsistency(document.steps)),
              (Lines{"error: Track 'video::B%2roll' has conflicting z_index values; previously saw 1.0 at step 0, but current step "
                     "specifies 2.0. @1"}));

    SegmentModel huge = clip(AssetModelType::text, "t", 0, 2);
    // Nine characters repeated 4,000 times give a text of 36,000, so the same quoting is also
    // tried on a very long text.
    huge.text = QStringLiteral("50%3 off ").repeated(4000);
    huge.transform.transformX = -1;
    Lines said;
    // Keeps only the overflow message, so the count of one does not depend on other findings the
    // rule may give for such a long text.
    for (const std::string &line : messages(checkCanvasOverflow({huge}, 1080, 1920))) {
        if (line.find("is overflowing the canvas") != std::string::npos)
            said.push_back(line);
    }
    ASSERT_EQ(said.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(said[0].rfind("warning: Text segment read: \"50%3 off 50%3 off ", 0), 0u) << said[0];
}

TEST(SemanticValidatorTest, TextLongerThanAFrameShowsIsMeasuredWhole)
{
    // A text clip of 15 MB on one line is as wide as a frame, as its first words alone are; one of
    // 20,000 lines is 20,000 lines high, past the 16,384 lines of its first 32,768 characters.
    SegmentModel huge = clip(AssetModelType::text, "t", 0, 2);
    huge.text = QStringLiteral("word ").repeated(3'000'000);
    SegmentModel cut = huge;
    cut.text = huge.text->left(32768);
    // Both sizes must be equal, so measuring only the beginning of a long single line is allowed,
    // as long as the width has already reached its limit by then.
    EXPECT_EQ(textContentSize(huge, 1080, 1920, 1), textContentSize(cut, 1080, 1920, 1));
    SegmentModel lines = clip(AssetModelType::text, "t", 0, 2);
    lines.text = QStringLiteral("a\n").repeated(20000);
    const double lineHeight = SegmentTextLayoutMetrics::lineHeight(SegmentTextLayoutMetrics::font(std::nullopt, 54));
    // Height grows with every line, so here a measurement of the beginning alone would come out
    // too small. The expected value is 20,000 line heights plus 32, times 1.2, at font size 54 for
    // a clip that sets none, with a tolerance of 1 for rounding.
    EXPECT_NEAR(textContentSize(lines, 1080, 1920, 1)->height(), (20000 * lineHeight + 32) * 1.2, 1);
    const auto wrapped = SegmentTextLayoutMetrics::wrap(*lines.text, std::nullopt, true, 20, 1000, 1e9, 0);
    // The text ends in a line break, but 20,000 lines are joined by 19,999 breaks: the last one
    // opens no further empty line.
    EXPECT_EQ(wrapped.wrappedText.count(u'\n'), 19999);
    EXPECT_FALSE(wrapped.truncated);
    // Neither the 15 MB text nor its first part may be reported as too much for a frame; other
    // overflow findings are allowed.
    for (const std::string &line : messages(checkCanvasOverflow({cut, huge}, 1080, 1920)))
        EXPECT_EQ(line.find("more text than a frame can show"), std::string::npos) << line;
}
