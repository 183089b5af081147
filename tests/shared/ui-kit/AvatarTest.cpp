#include "shared/ui-kit/Avatar.h"
#include "shared/ui-kit/Theme.h"

#include <gtest/gtest.h>

using namespace quorvel;

TEST(AvatarTest, InitialsAndColoursFollowTheName)
{
    struct Case {
        const char *name;
        QString input;
        QString initials;
    };
    const Case cases[] = {
        {"first and last name", "ada lovelace", "AL"},
        {"one word", "grace", "G"},
        {"three words take the first and the last", "Ada King Lovelace", "AL"},
        {"empty", "", "?"},
        {"only spaces", "   ", "?"},
        {"tabs stay inside words", "ada\tb", "A"},
        {"a whole grapheme", QString::fromUtf8("e\u0301mile zola"), QString::fromUtf8("E\u0301Z")},
        {"full case mapping", QString::fromUtf8("\u00DFtra\u00DFe"), "SS"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Avatar::initials(c.input), c.initials);
    }
    EXPECT_EQ(Avatar::gradientIndices("ab"), std::make_pair(3, 5));
    EXPECT_EQ(Avatar::gradientIndices("abc"), std::make_pair(6, 6));
    EXPECT_EQ(Avatar::gradientIndices(""), std::make_pair(0, 4));
    EXPECT_EQ(Avatar::gradientIndices("ba"), Avatar::gradientIndices("ab"));
}

TEST(BadgeTest, StylesDrawTheirColours)
{
    const QColor green(Theme::Colors::success);
    EXPECT_EQ(Badge::look(Badge::Style::solid, green).foreground, QColor(Theme::Colors::textOnAccent));
    EXPECT_EQ(Badge::look(Badge::Style::solid, green).fill, green);
    EXPECT_EQ(Badge::look(Badge::Style::outline, green).fill.alpha(), 0);
    EXPECT_EQ(Badge::look(Badge::Style::outline, green).border, Theme::color(Theme::Colors::success, 0.4));
    EXPECT_EQ(Badge::look(Badge::Style::soft, green).fill, Theme::color(Theme::Colors::success, 0.16));
}
