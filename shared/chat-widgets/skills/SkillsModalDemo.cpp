/*
 * Chooses the skills to demonstrate from the visible commands, joins each with its notes into one
 * line, and turns such a line into a list of timed frames. The functions keep no state; the caller
 * plays the steps in order.
 */
#include "shared/chat-widgets/skills/SkillsModalDemo.h"

#include "platform/foundation/TextUtilities.h"

#include <QHash>

namespace quorvel {

using namespace std::chrono_literals;

QString SkillsDemoExample::fullText() const
{
    return userText.isEmpty() ? command.command : command.command + QLatin1Char(' ') + userText;
}

QList<SkillsDemoExample> buildSkillsDemoExamples(const QList<SlashCommandDefinition> &visible)
{
    // Looking up by spelling gives the examples the order of `wanted`, whatever the order of
    // `visible`. Of two definitions with the same command the later one wins.
    QHash<QString, SlashCommandDefinition> byCommand;
    for (const SlashCommandDefinition &definition : visible)
        byCommand.insert(definition.command, definition);
    const std::pair<const char *, const char *> wanted[] = {
        {"/coach", "let's chat about a new TikTok idea"},
        {"/clip", "find the best 30s from my latest recording"},
        {"/zooms", ""},
        {"/music", "chill lo-fi please"},
    };
    QList<SkillsDemoExample> examples;
    for (const auto &[command, notes] : wanted) {
        const auto found = byCommand.constFind(QString::fromLatin1(command));
        if (found != byCommand.constEnd())
            examples.append({*found, QString::fromUtf8(notes)});
    }
    if (examples.isEmpty() && !visible.isEmpty())
        examples.append({visible.first(), QString()});
    return examples;
}

QList<SkillsDemoStep> skillsDemoCycle(const QString &fullText)
{
    // "/zooms" gives 1 + 6 + 2 = 9 steps lasting 350 + 6 * 45 + 800 + 2200 + 500 = 4120 ms.
    QList<SkillsDemoStep> steps{{{QString(), false}, 350ms}};
    // Typed a character at a time as a reader sees them: a flag or an accented letter at once.
    const qsizetype characters = Text::graphemeCount(fullText);
    for (qsizetype length = 1; length <= characters; ++length)
        steps.append({{Text::graphemePrefix(fullText, length), false}, length == characters ? 45ms + 800ms : 45ms});
    // Nothing was typed, so no last character carries the pause; the empty line holds 1150 ms
    // instead.
    if (fullText.isEmpty())
        steps.first().hold += 800ms;
    steps.append({{QString(), true}, 2200ms});
    steps.append({{QString(), false}, 500ms});
    return steps;
}

} // namespace quorvel
