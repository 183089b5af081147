/*
 * Drives the chat transcript section in a hosted window and checks which rows it builds, where it
 * scrolls and what it paints. A test puts the model into a state, creates the section through the
 * fixture, hosts it at a fixed size and then goes on changing the model, which the section follows
 * live. With messages the section holds a scroll view, and without them an empty state, so tests
 * check which of the two is there before using it. The animated tests switch effects on, step a
 * clock by hand and compare pixels or scroll values with the easing curve.
 */
#include "QuorvelDazovUreZezazadi/chat/QuorvelFCPTranscriptSection.h"

#include "QuorvelDazovUreZezazadi/chat/FCPLibraryPickerList.h"
#include "QuorvelDazovUreZezazadi/chat/FCPQueuedMessageRow.h"
#include "QuorvelDazovUreZezazadi/chat/FCPSignInCard.h"
#include "QuorvelDazovUreZezazadi/chat/FCPTranscriptEmptyState.h"
#include "QuorvelDazovUreZezazadi/chat/QuorvelFinalCutMessageRow.h"
#include "QuorvelDazovUreZezazadi/views/QuorvelFinalCutThinkingRow.h"

#include "TranscriptTestSupport.h"
#include "tests/shared/ui-kit/TestWidgets.h"

#include "shared/ui-kit/KitAnimation.h"
#include "shared/ui-kit/Theme.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <QMenu>
#include <QContextMenuEvent>
#include <QClipboard>
#include <QWheelEvent>

namespace quorvel::testing {
namespace {

// The model, state, window and clock used by the tests are inherited. This class adds only what is
// special to the section: creating it, reaching its scroll bar and turning the wheel over it.
class TranscriptSectionTest : public TranscriptTest {
protected:
    // The section is built on the fixture's own state, so a test can check a flag on the state and
    // the widget that shows it side by side. The downcast is unchecked and holds only while the
    // factory really builds this type.
    QuorvelFCPTranscriptSection *section(FCPLayoutStage stage = FCPLayoutStage::floor)
    {
        return static_cast<QuorvelFCPTranscriptSection *>(makeTranscriptSection(*state, stage));
    }
    // Goes through the scroll view without a null check, so it may be called only while the chat
    // has messages.
    static QScrollBar *bar(QuorvelFCPTranscriptSection *view) { return view->scrollView()->verticalScrollBar(); }
    // A wheel turn over the list, as a mouse gives it: positive moves towards the top.
    static void wheelOver(QuorvelFCPTranscriptSection *view, int notches, Qt::ScrollPhase phase = Qt::NoScrollPhase)
    {
        // A scroll area takes its wheel events through the viewport, so the event is aimed there
        // and not at the section or the scroll view itself.
        QWidget *viewport = view->scrollView()->viewport();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        // One notch of a usual mouse wheel is an angle delta of 120, so 3 notches give 360. The
        // pixel delta stays empty, as it does for a plain mouse.
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                          phase, false);
        // The event is delivered before this call returns, so the scroll value and the state can
        // be checked on the very next line.
        QApplication::sendEvent(viewport, &event);
    }
    bool atEnd(QuorvelFCPTranscriptSection *view) const
    {
        // Before the layout has run, both the value and the maximum can be 0, which would look
        // like the end. Asking for a maximum above 0 makes a wait on this hold out for a real
        // scroll range.
        return bar(view)->maximum() > 0 && bar(view)->value() == bar(view)->maximum();
    }
};

TEST_F(TranscriptSectionTest, RowsRunFromTheCardThroughTheQueuedMessageToTheAnchor)
{
    // The session state, the messages and the turn are all set before the section exists, so this
    // first half checks what is built from a finished state. The second half checks live changes.
    model->workflowAuth().setState(Auth::State::expired({}));
    showMessages(conversation(2), {QStringLiteral("and the outro")});
    model->setIsSending(true);
    model->setStreamingThoughtText(QStringLiteral("Looking at the first clip"));
    auto *view = section();
    host(view, 420, 600);
    ASSERT_TRUE(view->scrollView());
    EXPECT_FALSE(view->emptyState());
    FCPTranscriptScrollView *scroll = view->scrollView();
    const QList<QWidget *> rows = scroll->rows();
    // One card, two messages, the thinking row, one queued message and the anchor make six.
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows[0], scroll->signInCard());
    EXPECT_EQ(static_cast<FCPSignInCard *>(rows[0])->titleText(), QStringLiteral("Session expired"));
    EXPECT_EQ(static_cast<QuorvelFinalCutMessageRow *>(rows[1])->message().text, model->messages()[0].text);
    EXPECT_EQ(static_cast<QuorvelFinalCutMessageRow *>(rows[2])->message().text, model->messages()[1].text);
    EXPECT_EQ(rows[3], scroll->thinkingRow());
    EXPECT_EQ(scroll->thinkingRow()->headline(), QStringLiteral("Reasoning"));
    EXPECT_EQ(rows[4], scroll->queuedRow());
    EXPECT_EQ(rows[5], scroll->bottomAnchor());
    EXPECT_EQ(scroll->bottomAnchor()->height(), 2);
    saveChatGrab(window.get(), QStringLiteral("transcript-signed-out"));

