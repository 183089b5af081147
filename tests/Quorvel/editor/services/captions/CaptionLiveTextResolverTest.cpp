/*
 * Checks which words, highlight, alignment and effects a caption segment shows as live text at a
 * timeline instant, and which text style it falls back to. liveCaption builds the segments, and
 * the resolver is a pure query here: a segment and a time go in, and a snapshot or nothing comes
 * out. Word times count from the segment's start while resolve takes timeline time, so with the
 * default start of 10 s an instant of 10.2 falls at 0.2 s in the words. The last test leaves time
 * aside and looks at how missing and out-of-range style values are settled.
 */
#include "Quorvel/editor/services/captions/CaptionLiveTextResolver.h"

#include "shared/timeline-model/SegmentModel.h"
#include "tests/Quorvel/editor/services/captions/CaptionsTestSupport.h"
#include "tests/testkit/LoggedText.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Resolver = std::optional<CaptionLiveTextSnapshot>;

// Both times are seconds from the start of the segment, not of the timeline.
struct WordSpan {
    const char *text;
    double start;
    double end;
};

// A caption segment at 10 s lasting 2 s, its words and its groups (first and last word, alignment).
SegmentModel liveCaption(const QList<WordSpan> &words, const QList<std::tuple<qint64, qint64, CaptionRenderGroupAlignment>> &groups,
                         const QList<CaptionEffectPreset> &effects = {}, double targetStart = 10)
{
    CaptionTranscriptModel caption;
    for (const WordSpan &word : words)
        caption.words.append({QString::fromUtf8(word.text), word.start, word.end, std::nullopt, std::nullopt});
    // Group bounds are inclusive indices into the caption's word list, so {0, 1} covers two words
    // and {2, 2} one.
    for (const auto &[first, last, alignment] : groups)
        caption.renderGroups.append({QUuid::createUuid(), first, last, alignment});
    caption.effects = effects;
    SegmentModel segment;
    segment.id = QUuid::createUuid();
    segment.type = AssetModelType::caption;
    segment.targetStart = targetStart;
    segment.duration = 2;
    segment.caption = caption;
    return segment;
}

// The tests lean on these times: "one" and "two" share the instant 0.4, and nothing is spoken from
// 0.8 to 1.0.
const QList<WordSpan> threeWords{{"one", 0.0, 0.4}, {"two", 0.4, 0.8}, {"three", 1.0, 1.4}};

TEST(CaptionLiveTextResolverTest, WhenThereIsNothingToDraw)
{
    SegmentModel plain = liveCaption(threeWords, {});
    plain.caption.reset();
    const SegmentModel wordsOnly = liveCaption(threeWords, {});
    const SegmentModel grouped = liveCaption(threeWords, {{0, 1, CaptionRenderGroupAlignment::center}, {2, 2, CaptionRenderGroupAlignment::left}});
    // Without a caption, or with words but neither groups nor effects, there is no snapshot at
    // all. The grouped segment spans 10 to 12 s, so 9.99 and 12.01 fall outside it, while 10.9 is
    // 0.9 s in, between the first group's end at 0.8 and the second's start at 1.0.
    const std::pair<const SegmentModel *, double> cases[] = {
        {&plain, 10.2}, {&wordsOnly, 10.2}, {&grouped, 9.99}, {&grouped, 12.01}, {&grouped, 10.9},
    };
    for (const auto &[segment, time] : cases)
        EXPECT_FALSE(CaptionLiveTextResolver::resolve(*segment, time)) << time;
}

TEST(CaptionLiveTextResolverTest, TheWindowTheSpokenWordsAndTheActiveOne)
{
    const SegmentModel segment =
        liveCaption(threeWords, {{0, 1, CaptionRenderGroupAlignment::center}, {2, 2, CaptionRenderGroupAlignment::right}},
                    {{QStringLiteral("pulse_on_hit"), QStringLiteral("#00FF00")}});
    // At 0.2 s the first group is up, and its two words make the text; "one" (0.0 to 0.4) is being
    // spoken.
    const Resolver first = CaptionLiveTextResolver::resolve(segment, 10.2);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, QStringLiteral("one two"));
    EXPECT_EQ(first->visibleWordOriginalIndices, (QList<qsizetype>{0, 1}));
    EXPECT_EQ(first->visibleWords.size(), 2);
    EXPECT_EQ(first->highlightedWordOffsets, (QSet<qsizetype>{0}));
    EXPECT_EQ(first->activeWordIndex, 0);
    EXPECT_NEAR(first->relativeTime, 0.2, 1e-12);
    EXPECT_EQ(first->textAlignment, SegmentTextAlignment::center);
    ASSERT_EQ(first->compiledPresets.size(), 1);
    EXPECT_EQ(first->compiledPresets[0].preset, QStringLiteral("pulse_on_hit"));

    SegmentModel atZero = segment;
    atZero.targetStart = 0; // the shared instant exactly, without the subtraction's rounding
    // Here 0.4 is both the end of "one" and the start of "two"; word bounds are inclusive at both
    // ends, so both are highlighted.
    const Resolver boundary = CaptionLiveTextResolver::resolve(atZero, 0.4);
    ASSERT_TRUE(boundary);
    EXPECT_EQ(boundary->highlightedWordOffsets, (QSet<qsizetype>{0, 1})) << "both words hold the instant";
    EXPECT_EQ(boundary->activeWordIndex, 0) << "the earlier one is active";

    // At 0.805 s the group's end at 0.8 has passed by 0.005 s, so the group stays visible. The
    // tolerance keeps the text up but does not stretch the words: none is highlighted or active.
    const Resolver justAfter = CaptionLiveTextResolver::resolve(segment, 10.805);
    ASSERT_TRUE(justAfter) << "within the 0.01 s tolerance";
    EXPECT_EQ(justAfter->visibleWordOriginalIndices, (QList<qsizetype>{0, 1}));
    EXPECT_TRUE(justAfter->highlightedWordOffsets.isEmpty());
    EXPECT_FALSE(justAfter->activeWordIndex);

    const Resolver last = CaptionLiveTextResolver::resolve(segment, 11.2);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text, QStringLiteral("three"));
    EXPECT_EQ(last->textAlignment, SegmentTextAlignment::right);
    // The active index counts in the caption's whole word list: it is 2 although this snapshot
    // shows a single word.
    EXPECT_EQ(last->activeWordIndex, 2);
}

