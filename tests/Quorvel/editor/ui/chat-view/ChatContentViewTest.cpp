/*
 * Checks the chat view from its plain rules up to drawn pixels. The rule tests call static
 * functions with fixed inputs. The view tests build a store first and a view over it, change store
 * state or click real widgets, let events run, and then read back widget state, grabbed images or
 * log lines. Tests of timed motion step a clock by hand, while others wait in real time up to a
 * limit. Where something must not happen, background work is usually allowed to settle before the
 * check, since an early look would pass for the wrong reason.
 */
#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/backend/BackendAPIService.h"
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/services/chat-store/ChatViewStates.h"
#include "Quorvel/editor/ui/chat-view/attachments/AssetScrollDiagnosticView.h"
#include "Quorvel/editor/ui/chat-view/attachments/AttachedAssetsBar.h"
#include "Quorvel/editor/ui/chat-view/ChatBubble.h"
#include "Quorvel/editor/ui/chat-view/ChatComposerInput.h"
#include "Quorvel/editor/ui/chat-view/ChatContentView.h"
#include "Quorvel/editor/ui/chrome/ResizableSeparator.h"
#include "Quorvel/editor/ui/chat-view/ChatStreamAreaView.h"
#include "Quorvel/editor/ui/chat-widgets/strip/ChatThreadTabBar.h"
#include "Quorvel/editor/ui/chat-widgets/transcript/ChatFeedbackChip.h"
#include "Quorvel/editor/ui/chrome/ToastView.h"
#include "Quorvel/editor/ui/project-sheets/CopyProjectSheet.h"
#include "Quorvel/editor/ui/chat-widgets/transcript/ChatRehydrationOverlay.h"
#include "platform/foundation/NotificationCenter.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/agents/AgentBackend.h"
#include "shared/chat-widgets/input/MentionTextView.h"
#include "shared/config/AppNotifications.h"
#include "shared/config/AuthManager.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/process/LoggingService.h"
#include "shared/runtimes/UserFacingErrorMessages.h"
#include "tests/Quorvel/editor/services/chat-store/ChatStoreTestDoubles.h"
#include "tests/Quorvel/editor/ui/chat-view/ChatContentViewFixture.h"
#include "tests/Quorvel/editor/ui/chat-view/ChatViewTestSupport.h"
#include "tests/Quorvel/editor/ui/project-sheets/ScriptedSheetsModel.h"
#include "tests/fakes/FakeMediaBackend.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/ClearedLog.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/OneSessionAuthClient.h"
#include "tests/testkit/TestEnvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

// Logging is drained before the file is read, so lines written just before the call are found. A
// log file that can't be opened gives an empty list, the same answer as a log without a match.
QStringList chatViewLogLines(const QString &needle)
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

// Gives the message a new random id on each call, so two messages with the same text are still
// different rows. A test that later looks up a chip or footer by id has to keep the model it got
// from here.
ChatMessageModel chatMessage(ChatRoleModel role, const QString &text,
                             ChatInterruptionStatus status = ChatInterruptionStatus::healthy)
{
    return ChatMessageModel{QUuid::createUuid(), role, text, QDateTime::currentDateTimeUtc(), status};
}

TEST(ChatViewRules, GreetingsTopSpacesAndThreadTexts)
{
    // The rows sit on both sides of each change of greeting: 4 is still evening and 5 morning, 11
    // is morning and 12 afternoon, 16 is afternoon and 17 evening. The time text serves as the
    // trace label; the rule gets the hour alone.
    struct Hour {
        const char *time;
        int hour;
        const char *greeting;
    };
    // 04:59 … 17:00 only the hour counts.
    for (const Hour &row : {Hour{"04:59", 4, "Good evening"}, Hour{"05:00", 5, "Good morning"},
                            Hour{"11:59", 11, "Good morning"}, Hour{"12:00", 12, "Good afternoon"},
                            Hour{"16:59", 16, "Good afternoon"}, Hour{"17:00", 17, "Good evening"}}) {
        SCOPED_TRACE(row.time);
        EXPECT_EQ(ChatModeOpenerRules::greeting(row.hour, std::nullopt), QLatin1String(row.greeting));
    }
    // The first name is the first word after leading blanks, so "  Ada Lovelace" greets as "Ada".
    // A name of blanks alone gives no value, not an empty string, which would leave a comma with
    // nothing after it.
    EXPECT_EQ(ChatModeOpenerRules::greeting(9, ChatModeOpenerRules::greetingFirstName(QStringLiteral("  Ada Lovelace"))),
              QStringLiteral("Good morning, Ada"));
    EXPECT_EQ(ChatModeOpenerRules::greetingFirstName(QStringLiteral("  \n")), std::nullopt);

    // The space grows with the height but is no fixed share of it: 58 of 200 is 29 percent, 92 of
    // 400 is 23 percent and 170 of 1000 is 17 percent.
    for (const auto &[height, space] : {std::pair{200.0, 58.0}, std::pair{400.0, 92.0}, std::pair{1000.0, 170.0}}) {
        SCOPED_TRACE(height);
        EXPECT_DOUBLE_EQ(ChatModeOpenerRules::topSpace(height), space);
    }
    EXPECT_EQ(ChatThreadActions::batchCloseButtonTitle(1), QStringLiteral("Close 1 thread"));
    EXPECT_EQ(ChatThreadActions::batchCloseButtonTitle(3), QStringLiteral("Close 3 threads"));
    // The argument is the number of threads already open. With 7 there is room for one more and
    // the plain text shows; at 8 the text turns into the reason for the refusal.
    EXPECT_EQ(ChatContentView::newThreadHelpText(7), QStringLiteral("New chat thread"));
    EXPECT_EQ(ChatContentView::newThreadHelpText(8),
              QStringLiteral("You can have up to 8 chat threads per project. Close an existing thread to create a new one."));
    // The launch argument is needed, as without it the opener stays off even with the four
    // booleans false. With it, the second boolean alone is enough to turn the opener off.
    EXPECT_FALSE(ChatModeOpenerRules::isActive({}, false, false, false, false));
    EXPECT_FALSE(ChatModeOpenerRules::isActive({QStringLiteral("--chat-mode")}, false, true, false, false));
    EXPECT_TRUE(ChatModeOpenerRules::isActive({QStringLiteral("--chat-mode")}, false, false, false, false));
}

TEST(ChatViewRules, DraftDataSummarisesTheDraftOrFallsBack)
{
    // No draft at all gives a portrait frame of 1080 by 1920 at 30 frames a second with zero
    // length. These stand in for a missing draft, not for odd values inside a real one, as the
    // zero width below shows.
    const auto none = ChatContentView::draftData(std::nullopt);
    EXPECT_TRUE(none.segments.isEmpty());
    EXPECT_EQ(none.width, 1080);
    EXPECT_EQ(none.height, 1920);
    EXPECT_EQ(none.fps, 30);
    EXPECT_EQ(none.duration, 0);

    Draft draft = Project::newEmpty(QStringLiteral("Film")).draft;
    draft.width = 0;
    draft.duration = 12.5;
    const auto summary = ChatContentView::draftData(draft);
    EXPECT_EQ(summary.width, 0) << "a zero width passes through";
    EXPECT_EQ(summary.duration, 12.5);
    EXPECT_TRUE(summary.segments.isEmpty()) << "a draft without tracks";

    // Track after track, by start within a track, equal starts by the id's text.
    const auto clip = [](const char *id, double start) {
        // The ids are fixed instead of random because the order of clips with equal starts depends
        // on the id's text, and the expected order has to be the same on each run.
        SegmentModel fields;
        fields.id = QUuid(QString::fromLatin1(id));
        fields.type = AssetModelType::video;
        fields.targetStart = start;
        fields.duration = 1;
        return SegmentModel::make(fields);
    };
    const SegmentModel late = clip("{00000000-0000-0000-0000-00000000000a}", 10);
    const SegmentModel tieB = clip("{00000000-0000-0000-0000-00000000000c}", 4);
    const SegmentModel tieA = clip("{00000000-0000-0000-0000-00000000000b}", 4);
    const SegmentModel early = clip("{00000000-0000-0000-0000-00000000000d}", 2);
    // The first track lists its clips in the reverse of the expected order, so passing the input
    // through unsorted would fail. The clip at 10 has the smallest id, ending in 0a, and must
    // still come last in its track: the start decides before the id does.
    draft.timeline.tracks = {TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("main"), {}, {},
                                                 {late, tieB, tieA}),
                             TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("B-roll"), {},
                                                 {}, {early})};
    QList<QUuid> order;
    for (const SegmentModel &segment : ChatContentView::draftData(draft).segments)
        order.append(segment.id);
    // In the first track the two clips at 4 come by id, 0b before 0c, then the clip at 10. The
    // clip at 2 comes last although it starts earliest, because its track is the second one and
    // tracks aren't merged by time.
    EXPECT_EQ(order, (QList<QUuid>{tieA.id, tieB.id, late.id, early.id}));
}

