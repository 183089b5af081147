/*
 * Checks whether a chat gets the composer or a set-up card, how the cards and the ChatGPT action
 * row follow their coordinators, and how the panel is laid out and painted. One broker-backed
 * client serves both coordinators: a test scripts or holds a reply, presses a button or runs a
 * refresh, then reads the widgets once the coordinator has taken the reply in. A held call stays
 * pending until the test answers it, so the running state can be read first. The painting tests
 * draw widgets into images and judge pixel levels, with no stored reference pictures.
 */
#include "QuorvelDazovUreZezazadi/chat/FCPChatGPTAuthActionRow.h"
#include "QuorvelDazovUreZezazadi/chat/FCPChatGPTAuthCoordinator.h"
#include "QuorvelDazovUreZezazadi/chat/FCPClaudeCodeAvailabilityCoordinator.h"
#include "QuorvelDazovUreZezazadi/chat/FCPComposerPanel.h"
#include "QuorvelDazovUreZezazadi/chat/FCPProviderSetupCards.h"
#include "QuorvelDazovUreZezazadi/chat/QuorvelFinalCutChatViewState.h"
#include "QuorvelDazovUreZezazadi/views/FCPAgentMenu.h"
#include "QuorvelDazovUreZezazadi/views/FCPAssetsAccordion.h"
#include "QuorvelDazovUreZezazadi/views/FCPProjectTargetChip.h"
#include "QuorvelDazovUreZezazadi/views/QuorvelFinalCutThinkingRow.h"
#include "shared/ui-kit/SystemColors.h"

#include "tests/QuorvelDazovUreZezazadi/views/PanelViewsTestSupport.h"
#include "tests/platform/foundation/ScopedEnvironment.h"

#include "shared/ui-kit/KitShapes.h"
#include "platform/foundation/LogSink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <mutex>

namespace quorvel {
namespace {

using testing::FakePanelBroker;

// The parent folder is made first because QFile does not create one. A failed assertion leaves
// this helper and not the calling test, and the macro needs the void return type. The file closes
// as it goes out of scope, so the text is written out by the time the caller goes on.
void writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Starts from a plain success and adds the availability part, so "not installed" is a successful
// reply with a false flag and not a refusal.
FCPIntentReply setupAvailabilityReply(bool isAvailable, const QString &statusText)
{
    FCPIntentReply reply = FakePanelBroker::success();
    reply.claudeCodeAvailability = FCPClaudeCodeAvailabilityReply{isAvailable, statusText};
    return reply;
}

// The second field stays empty, so the reply carries nothing but the signed-in flag.
FCPIntentReply setupAuthReply(bool isSignedIn)
{
    FCPIntentReply reply = FakePanelBroker::success();
    reply.chatGPTAuth = FCPChatGPTAuthStatusReply{isSignedIn, std::nullopt};
    return reply;
}

TEST(ComposerChoiceTest, OnlyTheTerminalClaudeCodeAndChatGPTAreGated)
{
    using C = FCPComposerChoice;
    // Each gated provider is tried with the other provider's flag set, which shows that one flag
    // cannot open the other's gate: "claudecodePTY" with ChatGPT signed in still gets its card.
    // The identifier must match exactly, so a leading space or "ChatGPT" in capitals falls through
    // to the composer.
    const struct {
        std::optional<QString> backend;
        bool claudeInstalled;
        bool chatGPTSignedIn;
        C choice;
    } cases[] = {
        {std::nullopt, false, false, C::composer},
        {QStringLiteral("opencode"), false, false, C::composer},
        {QStringLiteral("claudecode"), false, false, C::composer},
        {QStringLiteral("claudecodePTY"), false, true, C::claudeCodeSetupCard},
        {QStringLiteral("claudecodePTY"), true, false, C::composer},
        {QStringLiteral(" claudecodePTY"), false, false, C::composer},
        {QStringLiteral("chatgpt"), true, false, C::chatGPTSetupCard},
        {QStringLiteral("chatgpt"), false, true, C::composer},
        {QStringLiteral("ChatGPT"), false, false, C::composer},
    };
    for (const auto &row : cases)
        EXPECT_EQ(composerChoice(row.backend, row.claudeInstalled, row.chatGPTSignedIn), row.choice)
            << row.backend.value_or("none").toStdString();
}

// Members are initialised in the order they are declared, and both coordinators are built from the
// client, so the client has to stay above them. Destruction runs the other way, which ends the
// coordinators before the client and the scratch folder.
class ProviderCardsTest : public testing::PanelModelTest {
protected:
    std::shared_ptr<FCPClientBrokerClient> client = std::make_shared<FCPClientBrokerClient>(broker);
    testing::ScratchDir scratch;
    FCPChatGPTAuthCoordinator chatGPT{client};
    // The defaults take the scratch folder's path while this member is being built, so scratch
    // must be declared earlier.
    FCPClaudeCodeAvailabilityCoordinator claudeCode{
        client, std::make_shared<UserDefaults>(QStringLiteral("cards-test"), scratch.path())};
    QList<QUrl> openedPages;
    // Records the address instead of starting a browser, so a test can compare exactly what was
    // opened. It captures the fixture, which outlives the cards and panels local to a test body.
    FCPWebPageOpener opener = [this](const QUrl &url) { openedPages.append(url); };

