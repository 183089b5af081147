/*
 * Feeds hand-built inputs to the project target rules and compares the rows and enabled flags they
 * return, with no widget involved. The row tests rely on position: the library scope comes first,
 * then each event followed by its projects, and Refresh last.
 */
#include "QuorvelDazovUreZezazadi/views/FCPProjectTargetRules.h"

#include <gtest/gtest.h>

using namespace quorvel;
using Kind = FCPProjectTargetRow::Kind;

TEST(FCPProjectTargetRulesTest, EnabledOnlyWhenReadyAndSettled)
{
    EXPECT_TRUE(projectTargetChipEnabled(true, false));
    EXPECT_FALSE(projectTargetChipEnabled(true, true));
    EXPECT_FALSE(projectTargetChipEnabled(false, false));
}

TEST(FCPProjectTargetRulesTest, EmptyInventoryMessage)
{
    struct Case {
        const char *name;
        bool refreshing;
        QString message;
    };
    for (const Case &c : {Case{"loading", true, "Loading projects…"}, Case{"empty", false, "No projects found"}}) {
        SCOPED_TRACE(c.name);
        const QList<FCPProjectTargetRow> rows = projectTargetRows({{}, c.refreshing, true, {}});
        // The checks below index the list directly, so a wrong row count has to stop the test
        // here.
        ASSERT_EQ(rows.size(), 3);
        EXPECT_EQ(rows[0].symbol, "checkmark");
        EXPECT_EQ(rows[1].text, c.message);
        EXPECT_EQ(rows[2].kind, Kind::refresh);
        EXPECT_EQ(rows[2].isEnabled, !c.refreshing);
    }
}

TEST(FCPProjectTargetRulesTest, ProjectsMarkTargetAndNeedAPath)
{
    FCPProjectTargetInput input;
    // The second event's path holds nothing but whitespace, which counts as no path: its project
    // "Cut C" (row 5) is still listed but disabled, while "Cut B" (row 3) carries "/lib/Day 1" and
    // stays enabled.
    input.events = {{"Day 1", QString("/lib/Day 1"), {"Cut A", "Cut B"}}, {"Loose", QString("  \n"), {"Cut C"}}};
    input.isTurnTarget = [](const QString &project, const QString &event) {
        return project == "Cut B" && event == "Day 1";
    };
    const QList<FCPProjectTargetRow> rows = projectTargetRows(input);
    QStringList texts;
    for (const FCPProjectTargetRow &row : rows)
        texts << row.text;
    EXPECT_EQ(texts, (QStringList{"Library scope", "Day 1", "Cut A", "Cut B", "Loose", "Cut C", "Refresh"}));
    EXPECT_EQ(rows[0].symbol, "books.vertical");
    EXPECT_EQ(rows[2].symbol, "film.stack");
    EXPECT_EQ(rows[3].symbol, "checkmark");
    EXPECT_TRUE(rows[3].isEnabled);
    EXPECT_EQ(rows[3].eventPath, "/lib/Day 1");
    EXPECT_FALSE(rows[5].isEnabled);
}