TEST(ChatStreamAreaRules, LiveDetailLogAndFeedbackRuns)
{
    ChatStreamState::Values stream;
    stream.streamingThought = QStringLiteral("Looking at the clips");
    stream.streamingLabel = QStringLiteral("Working\u2026");
    ChatMessageModel reply = chatMessage(ChatRoleModel::assistant, {});
    // The reply is still empty here, and the log holds the thought alone: the label "Working…"
    // doesn't become a line of its own.
    EXPECT_EQ(ChatStreamAreaView::liveDetailLog(stream, reply), QStringLiteral("Looking at the clips"));
    reply.text = QStringLiteral("Step one\nStep two");
    stream.streamingLabel = QStringLiteral("  Step two ");
    // The label is compared without its outer blanks: "  Step two " equals the reply's last line,
    // so that line appears once. The thought comes before the reply's text.
    EXPECT_EQ(ChatStreamAreaView::liveDetailLog(stream, reply),
              QStringLiteral("Looking at the clips\nStep one\nStep two"));
    stream.streamingThought = QStringLiteral("a\nb\nc");
    reply.text = QStringLiteral("d\ne");
    stream.streamingLabel = QStringLiteral("f");
    // Thought, reply and label add up to the six lines a to f. The log keeps the last four, so a
    // and b fall off the front and the newest line stays at the end.
    EXPECT_EQ(ChatStreamAreaView::liveDetailLog(stream, reply), QStringLiteral("c\nd\ne\nf"));

    const QList<ChatMessageModel> messages{chatMessage(ChatRoleModel::assistant, QStringLiteral("1")),
                                           chatMessage(ChatRoleModel::assistant, QStringLiteral("2")),
                                           chatMessage(ChatRoleModel::assistant, QStringLiteral("3")),
                                           chatMessage(ChatRoleModel::user, QStringLiteral("4")),
                                           chatMessage(ChatRoleModel::system, QStringLiteral("5"))};
    QList<bool> runs;
    for (qsizetype i = 0; i < messages.size(); ++i)
        runs.append(ChatStreamAreaView::isLastInAssistantRun(messages, i));
    // Of the three assistant messages in a row only the third ends the run, because a user message
    // follows it. User and system messages give false wherever they stand.
    EXPECT_EQ(runs, (QList<bool>{false, false, true, false, false}));
}

// The chat view with the log folder emptied first, so each case reads only its own lines.
class ChatContentViewTest : public ChatContentViewFixture {
protected:
    void SetUp() override
    {
        // The log is emptied before the base class builds the store, so a line written during the
        // store's setup belongs to this test's log. Clearing afterwards would lose such lines.
        clearApplicationLog();
        ChatContentViewFixture::SetUp();
    }
};

TEST_F(ChatContentViewTest, WithoutAProjectASendShowsTheToastAndLogsNothing)
{
    // The project is taken away, published and synced before the view is built, so the view starts
    // on a store that already knows there is no project.
    host.project.reset();
    host.publish();
    store->syncThreads(true);
    auto view = makeView();
    // Without a project there is no thread to keep the text: the composer shows it all the same.
    store->composerState().inputState().setText(QStringLiteral("Cut the intro"));
    QCoreApplication::processEvents();
    ChatComposerInput *composer = view->fullPageComposer();
    QTest::mouseClick(composer->actionButton(), Qt::LeftButton);
    // The refused send has to leave no trace but the toast: no pending scroll count, which would
    // make the list jump at some later message, and no send_message line in the log.
    EXPECT_EQ(view->toastMessage(), QStringLiteral("Open or start a new project to chat with Quorvel"));
    EXPECT_FALSE(view->pendingSendScrollMessageCount());
    EXPECT_TRUE(chatViewLogLines(QStringLiteral("send_message")).isEmpty());
    EXPECT_EQ(store->composerState().inputState().text(), QStringLiteral("Cut the intro")) << "the text stays";

    // The toast fades in and is then drawn above the composer: light text on its dark bubble.
    ASSERT_TRUE(view->toastView());
    // The grab below looks for light ink, and a toast that is half faded in would be mixed with
    // the background and could miss that test. The wait runs in real time, up to two seconds,
    // since no stepped clock is set up here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->toastView()->presence() == 1; }, 2000));
    const QImage image = view->grab().toImage();
    const QRect toast = view->toastView()->geometry();
    // The bubble itself, not its shadow's room, stands the input's 82 and 80 more above the
    // bottom, clear of the composer.
    const QRectF bubble = view->toastView()->bubbleRect().translated(toast.topLeft());
    // In a view 700 points high the bubble's lower edge belongs at 700 - 82 - 80 = 538. One point
    // of slack leaves room for rounding.
    EXPECT_NEAR(bubble.bottom(), view->height() - 82 - 80, 1);
    EXPECT_LT(bubble.bottom(), composer->mapTo(view.get(), QPoint(0, 0)).y());
    EXPECT_GT(countPixels(image, toast, isLightInk), 20);
    // The guard let go: the next press tries again.
    QTest::mouseClick(composer->actionButton(), Qt::LeftButton);
    EXPECT_TRUE(processEventsUntil([&] { return !view->toastMessage(); }, std::chrono::seconds(5)));
}

// The line above the composer drags its text input taller: the composer grows by what the input
// gained, the stream gives the room up, and the line stays right above the composer.
TEST_F(ChatContentViewTest, TheLineAboveTheComposerDragsItsInputTaller)
{
    auto view = makeView();
    ChatComposerInput *composer = view->fullPageComposer();
    ResizableSeparator *line = view->composerSeparator();
    ASSERT_NE(line, nullptr);
    // Measures from the line's lower edge to the composer's upper edge, with both mapped into the
    // view because the two widgets may have different parents. Events run first so that a pending
    // layout is applied before the positions are read.
    const auto gapToComposer = [&] {
        QCoreApplication::processEvents();
        return composer->mapTo(view.get(), QPoint(0, 0)).y() - line->mapTo(view.get(), QPoint(0, line->height())).y();
    };
    EXPECT_EQ(gapToComposer(), 8);
    EXPECT_EQ(composer->inputHeight(), 82);
    const int composerHeight = composer->height();
    // One drag: the pointer moves `moved` points from its press and is let go where it is.
    const auto drag = [&](int moved) {
        const QPoint press(line->width() / 2, 4);
        QTest::mousePress(line, Qt::LeftButton, {}, press);
        // The target is kept in global coordinates because the line itself can move while it is
        // dragged. The release maps it again, so the pointer is let go at the same place on the
        // screen and not at a spot that moved along with the line.
        const QPoint to = line->mapToGlobal(press + QPoint(0, moved));
        QTest::mouseMove(line, line->mapFromGlobal(to));
        QTest::mouseRelease(line, Qt::LeftButton, {}, line->mapFromGlobal(to));
    };
    drag(-30);
    // Up is the negative direction, so a move of -30 adds 30 to the input: 82 becomes 112. The
    // composer's own height is waited for, as it may follow a little later.
    EXPECT_EQ(composer->inputHeight(), 82 + 30);
    EXPECT_TRUE(QTest::qWaitFor([&] { return composer->height() == composerHeight + 30; })) << composer->height();
    EXPECT_EQ(gapToComposer(), 8);
    // Down again shrinks it, never below 40.
    drag(100);
    // From 112 a drag of 100 down would leave 12, and the lower limit holds it at 40. Against the
    // first height of 82 that is 42 less, which is the number the composer's height is checked
    // with.
    EXPECT_EQ(composer->inputHeight(), 40);
    EXPECT_TRUE(QTest::qWaitFor([&] { return composer->height() == composerHeight - 42; })) << composer->height();
    EXPECT_EQ(gapToComposer(), 8);
}

