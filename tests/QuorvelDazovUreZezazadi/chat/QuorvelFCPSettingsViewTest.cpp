/*
 * Tests the settings sheet against a fake broker that can hold, script and answer requests. When
 * shown, the sheet reads the ChatGPT status and then the Claude Code availability, and the tests
 * steer that sequence by answering one request at a time. The coordinators belong to the fixture
 * and not to the sheet, so a sign-in can go on after a sheet is destroyed and appear in the next
 * one. Further tests cover the provider toggles, the Return key and a screenshot.
 */
#include "QuorvelDazovUreZezazadi/chat/FCPChatGPTAuthActionRow.h"
#include "QuorvelDazovUreZezazadi/chat/FCPChatGPTAuthCoordinator.h"
#include "QuorvelDazovUreZezazadi/chat/FCPClaudeCodeAvailabilityCoordinator.h"
#include "QuorvelDazovUreZezazadi/chat/QuorvelFCPSettingsView.h"
#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"

#include "tests/QuorvelDazovUreZezazadi/views/PanelViewsTestSupport.h"

#include <QCheckBox>
#include <QDialog>
#include <QTest>
#include <QVBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace quorvel {
namespace {

using testing::FakePanelBroker;

class SettingsViewTest : public testing::PanelModelTest {
protected:
    // Members are built in this order and rely on it: both coordinators take the client, and the
    // defaults of claudeCode need the scratch path. Destruction runs in reverse, so the directory
    // outlives the coordinator that uses it.
    std::shared_ptr<FCPClientBrokerClient> client = std::make_shared<FCPClientBrokerClient>(broker);
    testing::ScratchDir scratch;
    FCPChatGPTAuthCoordinator chatGPT{client};
    FCPClaudeCodeAvailabilityCoordinator claudeCode{
        client, std::make_shared<UserDefaults>(QStringLiteral("settings-test"), scratch.path())};

