/*
 * Runs normalizedExcludedEventNames over a table of lists and compares each result, order
 * included.
 */
#include "final-cut-agent/intents/ExcludedEventNames.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(ExcludedEventNames, TrimmedFirstSpellingWinsBlanksDropped)
{
    struct Case {
        QList<QString> given;
        QList<QString> expected;
    };
    // Names are compared without regard to letter case, beyond ASCII too: "Ä" and "ä " leave just
    // "Ä", the spelling that came first.
    const QList<Case> cases{
        {{QStringLiteral("  B-Roll \n"), QStringLiteral("b-roll"), QString(), QStringLiteral("Interviews")},
         {QStringLiteral("B-Roll"), QStringLiteral("Interviews")}},
        {{}, {}},
        {{QStringLiteral(" "), QStringLiteral("\t\n")}, {}},
        {{QStringLiteral("Ä"), QStringLiteral("ä ")}, {QStringLiteral("Ä")}},
    };
    for (const auto &testCase : cases)
        EXPECT_EQ(normalizedExcludedEventNames(testCase.given), testCase.expected);
}

} // namespace
} // namespace quorvel