// Under the thread tabs runs the platform's plain divider line, white at 0.1.
TEST_F(ChatContentViewTest, TheTabsSitOnThePlatformsDividerLine)
{
    auto view = makeView();
    // The divider is found by its shape, a visible frame one point high and as wide as the view,
    // so the test needs no object name for it. A second frame of that shape would replace the
    // first as the one measured.
    QFrame *line = nullptr;
    for (QFrame *frame : view->findChildren<QFrame *>())
        if (frame->isVisible() && frame->height() == 1 && frame->width() == view->width())
            line = frame;
    ASSERT_NE(line, nullptr);
    const QImage grab = view->grab().toImage();
    const QPoint at = line->mapTo(view.get(), QPoint(line->width() / 2, 0));
    // The pixel right below the line stands for the background the line is drawn over. It comes
    // from the same grab, so both colours belong to one frame.
    const QColor ground = grab.pixelColor(at + QPoint(0, 1));
    const QColor ink = SystemColors::separator();
    // Ordinary alpha blending for one channel. White at 0.1 over a background of 35 gives 25.5 +
    // 31.5 = 57, and that is what the line's pixel should hold.
    const auto mixed = [&](int top, int below) { return int(std::lround(top * ink.alphaF() + below * (1 - ink.alphaF()))); };
    const QColor shown = grab.pixelColor(at);
    // The limit of 4 is for the differences of red, green and blue added up, so rounding in each
    // channel passes while a line of another strength doesn't.
    EXPECT_LE(std::abs(shown.red() - mixed(ink.red(), ground.red())) + std::abs(shown.green() - mixed(ink.green(), ground.green()))
                  + std::abs(shown.blue() - mixed(ink.blue(), ground.blue())),
              4)
        << qPrintable(shown.name()) << " over " << qPrintable(ground.name());
}

// Once on screen the view hands the project's backend client the signed-in user's cached token:
// a thumbs-up under a reply reaches the backend with it, and with no one signed in any more the
// next one goes out without a token.
TEST_F(ChatContentViewTest, OnScreenTheBackendCallsCarryTheSignedInUsersToken)
{
    // The fake backend answers each request with status 200 and an empty JSON object and keeps
    // what it received. The headers can therefore be read after the click.
    FakeMediaBackend backend([](const FakeMediaBackend::Request &, int) { return FakeMediaBackend::json(200, "{}"); });
    auto api = std::make_shared<BackendAPIService>(QUrl(backend.baseURL()), QUrl(backend.baseURL()), QUrl(backend.baseURL()));
    ProjectViewModel::Services modelServices;
    modelServices.backendAPIService = api;
    auto model = std::make_shared<ProjectViewModel>(std::move(modelServices));
    auto client = std::make_shared<OneSessionAuthClient>();
    client->session = OneSessionAuthClient::sessionOf(QStringLiteral("ada@example.com"), QStringLiteral("ada-access-token"));
    AuthManager::Settings authSettings;
    authSettings.authClient = client;
    authSettings.backendBaseURL = QUrl(QStringLiteral("http://127.0.0.1:9"));
    AuthManager auth(authSettings);
    ChatContentView::Services services;
    services.projectViewModel = model;
    // The view gets the address of a local object. It is declared before the view, so it is
    // destroyed after it and the pointer stays valid for the view's whole life.
    services.authManager = &auth;
    auto view = makeView(std::move(services));

    // The list is kept because the chip is looked up by the reply's id, and chatMessage would give
    // a new id to a reply made again from the same text.
    const QList<ChatMessageModel> messages{chatMessage(ChatRoleModel::user, QStringLiteral("Trim the intro")),
                                           chatMessage(ChatRoleModel::assistant, QStringLiteral("Done."))};
    setMessages(messages);
    ChatFeedbackChip *chip = view->streamArea()->feedbackChip(messages[1].id);
    ASSERT_NE(chip, nullptr);
    const auto feedbackRequests = [&] { return backend.requests(QStringLiteral("/feedback")); };
    QTest::mouseClick(chip->upButton(), Qt::LeftButton);
    // The click sends its request asynchronously, so the test waits for the request to arrive
    // before it reads the header at index 0.
    ASSERT_TRUE(processEventsUntil([&] { return feedbackRequests().size() == 1; }));
    EXPECT_EQ(feedbackRequests()[0].header(QStringLiteral("Authorization")), QStringLiteral("Bearer ada-access-token"));

    // The session goes away at the auth client, without a call on the manager or the view. The
    // second request has to notice this by itself, so a token remembered from the first one would
    // show up in its header.
    client->session.reset();
    setMessages(messages); // no project is open: the store's own thread holds no messages
    // Looked up again because the messages were set a second time, and the pointer from before
    // needn't belong to a chip that still exists.
    chip = view->streamArea()->feedbackChip(messages[1].id);
    ASSERT_NE(chip, nullptr);
    QTest::mouseClick(chip->upButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return feedbackRequests().size() == 2; }));
    // The header has to be absent altogether. A header that is present with an empty token would
    // have a value and fail here.
    EXPECT_FALSE(feedbackRequests()[1].header(QStringLiteral("Authorization")).has_value());
}

// The "Project Error" alert is shown exactly while the project holds an error: one alert, which
// a newer error takes over and an error cleared elsewhere closes; "OK" clears the error.
TEST_F(ChatContentViewTest, TheProjectErrorAlertFollowsTheProjectsError)
{
    auto model = std::make_shared<ProjectViewModel>();
    ChatContentView::Services services;
    services.projectViewModel = model;
    auto view = makeView(std::move(services));
    // Events run before the boxes are collected, so an alert opened or closed by the last change
    // is up to date. A box that is already closed but not yet deleted is still a child of the
    // view, which is why visibility is part of the test.
    const auto alerts = [&] {
        QCoreApplication::processEvents();
        QList<QMessageBox *> shown;
        for (QMessageBox *box : view->findChildren<QMessageBox *>())
            if (box->isVisible() && box->windowTitle() == QStringLiteral("Project Error"))
                shown.append(box);
        return shown;
    };
    const auto fail = [&](const char *what) { model->errors().setToolbarError(std::make_exception_ptr(std::runtime_error(what))); };

    fail("The project file could not be read.");
    ASSERT_EQ(alerts().size(), 1);
    fail("The workspace folder is gone.");
    ASSERT_EQ(alerts().size(), 1) << "a newer error takes the alert over";
    // Replacing the alert closes the old box, and closing a box is also how "OK" clears the error.
    // This checks that the two are kept apart: the takeover must leave the newer error in the
    // model.
    EXPECT_TRUE(model->errors().toolbarError()) << "closing the old alert did not clear the new error";
    // The alert shows the message as worded for the project category, so the expected text is made
    // by the same function instead of repeating the raw error text.
    EXPECT_EQ(alerts()[0]->text(),
              userFacingMessage(std::runtime_error("The workspace folder is gone."), UserFacingErrorCategory::project));

    // A null exception pointer means that there is no error. The alert has to close on this change
    // alone, without a click.
    model->errors().setToolbarError(nullptr);
    EXPECT_TRUE(alerts().isEmpty()) << "cleared elsewhere, the alert goes";

    fail("The project file could not be read.");
    ASSERT_EQ(alerts().size(), 1);
    QList<QAbstractButton *> buttons = alerts()[0]->buttons();
    ASSERT_EQ(buttons.size(), 1) << "no retry context: only OK";
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("OK"));
    // Here the direction is reversed: the click starts in the alert and has to reach the model, so
    // the model's error is checked as well as the closed box.
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    EXPECT_TRUE(alerts().isEmpty());
    EXPECT_FALSE(model->errors().toolbarError());
}

TEST_F(ChatContentViewTest, ToastsReplaceEachOtherAndCopyNormalisesLineEnds)
{
    // The toasts' times pass on this clock, which moves only when the test moves it.
    SteppedClock clock;
    auto view = makeView();
    view->presentToast(QStringLiteral("First"), 2.5);
    view->presentToast(QStringLiteral("Second"), 0.2);
    EXPECT_EQ(view->toastMessage(), QStringLiteral("Second"));
    // The second toast's 0.2 seconds decide when the text goes. If the first toast's 2.5 seconds
    // still counted, the message would be there after this step of 200 milliseconds.
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(processEventsUntil([&] { return !view->toastMessage(); }, std::chrono::seconds(2)));
    // A negative time still shows the toast at first, and it is due at once: a step of zero
    // milliseconds is enough to end it.
    view->presentToast(QStringLiteral("Gone"), -1);
    EXPECT_EQ(view->toastMessage(), QStringLiteral("Gone"));
    clock.advance(std::chrono::milliseconds(0));
    EXPECT_TRUE(processEventsUntil([&] { return !view->toastMessage(); }, std::chrono::milliseconds(200)));

    // One posted notification and what the view should show for it. No value in the last field
    // means that the payload is ignored and no toast appears.
    struct Posted {
        const char *name;
        QVariantMap userInfo;
        std::optional<QString> shown;
    };
    for (const Posted &row : {Posted{"text", {{AppNotifications::toastMessageKey, QStringLiteral("Exported")}},
                                     QStringLiteral("Exported")},
                              Posted{"empty", {{AppNotifications::toastMessageKey, QString()}}, std::nullopt},
                              Posted{"a number", {{AppNotifications::toastMessageKey, 4}}, std::nullopt},
                              Posted{"no user info", {}, std::nullopt}}) {
        SCOPED_TRACE(row.name);
        // Each row needs to start without a toast, and "Exported" from the first row would
        // otherwise still be up. A toast with zero time takes the place of whatever shows and is
        // then run out.
        view->presentToast(QStringLiteral("x"), 0);
        clock.advance(std::chrono::milliseconds(0));
        processEventsUntil([&] { return !view->toastMessage(); }, std::chrono::milliseconds(200));
        NotificationCenter::defaultCenter().post(AppNotifications::toastMessageChat, row.userInfo);
        QCoreApplication::processEvents();
        // The number 4 is the telling row: a QVariant would turn it into the text "4" if asked,
        // yet no toast may appear. The value has to be a string to begin with, and not an empty
        // one.
        EXPECT_EQ(view->toastMessage(), row.shown);
    }

    view->copyTextToPasteboard(QStringLiteral("one\r\ntwo\rthree\n"));
    // A carriage return with a line feed counts as one line end and a lone carriage return as
    // another: "one\r\ntwo\rthree\n" becomes three lines, without a blank one after "one".
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("one\ntwo\nthree\n"));
    EXPECT_EQ(view->toastMessage(), QStringLiteral("Copied!"));
}