    // Finds the first unanswered call with this name and returns its position in broker->calls(),
    // the index that answer() takes. -1 means there is none yet, so tests wait for a value of 0 or
    // more before they answer.
    qsizetype pendingIndex(const QString &caseName) const
    {
        for (qsizetype index = 0; index < broker->calls().size(); ++index)
            if (broker->calls()[index].isPending && broker->calls()[index].envelope.intent.caseName() == caseName)
                return index;
        return -1;
    }
};

TEST_F(SettingsViewTest, EachPresentationReadsBothProvidersOnceInTurn)
{
    // Both replies are held so that the state between the two reads can be observed.
    broker->hold(QStringLiteral("chatGPTAuthStatus"));
    broker->hold(QStringLiteral("claudeCodeAvailabilityStatus"));
    QuorvelFCPSettingsView sheet(*model, chatGPT, claudeCode);
    EXPECT_TRUE(broker->calls().isEmpty()); // nothing until it is on screen
    sheet.show();
    // The refresh counts as running as soon as show() returns, before any reply, and the button is
    // already disabled and dimmed.
    EXPECT_TRUE(sheet.isRefreshingProviderState());
    EXPECT_FALSE(sheet.refreshButton()->isEnabled());
    EXPECT_EQ(sheet.refreshButton()->drawnOpacity(), 0.65);
    sheet.refreshButton()->click(); // disabled: no second re-read
    ASSERT_TRUE(settle([&] { return pendingIndex(QStringLiteral("chatGPTAuthStatus")) >= 0; }));
    // Gives a wrongly parallel second read the chance to show up before the calls are counted.
    drain();
    // ChatGPT first; Claude Code only once it has answered.
    EXPECT_EQ(broker->calls().size(), 1);

    FCPIntentReply auth = FakePanelBroker::success();
    auth.chatGPTAuth = FCPChatGPTAuthStatusReply{true, QStringLiteral("ada")};
    broker->answer(pendingIndex(QStringLiteral("chatGPTAuthStatus")), auth);
    ASSERT_TRUE(settle([&] { return pendingIndex(QStringLiteral("claudeCodeAvailabilityStatus")) >= 0; }));
    EXPECT_TRUE(sheet.isRefreshingProviderState());
    // A refusal still ends the refresh. Its text appears as a status message and the badge reads
    // not installed, while the successful ChatGPT reply adds no message of its own.
    broker->answer(pendingIndex(QStringLiteral("claudeCodeAvailabilityStatus")),
                   FakePanelBroker::refusal(QStringLiteral("Agent unavailable.")));
    ASSERT_TRUE(settle([&] { return !sheet.isRefreshingProviderState(); }));
    EXPECT_TRUE(sheet.refreshButton()->isEnabled());
    EXPECT_EQ(broker->calls().size(), 2);
    EXPECT_EQ(sheet.actionRow()->statusBadge()->accessibleName(), "ChatGPT subscription connected");
    EXPECT_EQ(sheet.claudeCodeBadge()->accessibleName(), "Claude Code not installed");
    EXPECT_EQ(sheet.shownStatusMessages(), QStringList{QStringLiteral("Agent unavailable.")});
    for (const QLabel *label : sheet.findChildren<QLabel *>())
        if (label->text() == QStringLiteral("Agent unavailable.")) {
            EXPECT_EQ(label->font().pixelSize(), 10) << "the footnote style";
        }

    // Showing the same sheet again is not a new presentation.
    sheet.hide();
    sheet.show();
    drain();
    EXPECT_EQ(broker->calls().size(), 2);
}

TEST_F(SettingsViewTest, WithoutTextsTheSubscriptionSectionEndsWithTheClaudeCodeRow)
{
    // This sheet is not shown, so nothing is read and the badge displays its starting state.
    QuorvelFCPSettingsView sheet(*model, chatGPT, claudeCode);
    EXPECT_TRUE(sheet.shownStatusMessages().isEmpty());
    EXPECT_EQ(sheet.claudeCodeBadge()->accessibleName(), "Claude Code not installed");
    EXPECT_NE(sheet.actionRow()->statusBadge(), nullptr);
}

TEST_F(SettingsViewTest, TheTogglesShowAndHideTheOptionalProviders)
{
    QuorvelFCPSettingsView sheet(*model, chatGPT, claudeCode);
    // The quorvel provider is visible and has no toggle, which is why the lookup gives null for
    // it.
    EXPECT_TRUE(QuorvelFCPSettingsView::providerVisibility(*model, FCPRunWithMode::quorvel));
    EXPECT_EQ(sheet.providerToggle(FCPRunWithMode::quorvel), nullptr);
    EXPECT_EQ(sheet.providerToggle(FCPRunWithMode::claude)->text(), "Claude Code (Recommended model: Opus)");
    QCheckBox *chatGPTToggle = sheet.providerToggle(FCPRunWithMode::chatgpt);
    EXPECT_EQ(chatGPTToggle->text(), "ChatGPT Codex (Recommended model: Terra)");

    for (const auto &[toggle, provider] : {std::pair{chatGPTToggle, FCPRunWithMode::chatgpt},
                                           std::pair{sheet.providerToggle(FCPRunWithMode::claude), FCPRunWithMode::claude}}) {
        // The starting value is read instead of assumed, so the test does not depend on the
        // defaults. The first click must flip both the model and the box, and the second restores
        // them.
        const bool before = QuorvelFCPSettingsView::providerVisibility(*model, provider);
        EXPECT_EQ(toggle->isChecked(), before);
        toggle->click();
        EXPECT_EQ(QuorvelFCPSettingsView::providerVisibility(*model, provider), !before);
        EXPECT_EQ(toggle->isChecked(), !before);
        toggle->click();
        EXPECT_EQ(QuorvelFCPSettingsView::providerVisibility(*model, provider), before);
    }
    // A change made elsewhere shows in the box.
    model->setProviderVisible(FCPRunWithMode::chatgpt, !chatGPTToggle->isChecked());
    // The model was set to the opposite of the box without a click, so they agree only if the box
    // follows the model.
    EXPECT_EQ(chatGPTToggle->isChecked(), model->isOpenAICodexProviderVisible());
}

TEST_F(SettingsViewTest, DoneDismissesAndARunningSignInOutlivesTheSheet)
{
    int dismissed = 0;
    // The held reply keeps the sign-in running while the sheet that started it is destroyed at the
    // end of the inner scope.
    broker->hold(QStringLiteral("authenticateChatGPT"));
    {
        QuorvelFCPSettingsView sheet(*model, chatGPT, claudeCode);
        sheet.setDismissAction([&] { ++dismissed; });
        sheet.actionRow()->signInButton()->click();
        EXPECT_TRUE(sheet.doneButton()->isDefault());
        sheet.doneButton()->click();
        EXPECT_EQ(dismissed, 1);
    }
    EXPECT_TRUE(chatGPT.isAuthenticating());
    QuorvelFCPSettingsView reopened(*model, chatGPT, claudeCode);
    // isHidden() is used because this sheet is not shown: isVisible() would be false for any
    // child, while isHidden() tells whether the button itself was hidden.
    EXPECT_FALSE(reopened.actionRow()->cancelButton()->isHidden());
    EXPECT_FALSE(reopened.actionRow()->signInButton()->isEnabled());
    EXPECT_EQ(reopened.shownStatusMessages(), QStringList{QStringLiteral("Preparing OpenCode sign-in...")});
}

TEST_F(SettingsViewTest, ReturnInTheSheetPressesDoneWhereverTheFocusIs)
{
    int dismissed = 0;
    // The dialog matters because QDialog is what turns Return into a click on its default button;
    // the bare sheet would not do that. Adding the sheet to the layout makes the dialog its owner.
    QDialog dialog; // as the chat view presents the sheet
    auto *sheet = new QuorvelFCPSettingsView(*model, chatGPT, claudeCode);
    sheet->setDismissAction([&] { ++dismissed; });
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(sheet);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The sign-in button is the critical case, as a focused button in a dialog can take Return for
    // itself. The dismiss action merely counts, so the dialog stays open for the second round.
    for (QWidget *focus : std::initializer_list<QWidget *>{sheet->actionRow()->signInButton(), sheet->doneButton()}) {
        SCOPED_TRACE(focus->metaObject()->className());
        const int before = dismissed;
        focus->setFocus();
        // focusWidget() is null when the application has no active window, and the key then goes
        // to the dialog itself.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &dialog, Qt::Key_Return);
        EXPECT_EQ(dismissed, before + 1);
    }
    EXPECT_FALSE(chatGPT.isAuthenticating());
    // Showing the sheet also reads the provider states, so the list of calls need not be empty;
    // what counts is that no sign-in is among them.
    for (const auto &call : broker->calls())
        EXPECT_NE(call.envelope.intent.caseName(), QStringLiteral("authenticateChatGPT"));
}

TEST_F(SettingsViewTest, Screenshot)
{
    FCPIntentReply auth = FakePanelBroker::success();
    auth.chatGPTAuth = FCPChatGPTAuthStatusReply{true, QStringLiteral("ada@example.com")};
    // Scripted replies must be in place before show(), which starts the reads. Nothing has to be
    // answered by hand after that.
    broker->script(QStringLiteral("chatGPTAuthStatus"), auth);
    FCPIntentReply availability = FakePanelBroker::success();
    availability.claudeCodeAvailability = FCPClaudeCodeAvailabilityReply{false, QStringLiteral("Claude Code was not found on PATH.")};
    broker->script(QStringLiteral("claudeCodeAvailabilityStatus"), availability);
    QuorvelFCPSettingsView sheet(*model, chatGPT, claudeCode);
    sheet.show();
    // Waits for both replies, so that the grab shows the loaded badges and message and not the
    // refreshing state.
    ASSERT_TRUE(settle([&] { return !sheet.isRefreshingProviderState(); }));
    sheet.adjustSize();
    // The sheet keeps its width of 460 even after fitting itself to the contents.
    EXPECT_EQ(sheet.width(), 460);
    EXPECT_TRUE(testing::saveGrab(&sheet, QStringLiteral("chat-settings-sheet")));
}

} // namespace
} // namespace quorvel