TEST(CaptionLiveTextResolverTest, TouchingGroupsAndCaptionsWithEffectsAlone)
{
    // Both groups hold 0.5 s, one by its end and one by its start. The second starts right there
    // and the first 0.5 s earlier, so the second is shown.
    const SegmentModel touching = liveCaption({{"a", 0.0, 0.5}, {"b", 0.5, 1.0}},
                                              {{0, 0, CaptionRenderGroupAlignment::left}, {1, 1, CaptionRenderGroupAlignment::right}});
    const Resolver atTheSeam = CaptionLiveTextResolver::resolve(touching, 10.5); // 0.5 exactly: 10.5 is a binary fraction
    ASSERT_TRUE(atTheSeam);
    EXPECT_EQ(atTheSeam->visibleWordOriginalIndices, (QList<qsizetype>{1})) << "the nearer start wins";

    // With effects but no groups, all words show together from the first word's start (0.2) to the
    // last one's end (1.4), widened by the tolerance. So 0.18 is too early and 1.42 too late,
    // while 0.195 and 1.405 still count.
    const SegmentModel effectsOnly =
        liveCaption({{"a", 0.2, 0.6}, {"b", 0.6, 1.0}, {"c", 1.0, 1.4}}, {}, {{QStringLiteral("ghost_in"), std::nullopt}});
    EXPECT_FALSE(CaptionLiveTextResolver::resolve(effectsOnly, 10.18));
    for (double time : {10.195, 10.7, 11.405}) {
        const Resolver snapshot = CaptionLiveTextResolver::resolve(effectsOnly, time);
        ASSERT_TRUE(snapshot) << time;
        EXPECT_EQ(snapshot->visibleWordOriginalIndices, (QList<qsizetype>{0, 1, 2}));
    }
    EXPECT_FALSE(CaptionLiveTextResolver::resolve(effectsOnly, 11.42));

    const SegmentModel broken = liveCaption(threeWords, {{0, 2, CaptionRenderGroupAlignment::center}}, {{QStringLiteral("sparkle"), std::nullopt}});
    const Resolver withoutEffects = CaptionLiveTextResolver::resolve(broken, 10.2);
    ASSERT_TRUE(withoutEffects) << "an effect that does not compile leaves the text on screen";
    EXPECT_TRUE(withoutEffects->compiledPresets.isEmpty());
}

TEST(CaptionLiveTextResolverTest, TheLiveBaseStyle)
{
    // No style field is set at this point, so these are the defaults: the background has a colour
    // but alpha 0, and there is no border colour.
    SegmentModel segment = liveCaption(threeWords, {{0, 2, CaptionRenderGroupAlignment::center}});
    TextStyle style = CaptionLiveTextResolver::baseStyle(segment);
    EXPECT_EQ(style.fontSize, 54);
    EXPECT_EQ(style.fontColor, (RGBAColor{1, 1, 1, 1}));
    EXPECT_EQ(style.backgroundColor, (RGBAColor{0, 0, 0, 1}));
    EXPECT_EQ(style.backgroundAlpha, 0);
    EXPECT_FALSE(style.borderColor);

    // Out-of-range numbers are clamped: size 0.5 becomes 1 and background alpha 1.5 becomes 1. Bad
    // colours differ by use: the font falls back to white, the background loses its colour. Border
    // alpha 0 drops the border colour but keeps the width.
    segment.fontSize = 0.5;
    segment.fontColorHex = QStringLiteral("#GG0000");
    segment.borderWidth = 2;
    segment.borderAlpha = 0;
    segment.backgroundAlpha = 1.5;
    segment.backgroundColorHex = QStringLiteral("nope");
    style = CaptionLiveTextResolver::baseStyle(segment);
    EXPECT_EQ(style.fontSize, 1);
    EXPECT_EQ(style.fontColor, (RGBAColor{1, 1, 1, 1}));
    EXPECT_FALSE(style.borderColor);
    EXPECT_EQ(style.borderWidth, 2);
    EXPECT_EQ(style.borderAlpha, 0);
    EXPECT_FALSE(style.backgroundColor);
    EXPECT_EQ(style.backgroundAlpha, 1);
    EXPECT_EQ(style.fontAlpha, 1);
    EXPECT_TRUE(quorvel::testing::loggedText().contains(QStringLiteral("Failed to parse RGBAColor from hex '#GG0000': ")));
}

} // namespace
} // namespace quorvel
