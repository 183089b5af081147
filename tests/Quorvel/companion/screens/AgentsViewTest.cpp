/*
 * Checks the agents page in two layers. The functions that choose a card's first action, decide
 * whether the page checks on appearing and arrange the buttons are called directly with hand-made
 * values. The view tests pass an AgentsSnapshot to setSnapshot and find parts by text or by object
 * names such as "card:Claude Code". The view reports clicks through AgentsActions and is given its
 * new state by another setSnapshot, so a test that follows a click has to close that loop itself.
 */
#include "Quorvel/companion/screens/AgentsView.h"

#include "shared/ui-kit/AppButton.h"
#include "tests/Quorvel/companion/screens/ScreenGrab.h"
#include "tests/shared/ui-kit/TestWidgets.h"

#include <QFontMetrics>
#include <QLabel>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::AgentsScreen;
using Case = QuorvelWorkflowAuthModel::State::Case;

TEST(AgentsViewTest, FirstActionsFollowTheProvidersAndTheSignIn)
{
    struct Row {
        const char *name;
        Provider card;
        // Alters a default snapshot, so a row states just the fields that matter and the others
        // keep their starting values.
        std::function<void(AgentsSnapshot &)> change;
        FirstAction expected;
    };
    // The hosted card needs both a failed check and a signed-out state to offer sign-in: a pass
    // with an expired session gives none, and so does a failure while signingIn.
    const QList<Row> rows = {
        {"hosted failing while signed out", Provider::quorvel,
         [](AgentsSnapshot &s) { s.quorvel = CheckState::fail, s.signIn = Case::missing; }, FirstAction::signIn},
        {"hosted failing while signed in", Provider::quorvel,
         [](AgentsSnapshot &s) { s.quorvel = CheckState::fail, s.signIn = Case::authenticated; }, FirstAction::none},
        {"hosted passing with an expired session", Provider::quorvel,
         [](AgentsSnapshot &s) { s.quorvel = CheckState::pass, s.signIn = Case::expired; }, FirstAction::none},
        {"hosted while checking sign-in", Provider::quorvel,
         [](AgentsSnapshot &s) { s.quorvel = CheckState::fail, s.signIn = Case::signingIn; }, FirstAction::none},
        {"claude missing", Provider::claudeCode, [](AgentsSnapshot &s) { s.claudeCode = CheckState::warn; },
         FirstAction::getClaudeCode},
        {"claude ready", Provider::claudeCode, [](AgentsSnapshot &s) { s.claudeCode = CheckState::pass; }, FirstAction::none},
        {"chatgpt signing in", Provider::chatGPTCodex, [](AgentsSnapshot &s) { s.isAuthenticatingChatGPT = true; },
         FirstAction::cancelChatGPT},
        {"chatgpt not configured", Provider::chatGPTCodex, [](AgentsSnapshot &s) { s.chatGPTCodex = CheckState::fail; },
         FirstAction::authenticateChatGPT},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        AgentsSnapshot snapshot;
        row.change(snapshot);
        EXPECT_EQ(firstAction(row.card, snapshot), row.expected);
    }
    AgentsSnapshot signingIn;
    // A ChatGPT sign-in under way blocks a new check on its own card and leaves the Claude Code
    // card usable.
    signingIn.isAuthenticatingChatGPT = true;
    EXPECT_FALSE(checkAgainEnabled(Provider::chatGPTCodex, signingIn));
    EXPECT_TRUE(checkAgainEnabled(Provider::claudeCode, signingIn));
    EXPECT_EQ(look(CheckState::warn).badge, "Not configured");
    EXPECT_EQ(look(CheckState::warn).symbol, look(CheckState::fail).symbol);
}

