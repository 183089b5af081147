/*
 * Pins which application bundle identifiers are accepted and which display name a backend
 * identifier maps to, including absent, empty and nearly right input.
 */
#include "shared/protocol/FinalCutIdentifiers.h"

#include <gtest/gtest.h>

using namespace quorvel;

TEST(FinalCutBundleIdentifier, MatchesOnlyTheEditionsExactly)
{
    // The list comparison fixes the order of the editions as well as their names.
    EXPECT_EQ(FinalCutBundleIdentifier::all(),
              (QStringList{QStringLiteral("com.apple.FinalCut"), QStringLiteral("com.apple.FinalCutApp"),
                           QStringLiteral("com.apple.FinalCutTrial")}));
    // Matching neither trims nor folds case, so a leading space or a lower-case spelling fails.
    // Empty and absent identifiers match nothing.
    const std::pair<std::optional<QString>, bool> cases[] = {
        {QStringLiteral("com.apple.FinalCutTrial"), true},
        {QStringLiteral("com.apple.FinalCutApp"), true},
        {QStringLiteral("com.apple.finalcut"), false},
        {QStringLiteral(" com.apple.FinalCut"), false},
        {QString(), false},
        {std::nullopt, false},
    };
    for (const auto &[identifier, expected] : cases)
        EXPECT_EQ(FinalCutBundleIdentifier::matches(identifier), expected) << identifier.value_or("<absent>").toStdString();
    EXPECT_EQ(QString(managerUpdateCheckNotification),
              QStringLiteral("quorvellabs.QuorvelApp.DazovUreZezazadi.check-for-manager-updates"));
}

TEST(ProviderDisplayName, ByTrimmedBackendIdentifier)
{
    // Here surrounding whitespace is trimmed before the lookup, but case still counts: "
    // claudecodePTY\n" is found, while "ChatGPT" and the shortened "claudecode" fall back to the
    // default name, as do empty and absent identifiers.
    const std::pair<std::optional<QString>, const char *> cases[] = {
        {QStringLiteral(" claudecodePTY\n"), "Claude Code"},
        {QStringLiteral("chatgpt"), "ChatGPT Codex"},
        {QStringLiteral("ChatGPT"), "Quorvel"},
        {QStringLiteral("opencode"), "Quorvel"},
        {QStringLiteral("claudecode"), "Quorvel"},
        {QString(), "Quorvel"},
        {std::nullopt, "Quorvel"},
    };
    for (const auto &[identifier, expected] : cases)
        EXPECT_EQ(providerDisplayName(identifier), QString::fromUtf8(expected));
}
