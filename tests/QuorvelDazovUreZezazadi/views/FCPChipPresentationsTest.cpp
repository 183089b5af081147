/*
 * Checks the functions that turn panel state into plain descriptions of the header chips: texts,
 * symbols, tooltips, opacities and menu entries. No widget is created; each test passes in a state
 * and compares the returned values, mostly through a table of named cases. The descriptions cover
 * the sign-in chip, the agent menu and chip, the pane tabs and the Final Cut context rows.
 */
#include "QuorvelDazovUreZezazadi/views/FCPChipPresentations.h"

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"

#include <gtest/gtest.h>

using namespace quorvel;
using Auth = QuorvelWorkflowAuthModel;

TEST(FCPChipPresentationsTest, AuthChipTextsAndHealth)
{
    struct Case {
        const char *name;
        Auth::State state;
        QString text;
        bool healthy;
    };
    // Only the authenticated states count as healthy. The failure text "boom" appears in neither
    // the chip nor the tooltip, because the chip shows a fixed phrase instead, while the
    // provider's name does become part of the signing-in text.
    const Case cases[] = {
        {"signed in", Auth::State::authenticated("ana@example.com"), "ana@example.com", true},
        {"signed in without address", Auth::State::authenticated(""), "Signed in", true},
        {"expired", Auth::State::expired(std::nullopt), "Session expired", false},
        {"signing in", Auth::State::signingIn("Google"), "Signing in with Google", false},
        {"signing out", Auth::State::signingOut(std::nullopt), "Signing out", false},
        {"failed", Auth::State::failed("boom"), "Auth needs attention", false},
        {"checking", Auth::State::checking(), "Checking session", false},
        {"missing", Auth::State::missing(), "Sign in", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FCPAuthChipLook look = authChipLook(c.state);
        EXPECT_EQ(look.statusText, c.text);
        EXPECT_EQ(look.isHealthy, c.healthy);
        // The compact symbol depends on health alone, so every unhealthy state shares one symbol
        // and only the tooltip tells them apart.
        EXPECT_EQ(look.compactSymbol, c.healthy ? "person.crop.circle.fill" : "person.crop.circle.badge.exclamationmark");
        EXPECT_EQ(look.tooltip, "Account — " + c.text + " · refresh or sign out");
    }
    // The entries take no state as input, so refresh and sign-out are offered whatever the sign-in
    // state is. The divider counts as an entry, which makes the size 3.
    const QList<FCPMenuEntry> menu = authMenuEntries();
    ASSERT_EQ(menu.size(), 3);
    EXPECT_EQ(menu[0].title, "Refresh Account");
    EXPECT_TRUE(menu[1].isDivider);
    EXPECT_TRUE(menu[2].isDestructive && menu[2].isEnabled);
}

namespace {
// The display name is the model id in capitals, so the two can never be confused in a comparison:
// "opencode" and "auto" give the id "opencode:auto" and the name "AUTO".
QuorvelFCPAgentOption option(const QString &backend, const QString &model)
{
    QuorvelFCPAgentOption o;
    o.id = backend + ":" + model;
    o.backendIdentifier = backend;
    o.modelId = model;
    o.modelDisplayName = model.toUpper();
    return o;
}
} // namespace

TEST(FCPChipPresentationsTest, AgentMenuChecksOnlyTheBoundBackendAndModel)
{
    // The model id "same" is offered by two backends on purpose. A check made by model id alone
    // would also mark the second Quorvel option.
    const QList<FCPProviderSlate> slates = {
        {FCPRunWithMode::quorvel, {option("opencode", "auto"), option("opencode", "same")}},
        {FCPRunWithMode::claude, {option("claudecodePTY", "same")}},
        {FCPRunWithMode::chatgpt, {option("chatgpt", "gpt")}},
    };
    const QList<FCPAgentSubmenu> menus = agentMenuContent(slates, FCPActiveBinding{"claudecodePTY", "same"});
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[0].title, "Quorvel");
    EXPECT_EQ(menus[1].title, "Claude Code");
    EXPECT_EQ(menus[2].title, "ChatGPT Codex");
    // The checked list runs parallel to the slate's options, one value per option in the same
    // order.
    EXPECT_EQ(menus[0].checked, (QList<bool>{false, false}));
    EXPECT_EQ(menus[1].checked, (QList<bool>{true}));

    // Without a binding nothing is checked, and only the slates passed in get a submenu.
    const QList<FCPAgentSubmenu> noChat = agentMenuContent(slates.mid(0, 1), std::nullopt);
    ASSERT_EQ(noChat.size(), 1);
    EXPECT_EQ(noChat[0].checked, (QList<bool>{false, false}));
}

