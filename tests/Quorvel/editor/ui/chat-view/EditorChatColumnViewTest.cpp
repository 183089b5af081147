// The editor's chat column over a real chat store bound to an in-memory project and a real
// editor store: drawn offscreen and read back, and driven through its actions.
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/services/chat-store/ChatViewStates.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/chat-view/ChatBubble.h"
#include "Quorvel/editor/ui/chat-view/ChatComposerInput.h"
#include "Quorvel/editor/ui/chat-view/ChatEmptyStateView.h"
#include "Quorvel/editor/ui/chat-view/ChatModelHelpModalView.h"
#include "Quorvel/editor/ui/chat-view/ChatStreamAreaView.h"
#include "Quorvel/editor/ui/chat-view/CopyMessageButton.h"
#include "Quorvel/editor/ui/chat-view/EditorChatColumnView.h"
#include "Quorvel/editor/ui/chat-view/EditorChatSelectionContext.h"
#include "Quorvel/editor/ui/chat-view/StreamingDetailLogView.h"
#include "Quorvel/editor/ui/chat-view/generate/GenerateStyleChip.h"
#include "Quorvel/editor/ui/chat-view/generate/GenerateVariantPopover.h"
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownCodeBlockView.h"
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownTableView.h"
#include "Quorvel/editor/ui/chat-widgets/strip/ChatThreadChip.h"
#include "Quorvel/editor/ui/chat-widgets/strip/ChatThreadTabBar.h"
#include "shared/chat-widgets/input/MentionAutocompleteLayer.h"
#include "shared/process/LoggingService.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/workspace/SlashCommandRegistry.h"
#include "tests/Quorvel/editor/services/chat-store/ChatStoreTestDoubles.h"
#include "tests/Quorvel/editor/ui/chat-view/ChatViewTestSupport.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/ClearedLog.h"
#include "tests/testkit/TestEnvironment.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

// Gives the message a fresh random id on each call, so two messages with the same text are still
// different rows. Callers keep the returned model, because its id is the key for finding the
// bubble, copy button and chip again.
ChatMessageModel columnMessage(ChatRoleModel role, const QString &text, ChatInterruptionStatus status = ChatInterruptionStatus::healthy)
{
    return ChatMessageModel{QUuid::createUuid(), role, text, QDateTime::currentDateTimeUtc(), status};
}

// Drains the logging service before reading, so lines still queued there can be found in the file.
// The whole file is read again on each call and a file that cannot be opened gives an empty list,
// which lets a polling wait call this until the line turns up.
QStringList columnLogLines(const QString &needle)
{
    LoggingService::drain();
    QFile file(LoggingService::logFilePath());
    QStringList lines;
    if (file.open(QIODevice::ReadOnly))
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
            if (line.contains(needle))
                lines.append(line);
    return lines;
}

// The root must be an ancestor of the widget, as QWidget::mapTo requires. The result is an integer
// QRect, whose right() and bottom() are the last pixel inside: a widget at x 12 that is 100 wide
// has right() 111. Several expectations below carry a 1 for this reason.
QRect frameIn(const QWidget *widget, const QWidget *root)
{
    return QRect(widget->mapTo(root, QPoint(0, 0)), widget->size());
}

// The upper bounds on red and green keep the white text inside the bubble from counting, and the
// lower bound on blue keeps out the dark ground, so the count measures the bubble's fill alone.
bool isBubbleBlue(QColor c)
{
    return c.blue() > 180 && c.red() < 90 && c.green() > 80 && c.green() < 160;
}

// Members are destroyed in reverse order, so the store goes before the editor store and the
// project host declared above it. Each test holds its column in a local variable, which ends
// before any of these members do; the column refers to the store and the editor and its toast
// callback writes into this fixture.
class EditorChatColumnTest : public ::testing::Test {
protected:
    // The log file is shared by the tests of the process, so it is cleared first: a line found
    // later was written by this test. The store then opens over a project kept in this test's own
    // scratch directory.
    void SetUp() override
    {
        clearApplicationLog();
        store = storeOverProject(host, scratch.path());
    }

    // Sized before it is shown and followed by a pass of the event loop, so tests can read
    // geometry and visibility straight away. Toasts are collected in a list instead of being
    // displayed, which lets a test check both their text and how many there were.
    std::unique_ptr<EditorChatColumnView> makeColumn()
    {
        EditorChatColumnView::Options options;
        options.testingHook = hook;
        auto column = std::make_unique<EditorChatColumnView>(*store, editor, nullptr,
                                                             [this](const QString &message) { toasts.append(message); },
                                                             std::move(options));
        column->resize(420, 760);
        column->show();
        QCoreApplication::processEvents();
        return column;
    }

    // Starts from the current values and replaces five of them, so the other fields of the stream
    // state survive. The defaults count as values too: setStream(messages) alone also ends the
    // busy state and clears the streaming id, thought and label left by an earlier call.
    void setStream(const QList<ChatMessageModel> &messages, bool busy = false, std::optional<QUuid> streaming = std::nullopt,
                   const QString &thought = {}, const QString &label = {})
    {
        ChatStreamState::Values values = store->streamState().values();
        values.messages = messages;
        values.isBusy = busy;
        values.streamingAssistantMessageId = streaming;
        values.streamingThought = thought;
        values.streamingLabel = label;
        store->streamState().update(values);
        QCoreApplication::processEvents();
    }

    ScratchDir scratch;
    FakeChatProjectHost host;
    EditorStore editor;
    std::unique_ptr<ChatStore> store;
    std::shared_ptr<EditorChatColumnView::TestingHook> hook = std::make_shared<EditorChatColumnView::TestingHook>();
    QStringList toasts;
};

// The rules overlap, so their order matters. An interrupted reply that is still loading fits both
// the badge and the thinking box, and the badge wins; a loading user message fits both the user
// look and the thinking box, and the user look wins.
TEST(EditorChatBubbleRules, TheFirstRuleThatHoldsPicksTheLook)
{
    using Look = ChatBubble::Variant;
    const struct {
        const char *name;
        bool isUser;
        bool isLoading;
        ChatInterruptionStatus status;
        Look look;
    } table[] = {
        {"a failed user message", true, false, ChatInterruptionStatus::failed, Look::interruptionBadge},
        {"an interrupted loading reply", false, true, ChatInterruptionStatus::interrupted, Look::interruptionBadge},
        {"a loading user message", true, true, ChatInterruptionStatus::healthy, Look::user},
        {"a finished reply", false, false, ChatInterruptionStatus::healthy, Look::reply},
        {"a loading reply", false, true, ChatInterruptionStatus::healthy, Look::thinking},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        ChatBubble::Inputs inputs;
        inputs.isUser = row.isUser;
        inputs.isLoading = row.isLoading;
        inputs.interruptionStatus = row.status;
        EXPECT_EQ(ChatBubble::variant(inputs, ChatBubble::Options::column()), row.look);
    }
    // Seven open threads still leave room for one more, while eight is the limit, so the help text
    // changes exactly between these two calls.
    EXPECT_EQ(EditorChatColumnView::newThreadHelpText(7), QStringLiteral("New chat"));
    EXPECT_EQ(EditorChatColumnView::newThreadHelpText(8),
              QStringLiteral("You can have up to 8 chat threads per project. Close an existing thread to create a new one."));
    EXPECT_EQ(ChatThreadActions::batchCloseButtonTitle(1), QStringLiteral("Close 1 thread"));
    EXPECT_EQ(ChatThreadActions::batchCloseButtonTitle(3), QStringLiteral("Close 3 threads"));
}

