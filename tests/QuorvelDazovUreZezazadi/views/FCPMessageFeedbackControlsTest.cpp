/*
 * Drives the thumb, copy and note controls as a user would, with real clicks and typed keys, and
 * checks what they show and send. The copy button's timed reset runs on the fixture's manual
 * clock, so no test sleeps for it. A note travels from the editor through the form's Send button
 * and the shared model to a fake backend, or comes back as an error that leaves the form usable.
 * Sending is asynchronous, so results are awaited with settle() before they are read.
 */
#include "QuorvelDazovUreZezazadi/views/FCPMessageFeedbackControls.h"
#include "tests/QuorvelDazovUreZezazadi/views/PanelViewsTestSupport.h"
#include "tests/fakes/FakeFeedbackBackend.h"
#include "tests/testkit/TypedKeys.h"

#include <QAbstractButton>

#include <QClipboard>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>

using namespace quorvel;
using namespace quorvel::testing;
using namespace std::chrono_literals;
using Sentiment = QuorvelFCPFeedbackClient::Sentiment;

namespace {

class FCPMessageFeedbackControlsTest : public PanelModelTest {
protected:
    // Moving the clock only releases delayed calls; drain() then runs them, so state read right
    // after this call is up to date.
    void advance(std::chrono::milliseconds by)
    {
        clock->advance(by);
        drain();
    }
};

TEST_F(FCPMessageFeedbackControlsTest, ThumbLooks)
{
    struct Case {
        Sentiment sentiment;
        bool selected;
        bool enabled;
        FCPThumbLook look;
    };
    // Signing out changes the tooltip and drops the opacity to 0.4, but a selected thumb keeps its
    // filled symbol and selected look.
    const Case cases[] = {
        {Sentiment::up, false, true, {"hand.thumbsup", "Good response", false, 1}},
        {Sentiment::up, true, true, {"hand.thumbsup.fill", "Remove thumbs up", true, 1}},
        {Sentiment::down, false, true, {"hand.thumbsdown", "Bad response", false, 1}},
        {Sentiment::down, true, true, {"hand.thumbsdown.fill", "Remove thumbs down", true, 1}},
        {Sentiment::down, true, false, {"hand.thumbsdown.fill", "Sign in to send feedback", true, 0.4}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(thumbLook(c.sentiment, c.selected, c.enabled), c.look) << c.look.tooltip.toStdString();

    int clicks = 0;
    // Qt's click() does nothing on a disabled button, so the counter stays at 0 without the
    // callback having to check the sign-in state.
    FCPMessageThumbButton signedOut(Sentiment::up, false, false, [&clicks] { ++clicks; });
    signedOut.click();
    EXPECT_EQ(clicks, 0);
    EXPECT_DOUBLE_EQ(signedOut.drawnOpacity(), 0.4);
}

TEST_F(FCPMessageFeedbackControlsTest, CopyConfirmsUntilAfterTheLatestCopy)
{
    // The text mixes a CRLF pair with a lone CR. The pair must become one line feed, not two, and
    // the lone CR one as well.
    FCPClipboardFeedbackButton copy(QStringLiteral("one\r\ntwo\rthree"), QStringLiteral("Copy message"),
                                    QStringLiteral("Copied"), 22, 11, QFont::Medium);
    EXPECT_EQ(copy.size(), QSize(22, 22));
    copy.click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("one\ntwo\nthree"));
    ASSERT_TRUE(copy.showCopiedState());
    EXPECT_EQ(copy.tooltipText(), QStringLiteral("Copied"));
    // The second copy comes at 500 ms. The first check then falls 1200 ms after the first copy but
    // only 700 ms after the second, and the last check 1100 ms after the second. The confirmation
    // must outlast the former and be over by the latter, so each copy has to restart the wait.
    advance(500ms);
    copy.click();
    advance(700ms);
    EXPECT_TRUE(copy.showCopiedState()) << "the first copy's reset does nothing";
    advance(400ms);
    EXPECT_FALSE(copy.showCopiedState());
    EXPECT_EQ(copy.tooltipText(), QStringLiteral("Copy message"));
}

TEST_F(FCPMessageFeedbackControlsTest, NoteFormSendsTrimmedNotesAndShowsAFailure)
{
    // Whitespace alone is not a note, while spaces around real text do not block it. A send in
    // progress or already done blocks even a good note, which prevents duplicates.
    for (const auto &[note, submitting, submitted, can] :
         {std::tuple{"  \n", false, false, false}, std::tuple{" fine ", false, false, true},
          std::tuple{"fine", true, false, false}, std::tuple{"fine", false, true, false}})
        EXPECT_EQ(canSendFeedbackNote(QString::fromUtf8(note), submitting, submitted), can) << note;

    FCPMessageFeedbackNoteButton button(model.get(), QUuid::createUuid(), true);
    EXPECT_EQ(button.tooltipText(), QStringLiteral("Leave feedback on this response"));
    button.click();
    ASSERT_NE(button.form(), nullptr);
    FCPMessageFeedbackNoteForm *form = button.form();
    EXPECT_EQ(form->category(), QuorvelFCPFeedbackClient::ReportCategory::general);
    EXPECT_FALSE(form->sendButton()->isEnabled());
    {
        // As drawn: Send on its accent fill, the note on its dark box inside the form.
        form->resize(form->sizeHint());
        // The form is sized to its hint first, since grab() paints it at its current size without
        // showing it. The sample points below are in the form's own coordinates, which equal image
        // pixels at a device pixel ratio of 1.
        const QImage drawn = form->grab().toImage();
        QWidget *face = form->sendFace();
        const QPoint onFace = face->mapTo(form, QPoint(4, face->height() / 2));
        const QColor fill = drawn.pixelColor(onFace);
        EXPECT_GT(fill.blue(), fill.red() + 20) << "the accent fill";
        QWidget *box = form->editor()->parentWidget();
        const QPoint inBox = box->mapTo(form, QPoint(3, box->height() / 2));
        // The negative x lands 4 pixels left of the box, on the form itself, so the two samples
        // compare the box with its direct surroundings.
        const QPoint beside = box->mapTo(form, QPoint(-4, box->height() / 2));
        EXPECT_LT(drawn.pixelColor(inBox).lightness(), drawn.pixelColor(beside).lightness()) << "the darker box";
        EXPECT_TRUE(saveGrab(form, QStringLiteral("feedback-note-form")));
        // The chosen category stands out on its segment's lighter fill; choosing the other moves it.
        const auto segmentFill = [form](const QImage &image, const char *title) {
            // Segments are found by object name, which equals their title. A title that matches
            // nothing gives -1 instead of a null dereference.
            auto *segment = form->findChild<QAbstractButton *>(QString::fromLatin1(title));
            return segment ? image.pixelColor(segment->mapTo(form, QPoint(5, segment->height() / 2))).lightness() : -1;
        };
        EXPECT_GT(segmentFill(drawn, "General"), segmentFill(drawn, "Bug") + 15) << "General is chosen";
        form->findChild<QAbstractButton *>(QStringLiteral("Bug"))->click();
        EXPECT_EQ(form->category(), QuorvelFCPFeedbackClient::ReportCategory::bug);
        const QImage chosen = form->grab().toImage();
        EXPECT_GT(segmentFill(chosen, "Bug"), segmentFill(chosen, "General") + 15) << "Bug is chosen";
        form->setCategory(QuorvelFCPFeedbackClient::ReportCategory::general);
    }
    form->editor()->setPlainText(QStringLiteral("  the cut skipped a clip \n"));
    EXPECT_TRUE(form->sendButton()->isEnabled());
    // Leaving the form on bug, with text in it, gives the reopening checks below something that
    // must be reset.
    form->setCategory(QuorvelFCPFeedbackClient::ReportCategory::bug);
    // Signed out, the model does not deliver: the form says so and keeps the note.
    form->sendButton()->click();
    // This is an ASSERT because the next line dereferences the optional.
    ASSERT_TRUE(settle([&] { return form->submitErrorText().has_value(); }));
    EXPECT_EQ(*form->submitErrorText(), QStringLiteral("Could not send feedback. Check your connection and try again."));
    EXPECT_TRUE(form->sendButton()->isEnabled());
    // The comparison includes the outer spaces and the line feed, so preparing the note for
    // sending must not rewrite the editor's text.
    EXPECT_EQ(form->editor()->toPlainText(), QStringLiteral("  the cut skipped a clip \n"));

    form->cancelButton()->click();
    EXPECT_FALSE(button.isPresentingForm());
    button.click();
    // The form is asked from the button again, because the earlier pointer belongs to the opening
    // that was cancelled.
    EXPECT_TRUE(button.form()->editor()->toPlainText().isEmpty()) << "each opening starts afresh";
    EXPECT_EQ(button.form()->category(), QuorvelFCPFeedbackClient::ReportCategory::general);

    FCPMessageFeedbackNoteButton signedOut(model.get(), QUuid::createUuid(), false);
    EXPECT_EQ(signedOut.tooltipText(), QStringLiteral("Sign in to send feedback"));
}

// A no-break space and a line separator in the note reach the backend as they were typed, and
// Shift-Return is a line feed there.
TEST_F(FCPMessageFeedbackControlsTest, ANoteReachesTheBackendAsTyped)
{
    // Declared before the button, so it is destroyed after it. The signed-in state, the access
    // token and the base URL are all set before the form opens, so that the send can reach this
    // backend.
    FakeFeedbackBackend backend;
    model->workflowAuth().setState(QuorvelWorkflowAuthModel::State::authenticated(QStringLiteral("me@x.y")));
    model->hostHooks().setAccessTokenProvider([]() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("tok"); });
    model->feedback().setFeedbackBaseURL(QUrl(backend.baseURL()));
    FCPMessageFeedbackNoteButton button(model.get(), QUuid::createUuid(), true);
    button.click();
    ASSERT_NE(button.form(), nullptr);
    FCPMessageFeedbackNoteForm *form = button.form();
    // QPlainTextEdit::toPlainText() turns a no-break space into a plain space and U+2028 into a
    // line feed, so a note read that way would arrive changed. Qt's default Shift-Return also
    // inserts U+2028, so the typed separator and the line break have to be told apart.
    typeCharacters(form->editor(), QStringLiteral("10\u00a0km\u2028cut"));
    pressShiftReturn(form->editor());
    typeCharacters(form->editor(), QStringLiteral("early"));
    form->sendButton()->click();
    ASSERT_TRUE(settle([&] { return !backend.requests().isEmpty(); }));
    const QJsonObject body = QJsonDocument::fromJson(backend.requests().first().body).object();
    EXPECT_EQ(body.value(QStringLiteral("message")).toString(), QStringLiteral("10\u00a0km\u2028cut\nearly"));
}

} // namespace
