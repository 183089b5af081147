// Both chat screens, the full chat view and the editor's chat column, over one real thread of the
// open project: each drawn offscreen, its bubbles' texts and pixels read back, the rules they
// share checked alike and the column's own rules where they differ.
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/services/chat-store/ChatViewStates.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/chat-view/ChatBubble.h"
#include "Quorvel/editor/ui/chat-view/ChatContentView.h"
#include "Quorvel/editor/ui/chat-view/ChatStreamAreaView.h"
#include "Quorvel/editor/ui/chat-view/CopyMessageButton.h"
#include "Quorvel/editor/ui/chat-view/EditorChatColumnView.h"
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownContentView.h"
#include "shared/chat-widgets/input/RegisteredSlashCommandText.h"
#include "shared/config/LaunchEnvironment.h"
#include "tests/Quorvel/editor/services/chat-store/ChatStoreTestDoubles.h"
#include "tests/Quorvel/editor/ui/chat-view/ChatViewTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

// The search goes through all descendants and takes hidden labels too, so a text missing from this
// list is held by no label at all, not merely out of sight. Callers match whole label texts, not
// parts of them.
QStringList bubbleLabelTexts(const QWidget *widget)
{
    QStringList texts;
    for (const QLabel *label : widget->findChildren<QLabel *>())
        texts.append(label->text());
    return texts;
}

// The frame is in the coordinates of `root`, which must be an ancestor of `widget`. A grab of
// `root` uses the same origin, so the frame can pick out the widget's pixels there, as long as the
// widget has not moved since the grab.
QRect screenFrameIn(const QWidget *widget, const QWidget *root)
{
    return QRect(widget->mapTo(root, QPoint(0, 0)), widget->size());
}

// Blue must be strong and well ahead of red: (40, 110, 240) passes, while light glyphs such as
// (230, 230, 230) fail because their blue does not exceed their red by 60. Green is not looked at.
bool isPromptBlue(QColor c)
{
    return c.blue() > 150 && c.blue() > c.red() + 60;
}

class ChatScreensStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.project = Project::newEmpty(QStringLiteral("Film"));
        host.workspace = scratch.path();
        // The thread as the project holds it: a prompt and its reply, an interrupted prompt, a
        // failed reply and the reply the running turn streams into.
        ChatThreadModel &thread = host.project->chatThread;
        const auto message = [](ChatRoleModel role, const QString &text, ChatInterruptionStatus status) {
            return ChatMessageModel{QUuid::createUuid(), role, text, QDateTime::currentDateTimeUtc(), status};
        };
        // The order matters: the test picks its messages by index, and the last one is marked as
        // the streaming reply.
        thread.messages = {
            message(ChatRoleModel::user, QStringLiteral("Cut the intro by two seconds and keep the music under the first title card steady throughout"), ChatInterruptionStatus::healthy),
            message(ChatRoleModel::assistant, QStringLiteral("Done: the intro is **2 s** shorter."), ChatInterruptionStatus::healthy),
            message(ChatRoleModel::user, QStringLiteral("And fade the outro"), ChatInterruptionStatus::interrupted),
            message(ChatRoleModel::assistant, QStringLiteral("never shown"), ChatInterruptionStatus::failed),
            message(ChatRoleModel::user, QStringLiteral("Then add a title"), ChatInterruptionStatus::healthy),
            message(ChatRoleModel::assistant, QStringLiteral("Adding the title"), ChatInterruptionStatus::healthy),
        };
        ids.clear();
        for (const ChatMessageModel &each : thread.messages)
            ids.append(each.id);
        ChatStore::Configuration configuration;
        // Keeps the store to the work the test asks for, and the empty sound callback keeps the
        // run silent.
        configuration.shouldPerformStartupWork = false;
        configuration.playSound = [](const QString &) {};
        store = std::make_unique<ChatStore>(std::move(configuration));
        // The host already holds the project and its messages here, and the sync comes before the
        // active thread is asked for: the optional id is dereferenced unchecked below, so it must
        // be set by then.
        store->configure(&host);
        store->syncThreads(true);
        const QUuid active = *store->threads().activeThreadId();
        // The live reply takes two marks on the same thread: the id of the message being streamed
        // and the busy flag. Both are in place before a screen is built, so each screen meets the
        // turn already running.
        store->threads().mutateThreadState(active, [&](ThreadEphemeralState &state) { state.streamingAssistantMessageId = ids.last(); });
        store->setThreadBusy(active, true);
        QCoreApplication::processEvents();
    }

    // Members are destroyed in reverse order, so the store, which was given a bare pointer to the
    // host, goes before the host, and the scratch folder goes last.
    ScratchDir scratch;
    FakeChatProjectHost host;
    EditorStore editor;
    std::unique_ptr<ChatStore> store;
    QList<QUuid> ids;
};

