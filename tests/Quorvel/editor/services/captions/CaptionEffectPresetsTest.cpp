/*
 * Compiles caption effect presets by name and checks the text style that each gives a word at a
 * chosen time. The tests build a preset list, take the compiled entries and call their style
 * function with a base style, the word's start and end, and the time to draw. The two helpers
 * supply a fixed base style and a single compiled preset. Later tests cover which entries a list
 * keeps, how change colours are read, and the error and log line left when one bad entry stops the
 * compile.
 */
#include "Quorvel/editor/services/captions/CaptionEffectPresets.h"

#include "tests/Quorvel/editor/services/captions/CaptionsTestSupport.h"
#include "tests/shared/timeline-model/ColorTextCases.h"
#include "tests/testkit/LoggedText.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// The base style whose values the expected numbers build on. Opacity sits at 0.5, midway, so that
// a fade up to 1 and a fade down to 0 both show. The border width is set so that a test can see a
// field the effects leave alone come through unchanged.
TextStyle whiteWord()
{
    TextStyle style;
    style.fontSize = 40;
    style.fontColor = RGBAColor{1, 1, 1, 1};
    style.fontAlpha = 0.5;
    style.borderWidth = 3;
    return style;
}

// Passing std::nullopt compiles the preset without a change colour; leaving the argument out gives
// red.
CompiledCaptionEffectPreset compiledOne(const QString &name, std::optional<QString> color = QStringLiteral("#FF0000"))
{
    const QList<CompiledCaptionEffectPreset> list = CaptionEffectPresets::compileList(QList<CaptionEffectPreset>{{name, color}});
    // A fatal ASSERT cannot be used in a function that returns a value, so the size check only
    // records a failure. value(0) then yields a default entry for an empty list, where operator[]
    // would be out of range.
    EXPECT_EQ(list.size(), 1);
    return list.value(0);
}

TEST(CaptionEffectPresetsTest, EachPresetAtTheWordsStartMiddleAndEnd)
{
    // A word from 1 s to 3 s; white text at half opacity, size 40; the change colour red.
    struct Row {
        const char *name;
        QString preset;
        double time;
        double fontSize;
        double fontAlpha;
        RGBAColor color;
    };
    const RGBAColor white{1, 1, 1, 1};
    const RGBAColor red{1, 0, 0, 1};
    // Worked numbers: at 1.2 s the word is (1.2 - 1) / (3 - 1) = 10 % through, and the pulse is
    // already three quarters done. Its size is 40 * (1 + 0.35 * 0.75) = 50.5, and green and blue
    // have dropped from 1 to 0.25. Ghost in climbs from the style's own 0.5 to 1, so three
    // quarters gives 0.875. Ghost out holds 0.5 at half way and is a quarter down at 87.5 %, which
    // leaves 0.375. Times past the word's end keep the final look.
    const Row rows[] = {
        {"karaoke at the start", QStringLiteral("karaoke_highlight"), 1, 40, 0.5, white},
        {"karaoke half way", QStringLiteral("karaoke_highlight"), 2, 40, 0.5, RGBAColor{1, 0.5, 0.5, 1}},
        {"karaoke at the end", QStringLiteral("karaoke_highlight"), 3, 40, 0.5, red},
        {"pulse at the start", QStringLiteral("pulse_on_hit"), 1, 40, 0.5, white},
        {"pulse at 10 %", QStringLiteral("pulse_on_hit"), 1.2, 40 * 1.2625, 0.5, RGBAColor{1, 0.25, 0.25, 1}},
        {"pulse half way", QStringLiteral("pulse_on_hit"), 2, 40 * 1.35, 0.5, red},
        {"pulse after the word", QStringLiteral("pulse_on_hit"), 9, 40 * 1.35, 0.5, red},
        {"ghost in at the start", QStringLiteral("ghost_in"), 1, 40, 0.5, white},
        {"ghost in at 12.5 %", QStringLiteral("ghost_in"), 1.25, 40, 0.5 + 0.75 * 0.5, RGBAColor{1, 0.25, 0.25, 1}},
        {"ghost in at the end", QStringLiteral("ghost_in"), 3, 40, 1, red},
        {"ghost out half way", QStringLiteral("ghost_out"), 2, 40, 0.5, white},
        {"ghost out at 87.5 %", QStringLiteral("ghost_out"), 2.75, 40, 0.5 * 0.75, RGBAColor{1, 0.75, 0.75, 1}},
        {"ghost out after the word", QStringLiteral("ghost_out"), 4, 40, 0, red},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const TextStyle styled = compiledOne(row.preset).styleFunction(whiteWord(), 1, 3, row.time);
        // Compared with a tolerance because progress comes from times such as 1.2 that have no
        // exact binary form.
        EXPECT_NEAR(styled.fontSize, row.fontSize, 1e-9);
        EXPECT_NEAR(styled.fontAlpha, row.fontAlpha, 1e-9);
        EXPECT_NEAR(styled.fontColor.red, row.color.red, 1e-9);
        EXPECT_NEAR(styled.fontColor.green, row.color.green, 1e-9);
        EXPECT_NEAR(styled.fontColor.blue, row.color.blue, 1e-9);
        EXPECT_EQ(styled.borderWidth, 3) << "only colour, size and alpha change";
    }
}