    // Signing in takes the card away; the turn ending takes the thinking row away.
    model->workflowAuth().setState(Auth::State::authenticated(QStringLiteral("ada@example.com")));
    model->setIsSending(false);
    // The rows are read without draining events first, so the list has to follow the model within
    // the setter calls themselves.
    const QList<QWidget *> after = scroll->rows();
    ASSERT_EQ(after.size(), 4);
    // Without the card and the thinking row, the two messages take indexes 0 and 1, the queued row
    // moves from 4 to 2 and the anchor comes last at 3.
    EXPECT_EQ(after[2], scroll->queuedRow());
    drain();
    saveChatGrab(window.get(), QStringLiteral("transcript-rows"));
}

TEST_F(TranscriptSectionTest, ARowThatGoesWhileItsCopyMenuIsOpenLeavesTheMenuSafely)
{
    const FCPView::Chat::Message status = wireMessage(QStringLiteral("status"), QStringLiteral("Synced 3 clips"));
    // Each case pairs a way to find the widget that is right-clicked with the model change that
    // removes or rebuilds its row. The finders give null for a missing row, so a wrong setup fails
    // at the assertion below instead of crashing.
    const struct {
        const char *name;
        std::function<QWidget *(FCPTranscriptScrollView *)> row;
        std::function<void()> replace;
    } cases[] = {
        {"the thinking row, as the reasoning streams",
         [](FCPTranscriptScrollView *scroll) -> QWidget * {
             return scroll->thinkingRow() ? scroll->thinkingRow()->reasoningLabel() : nullptr;
         },
         [this] { model->setStreamingThoughtText(QStringLiteral("Looking at the second clip")); }},
        {"the queued row, as it is sent",
         [](FCPTranscriptScrollView *scroll) -> QWidget * {
             return scroll->queuedRow() ? scroll->queuedRow()->bubble() : nullptr;
         },
         [this] { model->setQueuedMessage(std::nullopt); }},
        {"a status line, as the chat changes",
         [](FCPTranscriptScrollView *scroll) -> QWidget * {
             return scroll->messageRows().isEmpty() ? nullptr : scroll->messageRows().last()->bubble();
         },
         [this] { showMessages(conversation(2)); }},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        QList<FCPView::Chat::Message> messages = conversation(2);
        // The status line goes last so that the third case finds it as the last message row. The
        // other two cases carry it along unused.
        messages.append(status);
        showMessages(messages, {QStringLiteral("and the outro")});
        model->setIsSending(true);
        model->setStreamingThoughtText(QStringLiteral("Looking at the first clip"));
        auto *view = section();
        host(view, 420, 600);
        QWidget *target = row.row(view->scrollView());
        ASSERT_NE(target, nullptr);
        // Emptied for each case, so that text found at the end can only come from this case's Copy
        // and not from the one before.
        QApplication::clipboard()->clear();
        // The menu opens; the row goes while it is open; then Copy is chosen.
        bool chosen = false;
        // Scheduled before the menu is asked for, because the menu may run its own event loop
        // inside the sendEvent call below. The timer then fires within that loop, while the menu
        // is still open.
        QTimer::singleShot(0, [&] {
            row.replace();
            drain();
            // Processing events alone may leave deleteLater objects alive in a nested loop.
            // Sending the deferred deletes by hand makes sure the old row is really destroyed
            // before Copy is triggered.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                if (!menu->actions().isEmpty())
                    menu->actions().first()->trigger();
                // Closing the menu ends a loop it may be running, which lets the sendEvent call
                // return.
                menu->close();
                chosen = true;
            }
        });
        const QPoint inside = target->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, inside, target->mapToGlobal(inside));
        QApplication::sendEvent(target, &event);
        // The flag is set only if a popup menu was found, so a menu that never opened shows up
        // here as a failed wait.
        ASSERT_TRUE(settle([&] { return chosen; }));
        drain();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(QApplication::clipboard()->text().isEmpty()) << "Copy still copies";
        // The cases share one model, so the turn and the queued message are cleared before the
        // next case builds its own.
        model->setIsSending(false);
        model->setQueuedMessage(std::nullopt);
    }
}

