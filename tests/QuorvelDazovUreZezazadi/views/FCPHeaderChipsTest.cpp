/*
 * Runs the header's chips, buttons and menus as real widgets against a panel model supplied by the
 * fixture. The usual path is to set model state, build a widget, change the model again and check
 * that the living widget follows. In the other direction, clicks and menu actions are checked by
 * their effect on the model or on a counter. Sign-in work goes on after the action returns, so
 * those steps wait for it to settle before the next one starts.
 */
#include "QuorvelDazovUreZezazadi/views/FCPAgentMenu.h"
#include "QuorvelDazovUreZezazadi/views/FCPAuthChip.h"
#include "QuorvelDazovUreZezazadi/views/FCPContextChipView.h"
#include "QuorvelDazovUreZezazadi/views/FCPContextCluster.h"
#include "QuorvelDazovUreZezazadi/views/FCPControlButton.h"
#include "QuorvelDazovUreZezazadi/views/FCPOverflowMenu.h"
#include "QuorvelDazovUreZezazadi/views/FCPPaneTabSelector.h"
#include "QuorvelDazovUreZezazadi/views/FCPPlayheadPill.h"
#include "QuorvelDazovUreZezazadi/model/PanelAgentCatalog.h"
#include "tests/QuorvelDazovUreZezazadi/views/PanelViewsTestSupport.h"
#include "shared/ui-kit/SymbolGlyph.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QMenu>

using namespace quorvel;
using namespace quorvel::testing;

#include <cmath>