TEST(CaptionEffectPresetsTest, WithoutAChangeColourOnlyTheNonColourPartAnimates)
{
    const TextStyle base = whiteWord();
    // The times take in one before the word and one after it, so the colour must hold outside the
    // word as well as within it.
    for (double time : {0.0, 1.0, 2.0, 3.0, 5.0}) {
        const TextStyle karaoke = compiledOne(QStringLiteral("karaoke_highlight"), std::nullopt).styleFunction(base, 1, 3, time);
        EXPECT_EQ(karaoke.fontColor, base.fontColor);
        EXPECT_EQ(karaoke.fontSize, base.fontSize);
        const TextStyle pulse = compiledOne(QStringLiteral("pulse_on_hit"), std::nullopt).styleFunction(base, 1, 3, time);
        EXPECT_EQ(pulse.fontColor, base.fontColor);
        // Only the ceiling is checked here, 40 * 1.35 = 54; the table in the test above pins the
        // exact sizes.
        EXPECT_LE(pulse.fontSize, base.fontSize * 1.35);
    }
    // A word of no length: up to its instant nothing has begun, after it everything is done.
    const CompiledCaptionEffectPreset ghostIn = compiledOne(QStringLiteral("ghost_in"), std::nullopt);
    // Start and end are equal, so dividing by the length would be a division by zero. Progress has
    // to jump from 0 to 1 instead: at 2 the opacity is still the style's 0.5, and at 2.001 it is
    // 1.
    EXPECT_EQ(ghostIn.styleFunction(base, 2, 2, 2).fontAlpha, 0.5);
    EXPECT_EQ(ghostIn.styleFunction(base, 2, 2, 2.001).fontAlpha, 1);
    EXPECT_EQ(CaptionEffectPresets::wordProgress(2, 2, 2), 0);
    EXPECT_EQ(CaptionEffectPresets::wordProgress(2, 2, 2.001), 1);
}

TEST(CaptionEffectPresetsTest, NamesAreTrimmedAndMatchedInAnyCaseAndBlankOnesLeftOut)
{
    // Two of the four entries survive. A blank name is dropped before its colour is read;
    // otherwise the last entry's text would fail to parse and stop the list.
    const QList<CompiledCaptionEffectPreset> compiled = CaptionEffectPresets::compileList(QList<CaptionEffectPreset>{
        {QStringLiteral("ghost_in"), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("  Pulse_On_HIT \n"), QStringLiteral(" #F00 ")},
        {QString(), QStringLiteral("not looked at")},
    });
    // Fatal, because the lines below index both entries.
    ASSERT_EQ(compiled.size(), 2);
    EXPECT_EQ(compiled[0].preset, QStringLiteral("ghost_in"));
    EXPECT_EQ(compiled[0].zIndex, 10);
    EXPECT_FALSE(compiled[0].maxScaleMultiplier);
    // Trimming changes the stored name but its letter case stays as written; only the lookup
    // ignores case.
    EXPECT_EQ(compiled[1].preset, QStringLiteral("Pulse_On_HIT"));
    // The colour text is kept untrimmed, although the same text was accepted as a colour when
    // compiled.
    EXPECT_EQ(compiled[1].onChangeColor, QStringLiteral(" #F00 "));
    EXPECT_EQ(compiled[1].zIndex, 12);
    EXPECT_EQ(compiled[1].maxScaleMultiplier, 1.35);
    // No list at all and an empty list both give an empty result, not an error.
    EXPECT_TRUE(CaptionEffectPresets::compileList(std::nullopt).isEmpty());
    EXPECT_TRUE(CaptionEffectPresets::compileList(QList<CaptionEffectPreset>{}).isEmpty());
}