TEST_F(TranscriptSectionTest, AChatWithoutMessagesShowsOnlyTheEmptyStates)
{
    model->workflowAuth().setState(Auth::State::expired({}));
    // A queued message and a running turn are set up on purpose: in a chat with messages each
    // would add a row, and the checks below show that neither does here.
    showMessages({}, {QStringLiteral("queued")});
    model->setIsSending(true);
    auto *view = section();
    host(view, 420, 600);
    EXPECT_FALSE(view->scrollView());
    ASSERT_TRUE(view->emptyState());
    EXPECT_GE(view->emptyState()->height(), 320);
    // The card at the top and nothing below it while the session is not signed in.
    EXPECT_TRUE(view->emptyState()->signInCard());
    // With the session expired the sign-in card stands alone, so no hint or library prompt is
    // chosen even though the workspace is ready.
    EXPECT_EQ(view->emptyState()->kind(), FCPEmptyTranscriptKind::none);
    EXPECT_FALSE(view->emptyState()->findChild<QuorvelFinalCutThinkingRow *>());
    EXPECT_FALSE(view->emptyState()->findChild<FCPQueuedMessageRow *>());
    // The empty state is at least 320 high, so a top below 20 tells a card at the top from one
    // centred in that space.
    EXPECT_LT(view->emptyState()->signInCard()->geometry().top(), 20);

    // Signed in with a ready library: the hint; the first message swaps in the list.
    model->workflowAuth().setState(Auth::State::authenticated({}));
    ASSERT_TRUE(view->emptyState());
    EXPECT_EQ(view->emptyState()->kind(), FCPEmptyTranscriptKind::hint);
    ASSERT_TRUE(view->emptyState()->hint());
    EXPECT_EQ(view->emptyState()->hint()->text(), QuorvelFinalCutChatViewState::emptyStateHints()[0]);
    // The index counts from 0, so 3 picks the fourth hint. The label already on screen has to
    // change its text without a new section.
    state->setEmptyStateHintIndex(3);
    EXPECT_EQ(view->emptyState()->hint()->text(), QStringLiteral("Type @playhead to refer to the current time"));
    showMessages(conversation(1));
    // Both accessors are asked again after the swap. A pointer to the empty state kept from before
    // must not be used from here on.
    EXPECT_TRUE(view->scrollView());
    EXPECT_FALSE(view->emptyState());
}

TEST_F(TranscriptSectionTest, EmptyStatesKeepToTheirStageFrames)
{
    auto *floor = section(FCPLayoutStage::floor);
    host(floor, 640, 600);
    ASSERT_TRUE(floor->emptyState()->hint());
    // The floor stage caps the content at 240 however wide the window is, here 640.
    EXPECT_LE(floor->emptyState()->centredContent()->width(), 240);

    auto *mini = section(FCPLayoutStage::mini);
    host(mini, 300, 600);
    // The mini stage has no such fixed cap at this size: the content fills the window but for 24
    // pixels in total, so 300 gives 276.
    EXPECT_EQ(mini->emptyState()->centredContent()->width(), 300 - 24);

    // Without a ready library: the prompt over the open libraries, without their header.
    model->setCommittedLibraryPath(QString());
    auto *library = section(FCPLayoutStage::full);
    host(library, 640, 600);
    ASSERT_EQ(library->emptyState()->kind(), FCPEmptyTranscriptKind::library);
    EXPECT_EQ(library->emptyState()->libraryPrompt()->text(), QStringLiteral("Select a Final Cut Library to get started"));
    ASSERT_TRUE(library->emptyState()->libraryList());
    EXPECT_FALSE(library->emptyState()->libraryList()->header());
    // No libraries were given to the model in this test, so the list shows its text for an empty
    // list.
    ASSERT_TRUE(library->emptyState()->libraryList()->noLibrariesText());
    EXPECT_LE(library->emptyState()->centredContent()->width(), 300);
}

