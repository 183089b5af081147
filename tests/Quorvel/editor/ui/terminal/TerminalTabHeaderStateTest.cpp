/*
 * Drives a TerminalTabHeaderState against a real TerminalTabStore and checks closing, renaming and
 * the new-tab control. Strip copies the store's items, active id and limit flag into
 * header.actions and routes the header's callbacks back into the store. Closing and renaming take
 * two steps: a request fills pending state in the header, then confirm, commit or cancel empties
 * it. The copied values are a snapshot, so a test that changes the store and reads them again must
 * call refresh() in between.
 */
#include "Quorvel/editor/ui/terminal/TerminalTabHeaderState.h"
#include "Quorvel/editor/ui/terminal/TerminalTabStore.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// A header wired to a store the way the container wires it, recording every close it asks for.
struct Strip {
    explicit Strip(int count)
    {
        // createTab() returns an empty optional at the limit, so the dereference allows a count of
        // at most 8.
        for (int i = 0; i < count; ++i)
            ids.append(*store.createTab());
        refresh();
    }
    void refresh()
    {
        header.actions.items = store.chromeItems();
        header.actions.activeId = store.activeTabId();
        header.actions.canCreate = store.tabs().size() < TerminalTabStore::tabLimit;
        header.actions.limitReachedText = QStringLiteral("Terminal tab limit reached (8)");
        // Both callbacks capture this, so a Strip has to stay where it was built; a copied or
        // moved one would have a header still calling into the old object.
        header.actions.onClose = [this](const QUuid &id) {
            closeRequests.append(id);
            store.closeTab(id);
        };
        header.actions.onRename = [this](const QUuid &id, const QString &title) { store.renameTab(id, title); };
    }
    TerminalTabStore store;
    TerminalTabHeaderState header;
    QList<QUuid> ids;
    QList<QUuid> closeRequests;
};

} // namespace

TEST(TerminalTabHeaderState, batchCloseClosesOneTabAtATimeInStripOrder)
{
    Strip strip(5);
    strip.header.requestCloseOthers(strip.ids[2]);
    EXPECT_EQ(strip.header.batchCloseLabel, QStringLiteral("Close all other tabs?"));
    EXPECT_EQ(strip.header.batchCloseButtonTitle(), QStringLiteral("Close 4 tabs"));
    strip.header.confirmBatchClose();
    EXPECT_EQ(strip.closeRequests, (QList<QUuid>{strip.ids[0], strip.ids[1], strip.ids[3], strip.ids[4]}));
    EXPECT_EQ(strip.store.tabs().size(), 1);
    // The fifth tab was active until its turn came; with the first, second and fourth already
    // gone, ids[2] is the one tab left to activate.
    EXPECT_EQ(strip.store.activeTabId(), strip.ids[2]);
    EXPECT_TRUE(strip.header.tabsPendingBatchClose.isEmpty());
    EXPECT_TRUE(strip.header.batchCloseLabel.isEmpty());

    Strip two(2);
    two.header.requestCloseToRight(two.ids[0]);
    EXPECT_EQ(two.header.batchCloseLabel, QStringLiteral("Close tabs to the right?"));
    EXPECT_EQ(two.header.batchCloseButtonTitle(), QStringLiteral("Close 1 tab"));
}

TEST(TerminalTabHeaderState, requestsThatFindNothingToClose)
{
    struct Case {
        const char *name;
        std::function<void(Strip &)> request;
        QString expectedLabel;
    };
    // A request for a known tab sets the label even when no other tab qualifies, while an unknown
    // tab leaves it empty, so tabsPendingBatchClose and not the label tells whether there is
    // anything to close.
    const Case cases[] = {
        {"close others with one tab", [](Strip &s) { s.header.requestCloseOthers(s.ids[0]); }, QStringLiteral("Close all other tabs?")},
        {"close to the right of the rightmost", [](Strip &s) { s.header.requestCloseToRight(s.ids.last()); },
         QStringLiteral("Close tabs to the right?")},
        {"close to the right of an unknown tab", [](Strip &s) { s.header.requestCloseToRight(QUuid::createUuid()); }, QString()},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        Strip strip(1);
        test.request(strip);
        EXPECT_TRUE(strip.header.tabsPendingBatchClose.isEmpty());
        EXPECT_EQ(strip.header.batchCloseLabel, test.expectedLabel);
    }
}

TEST(TerminalTabHeaderState, singleCloseAndItsCancel)
{
    Strip one(1);
    EXPECT_FALSE(one.header.canCloseTabs());
    one.header.requestClose(one.ids[0]);
    one.header.confirmClose();
    EXPECT_FALSE(one.header.tabPendingDeletion);
    EXPECT_EQ(one.store.tabs().size(), 1) << "the store keeps its last tab";

    Strip three(3);
    three.header.requestClose(three.ids[1]);
    three.header.cancelClose();
    EXPECT_FALSE(three.header.tabPendingDeletion);
    EXPECT_TRUE(three.closeRequests.isEmpty());
    three.header.requestClose(three.ids[1]);
    three.header.confirmClose();
    EXPECT_EQ(three.closeRequests, QList<QUuid>{three.ids[1]});
}

TEST(TerminalTabHeaderState, renamePrefillsAndTheStoreTrims)
{
    struct Case {
        const char *name;
        // A null string stands for a user who types nothing and leaves the prefilled title in
        // place; an empty string would count as typed text.
        QString typed;
        QString expected;
    };
    const Case cases[] = {
        {"unchanged", QString(), QStringLiteral("Terminal 1")},
        {"blanks keep the title", QStringLiteral("   "), QStringLiteral("Terminal 1")},
        {"trimmed", QStringLiteral("  logs "), QStringLiteral("logs")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        Strip strip(2);
        strip.header.beginRename(strip.ids[0]);
        EXPECT_EQ(strip.header.renameText, QStringLiteral("Terminal 1"));
        if (!test.typed.isNull())
            strip.header.renameText = test.typed;
        strip.header.commitRename();
        EXPECT_EQ(strip.store.tabs()[0].title, test.expected);
        EXPECT_FALSE(strip.header.tabPendingRename);
        EXPECT_TRUE(strip.header.renameText.isEmpty());
    }
}

TEST(TerminalTabHeaderState, newTabControlFollowsTheLimit)
{
    Strip strip(8);
    EXPECT_FALSE(strip.header.actions.canCreate);
    EXPECT_EQ(strip.header.newTabHelpText(), QStringLiteral("Terminal tab limit reached (8)"));
    strip.store.closeTab(strip.ids[0]);
    // The close went straight to the store, so the header's canCreate stays false until this
    // copies the new count of 7.
    strip.refresh();
    EXPECT_EQ(strip.header.newTabHelpText(), QStringLiteral("New tab"));
    // ids[1] is now the first of seven tabs and ids[7] is still the last.
    EXPECT_TRUE(strip.header.hasTabsRightOf(strip.ids[1]));
    EXPECT_FALSE(strip.header.hasTabsRightOf(strip.ids[7]));
}
