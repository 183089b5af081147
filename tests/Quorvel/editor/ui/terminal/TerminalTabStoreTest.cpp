/*
 * Checks TerminalTabStore on its own: creating, closing, switching, renaming and moving tabs, and
 * the items it hands to the chrome. Tabs fills a store and keeps the ids in creation order, so a
 * test can name a tab by its original position after the store has closed or moved some. Expected
 * results are often written as such positions and compared with order() and activeTabId(), which
 * read the store afresh. The last tab created is active, so a test that needs another one active
 * calls switchToTab first.
 */
#include "Quorvel/editor/ui/terminal/TerminalTabStore.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quorvel;

namespace {

// A store with `count` tabs; the last one created is active.
struct Tabs {
    explicit Tabs(int count)
    {
        for (int i = 0; i < count; ++i)
            ids.append(*store.createTab());
    }
    QStringList titles() const
    {
        QStringList result;
        for (const auto &tab : store.tabs())
            result << tab.title;
        return result;
    }
    QList<QUuid> order() const
    {
        QList<QUuid> result;
        for (const auto &tab : store.tabs())
            result << tab.id;
        return result;
    }
    TerminalTabStore store;
    QList<QUuid> ids;
};

} // namespace

TEST(TerminalTabStore, createsUpToEightTabsWithNumbersNeverReused)
{
    Tabs tabs(7);
    const auto eighth = tabs.store.createTab();
    ASSERT_TRUE(eighth);
    EXPECT_EQ(tabs.store.activeTabId(), eighth);
    EXPECT_EQ(tabs.store.tabs().last().id, *eighth);

    // auto makes this a copy of the list, so the comparison below would notice a refused create
    // that still altered it.
    const auto before = tabs.store.tabs();
    EXPECT_FALSE(tabs.store.createTab());
    EXPECT_EQ(tabs.store.tabs(), before);
    EXPECT_EQ(tabs.store.activeTabId(), eighth);
    // The refused ninth create used up no number. Closing Terminal 8 below frees a place but not
    // its number either, so the replacement is Terminal 9.
    EXPECT_EQ(tabs.store.nextTabNumber(), 9);

    ASSERT_TRUE(tabs.store.closeTab(*eighth));
    EXPECT_TRUE(tabs.store.createTab());
    EXPECT_EQ(tabs.store.tabs().last().title, QStringLiteral("Terminal 9"));
}

TEST(TerminalTabStore, closingTheActiveTabActivatesItsNeighbour)
{
    struct Case {
        const char *name;
        int active;
        int closed;
        int expectedActive;
    };
    // The right neighbour takes over when there is one: closing 1 activates 2. Tab 2 has nothing
    // to its right, so closing it falls back to 1. Closing an inactive tab leaves the active one
    // alone.
    const Case cases[] = {
        {"last active, closed", 2, 2, 1},
        {"middle active, closed", 1, 1, 2},
        {"other tab closed", 0, 1, 0},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        Tabs tabs(3);
        tabs.store.switchToTab(tabs.ids[test.active]);
        EXPECT_EQ(tabs.store.closeTab(tabs.ids[test.closed]), tabs.ids[test.closed]);
        EXPECT_EQ(tabs.store.activeTabId(), tabs.ids[test.expectedActive]);
    }
}

TEST(TerminalTabStore, refusedRequestsChangeNothing)
{
    Tabs one(1);
    EXPECT_FALSE(one.store.closeTab(one.ids[0]));
    EXPECT_FALSE(one.store.closeTab(QUuid::createUuid()));
    EXPECT_TRUE(one.store.closeOtherTabs(one.ids[0]).isEmpty());
    EXPECT_TRUE(one.store.closeTabsToRight(one.ids[0]).isEmpty());
    EXPECT_EQ(one.store.tabs().size(), 1);

    Tabs three(3);
    three.store.switchToTab(three.ids[1]);
    EXPECT_FALSE(three.store.closeTab(QUuid::createUuid()));
    three.store.switchToTab(QUuid::createUuid());
    EXPECT_EQ(three.store.activeTabId(), three.ids[1]);
    // An unknown id must not be taken as "keep nothing", which would close all three tabs.
    EXPECT_TRUE(three.store.closeOtherTabs(QUuid::createUuid()).isEmpty());
    EXPECT_TRUE(three.store.closeTabsToRight(three.ids[2]).isEmpty());
    EXPECT_EQ(three.order(), three.ids);
}

