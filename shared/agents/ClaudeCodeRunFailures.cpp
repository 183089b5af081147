#include "shared/agents/ClaudeCodeRunFailures.h"

#include "platform/foundation/TextUtilities.h"
#include "shared/config/DeveloperSwitches.h"

namespace quorvel::ClaudeCodeRunFailures {

QString signInCheckText(const QString &stderrTail, const QString &resultErrorText)
{
    return stderrTail + QLatin1Char('\n') + resultErrorText;
}

QString exitDetail(const QString &stderrTail, const QString &resultErrorText)
{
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
                          "normal user, or, in a disposable container only, turn on "
                          "\"dev.claudeCodeDisposableContainer\".");
}

void applyDisposableContainerSetting(QMap<QString, QString> &environment)
{
    if (FeatureFlags::Developer::claudeCodeDisposableContainer())
        environment.insert(QStringLiteral("IS_SANDBOX"), QStringLiteral("1"));
}

} // namespace quorvel::ClaudeCodeRunFailures
