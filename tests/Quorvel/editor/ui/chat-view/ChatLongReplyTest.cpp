// A thread whose newest message is a finished reply of megabytes, opened in the chat view as a user
// opens it: drawn offscreen, the text of what is in view read back at the top of the reply and,
// scrolled to its end, at the end; the views made stay those of a screen or two.
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/chat-view/ChatBubble.h"
#include "Quorvel/editor/ui/chat-view/ChatContentView.h"
#include "Quorvel/editor/ui/chat-view/ChatStreamAreaView.h"
#include "Quorvel/editor/ui/chat-view/EditorChatColumnView.h"
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownContentView.h"
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownLazyBlocksView.h"
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownTextView.h"
#include "shared/chat-widgets/CappedMessageScrollContainer.h"
#include "tests/Quorvel/editor/services/chat-store/ChatStoreTestDoubles.h"
#include "tests/Quorvel/editor/ui/chat-view/ChatViewTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace quorvel::testing::longReply {
using namespace quorvel::testing;
namespace {

// A reply as agents write them, section after section, to `size` characters, then its last line.
QString sectionedReply(qsizetype size)
{
    QString text = QStringLiteral("The first line of the long reply.\n\n");
    for (int section = 0; text.size() < size; ++section)
        text += QStringLiteral("## Section %1\n\nClip %1 was trimmed by **2 s** and its `fade` kept, as the "
                               "[guide](https://example.com/%1) says. The music under it stays level while the "
                               "title card shows, and the cut lands on the beat.\n\n"
                               "- keep the first take\n- drop the second\n  - and its sound\n\n"
                               "```sh\nffmpeg -i clip_%1.mov -t 5 out_%1.mov\n```\n\n")
                    .arg(section);
    return text + QStringLiteral("The very last line of the reply.");
}

// A list nested `depth` levels deep, one level per line.
QString nestedList(int depth)
{
    QStringList lines;
    for (int level = 0; level < depth; ++level)
        lines.append(QString(level * 2, QLatin1Char(' ')) + QStringLiteral("- level %1").arg(level));
    return lines.join(QLatin1Char('\n'));
}

class ChatLongReplyTest : public ::testing::Test {
protected:
    enum class Screen { chatView, editorColumn };

    void open(const QString &reply, Screen screen = Screen::chatView)
    {
        view.reset(); // the screen of a case before goes before its store
        store.reset();
        store = storeOverReply(host, scratch.path(), QStringLiteral("Write it all down"), reply, replyId);
        if (screen == Screen::chatView) {
            auto *chat = new ChatContentView(*store, true, ChatContentView::Services{});
            view.reset(chat);
            view->resize(900, 700);
            stream = chat->streamArea();
        } else {
            auto *column = new EditorChatColumnView(*store, editor, nullptr, [](const QString &) {});
            view.reset(column);
            view->resize(420, 800);
            stream = column->messageStream();
        }
        view->show();
        ASSERT_TRUE(processEventsUntil([&] { return stream->bubble(replyId) != nullptr; }));
        waitForMarkdownPlans(*stream);
        settleLazyBlocks(*view);
    }

    MarkdownContentView *markdown() const { return stream->bubble(replyId)->findChild<MarkdownContentView *>(); }

    // The lines of the reply's text views that show on screen now.
    QStringList linesInView() const
    {
        QStringList lines;
        for (const MarkdownTextView *text : stream->bubble(replyId)->findChildren<MarkdownTextView *>())
            if (text->isVisible() && !text->visibleRegion().isEmpty())
                lines += text->attributedText().plainText().split(QLatin1Char('\n'));
        return lines;
    }

    // Scrolls the reply, and the stream around it, to their ends, until the ends stay put.
    void scrollToEnd()
    {
        QScrollBar *inner = stream->bubble(replyId)->findChild<CappedMessageScrollContainer *>()->scrollView()->verticalScrollBar();
        for (int pass = 0; pass < 20; ++pass) {
            const int before = inner->maximum();
            inner->setValue(inner->maximum());
            stream->scrollArea()->verticalScrollBar()->setValue(stream->scrollArea()->verticalScrollBar()->maximum());
            settleLazyBlocks(*view);
            if (inner->maximum() == before && inner->value() == inner->maximum())
                break;
        }
    }

