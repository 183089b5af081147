#include "QuorvelDazovUreZezazadi/chat/FCPQueuedMessageRow.h"

#include "TranscriptTestSupport.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QTimer>

namespace quorvel::testing {
namespace {

class QueuedMessageRowTest : public TranscriptTest {};

TEST_F(QueuedMessageRowTest, AOneWordMessageHugsTheTrailingEdgeUnderItsCaption)
{
    auto *row = new FCPQueuedMessageRow(QStringLiteral("Next"), model.get());
    host(row, 400, 120);
    const QRect bubble = row->bubble()->geometry();
    EXPECT_LT(bubble.width(), 120);
    // The bubble and its remove button end at the row's trailing edge; the caption sits right-aligned above.
    EXPECT_EQ(row->removeButton()->geometry().right(), row->width() - 1);
    EXPECT_EQ(bubble.right() + 6 + 1, row->removeButton()->geometry().left());
    EXPECT_LT(row->caption()->geometry().bottom(), bubble.top());
    EXPECT_GE(row->caption()->geometry().right(), bubble.right() - 1);
    EXPECT_EQ(row->caption()->text(), QStringLiteral("Queued"));
}

TEST_F(QueuedMessageRowTest, ALongMessageWrapsInsideTwoHundredSixtyWithTheButtonAtTheTop)
{
    const QString text = QStringLiteral("Then tighten every cut in the second act and ").repeated(6);
    auto *row = new FCPQueuedMessageRow(text, model.get());
    host(row, 600, 400);
    const QRect bubble = row->bubble()->geometry();
    EXPECT_LE(bubble.width(), 260);
    EXPECT_GT(bubble.height(), 3 * row->textLabel()->fontMetrics().height());
    EXPECT_EQ(row->removeButton()->geometry().top(), bubble.top());
    EXPECT_EQ(row->removeButton()->geometry().right(), row->width() - 1);
    EXPECT_EQ(row->textLabel()->textFormat(), Qt::PlainText);
}

TEST_F(QueuedMessageRowTest, CopyingTurnsWindowsAndClassicMacLineEndsIntoLineFeeds)
{
    auto *row = new FCPQueuedMessageRow(QStringLiteral("one\r\ntwo\rthree\n"), model.get());
    host(row, 400, 160);
    // Choose "Copy" from the bubble's menu as soon as it opens.
    QStringList entries;
    QTimer::singleShot(0, [&entries] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *action : menu->actions())
            entries.append(action->text());
        if (!menu->actions().isEmpty())
            menu->actions().first()->trigger();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), row->bubble()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(row->bubble(), &event);
    ASSERT_TRUE(settle([&] { return !entries.isEmpty(); })) << "the menu opens";
    EXPECT_EQ(entries, QStringList{QStringLiteral("Copy")});
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("one\ntwo\nthree\n"));
}

TEST_F(QueuedMessageRowTest, RemovingClearsTheQueuedMessageAndAsksTheBroker)
{
    showMessages(conversation(1), {QStringLiteral("next")});
    ASSERT_EQ(model->queuedMessage(), QStringLiteral("next"));
    auto *row = new FCPQueuedMessageRow(*model->queuedMessage(), model.get());
    host(row, 400, 120);
    row->removeButton()->click();
    EXPECT_FALSE(model->queuedMessage());
    ASSERT_TRUE(settle([&] { return !broker->calls(QStringLiteral("clearQueuedMessages")).isEmpty(); }));
}

} // namespace
} // namespace quorvel::testing