// The hook holds the last layout a reply bubble recorded. The first half checks what is recorded,
// both at construction and when setInputs changes the text; the second empties the record and
// shows that three other bubbles leave it empty.
TEST(EditorChatBubbleRules, RepliesRecordTheirLayoutAndPillsAndLoadingBoxesNever)
{
    auto hook = std::make_shared<ChatViewTestingHook>();
    const QUuid id = QUuid::createUuid();
    ChatBubble::Inputs inputs;
    inputs.messageId = id;
    // Sits on the boundary: at 2500 characters the record's flag is false, and one more character
    // makes it true.
    inputs.text = QString(2500, QLatin1Char('a'));
    inputs.testingHook = hook;
    ChatBubble bubble(inputs, nullptr, ChatBubble::Options::column());
    ASSERT_TRUE(hook->lastAssistantLayoutRecord);
    EXPECT_EQ(*hook->lastAssistantLayoutRecord, (ChatViewTestingHook::AssistantLayoutRecord{id, 2500, false}));
    inputs.text = QString(2501, QLatin1Char('a'));
    bubble.setInputs(inputs);
    EXPECT_EQ(*hook->lastAssistantLayoutRecord, (ChatViewTestingHook::AssistantLayoutRecord{id, 2501, true}));

    // Emptied so that any later write would show. The same inputs are then varied in steps: the
    // loading and the failed bubble still carry the hook and must not record, and the last bubble
    // is an ordinary healthy reply whose hook has been taken away.
    hook->lastAssistantLayoutRecord.reset();
    inputs.isLoading = true;
    inputs.text.clear();
    ChatBubble loading(inputs, nullptr, ChatBubble::Options::column());
    inputs.isLoading = false;
    inputs.interruptionStatus = ChatInterruptionStatus::failed;
    ChatBubble failed(inputs, nullptr, ChatBubble::Options::column());
    inputs.interruptionStatus = ChatInterruptionStatus::healthy;
    inputs.testingHook.reset();
    inputs.text = QStringLiteral("no hook");
    ChatBubble unhooked(inputs, nullptr, ChatBubble::Options::column());
    EXPECT_FALSE(hook->lastAssistantLayoutRecord);

    // A loading box without a stream state says "Working..." once opened.
    ChatBubble::Inputs waiting;
    // The log view exists only while the box is open, so detailLog() doubles as the open or closed
    // state: null before the first click, set after it, null again after the second.
    waiting.isLoading = true;
    ChatBubble box(waiting, nullptr, ChatBubble::Options::column());
    EXPECT_FALSE(box.detailLog());
    EXPECT_EQ(box.chevronRotation(), 0);
    QTest::mouseClick(box.thinkingHeader(), Qt::LeftButton);
    // An assertion rather than an expectation, because the lines after it dereference the log.
    ASSERT_TRUE(box.detailLog());
    EXPECT_EQ(box.chevronRotation(), 90);
    EXPECT_EQ(box.detailLog()->shownText(), QStringLiteral("Working..."));
    QTest::mouseClick(box.thinkingHeader(), Qt::LeftButton);
    EXPECT_FALSE(box.detailLog());
}

// With effects on and time moved by hand, the chevron can be caught in mid-turn. At 100 ms of 200
// it should be near 45 degrees; the band from 20 to 70 leaves room for an easing curve. Another
// 120 ms makes 220, past the end, so the angle must be exactly 90.
TEST(EditorChatBubbleRules, TheThinkingChevronTurnsAQuarterOverAFifthOfASecond)
{
    const ScopedEffects motion(true);
    SteppedClock time;
    ChatBubble::Inputs waiting;
    waiting.isLoading = true;
    ChatBubble box(waiting, nullptr, ChatBubble::Options::column());
    box.show();
    QTest::mouseClick(box.thinkingHeader(), Qt::LeftButton);
    // Opening the log does not wait for the animation: the state flips with the click, and the
    // chevron follows on the clock.
    EXPECT_TRUE(box.isDetailExpanded()) << "the log opens at once";
    EXPECT_EQ(box.chevronRotation(), 0) << "the chevron has not turned yet";
    time.advance(std::chrono::milliseconds(100));
    EXPECT_GT(box.chevronRotation(), 20);
    EXPECT_LT(box.chevronRotation(), 70) << "half way through its turn";
    time.advance(std::chrono::milliseconds(120));
    EXPECT_EQ(box.chevronRotation(), 90);
    QTest::mouseClick(box.thinkingHeader(), Qt::LeftButton);
    time.advance(std::chrono::milliseconds(100));
    EXPECT_GT(box.chevronRotation(), 20) << "closing turns it back the same way";
    EXPECT_LT(box.chevronRotation(), 70);
    time.advance(std::chrono::milliseconds(120));
    EXPECT_EQ(box.chevronRotation(), 0);
}

// A second press during the confirmation copies again but does not extend it. Here the presses
// come at 0 and 500 ms, so the confirmation should end near 1100 ms; if the second press restarted
// it, it would last until 1600.
TEST(EditorChatBubbleRules, TheCopyConfirmationEndsOnePointOneSecondsAfterThePressThatStartedIt)
{
    int copies = 0;
    CopyMessageButton button([&] { ++copies; }, nullptr, ChatStreamAreaView::Options::column().copiedFeedbackDuration);
    button.show();
    // The confirmation ends on this clock, which the test moves in 10 ms steps.
    SteppedClock clock;
    // Read from the stepped clock just before the press, so the elapsed time below counts test
    // time and not how long the test really takes to run.
    const Clock::TimePoint pressed = clock.clock().now();
    const auto elapsed = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock.clock().now() - pressed).count();
    };
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(button.showCopiedMessageFeedback());
    EXPECT_EQ(button.symbolName(), QStringLiteral("checkmark"));
    EXPECT_EQ(button.tooltipText(), QStringLiteral("Copied"));
    clock.advance(std::chrono::milliseconds(500));
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(copies, 2);
    // Stops at the first 10 ms step that finds the confirmation gone. The limit of 300 steps, 3 s
    // of clock time, turns a confirmation that does not end into a failed assertion instead of an
    // endless loop.
    for (int step = 0; step < 300 && button.showCopiedMessageFeedback(); ++step)
        clock.advance(std::chrono::milliseconds(10));
    ASSERT_FALSE(button.showCopiedMessageFeedback());
    // The first press's end: 1.1 s after it, well before 1.1 s after the second.
    EXPECT_GE(elapsed(), 1050);
    EXPECT_LT(elapsed(), 1550);
    EXPECT_EQ(button.symbolName(), QStringLiteral("doc.on.doc"));
}

