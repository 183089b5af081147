/*
 * Tells whether a bundle identifier names a Final Cut Pro edition, and picks the provider name
 * shown for a backend identifier.
 */
#include "shared/protocol/FinalCutIdentifiers.h"

#include "platform/foundation/TextUtilities.h"

namespace quorvel {

QStringList FinalCutBundleIdentifier::all()
{
    return {standard, creatorStudio, trial};
}

bool FinalCutBundleIdentifier::matches(const std::optional<QString> &bundleIdentifier)
{
    // An absent identifier stops at the first test, before the dereference. The text is not
    // trimmed here.
    return bundleIdentifier && all().contains(*bundleIdentifier, Qt::CaseSensitive);
}

QString providerDisplayName(const std::optional<QString> &backendIdentifier)
{
    // Absent becomes empty and reaches the fallback. "chatgpt " is trimmed and matches, while
    // "ChatGPT" does not, because the comparison is case-sensitive.
    const QString trimmed = backendIdentifier ? Text::trimmingWhitespaceAndNewlines(*backendIdentifier) : QString();
    if (trimmed == QLatin1String("claudecodePTY"))
        return QStringLiteral("Claude Code");
    if (trimmed == QLatin1String("chatgpt"))
        return QStringLiteral("ChatGPT Codex");
    return QStringLiteral("Quorvel");
}

} // namespace quorvel