TEST_F(TranscriptSectionTest, TheJumpButtonFollowsRealScrollingOfALongTranscript)
{
    showMessages(conversation(40));
    auto *view = section();
    host(view, 420, 400);
    // The range is known only once the rows are laid out, so the opening position is waited for
    // and not read straight away.
    ASSERT_TRUE(settle([&] { return atEnd(view); })) << "a new transcript opens at its end";
    EXPECT_FALSE(view->jumpToLatestButton()->isVisible());

    wheelOver(view, 3);
    // Showing and hiding have different limits: the button comes up once the view is more than 160
    // from the end and goes at 96. The gap keeps it from flickering when the view rests near one
    // limit, so this check makes sure the wheel went past the outer one.
    ASSERT_LT(bar(view)->value(), bar(view)->maximum() - 160);
    EXPECT_TRUE(state->isTranscriptJumpToBottomButtonVisible());
    EXPECT_TRUE(view->jumpToLatestButton()->isVisible());
    // One pixel is allowed for rounding when the width of the button or the view is odd.
    EXPECT_LE(std::abs(view->jumpToLatestButton()->geometry().center().x() - view->width() / 2), 1);

    // Back to 150, then 100 from the end: still between the bands, so it stays.
    bar(view)->setValue(bar(view)->maximum() - 150);
    bar(view)->setValue(bar(view)->maximum() - 100);
    EXPECT_TRUE(view->jumpToLatestButton()->isVisible());
    bar(view)->setValue(bar(view)->maximum() - 96);
    EXPECT_FALSE(view->jumpToLatestButton()->isVisible());

    // The step to 96 has hidden the button, and a click needs it visible, so the list is turned
    // past the outer limit once more.
    wheelOver(view, 3);
    ASSERT_TRUE(view->jumpToLatestButton()->isVisible());
    saveChatGrab(window.get(), QStringLiteral("transcript-jump-button"));
    view->jumpToLatestButton()->click();
    // The flag drops within the click, while the list may still have to travel. Arrival at the end
    // is therefore waited for separately.
    EXPECT_FALSE(state->isTranscriptJumpToBottomButtonVisible()) << "hidden at once";
    ASSERT_TRUE(settle([&] { return atEnd(view); }));
    EXPECT_FALSE(view->jumpToLatestButton()->isVisible());
}

// The window's pixel at a point of the jump button's circle, left of its arrow.
QColor jumpButtonFill(QWidget *window, QAbstractButton *button)
{
    // The point lies 10 left of and 3 above the centre. The whole window is grabbed rather than
    // the button, so a half-faded button is seen blended with what lies behind it, and a hidden
    // one gives the plain background.
    const QPoint at = button->mapTo(window, QPoint(button->width() / 2 - 10, button->height() / 2 - 3));
    return window->grab().toImage().pixelColor(at);
}