// The dialogs' own buttons do what they say: "Close" closes the thread, "Close 2 threads" the
// batch, "Rename" renames, and "Cancel" leaves everything as it was.
TEST_F(ChatContentViewTest, TheThreadDialogsButtonsActWhenClicked)
{
    // The store starts with one thread, so three more make the four tabs that the indices 0 to 3
    // below refer to.
    for (int i = 0; i < 3; ++i)
        runTask(store->startNewThread());
    auto view = makeView();
    ChatThreadActions &threads = view->threadActions();
    const auto items = store->threadChromeState().items();
    ASSERT_EQ(items.size(), 4);
    // Finds the button by its exact label in the dialog that is up at that moment. A failed ASSERT
    // inside a lambda leaves just the lambda, so the test goes on after it with the failure
    // recorded.
    const auto click = [&](const QString &label) {
        QMessageBox *dialog = threads.presentedDialog();
        ASSERT_NE(dialog, nullptr);
        QAbstractButton *found = nullptr;
        for (QAbstractButton *button : dialog->buttons())
            if (button->text() == label)
                found = button;
        ASSERT_NE(found, nullptr) << label.toStdString();
        QTest::mouseClick(found, Qt::LeftButton);
    };

    threads.requestCloseThread(items[3].id);
    click(QStringLiteral("Cancel"));
    // A close runs in the background, so an unchanged count right after "Cancel" would prove
    // little. Once the work has settled, a close that was started by mistake would have removed
    // the thread.
    ASSERT_TRUE(backgroundWorkSettled());
    EXPECT_EQ(store->threads().threadHeaders().size(), 4);
    EXPECT_FALSE(threads.threadPendingDeletion());
    threads.requestCloseThread(items[3].id);
    click(QStringLiteral("Close"));
    EXPECT_TRUE(processEventsUntil([&] { return store->threads().threadHeaders().size() == 3; }));
    EXPECT_FALSE(store->threads().threadHeaders().contains(items[3].id));

    // With the fourth thread closed, two remain to the right of the first, and the button's label
    // carries that number. The items were read before the first close, and their ids still name
    // the same threads.
    threads.requestCloseThreadsToRight(items[0].id);
    click(QStringLiteral("Close 2 threads"));
    EXPECT_TRUE(processEventsUntil([&] { return store->threads().threadHeaders().size() == 1; }));
    EXPECT_TRUE(threads.threadsPendingBatchClose().isEmpty());

    threads.beginRenameThread(items[0].id);
    auto *field = threads.presentedDialog()->findChild<QLineEdit *>(QStringLiteral("renameField"));
    ASSERT_NE(field, nullptr);
    // The field opens with the old title in it. Selecting the text makes the typed title replace
    // it; otherwise the keys could add to the old one.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Trailer cut"));
    click(QStringLiteral("Rename"));
    // value(0) gives a default item when the list is empty, so the condition can be asked at a
    // moment when the list has no row without reading past its end.
    EXPECT_TRUE(processEventsUntil([&] { return store->threadChromeState().items().value(0).title == QStringLiteral("Trailer cut"); }));
    EXPECT_FALSE(threads.threadPendingRename());

    // Escape in the field dismisses the alert: nothing pending, the field's text gone, no rename.
    threads.beginRenameThread(items[0].id);
    field = threads.presentedDialog()->findChild<QLineEdit *>(QStringLiteral("renameField"));
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral(" extended"));
    // The key goes to the field, not to the dialog, so this also covers Escape travelling from the
    // text input to the alert around it.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(threads.threadPendingRename());
    EXPECT_TRUE(threads.renameText().isEmpty());
    EXPECT_FALSE(threads.presentedDialog());
    ASSERT_TRUE(backgroundWorkSettled());
    EXPECT_EQ(store->threadChromeState().items().value(0).title, QStringLiteral("Trailer cut"));
}

TEST_F(ChatContentViewTest, ThreadActionsAskFirstAndABatchGoesOnPastAFailure)
{
    for (int i = 0; i < 3; ++i)
        runTask(store->startNewThread());
    auto view = makeView();
    ChatThreadActions &threads = view->threadActions();
    const auto items = store->threadChromeState().items();
    ASSERT_EQ(items.size(), 4);

    // Asking to close what is right of the last tab selects nothing, and then no dialog may open:
    // there would be no thread for its button to close.
    threads.requestCloseThreadsToRight(items[3].id);
    EXPECT_TRUE(threads.threadsPendingBatchClose().isEmpty()) << "the last tab has nothing to its right";
    EXPECT_FALSE(threads.presentedDialog());
    threads.requestCloseThreadsToRight(items[2].id);
    ASSERT_TRUE(threads.presentedDialog());
    EXPECT_EQ(threads.batchCloseLabel(), QStringLiteral("Close threads to the right?"));
    // One thread remains to the right of the third tab, so the button has to use the singular
    // form. The flag gathers over the buttons because their order in the dialog isn't fixed here.
    bool namesOne = false;
    for (QAbstractButton *button : threads.presentedDialog()->buttons())
        namesOne = namesOne || button->text() == QStringLiteral("Close 1 thread");
    EXPECT_TRUE(namesOne);
    threads.dismissBatchClose();
    EXPECT_TRUE(threads.threadsPendingBatchClose().isEmpty());

    threads.requestCloseOtherThreads(items[0].id);
    // The pending list keeps the order of the tabs. The failure planted below depends on that,
    // since the busy thread has to come before another one that can still be closed.
    EXPECT_EQ(threads.threadsPendingBatchClose(), (QList<QUuid>{items[1].id, items[2].id, items[3].id}));
    EXPECT_EQ(threads.batchCloseLabel(), QStringLiteral("Close all other threads?"));
    // The second of the batch is busy: its close fails, the third still closes.
    store->setThreadBusy(items[2].id, true);
    threads.confirmBatchClose();
    // Four threads less the second and the fourth leave two: the first, which wasn't in the batch,
    // and the busy third. Stopping at the failure would leave three.
    EXPECT_TRUE(processEventsUntil([&] { return store->threads().threadHeaders().size() == 2; }));
    EXPECT_TRUE(store->threads().threadHeaders().contains(items[2].id));
    const QStringList failures = chatViewLogLines(QStringLiteral("Failed to batch-close thread"));
    ASSERT_EQ(failures.size(), 1);
    // The log names the thread by its id without braces and in capitals, so the expected text is
    // built the same way. The reason after the colon isn't checked.
    EXPECT_TRUE(failures[0].contains(QStringLiteral("[ChatContentView] Failed to batch-close thread ") +
                                     items[2].id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(": ")));

    // Rename: the field starts with the title; blanks change nothing.
    threads.beginRenameThread(items[0].id);
    EXPECT_EQ(threads.renameText(), items[0].title);
    threads.setRenameText(QStringLiteral("Trailer cut"));
    threads.confirmRename();
    EXPECT_FALSE(threads.threadPendingRename());
    EXPECT_TRUE(processEventsUntil([&] { return store->threadChromeState().items().value(0).title == QStringLiteral("Trailer cut"); }));
    threads.beginRenameThread(items[0].id);
    threads.setRenameText(QStringLiteral("   "));
    // Blanks as a title end the rename without an error. The title is checked after the work has
    // settled, because a rename sent by mistake would arrive later.
    threads.confirmRename();
    ASSERT_TRUE(backgroundWorkSettled());
    EXPECT_EQ(store->threadChromeState().items().value(0).title, QStringLiteral("Trailer cut"));

    // "Close" after the pending id was cleared does nothing.
    threads.requestCloseThread(items[0].id);
    threads.dismissCloseThread();
    // Confirming works on the pending id, which the dismissal has just cleared. The count stays at
    // the 2 left by the batch, even though the thread asked for still exists.
    threads.confirmCloseThread();
    ASSERT_TRUE(backgroundWorkSettled());
    EXPECT_EQ(store->threads().threadHeaders().size(), 2);
}

