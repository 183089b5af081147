/*
 * Checks the rules that turn the panel model's state into what the accordion and the overflow menu
 * show: cards, buttons, texts and menu entries. The rules are plain functions that read the model
 * or take bare values, so no widget is built. Tests that need chats load a view with a chosen set
 * of threads, then change single flags on the model and call the rule again. Each result is a
 * snapshot, so it has to be fetched anew after a change.
 */
#include "QuorvelDazovUreZezazadi/views/FCPAccordionRules.h"
#include "QuorvelDazovUreZezazadi/views/FCPOverflowMenuRules.h"
#include "tests/QuorvelDazovUreZezazadi/views/PanelViewsTestSupport.h"

using namespace quorvel;
using namespace quorvel::testing;

namespace {

class FCPAccordionRulesTest : public PanelModelTest {
protected:
    // A hydrated model over a ready library with these threads, the first one active.
    QList<QUuid> withThreads(const QList<bool> &running)
    {
        // Starts from an empty view, so a second call in the same test replaces the threads of the
        // first. The titles count from 1, and the returned ids are in card order.
        FCPView view = emptyView();
        QList<QUuid> ids;
        for (qsizetype i = 0; i < running.size(); ++i) {
            ids.append(QUuid::createUuid());
            view.chat.threads.append(wireThread(ids.last(), QStringLiteral("Chat %1").arg(i + 1), running.at(i)));
        }
        // An empty list leaves the active id unset, which the test for a library without chats
        // uses.
        if (!ids.isEmpty())
            view.chat.activeThreadID = ids.first();
        model->applyFullView(view);
        bindReadyWorkspace();
        model->setHasHydratedFirstView(true);
        return ids;
    }
};

TEST_F(FCPAccordionRulesTest, CardsFollowTheThreadsAndTheirRunningTurns)
{
    {
        // The single chat is idle, so it is being alone, not a running turn, that takes away its
        // close button.
        withThreads({false});
        const auto cards = chatsAccordionCards(*model);
        ASSERT_EQ(cards.size(), 1);
        EXPECT_TRUE(cards.first().flags.isOnlyThread);
        EXPECT_FALSE(isClosable(cards.first().flags)) << "the only chat offers no close button";
        EXPECT_FALSE(cards.first().flags.canCloseOthers);
        EXPECT_FALSE(cards.first().flags.canCloseToRight);
    }
    // Three chats, the middle one running: only the busy card can close the others, and the
    // first cannot close the chats to its right.
    const QList<QUuid> ids = withThreads({false, true, false});
    const auto cards = chatsAccordionCards(*model);
    ASSERT_EQ(cards.size(), 3);
    struct Expected {
        bool selected, busy, toRight, closeOthers, closeToRight;
    };
    // A running chat blocks any bulk close that would include it. Card 2 is the running one, and
    // its neighbours are idle, so it may close both. Cards 1 and 3 cannot close the others because
    // those include card 2. Card 3 has nothing to its right, so that action is off regardless.
    const Expected expected[] = {{true, false, true, false, false}, {false, true, true, true, true},
                                 {false, false, false, false, false}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cards.at(i).threadID, ids.at(i));
        EXPECT_EQ(cards.at(i).title, QStringLiteral("Chat %1").arg(i + 1));
        EXPECT_EQ(cards.at(i).subtitle, QStringLiteral("Auto"));
        EXPECT_EQ(cards.at(i).flags.isSelected, expected[i].selected);
        EXPECT_EQ(cards.at(i).flags.isBusy, expected[i].busy);
        EXPECT_EQ(cards.at(i).flags.hasThreadsToRight, expected[i].toRight);
        EXPECT_EQ(cards.at(i).flags.canCloseOthers, expected[i].closeOthers);
        EXPECT_EQ(cards.at(i).flags.canCloseToRight, expected[i].closeToRight);
        EXPECT_FALSE(cards.at(i).flags.isOnlyThread);
    }
}

