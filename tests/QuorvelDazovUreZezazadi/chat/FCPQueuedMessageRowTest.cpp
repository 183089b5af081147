/*
 * Checks a queued message's row: where the bubble, caption and remove button sit, how the bubble
 * is filled, how long text wraps, and what copying and removing do. Each test hosts a row at a
 * fixed size and then reads child geometry, drawn pixels, the clipboard or the model. Removal
 * changes the model at once and reaches the fake broker later, so that test settles before it
 * looks for the call.
 */
#include "QuorvelDazovUreZezazadi/chat/FCPQueuedMessageRow.h"

#include "TranscriptTestSupport.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QTimer>

#include <cmath>

namespace quorvel::testing {
namespace {

class QueuedMessageRowTest : public TranscriptTest {};

TEST_F(QueuedMessageRowTest, AOneWordMessageHugsTheTrailingEdgeUnderItsCaption)
{
    auto *row = new FCPQueuedMessageRow(QStringLiteral("Next"), model.get());
    host(row, 400, 120);
    const QRect bubble = row->bubble()->geometry();
    // The row is 400 wide, so a bubble under 120 shows that it shrinks to its text instead of
    // filling the line.
    EXPECT_LT(bubble.width(), 120);
    // The bubble and its remove button end at the row's trailing edge; the caption sits right-aligned above.
    EXPECT_EQ(row->removeButton()->geometry().right(), row->width() - 1);
    // right() is the bubble's last column, so a gap of 6 adds one more: a bubble ending at column
    // 300 has columns 301 to 306 free and the button at 307.
    EXPECT_EQ(bubble.right() + 6 + 1, row->removeButton()->geometry().left());
    EXPECT_LT(row->caption()->geometry().bottom(), bubble.top());
    EXPECT_GE(row->caption()->geometry().right(), bubble.right() - 1);
    EXPECT_EQ(row->caption()->text(), QStringLiteral("Queued"));
}

TEST_F(QueuedMessageRowTest, TheBubbleIsTheSystemGreyAtThirtyFivePercent)
{
    auto *row = new FCPQueuedMessageRow(QStringLiteral("Next"), model.get());
    host(row, 400, 120);
    QImage drawn(row->bubble()->size(), QImage::Format_ARGB32);
    // Over black, a translucent fill leaves its colour times its opacity, so 0.35 of 142 should
    // read as about 49.7 and 0.35 of 147 as about 51.5.
    drawn.fill(Qt::black);
    row->bubble()->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    // Taken near the left edge at half height, to read the fill beside the text and away from the
    // corners.
    const QColor fill = drawn.pixelColor(4, drawn.height() / 2);
    EXPECT_NEAR(fill.red(), 0.35 * 142, 1.5);
    EXPECT_NEAR(fill.green(), 0.35 * 142, 1.5);
    EXPECT_NEAR(fill.blue(), 0.35 * 147, 1.5);
}

TEST_F(QueuedMessageRowTest, ALongMessageWrapsInsideTwoHundredSixtyWithTheButtonAtTheTop)
{
    const struct {
        const char *name;
        QString text;
    } cases[] = {
        {"words", QStringLiteral("Then tighten every cut in the second act and ").repeated(6)},
        // A word longer than the bubble breaks where the line ends, every character shown.
        {"one long link", QStringLiteral("https://example.com/") + QString(80, QLatin1Char('x'))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto *row = new FCPQueuedMessageRow(c.text, model.get());
        host(row, 600, 400);
        const QRect bubble = row->bubble()->geometry();
        const QLabel *label = row->textLabel();
        EXPECT_LE(bubble.width(), 260);
        EXPECT_GT(bubble.height(), 3 * label->fontMetrics().height());
        // The text's full width on one line divided by the label's width, rounded up, is the
        // fewest lines that can hold it: 700 in a label of 240 needs 3. Breaking at words can add
        // lines but not save any, so a shorter label would be cutting text off.
        const int lines = int(std::ceil(label->fontMetrics().horizontalAdvance(c.text) / double(label->width())));
        EXPECT_GE(label->height(), lines * label->fontMetrics().lineSpacing());
        EXPECT_LE(label->geometry().right(), bubble.width());
        EXPECT_EQ(row->removeButton()->geometry().top(), bubble.top());
        EXPECT_EQ(row->removeButton()->geometry().right(), row->width() - 1);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->text(), c.text);
        // Removes this case's row before the next one is hosted.
        delete row;
    }
}

TEST_F(QueuedMessageRowTest, CopyingTurnsWindowsAndClassicMacLineEndsIntoLineFeeds)
{
    auto *row = new FCPQueuedMessageRow(QStringLiteral("one\r\ntwo\rthree\n"), model.get());
    host(row, 400, 160);
    // Choose "Copy" from the bubble's menu as soon as it opens.
    QStringList entries;
    // Queued before the event is sent, so it can run even if the menu holds control in an event
    // loop of its own. If no popup is open, the list stays empty and the settle below fails
    // instead of hanging.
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
    // The pair "\r\n" must become one line feed, not two, so pairs have to be handled before lone
    // "\r" characters. The final line feed is kept.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("one\ntwo\nthree\n"));
}

TEST_F(QueuedMessageRowTest, RemovingClearsTheQueuedMessageAndAsksTheBroker)
{
    showMessages(conversation(1), {QStringLiteral("next")});
    ASSERT_EQ(model->queuedMessage(), QStringLiteral("next"));
    auto *row = new FCPQueuedMessageRow(*model->queuedMessage(), model.get());
    host(row, 400, 120);
    row->removeButton()->click();
    // Checked without settling, because the model drops the message before the broker has
    // answered.
    EXPECT_FALSE(model->queuedMessage());
    ASSERT_TRUE(settle([&] { return !broker->calls(QStringLiteral("clearQueuedMessages")).isEmpty(); }));
}

} // namespace
} // namespace quorvel::testing