TEST_F(TranscriptSectionTest, TheJumpButtonFadesInAndOutWhileTheListEasesToItsEnd)
{
    using std::chrono::milliseconds;
    // Effects stay on until the end of this scope, so the fade and the scroll run over time and
    // move on with the clock.
    const ScopedEffects motion(true);
    showMessages(conversation(40));
    auto *view = section();
    host(view, 420, 400);
    ASSERT_TRUE(settle([&] { return atEnd(view); }));
    QAbstractButton *button = view->jumpToLatestButton();
    // Taken while the button is still hidden, as the zero point for every share measured below.
    const QColor background = jumpButtonFill(window.get(), button);
    // The condition is never true, so this handles events for the full 40 ms of real time and lets
    // frames that are due be delivered.
    const auto frames = [] { processEventsUntil([] { return false; }, milliseconds(40)); };
    // A fade mixes two colours in a straight line, so each channel should lie at the background
    // plus the share of the way to the full colour. From 30 to 230, a share of 0.5 expects 130,
    // give or take 4. Without a colour passed in, the current pixel is grabbed.
    const auto expectShare = [&](double share, const QColor &full, QColor seen = QColor()) {
        if (!seen.isValid())
            seen = jumpButtonFill(window.get(), button);
        EXPECT_NEAR(seen.red(), background.red() + share * (full.red() - background.red()), 4) << share;
        EXPECT_NEAR(seen.blue(), background.blue() + share * (full.blue() - background.blue()), 4) << share;
    };

    // Entering: ease-in-out over 0.14 s, from nothing through half-way to the accent circle.
    wheelOver(view, 6);
    ASSERT_TRUE(button->isVisible());
    // The clock has not moved since the button was shown, so it is visible as a widget but still
    // fully transparent.
    EXPECT_EQ(jumpButtonFill(window.get(), button), background);
    clock->advance(milliseconds(70));
    const QColor halfWay = jumpButtonFill(window.get(), button);
    clock->advance(milliseconds(70));
    const QColor full = jumpButtonFill(window.get(), button);
    EXPECT_GT(full.blue(), background.blue() + 100) << "the accent circle";
    // The half-way colour can be judged only now, as the full colour it is measured against was
    // not known at 70 ms. Ease-in-out is symmetric, so half the time gives half the opacity.
    expectShare(0.5, full, halfWay);

    // The click hides it at once in the state; the button fades out as the list eases out.
    const int start = bar(view)->value();
    button->click();
    EXPECT_FALSE(state->isTranscriptJumpToBottomButtonVisible());
    drain();
    // Read after the drain, so that layout work still waiting cannot move the end while the curve
    // is checked against it.
    const int end = bar(view)->maximum();
    ASSERT_GT(end - start, 160);
    // The scroll takes 0.18 s and the fade 0.14 s, so the button is gone before the list arrives.
    const KitTiming easeOut{KitCurve::easeOut, 0.18};
    for (const int at : {0, 70, 90}) {
        // The loop value is the total time since the click, but the clock takes steps: 0, then 70,
        // then 20 more to reach 90.
        clock->advance(milliseconds(at == 0 ? 0 : at == 70 ? 70 : 20));
        frames();
        EXPECT_NEAR(bar(view)->value(), start + easedFraction(easeOut, at / 1000.0) * (end - start), 2) << at;
        if (at == 70) {
            ASSERT_TRUE(button->isVisible()) << "still leaving";
            // At 70 of its 140 ms the fade-out is half done, which is the same mix as half-way in.
            expectShare(0.5, full);
        }
    }
    // 90 more makes 180 ms, the full length of the scroll, so the value must now match the end
    // exactly and not just nearly.
    clock->advance(milliseconds(90));
    frames();
    EXPECT_EQ(bar(view)->value(), end);
    EXPECT_FALSE(button->isVisible());
}

// The first pixel row, from `top` down, where the window's grab at column x differs from the
// plain background: the top edge of what is drawn there (-1 when nothing is).
int firstDrawnRow(const QImage &image, int x, int top, int bottom, const QColor &background)
{
    // The range is cut to the image, since callers add margins that can reach past its edges. The
    // bottom row itself is not looked at.
    for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y) {
        const QColor pixel = image.pixelColor(x, y);
        // Small differences are taken as plain background: 3 in red and 3 in blue add up to 6 and
        // do not count, while 4 and 3 do.
        if (std::abs(pixel.red() - background.red()) + std::abs(pixel.blue() - background.blue()) > 6)
            return y;
    }
    return -1;
}