TEST_F(EditorChatColumnTest, TheColumnDrawsItsHeaderBubblesTheThinkingBoxAndTheComposer)
{
    // Adds threads beside the one the store starts with, so the header is tested with several
    // threads open. Even then it has to be the compact chip and not a tab bar.
    for (int i = 0; i < 2; ++i)
        runTask(store->startNewThread());
    auto column = makeColumn();
    const ChatMessageModel prompt = columnMessage(ChatRoleModel::user, QStringLiteral("Make this clip 2 seconds shorter"));
    const ChatMessageModel first = columnMessage(ChatRoleModel::assistant, QStringLiteral("Looking at it."));
    const ChatMessageModel reply = columnMessage(ChatRoleModel::assistant, QStringLiteral("Done: the clip is **2 s** shorter."));
    const ChatMessageModel failed = columnMessage(ChatRoleModel::assistant, QStringLiteral("never shown"), ChatInterruptionStatus::failed);
    const ChatMessageModel again = columnMessage(ChatRoleModel::user, QStringLiteral("And the next one"));
    const ChatMessageModel streaming = columnMessage(ChatRoleModel::assistant, QStringLiteral("line 4\nline 5\n\nline 6"));
    // The order of the list sets up the footer checks. The first two replies form one run, the
    // second user message ends it, and the failed and the streaming reply follow. The label is the
    // streamed text's last line with blanks round it, which prepares the check on repeated lines.
    setStream({prompt, first, reply, again, failed, streaming}, true, streaming.id, QStringLiteral("line 1\nline 2\nline 3"),
              QStringLiteral(" line 6 "));
    column->resize(420, 760);
    QCoreApplication::processEvents();
    ChatStreamAreaView *stream = column->messageStream();
    ASSERT_FALSE(stream->showsEmptyState());

    // Footers: the chip only under the last reply of a run; nothing under a failed one; the
    // streaming reply has its copy button but no chip.
    EXPECT_FALSE(stream->feedbackChip(first.id));
    EXPECT_TRUE(stream->feedbackChip(reply.id));
    EXPECT_TRUE(stream->copyButton(reply.id));
    EXPECT_FALSE(stream->feedbackChip(failed.id));
    EXPECT_FALSE(stream->copyButton(failed.id));
    EXPECT_TRUE(stream->copyButton(prompt.id));
    EXPECT_FALSE(stream->feedbackChip(streaming.id));
    EXPECT_TRUE(stream->copyButton(streaming.id));
    // The streaming reply stands after this one in the list but is drawn as a loading box, and
    // loading boxes leave no layout record.
    EXPECT_EQ(hook->lastAssistantLayoutRecord->messageId, reply.id) << "the last reply drawn, not the streaming one";

    // The streaming reply is a loading box; opened, its log shows the last four non-empty lines
    // without repeating the label.
    ChatBubble *live = stream->bubble(streaming.id);
    ASSERT_EQ(ChatBubble::variant(live->inputs(), ChatBubble::Options::column()), ChatBubble::Variant::thinking);
    // While a reply streams, its bubble is given no text; what has arrived so far is shown through
    // the detail log instead.
    EXPECT_TRUE(live->inputs().text.isEmpty());
    QTest::mouseClick(live->thinkingHeader(), Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_TRUE(live->detailLog());
    EXPECT_EQ(live->detailLog()->shownText(), QStringLiteral("line 3\nline 4\nline 5\nline 6"));
    // The thought moves on: the open log follows it.
    setStream({prompt, first, reply, again, failed, streaming}, true, streaming.id, QStringLiteral("line 1\nline 2\nline 3\nline 7"),
              QString());
    ASSERT_TRUE(stream->bubble(streaming.id)->detailLog());
    // The lines are now 1, 2, 3, 7 from the thought and 4, 5, 6 from the text, so the last four
    // begin with 7. The empty label adds nothing. The box was not clicked again: an update has to
    // leave an opened log open.
    EXPECT_EQ(stream->bubble(streaming.id)->detailLog()->shownText(), QStringLiteral("line 7\nline 4\nline 5\nline 6"));
    // The row has to be inside the viewport before the grab, since the pixel counts below look for
    // its title and log lines in the picture of the column.
    stream->scrollArea()->ensureWidgetVisible(stream->bubble(streaming.id));
    QCoreApplication::processEvents();

    const QImage image = column->grab().toImage();
    // The column's own dark colour at a corner below the composer's inset.
    EXPECT_EQ(image.pixelColor(2, image.height() - 2).rgb(), EditorChatColumnView::background.rgb());
    // The header is the compact chip naming the active thread beside the count, not the tab bar.
    EXPECT_EQ(column->findChild<ChatThreadTabBar *>(), nullptr);
    ChatThreadChip *chip = column->threadHeader();
    const auto &chrome = store->threadChromeState();
    ASSERT_TRUE(chrome.activeThreadId());
    EXPECT_EQ(chip->inputs().activeThreadId, chrome.activeThreadId());
    // Compared with the store's own list rather than a fixed number, so the check holds however
    // many threads the project starts with.
    EXPECT_EQ(chip->countText(), QString::number(chrome.items().size()));
    EXPECT_EQ(frameIn(chip, column.get()).top(), 0);
    EXPECT_EQ(chip->width(), column->width());
    // The title at rest is in the secondary colour over the chip's faint plate.
    EXPECT_GT(countPixels(image, frameIn(chip, column.get()), [](QColor c) { return c.lightness() > 110; }), 30)
        << "its title drawn light";
    // The thinking box's header says "Thinking....", and its log's four lines are drawn.
    auto *title = stream->bubble(streaming.id)->findChild<QLabel *>(QStringLiteral("thinkingTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("Thinking...."));
    EXPECT_GT(countPixels(image, frameIn(title, column.get()), isLightInk), 20);
    const QRect log = frameIn(stream->bubble(streaming.id)->detailLog(), column.get());
    EXPECT_GT(countPixels(image, log, [](QColor c) { return c.lightness() > 110; }), 40);
    // The composer sits at the bottom, above the column's 8-point inset.
    const QRect composer = frameIn(column->composer(), column.get());
    // An inset of 8 leaves the composer's last pixel row at height - 8 - 1, because bottom() is
    // inclusive. In a column 760 high that is row 751.
    EXPECT_EQ(composer.bottom(), column->height() - 9);
    // Requires a quarter of the composer's area to differ from the ground, enough to show that the
    // field and its controls are painted and not just laid out.
    EXPECT_GT(countPixels(image, composer, [](QColor c) { return c.rgb() != EditorChatColumnView::background.rgb(); }),
              composer.width() * composer.height() / 4);

    // The user's bubble: blue, on the trailing side, at most 260 points wide.
    stream->scrollArea()->ensureWidgetVisible(stream->bubble(prompt.id));
    QCoreApplication::processEvents();
    const QImage top = column->grab().toImage();
    const QRect user = frameIn(stream->bubble(prompt.id), column.get());
    EXPECT_LE(user.width(), ChatStreamAreaView::Options::column().userColumnMaximumWidth);
    // A third of 420 is 140. A bubble at its full 260 points still starts to the right of that as
    // long as less than 20 points separate it from the column's trailing edge, while one on the
    // leading side would fail.
    EXPECT_GT(user.left(), column->width() / 3);
    EXPECT_GT(countPixels(top, user, isBubbleBlue), user.width() * user.height() / 2);

    // Copying a message turns Windows line ends into "\n".
    setStream({columnMessage(ChatRoleModel::user, QStringLiteral("one\r\ntwo\rthree"))});
    // The message was made inside the call above, so its id is read back from the store to find
    // the copy button.
    const auto &messages = store->streamState().values().messages;
    QTest::mouseClick(stream->copyButton(messages.first().id), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("one\ntwo\nthree"));
}

TEST_F(EditorChatColumnTest, AStatusPillStandsAtTheLeadingEdgeOfItsRow)
{
    auto column = makeColumn();
    const ChatMessageModel prompt = columnMessage(ChatRoleModel::user, QStringLiteral("Trim it"));
    const ChatMessageModel stopped = columnMessage(ChatRoleModel::user, QStringLiteral("never shown"), ChatInterruptionStatus::interrupted);
    const ChatMessageModel failed = columnMessage(ChatRoleModel::assistant, QStringLiteral("never shown"), ChatInterruptionStatus::failed);
    // Puts a user's text bubble, a user's pill and a reply's pill in one list, so the two pills
    // can be compared with a bubble that is known to hug the trailing side.
    setStream({prompt, stopped, failed});
    column->resize(420, 760);
    column->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(column.get()));
    ChatStreamAreaView *stream = column->messageStream();
    const QImage image = column->grab().toImage();
    // A message without a pill gives a null rectangle, which the isValid() assertion below turns
    // into a clear failure before any edge is compared.
    const auto pillOf = [&](const ChatMessageModel &message) {
        auto *pill = stream->bubble(message.id)->findChild<QWidget *>(QStringLiteral("statusPill"));
        return pill ? frameIn(pill, column.get()) : QRect();
    };
    // The reply's pill and the user's both begin at their rows' leading edges: the reply's at the
    // list's inset, the user's at the start of the user column (260 wide, on the trailing side),
    // while the user's text bubble keeps hugging the trailing side.
    const QRect reply = pillOf(failed);
    const QRect user = pillOf(stopped);
    ASSERT_TRUE(reply.isValid() && user.isValid());
    const QRect text = frameIn(stream->bubble(prompt.id), column.get());
    const int trailingEdge = text.right();
    EXPECT_EQ(reply.left(), 12);
    // right() is the last pixel inside the column, so a span of 260 pixels starts at right - 259.
    // With a trailing edge at 407 the pill begins at 148.
    EXPECT_EQ(user.left(), trailingEdge - 260 + 1);
    // Placing the pill at the start of the user column must not stretch it across that column: at
    // least 40 pixels have to stay free on its trailing side.
    EXPECT_LT(user.right(), trailingEdge - 40) << "the pill keeps its own width";
    EXPECT_GT(countPixels(image, user, [](QColor c) { return c.lightness() > 110; }), 10) << "its text drawn";
}

// Rows are made for a window of the list and dropped again when it moves on. The test looks at
// three positions, the end, the start and the middle, and checks at the first two that the far end
// of the thread has no row.
TEST_F(EditorChatColumnTest, ALongThreadMakesRowsOnlyForWhatShowsAndOpensAtItsNewestMessage)
{
    auto column = makeColumn();
    QList<ChatMessageModel> thread;
    for (int i = 0; i < 10000; ++i)
        thread.append(columnMessage(i % 2 ? ChatRoleModel::assistant : ChatRoleModel::user,
                                    QStringLiteral("Message %1 about the cut at %2 s").arg(i).arg(i % 60)));
    setStream(thread);
    QCoreApplication::processEvents();
    ChatStreamAreaView *stream = column->messageStream();
    QScrollArea *scroll = stream->scrollArea();
    // Asks for three things: a row exists for the id, it is visible, and it overlaps the viewport.
    // The last is needed because rows are also kept for a screen above and below what shows, and
    // those are visible widgets outside the view.
    const auto shownIn = [&](const QUuid &id) {
        const ChatBubble *bubble = stream->bubble(id);
        return bubble && bubble->isVisible()
               && QRect(QPoint(0, 0), scroll->viewport()->size()).intersects(frameIn(bubble, scroll->viewport()));
    };
    // Rows for what the column shows and a screen either side, not 10,000; the newest in view.
    EXPECT_GT(stream->rowCount(), 4);
    EXPECT_LT(stream->rowCount(), 80);
    // findChildren() descends through the whole tree and includes hidden widgets, so rows that
    // were merely hidden instead of dropped would push this count up even if rowCount() stayed
    // low.
    const qsizetype widgets = scroll->widget()->findChildren<QWidget *>().size();
    EXPECT_LT(widgets, 1500) << "widgets under the stream";
    EXPECT_TRUE(shownIn(thread.last().id)) << "the thread opens at its newest message";
    EXPECT_FALSE(stream->bubble(thread.first().id));
    // The bar's range has to include the rows that were not made. Even at a low 30 pixels a
    // message, 10,000 messages need 300,000, far more than the rows in existence could add up to.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 10000 * 30) << "the scroll bar spans the whole thread";

    // A streamed update of the last reply touches the rows in view only.
    thread.last().text += QStringLiteral(" and more");
    setStream(thread);
    EXPECT_LT(stream->rowCount(), 80);
    EXPECT_EQ(stream->bubble(thread.last().id)->inputs().text, thread.last().text);

    // Scrolled to the start, the first messages get rows and the newest lose theirs.
    scroll->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shownIn(thread.first().id));
    EXPECT_FALSE(stream->bubble(thread.last().id));
    EXPECT_LT(stream->rowCount(), 80);
    // Halfway, the rows there show, each under the one before it.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
    QCoreApplication::processEvents();
    QList<int> tops;
    // Walks the thread in message order, so sorted tops mean the rows are stacked in that order.
    // as_const keeps the loop from detaching the list, which would copy 10,000 messages if its
    // data is still shared with the store.
    for (const ChatMessageModel &message : std::as_const(thread))
        if (shownIn(message.id))
            tops.append(frameIn(stream->bubble(message.id), scroll->viewport()).top());
    ASSERT_GT(tops.size(), 3) << "rows fill the view halfway down";
    EXPECT_TRUE(std::is_sorted(tops.begin(), tops.end()));
}

// The empty state and its hint rotation follow the message list. The first message hides the view,
// stops the rotation and returns to hint 0, so a thread that becomes empty again starts from the
// first hint and not from where it stopped.
TEST_F(EditorChatColumnTest, AnEmptyThreadShowsTheRotatingHintsAndTheFirstMessageStopsThem)
{
    auto column = makeColumn();
    ChatStreamAreaView *stream = column->messageStream();
    ASSERT_TRUE(stream->showsEmptyState());
    EXPECT_TRUE(stream->emptyState()->isVisible());
    EXPECT_EQ(stream->emptyStateHintLabel()->text(), QStringLiteral("Type @selected to reference the current selection"));
    EXPECT_TRUE(stream->isEmptyStateHintRotating());
    const QImage image = column->grab().toImage();
    EXPECT_GT(countPixels(image, frameIn(stream->emptyStateHintLabel(), column.get()), [](QColor c) { return c.lightness() > 100; }), 20);
    // The hint fits whole in its label, at this width and at the column's narrowest.
    for (const int width : {420, 300}) {
        column->resize(width, 760);
        QCoreApplication::processEvents();
        const QLabel *hint = stream->emptyStateHintLabel();
        // Measures the text as wrapped at the label's real width but with 10,000 pixels of height
        // to grow into, so the height needed is not cut off. Comparing it with the label's own
        // height then shows whether a wrapped line would be clipped.
        const QRect needed = QFontMetrics(hint->font()).boundingRect(QRect(0, 0, hint->width(), 10000),
                                                                      Qt::AlignCenter | Qt::TextWordWrap, hint->text());
        EXPECT_LE(needed.height(), hint->height()) << "at " << width;
        EXPECT_LE(needed.width(), hint->width()) << "at " << width;
    }
    // Runs on real time here, since no stepped clock is installed. A hint stays for 4 s, so the
    // limit of 6 s leaves room for a slow machine.
    ASSERT_TRUE(processEventsUntil([&] { return stream->emptyStateHintIndex() == 1; }, std::chrono::seconds(6)));
    EXPECT_EQ(stream->emptyStateHintLabel()->text(), QStringLiteral("Type @playhead to insert the current time"));

    setStream({columnMessage(ChatRoleModel::user, QStringLiteral("hello"))});
    EXPECT_FALSE(stream->isEmptyStateHintRotating());
    EXPECT_EQ(stream->emptyStateHintIndex(), 0);
    EXPECT_FALSE(stream->emptyState()->isVisible());
    setStream({});
    EXPECT_TRUE(stream->isEmptyStateHintRotating());
    EXPECT_EQ(stream->emptyStateHintLabel()->text(), ChatEmptyStateView::hints.first());
}

TEST(ChatEmptyStateViewTest, EachNewHintCrossFadesWithTheLastOverAQuarterSecond)
{
    const ScopedEffects motion(true);
    SteppedClock time;
    QWidget page;
    // Paints the page a known dark colour, so the light text blends toward it during the fade and
    // the brightest pixel tells how strongly the text is drawn.
    fillWith(page, QColor(20, 20, 22));
    auto *empty = new ChatEmptyStateView(&page);
    page.resize(420, 400);
    empty->resize(420, 400);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // Started after the stepped clock is in place, so the 4 s of the first hint are counted on the
    // time this test advances.
    empty->updateHintRotation(true);
    // Grabs the label's area from the page and not the label by itself, so the picture holds the
    // ground under the text and whatever else is drawn in that area during the cross-fade.
    const auto hintImage = [&] {
        QLabel *hint = empty->hintLabel();
        return page.grab(QRect(hint->mapTo(&page, QPoint(0, 0)), hint->size())).toImage();
    };
    const QImage first = hintImage();
    // Stops 10 ms short of the 4 s and then adds them, so a change that comes early fails here and
    // one that comes late fails at the assertion.
    time.advance(std::chrono::milliseconds(3990));
    EXPECT_EQ(empty->hintIndex(), 0);
    time.advance(std::chrono::milliseconds(10));
    ASSERT_EQ(empty->hintIndex(), 1) << "the next hint after 4 s on the clock";
    EXPECT_EQ(empty->hintLabel()->text(), ChatEmptyStateView::hints[1]);
    time.advance(std::chrono::milliseconds(120));
    // Moving the clock does not paint anything by itself, so events are processed until the
    // picture really differs from the first hint.
    ASSERT_TRUE(processEventsUntil([&] { return hintImage() != first; }, std::chrono::seconds(1)));
    const QImage halfway = hintImage();
    // 120 + 200 is 320 ms, past the quarter second, so this picture shows the second hint at rest.
    time.advance(std::chrono::milliseconds(200));
    QCoreApplication::processEvents();
    const QImage second = hintImage();
    EXPECT_NE(second, first);
    EXPECT_NE(halfway, second) << "half way, both texts are drawn faint";
    // Half way, neither text is drawn at its full ink.
    const auto brightest = [](const QImage &image) {
        int most = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                most = std::max(most, image.pixelColor(x, y).lightness());
        return most;
    };
    EXPECT_LT(brightest(halfway), brightest(second) - 10);
    EXPECT_TRUE(empty->isHintRotating());
    empty->updateHintRotation(false);
    EXPECT_EQ(empty->hintIndex(), 0);
    EXPECT_FALSE(empty->isHintRotating());
}

// The queued message comes up from the bottom while it fades in and, once removed, goes back down
// fading out with its text before its room closes.
TEST_F(EditorChatColumnTest, TheQueuedMessageRisesInAndSinksOut)
{
    auto column = makeColumn();
    const QUuid active = *store->threads().activeThreadId();
    // A busy thread is what makes submitText() queue the text instead of sending it.
    store->setThreadBusy(active, true);
    QCoreApplication::processEvents();
    const ScopedEffects motion(true);
    SteppedClock time;
    // Put into the thread before the text is submitted, so the list has a message for the queued
    // row to stand under.
    store->threads().mutateThreadState(active, [](ThreadEphemeralState &state) {
        state.thread.messages = {columnMessage(ChatRoleModel::user, QStringLiteral("Cut the intro"))};
    });
    column->submitText(QStringLiteral("Then the outro"));
    SlideFadeSlot *row = column->messageStream()->queuedRow();
    ASSERT_EQ(store->composerState().queuedMessage(), QStringLiteral("Then the outro"));
    ASSERT_TRUE(processEventsUntil([&] { return row->isVisible() && row->height() > 0; }, std::chrono::seconds(2)));
    const QLabel *text = row->findChild<QLabel *>(QStringLiteral("queuedMessageText"));
    ASSERT_TRUE(text);
    const auto textTop = [&] { return text->mapTo(row, QPoint(0, 0)).y(); };
    // Takes the content's current offset away from the text's position, which leaves the text's
    // place within the content. If the content is at 40 and the text at 52, the text will rest at
    // 12 once the content reaches 0.
    const int restingTop = textTop() - row->content()->y();
    EXPECT_GE(row->content()->y(), row->height() - 1) << "below its room at first";
    time.advance(std::chrono::milliseconds(175));
    // Half of the 350 ms has passed, so the content should have half of the row's height left to
    // climb; 1 pixel is allowed for rounding.
    ASSERT_TRUE(processEventsUntil([&] { return std::abs(row->content()->y() - row->height() / 2) <= 1; },
                                   std::chrono::seconds(2)));
    time.advance(std::chrono::milliseconds(175));
    ASSERT_TRUE(processEventsUntil([&] { return textTop() == restingTop; }, std::chrono::seconds(2)));
    EXPECT_EQ(row->presence(), 1);
    // The queued text in the messages' 13-pixel system font, on one line while it fits.
    EXPECT_EQ(text->font().pixelSize(), 13);
    EXPECT_LT(text->height(), 2 * QFontMetrics(text->font()).lineSpacing() + 24) << "one line, not wrapped early";

    // Resting on the remove button shows its help, drawn by the column.
    QWidget *remove = column->messageStream()->removeQueuedButton();
    auto *tooltips = column->findChild<HoverTooltipLayer *>();
    ASSERT_TRUE(tooltips);
    pointerEnters(remove);
    time.advance(std::chrono::milliseconds(300 + 120));
    ASSERT_EQ(tooltips->drawnBubbles().size(), 1);
    EXPECT_EQ(tooltips->drawnBubbles().first().text, QStringLiteral("Remove queued message"));
    pointerLeaves(remove);

    QTest::mouseClick(column->messageStream()->removeQueuedButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(store->composerState().queuedMessage());
    EXPECT_TRUE(row->isVisible()) << "still on its way out";
    // The store has already forgotten the text, so the row has to keep its own copy to draw while
    // it sinks. The label found earlier must also stay alive during this time.
    EXPECT_EQ(text->text(), QStringLiteral("Then the outro"));
    time.advance(std::chrono::milliseconds(175));
    ASSERT_TRUE(processEventsUntil([&] { return textTop() > restingTop; }, std::chrono::seconds(2)));
    EXPECT_GT(row->presence(), 0);
    // Brings the way out to 375 ms, past its 350. Until then presence is above 0 and the row still
    // takes up its room.
    time.advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(processEventsUntil([&] { return !row->isVisible(); }, std::chrono::seconds(2)));
    store->setThreadBusy(active, false);
}

// Read far from the end, the column's scroll-to-latest button fades in over 0.35 s; tapped, it
// fades out the same way and is gone.
TEST_F(EditorChatColumnTest, TheScrollToLatestButtonFadesInAndOut)
{
    auto column = makeColumn();
    QList<ChatMessageModel> thread;
    for (int i = 0; i < 40; ++i)
        thread.append(columnMessage(i % 2 ? ChatRoleModel::assistant : ChatRoleModel::user,
                                    QStringLiteral("Message %1 about the cut at %2 s").arg(i).arg(i % 60)));
    setStream(thread);
    ChatStreamAreaView *stream = column->messageStream();
    stream->setChatAutoScrollEnabled(true);
    QCoreApplication::processEvents();
    const ScopedEffects motion(true);
    SteppedClock time;
    ChatScrollToLatestButton *button = stream->scrollToLatestButton();
    ASSERT_TRUE(button->isCompact());
    // Renders onto a transparent image without the window background, so the alpha read back is
    // what the button paints itself and not the list behind it.
    const auto faceAlpha = [&] {
        QImage image(button->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        button->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Inside the face, below its arrow.
        return image.pixelColor(button->circleRect().center().toPoint() + QPoint(0, 10)).alpha();
    };

    stream->scrollArea()->verticalScrollBar()->setValue(0);
    ASSERT_TRUE(processEventsUntil([&] { return button->isVisible(); }));
    EXPECT_EQ(faceAlpha(), 0) << "it starts clear";
    const QRectF face = button->circleRect().translated(QPointF(button->mapTo(stream, QPoint(0, 0))));
    // This rectangle is a QRectF, whose bottom() is the true edge, so the gap is exactly 8 without
    // the 1 that an integer QRect would need.
    EXPECT_EQ(stream->height() - face.bottom(), 8) << "its face 8 points above the list's bottom";
    EXPECT_NEAR(face.center().x(), stream->width() / 2.0, 0.5) << "and centred";
    time.advance(std::chrono::milliseconds(175));
    QCoreApplication::processEvents();
    EXPECT_NEAR(button->presence(), 0.5, 0.02);
    const int halfway = faceAlpha();
    time.advance(std::chrono::milliseconds(175));
    ASSERT_TRUE(processEventsUntil([&] { return button->presence() == 1; }));
    const int full = faceAlpha();
    EXPECT_GT(full, 200);
    // At half presence the alpha should be about half of the full one: for 255 the band runs from
    // 102 to 166, round 128. The shadow below the face adds a little, so more room is left above
    // the half than below it.
    EXPECT_GT(halfway, full * 0.4) << "half there (over its own half-there shadow)";
    EXPECT_LT(halfway, full * 0.65);

    QTest::mouseClick(button, Qt::LeftButton, {}, button->circleRect().center().toPoint());
    QCoreApplication::processEvents();
    EXPECT_TRUE(button->isVisible()) << "still on its way out";
    EXPECT_FALSE(button->isPresent());
    time.advance(std::chrono::milliseconds(175));
    QCoreApplication::processEvents();
    EXPECT_NEAR(button->presence(), 0.5, 0.02);
    time.advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(processEventsUntil([&] { return !button->isVisible(); }, std::chrono::seconds(2)));
}

// Follows a text through the ways submitText() can end without sending: blank text is dropped
// silently, text for a busy thread is queued, and without an open project a toast appears. The
// last part checks the jump to the newest message separately.
TEST_F(EditorChatColumnTest, SendingTrimsRefusesWithoutAProjectAndQueuesWhileBusy)
{
    auto column = makeColumn();
    const QUuid active = *store->threads().activeThreadId();
    // Trimming leaves nothing, so the call ends with no toast and no pending jump.
    column->submitText(QStringLiteral("   \n "));
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_FALSE(column->messageStream()->pendingSendScrollMessageCount());

    store->setThreadBusy(active, true);
    QCoreApplication::processEvents();
    column->submitText(QStringLiteral("  Then the outro\n"));
    EXPECT_EQ(store->composerState().queuedMessage(), QStringLiteral("Then the outro"));
    EXPECT_FALSE(column->messageStream()->pendingSendScrollMessageCount()) << "a queued text sets no jump";
    // The queued row follows the messages.
    setStream({columnMessage(ChatRoleModel::user, QStringLiteral("Cut the intro"))});
    ASSERT_TRUE(column->messageStream()->queuedRow()->isVisible());
    QTest::mouseClick(column->messageStream()->removeQueuedButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(store->composerState().queuedMessage());
    EXPECT_FALSE(column->messageStream()->queuedRow()->isVisible());
    // The thread must be idle again, or the next text would meet the busy state as well as the
    // missing project.
    store->setThreadBusy(active, false);

    // Removing the project is not enough by itself; the host publishes the change so that the
    // store hears of it before the next text is submitted.
    host.project.reset();
    host.publish();
    column->submitText(QStringLiteral("Cut the intro"));
    // Compares the complete list, so it also shows that the blank and the queued text above left
    // no toast.
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Open or start a new project to chat with Quorvel")});
    EXPECT_FALSE(column->messageStream()->pendingSendScrollMessageCount()) << "nothing was sent";

    // After a send with 4 messages listed the list jumps once it holds 6, not at 5.
    ChatStreamAreaView *stream = column->messageStream();
    QList<ChatMessageModel> listed;
    for (int i = 0; i < 4; ++i)
        listed.append(columnMessage(i % 2 ? ChatRoleModel::assistant : ChatRoleModel::user, QString::number(i)));
    setStream(listed);
    // Lets any scrolling caused by the first four messages finish before the jump count is read,
    // so that the later difference belongs to the messages added afterwards.
    ASSERT_TRUE(backgroundWorkSettled());
    // Sets the count as a send would with 4 messages listed: 4, the user's message and its reply
    // make 6. At 5 the value stays pending; at 6 the list jumps once and the value is cleared, so
    // later messages cause no further jump from it.
    stream->setPendingSendScrollMessageCount(6);
    const int jumps = stream->bottomJumpCount();
    listed.append(columnMessage(ChatRoleModel::user, QStringLiteral("4")));
    setStream(listed);
    ASSERT_TRUE(backgroundWorkSettled());
    EXPECT_EQ(stream->bottomJumpCount(), jumps);
    EXPECT_EQ(stream->pendingSendScrollMessageCount(), 6);
    listed.append(columnMessage(ChatRoleModel::assistant, QStringLiteral("5")));
    setStream(listed);
    ASSERT_TRUE(backgroundWorkSettled());
    EXPECT_EQ(stream->bottomJumpCount(), jumps + 1);
    EXPECT_FALSE(stream->pendingSendScrollMessageCount());
    // The list ends at its bottom anchor.
    QScrollBar *bar = stream->scrollArea()->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(EditorChatColumnTest, ThreadActionsSkipBusyThreadsAndReportFailures)
{
    for (int i = 0; i < 3; ++i)
        runTask(store->startNewThread());
    auto column = makeColumn();
    ChatThreadActions &threads = column->threadActions();
    // Held as a copy, so the ids and titles stay usable after threads are closed, added and
    // renamed in the store.
    const auto items = store->threadChromeState().items();
    ASSERT_EQ(items.size(), 4);

    threads.requestCloseThreadsToRight(items[3].id);
    EXPECT_FALSE(threads.presentedDialog()) << "the last tab has nothing to its right";
    // From here the last two of the four threads are busy. To the right of the second thread there
    // is then nothing that may be closed, and of the others beside the first only the second
    // remains.
    store->setThreadBusy(items[2].id, true);
    store->setThreadBusy(items[3].id, true);
    threads.requestCloseThreadsToRight(items[1].id);
    EXPECT_FALSE(threads.presentedDialog()) << "only busy threads to the right";
    threads.requestCloseOtherThreads(items[0].id);
    ASSERT_TRUE(threads.presentedDialog());
    EXPECT_EQ(threads.batchCloseLabel(), QStringLiteral("Close other chat threads?"));
    EXPECT_EQ(threads.threadsPendingBatchClose(), QList<QUuid>{items[1].id});
    // The dialog's button has to carry the singular title, since one idle thread is left out of
    // the three others.
    bool namesOne = false;
    for (QAbstractButton *button : threads.presentedDialog()->buttons())
        namesOne = namesOne || button->text() == QStringLiteral("Close 1 thread");
    EXPECT_TRUE(namesOne);
    threads.confirmBatchClose();
    // Closing finishes later, on the event loop, so the test waits for the count to fall from 4 to
    // 3 before checking which thread is gone.
    EXPECT_TRUE(processEventsUntil([&] { return store->threads().threadHeaders().size() == 3; }));
    EXPECT_FALSE(store->threads().threadHeaders().contains(items[1].id));

    // A busy thread refuses its close: the toast says why.
    threads.requestCloseThread(items[2].id);
    // This request is accepted even though the thread is busy. The refusal comes only after
    // confirming: the pending id is cleared at once and the toast follows later.
    EXPECT_EQ(threads.threadPendingDeletion(), items[2].id);
    threads.confirmCloseThread();
    EXPECT_FALSE(threads.threadPendingDeletion());
    EXPECT_TRUE(processEventsUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts.last(), QStringLiteral("Chat is currently busy. Try again after the active request finishes."));

    // A thread switch that fails is only logged, under "EditorChat".
    const QUuid missing = QUuid::createUuid();
    threads.selectThread(missing);
    EXPECT_TRUE(processEventsUntil([&] { return !columnLogLines(QStringLiteral("Failed to switch to thread")).isEmpty(); }));
    const QString line = columnLogLines(QStringLiteral("Failed to switch to thread")).first();
    EXPECT_TRUE(line.contains(QStringLiteral("EditorChat")));
    // The id is written in upper case without braces, so the expected text is built the same way;
    // QUuid's own toString() gives lower case.
    EXPECT_TRUE(line.contains(QStringLiteral("Failed to switch to thread ") + missing.toString(QUuid::WithoutBraces).toUpper() +
                              QStringLiteral(": ")));
    // The one toast is still the busy refusal from above: the failed switch added none.
    EXPECT_EQ(toasts.size(), 1);

    // Up to eight threads: the ninth is refused with the store's sentence, and the header says so.
    store->setThreadBusy(items[2].id, false);
    store->setThreadBusy(items[3].id, false);
    // Three threads are left at this point, so five more are started to reach the limit of eight.
    while (store->threads().threadHeaders().size() < 8)
        runTask(store->startNewThread());
    QCoreApplication::processEvents();
    EXPECT_FALSE(column->threadHeader()->inputs().isNewThreadEnabled);
    EXPECT_EQ(column->threadHeader()->inputs().newThreadHelpText, EditorChatColumnView::newThreadHelpText(8));
    // Called directly, past the disabled button, to show that the store refuses the thread as well
    // and that its sentence is the same as the header's help text.
    threads.createThread();
    EXPECT_TRUE(processEventsUntil([&] { return toasts.size() == 2; }));
    EXPECT_EQ(toasts.last(), EditorChatColumnView::newThreadHelpText(8));

    // Rename: the field starts with the title; blanks change nothing.
    threads.beginRenameThread(items[0].id);
    EXPECT_EQ(threads.renameText(), items[0].title);
    // The blanks round the new title are trimmed on confirming. The wait below reads value(0),
    // which gives a default item if the list were empty, so polling it cannot go out of range.
    threads.setRenameText(QStringLiteral("  Trailer cut "));
    threads.confirmRename();
    EXPECT_FALSE(threads.threadPendingRename());
    EXPECT_TRUE(processEventsUntil([&] { return store->threadChromeState().items().value(0).title == QStringLiteral("Trailer cut"); }));
}

TEST_F(EditorChatColumnTest, TheMentionPopupOffersTheEditorItemsForAtAndOnlyCommandsForSlash)
{
    auto column = makeColumn();
    ChatMentionController &mentions = column->mentions();
    MentionTriggerState trigger;
    trigger.id = QUuid::createUuid();
    trigger.kind = MentionTriggerKind::mention;
    // Emits the composer's own signal, so the popup's controller receives the trigger just as it
    // does while someone types.
    emit column->composer()->mentionTriggerChanged(trigger);
    QCoreApplication::processEvents();
    const QList<MentionItem> offered = mentions.filteredItems();
    ASSERT_GE(offered.size(), 2);
    EXPECT_EQ(offered[0].id, EditorChatSelectionContext::selectionItemID);
    EXPECT_EQ(offered[1].id, EditorChatSelectionContext::playheadItemID);
    EXPECT_FALSE(offered[0].isEnabled) << "nothing is selected";

    // Nothing selected: picking the selection inserts nothing; the playhead inserts the time now.
    mentions.navigate(MentionNavigationAction::select);
    EXPECT_FALSE(mentions.pendingInsert());
    // The playhead moves after the list was built, so the inserted 12.5 shows that the time is
    // read when the item is picked.
    editor.setPlayhead(12.5);
    mentions.navigate(MentionNavigationAction::moveDown);
    EXPECT_EQ(mentions.selectedIndex(), 1);
    mentions.navigate(MentionNavigationAction::select);
    ASSERT_TRUE(mentions.pendingInsert());
    EXPECT_EQ(mentions.pendingInsert()->mentionSyntaxOverride, QStringLiteral("[playhead: 12.5s]"));
    mentions.navigate(MentionNavigationAction::cancel);
    EXPECT_FALSE(mentions.trigger());
    EXPECT_FALSE(mentions.pendingInsert());

    MentionTriggerState slash;
    slash.id = QUuid::createUuid();
    slash.kind = MentionTriggerKind::slashCommand;
    emit column->composer()->mentionTriggerChanged(slash);
    QCoreApplication::processEvents();
    const QList<MentionItem> commands = mentions.filteredItems();
    // The list is cut at the controller's limit, so the expected size is the smaller of the two
    // and holds whether or not the registry has more commands than fit.
    EXPECT_EQ(commands.size(), std::min<qsizetype>(SlashCommandRegistry::mentionItems().size(), ChatMentionController::listLimit));
    for (const MentionItem &item : commands)
        EXPECT_NE(item.id, EditorChatSelectionContext::playheadItemID);
    // A thread switch closes the popup.
    runTask(store->startNewThread());
    QCoreApplication::processEvents();
    EXPECT_FALSE(mentions.trigger());
}

// Typing "@bea" with beach.png in the project lists the picture's row with the picture itself.
TEST_F(EditorChatColumnTest, TheMentionPopupShowsAnAssetsPicture)
{
    // A strong single colour that the dark popup does not use, so the picture can be recognised by
    // its pixels.
    const QColor sand(236, 180, 40);
    const QString path = scratch.path() + QStringLiteral("/assets/image/beach.png");
    QDir().mkpath(QFileInfo(path).path());
    QImage picture(96, 64, QImage::Format_RGB32);
    picture.fill(sand);
    ASSERT_TRUE(picture.save(path));
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(path);
    fields.type = AssetModelType::image;
    host.project->draft.timeline.assets = {AssetModel::make(fields)};
    // The store was made in SetUp, before this asset was in the project. It is configured and its
    // threads are synchronised again so that the mention list can find the file.
    store->configure(&host);
    store->syncThreads(true);

    auto column = makeColumn();
    MentionTriggerState trigger;
    trigger.id = QUuid::createUuid();
    trigger.kind = MentionTriggerKind::mention;
    trigger.query = QStringLiteral("bea");
    trigger.cursorPosition = QPointF(8, 20);
    emit column->composer()->mentionTriggerChanged(trigger);
    QCoreApplication::processEvents();
    ASSERT_FALSE(column->mentions().filteredItems().isEmpty());
    ASSERT_EQ(column->mentions().filteredItems().first().displayName, QStringLiteral("beach.png"));
    auto *popup = column->findChild<MentionAutocompleteLayer *>();
    ASSERT_TRUE(popup);
    ASSERT_TRUE(popup->isVisible());
    ASSERT_FALSE(popup->visibleThumbnails().isEmpty());
    MentionThumbnailContentView *thumbnail = popup->visibleThumbnails().first();
    // The picture is loaded in the background, so the row appears before its thumbnail does. The
    // grab must come after this wait or it would show the row without the picture.
    ASSERT_TRUE(processEventsUntil([&] { return thumbnail->thumbnail().has_value(); }, std::chrono::seconds(20)));

    const QImage grabbed = popup->grab().toImage();
    const QRect firstRow(0, 0, grabbed.width(), int(MentionAutocompleteMetrics::rowHeight));
    // Allows each channel to be off by less than 16, for scaling and smoothed edges. The 400
    // pixels asked for are about half of the thumbnail's 784; a 96 by 64 picture fitted whole into
    // it covers about 28 by 19, some 520.
    const int sandPixels = countPixels(grabbed, firstRow, [&](QColor c) {
        return std::abs(c.red() - sand.red()) < 16 && std::abs(c.green() - sand.green()) < 16 && std::abs(c.blue() - sand.blue()) < 16;
    });
    EXPECT_GT(sandPixels, 20 * 20) << "the picture fills most of the 28 by 28 thumbnail";
}

// The column's plain buttons (the queued message's remove button, the composer's model help
// button, the help sheet's close button) change nothing under the pointer: no plate, no outline.
TEST_F(EditorChatColumnTest, PlainButtonsDrawNoPlateUnderThePointer)
{
    auto column = makeColumn();
    const QUuid active = *store->threads().activeThreadId();
    store->setThreadBusy(active, true);
    store->threads().mutateThreadState(active, [](ThreadEphemeralState &state) {
        state.thread.messages = {columnMessage(ChatRoleModel::user, QStringLiteral("Cut the intro"))};
    });
    column->submitText(QStringLiteral("Then the outro"));
    // With effects off, a hover plate would appear at once and at full strength, so one grab after
    // the pointer enters is enough to catch it.
    const ScopedEffects motion(false);
    ASSERT_TRUE(processEventsUntil([&] { return column->messageStream()->removeQueuedButton()->isVisible(); },
                                   std::chrono::seconds(2)));
    column->composer()->presentModelHelp();
    // Held in a QPointer, which becomes null if the sheet is deleted, so the assertions below do
    // not rest on a dangling pointer.
    QPointer<ChatModelHelpModalView> help = column->composer()->modelHelp();
    ASSERT_TRUE(help);
    help->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    struct Case {
        const char *name;
        QWidget *button;
    };
    const QList<Case> cases{
        {"queued message remove", column->messageStream()->removeQueuedButton()},
        {"composer model help", column->composer()->findChild<QWidget *>(QStringLiteral("composerModelHelp"))},
        {"help sheet close", help->findChild<QWidget *>(QStringLiteral("modelHelpClose"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.button);
        const QImage resting = c.button->grab().toImage();
        // Set by hand because a simulated enter event does not move the real pointer, and styles
        // read this attribute to decide whether a widget is hovered. It is cleared again before
        // the next button is looked at.
        c.button->setAttribute(Qt::WA_UnderMouse, true);
        pointerEnters(c.button);
        QCoreApplication::processEvents();
        const QImage hovered = c.button->grab().toImage();
        c.button->setAttribute(Qt::WA_UnderMouse, false);
        pointerLeaves(c.button);
        EXPECT_EQ(hovered, resting);
    }
    help->close();
    store->setThreadBusy(active, false);
}

// The column's own ground shows wherever its views draw nothing: round the message rows, round a
// table's rounded plate, and under the open detail log (the loading box's white 0.07 and the
// log's 0.04 over it), never the window's colour.
TEST_F(EditorChatColumnTest, TheColumnsGroundShowsRoundRowsTablesAndTheDetailLog)
{
    auto column = makeColumn();
    const ChatMessageModel table =
        columnMessage(ChatRoleModel::assistant, QStringLiteral("Cuts:\n| Clip | Length |\n|---|---:|\n| intro | 2 s |"));
    const ChatMessageModel streaming = columnMessage(ChatRoleModel::assistant, QStringLiteral("Trimming"));
    setStream({table, streaming}, true, streaming.id, QStringLiteral("Reading the timeline"), QStringLiteral("Trimming"));
    ChatStreamAreaView *stream = column->messageStream();
    // Opens the detail log first, since detailLogArea() and the lightened ground under the log can
    // be checked only while the box is open.
    QTest::mouseClick(stream->bubble(streaming.id)->thinkingHeader(), Qt::LeftButton);
    QCoreApplication::processEvents();
    const QImage image = column->grab().toImage();
    const QRgb ground = EditorChatColumnView::background.rgb();
    const QWidget *tableRow = stream->bubble(table.id);
    // Six pixels to the left of the row falls in the middle of the list's padding, where no row
    // paints.
    EXPECT_EQ(image.pixel(frameIn(tableRow, column.get()).topLeft() - QPoint(6, 0)), ground) << "in the list's 12 of padding";
    auto *tableView = tableRow->findChild<MarkdownTableView *>();
    ASSERT_TRUE(tableView);
    const QRect plate = frameIn(tableView->textLabel(), column.get());
    EXPECT_EQ(image.pixel(plate.topLeft()), ground) << "outside the plate's rounded corner";
    // Two pixels below the top edge at the horizontal centre is clear of the rounded corners and
    // above the text, so it reads the plate's own colour.
    EXPECT_NE(image.pixel(plate.center().x(), plate.top() + 2), ground) << "the plate itself";
    QScrollArea *log = stream->bubble(streaming.id)->detailLogArea();
    ASSERT_TRUE(log);
    const QRect area = frameIn(log, column.get());
    // Taken near the right end of the log, away from the short line of text at its start, so no
    // glyph changes the reading.
    const QColor under = image.pixelColor(area.right() - 4, area.center().y());
    // Blends the two whites one after the other over a ground level of 14: 0.07 of white gives
    // 30.87, and 0.04 over that gives about 39.8. The tolerance of 3 covers rounding at each
    // layer.
    const double expected = 14 + 0.07 * (255 - 14) + 0.04 * (255 - (14 + 0.07 * (255 - 14)));
    EXPECT_NEAR(under.red(), expected, 3) << "the box's and the log's whites over the column";
    EXPECT_EQ(image.pixel(area.bottomLeft()), ground) << "the log keeps the box's rounded corner";
}

// Only the chips that open something and the feedback buttons change the pointer: the column's
// buttons, the code block's copy control and the generate pieces leave it an arrow, while the
// full chat view's copy button keeps its pointing hand.
TEST_F(EditorChatColumnTest, OnlyTheControlsThatAskForItShowAPointingHand)
{
    auto column = makeColumn();
    const ChatMessageModel reply = columnMessage(ChatRoleModel::assistant, QStringLiteral("Done."));
    // An empty reply that is still streaming gives the thinking box, whose header is one of the
    // controls in the table.
    const ChatMessageModel streaming = columnMessage(ChatRoleModel::assistant, QString());
    setStream({reply, streaming}, true, streaming.id);
    ChatStreamAreaView *stream = column->messageStream();
    MarkdownCodeBlockView code(QStringLiteral("ls"), std::nullopt, [](const QString &) {});
    MetadataTextBlock prompt(QStringLiteral("Prompt"), QStringLiteral("A dog on a beach"), true);
    GenerateStyleChip style(GenerateStyleOption{QStringLiteral("noir"), QStringLiteral("Noir")}, false, false, [] {});
    // Built with the default arguments, unlike the copy buttons the column makes for its rows. The
    // two table entries for copy buttons therefore show that the pointer shape depends on who
    // creates the button.
    CopyMessageButton chatViewCopy([] {});
    struct Case {
        const char *name;
        QWidget *control;
        Qt::CursorShape shape;
    };
    const QList<Case> cases{
        {"thinking header", stream->bubble(streaming.id)->thinkingHeader(), Qt::ArrowCursor},
        {"column copy button", stream->copyButton(reply.id), Qt::ArrowCursor},
        {"scroll-to-latest button", stream->scrollToLatestButton(), Qt::ArrowCursor},
        {"code block copy control", code.copyButton(), Qt::ArrowCursor},
        {"metadata copy button", prompt.findChild<QWidget *>(QStringLiteral("metadataCopyButton")), Qt::ArrowCursor},
        {"style chip", &style, Qt::ArrowCursor},
        {"chat view copy button", &chatViewCopy, Qt::PointingHandCursor},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Controls looked up by object name or message id can come back null, so a missing one
        // fails under its own name instead of crashing the loop.
        ASSERT_TRUE(c.control);
        EXPECT_EQ(c.control->cursor().shape(), c.shape);
    }
}

} // namespace
} // namespace quorvel::testing
