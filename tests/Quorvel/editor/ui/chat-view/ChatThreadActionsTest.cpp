/*
 * Drives the thread actions against a real chat store: the strip's inputs and its limit on
 * threads, the questions asked before closing, and renaming. Each test builds the store first and
 * the actions over it, then acts through the strip's callbacks or the dialog being presented.
 * Store changes are waited for by running the event loop, and failures reported through the option
 * callbacks collect in the fixture's list, where the tests read them.
 */
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/ui/chat-view/ChatThreadActions.h"
#include "tests/Quorvel/editor/services/chat-store/ChatStoreTestDoubles.h"
#include "tests/Quorvel/editor/ui/chat-view/ChatViewTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QWidget>

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

// A real chat store over an open project "Film" in a scratch workspace, holding one thread.
struct ChatOverProject {
    ChatOverProject() : store(storeOverProject(host, scratch.path())) {}

    QList<QUuid> threadIds() const
    {
        QList<QUuid> ids;
        for (const auto &item : store->threadChromeState().items())
            ids.append(item.id);
        return ids;
    }

    // The order matters: the store is built from the two members above it, and being declared last
    // it is destroyed first, while its host and folder still exist.
    ScratchDir scratch;
    FakeChatProjectHost host;
    std::unique_ptr<ChatStore> store;
};

// The thread actions on a plain screen: the user answers each confirmation by clicking its buttons.
class ChatThreadActionsTest : public ::testing::Test {
protected:
    std::unique_ptr<ChatThreadActions> makeActions(ChatStore &store, bool batchSkipsBusyThreads)
    {
        ChatThreadActions::Options options;
        options.newThreadHelpText = QStringLiteral("New thread");
        options.closeOthersTitle = QStringLiteral("Close others?");
        options.closeToRightTitle = QStringLiteral("Close to the right?");
        options.batchSkipsBusyThreads = batchSkipsBusyThreads;
        options.onCreateFailed = [this](const std::exception &) { failures << QStringLiteral("create"); };
        options.onBatchCloseFailed = [this](const QUuid &id, const std::exception &) { failures << id.toString(); };
        return std::make_unique<ChatThreadActions>(store, screen, std::move(options), QStringLiteral("ChatThreadActionsTest"));
    }

    // Matches the button's whole text. A missing dialog or button fails the test but returns only
    // from this helper, so the caller's next lines still run.
    static void click(QMessageBox *dialog, const QString &text)
    {
        ASSERT_TRUE(dialog);
        for (QAbstractButton *button : dialog->buttons())
            if (button->text() == text) {
                // Returning at once keeps the loop from touching the other buttons of a dialog
                // that this click may have closed.
                button->click();
                return;
            }
        FAIL() << "no button " << text.toStdString();
    }

    QWidget screen;
    // Holds "create" for a refused new thread and the thread's id for a failed close in a batch.
    QStringList failures;
};

TEST_F(ChatThreadActionsTest, TheStripFollowsTheStoreAndTheNewButtonStopsAtTheLimit)
{
    ChatOverProject chat;
    ChatStore *store = chat.store.get();
    auto actions = makeActions(*store, false);
    ChatThreadStripInputs inputs = actions->stripInputs();
    EXPECT_EQ(inputs.threads.size(), 1);
    EXPECT_TRUE(inputs.isNewThreadEnabled);
    EXPECT_EQ(inputs.newThreadHelpText, QStringLiteral("New thread"));

    // Counting starts at 2 because the project already holds one thread. Each press is waited for
    // before the next, so the header count rises one step at a time.
    for (qsizetype made = 2; made <= ChatThreadActions::threadLimit; ++made) {
        inputs.onNewThread();
        ASSERT_TRUE(processEventsUntil([&] { return store->threads().threadHeaders().size() == made; }));
    }
    // Taken afresh, since the earlier inputs were read when there was one thread.
    inputs = actions->stripInputs();
    EXPECT_EQ(inputs.threads.size(), ChatThreadActions::threadLimit);
    EXPECT_FALSE(inputs.isNewThreadEnabled);
    EXPECT_EQ(inputs.newThreadHelpText,
              QStringLiteral("You can have up to 8 chat threads per project. Close an existing thread to create a new one."));

    // One more is refused by the store and reported, and nothing is made.
    actions->createThread();
    ASSERT_TRUE(processEventsUntil([&] { return !failures.isEmpty(); }));
    EXPECT_EQ(failures, QStringList{QStringLiteral("create")});
    EXPECT_EQ(store->threads().threadHeaders().size(), ChatThreadActions::threadLimit);

    inputs.onSelectThread(chat.threadIds().first());
    EXPECT_TRUE(processEventsUntil([&] { return store->threadChromeState().activeThreadId() == chat.threadIds().first(); }));
}