    ScratchDir scratch;
    FakeChatProjectHost host;
    std::unique_ptr<ChatStore> store;
    EditorStore editor;
    std::unique_ptr<QWidget> view;
    ChatStreamAreaView *stream = nullptr;
    QUuid replyId;
};

TEST_F(ChatLongReplyTest, AFinishedReplyOfMegabytesShowsItsTopAndScrolledToTheEndItsEnd)
{
    struct Case {
        const char *name;
        QString reply;
        QString firstLine;
        QString lastLine;
        Screen screen;
    };
    const QString first = QStringLiteral("The first line of the long reply.");
    const QString last = QStringLiteral("The very last line of the reply.");
    const QList<Case> cases{
        {"1 MB", sectionedReply(1 << 20), first, last, Screen::chatView},
        {"5 MB", sectionedReply(5 << 20), first, last, Screen::chatView},
        {"a list nested 1,500 levels deep", nestedList(1500), QStringLiteral("\u2022 level 0"),
         QString(1499 * 2, QLatin1Char(' ')) + QStringLiteral("\u2022 level 1499"),
         Screen::chatView},
        {"1 MB in the editor's chat column", sectionedReply(1 << 20), first, last, Screen::editorColumn},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.reply, c.screen);
        MarkdownContentView *content = markdown();
        ASSERT_TRUE(content && content->lazyBlocks());
        const qsizetype blocks = content->lazyBlocks()->blockCount();

        // At the top: the reply's first line on screen, and only a screen's worth of blocks made.
        QStringList shown = linesInView();
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_TRUE(shown.contains(c.firstLine)) << qPrintable(shown.first());
        EXPECT_FALSE(shown.contains(c.lastLine));
        EXPECT_LT(content->pieces().size(), 40) << "of " << blocks << " blocks";
        EXPECT_GT(blocks, content->pieces().size());
        const QImage top = view->grab().toImage();
        EXPECT_GT(countPixels(top, QRect(QPoint(0, 0), view->size()), isLightInk), 500);

        // At the end: the last line on screen, drawn, and still only a screen's worth made.
        scrollToEnd();
        shown = linesInView();
        EXPECT_TRUE(shown.contains(c.lastLine)) << qPrintable(shown.isEmpty() ? QString() : shown.last());
        EXPECT_FALSE(shown.contains(c.firstLine));
        EXPECT_LT(content->pieces().size(), 40);
        for (const QWidget *piece : content->pieces())
            EXPECT_LE(piece->width(), content->width()) << "deep items are drawn within the reply";
        const QImage end = view->grab().toImage();
        EXPECT_GT(countPixels(end, QRect(QPoint(0, 0), view->size()), isLightInk), 500);
    }
}

// Scrolling back up from the end, blocks above the view are made and measured as they come near:
// what the reader looks at moves by the scroll step alone, never by what they were measured at.
TEST_F(ChatLongReplyTest, ScrollingUpThroughBlocksNotYetMadeMovesTheTextByTheStepAlone)
{
    open(sectionedReply(1 << 20));
    scrollToEnd();
    QScrollArea *inner = stream->bubble(replyId)->findChild<CappedMessageScrollContainer *>()->scrollView();
    QWidget *viewport = inner->viewport();
    constexpr int step = 120;
    int compared = 0;
    for (int move = 0; move < 15; ++move) {
        // The first piece wholly in view, and where it is.
        QPointer<QWidget> reference;
        for (QWidget *piece : markdown()->pieces()) {
            const QRect frame(piece->mapTo(viewport, QPoint(0, 0)), piece->size());
            if (frame.top() >= 0 && frame.bottom() < viewport->height()) {
                reference = piece;
                break;
            }
        }
        ASSERT_TRUE(reference);
        const int before = reference->mapTo(viewport, QPoint(0, 0)).y();
        inner->verticalScrollBar()->setValue(inner->verticalScrollBar()->value() - step);
        settleLazyBlocks(*view);
        ASSERT_TRUE(reference) << "a piece one step away is kept";
        EXPECT_EQ(reference->mapTo(viewport, QPoint(0, 0)).y(), before + step) << "move " << move;
        ++compared;
    }
    EXPECT_EQ(compared, 15);
}

} // namespace
} // namespace quorvel::testing::longReply
