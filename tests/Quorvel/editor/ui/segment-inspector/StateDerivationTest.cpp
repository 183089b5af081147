/*
 * Checks how an inspector's state is derived from a stored segment, without building a widget.
 * Segments come from segmentWith and captionOf; SegmentInspectorState::make turns one into a fresh
 * state, and applyStoreSegment later refreshes that same state from a changed segment. The refresh
 * test therefore depends on its order of steps, since each step starts from what the previous one
 * left in the state. A last test goes the opposite way and turns edited caption text back into
 * model values.
 */
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace quorvel::testing {
namespace {

// The edit callback runs last, so a case can override any of the base values, including the 3
// second duration that several expectations build on.
SegmentModel segmentWith(AssetModelType type, const std::function<void(SegmentModel &)> &edit)
{
    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.type = type;
    fields.trackName = QStringLiteral("Track");
    fields.duration = 3;
    edit(fields);
    return fields; // as stored: no text-style defaults filled in, so absent fields stay absent
}

// Words start 0.2 s apart and last 0.15 s, so twelve of them run from 0 to 2.35 s and fit the 3
// second segment. The result depends on the counts alone, so two calls with the same counts give
// the same words; zero gives an empty list.
CaptionTranscriptModel captionOf(int words, int effects = 0)
{
    CaptionTranscriptModel caption;
    for (int i = 0; i < words; ++i)
        caption.words.append({QStringLiteral("w%1").arg(i), i * 0.2, i * 0.2 + 0.15, std::nullopt, std::nullopt});
    // The effects are identical on purpose: three of them are expected to collapse into one effect
    // group in the state.
    for (int i = 0; i < effects; ++i)
        caption.effects.append({QStringLiteral("pulse_on_hit"), std::nullopt});
    // Has more than two decimals so that the rounding to "0.93" can be seen.
    caption.languageProbability = 0.93456;
    return caption;
}

TEST(InspectorStateDerivationTest, DefaultsAndClampsOfANewInspector)
{
    EditorStore store;
    struct Case {
        const char *name;
        AssetModelType type;
        std::function<void(SegmentModel &)> edit;
        std::function<void(const SegmentInspectorState &)> check;
    };
    // In the first case 2.000003 is the source start 2 plus the duration 3 times 0.000001, so a
    // speed of 0 counts as one millionth instead of giving an empty clip. The crop cases bracket
    // the tolerance for a full frame: an edge 0.00005 off still counts as full, 0.0002 off does
    // not. The stored edge itself is kept unrounded in the state either way.
    const Case cases[] = {
        {"clip end without source end at speed 0", AssetModelType::video,
         [](SegmentModel &s) { s.sourceStart = 2; s.duration = 3; s.speed = 0; },
         [](const SegmentInspectorState &st) { EXPECT_DOUBLE_EQ(st.clipEnd, 2.000003); }},
        {"crop 0.00005 off the edge is the full frame", AssetModelType::video,
         [](SegmentModel &s) { s.cropRect = SegmentCropRect{0.00005, 0, 1, 0.99995}; },
         [](const SegmentInspectorState &st) { EXPECT_FALSE(st.cropEnabled); EXPECT_DOUBLE_EQ(st.cropMinX, 0.00005); }},
        {"crop 0.0002 off the edge crops", AssetModelType::video,
         [](SegmentModel &s) { s.cropRect = SegmentCropRect{0.0002, 0, 1, 1}; },
         [](const SegmentInspectorState &st) { EXPECT_TRUE(st.cropEnabled); }},
        {"no crop", AssetModelType::image, [](SegmentModel &) {},
         [](const SegmentInspectorState &st) { EXPECT_FALSE(st.cropEnabled); EXPECT_DOUBLE_EQ(st.cropMaxY, 1); }},
        {"font size 0.5 shows 1", AssetModelType::text, [](SegmentModel &s) { s.fontSize = 0.5; },
         [](const SegmentInspectorState &st) { EXPECT_DOUBLE_EQ(st.fontSize, 1); }},
        {"absent font size shows 54", AssetModelType::text, [](SegmentModel &) {},
         [](const SegmentInspectorState &st) { EXPECT_DOUBLE_EQ(st.fontSize, 54); EXPECT_EQ(st.fontColorHex, "#FFFFFF"); }},
        {"glow 1.5 and radius -3", AssetModelType::text, [](SegmentModel &s) { s.glowAlpha = 1.5; s.glowRadius = -3; },
         [](const SegmentInspectorState &st) { EXPECT_DOUBLE_EQ(st.glowAlpha, 1); EXPECT_DOUBLE_EQ(st.glowRadius, 0); }},
        {"glow -0.2", AssetModelType::text, [](SegmentModel &s) { s.glowAlpha = -0.2; },
         [](const SegmentInspectorState &st) { EXPECT_DOUBLE_EQ(st.glowAlpha, 0); }},
        {"background colour zz kept as text, shown black", AssetModelType::text,
         [](SegmentModel &s) { s.backgroundColorHex = QStringLiteral("zz"); },
         [](const SegmentInspectorState &st) {
             EXPECT_EQ(st.backgroundColorHex, QStringLiteral("zz"));
             EXPECT_EQ(st.backgroundColor, QColor(Qt::black));
         }},
        {"border and glow colours follow the font colour", AssetModelType::text,
         [](SegmentModel &s) { s.fontColorHex = QStringLiteral("#FF0000"); },
         [](const SegmentInspectorState &st) {
             EXPECT_EQ(st.borderColorHex, QStringLiteral("#FF0000"));
             EXPECT_EQ(st.glowColor, QColor(255, 0, 0));
         }},
        {"native fit remembers fill", AssetModelType::video, [](SegmentModel &s) { s.fitMode = VideoFitMode::native; },
         [](const SegmentInspectorState &st) {
             EXPECT_EQ(st.previousNonNativeFitMode, VideoFitMode::fill);
             EXPECT_EQ(st.layoutPresetSelection, VideoLayoutPreset::full);
             // With nothing earlier to remember, this starts as the full preset in spite of the
             // field's name, so code that restores it must cope with full.
             EXPECT_EQ(st.previousNonFullLayoutPreset, VideoLayoutPreset::full);
         }},
        {"zoom rectangle enables zoom", AssetModelType::video, [](SegmentModel &s) { s.zoomRectEnd = SegmentCropRect{0, 0, 0.5, 0.5}; },
         [](const SegmentInspectorState &st) { EXPECT_TRUE(st.zoomEnabled); EXPECT_TRUE(st.zoomPanUsesExplicitRectMode); }},
        {"transition defaults", AssetModelType::video, [](SegmentModel &) {},
         [](const SegmentInspectorState &st) {
             EXPECT_FALSE(st.transitionEnabled);
             // Name and duration are filled in even while the transition is off, so switching it
             // on has values to start from.
             EXPECT_EQ(st.transitionName, QStringLiteral("Dissolve"));
             EXPECT_DOUBLE_EQ(st.transitionDuration, 0.5);
         }},
        {"caption with words but no groups gets the default groups", AssetModelType::caption,
         [](SegmentModel &s) { s.caption = captionOf(12); },
         [](const SegmentInspectorState &st) {
             // The expected groups come from defaultGroups itself, so this proves that the state
             // uses them, not how the words are divided.
             const QList<CaptionRenderGroupModel> defaults = CaptionRenderGroupModel::defaultGroups(captionOf(12).words);
             ASSERT_EQ(st.captionRenderGroups.size(), defaults.size());
             // Without this, two empty lists would pass the loop below without comparing anything.
             ASSERT_FALSE(defaults.isEmpty());
             for (qsizetype i = 0; i < defaults.size(); ++i) {
                 EXPECT_EQ(st.captionRenderGroups[i].startWordIndex, defaults[i].startWordIndex);
                 EXPECT_EQ(st.captionRenderGroups[i].endWordIndex, defaults[i].endWordIndex);
             }
             EXPECT_EQ(st.text, QStringLiteral("w0 w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11"));
             // The draft starts as a copy of the joined words, so an untouched draft shows no
             // difference from the text.
             EXPECT_EQ(st.captionWordsTextDraft, st.text);
             EXPECT_EQ(st.captionLanguageProbabilityText, QStringLiteral("0.93")) << "two decimals in a new inspector";
         }},
        {"caption without words has no groups", AssetModelType::caption, [](SegmentModel &s) { s.caption = captionOf(0); },
         [](const SegmentInspectorState &st) { EXPECT_TRUE(st.captionRenderGroups.isEmpty()); }},
        {"caption with three effects has one effect editor", AssetModelType::caption,
         [](SegmentModel &s) { s.caption = captionOf(3, 3); },
         [](const SegmentInspectorState &st) { EXPECT_EQ(st.captionEffectGroups.size(), 1); }},
        {"no volume is full volume", AssetModelType::audio, [](SegmentModel &) {},
         [](const SegmentInspectorState &st) { EXPECT_DOUBLE_EQ(st.segmentVolume, 1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case builds its own segment and state; the store is shared and stays empty.
        c.check(SegmentInspectorState::make(segmentWith(c.type, c.edit), store));
    }
}

// Follows one video state and one caption state through successive refreshes. Before each refresh
// the test alters the state, the segment or both, so the outcome shows which side wins for each
// field.
TEST(InspectorStateDerivationTest, RefreshKeepsWhatTheUserChoseUnlessTheSegmentChangedIt)
{
    EditorStore store;
    SegmentModel video = segmentWith(AssetModelType::video, [](SegmentModel &s) { s.cropRect = SegmentCropRect{0.1, 0, 1, 1}; });
    SegmentInspectorState state = SegmentInspectorState::make(video, store);
    // Crop has to start switched on, or the later false could not be told from the initial value.
    ASSERT_TRUE(state.cropEnabled);
    state.cropEnabled = false; // the user switched crop off
    // Gives the refresh something to bring in while the crop rectangle stays equal to the one
    // already applied.
    video.transform.scaleX = 2;
    state.applyStoreSegment(video, store);
    EXPECT_FALSE(state.cropEnabled) << "the same rectangle again keeps the user's switch";
    // Proves that the refresh did run and did not skip the segment altogether.
    EXPECT_DOUBLE_EQ(state.scale, 2);

    video.cropRect.reset();
    // Set back to true so that the false below can come from the refresh alone, not from the
    // earlier switch.
    state.cropEnabled = true;
    state.applyStoreSegment(video, store);
    EXPECT_FALSE(state.cropEnabled) << "a removed rectangle switches crop off";
    // The edge stood at 0.1, so removing the rectangle must also return the edges to the full
    // frame.
    EXPECT_DOUBLE_EQ(state.cropMinX, 0);
    EXPECT_DOUBLE_EQ(state.cropMaxX, 1);

    // Clip-effect rows keep their identity across a refresh that changed another effect.
    ClipEffectModel pulse{QUuid::createUuid(), ClipEffectType::pulse, 0, 0.45, {ClipEffectType::pulse, 0.5}};
    video.clipEffects = {pulse};
    state.applyStoreSegment(video, store);
    // The row's own id is remembered, not the effect's. QList::value gives a default row if the
    // list is empty, where indexing would be invalid.
    const QUuid row = state.clipEffectEditors.value(0).id;
    // Appended after the pulse, which therefore stays at index 0, where its row id is compared.
    video.clipEffects.append({QUuid::createUuid(), ClipEffectType::flash, 1, 0.16, {ClipEffectType::flash, 0.5}});
    state.applyStoreSegment(video, store);
    ASSERT_EQ(state.clipEffectEditors.size(), 2);
    EXPECT_EQ(state.clipEffectEditors[0].id, row);

    SegmentModel caption = segmentWith(AssetModelType::caption, [](SegmentModel &s) { s.caption = captionOf(4); });
    SegmentInspectorState captionState = SegmentInspectorState::make(caption, store);
    captionState.showWordsAndTimingModal = true;
    // Stands for a height the user dragged to; the refresh with the changed caption is expected to
    // return it to 28.
    captionState.textEditorHeight = 90;
    const QList<CaptionWordEditor> words = captionState.captionWords;
    // Words and font size change in the same segment, to show that the open sheet holds back the
    // words but not the rest of the refresh.
    caption.caption = captionOf(6);
    caption.fontSize = 30;
    captionState.applyStoreSegment(caption, store);
    EXPECT_EQ(captionState.captionWords, words) << "the open sheet keeps its words";
    EXPECT_DOUBLE_EQ(captionState.fontSize, 30) << "the text style still follows";
    EXPECT_DOUBLE_EQ(captionState.textEditorHeight, 28);
    captionState.showWordsAndTimingModal = false;
    // The same segment is applied a second time. It must now deliver the six words held back
    // before, so a refresh may not be skipped just because the segment equals the last one.
    captionState.applyStoreSegment(caption, store);
    EXPECT_EQ(captionState.captionWords.size(), 6);
}

// Runs typed speaker and confidence text through CaptionWordEditor::model. Text that cannot be
// read as a whole gives an absent value, not zero and not the number at its start.
TEST(InspectorStateDerivationTest, CaptionWordEditorsReadBackTheirSpeakersAndConfidences)
{
    struct Case {
        QString speaker, confidence;
        std::optional<qint64> expectedSpeaker;
        std::optional<double> expectedConfidence;
    };
    // The confidence reads as the C library reads a whole number text: "nan" and a value beyond
    // the range ("1e400", infinity) read too.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Leading space and trailing letters spoil a confidence, while a plus sign is accepted for a
    // speaker. The twenty-digit speaker exceeds the qint64 maximum of 9223372036854775807 and is
    // dropped, whereas 1e400 exceeds the double range and is kept as infinity.
    const Case cases[] = {{"2", "0.93", 2, 0.93},
                          {"", " 0.9", std::nullopt, std::nullopt},
                          {"x", "0.9x", std::nullopt, std::nullopt},
                          {"+3", "nan", 3, nan},
                          {"99999999999999999999", "1e400", std::nullopt, std::numeric_limits<double>::infinity()}};
    for (const Case &c : cases) {
        SCOPED_TRACE((c.speaker + QLatin1Char('|') + c.confidence).toStdString());
        const CaptionWordModel word = CaptionWordEditor{QUuid::createUuid(), "hi", 1, 2, c.speaker, c.confidence}.model();
        EXPECT_EQ(word.speaker, c.expectedSpeaker);
        // NaN is unequal to itself, so a plain comparison would fail even when the value is right.
        // Infinity does equal itself and takes the other branch.
        if (c.expectedConfidence && std::isnan(*c.expectedConfidence))
            EXPECT_TRUE(word.confidence && std::isnan(*word.confidence));
        else
            EXPECT_EQ(word.confidence, c.expectedConfidence);
        EXPECT_EQ(word.text, QStringLiteral("hi"));
    }
}

} // namespace
} // namespace quorvel::testing