TEST(FCPChipPresentationsTest, AgentChipStates)
{
    struct Case {
        const char *name;
        bool locked, labeled;
        QString tooltip;
        double opacity;
    };
    // The compact chip puts the agent's name in its tooltip, while the labelled one uses a general
    // phrase. Being locked overrides both: the given reason becomes the tooltip, and the chip is
    // disabled and dimmed to 0.8.
    const Case cases[] = {
        {"labelled", false, true, "Agent for this chat", 1},
        {"compact", false, false, "Switch agent — Claude Code : Sonnet", 1},
        {"locked", true, true, "Agent is locked after first message.", 0.8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FCPAgentChipLook look =
            agentChipLook(c.locked, c.labeled, "Claude Code : Sonnet", "Agent is locked after first message.");
        EXPECT_EQ(look.tooltip, c.tooltip);
        EXPECT_EQ(look.opacity, c.opacity);
        EXPECT_EQ(look.isEnabled, !c.locked);
        EXPECT_EQ(look.outlineOpacity, c.locked ? 0.16 : 0);
    }
}

TEST(FCPChipPresentationsTest, PaneTabsNameTheOtherPane)
{
    // The toggle describes where a press leads, not the pane now showing, so the chat pane yields
    // the files symbol, tooltip and target.
    EXPECT_EQ(compactPaneToggle(QuorvelFCPPaneTab::chat),
              (FCPPaneToggle{"folder", "Show Files", QuorvelFCPPaneTab::files}));
    EXPECT_EQ(compactPaneToggle(QuorvelFCPPaneTab::files).target, QuorvelFCPPaneTab::chat);
    EXPECT_EQ(compactPaneToggle(QuorvelFCPPaneTab::files).tooltip, "Show Chat");
    // Segments keep the fixed order Chat, Files; only the selection follows the pane passed in.
    const QList<FCPPaneSegment> segments = paneSegments(QuorvelFCPPaneTab::files);
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments[0].title, "Chat");
    EXPECT_FALSE(segments[0].isSelected);
    EXPECT_TRUE(segments[1].isSelected);
}

TEST(FCPChipPresentationsTest, ContextRowsPerPresentation)
{
    const FinalCutContextChip library{"library", "Library", "Wedding", "books.vertical"};
    const FinalCutContextChip event{"event", "Event", "Day 1", "tray.full"};
    const FinalCutContextChip project{"project", "Project", "Cut A", "film"};
    using P = FCPContextPresentation;
    struct Case {
        const char *name;
        QList<FinalCutContextChip> chips;
        P presentation;
        QStringList values;
        QStringList tooltips;
    };
    // Without chips a single placeholder row still appears. Stacking drops the event chip but
    // keeps a project chip, so the filter goes by the kind of chip and not by its position after
    // the library.
    const Case cases[] = {
        {"nothing committed inline", {}, P::inlineRow, {"Pick a Library"}, {"Select a Final Cut library"}},
        {"nothing committed stacked", {}, P::stacked, {"Pick a Library"}, {"Select a Final Cut library"}},
        {"event inline", {library, event}, P::inlineRow, {"Wedding", "Day 1"},
         {"Switch Final Cut library", "Active Final Cut Event"}},
        {"event hidden when stacked", {library, event}, P::stacked, {"Wedding"}, {"Switch Final Cut library"}},
        {"other chip", {library, project}, P::stacked, {"Wedding", "Cut A"},
         {"Switch Final Cut library", "Active Final Cut Project"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<FCPContextRow> rows = contextRows(c.chips, c.presentation);
        QStringList values, tooltips;
        for (const FCPContextRow &row : rows) {
            values << row.value;
            tooltips << row.tooltip;
            // Filling the width depends only on the presentation, so it holds for the placeholder
            // row as well.
            EXPECT_EQ(row.fillWidth, c.presentation == P::stacked);
        }
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(tooltips, c.tooltips);
        // first() needs at least one row, which the placeholder provides when there are no chips.
        EXPECT_EQ(rows.first().isPlaceholder, c.chips.isEmpty());
    }
}