TEST_F(FCPAccordionRulesTest, PlaceholderCardsWhileLoadingAndWithoutChats)
{
    // The label is set before any library exists, because the loading card below shows it as its
    // subtitle.
    FCPThreadAgentBinding settings = model->agentSettings();
    settings.modelShortLabel = QStringLiteral("Pomrick");
    model->setAgentSettings(settings);

    // No library yet: creation is blocked and the card says why.
    const auto blocked = chatsAccordionCards(*model);
    ASSERT_EQ(blocked.size(), 1);
    EXPECT_EQ(blocked.first().title, QStringLiteral("Select library"));
    EXPECT_EQ(blocked.first().subtitle, QStringLiteral("Select a Final Cut library before creating a chat."));
    EXPECT_FALSE(blocked.first().flags.isEnabled);
    EXPECT_TRUE(blocked.first().flags.isSelected);
    // A placeholder stands for no chat, so it has no thread id, although it is drawn as selected.
    // Code that handles a card must allow for the missing id.
    EXPECT_FALSE(blocked.first().threadID);
    // The button and the card give the same reason for being blocked, so the two texts have to
    // change together.
    const FCPNewChatButtonState button = newChatButtonState(*model);
    EXPECT_FALSE(button.isEnabled);
    EXPECT_EQ(button.tooltip, QStringLiteral("Select a Final Cut library before creating a chat."));

    // There is still no library here, yet the card changes from "Select library" to "Loading
    // chats": a refresh in progress takes precedence over the blocked state.
    model->setRefreshingChatThreadsCount(1);
    const auto loading = chatsAccordionCards(*model);
    ASSERT_EQ(loading.size(), 1);
    EXPECT_EQ(loading.first().title, QStringLiteral("Loading chats"));
    EXPECT_EQ(loading.first().subtitle, QStringLiteral("Pomrick"));
    EXPECT_TRUE(loading.first().flags.isSelected);
    EXPECT_FALSE(loading.first().flags.isEnabled);

    // The count has to return to zero first, since a running refresh would keep the loading card
    // in place.
    model->setRefreshingChatThreadsCount(0);
    withThreads({});
    // Set again after the full view was applied, so the subtitle check does not depend on what
    // that view brought along.
    model->setAgentSettings(settings);
    const auto open = chatsAccordionCards(*model);
    EXPECT_EQ(open.first().title, QStringLiteral("New chat"));
    EXPECT_EQ(open.first().subtitle, QStringLiteral("Pomrick"));
    EXPECT_TRUE(open.first().flags.isEnabled);
    EXPECT_EQ(newChatButtonState(*model), (FCPNewChatButtonState{true, QStringLiteral("New chat")}));
}

// Plain TEST is enough here: these functions work on their arguments and need no model.
TEST(FCPAccordionTextsTest, HeaderTooltipSymbolAndProgress)
{
    EXPECT_EQ(accordionHeaderTooltip(QStringLiteral("Chats"), true), QStringLiteral("Collapse Chats"));
    EXPECT_EQ(accordionHeaderTooltip(QStringLiteral("Chats"), false), QStringLiteral("Expand Chats"));
    // The first flag wins over the second, and the waveform is left for when neither is set.
    EXPECT_EQ(assetsLeadingSymbol(true, true), QStringLiteral("magnifyingglass"));
    EXPECT_EQ(assetsLeadingSymbol(false, true), QStringLiteral("sparkles"));
    EXPECT_EQ(assetsLeadingSymbol(false, false), QStringLiteral("waveform.path.ecg"));

    // No progress is given when there is nothing to count, which also avoids dividing by zero, nor
    // when all assets are done.
    EXPECT_FALSE(assetsProgress(0, 0, 200));
    EXPECT_FALSE(assetsProgress(12, 12, 200));
    const auto progress = assetsProgress(3, 12, 200);
    ASSERT_TRUE(progress);
    // The fill is the finished share of the given width: 3 / 12 * 200 = 50.
    EXPECT_DOUBLE_EQ(progress->fillWidth, 50);
    EXPECT_EQ(progress->tooltip, QStringLiteral("3 of 12 assets analyzed"));
}

TEST(FCPAccordionTextsTest, AssetsEmptyStateLine)
{
    struct Case {
        bool ready, discovering, refreshing;
        const char *status;
        const char *text;
    };
    // The rows run in order of precedence: not ready hides all else, discovering beats refreshing,
    // and the status text counts when none of these apply. The status is trimmed and known
    // sentences are matched without regard to case. The "in scope" one matches even with "for Day
    // 1" after it. Other text is shown trimmed, and a blank one gets the default line.
    const Case cases[] = {
        {false, true, true, "", "Sync a Final Cut Library, Event, or Project to see assets."},
        {true, true, true, "", "Refreshing assets..."},
        {true, false, true, "", "Syncing assets in scope..."},
        {true, false, false, "  no PREPARED asset manifest yet.  ", "No assets discovered yet."},
        {true, false, false, "No assets are currently in scope for Day 1", "No assets found in this scope."},
        {true, false, false, "  3 assets stale \n", "3 assets stale"},
        {true, false, false, " \n\t", "No assets are currently in scope."},
    };
    // The status is printed on failure, but the first three rows share an empty one, so the
    // expected text tells those apart.
    for (const Case &c : cases)
        EXPECT_EQ(assetsEmptyStateText(c.ready, c.discovering, c.refreshing, QString::fromUtf8(c.status)),
                  QString::fromUtf8(c.text))
            << c.status;
}

TEST(FCPAccordionTextsTest, ExternalVolumeNotice)
{
    // An empty list gives no message at all, not an empty one.
    EXPECT_FALSE(externalVolumeMessage({}));
    // One name takes the singular "volume". Two or more take the plural, each name in its own
    // quotes and separated by commas.
    EXPECT_EQ(externalVolumeMessage({QStringLiteral("Shuttle")}),
              QStringLiteral("Some assets are on external volume “Shuttle”. Syncing reads them in place and can take a while."));
    EXPECT_EQ(externalVolumeMessage({QStringLiteral("A"), QStringLiteral("B")}),
              QStringLiteral("Some assets are on external volumes “A”, “B”. Syncing reads them in place and can take a while."));
}