TEST_F(TranscriptSectionTest, AQueuedFollowUpComesUpFromBelowFadingInAndGoesBackDown)
{
    using std::chrono::milliseconds;
    const ScopedEffects motion(true);
    showMessages(conversation(2));
    auto *view = section();
    host(view, 420, 600);
    drain();
    // Sampled 20 pixels in from the bottom right corner before anything is queued, so the colour
    // is that of the empty window.
    const QColor background = window->grab().toImage().pixelColor(window->width() - 20, window->height() - 20);
    const KitTiming standard = KitTiming::from(Theme::Motion::standard);

    showMessages(conversation(2), {QStringLiteral("Then export a draft")});
    FCPQueuedMessageRow *row = view->scrollView()->queuedRow();
    ASSERT_TRUE(row);
    drain();
    QWidget *bubble = row->bubble();
    // The layout gives the bubble its final place as soon as the row exists, and only the drawing
    // is shifted while it moves. That is why a rectangle taken at the start can serve as the place
    // of rest.
    const QRect place(bubble->mapTo(window.get(), QPoint(0, 0)), bubble->size());
    const int column = place.left() + 6;
    // The row travels its own height, so this is the distance that all the positions below are
    // worked out from.
    const int rowHeight = row->height();
    const auto drawnTop = [&] {
        // The search runs from just above the resting place to a full row height below it, with a
        // margin of 4, which covers the whole path of the bubble.
        return firstDrawnRow(window->grab().toImage(), column, place.top() - 4, place.bottom() + rowHeight + 4, background);
    };
    EXPECT_EQ(drawnTop(), -1) << "nothing drawn as it starts";
    clock->advance(milliseconds(80));
    const int risingTop = drawnTop();
    const double risen = easedFraction(standard, 0.08);
    // 80 and 920 make a full second, well past the end of the movement.
    clock->advance(milliseconds(920));
    drain();
    // The bubble's rounded corner starts a little below its top at this column.
    const int restingTop = drawnTop();
    EXPECT_NEAR(restingTop, place.top(), 4) << "in place at rest";
    // The part of the way still to go shows as an offset downwards. With a row 40 high and 0.75 of
    // the way risen, the top is drawn 10 below its place.
    EXPECT_NEAR(risingTop, restingTop + (1 - risen) * rowHeight, 2);

    // Withdrawn: gone from the transcript's rows at once, drawn going down and fading, then gone.
    showMessages(conversation(2));
    // The row list drops the message at once, although its widget lives on until the way out has
    // been drawn.
    EXPECT_FALSE(view->scrollView()->queuedRow());
    drain();
    clock->advance(milliseconds(80));
    const int fallingTop = drawnTop();
    ASSERT_NE(fallingTop, -1) << "still drawn while it leaves";
    // The same curve now counts the way down, so with the same example numbers the top is 30 below
    // its place.
    EXPECT_NEAR(fallingTop, restingTop + risen * rowHeight, 2);
    clock->advance(milliseconds(920));
    // The leaving row is removed when its animation ends, which takes some real event handling
    // after the clock has moved.
    processEventsUntil([] { return false; }, milliseconds(40));
    drain();
    EXPECT_FALSE(view->scrollView()->list()->findChild<FCPQueuedMessageRow *>());
    EXPECT_EQ(drawnTop(), -1);
}

TEST_F(TranscriptSectionTest, TheScrollViewIsHiddenFromAssistiveTechnology)
{
    // The words are unusual ones, so a match could come only from these rows and not from other
    // text in the window.
    showMessages({wireMessage(QStringLiteral("user"), QStringLiteral("Zebra question")),
                  wireMessage(QStringLiteral("status"), QStringLiteral("Xylophone status line"))});
    auto *view = section();
    QWidget *window = host(view, 420, 400);
    // Rules out the trivial pass, where the text is missing from the accessible tree only because
    // the view is not shown.
    ASSERT_TRUE(view->scrollView()->isVisible());
    EXPECT_FALSE(accessibilityReads(window, QStringLiteral("Xylophone")));
    EXPECT_FALSE(accessibilityReads(window, QStringLiteral("Zebra")));
}

TEST_F(TranscriptSectionTest, ShortContentNeverShowsTheJumpButton)
{
    showMessages(conversation(2));
    auto *view = section();
    host(view, 420, 600);
    // Turned both ways, so neither a pull at the top nor one at the bottom may count as distance
    // from the end.
    wheelOver(view, 5);
    wheelOver(view, -5);
    EXPECT_EQ(view->scrollView()->band(), FCPTranscriptBottomDistanceBand::near);
    EXPECT_FALSE(state->isTranscriptJumpToBottomButtonVisible());
}