TEST_F(ChatContentViewTest, TheNewThreadButtonStopsAtTheLimit)
{
    // Six new threads and the one the store starts with make seven, one below the limit of eight,
    // so the button is still enabled when the view appears.
    for (int i = 0; i < 6; ++i)
        runTask(store->startNewThread());
    auto view = makeView();
    EXPECT_EQ(store->threads().threadHeaders().size(), 7);
    EXPECT_TRUE(view->threadTabBar()->inputs().isNewThreadEnabled);
    view->threadActions().createThread();
    EXPECT_TRUE(processEventsUntil([&] { return store->threads().threadHeaders().size() == 8; }));
    EXPECT_FALSE(view->threadTabBar()->inputs().isNewThreadEnabled);
    EXPECT_EQ(view->threadTabBar()->inputs().newThreadHelpText, ChatContentView::newThreadHelpText(8));
    // Calls the action directly and so passes by the disabled button. The limit has to hold here
    // too, and the toast gives the same reason as the button's help text.
    view->threadActions().createThread();
    EXPECT_TRUE(processEventsUntil([&] { return view->toastMessage().has_value(); }));
    EXPECT_EQ(view->toastMessage(), ChatContentView::newThreadHelpText(8));
}

TEST_F(ChatContentViewTest, TheOpenerGreetsShowsItsPillsAndFillsTheComposer)
{
    // The override has to be in place before the view is built, and it lasts to the end of the
    // test. The opener depends on this launch argument.
    LaunchEnvironment::ScopedOverride launch({QStringLiteral("quorvel"), QStringLiteral("--chat-mode")});
    ChatContentView::Services services;
    // A fixed time keeps the greeting independent of when the test runs: 9:30 gives hour 9, which
    // is morning. No auth manager is passed in, and the greeting comes without a name.
    services.now = [] { return QDateTime(QDate(2026, 12, 20), QTime(9, 30)); };
    auto view = makeView(std::move(services));
    ASSERT_TRUE(view->isChatModeOpenerActive());
    ASSERT_TRUE(view->opener()->isVisible());
    EXPECT_FALSE(view->streamArea()->isVisible());
    EXPECT_EQ(view->opener()->greetingText(), QStringLiteral("Good morning"));
    EXPECT_EQ(view->opener()->draftPill()->text(), QStringLiteral("Film"));
    // The rule gives a fractional space while the widget lays out in whole points, so the expected
    // value is rounded. It is worked out from the opener's real height, not from a fixed number.
    EXPECT_EQ(view->opener()->shownTopSpace(), int(std::lround(ChatModeOpenerRules::topSpace(view->opener()->height()))));

    const QImage image = view->grab().toImage();
    const auto inView = [&](QWidget *widget) { return QRect(widget->mapTo(view.get(), QPoint(0, 0)), widget->size()); };
    // The greeting's light serif letters, the draft pill's amber symbol and the open pill's ground.
    EXPECT_GT(countPixels(image, inView(view->opener()->findChild<QLabel *>(QStringLiteral("chatModeGreeting"))), isLightInk), 50);
    // Amber means strong red and green with blue held well below red. A colour such as 200, 150,
    // 60 passes, while a neutral grey of 160 fails because its blue is over the limit.
    EXPECT_GT(countPixels(image, inView(view->opener()->draftPill()),
                          [](QColor c) { return c.red() > 150 && c.green() > 100 && c.blue() < 110 && c.red() > c.blue() + 60; }),
              4);
    EXPECT_GT(countPixels(image, inView(view->opener()->openPill()), [](QColor c) { return c.lightness() > 35; }), 30);

    // Text is already in the composer, so the check can tell replacing from adding: the starter's
    // sentence has to stand there alone.
    store->threads().setActiveThreadChatInput(QStringLiteral("old text"));
    QTest::mouseClick(view->opener()->starterRows().at(1), Qt::LeftButton);
    EXPECT_EQ(store->composerState().inputState().text(), QStringLiteral("Add captions with punchy word-by-word emphasis"));
    EXPECT_EQ(view->composer()->variant(), ComposerVariant::chatModeOpener);

    // The first message brings the regular layout back.
    setMessages({chatMessage(ChatRoleModel::user, QStringLiteral("Hi"))});
    EXPECT_FALSE(view->opener()->isVisible());
    EXPECT_TRUE(view->streamArea()->isVisible());
}

TEST_F(ChatContentViewTest, TheAssetsPillBrightensUnderThePointerEasingOverAnEighthOfASecond)
{
    // Effects are switched on for this test and the clock stands still until it is stepped. The
    // time between two grabs therefore doesn't depend on how fast the machine draws.
    const ScopedEffects motion(true);
    SteppedClock time;
    store->attachmentState().setAttachedAssets({assetInWorkspace(scratch.path(), QStringLiteral("clip.mp4"), AssetModelType::video)});
    auto view = makeView();
    QAbstractButton *toggle = view->assetsBar()->toggle();
    ASSERT_TRUE(toggle->isVisible());
    EXPECT_EQ(toggle->font().pixelSize(), 10) << "\"Assets\" in the caption style, semibold";
    EXPECT_EQ(toggle->font().weight(), QFont::DemiBold);
    // Inside the capsule, right of the word.
    const QPoint inPill = toggle->mapTo(view.get(), QPoint(toggle->width() - 6, toggle->height() / 2));
    // Reads one pixel out of a grab of the whole view, so the pill's translucent fill is measured
    // as mixed with what lies behind it.
    const auto pill = [&] { return view->grab().toImage().pixelColor(inPill).lightness(); };
    const int rest = pill();
    pointerEnters(toggle);
    EXPECT_EQ(pill(), rest) << "nothing has moved yet";
    // An eighth of a second is 125 milliseconds, so 60 lands just short of the middle. The next
    // 100 bring the total to 160, past the end, where the colour no longer changes.
    time.advance(60ms);
    const int halfway = pill();
    time.advance(100ms);
    const int hovered = pill();
    EXPECT_GT(hovered, rest + 8) << "the secondary colour at 0.24 over 0.14";
    EXPECT_GT(halfway, rest + 2);
    // The margins on both sides rule out a jump: a colour that changed at once would equal the
    // final one here, and one that had not started would equal the first.
    EXPECT_LT(halfway, hovered - 2) << "half way through the ease";
    pointerLeaves(toggle);
    time.advance(200ms);
    // The way back is eased as well, and 200 milliseconds are more than it takes. The pill has to
    // return to exactly the lightness it began with.
    EXPECT_EQ(pill(), rest);
}

TEST_F(ChatContentViewTest, CollapsingTheAssetsBarSendsItsChipRowUpAndExpandingBringsItDownOverPointEighteenSeconds)
{
    const ScopedEffects motion(true);
    SteppedClock time;
    store->attachmentState().setAttachedAssets({assetInWorkspace(scratch.path(), QStringLiteral("clip.mp4"), AssetModelType::video)});
    auto view = makeView();
    AttachedAssetsBar *bar = view->assetsBar();
    QScrollArea *row = bar->chipRow();
    ASSERT_TRUE(row->isVisible());
    // The height is taken from the widget around the row, since that is what shrinks. The row
    // slides up inside it and is cut off at its edge, because Qt clips a child to its parent.
    const int open = row->parentWidget()->height();
    EXPECT_EQ(open, 50);
    bar->toggleAssetsBarExpansion();
    EXPECT_TRUE(bar->isCollapsed());
    EXPECT_TRUE(row->isVisible()) << "the row leaves with its motion";
    // Half of the 180 milliseconds. The room must be smaller than the full 50 points and still
    // clearly open, with the row already above the top edge.
    time.advance(90ms);
    ASSERT_TRUE(processEventsUntil([&] { return row->parentWidget()->height() < open; }, 1s));
    EXPECT_GT(row->parentWidget()->height(), 5);
    EXPECT_LT(row->y(), 0) << "going up through the top edge";
    // 90 and 120 make 210 milliseconds, past the end of the 180. The row is hidden only now, as
    // hiding it at the toggle would leave nothing to see of the motion.
    time.advance(120ms);
    ASSERT_TRUE(processEventsUntil([&] { return !row->isVisible(); }, 1s)) << "gone once closed";
    bar->toggleAssetsBarExpansion();
    EXPECT_TRUE(row->isVisible());
    time.advance(90ms);
    ASSERT_TRUE(processEventsUntil([&] { return row->parentWidget()->height() > 0; }, 1s));
    EXPECT_LT(row->parentWidget()->height(), open) << "coming down";
    time.advance(120ms);
    // Height and position are waited for together: the bar is open again when the room has its
    // full height and the row is back at the top.
    ASSERT_TRUE(processEventsUntil([&] { return row->parentWidget()->height() == open && row->y() == 0; }, 1s));
}