TEST(CaptionEffectPresetsTest, ColoursThatParseAndTheFailuresThatStopTheWholeList)
{
    // The change colour is read as every colour text of a project is: each form of the one
    // reader's table is the colour it names there, its opacity with it.
    for (const quorvel::testing::ColorTextCase &c : quorvel::testing::colorTextCases) {
        // Table entries without a colour are texts that must not parse, so there is nothing to
        // compare them with.
        if (!c.colour)
            continue;
        SCOPED_TRACE(c.name);
        // The word runs from 0 to 1 and is drawn at 5, so progress is at its full 1 and the font
        // colour is the change colour itself, with nothing of the white left in it.
        const TextStyle styled = compiledOne(QStringLiteral("karaoke_highlight"), c.text).styleFunction(whiteWord(), 0, 1, 5);
        // The table holds 0 to 255 channels and the style 0 to 1, hence the division. The colour's
        // opacity ends up in the font colour's own alpha, not in fontAlpha.
        EXPECT_EQ(styled.fontColor, RGBAColor::make(c.colour->red() / 255.0, c.colour->green() / 255.0, c.colour->blue() / 255.0,
                                                    c.colour->alpha() / 255.0));
    }
    for (const char *red : {"Red", "RED", "  #FF0000\n"}) {
        const TextStyle styled = compiledOne(QStringLiteral("karaoke_highlight"), QString::fromUtf8(red)).styleFunction(whiteWord(), 0, 1, 5);
        EXPECT_EQ(styled.fontColor, (RGBAColor{1, 0, 0, 1})) << red;
    }
    struct Row {
        const char *name;
        CaptionEffectPreset entry;
        CaptionEffectPresetError::Case expected;
        // An empty description or log line means that the row does not check it.
        QString description;
        QString logLine;
    };
    // The first row has both a bad name and a bad colour and must report the name, which fixes the
    // order of the two checks. A colour that is present but empty is an error, unlike
    // std::nullopt, which means no change colour.
    const Row rows[] = {
        {"an unknown name, its colour never read", {QStringLiteral(" Sparkle "), QStringLiteral("nonsense")},
         CaptionEffectPresetError::Case::unknownPreset, QStringLiteral("Unknown caption effect preset 'Sparkle'"),
         QStringLiteral("❌ FATAL: Unknown caption effect preset 'Sparkle'. Valid presets: karaoke_highlight, pulse_on_hit, "
                        "ghost_in, ghost_out")},
        {"a 0x prefix", {QStringLiteral("ghost_out"), QStringLiteral("0xFF0000")}, CaptionEffectPresetError::Case::invalidColor,
         QStringLiteral("Invalid text color hex '0xFF0000' in caption effect"),
         QStringLiteral("❌ FATAL: Failed to parse text color hex '0xFF0000' in caption effect: ")},
        {"an empty colour", {QStringLiteral("ghost_out"), QString()}, CaptionEffectPresetError::Case::invalidColor,
         QStringLiteral("Invalid text color hex '' in caption effect"), {}},
        {"a spelling FFmpeg lacks", {QStringLiteral("ghost_out"), QStringLiteral("grey")}, CaptionEffectPresetError::Case::invalidColor, {}, {}},
        {"four digits", {QStringLiteral("karaoke_highlight"), QStringLiteral("#f00f")}, CaptionEffectPresetError::Case::invalidColor, {}, {}},
        {"a hash after the digits", {QStringLiteral("karaoke_highlight"), QStringLiteral("abc#")}, CaptionEffectPresetError::Case::invalidColor,
         QStringLiteral("Invalid text color hex 'abc#' in caption effect"),
         QStringLiteral("❌ FATAL: Failed to parse text color hex 'abc#' in caption effect: Invalid color: abc#")},
        {"an opacity past 1", {QStringLiteral("pulse_on_hit"), QStringLiteral("red@1.5")}, CaptionEffectPresetError::Case::invalidColor,
         QStringLiteral("Invalid text color hex 'red@1.5' in caption effect"), {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        try {
            // A valid entry goes first, to show that a later bad one makes the whole call throw
            // and no partial list is returned.
            CaptionEffectPresets::shared().compile(QList<CaptionEffectPreset>{{QStringLiteral("ghost_in"), std::nullopt}, row.entry});
            ADD_FAILURE() << "compiled";
        } catch (const CaptionEffectPresetError &error) {
            EXPECT_EQ(error.errorCase(), row.expected);
            if (!row.description.isEmpty()) {
                EXPECT_EQ(error.description(), row.description);
            }
        }
        if (!row.logLine.isEmpty()) {
            // A substring match, so a row may give only the beginning of a line and leave the
            // parser's reason open.
            EXPECT_TRUE(quorvel::testing::loggedText().contains(row.logLine));
        }
    }
}

} // namespace
} // namespace quorvel