TEST(AgentsViewTest, AppearanceChecksOnlyWhenSomethingWasNeverChecked)
{
    AgentsSnapshot fresh;
    // A default snapshot counts as never checked. The second argument set to true, or "--snapshot"
    // in the argument list, stops the check even then.
    EXPECT_TRUE(checksOnAppearance(fresh, false, {}));
    EXPECT_FALSE(checksOnAppearance(fresh, true, {}));
    EXPECT_FALSE(checksOnAppearance(fresh, false, {"Quorvel", "--snapshot"}));
    AgentsSnapshot checked;
    checked.quorvel = checked.claudeCode = CheckState::pass;
    // A failed check still counts as checked, so it is not repeated; a single unknown among the
    // three is enough to bring the check back.
    checked.chatGPTCodex = CheckState::fail;
    EXPECT_FALSE(checksOnAppearance(checked, false, {}));
    checked.chatGPTCodex = CheckState::unknown;
    EXPECT_TRUE(checksOnAppearance(checked, false, {}));
}

TEST(AgentsViewTest, RefusedInstallPageShowsTheErrorNotice)
{
    AgentsSnapshot snapshot;
    snapshot.claudeCode = CheckState::fail;
    snapshot.actionMessage = "Earlier message";
    QList<QUrl> opened;
    AgentsActions actions;
    // The callback needs the view, but the view takes the actions in its constructor. The pointer
    // is filled in once the view exists, and has to be set before a click can run setNotices.
    AgentsView *viewPointer = nullptr;
    // Returning false plays a refused open, which leads the view to report an error.
    actions.openURL = [&](const QUrl &url) { opened << url; return false; };
    actions.setNotices = [&](std::optional<QString> message, std::optional<QString> error) {
        snapshot.actionMessage = message;
        snapshot.actionError = error;
        viewPointer->setSnapshot(snapshot);
    };
    AgentsView view(actions);
    viewPointer = &view;
    view.setSnapshot(snapshot);
    for (auto *button : view.findChildren<AppButton *>())
        if (button->text() == "Get Claude Code") {
            // The click runs setNotices, which changes the view, so the loop ends here instead of
            // going on with pointers gathered before it.
            button->click();
            break;
        }
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].scheme(), "https");
    // The earlier message has to be gone: the view passes an empty message together with the
    // error, so the two do not stand side by side.
    EXPECT_FALSE(snapshot.actionMessage.has_value());
    EXPECT_EQ(snapshot.actionError, "Could not open the Claude Code installation page.");
    quorvel::testing::grabScreen(view, "agents");
}

// A Claude Code that passes its check offers only "Check Again".
TEST(AgentsViewTest, AReadyClaudeCodeOffersOnlyCheckAgain)
{
    AgentsSnapshot snapshot;
    snapshot.claudeCode = CheckState::pass;
    AgentsView view(AgentsActions{});
    view.setSnapshot(snapshot);
    // Looks inside this card's button group, so buttons of other cards do not enter the list.
    auto *buttons = view.findChild<QWidget *>(QStringLiteral("buttons:Claude Code"));
    ASSERT_NE(buttons, nullptr);
    QStringList titles;
    for (auto *button : buttons->findChildren<AppButton *>())
        titles << button->text();
    EXPECT_EQ(titles, (QStringList{"Check Again"}));
}