TEST_F(ChatScreensStreamTest, BothScreensDrawTheThreadWithOneStreamAndTheColumnsOwnRules)
{
    // One row of the table per screen, with the shared checks run over each. `stream` casts the
    // widget to the class that `make` built without checking, so the two must be changed together.
    struct Screen {
        const char *name;
        std::function<std::unique_ptr<QWidget>()> make;
        std::function<ChatStreamAreaView *(QWidget *)> stream;
        QSize size;
        bool interruptedPromptKeepsItsText;
        bool streamingReplyHasCopy;
        int promptWidthCap;
    };
    const QList<Screen> screens{
        {"the chat view",
         [this]() -> std::unique_ptr<QWidget> {
             return std::make_unique<ChatContentView>(*store, true, ChatContentView::Services{});
         },
         [](QWidget *screen) { return static_cast<ChatContentView *>(screen)->streamArea(); }, QSize(900, 900), true, false,
         420},
        {"the editor's chat column",
         [this]() -> std::unique_ptr<QWidget> {
             return std::make_unique<EditorChatColumnView>(*store, editor, nullptr, [](const QString &) {});
         },
         [](QWidget *screen) { return static_cast<EditorChatColumnView *>(screen)->messageStream(); }, QSize(420, 900),
         false, true, 260},
    };
    const QUuid prompt = ids[0], reply = ids[1], interrupted = ids[2], failed = ids[3], streaming = ids[5];
    for (const Screen &screen : screens) {
        SCOPED_TRACE(screen.name);
        std::unique_ptr<QWidget> view = screen.make();
        view->resize(screen.size);
        view->show();
        ChatStreamAreaView *stream = screen.stream(view.get());
        // The bubbles appear as events are processed, so the first prompt and the last reply are
        // awaited before anything is measured. The Markdown must be planned before the grab too,
        // or the reply's frame and pixels could still change.
        ASSERT_TRUE(processEventsUntil([&] { return stream->bubble(streaming) && stream->bubble(prompt); }));
        waitForMarkdownPlans(*stream);
        // A grab holds just what is scrolled into view. The prompt is brought there first, and the
        // frames measured against `image` below rely on the stream staying at this position until
        // the live reply is scrolled to.
        stream->scrollArea()->ensureWidgetVisible(stream->bubble(prompt));
        QCoreApplication::processEvents();
        const QImage image = view->grab().toImage();

        // The prompt: its text in a blue bubble on the trailing side, no wider than the screen's cap.
        const QWidget *promptBubble = stream->bubble(prompt)->findChild<QWidget *>(QStringLiteral("userBubble"));
        ASSERT_TRUE(promptBubble);
        auto *promptText = promptBubble->findChild<RegisteredSlashCommandText *>(QStringLiteral("userMessageText"));
        ASSERT_TRUE(promptText);
        EXPECT_EQ(promptText->shownText(), QStringLiteral("Cut the intro by two seconds and keep the music under the first title card steady throughout"));
        const QRect promptFrame = screenFrameIn(promptBubble, view.get());
        // A bubble at its full cap, flush with the right edge, starts at 900 - 420 = 480 in the
        // chat view, past the limit of 300, and at 420 - 260 = 160 in the column, past 140. The
        // column thus leaves 20 pixels for any margin on the right.
        EXPECT_GT(promptFrame.left(), view->width() / 3);
        EXPECT_LE(promptFrame.width(), screen.promptWidthCap);
        // More than half of the frame must be blue, which leaves room for the glyphs and for
        // corners that show the page.
        EXPECT_GT(countPixels(image, promptFrame, isPromptBlue), promptFrame.width() * promptFrame.height() / 2);

        // The reply: its Markdown drawn light on the leading side, the chip and the copy button under it.
        ChatBubble *replyBubble = stream->bubble(reply);
        ASSERT_TRUE(replyBubble->findChild<MarkdownContentView *>());
        // The text compared is the Markdown source, asterisks included, so this tells what the
        // view was given; the count of light pixels below tells that something was drawn.
        EXPECT_EQ(replyBubble->findChild<MarkdownContentView *>()->text(), QStringLiteral("Done: the intro is **2 s** shorter."));
        const QRect replyFrame = screenFrameIn(replyBubble, view.get());
        EXPECT_LT(replyFrame.left(), view->width() / 4);
        EXPECT_GT(countPixels(image, replyFrame, isLightInk), 40);
        EXPECT_TRUE(stream->feedbackChip(reply));
        EXPECT_TRUE(stream->copyButton(reply));
        EXPECT_TRUE(stream->copyButton(prompt));

        // The failed reply: its badge instead of its text, and nothing under it.
        EXPECT_TRUE(bubbleLabelTexts(stream->bubble(failed)).contains(QStringLiteral("Failed")));
        EXPECT_FALSE(bubbleLabelTexts(stream->bubble(failed)).contains(QStringLiteral("never shown")));
        // Counted in the first grab, so the failed bubble has to be in view together with the
        // prompt at the top.
        EXPECT_GT(countPixels(image, screenFrameIn(stream->bubble(failed), view.get()), [](QColor c) { return c.lightness() > 100; }), 10);
        EXPECT_FALSE(stream->footer(failed));

        // The interrupted prompt: the chat view keeps its text and its copy button, the column
        // shows the badge alone.
        const ChatBubble *interruptedBubble = stream->bubble(interrupted);
        // One flag drives three checks: when it is true the text bubble and copy button exist and
        // the badge does not, and when it is false all three turn round. The pointers are made
        // bool so that their presence can be compared with it.
        EXPECT_EQ(bool(interruptedBubble->findChild<QWidget *>(QStringLiteral("userBubble"))), screen.interruptedPromptKeepsItsText);
        EXPECT_EQ(bubbleLabelTexts(interruptedBubble).contains(QStringLiteral("Interrupted by user")), !screen.interruptedPromptKeepsItsText);
        EXPECT_EQ(bool(stream->copyButton(interrupted)), screen.interruptedPromptKeepsItsText);

        // The streaming reply: the "Thinking...." panel drawn, no chip, and a copy button only in the column.
        ChatBubble *live = stream->bubble(streaming);
        ASSERT_TRUE(live->thinkingHeader());
        auto *title = live->findChild<QLabel *>(QStringLiteral("thinkingTitle"));
        ASSERT_TRUE(title);
        EXPECT_EQ(title->text(), QStringLiteral("Thinking...."));
        stream->scrollArea()->ensureWidgetVisible(live);
        QCoreApplication::processEvents();
        // Scrolling moved the bubbles, so the title needs a new grab and a frame measured after
        // it; the earlier image no longer matches.
        const QImage bottom = view->grab().toImage();
        EXPECT_GT(countPixels(bottom, screenFrameIn(title, view.get()), isLightInk), 20);
        EXPECT_FALSE(stream->feedbackChip(streaming));
        EXPECT_EQ(bool(stream->copyButton(streaming)), screen.streamingReplyHasCopy);
    }
}