TEST_F(ChatThreadActionsTest, ClosingAsksFirstAndABatchEitherSkipsOrReportsABusyThread)
{
    struct Case {
        const char *name;
        bool skipsBusy;
        const char *confirmLabel;
        int failuresReported;
    };
    // Of four threads, closing all but the first targets three. With the busy one left out the
    // label says 2 and nothing fails; with it included the label says 3 and one failure is
    // reported. Both rows end with the same two threads.
    for (const Case &row : {Case{"the busy thread is named and fails", false, "Close 3 threads", 1},
                            Case{"the busy thread is left out", true, "Close 2 threads", 0}}) {
        SCOPED_TRACE(row.name);
        // The list belongs to the fixture and outlives a row, so the first row's failure would
        // otherwise be counted in the second.
        failures.clear();
        ChatOverProject chat;
        ChatStore *store = chat.store.get();
        for (int i = 0; i < 3; ++i)
            runTask(store->startNewThread());
        const QList<QUuid> ids = chat.threadIds();
        ASSERT_EQ(ids.size(), 4);
        store->setThreadBusy(ids[2], true);
        auto actions = makeActions(*store, row.skipsBusy);

        // Cancel closes the question and keeps every thread; "Close" reads as destructive, in red.
        actions->requestCloseThread(ids[1]);
        ASSERT_TRUE(actions->presentedDialog());
        for (QAbstractButton *button : actions->presentedDialog()->buttons()) {
            // Compared with the label in both directions: "Close" must be red and every other
            // button must not be.
            const bool red = button->palette().color(QPalette::ButtonText) == QColor(255, 69, 58);
            EXPECT_EQ(red, button->text() == QStringLiteral("Close")) << button->text().toStdString();
        }
        click(actions->presentedDialog(), QStringLiteral("Cancel"));
        EXPECT_FALSE(actions->threadPendingDeletion());
        // Lets pending work finish before counting, so a close that wrongly went ahead would show.
        ASSERT_TRUE(backgroundWorkSettled());
        EXPECT_EQ(store->threads().threadHeaders().size(), 4);

        actions->requestCloseOtherThreads(ids[0]);
        EXPECT_EQ(actions->batchCloseLabel(), QStringLiteral("Close others?"));
        click(actions->presentedDialog(), QLatin1String(row.confirmLabel));
        EXPECT_FALSE(actions->presentedDialog());
        ASSERT_TRUE(processEventsUntil([&] { return store->threads().threadHeaders().size() == 2; }));
        // Two threads left does not prove the batch is over; settling lets a late failure report
        // or a further close arrive before the checks.
        ASSERT_TRUE(backgroundWorkSettled());
        EXPECT_EQ(chat.threadIds(), (QList<QUuid>{ids[0], ids[2]}));
        EXPECT_EQ(failures.size(), row.failuresReported);
    }
}

TEST_F(ChatThreadActionsTest, RenameStartsAtTheTitleAndKeepsWhatIsTyped)
{
    ChatOverProject chat;
    ChatStore *store = chat.store.get();
    auto actions = makeActions(*store, false);
    // With a single thread, the first item is the renamed one both before and after.
    const QUuid id = chat.threadIds().first();
    const QString before = store->threadChromeState().items().first().title;
    actions->beginRenameThread(id);
    ASSERT_TRUE(actions->presentedDialog());
    auto *field = actions->presentedDialog()->findChild<QLineEdit *>(QStringLiteral("renameField"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), before);
    field->setText(QStringLiteral("Trailer cut"));
    click(actions->presentedDialog(), QStringLiteral("Rename"));
    EXPECT_FALSE(actions->threadPendingRename());
    EXPECT_TRUE(processEventsUntil([&] { return store->threadChromeState().items().first().title == QStringLiteral("Trailer cut"); }));
}

} // namespace
} // namespace quorvel::testing
