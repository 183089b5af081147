#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

// The editions of Final Cut Pro by bundle identifier. Lookups try them in the order of all().
namespace FinalCutBundleIdentifier {

inline constexpr QLatin1String standard{"com.apple.FinalCut"};
inline constexpr QLatin1String creatorStudio{"com.apple.FinalCutApp"};
inline constexpr QLatin1String trial{"com.apple.FinalCutTrial"};

QStringList all();

// True when the identifier is present and names one of the editions exactly.
bool matches(const std::optional<QString> &bundleIdentifier);

} // namespace FinalCutBundleIdentifier

// The notification with which the extension asks the desktop application to check for an
// update; it carries no object and no user information.
inline constexpr QLatin1String managerUpdateCheckNotification{
    "quorvellabs.QuorvelApp.DazovUreZezazadi.check-for-manager-updates"};

// The provider name shown for the backend identifier of a chat thread's agent binding:
// "claudecodePTY" is "Claude Code", "chatgpt" is "ChatGPT Codex", anything else "Quorvel".
QString providerDisplayName(const std::optional<QString> &backendIdentifier);

} // namespace quorvel