// Files dropped on the chat view, on its stream and on its chat-mode opener: a drop that carries a
// local file is taken and handled on the next turn (without a project, the toast says one is
// needed), one that carries only a web address is refused and does nothing.
TEST(ChatViewFileDrops, ALocalFileIsTakenOnTheNextTurnAndAWebAddressIsRefused)
{
    ScratchDir scratch;
    FakeChatProjectHost host;
    ChatStore::Configuration configuration;
    configuration.shouldPerformStartupWork = false;
    configuration.playSound = [](const QString &) {};
    ChatStore store(std::move(configuration));
    store.configure(&host);
    store.syncThreads(true);
    // The drop needs a local path, so a real file is written and closed before its URL is used.
    // Its four bytes are no video, and the expected outcome does not depend on them.
    QFile clip(scratch.filePath(QStringLiteral("take.mp4")));
    ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
    clip.write("clip");
    clip.close();

    const struct {
        const char *name;
        bool chatMode;
    } targets[] = {{"the stream", false}, {"the chat-mode opener", true}};
    for (const auto &target : targets) {
        SCOPED_TRACE(target.name);
        // Set before the view is built, so that the view starts under the chat-mode argument, and
        // declared ahead of it, so that the override outlives the view.
        std::optional<LaunchEnvironment::ScopedOverride> launch;
        if (target.chatMode)
            launch.emplace(QStringList{QStringLiteral("quorvel"), QStringLiteral("--chat-mode")});
        // A new view for each target starts without a toast, so the message from the first round
        // cannot satisfy the second.
        ChatContentView view(store, true, ChatContentView::Services{});
        view.resize(900, 700);
        view.show();
        QCoreApplication::processEvents();
        QWidget *dropTarget = target.chatMode ? static_cast<QWidget *>(view.opener()) : view.streamArea();
        // Events sent directly reach a hidden widget as well, so without this check the drops
        // could pass on a target that the reader never sees.
        ASSERT_TRUE(dropTarget->isVisible());

        QMimeData web;
        web.setUrls({QUrl(QStringLiteral("https://example.com/clip.mp4"))});
        QDragEnterEvent refusedEnter(QPoint(100, 100), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dropTarget, &refusedEnter);
        EXPECT_FALSE(refusedEnter.isAccepted());
        QDropEvent refusedDrop(QPointF(100, 100), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dropTarget, &refusedDrop);
        EXPECT_FALSE(refusedDrop.isAccepted());
        // Gives handling put off to a later turn the chance to run; without it the missing toast
        // would prove nothing, since an accepted drop shows none at this point either.
        QCoreApplication::processEvents();
        EXPECT_FALSE(view.toastMessage()) << "a refused drop does nothing";

        QMimeData files;
        // The web address comes first and the local file second, so the drop must be taken for
        // carrying a local file anywhere in its list, not just in front.
        files.setUrls({QUrl(QStringLiteral("https://example.com/other.mp4")), QUrl::fromLocalFile(clip.fileName())});
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dropTarget, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dropTarget, &drop);
        EXPECT_TRUE(drop.isAccepted());
        // No events have been processed since the drop was sent, so a toast here would mean it was
        // handled inside the drop event itself. The wait below then lets the later turn run.
        EXPECT_FALSE(view.toastMessage()) << "the drop is handled on the next turn";
        ASSERT_TRUE(processEventsUntil([&] { return view.toastMessage().has_value(); }));
        EXPECT_EQ(view.toastMessage(), QStringLiteral("Open or start a new project to add media"));
    }
}

} // namespace
} // namespace quorvel::testing
