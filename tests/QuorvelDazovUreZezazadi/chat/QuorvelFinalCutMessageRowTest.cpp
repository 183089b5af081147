/*
 * Tests how one transcript row turns a message into widgets: a bubble and actions by role when the
 * message is healthy, or a badge when it was interrupted or failed. Tests build a message, wrap it
 * in a row for a layout stage and host it at a given size, so that widths and visibility can be
 * measured. Later tests change the model under a hosted row and check that it follows without
 * losing what the user has typed.
 */
#include "QuorvelDazovUreZezazadi/chat/QuorvelFinalCutMessageRow.h"
#include "shared/chat-widgets/input/RegisteredSlashCommandText.h"
#include "QuorvelDazovUreZezazadi/views/FCPMessageFeedbackControls.h"
#include "QuorvelDazovUreZezazadi/views/QuorvelFinalCutMarkdownContentView.h"

#include "shared/ui-kit/TextStyles.h"
#include "shared/chat-widgets/CappedMessageScrollContainer.h"
#include "TranscriptTestSupport.h"

#include <QAccessible>
#include <QLabel>
#include <QPlainTextEdit>

#include <functional>

namespace quorvel::testing {
namespace {

using Role = FCPChatMessage::Role;
using Sentiment = QuorvelFCPFeedbackClient::Sentiment;

class MessageRowTest : public TranscriptTest {
protected:
    // Each call makes a new id. Feedback is stored by message id, so a test about feedback has to
    // keep the message it made and use that same one for the row and the model.
    static FCPChatMessage message(Role role, QString text,
                                  ChatInterruptionStatus status = ChatInterruptionStatus::healthy)
    {
        return {QUuid::createUuid(), role, std::move(text), status};
    }
    // The row comes back without a parent. Tests pass it straight to host or to a column's layout.
    QuorvelFinalCutMessageRow *row(const FCPChatMessage &message, FCPLayoutStage stage = FCPLayoutStage::floor)
    {
        return new QuorvelFinalCutMessageRow(message, stage, model.get());
    }
};

TEST_F(MessageRowTest, EachRoleGetsItsContentAndActions)
{
    struct Case {
        Role role;
        bool markdown;
        bool slashText;
        bool plainLabel;
        bool copyButton;
        int thumbs;
        bool note;
    };
    // Assistant text is markdown and user text goes through the slash command widget, both in the
    // capped scroll container. A status line is a bare label without actions, and feedback belongs
    // to assistant messages alone.
    const Case cases[] = {
        {Role::assistant, true, false, false, true, 2, true},
        {Role::user, false, true, false, true, 0, false},
        {Role::status, false, false, true, false, 0, false},
    };
    for (const Case &c : cases) {
        auto *view = row(message(c.role, QStringLiteral("Trim the intro")));
        host(view, 420, 300);
        EXPECT_FALSE(view->badge());
        ASSERT_TRUE(view->bubble());
        EXPECT_EQ(bool(view->bubble()->findChild<QuorvelFinalCutMarkdownContentView *>()), c.markdown) << int(c.role);
        EXPECT_EQ(bool(view->bubble()->findChild<RegisteredSlashCommandText *>()), c.slashText);
        EXPECT_EQ(bool(view->bubble()->findChild<CappedMessageScrollContainer *>()), c.markdown || c.slashText);
        EXPECT_EQ(bool(view->copyButton()), c.copyButton);
        EXPECT_EQ(view->thumbs().size(), c.thumbs);
        EXPECT_EQ(bool(view->noteButton()), c.note);
        if (c.plainLabel) {
            auto *label = view->bubble()->findChild<QLabel *>();
            ASSERT_TRUE(label);
            // Plain text format keeps Qt from guessing that a status line is rich text and
            // rendering tags in it.
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_EQ(label->text(), QStringLiteral("Trim the intro"));
        }
    }
}

TEST_F(MessageRowTest, OnlyAStatusBubbleIsReadByAssistiveTechnology)
{
    const struct {
        const char *name;
        Role role;
    } cases[] = {{"assistant", Role::assistant}, {"user", Role::user}, {"status", Role::status}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto *view = row(message(c.role, QStringLiteral("Zebra words here"), ChatInterruptionStatus::healthy));
        host(view, 420, 160);
        ASSERT_TRUE(view->bubble());
        // The search covers the whole row, so text from an assistant or user message must not be
        // exposed by any child widget, while a status line must be.
        EXPECT_EQ(accessibilityReads(view, QStringLiteral("Zebra")), c.role == Role::status);
    }
}

// An interrupted or failed message shows its badge in the caption font, and no bubble or action;
// a failed one also the reason its turn kept, so that a chat opened later says why.
TEST_F(MessageRowTest, InterruptedAndFailedMessagesShowTheirBadgeAndAFailuresReason)
{
    const QString reason = QStringLiteral("claude exited with status 1. API Error: 500 Internal Server Error");
    struct Case {
        Role role;
        ChatInterruptionStatus status;
        QString text;
        const char *badge;
        QString shownReason;
    };
    // The same text field is handled in two ways: for an interrupted message it is dropped, for a
    // failed one it is the reason. A failure with empty text shows its badge alone.
    const Case cases[] = {
        {Role::user, ChatInterruptionStatus::interrupted, QStringLiteral("never shown"), "Interrupted by user", {}},
        {Role::assistant, ChatInterruptionStatus::failed, reason, "Failed", reason},
        {Role::assistant, ChatInterruptionStatus::failed, QString(), "Failed", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.badge);
        auto *view = row(message(c.role, c.text, c.status));
        host(view, 420, 160);
        ASSERT_TRUE(view->badge());
        auto *text = view->badge()->findChild<QLabel *>(QStringLiteral("badgeText"));
        auto *icon = view->badge()->findChild<QLabel *>(QStringLiteral("badgeIcon"));
        ASSERT_TRUE(text && icon);
        EXPECT_EQ(text->text(), QString::fromLatin1(c.badge));
        EXPECT_EQ(text->font().pixelSize(), textStylePixelSize(TextStyle::caption));
        EXPECT_EQ(icon->font().pixelSize(), textStylePixelSize(TextStyle::caption));
        EXPECT_FALSE(view->bubble());
        EXPECT_FALSE(view->copyButton());
        auto *why = view->findChild<QLabel *>(QStringLiteral("failureReason"));
        // A row without a reason label compares as an empty string, so one check serves the cases
        // with and without a reason.
        EXPECT_EQ(why ? why->text() : QString(), c.shownReason);
        if (why) {
            EXPECT_TRUE(why->isVisible());
        }
        // Goes through every label in the row, so the dropped text cannot reappear under another
        // object name.
        for (QLabel *label : view->findChildren<QLabel *>())
            EXPECT_NE(label->text(), QStringLiteral("never shown"));
    }
}

TEST_F(MessageRowTest, UserBubblesKeepToTheirColumnByStage)
{
    // Long enough to need more than the column's width, so the limit and not the text decides how
    // wide the bubble is.
    const QString longText = QStringLiteral("Make the second act tighter and keep the music under the dialogue ").repeated(5);
    auto *floor = row(message(Role::user, longText), FCPLayoutStage::floor);
    host(floor, 600, 600);
    // At the floor stage in a 600 pixel row the bubble is at most 260 wide, starts at 24 or later
    // and ends at the trailing edge, with one pixel allowed for rounding.
    EXPECT_LE(floor->bubble()->width(), 260);
    EXPECT_GE(floor->bubble()->mapTo(floor, QPoint(0, 0)).x(), 24);
    EXPECT_GE(floor->bubble()->mapTo(floor, QPoint(floor->bubble()->width(), 0)).x(), floor->width() - 1);

    auto *mini = row(message(Role::user, longText), FCPLayoutStage::mini);
    host(mini, 300, 600);
    // The 260 limit belongs to the floor stage. In a mini row of 300 pixels the bubble has to grow
    // past it.
    EXPECT_GT(mini->bubble()->width(), 260);
}

// A status line is plain text on its bubble: a short one hugs its words at the leading edge, a
// long one wraps before the stage's free space on the trailing side.
TEST_F(MessageRowTest, AStatusBubbleHugsItsTextAtTheLeadingEdge)
{
    auto *shortLine = row(message(Role::status, QStringLiteral("Done")));
    host(shortLine, 420, 200);
    QLabel *text = shortLine->bubble()->findChild<QLabel *>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(shortLine->bubble()->mapTo(shortLine, QPoint(0, 0)).x(), 0);
    // Beyond the width of the word itself the bubble may take 22 pixels, so one stretched to the
    // 420 pixel row fails.
    EXPECT_LE(shortLine->bubble()->width(), text->fontMetrics().horizontalAdvance(QStringLiteral("Done")) + 20 + 2);

    auto *longLine = row(message(Role::status, QStringLiteral("Reading the timeline and the clips it uses ").repeated(6)));
    host(longLine, 420, 400);
    // The long line has to lie between two bounds: at most 420 - 24 = 396, so that trailing space
    // stays free, and above 300, so that it does not wrap too early.
    EXPECT_LE(longLine->bubble()->width(), 420 - 24);
    EXPECT_GT(longLine->bubble()->width(), 300) << "a long line takes the column before it wraps";
}

TEST_F(MessageRowTest, ThumbsFollowTheSelectionAndAreDisabledWhileSignedOut)
{
    const FCPChatMessage answer = message(Role::assistant, QStringLiteral("Done."));
    auto *view = row(answer);
    host(view, 420, 300);
    ASSERT_EQ(view->thumbs().size(), 2);
    EXPECT_TRUE(view->thumbs()[0]->isEnabled());
    EXPECT_FALSE(view->thumbs()[0]->look().accent);

    // The selection is keyed by the message id and reaches the hosted row through the model alone.
    // The thumbs are fetched again after each change, so no check relies on a button the row may
    // have replaced.
    model->setMessageFeedbackSelections({{answer.id, Sentiment::up}});
    ASSERT_EQ(view->thumbs().size(), 2);
    EXPECT_EQ(view->thumbs()[0]->look(), thumbLook(Sentiment::up, true, true));
    EXPECT_EQ(view->thumbs()[1]->look(), thumbLook(Sentiment::down, false, true));

    // An expired session disables the feedback buttons but leaves them in place, so the row keeps
    // its shape.
    model->workflowAuth().setState(Auth::State::expired({}));
    ASSERT_EQ(view->thumbs().size(), 2);
    EXPECT_FALSE(view->thumbs()[0]->isEnabled());
    EXPECT_FALSE(view->thumbs()[1]->isEnabled());
    ASSERT_TRUE(view->noteButton());
    EXPECT_FALSE(view->noteButton()->isEnabled());
}

TEST_F(MessageRowTest, AnOpenNoteKeepsWhatIsTypedWhileTheTurnEnds)
{
    // A turn runs in the chat; the answer before it keeps its feedback.
    const FCPChatMessage answer = message(Role::assistant, QStringLiteral("Done."));
    const QUuid chat = QUuid::createUuid();
    model->setActiveChatThreadID(chat);
    // The answer's id is in the snapshot's set, which is what lets its note button exist while the
    // model is sending.
    model->setFeedbackTurnStartSnapshotsByThreadID({{chat, FeedbackTurnStartSnapshot{QUuid::createUuid(), QSet<QUuid>{answer.id}}}});
    model->setIsSending(true);
    auto *view = row(answer);
    host(view, 420, 300);
    // A QPointer turns null when its object is destroyed. If the row rebuilt the button, the
    // checks below would fail cleanly and not read freed memory.
    const QPointer<FCPMessageFeedbackNoteButton> note = view->noteButton();
    ASSERT_FALSE(note.isNull());
    note->click();
    ASSERT_TRUE(note->isPresentingForm());
    note->form()->editor()->setPlainText(QStringLiteral("The cut lands a frame late"));

    // The thumbs change and the turn ends while the note is typed.
    model->setMessageFeedbackSelections({{answer.id, Sentiment::down}});
    // Sending ends first and the snapshot goes after it, so the row has to get through several
    // updates in a row with the form open.
    model->setIsSending(false);
    model->setFeedbackTurnStartSnapshotsByThreadID({});
    drain();
    // Objects released with deleteLater go when their DeferredDelete event is handled. Sending
    // those events here makes a pending removal happen now; otherwise a button about to be deleted
    // would still pass as alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(note.isNull());
    EXPECT_EQ(view->noteButton(), note.data());
    EXPECT_TRUE(note->isPresentingForm());
    EXPECT_EQ(note->form()->editor()->toPlainText(), QStringLiteral("The cut lands a frame late"));
    ASSERT_EQ(view->thumbs().size(), 2);
    // Keeping the note must not freeze the rest of the row: the thumb picked meanwhile shows as
    // selected.
    EXPECT_EQ(view->thumbs()[1]->look(), thumbLook(Sentiment::down, true, true));
}

TEST_F(MessageRowTest, AUserMessageShowsItsRegisteredCommandInTheRegistrySpelling)
{
    auto *view = row(message(Role::user, QStringLiteral("/CLIP now <b>bold?</b>")));
    host(view, 420, 200);
    auto *text = view->findChild<RegisteredSlashCommandText *>();
    ASSERT_TRUE(text);
    // The registered command changes from /CLIP to /clip. The words after it stay as typed, and
    // the tags appear as characters, not as bold text.
    EXPECT_EQ(text->shownText(), QStringLiteral("/clip now <b>bold?</b>"));
    // A slash word that is not registered gives no parts at all.
    EXPECT_EQ(registeredSlashCommandParts(QStringLiteral("/unknown thing")), std::nullopt);
}

TEST_F(MessageRowTest, GrabsOfEachRoleAtThreeWidths)
{
    for (int width : grabWidths) {
        auto *column = new QWidget;
        auto *layout = new QVBoxLayout(column);
        // Widths below 400 are drawn at the mini stage and the others at the floor stage, so the
        // stage suits the width being grabbed.
        const FCPLayoutStage stage = width < 400 ? FCPLayoutStage::mini : FCPLayoutStage::floor;
        layout->addWidget(row(message(Role::user, QStringLiteral("Tighten the first 15 seconds")), stage));
        layout->addWidget(row(message(Role::assistant, QStringLiteral("I cut **three** pauses:\n\n- 0:03\n- 0:07\n- 0:12")), stage));
        layout->addWidget(row(message(Role::status, QStringLiteral("Exported the timeline")), stage));
        layout->addWidget(row(message(Role::user, QStringLiteral("stop"), ChatInterruptionStatus::interrupted), stage));
        // The stretch takes the spare height, so the rows stay at the top and are not pulled apart
        // to fill 520 pixels.
        layout->addStretch(1);
        host(column, width, 520);
        EXPECT_TRUE(saveChatGrab(window.get(), QStringLiteral("message-rows-%1").arg(width)));
    }
}

} // namespace
} // namespace quorvel::testing
