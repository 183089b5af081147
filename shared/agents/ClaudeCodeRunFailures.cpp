/*
 * Builds the readable reasons for a failed Claude Code run from text the caller has already
 * gathered: the standard-error tail, the result event's error text or the lines of a terminal
 * screen. It holds no state and works by matching fixed English phrases, so a changed wording in
 * Claude Code makes a match fail quietly and the general fallback text is used.
 */
#include "shared/agents/ClaudeCodeRunFailures.h"

#include "platform/foundation/TextUtilities.h"

namespace quorvel::ClaudeCodeRunFailures {

QString signInCheckText(const QString &stderrTail, const QString &resultErrorText)
{
    return stderrTail + QLatin1Char('\n') + resultErrorText;
}

QString exitDetail(const QString &stderrTail, const QString &resultErrorText)
{
    // Trimming comes before the choice, so a tail of bare line breaks counts as empty and gives
    // way to the result text.
    const QString detail = Text::trimmingWhitespaceAndNewlines(stderrTail);
    return detail.isEmpty() ? Text::trimmingWhitespaceAndNewlines(resultErrorText) : detail;
}

bool isRootRefusal(const QString &stderrTail)
{
    return stderrTail.contains(QLatin1String("cannot be used with root/sudo privileges"));
}

QString rootRefusalMessage()
{
    return QStringLiteral("Claude Code refuses to bypass its permission prompts when run as root: run Quorvel as a "
                          "normal user, or, in a disposable container only, start it with IS_SANDBOX=1 in its "
                          "environment.");
}

std::optional<QString> recognisedTerminalReason(const QStringList &screenLines)
{
    QStringList lines;
    // Blank lines go first, so that index + 1 below is the next line with text, even when the
    // screen leaves a gap before the detail.
    for (const QString &line : screenLines)
        if (const QString trimmed = Text::trimmingWhitespaceAndNewlines(line); !trimmed.isEmpty())
            lines.append(trimmed);
    // Searches from the bottom up, so the lowest matching line on the screen wins.
    for (qsizetype index = lines.size() - 1; index >= 0; --index) {
        if (lines[index].contains(QLatin1String("Not logged in")))
            return lines[index];
        if (lines[index].contains(QLatin1String("Unable to connect to Anthropic services")))
            return index + 1 < lines.size() ? lines[index] + QStringLiteral(": ") + lines[index + 1] : lines[index];
    }
    return std::nullopt;
}

QString terminalExitReason(const QStringList &screenLines)
{
    if (std::optional<QString> recognised = recognisedTerminalReason(screenLines))
        return *recognised;
    QStringList last;
    // Walks up from the bottom and prepends, which keeps screen order: "a", "b", "", "c", "d"
    // gives "b / c / d".
    for (auto line = screenLines.crbegin(); line != screenLines.crend() && last.size() < 3; ++line)
        if (const QString trimmed = Text::trimmingWhitespaceAndNewlines(*line); !trimmed.isEmpty())
            last.prepend(trimmed);
    return last.join(QStringLiteral(" / "));
}

} // namespace quorvel::ClaudeCodeRunFailures