TEST(TerminalTabStore, batchCloseReturnsTheClosedTabsInOrder)
{
    Tabs others(3);
    EXPECT_EQ(others.store.closeOtherTabs(others.ids[1]), (QList<QUuid>{others.ids[0], others.ids[2]}));
    EXPECT_EQ(others.order(), QList<QUuid>{others.ids[1]});
    EXPECT_EQ(others.store.activeTabId(), others.ids[1]);

    // With 2 active the batch closes the active tab and 0 has to take over; with 0 active the
    // selection stays as it is.
    for (int active : {2, 0}) {
        SCOPED_TRACE(active);
        Tabs right(3);
        right.store.switchToTab(right.ids[active]);
        EXPECT_EQ(right.store.closeTabsToRight(right.ids[0]), (QList<QUuid>{right.ids[1], right.ids[2]}));
        EXPECT_EQ(right.order(), QList<QUuid>{right.ids[0]});
        EXPECT_EQ(right.store.activeTabId(), right.ids[0]);
    }
}

// A caller may name a tab by the id it reads from the store's own list, which the close changes
// under it.
TEST(TerminalTabStore, closingByAnIdReadFromTheStoresOwnListClosesThatTab)
{
    struct Case {
        const char *name;
        std::function<QList<QUuid>(TerminalTabStore &)> close;
        // These are positions in Tabs::ids, not in the store's shortened list.
        QList<int> closed;
        QList<int> left;
        int active;
    };
    const Case cases[] = {
        {"the active tab",
         [](TerminalTabStore &store) {
             // closeTab returns an optional id while the batch calls return lists, so this wraps
             // it into a list of one or none.
             const auto closed = store.closeTab(store.tabs()[1].id);
             return closed ? QList<QUuid>{*closed} : QList<QUuid>{};
         },
         {1}, {0, 2}, 2},
        {"all others", [](TerminalTabStore &store) { return store.closeOtherTabs(store.tabs()[1].id); }, {0, 2}, {1}, 1},
        {"to the right", [](TerminalTabStore &store) { return store.closeTabsToRight(store.tabs()[0].id); }, {1, 2}, {0}, 0},
    };
    const auto idsAt = [](const Tabs &tabs, const QList<int> &positions) {
        QList<QUuid> result;
        for (int position : positions)
            result << tabs.ids[position];
        return result;
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        Tabs tabs(3);
        // Tab 1 is active in each case, which gives three outcomes: closing it activates 2,
        // closing the others keeps it, and closing to the right of 0 falls back to 0.
        tabs.store.switchToTab(tabs.ids[1]);
        EXPECT_EQ(test.close(tabs.store), idsAt(tabs, test.closed));
        EXPECT_EQ(tabs.order(), idsAt(tabs, test.left));
        EXPECT_EQ(tabs.store.activeTabId(), tabs.ids[test.active]);
    }
}

TEST(TerminalTabStore, renameTrimsAndKeepsTheTitleForBlanks)
{
    Tabs tabs(2);
    tabs.store.renameTab(tabs.ids[0], QStringLiteral("  build \n"));
    tabs.store.renameTab(tabs.ids[1], QStringLiteral(" \t\n"));
    EXPECT_EQ(tabs.titles(), (QStringList{QStringLiteral("build"), QStringLiteral("Terminal 2")}));
}

TEST(TerminalTabStore, dragMovesTheTabIntoTheTargetsPlace)
{
    struct Case {
        const char *name;
        int dragged;
        int target;
        QList<int> expected;
    };
    // The dragged tab ends at the index the target had before the move. Dragging 0 onto 2 takes it
    // out, leaving 1, 2, 3, and puts it back at index 2: 1, 2, 0, 3.
    const Case cases[] = {
        {"to the right", 0, 2, {1, 2, 0, 3}},
        {"to the left", 3, 1, {0, 3, 1, 2}},
        {"onto itself", 2, 2, {0, 1, 2, 3}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        Tabs tabs(4);
        tabs.store.moveTab(tabs.ids[test.dragged], tabs.ids[test.target]);
        QList<QUuid> expected;
        for (int index : test.expected)
            expected << tabs.ids[index];
        EXPECT_EQ(tabs.order(), expected);
        // Activation follows the tab and not its index: in the second case the active tab 3 is
        // itself moved to index 1 and stays active.
        EXPECT_EQ(tabs.store.activeTabId(), tabs.ids[3]);
    }
}

TEST(TerminalTabStore, chromeItemsCarryIdAndTitleOnly)
{
    Tabs tabs(2);
    const auto items = tabs.store.chromeItems();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1], (ChatThreadChromeState::Item{tabs.ids[1], QStringLiteral("Terminal 2"), false, false, std::nullopt}));
}