TEST_F(TranscriptSectionTest, SendingScrollsToTheEndAndHidesTheButton)
{
    // A token is handed out straight away, so that sending does not stop at the sign-in step.
    model->hostHooks().setAccessTokenProvider([]() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("tok"); });
    // The request stays unanswered, which keeps the turn going and the thinking row in place for
    // the checks at the end.
    broker->hold(QStringLiteral("submitPrompt"));
    showMessages(conversation(40));
    auto *view = section();
    host(view, 420, 400);
    ASSERT_TRUE(settle([&] { return atEnd(view); }));
    wheelOver(view, 6);
    ASSERT_TRUE(view->jumpToLatestButton()->isVisible());

    model->setDraftText(QStringLiteral("Now the outro"));
    model->submitDraft();
    EXPECT_FALSE(state->isTranscriptJumpToBottomButtonVisible()) << "hidden at once";
    ASSERT_TRUE(settle([&] { return atEnd(view); }));
    EXPECT_FALSE(view->jumpToLatestButton()->isVisible());
    // The end shown is that of the new rows: the user's bubble and the thinking row.
    FCPTranscriptScrollView *scroll = view->scrollView();
    ASSERT_TRUE(scroll->thinkingRow());
    // The broker has not replied yet, so the message must have been added to the transcript by the
    // sending itself.
    EXPECT_EQ(scroll->messageRows().last()->message().text, QStringLiteral("Now the outro"));
    // Brought into viewport coordinates to show that the end is really in sight. A scroll value
    // equal to an outdated maximum would leave the anchor below the edge.
    const QRect anchor(scroll->bottomAnchor()->mapTo(scroll->viewport(), QPoint(0, 0)), scroll->bottomAnchor()->size());

    EXPECT_TRUE(scroll->viewport()->rect().contains(anchor));
}

TEST_F(TranscriptSectionTest, AnotherChatGetsAFreshScrollViewOpenAtItsEnd)
{
    showMessages(conversation(40));
    auto *view = section();
    host(view, 420, 400);
    ASSERT_TRUE(settle([&] { return atEnd(view); }));
    // The first chat is left away from its end, so a position carried over to the next chat would
    // be noticed.
    wheelOver(view, 6);
    FCPTranscriptScrollView *first = view->scrollView();

    // The other thread id is what makes this a different chat, and it also has fewer messages, so
    // the old scroll range does not fit.
    model->applyChat(chatSection(conversation(30), {}, other));
    ASSERT_TRUE(view->scrollView());
    EXPECT_NE(view->scrollView(), first);
    EXPECT_EQ(view->scrollView()->threadID(), other);
    EXPECT_TRUE(settle([&] { return atEnd(view); }));
}

TEST_F(TranscriptSectionTest, ScrollingSuspendsHitTestingOfTheRows)
{
    showMessages(conversation(40));
    auto *view = section();
    host(view, 420, 400);
    QWidget *list = view->scrollView()->list();
    // The flag on the state and the mouse attribute on the list have to change together, so both
    // are checked at the start and at the end of the phase.
    wheelOver(view, 1, Qt::ScrollBegin);
    EXPECT_TRUE(state->isTranscriptHitTestingSuspended());
    EXPECT_TRUE(list->testAttribute(Qt::WA_TransparentForMouseEvents));
    wheelOver(view, 1, Qt::ScrollUpdate);
    EXPECT_TRUE(state->isTranscriptHitTestingSuspended());
    // The closing event moves nothing. Its phase alone gives the rows back to the mouse.
    wheelOver(view, 0, Qt::ScrollEnd);
    EXPECT_FALSE(state->isTranscriptHitTestingSuspended());
    EXPECT_FALSE(list->testAttribute(Qt::WA_TransparentForMouseEvents));

    // The signals are sent directly in place of a drag, as pressing the scroll bar is the second
    // way a scroll phase begins.
    emit bar(view)->sliderPressed();
    EXPECT_TRUE(state->isTranscriptHitTestingSuspended());
    emit bar(view)->sliderReleased();
    EXPECT_FALSE(state->isTranscriptHitTestingSuspended());

    // The eased scroll to the end is a scroll phase too: the rows are out of reach while it runs.
    {
        const ScopedEffects motion(true);
        // Moved to the top first, since a list already at its end would have nowhere to ease to.
        bar(view)->setValue(0);
        view->scrollTranscriptToBottom();
        // Waited for, because the eased scroll need not have begun when the call returns.
        ASSERT_TRUE(settle([&] { return state->isTranscriptHitTestingSuspended(); }));
        EXPECT_TRUE(list->testAttribute(Qt::WA_TransparentForMouseEvents));
        // 200 ms is more than the 180 ms of the eased scroll, so one step carries it past its end.
        clock->advance(std::chrono::milliseconds(200));
        ASSERT_TRUE(settle([&] { return atEnd(view); }));
        EXPECT_TRUE(settle([&] { return !state->isTranscriptHitTestingSuspended(); }));
        EXPECT_FALSE(list->testAttribute(Qt::WA_TransparentForMouseEvents));
    }
    // A new scroll view starts with the rows reachable.
    state->setIsTranscriptHitTestingSuspended(true);
    // The flag was just set by hand, as if the chat changed in the middle of a scroll. The old
    // view would never see that scroll end, so the switch itself has to clear it.
    model->applyChat(chatSection(conversation(3), {}, other));
    EXPECT_FALSE(state->isTranscriptHitTestingSuspended());
}