TEST_F(ChatContentViewTest, AttachedChipsAreDrawnOnePerAssetAndDropsNeedAProject)
{
    const AssetModel clip = assetInWorkspace(scratch.path(), QStringLiteral("clip.mp4"), AssetModelType::video);
    const AssetModel song = assetInWorkspace(scratch.path(), QStringLiteral("song.m4a"), AssetModelType::audio);
    store->attachmentState().setAttachedAssets({clip, song});
    auto view = makeView();
    AttachedAssetsBar *bar = view->assetsBar();
    ASSERT_EQ(bar->chips().size(), 2);
    EXPECT_EQ(bar->countLabel()->text(), QStringLiteral("2"));
    const QImage image = view->grab().toImage();
    for (AttachmentChip *chip : bar->chips()) {
        SCOPED_TRACE(chip->asset().displayFileName().toStdString());
        const QRect area(chip->mapTo(view.get(), QPoint(0, 0)), chip->size());
        EXPECT_GT(countPixels(image, area, isLightInk), 20) << "the name is drawn";
        // The lightness range takes in the capsule's fill and leaves out the bright letters and
        // the darkest background, so the name's own pixels can't stand in for a missing capsule.
        EXPECT_GT(countPixels(image, area, [](QColor c) { return c.lightness() > 40 && c.lightness() < 100; }), 40)
            << "the capsule is drawn";
    }
    // Collapsing hides the row; expanding brings previews back only after the delay.
    bar->toggleAssetsBarExpansion();
    // This test doesn't switch effects on, and the row has to be gone as soon as the call returns,
    // without any step of time.
    EXPECT_FALSE(bar->chipRow()->isVisible());
    bar->toggleAssetsBarExpansion();
    EXPECT_TRUE(bar->chipRow()->isVisible());
    EXPECT_FALSE(bar->areHoverPreviewsEnabled());
    EXPECT_TRUE(processEventsUntil([&] { return bar->areHoverPreviewsEnabled(); }, std::chrono::seconds(2)));

    // The project is removed without being published, so the store gets no notice of it here. The
    // drop has to find out for itself that no project is open.
    host.project.reset();
    view->handleDroppedURLs({QUrl::fromLocalFile(clip.fileURL.toLocalFile())});
    EXPECT_EQ(view->toastMessage(), QStringLiteral("Open or start a new project to add media"));
}

// A dropped folder is walked off the event loop, and its files go to the project it was dropped on.
TEST_F(ChatContentViewTest, ADroppedFolderIsImportedAfterItsWalkIntoTheProjectItWasDroppedOn)
{
    auto model = std::make_shared<ProjectViewModel>();
    model->setCurrentProject(host.project);
    ChatContentView::Services services;
    services.projectViewModel = model;
    auto view = makeView(std::move(services));
    const ScratchDir outside;
    // The audio file lies two folders below the dropped one, so it is found only if the walk goes
    // down into subfolders.
    QDir(outside.path()).mkpath(QStringLiteral("shoot/deeper"));
    makeTone(outside.path() + QStringLiteral("/shoot/deeper"), 1);
    const QList<QUrl> folder{QUrl::fromLocalFile(outside.path() + QStringLiteral("/shoot"))};

    view->handleDroppedURLs(folder);
    EXPECT_FALSE(model->imports().isUserInitiatedAssetUploadInProgress()) << "the drop returns before any file is looked at";
    // The project is kept and then exchanged before events run again, so the walk finishes while
    // another project is open. Its result has to be dropped, not imported into the new one.
    const std::optional<Project> dropTarget = host.project;
    host.project = Project::newEmpty(QStringLiteral("Opened during the walk"));
    ASSERT_TRUE(backgroundWorkSettled());
    EXPECT_FALSE(model->imports().isUserInitiatedAssetUploadInProgress()) << "nothing reaches the other project";

    // The same folder is dropped again with the first project back in place. That it imports now
    // shows that the first drop failed because of the change of project, not because the folder
    // held nothing usable.
    host.project = dropTarget;
    view->handleDroppedURLs(folder);
    ASSERT_TRUE(processEventsUntil([&] { return model->imports().isUserInitiatedAssetUploadInProgress(); }));
    EXPECT_EQ(model->imports().userInitiatedAssetUploadLabel(), QStringLiteral("urls:drag_drop"));
    // The upload is cancelled and its end awaited, so it isn't still running when the model, the
    // view and the folder go away.
    runTask(model->imports().cancelCurrentUserInitiatedAssetUpload());
    EXPECT_TRUE(processEventsUntil([&] { return !model->imports().isUserInitiatedAssetUploadInProgress(); }));
}

// A chip at its own width draws its whole file name: the name's light ink spans the name's width.
// Only a name past 220 points is cut in the middle.
// A chip's status mark: a turning spinner while it uploads, the green check once it is up.
TEST_F(ChatContentViewTest, AnUploadingChipTurnsItsSpinnerAndADoneOneShowsTheGreenCheck)
{
    QWidget page;
    fillWith(page, QColor(20, 20, 22));
    // The chip is created with new and without a delete because the page is its parent and
    // destroys it.
    auto *chip = new AttachmentChip(assetInWorkspace(scratch.path(), QStringLiteral("clip.mp4"), AssetModelType::video),
                                    UploadUIStatusModel::uploading, false, [] {}, &page);
    chip->resize(chip->sizeHint());
    page.resize(chip->size());
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // The mark sits left of the remove button.
    const QRect mark(chip->removeButton()->x() - 20, 0, 18, chip->height());
    const QImage first = page.grab().toImage().copy(mark);
    EXPECT_GT(countPixels(first, first.rect(), isLightInk) + countPixels(first, first.rect(), [](QColor c) {
                  return c.lightness() > 60;
              }),
              0)
        << "the spinner is drawn";
    // Grabs are compared until one differs from the first. A still picture of a spinner would pass
    // the check above and fail this one after three seconds.
    EXPECT_TRUE(processEventsUntil([&] { return page.grab().toImage().copy(mark) != first; }, std::chrono::seconds(3)))
        << "and it turns";

    chip->setStatus(UploadUIStatusModel::success);
    // Sized to its hint again, because the check mark may need another width than the spinner did.
    chip->resize(chip->sizeHint());
    QCoreApplication::processEvents();
    const QImage done = page.grab().toImage();
    const QColor green = SystemColors::green();
    // The three channel differences are added and may reach almost 40, which lets softened edges
    // of the thin mark count as green. More than three such pixels are asked for.
    EXPECT_GT(countPixels(done, done.rect(), [&](QColor c) {
                  return std::abs(c.red() - green.red()) + std::abs(c.green() - green.green()) + std::abs(c.blue() - green.blue()) < 40;
              }),
              3);
}

TEST_F(ChatContentViewTest, AChipAtItsOwnWidthDrawsItsWholeName)
{
    // The names run from a few letters to a whole sentence, so a width that is a little too small
    // shows up in at least one of them.
    const QString names[] = {QStringLiteral("Film.mov"), QStringLiteral("a.mp4"), QStringLiteral("clip.mp4"),
                             QStringLiteral("Interview take 3.mov"),
                             QStringLiteral("A very long file name from a camera card that goes on and on.mp4")};
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        QWidget page;
        fillWith(page, QColor(20, 20, 22));
        auto *chip = new AttachmentChip(assetInWorkspace(scratch.path(), name, AssetModelType::video), std::nullopt,
                                        false, [] {}, &page);
        chip->resize(chip->sizeHint());
        page.resize(chip->size());
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        const QImage image = page.grab().toImage();
        // The name starts 30 in, after the symbol's 14-point frame, and ends before the remove mark.
        const int nameStart = 30, nameEnd = chip->width() - 30;
        int first = -1, last = -1;
        // Goes column by column from left to right and notes the first and the last column that
        // hold light ink. One light pixel settles a column, so the rest of it is skipped.
        for (int x = nameStart; x < nameEnd; ++x) {
            for (int y = 0; y < image.height(); ++y) {
                if (isLightInk(image.pixelColor(x, y))) {
                    if (first < 0)
                        first = x;
                    last = x;
                    break;
                }
            }
        }
        ASSERT_GE(first, 0) << "the name is drawn";
        EXPECT_EQ(chip->font().pixelSize(), 10) << "the caption text style";
        const double whole = QFontMetricsF(chip->font()).horizontalAdvance(name);
        // Both end columns count, so ink from 32 to 71 is 40 wide and not 39. Without any ink the
        // two markers would still be -1 and give a width of 1, which is why the start is checked
        // first.
        const double drawn = last - first + 1;
        // The font's advance includes the small blank margins at the first and last letter, which
        // hold no ink. Four points allow for them, while a name cut in the middle would fall short
        // by more.
        EXPECT_GT(drawn, whole - 4) << "drawn whole, not cut, however long";
    }
}