namespace {

// Adds chat setup and label reading to the shared model fixture, which provides the model used
// throughout.
class FCPHeaderChipsTest : public PanelModelTest {
protected:
    // A chat bound to an agent, active, begun or not.
    void activeChat(const QString &backend, const QString &modelID, bool begun = false)
    {
        // Gives the model a list with this one thread and makes it active under a fresh id. The
        // same id keys the begun map, which is what ties the begun state to this chat.
        FCPChatThreadRecord record;
        record.thread.id = QUuid::createUuid();
        record.thread.title = QStringLiteral("Chat");
        record.agentBinding.backendIdentifier = backend;
        record.agentBinding.modelId = modelID;
        record.agentBinding.modelDisplayName = modelID;
        model->setChatThreads({record});
        model->setActiveChatThreadID(record.thread.id);
        model->setHasChatBegunByThreadID({{record.thread.id, begun}});
    }
    static QStringList labelTexts(const QWidget &widget)
    {
        QStringList texts;
        // The search goes through all descendants and includes hidden labels, so a match shows
        // that the text exists, not that it can be seen.
        for (const QLabel *label : widget.findChildren<QLabel *>())
            texts.append(label->text());
        return texts;
    }
};

TEST_F(FCPHeaderChipsTest, ContextClusterShowsThePlaceholderUntilALibraryAndTheEventOnlyInline)
{
    int picks = 0;
    FCPContextCluster empty(model.get(), FCPContextCluster::Presentation::inlineRow, [&picks] { ++picks; }, nullptr);
    auto chips = empty.findChildren<FCPContextChipView *>();
    ASSERT_EQ(chips.size(), 1);
    EXPECT_TRUE(chips[0]->isPlaceholder());
    auto *button = empty.findChild<FCPStyledButton *>(QStringLiteral("libraryButton"));
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(picks, 1);

    model->setCommittedLibraryPath(QStringLiteral("/Libraries/Show.fcpbundle"));
    model->setCommittedContextKind(QStringLiteral("event"));
    model->setCommittedEventName(QStringLiteral("Day 1"));
    // Both clusters read the same model, so any difference in their chip counts comes from the
    // presentation alone.
    FCPContextCluster inlineRow(model.get(), FCPContextCluster::Presentation::inlineRow, [] {}, nullptr);
    FCPContextCluster stacked(model.get(), FCPContextCluster::Presentation::stacked, [] {}, nullptr);
    EXPECT_EQ(inlineRow.findChildren<FCPContextChipView *>().size(), 2);
    EXPECT_EQ(stacked.findChildren<FCPContextChipView *>().size(), 1) << "the stacked cluster hides the event";

    // The event name is still set, so the chip must depend on the context kind. The count is taken
    // right after the setter, with no events run in between, so the old chip has to be gone from
    // the cluster by then.
    model->setCommittedContextKind(QStringLiteral("library"));
    EXPECT_EQ(inlineRow.findChildren<FCPContextChipView *>().size(), 1) << "a library context makes no event chip";
}

TEST_F(FCPHeaderChipsTest, LongLibraryNamesShortenInTheMiddleWithinTheChipCap)
{
    const QString name = QStringLiteral("Documentary Interviews Season Two Final Master Selects");
    FCPContextChipView chip(QStringLiteral("books.vertical"), name, false, false);
    chip.resize(chip.sizeHint());
    // The cap applies to the name, and the chip may be 18 wider than that.
    EXPECT_LE(chip.sizeHint().width(), contextChipMaxWidth + 18);
    EXPECT_LE(chip.maximumWidth(), contextChipMaxWidth + 18);
    // Both ends of the name have to survive with the ellipsis (U+2026) between them. Cutting at
    // the end would lose "Selects".
    const QString shown = chip.shownValue();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Doc"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("Selects"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));

    FCPContextChipView stretching(QStringLiteral("books.vertical"), name, false, true);
    // The same long name with the last argument true; at 600 wide it fits whole, so the cap does
    // not apply to such a chip.
    stretching.resize(600, stretching.sizeHint().height());
    EXPECT_EQ(stretching.shownValue(), name) << "a stretching chip uses the width it is given";
    EXPECT_TRUE(saveGrab(&chip, QStringLiteral("context-chip")));
}

TEST_F(FCPHeaderChipsTest, ControlButtonsPickTheirLookAndDisabledOnesDoNothing)
{
    EXPECT_EQ(controlButtonStyle(false), FCPButtonStyle::icon(26, 8));
    EXPECT_EQ(controlButtonStyle(true), FCPButtonStyle::action());
    int runs = 0;
    // Without a label the button takes the square icon look, 26 on each side.
    FCPControlButton icon(QStringLiteral("folder"), std::nullopt, QStringLiteral("Show Files"), true, [&runs] { ++runs; });
    EXPECT_EQ(icon.size(), QSize(26, 26));
    icon.click();
    EXPECT_EQ(runs, 1);
    FCPControlButton labelled(QStringLiteral("plus"), QStringLiteral("New"), QStringLiteral("New chat"), false,
                              [&runs] { ++runs; });
    EXPECT_EQ(labelled.height(), 26);
    EXPECT_DOUBLE_EQ(labelled.drawnOpacity(), 0.45);
    // The symbol and the text stand 5 apart, the button 18 wider than them.
    const QFontMetricsF metrics(panelFont(11, QFont::DemiBold));
    FCPControlButton settings(QStringLiteral("gearshape"), QStringLiteral("Settings"), QStringLiteral("t"), true, {});
    // The contents are rounded up before the 18 is added, so a fractional text width is never cut
    // off: contents of 70.3 would give 71 + 18 = 89.
    EXPECT_EQ(settings.width(), int(std::ceil(metrics.horizontalAdvance(symbolGlyph(QStringLiteral("gearshape"))) + 5 +
                                              metrics.horizontalAdvance(QStringLiteral("Settings")))) +
                                    18);
    // click() does nothing on a disabled button, so the count stays at the 1 left by the icon
    // button, which shares the counter.
    labelled.click();
    EXPECT_EQ(runs, 1) << "a disabled control button never runs its action";
}

TEST_F(FCPHeaderChipsTest, AuthChipFollowsTheSignInStateAndOffersBothEntriesAlways)
{
    // Both chips are built in this state and kept through the later changes, so the texts checked
    // below come from updates and not from a new chip.
    model->workflowAuth().setState(QuorvelWorkflowAuthModel::State::authenticated(QString()));
    FCPAuthChip labelled(model.get(), true);
    FCPAuthChip compact(model.get(), false);
    EXPECT_TRUE(labelTexts(labelled).contains(QStringLiteral("Signed in")));
    EXPECT_EQ(compact.size(), QSize(26, 26));

    // The failure message contains markup, but label and tooltip show the fixed phrase, so none of
    // it reaches the chip.
    model->workflowAuth().setState(QuorvelWorkflowAuthModel::State::failed(QStringLiteral("<b>boom</b>")));
    EXPECT_TRUE(labelTexts(labelled).contains(QStringLiteral("Auth needs attention")));
    EXPECT_EQ(labelled.tooltipText(), QStringLiteral("Account — Auth needs attention · refresh or sign out"));

    // The entries reach the panel's sign-in model: a refresh checks the session again, a sign-out
    // signs out.
    model->workflowAuth().setState(QuorvelWorkflowAuthModel::State::missing());
    using Case = QuorvelWorkflowAuthModel::State::Case;
    // Connected only after the state has been set to its starting value, so the first recorded
    // entry is the first effect of the triggered action.
    QList<Case> recorded;
    QObject::connect(&model->workflowAuth(), &QuorvelWorkflowAuthModel::stateChanged,
                     [&] { recorded.append(model->workflowAuth().state().kind); });
    QStringList entries;
    for (QAction *action : labelled.menu()->actions())
        if (!action->isSeparator()) {
            EXPECT_TRUE(action->isEnabled());
            entries.append(action->text());
        }
    ASSERT_EQ(entries.size(), 2);
    EXPECT_TRUE(entries[0].endsWith(QStringLiteral("Refresh Account")));
    EXPECT_TRUE(entries[1].endsWith(QStringLiteral("Sign Out")));
    const QList<QAction *> actions = labelled.menu()->actions();
    // The recording is read straight after the trigger, so the checking state has to be entered
    // before trigger() returns; only the rest of the refresh may follow later.
    actions.first()->trigger();
    ASSERT_FALSE(recorded.isEmpty());
    EXPECT_EQ(recorded.first(), Case::checking);
    // The refresh has to end before the list is cleared, or its late state changes would be
    // recorded as the first effect of the sign-out.
    ASSERT_TRUE(settle([&] { return !model->workflowAuth().isRefreshing(); }));
    recorded.clear();
    // First and last are used because the unfiltered list may hold a separator between the two
    // entries.
    actions.last()->trigger();
    ASSERT_FALSE(recorded.isEmpty());
    EXPECT_EQ(recorded.first(), Case::signingOut);
    ASSERT_TRUE(settle([&] { return model->workflowAuth().state().kind == Case::missing; }));

    // The overflow menu's "Refresh Account" is the same refresh.
    FCPOverflowMenu overflow(model.get(), FCPChromeBridge{});
    // The menu is filled directly, without being opened on screen.
    overflow.fillMenu();
    QAction *refresh = nullptr;
    for (QAction *action : overflow.menu()->actions())
        if (action->text().endsWith(QStringLiteral("Refresh Account")))
            refresh = action;
    ASSERT_TRUE(refresh);
    recorded.clear();
    refresh->trigger();
    ASSERT_FALSE(recorded.isEmpty());
    EXPECT_EQ(recorded.first(), Case::checking);
    ASSERT_TRUE(settle([&] { return !model->workflowAuth().isRefreshing(); }));
}

TEST_F(FCPHeaderChipsTest, AgentMenuListsTheCatalogueAndChecksTheBoundBackendOnly)
{
    model->setProviderVisible(FCPRunWithMode::claude, true);
    model->setProviderVisible(FCPRunWithMode::chatgpt, true);
    const auto slates = model->derived().providerSlates();
    ASSERT_EQ(slates.size(), 3);
    // Guards last() on the next line, which needs at least one option.
    ASSERT_FALSE(slates[1].options.isEmpty());
    // Taking an option from the second slate means the check mark has to land away from the first
    // entry of the first submenu.
    const QuorvelFCPAgentOption bound = slates[1].options.last();
    activeChat(bound.backendIdentifier, bound.modelId);
    QMenu menu;
    fillAgentMenu(&menu, model.get());
    QStringList titles;
    for (QAction *action : menu.actions())
        titles.append(action->text());
    // The submenus stand in slate order, which lets the loop below pair submenu s with slate s.
    EXPECT_EQ(titles, (QStringList{"Quorvel", "Claude Code", "ChatGPT Codex"}));
    int checked = 0;
    for (qsizetype s = 0; s < slates.size(); ++s) {
        const QList<QAction *> entries = menu.actions()[s]->menu()->actions();
        ASSERT_EQ(entries.size(), slates[s].options.size());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const auto &option = slates[s].options[i];
            // Both parts have to agree, since another backend may offer the same model id.
            const bool selected = option.backendIdentifier == bound.backendIdentifier && option.modelId == bound.modelId;
            // Only the selected row carries the check mark; no row is a check box.
            EXPECT_EQ(entries[i]->text(), selected ? symbolGlyph(QStringLiteral("checkmark")) + "  " + option.modelDisplayName
                                                   : option.modelDisplayName)
                << option.id.toStdString();
            EXPECT_FALSE(entries[i]->isCheckable());
            checked += selected;
        }
    }
    EXPECT_EQ(checked, 1) << "a model id shared by two providers is checked only under the bound one";