// The bands of pixel rows that hold text (near-white pixels) in a grab, top to bottom.
int textLineBands(const QImage &image)
{
    // A band is counted where a row with text follows a row without. Rows reading no, yes, yes,
    // no, yes give 2, so the lines must have at least one clear row between them.
    int bands = 0;
    bool inBand = false;
    for (int y = 0; y < image.height(); ++y) {
        bool text = false;
        // Stops at the first bright pixel, since one is enough to mark the row as text.
        for (int x = 0; x < image.width() && !text; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            text = pixel.red() > 200 && pixel.green() > 200 && pixel.blue() > 200;
        }
        bands += text && !inBand ? 1 : 0;
        inBand = text;
    }
    return bands;
}

TEST_F(TranscriptSectionTest, AUserMessageShowsEveryLineAtEveryStage)
{
    const QString threeLines = QStringLiteral("Trim the intro\nMove the title to the beat\nExport a draft");
    const QString wrapping = QStringLiteral("Please go through the whole interview, keep only the answers about the "
                                            "new studio, and put them in the order she tells the story in");
    for (const int width : grabWidths) {
        // The stage is picked from the width as the tests see it: below 400 mini, below 600 floor,
        // and full from 600 up.
        const FCPLayoutStage stage = width < 400 ? FCPLayoutStage::mini : width < 600 ? FCPLayoutStage::floor : FCPLayoutStage::full;
        SCOPED_TRACE(width);
        showMessages({wireMessage(QStringLiteral("user"), threeLines), wireMessage(QStringLiteral("user"), wrapping)});
        auto *view = section(stage);
        host(view, width, 640);
        const QList<QuorvelFinalCutMessageRow *> rows = view->findChildren<QuorvelFinalCutMessageRow *>();
        ASSERT_EQ(rows.size(), 2);
        const QImage lines = rows[0]->bubble()->grab().toImage();
        // The breaks are written into the text, so the count is exact at each width. The second
        // message wraps by width, so only a lower bound can be given for it.
        EXPECT_EQ(textLineBands(lines), 3);
        EXPECT_GE(textLineBands(rows[1]->bubble()->grab().toImage()), 2) << "a long message wraps, all of it shown";
        EXPECT_TRUE(saveChatGrab(window.get(), QStringLiteral("transcript-user-lines-%1").arg(width)));
    }
}

TEST_F(TranscriptSectionTest, GrabsAtThreeWidths)
{
    for (int width : grabWidths) {
        const FCPLayoutStage stage = width < 400 ? FCPLayoutStage::mini : width < 600 ? FCPLayoutStage::floor : FCPLayoutStage::full;
        showMessages(conversation(6), {QStringLiteral("Then export a draft")});
        model->setIsSending(true);
        model->setCurrentTurnStatusText(QStringLiteral("Reading the timeline"));
        auto *busy = section(stage);
        host(busy, width, 640);
        EXPECT_TRUE(saveChatGrab(window.get(), QStringLiteral("transcript-%1").arg(width)));

        // The turn is ended and the messages are emptied before the next section is made, so it
        // starts out with the hint.
        model->setIsSending(false);
        showMessages({});
        auto *empty = section(stage);
        host(empty, width, 480);
        EXPECT_TRUE(saveChatGrab(window.get(), QStringLiteral("transcript-empty-hint-%1").arg(width)));
        // The section stays as it is and only the model changes, so the library grab also covers
        // the live switch from the hint to the library prompt.
        model->setCommittedLibraryPath(QString());
        model->applyLibraries({{QStringLiteral("/Users/ada/Movies/Show.fcpbundle"), 3, std::nullopt}}, false);
        drain();
        EXPECT_TRUE(saveChatGrab(window.get(), QStringLiteral("transcript-empty-library-%1").arg(width)));
        // Puts the chosen library back, without which the next width would start in the library
        // state.
        bindReadyWorkspace();
    }
}

} // namespace
} // namespace quorvel::testing