TEST_F(ChatContentViewTest, TheChipRowProbeReportsOnceOnScreenAndOncePerCountChange)
{
    QList<AssetModel> assets;
    for (int i = 0; i < 3; ++i)
        assets.append(assetInWorkspace(scratch.path(), QStringLiteral("clip%1.mp4").arg(i), AssetModelType::video));
    store->attachmentState().setAttachedAssets(assets);
    auto view = makeView();
    ASSERT_TRUE(processEventsUntil([] { return !chatViewLogLines(QStringLiteral("reason=initialLayout")).isEmpty(); }));
    const QStringList first = chatViewLogLines(QStringLiteral("[AssetScroll][Diag]"));
    // One report is seven lines long, so seven lines with the tag mean exactly one report. A
    // second one would make it fourteen.
    ASSERT_EQ(first.size(), 7);
    EXPECT_TRUE(first[0].contains(QStringLiteral("[AssetScroll][Diag] reason=initialLayout assetCount=3 hoverPreviews=")));
    // Three chips fit: the row's document is as wide as its view.
    EXPECT_TRUE(first[2].endsWith(QStringLiteral("[AssetScroll][Diag] canScrollH=false overflow=0.0pt")));
    EXPECT_TRUE(first[6].contains(QStringLiteral("[AssetScroll][Diag] documentView.isFlipped=true subviews=3 frame=(")))
        << "the three chips" << first[6].toStdString();

    // Previews switching on changes no count: nothing is written.
    ASSERT_TRUE(processEventsUntil([&] { return view->assetsBar()->areHoverPreviewsEnabled(); }));
    ASSERT_TRUE(backgroundWorkSettled());
    EXPECT_EQ(chatViewLogLines(QStringLiteral("[AssetScroll][Diag]")).size(), 7);
    assets.append(assetInWorkspace(scratch.path(), QStringLiteral("clip3.mp4"), AssetModelType::video));
    store->attachmentState().setAttachedAssets(assets);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    const QStringList reports = chatViewLogLines(QStringLiteral("reason=assetCountChanged"));
    ASSERT_EQ(reports.size(), 1);
    // The number in the brackets is the new count. The previews read true here because the test
    // waited for them above.
    EXPECT_TRUE(reports[0].contains(QStringLiteral("reason=assetCountChanged(4) assetCount=4 hoverPreviews=true")));

    // A window minimised and brought back shows the probe again, but the probe never left it:
    // once its report would have been due, nothing more is written.
    SteppedClock clock;
    QWidget *window = view->window();
    window->showMinimized();
    QCoreApplication::processEvents();
    window->showNormal();
    // Moves time on by exactly the delay of the first report. If coming back on screen had started
    // that delay again, its report would be due now and the count below would be 2.
    clock.advance(std::chrono::milliseconds(AssetScrollDiagnosticView::initialLayoutDelayMs));
    ASSERT_TRUE(runEventsPostedSoFar());
    EXPECT_EQ(chatViewLogLines(QStringLiteral("reason=initialLayout")).size(), 1);
}

TEST_F(ChatContentViewTest, TheStreamJumpsOnceAtThePendingCountAndDrawsTheScrollButton)
{
    auto view = makeView();
    ChatStreamAreaView *stream = view->streamArea();
    setMessages({chatMessage(ChatRoleModel::user, QStringLiteral("1")), chatMessage(ChatRoleModel::assistant, QStringLiteral("2")),
                 chatMessage(ChatRoleModel::user, QStringLiteral("3"))});
    // The count names the message at which to jump. Three messages are there, so the fourth must
    // not trigger it and the count has to stay pending.
    stream->setPendingSendScrollMessageCount(5);
    QList<ChatMessageModel> messages = store->streamState().values().messages;
    messages.append(chatMessage(ChatRoleModel::assistant, QStringLiteral("4")));
    setMessages(messages);
    ASSERT_TRUE(backgroundWorkSettled());
    EXPECT_EQ(stream->sendScrollCount(), 0);
    EXPECT_EQ(stream->pendingSendScrollMessageCount(), 5);
    // The fifth message reaches the count and causes the jump, which also uses the count up. The
    // sixth arrives with nothing pending, so the total stays at 1.
    for (int i = 5; i <= 6; ++i) {
        messages.append(chatMessage(ChatRoleModel::assistant, QString::number(i)));
        setMessages(messages);
        ASSERT_TRUE(backgroundWorkSettled());
    }
    EXPECT_EQ(stream->sendScrollCount(), 1);
    EXPECT_FALSE(stream->pendingSendScrollMessageCount());

    // Only the last reply of a run has the feedback chip; a failed reply has no footer.
    messages.append(chatMessage(ChatRoleModel::assistant, QStringLiteral("broke"), ChatInterruptionStatus::failed));
    setMessages(messages);
    // The list now reads user, assistant, user and then four assistant messages, the last of them
    // failed. Index 3 lies inside that run, and so does index 5, since the failed reply at 6 still
    // follows it.
    EXPECT_FALSE(stream->feedbackChip(messages[3].id));
    EXPECT_FALSE(stream->feedbackChip(messages[5].id));
    EXPECT_FALSE(stream->footer(messages[6].id));
    EXPECT_TRUE(stream->footer(messages[5].id));

    // Without the setting the button never shows; with it, the state draws it.
    stream->reduceDistanceToBottom(500);
    EXPECT_FALSE(stream->scrollToLatestButton()->isVisible());
    stream->setChatAutoScrollEnabled(true);
    stream->reduceDistanceToBottom(500);
    ASSERT_TRUE(stream->scrollToLatestButton()->isVisible());
    const QImage image = view->grab().toImage();
    const QRect button(stream->scrollToLatestButton()->mapTo(view.get(), QPoint(0, 0)), stream->scrollToLatestButton()->size());
    EXPECT_GT(countPixels(image, button, [](QColor c) { return c.lightness() > 60; }), 40);
    // The click hides the button and also sets a flag that holds it back until the list has come
    // near the bottom. Otherwise it could show up again while the list is still on its way.
    QTest::mouseClick(stream->scrollToLatestButton(), Qt::LeftButton);
    EXPECT_FALSE(stream->scrollToLatestButton()->isVisible());
    EXPECT_TRUE(stream->scrollButtonState().suppressShowUntilNearBottomAfterTap);

    // Turning the setting off forgets the button; a change of thread drops the pending count.
    stream->setChatAutoScrollEnabled(false);
    // Comparing with the whole initial state also covers the flag set by the click just before.
    // Left in place, it would hold the button back once the setting is on again.
    EXPECT_EQ(stream->scrollButtonState(), ChatScrollToLatestVisibilityReducer::initial());
    stream->setPendingSendScrollMessageCount(5);
    runTask(store->startNewThread());
    QCoreApplication::processEvents();
    EXPECT_FALSE(stream->pendingSendScrollMessageCount());
    // Five messages are just what the old count of 5 was waiting for. Had it survived the change
    // of thread, the total would be 2.
    setMessages({chatMessage(ChatRoleModel::user, QStringLiteral("a")), chatMessage(ChatRoleModel::assistant, QStringLiteral("b")),
                 chatMessage(ChatRoleModel::user, QStringLiteral("c")), chatMessage(ChatRoleModel::assistant, QStringLiteral("d")),
                 chatMessage(ChatRoleModel::user, QStringLiteral("e"))});
    ASSERT_TRUE(backgroundWorkSettled());
    EXPECT_EQ(stream->sendScrollCount(), 1) << "the new thread's list never jumps for the old count";
}