TEST_F(FCPAccordionRulesTest, AssetButtonsFollowDiscoveryAndAnalysis)
{
    bindReadyWorkspace();
    // While assets are being discovered the refresh button stays visible as a progress sign but
    // cannot be pressed, so a second discovery cannot be started from it.
    model->setIsDiscoveringAssets(true);
    const FCPAssetsButtonState refreshing = assetsRefreshButtonState(*model);
    EXPECT_EQ(refreshing.symbol, QStringLiteral("stopwatch"));
    EXPECT_EQ(refreshing.text, QStringLiteral("Refreshing…"));
    EXPECT_FALSE(refreshing.isEnabled);
    EXPECT_TRUE(assetsHeaderIsBusy(*model));

    model->setIsDiscoveringAssets(false);
    model->setIsAnalyzingAssets(true); // not signed in, so no new analysis could start
    EXPECT_FALSE(model->derived().canAnalyzeAssets());
    // Stop is offered whenever an analysis runs, even if a new one could not start. Tying it to
    // canAnalyzeAssets() would leave a running analysis that cannot be stopped.
    const FCPAssetsButtonState stop = assetsAnalyzeButtonState(*model);
    EXPECT_EQ(stop, (FCPAssetsButtonState{QStringLiteral("stop.circle"), QStringLiteral("Stop"), true,
                                         QStringLiteral("Stop analyzing — summaries finished so far are kept")}));

    model->setIsAnalyzingAssets(false);
    // With nothing running, the two buttons part ways: analysis needs a signed-in account, while
    // refreshing works with the bound workspace alone.
    EXPECT_FALSE(assetsAnalyzeButtonState(*model).isEnabled);
    EXPECT_EQ(assetsAnalyzeButtonState(*model).text, QStringLiteral("Analyze"));
    EXPECT_TRUE(assetsRefreshButtonState(*model).isEnabled);
    EXPECT_FALSE(assetsHeaderIsBusy(*model));
}

TEST_F(FCPAccordionRulesTest, OverflowMenuEntries)
{
    using Entry = FCPOverflowEntry;
    // Reduces the menu to its titles, with "-" for a divider, so order and grouping can be
    // compared in one go.
    const auto titles = [](const QList<Entry> &entries) {
        QStringList list;
        for (const Entry &entry : entries)
            list.append(entry.kind == Entry::Kind::divider ? QStringLiteral("-") : entry.title);
        return list;
    };
    // No chats: no "Switch Chat", and a divider follows "Delete Chat".
    EXPECT_EQ(titles(overflowMenuEntries(*model)),
              (QStringList{"New Chat", "Delete Chat", "-", "Agent", "-", "Refresh Assets", "Analyze Assets", "-",
                           "Settings", "-", "Refresh Account"}));

    const QList<QUuid> ids = withThreads({false, false, false});
    // "Switch Chat" takes position 2 and moves the later entries down by one, so Agent is now at
    // 4, Refresh at 6 and Analyze at 7. The checks by position below depend on this.
    auto entries = overflowMenuEntries(*model);
    EXPECT_EQ(entries.at(2).title, QStringLiteral("Switch Chat"));
    EXPECT_TRUE(entries.at(4).isEnabled) << "the agent can change before the first message";
    const auto rows = switchChatRows(*model);
    ASSERT_EQ(rows.size(), 3);
    // The rows keep the order of the threads, and the tick marks the active chat, which the helper
    // makes the first.
    EXPECT_EQ(rows.at(0), (FCPSwitchChatRow{ids.at(0), QStringLiteral("Chat 1"), true}));
    EXPECT_FALSE(rows.at(1).isChecked);
    EXPECT_FALSE(rows.at(2).isChecked);

    // The flag is set for the active chat, the one whose agent the menu entry would change.
    model->setHasChatBegunByThreadID({{ids.first(), true}});
    model->setIsDiscoveringAssets(true);
    model->setIsAnalyzingAssets(true);
    // The list fetched earlier does not follow the model, so it is built again.
    entries = overflowMenuEntries(*model);
    EXPECT_FALSE(entries.at(4).isEnabled) << "after the first message the agent is locked";
    EXPECT_EQ(entries.at(6).title, QStringLiteral("Refreshing Assets…"));
    EXPECT_FALSE(entries.at(6).isEnabled);
    // Stopping stays possible while the refresh entry above it is disabled: the two activities are
    // judged separately, as with the accordion buttons.
    EXPECT_EQ(entries.at(7), (Entry{Entry::Kind::button, Entry::Action::stopAnalysis, QStringLiteral("Stop Analyzing Assets"),
                                    QStringLiteral("stop.circle"), true}));
}

} // namespace