    // Binds the shown chat to a backend.
    void bindActiveChat(const QString &backend)
    {
        // A fresh id on each call means a second call in the same test switches to a different
        // chat instead of editing the first. The thread list is replaced before the id is set, so
        // the active id names a thread the model already holds.
        const QUuid id = QUuid::createUuid();
        FCPChatThreadRecord record = PanelViewConversions::makeChatThreadRecord(testing::wireThread(id), std::nullopt);
        record.agentBinding.backendIdentifier = backend;
        model->setChatThreads({record});
        model->setActiveChatThreadID(id);
    }
};

TEST_F(ProviderCardsTest, TheClaudeCodeCardOffersThePageAndARecheck)
{
    FCPClaudeCodeSetupCard card(claudeCode, opener);
    // Three parts is the card at rest; an error footnote makes the fourth, which the re-check
    // below relies on.
    EXPECT_EQ(card.shownParts().size(), 3);
    card.getClaudeCodeButton()->click();
    EXPECT_EQ(openedPages, QList<QUrl>{claudeCodeProductPageURL()});
    EXPECT_EQ(claudeCodeProductPageURL().scheme(), "https");

    // Holding the status call keeps both presses unanswered, so two recorded calls prove that the
    // second press was not swallowed by the check still running.
    broker->hold(QStringLiteral("claudeCodeAvailabilityStatus"));
    card.checkAgainButton()->click();
    card.checkAgainButton()->click(); // each press asks again
    ASSERT_TRUE(settle([&] { return broker->calls(QStringLiteral("claudeCodeAvailabilityStatus")).size() == 2; }));
    // Answers the first check and leaves the second pending; one reply is enough to bring up the
    // footnote.
    broker->answer(0, setupAvailabilityReply(false, QStringLiteral("Claude Code was not found.")));
    ASSERT_TRUE(settle([&] { return card.shownParts().size() == 4; }));
    EXPECT_EQ(card.errorFootnote()->text(), "Claude Code was not found.");
    // Plain text keeps a message that comes from the broker from being read as markup.
    EXPECT_EQ(card.errorFootnote()->textFormat(), Qt::PlainText);
    EXPECT_EQ(card.errorFootnote()->font().pixelSize(), 10) << "the footnote style";
}

TEST_F(ProviderCardsTest, ACardClosedRightAfterGetClaudeCodeStillOpensThePageAndSaysWhenItCannot)
{
    // The desktop's opener, as a slow script first in PATH: it writes the address it was given,
    // or fails for the address it is told to refuse.
    const QString bin = scratch.path() + QStringLiteral("/bin");
    // The script writes this file when it succeeds, so its content shows both that the opener
    // finished and which address it got.
    const QString opened = scratch.path() + QStringLiteral("/opened.txt");
    writeText(bin + QStringLiteral("/xdg-open"),
              "#!/bin/sh\nsleep 0.2\ncase \"$1\" in *refused*) exit 3;; esac\nprintf '%s' \"$1\" > '" + opened.toUtf8() + "'\n");
    // The script needs the execute bit, or the PATH search would pass it over.
    QFile::setPermissions(bin + QStringLiteral("/xdg-open"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // The old PATH stays behind the new folder because the script itself still needs to find
    // sleep.
    const testing::ScopedEnvironment path("PATH", bin.toUtf8() + ":" + qgetenv("PATH"));
    // The opener's failure is logged on the worker that ran it.
    std::mutex logged;
    // Written by the sink on a worker and read by the test, hence touched under the mutex while
    // the sink is installed.
    QStringList warnings;
    LogSink::install([&](LogSink::Level level, const QString &category, const QString &message) {
        const std::lock_guard lock(logged);
        if (level == LogSink::Level::warning && category == QLatin1String("QuorvelFCP"))
            warnings.append(message);
    });
    // Returns a copy made under the lock, so the caller can look at the list while a worker may
    // still be appending.
    const auto warningsNow = [&] {
        const std::lock_guard lock(logged);
        return warnings;
    };

    auto card = std::make_unique<FCPClaudeCodeSetupCard>(claudeCode, defaultWebPageOpener());
    // A QPointer turns null when its object is destroyed, which shows below that the button really
    // went away with the card.
    const QPointer<QPushButton> get(card->getClaudeCodeButton());
    card->getClaudeCodeButton()->click();
    card.reset(); // the opener is still running
    EXPECT_TRUE(get.isNull());
    // Waits for content and not for mere existence: the shell creates the file empty before printf
    // fills it. The result is kept and asserted later, so that a failure cannot return while the
    // sink is installed.
    const bool landed = settle([&] { return QFileInfo(opened).size() > 0; });
    // The address contains "refused", so the script exits with 3 before it writes anything, and
    // the file from the first opening keeps its content.
    defaultWebPageOpener()(QUrl(QStringLiteral("https://example.invalid/refused")));
    const bool reported = settle([&] { return !warningsNow().isEmpty(); });
    // The sink's lambda refers to locals of this test, so it is taken out before the first
    // assertion that could return early.
    LogSink::install({});
    ASSERT_TRUE(landed) << "the page opens for the closed card";
    QFile page(opened);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(page.readAll()), claudeCodeProductPageURL().toString(QUrl::FullyEncoded));
    ASSERT_TRUE(reported);
    // Comparing the whole list also shows that the successful opening logged no warning in this
    // category.
    EXPECT_EQ(warningsNow(), QStringList{QStringLiteral("Could not open https://example.invalid/refused")});
}

TEST_F(ProviderCardsTest, TheChatGPTCardShowsTheRunsTexts)
{
    FCPChatGPTSetupCard card(chatGPT);
    EXPECT_EQ(card.shownParts().size(), 3);
    // The card's row has no badge, unlike the row built with true in the next test, so callers
    // must expect a null pointer here.
    EXPECT_EQ(card.actionRow()->statusBadge(), nullptr);

    // Both calls are held so that the progress text and then the error can each be read before the
    // next reply replaces them.
    broker->hold(QStringLiteral("authenticateChatGPT"));
    broker->hold(QStringLiteral("chatGPTAuthStatus"));
    card.actionRow()->signInButton()->click();
    // Read straight after the click without settling: the running state must show at once, before
    // the broker has even received the call.
    EXPECT_EQ(card.shownParts().size(), 4);
    EXPECT_EQ(card.statusFootnote()->text(), "Preparing OpenCode sign-in...");
    EXPECT_FALSE(card.actionRow()->signInButton()->isEnabled());
    EXPECT_FALSE(card.actionRow()->cancelButton()->isHidden());
    EXPECT_FALSE(card.actionRow()->spinner()->isHidden());

    ASSERT_TRUE(settle([&] { return broker->pendingCount() == 1; }));
    broker->answer(0, FakePanelBroker::refusal(QStringLiteral("The browser could not be opened.")));
    ASSERT_TRUE(settle([&] { return card.errorFootnote()->isVisibleTo(&card); }));
    EXPECT_EQ(card.errorFootnote()->text(), "The browser could not be opened.");
    EXPECT_TRUE(card.statusFootnote()->isHidden());
    EXPECT_TRUE(card.actionRow()->signInButton()->isEnabled());
    EXPECT_TRUE(card.actionRow()->cancelButton()->isHidden());
    // The status read afterwards decides what stays: signed out, no error left.
    ASSERT_TRUE(settle([&] { return broker->pendingCount() == 1; }));
    FCPIntentReply status = FakePanelBroker::success();
    status.chatGPTAuth = FCPChatGPTAuthStatusReply{false, std::nullopt};
    // The index counts the calls made so far and not those still pending. The sign-in was call 0,
    // so the status read that followed is addressed as the last call, although it is the one call
    // still waiting.
    broker->answer(broker->calls().size() - 1, status);
    ASSERT_TRUE(settle([&] { return card.shownParts().size() == 3; }));
}

TEST_F(ProviderCardsTest, TheActionRowFollowsTheCoordinator)
{
    // The true argument gives this row its status badge. No status has been read yet, and the
    // badge already says not connected.
    FCPChatGPTAuthActionRow row(chatGPT, true);
    EXPECT_TRUE(row.signInButton()->isEnabled());
    EXPECT_TRUE(row.cancelButton()->isHidden());
    EXPECT_TRUE(row.spinner()->isHidden());
    EXPECT_EQ(row.statusBadge()->accessibleName(), "ChatGPT subscription not connected");
    EXPECT_EQ(row.statusBadge()->palette().color(QPalette::WindowText), SystemColors::red());

    broker->script(QStringLiteral("chatGPTAuthStatus"), setupAuthReply(true));
    // Runs the refresh to its end, so the row can be checked on the next line without settling.
    testing::runTask(chatGPT.refreshStatus());
    EXPECT_EQ(row.statusBadge()->accessibleName(), "ChatGPT subscription connected");
    EXPECT_EQ(row.statusBadge()->palette().color(QPalette::WindowText), SystemColors::green());

    // A re-authentication: running and connected at once.
    broker->hold(QStringLiteral("authenticateChatGPT"));
    // The held sign-in keeps the run going while the earlier signed-in status stands. The badge
    // follows the status and the buttons follow the run, so the two must not be derived from one
    // flag.
    chatGPT.startSignIn();
    EXPECT_FALSE(row.signInButton()->isEnabled());
    EXPECT_FALSE(row.cancelButton()->isHidden());
    EXPECT_EQ(row.statusBadge()->accessibleName(), "ChatGPT subscription connected");
    row.cancelButton()->click();
    // Cancelling changes the message and the buttons at once, without waiting for the broker; the
    // cancel request is awaited separately at the end.
    EXPECT_EQ(chatGPT.statusMessage(), QStringLiteral("OpenCode sign-in canceled."));
    EXPECT_TRUE(row.cancelButton()->isHidden());
    EXPECT_TRUE(row.signInButton()->isEnabled());
    ASSERT_TRUE(settle([&] { return broker->calls(QStringLiteral("cancelChatGPTAuthentication")).size() == 1; }));
}

TEST_F(ProviderCardsTest, TheComposerPanelShowsTheCardTheChatsProviderNeeds)
{
    QuorvelFinalCutChatViewState state(*model);
    // One panel is kept through the whole test, so every later choice shows it reacting to the
    // model or a coordinator, not being rebuilt.
    FCPComposerPanel panel(state, chatGPT, claudeCode, FCPLayoutStage::floor, opener);
    EXPECT_EQ(panel.choice(), FCPComposerChoice::composer); // no active chat

    bindActiveChat(QStringLiteral("claudecode"));
    EXPECT_EQ(panel.choice(), FCPComposerChoice::composer);
    bindActiveChat(QStringLiteral("claudecodePTY"));
    EXPECT_EQ(panel.choice(), FCPComposerChoice::claudeCodeSetupCard);
    EXPECT_NE(qobject_cast<FCPClaudeCodeSetupCard *>(panel.chosen()), nullptr);

    EXPECT_EQ(qobject_cast<FCPClaudeCodeSetupCard *>(panel.chosen())->titleLabel()->text(),
              "Claude Code is not installed");

    // Installed after a re-check: the composer takes the card's place, whether or not the user's
    // Claude Code sign-in is on this machine.
    const testing::ScopedEnvironment noKey("ANTHROPIC_API_KEY", std::nullopt);
    broker->script(QStringLiteral("claudeCodeAvailabilityStatus"), setupAvailabilityReply(true, QStringLiteral("Found.")));
    // The refresh goes through the coordinator alone and the active chat is left as it was, so the
    // card gives way because of the new availability.
    testing::runTask(claudeCode.refresh());
    EXPECT_EQ(panel.choice(), FCPComposerChoice::composer);

    // Nothing in this test has signed in to ChatGPT, so this provider still gets its card although
    // Claude Code is now available.
    bindActiveChat(QStringLiteral("chatgpt"));
    EXPECT_EQ(panel.choice(), FCPComposerChoice::chatGPTSetupCard);
    bindActiveChat(QStringLiteral("opencode")); // the hosted agent never needs a card
    EXPECT_EQ(panel.choice(), FCPComposerChoice::composer);
}

TEST_F(ProviderCardsTest, TheContextBarIsCompactAtTheMiniStage)
{
    QuorvelFinalCutChatViewState state(*model);
    model->setAgentSettings({QStringLiteral("opencode"), QStringLiteral("Quorvel"), QStringLiteral("openrouter/quorvel-auto"),
                             QStringLiteral("Auto"), QStringLiteral("Auto"), QStringLiteral("low"), QStringLiteral("Quick")});
    for (const auto stage : {FCPLayoutStage::mini, FCPLayoutStage::floor, FCPLayoutStage::full}) {
        FCPComposerPanel panel(state, chatGPT, claudeCode, stage, opener);
        // The checks below compare against this flag, so each tests both directions: the target's
        // title must be empty at the mini stage and must not be empty at the other two.
        const bool mini = stage == FCPLayoutStage::mini;
        EXPECT_EQ(panel.targetChip()->titleText().isEmpty(), mini);
        // The agent chip loses one of its three labels at the mini stage.
        EXPECT_EQ(panel.agentChip()->findChildren<QLabel *>().size(), mini ? 2 : 3);
        ASSERT_NE(panel.effortControl(), nullptr);
        const auto segments = panel.effortControl()->segments();
        ASSERT_EQ(segments.size(), 2);
        // At the mini stage the segments still exist but must not read "Quick" and "Deep"; at the
        // wider stages they must.
        EXPECT_EQ(segments[0]->labelText() == "Quick", !mini);
        EXPECT_EQ(segments[1]->labelText() == "Deep", !mini);
    }
}

TEST_F(ProviderCardsTest, AtItsNarrowestTheContextBarKeepsTwentyFourBeforeTheAgentChip)
{
    const struct {
        const char *name;
        std::optional<QString> effort;
    } cases[] = {{"without an effort control", std::nullopt}, {"with an effort control", QStringLiteral("low")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QuorvelFinalCutChatViewState state(*model);
        // The effort and its label are given or left out together; without them the panel has no
        // effort control, so the target chip becomes the agent chip's neighbour.
        model->setAgentSettings({QStringLiteral("opencode"), QStringLiteral("Quorvel"), QStringLiteral("openrouter/quorvel-auto"),
                                 QStringLiteral("Auto"), QStringLiteral("Auto"), c.effort,
                                 c.effort ? std::optional<QString>(QStringLiteral("Quick")) : std::nullopt});
        FCPComposerPanel panel(state, chatGPT, claudeCode, FCPLayoutStage::full, opener);
        ASSERT_EQ(panel.effortControl() != nullptr, c.effort.has_value());
        // At the minimum width there is no slack to spread, so the measured gap is the smallest
        // the layout allows.
        panel.resize(panel.minimumSizeHint().width(), 160);
        panel.show();
        drain();
        const QWidget *before = panel.effortControl() ? static_cast<QWidget *>(panel.effortControl()) : panel.targetChip();
        // QRect::right() is the last column inside the widget, one less than left plus width. A
        // neighbour at 100 that is 50 wide has right 149, so a chip starting at 174 gives 174 -
        // 150 = 24.
        EXPECT_EQ(panel.agentChip()->geometry().left() - (before->geometry().right() + 1), 24);
    }
}

TEST_F(ProviderCardsTest, TheEffortControlFollowsTheAgentAndTheTurn)
{
    QuorvelFinalCutChatViewState state(*model);
    FCPThreadAgentBinding binding{QStringLiteral("claudecode"), QStringLiteral("Claude Code"), QStringLiteral("m"),
                                  QStringLiteral("M"), QStringLiteral("M"), std::nullopt, std::nullopt};
    model->setAgentSettings(binding);
    FCPComposerPanel panel(state, chatGPT, claudeCode, FCPLayoutStage::full, opener);
    EXPECT_EQ(panel.effortControl(), nullptr); // no effort setting, no control

    binding.reasoningEffort = QStringLiteral("high");
    model->setAgentSettings(binding);
    // The control appears in the existing panel once the settings carry an effort. It is fetched
    // from the panel on each use, since the pointer was null a moment ago.
    ASSERT_NE(panel.effortControl(), nullptr);
    EXPECT_EQ(panel.effortControl()->drawnOpacity(), 1.0);

    // The whole switch dims while a turn runs: the selected segment's white label too.
    panel.resize(420, 160);
    panel.show();
    drain();
    // Finds the lightest grey level within the switch. The control's geometry is used directly as
    // pixel positions in the panel's picture, which relies on it being a direct child of the panel
    // and on one image pixel per point.
    const auto brightestOfSwitch = [&] {
        const QImage grab = panel.grab().toImage();
        const QRect area = panel.effortControl()->geometry();
        int brightest = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                brightest = std::max(brightest, qGray(grab.pixel(x, y)));
        return brightest;
    };
    EXPECT_GT(brightestOfSwitch(), 230);
    model->setIsSending(true);
    EXPECT_EQ(panel.effortControl()->drawnOpacity(), 0.55);
    drain();
    // White at 0.55 opacity gives about 140, and the background adds 0.45 of its own level, so the
    // result stays under 170 for any background darker than about 66. Dimming the segments' fill
    // alone would leave the white label above that.
    EXPECT_LT(brightestOfSwitch(), 170);
    for (FCPReasoningEffortSegment *segment : panel.effortControl()->segments())
        EXPECT_FALSE(segment->isEnabled());
    // The turn has to end before the press below, because click() does nothing on a disabled
    // button.
    model->setIsSending(false);

    // Pressing "Deep" sets the model's effort, and the segments show it.
    panel.effortControl()->segments()[1]->click();
    EXPECT_EQ(model->selectedReasoningEffort(), QuorvelFinalCutReasoningEffortOption::high);
    drain();
    EXPECT_TRUE(panel.effortControl()->segments()[1]->isEnabled());
}

TEST_F(ProviderCardsTest, ThePanelAndTheCardHaveContinuousCorners)
{
    QuorvelFinalCutChatViewState state(*model);
    bindActiveChat(QStringLiteral("claudecodePTY"));
    FCPComposerPanel panel(state, chatGPT, claudeCode, FCPLayoutStage::full, opener);
    FCPClaudeCodeSetupCard card(claudeCode, opener);
    const struct {
        const char *name;
        QWidget *widget;
        double radius;
        bool outline;
    } cases[] = {{"composer panel", &panel, 18, false}, {"set-up card", &card, 14, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Large enough to hold the reference pixels at 30 and to keep the four corners apart.
        c.widget->resize(400, 160);
        QImage drawn(c.widget->size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        // Leaving out the window background flag keeps the area outside the curve transparent, so
        // alpha shows the shape itself.
        c.widget->render(&drawn, {}, {}, QWidget::DrawChildren);
        // The kit's continuous outline of the same rectangle, drawn the same way.
        QImage expected(drawn.size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing);
        // The outline's rectangle is inset by half a point so that the one-point pen falls wholly
        // inside the image, on whole pixels along the straight edges.
        if (c.outline)
            painter.strokePath(roundedRectPath(QRectF(expected.rect()).adjusted(0.5, 0.5, -0.5, -0.5), c.radius),
                               QPen(Qt::white, 1));
        else
            painter.fillPath(roundedRectPath(QRectF(expected.rect()), c.radius), Qt::white);
        painter.end();
        // The top left corner, up to its curve's end, away from the children.
        int worst = 0;
        // Compares coverage, not colour. The expected alpha is scaled by the widget's own alpha at
        // a straight part, the top edge for an outline or the inside for a fill, so translucency
        // does not count as a shape error: coverage 128 under a fill of alpha 200 should draw as
        // 100. Up to 9 levels of difference are allowed.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                worst = std::max(worst, std::abs(qAlpha(drawn.pixel(x, y)) - qAlpha(expected.pixel(x, y)) *
                                                                             qAlpha(drawn.pixel(30, c.outline ? 0 : 30)) / 255));
        EXPECT_LE(worst, 9);
    }
}

TEST_F(ProviderCardsTest, TheComposerPanelCastsASoftShadowBelowItself)
{
    QuorvelFinalCutChatViewState state(*model);
    // Declared after the view state, so it is destroyed first and takes the child panel with it
    // while the state still exists. Its white background lets the shadow show as plain darkening.
    QWidget page;
    page.setAutoFillBackground(true);
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, Qt::white);
    page.setPalette(palette);
    page.resize(360, 200);
    auto *panel = new FCPComposerPanel(state, chatGPT, claudeCode, FCPLayoutStage::full, opener, &page);
    panel->setGeometry(30, 30, 300, 120);
    page.show();
    const QImage grab = page.grab().toImage();
    // The middle of the panel, 30 + 300 / 2, far from the corners, where the shadow would also
    // fade sideways.
    const int x = 180;
    // The last row inside the panel, 30 + 120 - 1 = 149, so the samples below it lie at rows 151,
    // 155 and 161.
    const int bottom = panel->geometry().bottom();
    // The blur fades out below the panel: darker right under it, lighter further down, white past its reach.
    const int near = qGray(grab.pixel(x, bottom + 2));
    const int far = qGray(grab.pixel(x, bottom + 6));
    EXPECT_LT(near, 255);
    EXPECT_LT(near, far);
    EXPECT_EQ(qGray(grab.pixel(x, bottom + 12)), 255);
    // Above the panel the shadow, moved two points down, barely reaches.
    EXPECT_GT(qGray(grab.pixel(x, 30 - 3)), near);
}

} // namespace
} // namespace quorvel
