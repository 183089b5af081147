/*
 * Checks when a long chat message is limited in height and what the limit does on screen. The
 * decision has two steps: characterCount measures the text as a reader sees it, and heightCap
 * turns role, count and permission into a height or none. The widget tests then show a real
 * container and read its layout.
 */
#include "shared/chat-widgets/CappedMessageScrollContainer.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Container = CappedMessageScrollContainer;
using Role = Container::Role;

TEST(CappedMessageScrollContainerTest, CapsOnlyPastTheRolesThresholdAndOnlyWhenAllowed)
{
    struct Case {
        Role role;
        qsizetype count;
        bool allows;
        // Empty means that the message is shown at its full height.
        std::optional<int> cap;
    };
    // The threshold itself is still uncapped: 2000 for the user and 2500 for the assistant, so
    // 2001 and 2501 are the first capped counts. At 2200 the role alone decides. Without
    // permission even 100000 characters stay uncapped.
    const Case cases[] = {
        {Role::user, 2000, true, std::nullopt},      {Role::user, 2001, true, 400},
        {Role::assistant, 2500, true, std::nullopt}, {Role::assistant, 2501, true, 420},
        {Role::user, 2200, true, 400},               {Role::assistant, 2200, true, std::nullopt},
        {Role::user, 100000, false, std::nullopt},   {Role::assistant, 100000, false, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Container::heightCap(c.role, c.count, c.allows), c.cap) << int(c.role) << " " << c.count;
}

TEST(CappedMessageScrollContainerTest, CountsUserPerceivedCharacters)
{
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7"); // one flag, four UTF-16 units
    const QString accented = QStringLiteral("e\u0301");             // one character, two code points
    EXPECT_EQ(Container::characterCount(flag.repeated(2001)), 2001);
    EXPECT_EQ(Container::characterCount(accented.repeated(2001)), 2001);
    EXPECT_TRUE(Container::heightCap(Role::user, Container::characterCount(flag.repeated(2001)), true));
    // 1000 flags take 4000 UTF-16 units, past the user's threshold of 2000, but count as 1000
    // characters, so no cap applies.
    EXPECT_FALSE(Container::heightCap(Role::user, Container::characterCount(flag.repeated(1000)), true));
    // Counted up to a limit: exact below it, the limit plus one past it, whatever the units.
    EXPECT_EQ(Container::characterCount(flag.repeated(2001), 3000), 2001);
    // Past the limit the result says just that there are more: 1001 for a limit of 1000, although
    // the text has 2001.
    EXPECT_EQ(Container::characterCount(flag.repeated(2001), 1000), 1001);
    EXPECT_EQ(Container::characterCount(accented.repeated(1500), 2000), 1500); // 3,000 units
    EXPECT_EQ(Container::characterCount(QString(20000, QLatin1Char('x')), Container::cappingCountLimit),
              Container::cappingCountLimit + 1);
}

// Returns a label without a parent, which the tests hand straight to a container.
QLabel *longText(int lines)
{
    auto *label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(QStringLiteral("a line of the message\n").repeated(lines));
    return label;
}

TEST(CappedMessageScrollContainerTest, ACappedMessageScrollsInsideItsCapAndAnUncappedOneShowsWhole)
{
    // The count is passed separately from the text: 2001 is the first capped value for the user,
    // while the label holds 200 lines of 22 characters.
    Container capped(Role::user, 2001, true, longText(200));
    // A height of 2000 leaves ample room, so a scroll view of at most 400 is the work of the cap
    // and not of a small window.
    capped.resize(300, 2000);
    capped.show();
    // Lets the pending layout run before sizes are read.
    QApplication::processEvents();
    ASSERT_TRUE(capped.scrollView());
    EXPECT_LE(capped.scrollView()->height(), 400);
    // A maximum above zero means that the content is taller than the visible part.
    EXPECT_GT(capped.scrollView()->verticalScrollBar()->maximum(), 0);
    // The user's text runs the full width inside the scroll view.
    EXPECT_EQ(capped.content()->width(), capped.scrollView()->viewport()->width());

    Container whole(Role::assistant, 100000, false, longText(200));
    whole.show();
    QApplication::processEvents();
    EXPECT_FALSE(whole.scrollView());
    // 420 would be the assistant's cap, so a larger size hint shows that none was applied.
    EXPECT_GT(whole.sizeHint().height(), 420);
}

} // namespace
} // namespace quorvel