    model->setProviderVisible(FCPRunWithMode::claude, false);
    model->setProviderVisible(FCPRunWithMode::chatgpt, false);
    // Fills the same menu a second time. A single submenu afterwards shows that the old entries
    // are cleared rather than added to, and that the provider of the bound agent is left out too
    // once it is hidden.
    fillAgentMenu(&menu, model.get());
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("Quorvel"));
}

TEST_F(FCPHeaderChipsTest, AgentChipLocksAfterTheFirstMessageAndNamesTheAgentOtherwise)
{
    activeChat(QStringLiteral("claudecodePTY"), PanelAgentCatalog::defaultOption(QStringLiteral("claudecodePTY")).modelId);
    FCPAgentMenuChip compact(model.get(), false);
    EXPECT_TRUE(compact.isEnabled());
    EXPECT_EQ(compact.tooltipText(), QStringLiteral("Switch agent — ") + model->derived().activeAgentLabel());
    EXPECT_TRUE(compact.tooltipText().contains(QStringLiteral("Claude Code : ")));
    FCPAgentMenuChip labelled(model.get(), true);
    EXPECT_EQ(labelled.tooltipText(), QStringLiteral("Agent for this chat"));

    // The map is keyed by the active thread's id, which activeChat has set, so dereferencing it is
    // valid. The existing chip has to lock without being rebuilt.
    model->setHasChatBegunByThreadID({{*model->activeChatThreadID(), true}});
    EXPECT_FALSE(labelled.isEnabled());
    EXPECT_DOUBLE_EQ(labelled.drawnOpacity(), 0.8);
    EXPECT_EQ(labelled.tooltipText(), QStringLiteral("Agent is locked after first message."));
    // Hovered only after the lock, so the fill and the outline are those of a disabled chip under
    // the pointer.
    hover(&labelled, true);
    EXPECT_EQ(labelled.chromeFill(), whiteAt(0.055)) << "a locked chip keeps its base fill under the pointer";
    EXPECT_EQ(labelled.chromeOutline().alpha(), 0);

    // The chat has still begun, so both reasons to lock apply now; the chat switch takes
    // precedence in the tooltip.
    model->setRefreshingChatThreadsCount(1);
    EXPECT_EQ(labelled.tooltipText(), QStringLiteral("Wait for the chat switch to finish."));
}

