/*
 * Checks that normalizedReasoningEffort reduces an effort word to low or high, ignoring case and
 * surrounding white space.
 */
#include "final-cut-agent/broker/ReasoningEffort.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

TEST(ReasoningEffort, MapsEffortWordsToTheTwoTheRuntimesTake)
{
    // Quick and deep become low and high, which themselves pass unchanged. Medium, an empty string
    // and an absent value give nullopt, not a default.
    const struct {
        std::optional<QString> input;
        std::optional<QString> expected;
    } cases[] = {
        {QStringLiteral(" Quick\n"), QStringLiteral("low")},
        {QStringLiteral("DEEP"), QStringLiteral("high")},
        {QStringLiteral("low"), QStringLiteral("low")},
        {QStringLiteral("high"), QStringLiteral("high")},
        {QStringLiteral("medium"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto &testCase : cases)
        EXPECT_EQ(normalizedReasoningEffort(testCase.input), testCase.expected) << testCase.input.value_or("<absent>").toStdString();
}

} // namespace
