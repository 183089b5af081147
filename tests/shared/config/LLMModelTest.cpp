/*
 * Pins the catalogue of language models: their identifiers, display texts, reasoning effort rules
 * and picker lists. The raw value is the identity that must survive a round trip through
 * fromRawValue, whereas display names may repeat. The tests share no state and can run in any
 * order.
 */
#include "shared/config/LLMModel.h"
#include "tests/shared/config/QtPrinters.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace quorvel;
using FeatureFlags::Developer::LLMModel;

TEST(LLMModel, IdsAreUniqueAndRoundTrip)
{
    // The count and both ends are fixed on purpose: adding a model means changing the two totals
    // in this test, and also an end check if it goes first or last.
    const QList<LLMModel> models = LLMModel::allCases();
    ASSERT_EQ(models.size(), 28);
    EXPECT_EQ(models.first(), LLMModel::claudeOpus);
    EXPECT_EQ(models.last(), LLMModel::inkling1);
    QSet<QString> ids;
    for (const LLMModel model : models) {
        ids.insert(model.rawValue());
        EXPECT_EQ(LLMModel::fromRawValue(model.rawValue()), model) << model.rawValue().toStdString();
    }
    // The set drops duplicates, so two models with the same raw value would leave fewer than 28.
    EXPECT_EQ(ids.size(), 28);
}

// Lookup neither trims nor ignores case, unlike the handling of quick and deep in effort words. An
// unknown text gives nullopt, not a fallback model.
TEST(LLMModel, LookupIsExact)
{
    EXPECT_EQ(LLMModel::fromRawValue("anthropic/claude-opus-5"), LLMModel::claudeOpus5);
    EXPECT_EQ(LLMModel::fromRawValue("Anthropic/Claude-Opus-5"), std::nullopt);
    EXPECT_EQ(LLMModel::fromRawValue(" anthropic/claude-opus-5 "), std::nullopt);
    EXPECT_EQ(LLMModel::fromRawValue(""), std::nullopt);
    EXPECT_EQ(LLMModel::fromRawValue("openrouter/quorvel-auto"), LLMModel::auto_);
}

// Two models may show the same display name, as claudeOpus and claudeOpus5 do, so it cannot serve
// as a key; the closing check confirms that their raw values differ.
TEST(LLMModel, NamesAndLabels)
{
    struct Case { LLMModel model; QString displayName; QString shortLabel; };
    const Case cases[] = {
        {LLMModel::claudeOpus, "Claude Opus", "Claude"},
        {LLMModel::claudeOpus5, "Claude Opus", "Opus"},
        {LLMModel::claudeSonnet, "Claude Sonnet", "Sonnet"},
        {LLMModel::claudeSonnet5, "Claude Sonnet 5", "Sonnet"},
        {LLMModel::gpt55, "GPT-5.5", "ChatGPT"},
        {LLMModel::gpt53Codex, "GPT-5.3-Codex", "GPT-5.3"},
        {LLMModel::quorvelOstrelQwen35A17B, "Qwen 3.5 A17B (Ostrel)", "Q3.5-O"},
        {LLMModel::quorvelVandrel1, "vandrel1", "vandrel1"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.model.displayName(), c.displayName);
        EXPECT_EQ(c.model.shortLabel(), c.shortLabel);
    }
    EXPECT_NE(LLMModel(LLMModel::claudeOpus).rawValue(), LLMModel(LLMModel::claudeOpus5).rawValue());
}

TEST(LLMModel, ModelsWithoutProfile)
{
    QList<LLMModel> without;
    for (const LLMModel model : LLMModel::allCases()) {
        if (!model.reasoningEffortProfile())
            without.append(model);
    }
    // Lists compare in order, so these must follow the order of allCases.
    const QList<LLMModel> expected{LLMModel::cursorComposer, LLMModel::kimiK25, LLMModel::kimiK26, LLMModel::qwen35};
    EXPECT_EQ(without, expected);
    // Without a profile even an ordinary word such as high resolves to nothing.
    EXPECT_EQ(LLMModel(LLMModel::cursorComposer).resolveReasoningEffort(QString("high")), std::nullopt);
}

// A word is trimmed first. Quick and deep are then matched in any case and translated per model;
// another word passes through with its case kept unless the model maps it, as pomrick does with
// low. A missing or blank word gives the model's default, which may be none.
TEST(LLMModel, EffortResolution)
{
    const std::optional<QString> none;
    struct Case { LLMModel model; std::optional<QString> word; std::optional<QString> effort; };
    // For gpt55, the padded DEEP becomes high, while the padded xHigh only loses its surrounding
    // whitespace.
    const Case cases[] = {
        {LLMModel::gemini35Flash, QString("quick"), QString("minimal")},
        {LLMModel::gemini35Flash, none, QString("minimal")},
        {LLMModel::gpt52Codex, none, QString("xhigh")},
        {LLMModel::gpt52Codex, QString(" \n\t"), QString("xhigh")},
        {LLMModel::claudeOpus, none, none},
        {LLMModel::claudeFable, QString(""), none},
        {LLMModel::claudeSonnet5, QString("Deep"), QString("high")},
        {LLMModel::pomrick, QString("deep"), QString("thinking")},
        {LLMModel::pomrick, QString("low"), QString("disable_thinking")},
        {LLMModel::gpt55, QString("Medium"), QString("Medium")},
        {LLMModel::gpt55, QString("  DEEP  "), QString("high")},
        {LLMModel::gpt55, QString(" xHigh\n"), QString("xHigh")},
        {LLMModel::quorvelVandrel2, QString("QUICK"), QString("low")},
        {LLMModel::quorvelVandrel2, none, QString("medium")},
        // Near misses are words of their own and pass through.
        {LLMModel::gpt55, QString("lowest"), QString("lowest")},
        {LLMModel::gpt55, QString("de ep"), QString("de ep")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.model.resolveReasoningEffort(c.word), c.effort)
            << c.model.rawValue().toStdString() << " / " << c.word.value_or("<none>").toStdString();
    }
}

// Each picker starts from a fixed list. The current model is appended if it is eligible and not
// yet listed, so it stays selectable without appearing twice; gpt55 is left out of the Claude Code
// picker.
TEST(LLMModel, Pickers)
{
    using List = QList<LLMModel>;
    const List claudeOnly{LLMModel::claudeFable, LLMModel::claudeOpus5, LLMModel::claudeSonnet5};
    // The streaming operator appends in place, so it works on a copy of the const base list.
    EXPECT_EQ(LLMModel::claudeCodePickerModels(LLMModel::claudeSonnet), List(claudeOnly) << LLMModel::claudeSonnet);
    EXPECT_EQ(LLMModel::claudeCodePickerModels(LLMModel::gpt55), claudeOnly);
    EXPECT_EQ(LLMModel::claudeCodePickerModels(LLMModel::claudeFable), claudeOnly);

    const List openCodeBase{LLMModel::claudeOpus, LLMModel::gpt55, LLMModel::gemini35Flash};
    EXPECT_EQ(LLMModel::openCodePickerModels(LLMModel::gemini35Flash), openCodeBase);
    EXPECT_EQ(LLMModel::openCodePickerModels(LLMModel::claudeFable), List(openCodeBase) << LLMModel::claudeFable);
}