TEST_F(FCPHeaderChipsTest, PaneTabsNameTheOtherPaneWhenCompactAndReselectWhenSegmented)
{
    FCPPaneTabSelector compact(model.get(), true);
    auto *toggle = compact.findChild<FCPControlButton *>();
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->tooltipText(), QStringLiteral("Show Files"));
    toggle->click();
    EXPECT_EQ(model->selectedPaneTab(), QuorvelFCPPaneTab::files);
    // Looked up again because the click changed the pane, and the selector may have replaced its
    // button in response.
    toggle = compact.findChild<FCPControlButton *>();
    EXPECT_EQ(toggle->tooltipText(), QStringLiteral("Show Chat"));

    FCPPaneTabSelector segmented(model.get(), false);
    EXPECT_EQ(segmented.width(), 176);
    {
        // The compact toggle has already selected the files pane, so this press repeats the
        // current choice. The recorder lives only in this block, so it counts this press and not
        // the later one on "Chat".
        FieldRecorder fields(model.get());
        auto *files = segmented.findChild<FCPStyledButton *>(QStringLiteral("Files"));
        ASSERT_NE(files, nullptr);
        files->click();
        EXPECT_EQ(fields.count(QuorvelDazovUreZezazadiModel::Field::selectedPaneTab), 1)
            << "pressing the selected tab selects it again";
    }
    segmented.findChild<FCPStyledButton *>(QStringLiteral("Chat"))->click();
    EXPECT_EQ(model->selectedPaneTab(), QuorvelFCPPaneTab::chat);
    EXPECT_TRUE(saveGrab(&segmented, QStringLiteral("pane-tabs")));
}

TEST_F(FCPHeaderChipsTest, PlayheadPillTurnsStaleWithItsTooltip)
{
    model->setPlayheadSummary(QStringLiteral("00:00:12:04"));
    FCPPlayheadPill pill(model.get());
    EXPECT_EQ(pill.symbolName(), QStringLiteral("play.circle"));
    EXPECT_EQ(pill.tooltipText(), QStringLiteral("Current playhead position in Final Cut timeline"));
    // The same pill is checked before and after, so the stale flag has to change its symbol and
    // its tooltip in place, while the playhead summary stays as it was set.
    model->setIsFinalCutContextStale(true);
    EXPECT_EQ(pill.symbolName(), QStringLiteral("clock.badge.questionmark"));
    EXPECT_EQ(pill.tooltipText(), QStringLiteral("Final Cut is busy — context may be stale"));
}

} // namespace
