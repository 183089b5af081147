/*
 * Checks how a slash command travels from user input to agent prompt and back. The table and the
 * picker items are looked at first, then messages are expanded into an instruction block plus the
 * user's own words. The same prompts are then stripped back to the short text shown to the user,
 * so expand and stripSystemInstruction have to agree on tags, line feeds and instruction text. The
 * expected blocks are built from the registry's own definitions, so rewording an instruction
 * leaves most cases valid, apart from the one that pins a length.
 */
#include "shared/workspace/SlashCommandRegistry.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Rebuilds the wrapped instruction from the registered text. The definition is dereferenced
// without a check, so the command passed in has to be registered.
QString block(const QString &command)
{
    return QStringLiteral("<system_instruction>\n") + SlashCommandRegistry::definition(command)->systemInstruction +
           QStringLiteral("\n</system_instruction>");
}

TEST(SlashCommandRegistry, TableAndPickerItems)
{
    const auto &all = SlashCommandRegistry::all();
    // The size is asserted before first(), last() and items[8] are used, since those need a filled
    // list.
    ASSERT_EQ(all.size(), 16);
    EXPECT_EQ(all.first().command, QStringLiteral("/clip"));
    EXPECT_EQ(all.last().command, QStringLiteral("/remember"));
    const auto &items = SlashCommandRegistry::mentionItems();
    ASSERT_EQ(items.size(), 16);
    EXPECT_EQ(items.first().displayName, QStringLiteral("clip"));
    EXPECT_EQ(items.first().iconName, QStringLiteral("scissors"));
    EXPECT_EQ(items[8].iconName, QStringLiteral("paintbrush.fill"));
    // Two separate calls have to give the same id; a list rebuilt with fresh ids on each call
    // would fail here.
    EXPECT_EQ(items.first().id, SlashCommandRegistry::mentionItems().first().id) << "built once";
    EXPECT_EQ(items.first().tintColor, items.last().tintColor);
    EXPECT_EQ(items.first().tintColor, QColor(191, 90, 242)) << "the system purple of the dark appearance";
    EXPECT_EQ(SlashCommandRegistry::iconName(QStringLiteral("/other")), QStringLiteral("command"));
    // QString::size() counts UTF-16 units, so an edit that changes the length of this instruction
    // has to change the number too.
    EXPECT_EQ(SlashCommandRegistry::definition(QStringLiteral("/pdf2video"))->systemInstruction.size(), 2613);
    // Lookup trims and lower-cases its argument. Expansion is stricter about position: "  /clip"
    // with leading spaces is refused in the next test.
    EXPECT_EQ(SlashCommandRegistry::definition(QStringLiteral("  /Remember \n"))->command, QStringLiteral("/remember"));
}

TEST(SlashCommandRegistry, Expansion)
{
    const struct {
        const char *name;
        QString message;
        // No value means that expand has to return nothing for the message.
        std::optional<QString> display;
        QString rest;
    } cases[] = {
        {"capitals and two spaces", QStringLiteral("/CLIP  the best bits"), QStringLiteral("/clip the best bits"),
         QStringLiteral("the best bits")},
        {"bare command", QStringLiteral("/clip"), QStringLiteral("/clip"), QString()},
        {"line break ends the token", QStringLiteral("/clip\nthe rest"), QStringLiteral("/clip the rest"),
         QStringLiteral("the rest")},
        {"unknown command", QStringLiteral("/nope x"), std::nullopt, {}},
        {"without slash", QStringLiteral("clip x"), std::nullopt, {}},
        {"lone slash", QStringLiteral("/"), std::nullopt, {}},
        {"after other words", QStringLiteral("please /clip"), std::nullopt, {}},
        {"leading spaces", QStringLiteral("  /clip"), std::nullopt, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto expansion = SlashCommandRegistry::expand(c.message);
        // Fails the test on a mismatch, so past the check below both optionals hold a value and
        // can be dereferenced.
        ASSERT_EQ(expansion.has_value(), c.display.has_value());
        if (!expansion)
            continue;
        EXPECT_EQ(expansion->displayText, *c.display);
        // A bare "/clip" gives the block with no line feed after it. "/clip\nthe rest" gives the
        // block, one line feed and "the rest".
        EXPECT_EQ(expansion->agentPrompt,
                  block(QStringLiteral("/clip")) + (c.rest.isEmpty() ? QString() : QLatin1Char('\n') + c.rest));
        // Stripping undoes expanding: the prompt for "/CLIP  the best bits" comes back as "/clip
        // the best bits", with the command in lower case and a single space.
        EXPECT_EQ(SlashCommandRegistry::stripSystemInstruction(expansion->agentPrompt), expansion->displayText);
    }
}

TEST(SlashCommandRegistry, StripSystemInstruction)
{
    const struct {
        const char *name;
        QString prompt;
        std::optional<QString> display;
    } cases[] = {
        {"marker missing", QStringLiteral("just text"), std::nullopt},
        {"no line feed after the opening tag", QStringLiteral("<system_instruction>") +
                                                   SlashCommandRegistry::definition(QStringLiteral("/music"))->systemInstruction +
                                                   QStringLiteral("\n</system_instruction>"),
         std::nullopt},
        {"closing tag missing", QStringLiteral("<system_instruction>\nAdd background music that's suitable given the draft."),
         std::nullopt},
        {"text not registered", QStringLiteral("<system_instruction>\nDo something else.\n</system_instruction>\nx"),
         std::nullopt},
        {"rest only whitespace", block(QStringLiteral("/music")) + QStringLiteral("\n  \n\t"), QStringLiteral("/music")},
        {"rest kept trimmed", block(QStringLiteral("/zooms")) + QStringLiteral("\n  snappy  "),
         QStringLiteral("/zooms snappy")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The command is recognised by its whole instruction text between exact tags, so one
        // missing line feed after the opening tag gives no result. Text after the block is
        // trimmed: "\n  snappy  " becomes "/zooms snappy", and whitespace alone leaves just
        // "/music".
        EXPECT_EQ(SlashCommandRegistry::stripSystemInstruction(c.prompt), c.display);
    }
}

TEST(SlashCommandRegistry, RegisteredCommandPrefix)
{
    // The remainder keeps its leading spaces here, unlike in expand, so command and remainder
    // together are as long as the input.
    EXPECT_EQ(SlashCommandRegistry::registeredCommandPrefix(QStringLiteral("/clip   word")),
              (QPair<QString, QString>(QStringLiteral("/clip"), QStringLiteral("   word"))));
    EXPECT_EQ(SlashCommandRegistry::registeredCommandPrefix(QStringLiteral("/Clip")),
              (QPair<QString, QString>(QStringLiteral("/clip"), QString())));
    // The command has to be a whole token: "/clipping" starts with "/clip" but does not match it.
    EXPECT_EQ(SlashCommandRegistry::registeredCommandPrefix(QStringLiteral("/clipping now")), std::nullopt);
}

} // namespace