TEST_F(ChatContentViewTest, TheMentionHighlightStaysInsideAShrinkingList)
{
    auto view = makeView();
    ChatMentionController &mentions = view->mentions();
    QList<MentionItem> items;
    for (int i = 0; i < 5; ++i) {
        MentionItem item;
        item.id = QUuid::createUuid();
        item.type.value = MentionItemType::WorkspaceTextFile{{QStringLiteral("docs/clip%1.md").arg(i)}};
        item.displayName = QStringLiteral("clip%1.md").arg(i);
        items.append(item);
    }
    ChatComposerState::Values values;
    // The items are handed to the composer's state before the "@" is typed, so the list has
    // something to offer when it opens. With no letters after the sign, the five items all match.
    store->composerState().update(values, items);
    MentionTextView *text = view->fullPageComposer()->textView();
    text->setFocus();
    QTest::keyClicks(text, QStringLiteral("@"));
    ASSERT_TRUE(processEventsUntil([&] { return mentions.filteredItems().size() == 5; }));
    ASSERT_TRUE(backgroundWorkSettled());
    // Six steps over five rows go one further than the list is long. The highlight stops at index
    // 4 and doesn't wrap round to the first row.
    for (int i = 0; i < 6; ++i)
        mentions.navigate(MentionNavigationAction::moveDown);
    EXPECT_EQ(mentions.clampedSelectedIndex(), 4) << "moveDown stops at the last row";
    // The update carries the composer's text as well, and these values were made before the "@"
    // was typed. Taking the text over from the input keeps the sign, and with it the open list.
    values.text = store->composerState().inputState().text();
    store->composerState().update(values, items.mid(0, 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(mentions.clampedSelectedIndex(), 1);
    // These steps start from the highlight as shown, index 1: the first goes to 0 and the second
    // stays there. Counted from the old index 4 they would end at 2, which a list of two rows
    // would show as 1.
    mentions.navigate(MentionNavigationAction::moveUp);
    mentions.navigate(MentionNavigationAction::moveUp);
    EXPECT_EQ(mentions.clampedSelectedIndex(), 0);
    mentions.navigate(MentionNavigationAction::cancel);
    EXPECT_TRUE(mentions.filteredItems().isEmpty());
}

// While the thread is restored the overlay lies over the whole view, the tabs included, fading in
// and out over 0.16 s.
TEST_F(ChatContentViewTest, TheRehydrationOverlayCoversTheTabsAndFadesOverASixthOfASecond)
{
    SteppedClock clock;
    const ScopedEffects effects(true);
    auto view = makeView();
    ASSERT_NE(view->threadTabBar(), nullptr);
    const QPoint tabs = view->threadTabBar()->geometry().center();
    // Takes the grey value of one point in the middle of the tabs, from a grab of the whole view,
    // so anything drawn over the tabs changes it.
    const auto shade = [&] { return qGray(view->grab().toImage().pixel(tabs)); };
    const int before = shade();
    const auto rehydrating = [&](bool on) {
        ChatStreamState::Values values = store->streamState().values();
        values.isRehydrating = on;
        store->streamState().update(values);
        QCoreApplication::processEvents();
    };
    rehydrating(true);
    auto *overlay = view->findChild<ChatRehydrationOverlay *>();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->geometry(), view->rect());
    // Qt draws later siblings over earlier ones, so being the last child is what puts the overlay
    // on top of the tabs.
    EXPECT_EQ(view->children().last(), overlay) << "drawn above every other part";
    EXPECT_EQ(overlay->presence(), 0);
    // 80 of 160 milliseconds. A curve that eases in and out evenly is at one half in the middle of
    // its time, so 0.5 is expected with a small tolerance.
    clock.advance(std::chrono::milliseconds(80));
    EXPECT_NEAR(overlay->presence(), 0.5, 0.01) << "eased in and out: half way at half time";
    clock.advance(std::chrono::milliseconds(80));
    EXPECT_EQ(overlay->presence(), 1);
    // Once the next frame has drawn it, the tabs lie under its dimming layer.
    EXPECT_TRUE(processEventsUntil([&] { return shade() < before; }, std::chrono::seconds(2)));
    rehydrating(false);
    EXPECT_TRUE(overlay->isVisible()) << "it fades out before it goes";
    // The full 160 milliseconds for the way out, after which the overlay hides. The tabs then have
    // to show exactly the grey they had before it came.
    clock.advance(std::chrono::milliseconds(160));
    EXPECT_TRUE(processEventsUntil([&] { return !overlay->isVisible(); }, std::chrono::seconds(2)));
    EXPECT_EQ(shade(), before);
}

// A toast fades in over the platform's default ease-in-out; a newer one while it shows takes its
// place at once; when its time is up it fades out and only then leaves the view.
TEST_F(ChatContentViewTest, ToastsFadeInAndOutAndANewerOneReplacesAtOnce)
{
    SteppedClock clock;
    const ScopedEffects effects(true);
    auto view = makeView();
    view->presentToast(QStringLiteral("Saved"), 1.0);
    ToastView *first = view->toastView();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->presence(), 0);
    // Two steps of 175 milliseconds make a fade of 350: one half after the first step, complete
    // after the second.
    clock.advance(std::chrono::milliseconds(175));
    EXPECT_NEAR(first->presence(), 0.5, 0.01);
    clock.advance(std::chrono::milliseconds(175));
    EXPECT_EQ(first->presence(), 1);

    view->presentToast(QStringLiteral("Copied!"), 0.5);
    ToastView *second = view->toastView();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->message(), QStringLiteral("Copied!"));
    EXPECT_EQ(second->presence(), 1) << "replaced without a fade";
    // The replaced toast has to be gone from the view already, not fading out below the new one,
    // or two would be found here.
    EXPECT_EQ(view->findChildren<ToastView *>().size(), 1);

    // A QPointer turns null when its widget is destroyed. The view forgets the toast as soon as it
    // starts to leave, so this is the test's way of following it to the end of its fade.
    const QPointer<ToastView> leaving = second;
    clock.advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(processEventsUntil([&] { return !view->toastMessage(); }, std::chrono::seconds(2)));
    EXPECT_EQ(view->toastView(), nullptr);
    ASSERT_FALSE(leaving.isNull()) << "still fading out";
    // 100 milliseconds into the fade the toast is partly there. With 300 more the total is 400,
    // past the 350 it takes, and the widget is then deleted.
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_LT(leaving->presence(), 1);
    EXPECT_GT(leaving->presence(), 0);
    clock.advance(std::chrono::milliseconds(300));
    EXPECT_TRUE(processEventsUntil([&] { return leaving.isNull(); }, std::chrono::seconds(2)));
}

// The copy-project sheet copies the open project under the proposed name and closes; without an
// open project nothing is presented.
TEST_F(ChatContentViewTest, TheCopyProjectSheetCopiesTheOpenProject)
{
    // Passed to the view by address and declared before it, so the model is still there when the
    // view is destroyed.
    ScriptedSheetsModel sheets;
    ChatContentView::Services services;
    services.sheetsModel = &sheets;
    auto view = makeView(std::move(services));
    // The scripted model holds no project at this point, so the request ends without a sheet. Once
    // a project is set below, the same call opens one.
    view->showCopyProjectSheet();
    EXPECT_FALSE(view->isShowingCopyProjectSheet());
    EXPECT_EQ(view->sheet(), nullptr);

    sheets.project = Project::newEmpty(QStringLiteral("Film"));
    sheets.copyResult = Project::newEmpty(QStringLiteral("Film Copy"));
    view->showCopyProjectSheet();
    ASSERT_TRUE(view->isShowingCopyProjectSheet());
    auto *sheet = qobject_cast<CopyProjectSheet *>(view->sheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("Film Copy"));
    QTest::mouseClick(sheet->copyButton(), Qt::LeftButton);
    EXPECT_TRUE(processEventsUntil([&] { return !view->isShowingCopyProjectSheet(); }, std::chrono::seconds(5)));
    // The model notes each name it was asked to copy under. One entry shows that the click copied
    // once, and that the proposed name went through unchanged.
    EXPECT_EQ(sheets.copyNames, QStringList{QStringLiteral("Film Copy")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->sheet() == nullptr; }, 2000)) << "the closed sheet is gone";

    // Opening it again makes a new sheet, as the first one is gone. The pointer is fetched anew
    // because the old one no longer points to a widget.
    view->showCopyProjectSheet();
    sheet = qobject_cast<CopyProjectSheet *>(view->sheet());
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(processEventsUntil([&] { return !view->isShowingCopyProjectSheet(); }, std::chrono::seconds(5)));
    EXPECT_EQ(sheets.copyNames.size(), 1) << "cancel copies nothing";
}

TEST_F(ChatContentViewTest, DestroyedWhileAStoreCallWaitsNothingRunsAfter)
{
    auto view = makeView();
    QPointer<ChatContentView> watched = view.get();
    // Leaves a toast's timer running, and the thread selection below leaves a store call on its
    // way. The view is destroyed with both outstanding.
    view->presentToast(QStringLiteral("Soon gone"), 0.1);
    runTask(store->startNewThread());
    view->threadActions().selectThread(store->threadChromeState().items().value(0).id);
    view.reset();
    // Gives the outstanding call time to finish after the view is gone. A continuation that still
    // used the view would touch freed memory during this wait.
    ASSERT_TRUE(backgroundWorkSettled());
    EXPECT_TRUE(watched.isNull());
    // The thread the store began with and the one started here. Losing the view in the middle of a
    // selection must not remove or add a thread.
    EXPECT_EQ(store->threads().threadHeaders().size(), 2);
}

} // namespace
} // namespace quorvel::testing