// The Claude Code card's subtitle, word for word.
TEST(AgentsViewTest, TheClaudeCodeCardSaysWhereTheToolIs)
{
    AgentsView view(AgentsActions{});
    view.setSnapshot(AgentsSnapshot{});
    auto *card = view.findChild<QWidget *>(QStringLiteral("card:Claude Code"));
    ASSERT_NE(card, nullptr);
    QStringList texts;
    for (const QLabel *label : card->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Uses the Claude Code tool already installed on this Mac.")))
        << texts.join(u'|').toStdString();
}

// A card's detail wraps to as many lines as it needs: a word wider than the card (a tool's
// setting named in an error) wraps inside itself instead of being cut at the card's edge.
TEST(AgentsViewTest, ADetailWiderThanTheCardWrapsInsideItself)
{
    AgentsSnapshot snapshot;
    snapshot.claudeCodeDetail =
        QStringLiteral("Claude Code stopped: QUORVEL_CLAUDE_CODE_EXECUTABLE_FOR_THE_MANAGED_RUNTIME_WAS_NOT_FOUND_AFTER_INSTALL");
    AgentsView view(AgentsActions{});
    view.setSnapshot(snapshot);
    view.resize(1060, 900);
    view.show();
    QCoreApplication::processEvents();
    auto *card = view.findChild<QWidget *>(QStringLiteral("card:Claude Code"));
    ASSERT_NE(card, nullptr);
    const QLabel *detail = nullptr;
    for (const QLabel *label : card->findChildren<QLabel *>())
        if (label->text() == snapshot.claudeCodeDetail)
            detail = label;
    ASSERT_NE(detail, nullptr);
    const QFontMetrics metrics(detail->font());
    // Confirms the setup before the real check: the last word alone is wider than the label, so
    // breaking at spaces could not be enough.
    ASSERT_GT(metrics.horizontalAdvance(snapshot.claudeCodeDetail.section(u' ', -1)), detail->width());
    const int lines = quorvel::testing::linesNeeded(snapshot.claudeCodeDetail, detail->font(), detail->width());
    // One pixel is allowed for rounding, so three lines at a spacing of 16 need a height of 47
    // here.
    EXPECT_GE(detail->height(), lines * metrics.lineSpacing() - 1) << lines << " lines at " << detail->width();
}

TEST(AgentsViewTest, CardButtonsLeaveTheRowWhenTheyNoLongerFit)
{
    struct Row {
        const char *name;
        QList<int> widths;
        int available;
        ButtonArrangement expected;
    };
    // The gap counts toward the width. With 120 and 100 the row needs 220 plus buttonSpacing;
    // exactly that much keeps the row and one less makes a column. A single button wider than the
    // space also gives a column, and an empty list gives a row even at width 0.
    const QList<Row> rows = {
        {"one button with room", {120}, 300, ButtonArrangement::row},
        {"two buttons and the gap fit exactly", {120, 100}, 120 + buttonSpacing + 100, ButtonArrangement::row},
        {"the gap tips it over", {120, 100}, 120 + buttonSpacing + 99, ButtonArrangement::column},
        {"three buttons in a narrow card", {60, 140, 110}, 200, ButtonArrangement::column},
        {"one button wider than the card", {320}, 250, ButtonArrangement::column},
        {"no buttons", {}, 0, ButtonArrangement::row},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(buttonArrangement(row.widths, row.available), row.expected);
    }
}

TEST(AgentsViewTest, NarrowWindowStacksEachCardsButtons)
{
    AgentsView view(AgentsActions{});
    AgentsSnapshot snapshot;
    snapshot.quorvel = CheckState::fail;
    snapshot.signIn = Case::missing;
    view.setSnapshot(snapshot);
    // A wide window lays the page out at its widest, where a card's buttons stand in a row
    // exactly when they fit its width; a narrow one stacks them.
    for (const QSize window : {QSize(1500, 900), QSize(640, 900)}) {
        SCOPED_TRACE(window.width());
        quorvel::testing::grabScreen(view, QStringLiteral("agents_%1").arg(window.width()), window);
        QApplication::processEvents();
        auto *buttons = view.findChild<QWidget *>(QStringLiteral("buttons:Quorvel Agent"));
        ASSERT_NE(buttons, nullptr);
        const auto found = buttons->findChildren<AppButton *>(Qt::FindDirectChildrenOnly);
        ASSERT_EQ(found.size(), 2);
        // Works out from the size hints whether both buttons and one gap fit, so the expected
        // layout follows the fonts in use; the narrow window alone is required not to fit.
        const bool fits = found[0]->sizeHint().width() + buttonSpacing + found[1]->sizeHint().width() <= buttons->width();
        if (window.width() < 1000) {
            EXPECT_FALSE(fits);
        }
        if (!fits) {
            EXPECT_GT(found[1]->y(), found[0]->y());
            EXPECT_EQ(found[1]->x(), found[0]->x());
        } else {
            EXPECT_EQ(found[1]->geometry().center().y(), found[0]->geometry().center().y());
            EXPECT_GT(found[1]->x(), found[0]->x());
        }
        auto *card = view.findChild<QWidget *>(QStringLiteral("card:Quorvel Agent"));
        EXPECT_GE(card->height(), 250);
        // The card's right edge, measured in the page's content widget, must not pass the maximum
        // width even in the window 1500 wide.
        EXPECT_LE(card->mapTo(view.widget(), QPoint(card->width(), 0)).x(), PageScaffold::maximumWidth);
    }
}
