// How the chat view's message list scrolls as a user meets it: where a thread opens, the
// scroll-to-latest button's glide to the end, and the button's place and shadow, drawn offscreen
// over a real chat store bound to an in-memory project.

#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/services/chat-store/ChatViewStates.h"
#include "Quorvel/editor/ui/chat-view/ChatContentView.h"
#include "Quorvel/editor/ui/chat-view/ChatStreamAreaView.h"
#include "shared/config/StandardDefaults.h"
#include "tests/Quorvel/editor/services/chat-store/ChatStoreTestDoubles.h"
#include "tests/Quorvel/editor/ui/chat-view/ChatContentViewFixture.h"
#include "tests/Quorvel/editor/ui/chat-view/ChatViewTestSupport.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/TestEnvironment.h"

#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvel::testing::streamScroll {
using namespace quorvel::testing;
namespace {

ChatMessageModel chatMessage(ChatRoleModel role, const QString &text)
{
    return ChatMessageModel{QUuid::createUuid(), role, text, QDateTime::currentDateTimeUtc(), ChatInterruptionStatus::healthy};
}

class ChatStreamScrollTest : public ChatContentViewFixture {
protected:
    // These tests move the pointer onto the button.
    ScopedPointerPosition pointer;
};

// A thread opens at its start, as a list that is not anchored to its end does; with auto-scroll
// on it opens at its newest message.
TEST_F(ChatStreamScrollTest, AThreadOpensAtItsStartUnlessAutoScrollAnchorsItsEnd)
{
    QList<ChatMessageModel> messages;
    for (int i = 0; i < 40; ++i)
        messages.append(chatMessage(i % 2 ? ChatRoleModel::assistant : ChatRoleModel::user,
                                    QStringLiteral("Message %1: the second take, from the slate").arg(i)));
    setMessages(messages);
    for (const bool autoScroll : {false, true}) {
        SCOPED_TRACE(autoScroll ? "auto-scroll on" : "auto-scroll off");
        StandardDefaults::setBool(ChatStreamAreaView::chatAutoScrollEnabledKey, autoScroll);
        auto view = makeView();
        ASSERT_TRUE(backgroundWorkSettled());
        ChatStreamAreaView *stream = view->streamArea();
        const QScrollBar *bar = stream->scrollArea()->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 600);
        const QUuid shown = autoScroll ? messages.last().id : messages.first().id;
        ASSERT_NE(stream->bubble(shown), nullptr);
        const QRect inView = stream->scrollArea()->viewport()->rect();
        const QPoint top = stream->bubble(shown)->mapTo(stream->scrollArea()->viewport(), QPoint(0, 0));
        EXPECT_TRUE(inView.contains(top)) << top.y();
        EXPECT_EQ(bar->value(), autoScroll ? bar->maximum() : 0);
    }
    StandardDefaults::remove(ChatStreamAreaView::chatAutoScrollEnabledKey);
}

// A tap on the scroll-to-latest button glides the list to its end with the platform's default
// ease-in-out over 0.35 s instead of jumping there; the button stays away meanwhile. A desktop
// that asks for less motion gets the jump.
TEST_F(ChatStreamScrollTest, TheScrollToLatestButtonGlidesToTheEnd)
{
    for (const bool effects : {true, false}) {
        SCOPED_TRACE(effects ? "effects on" : "less motion");
        ScopedEffects scopedEffects(effects);
        SteppedClock clock;
        auto view = makeView();
        ChatStreamAreaView *stream = view->streamArea();
        QList<ChatMessageModel> messages;
        for (int i = 0; i < 40; ++i)
            messages.append(chatMessage(i % 2 ? ChatRoleModel::assistant : ChatRoleModel::user,
                                        QStringLiteral("Message %1: cut the second take after the slate").arg(i)));
        setMessages(messages);
        ASSERT_TRUE(backgroundWorkSettled());
        QScrollBar *bar = stream->scrollArea()->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 600);
        stream->setChatAutoScrollEnabled(true);
        QCoreApplication::processEvents();
        // Dragged to the top: the rows there are made at once, and the list stays where it was taken.
        bar->setValue(0);
        EXPECT_EQ(bar->value(), 0);
        ASSERT_TRUE(processEventsUntil([&] { return stream->scrollToLatestButton()->isVisible(); })) << "read far from the end";

        QTest::mouseClick(stream->scrollToLatestButton(), Qt::LeftButton);
        EXPECT_FALSE(stream->scrollToLatestButton()->isVisible());
        QCoreApplication::processEvents();
        if (!effects) {
            EXPECT_EQ(bar->value(), bar->maximum()) << "at the end at once";
            continue;
        }
        EXPECT_EQ(bar->value(), 0) << "no jump: the glide starts where the reader was";
        EXPECT_TRUE(stream->isGlidingToBottom());

        // Half way through the time, about half way down (ease-in-out is symmetric).
        clock.advance(std::chrono::milliseconds(175));
        ASSERT_TRUE(processEventsUntil([&] { return bar->value() > 0; }));
        QTest::qWait(40);
        const double share = double(bar->value()) / bar->maximum();
        EXPECT_GT(share, 0.3);
        EXPECT_LT(share, 0.7);
        EXPECT_FALSE(stream->scrollToLatestButton()->isVisible());

        clock.advance(std::chrono::milliseconds(200));
        ASSERT_TRUE(processEventsUntil([&] { return !stream->isGlidingToBottom(); }));
        QTest::qWait(40);
        EXPECT_EQ(bar->value(), bar->maximum()) << "it ends at the end";
        EXPECT_FALSE(stream->scrollToLatestButton()->isVisible()) << "near the end the button stays away";
    }
}

// The round button's face sits 12 above the list's bottom and casts a soft shadow: black, 6
// across and 2 down at rest; accent, 10 across and 4 down once hovered (eased over 0.14 s). Only
// the face takes the pointer, not the room its shadow needs.
TEST_F(ChatStreamScrollTest, TheScrollToLatestButtonSitsAboveTheEndAndCastsASoftShadow)
{
    SteppedClock clock;
    auto view = makeView();
    ChatStreamAreaView *stream = view->streamArea();
    QList<ChatMessageModel> messages;
    for (int i = 0; i < 30; ++i)
        messages.append(chatMessage(i % 2 ? ChatRoleModel::assistant : ChatRoleModel::user,
                                    QStringLiteral("Message %1: keep the wide shot").arg(i)));
    setMessages(messages);
    ASSERT_TRUE(backgroundWorkSettled());
    stream->setChatAutoScrollEnabled(true);
    QCoreApplication::processEvents();
    stream->scrollArea()->verticalScrollBar()->setValue(0);
    ChatScrollToLatestButton *button = stream->scrollToLatestButton();
    ASSERT_TRUE(processEventsUntil([&] { return button->isVisible(); }));

    const QRectF face = button->circleRect();
    EXPECT_EQ(face.width(), 34);
    EXPECT_EQ(button->mapTo(stream, face.bottomLeft().toPoint()).y(), stream->height() - 12);
    EXPECT_EQ(button->mapTo(stream, face.center().toPoint()).x(), stream->width() / 2);

    const auto drawn = [&] {
        QImage image(button->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        button->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const int x = int(face.center().x()), bottom = int(face.bottom());
    const QImage rest = drawn();
    const QColor justBelow = rest.pixelColor(x, bottom + 3), further = rest.pixelColor(x, bottom + 10);
    EXPECT_GT(justBelow.alpha(), 10) << "the shadow spreads past the face";
    EXPECT_LT(std::max({justBelow.red(), justBelow.green(), justBelow.blue()}), 40) << "black at rest";
    EXPECT_EQ(further.alpha(), 0) << "within its radius";
    EXPECT_EQ(rest.pixelColor(1, 1).alpha(), 0);

    // The pointer in the shadow's room is not over the button: no hover, no tap.
    QTest::mouseMove(button, QPoint(2, 2));
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(button->isHovered());
    EXPECT_TRUE(button->isVisible());

    QTest::mouseMove(button, face.center().toPoint());
    ASSERT_TRUE(button->isHovered());
    clock.advance(std::chrono::milliseconds(140));
    ASSERT_TRUE(processEventsUntil([&] { return button->hoverProgress() == 1; }));
    const QImage hovered = drawn();
    const QColor glow = hovered.pixelColor(x, bottom + 10);
    EXPECT_GT(glow.alpha(), 5) << "a wider, lower shadow";
    EXPECT_GT(glow.blue(), glow.red()) << "in the accent colour";
}

// The editor column's smaller button casts a light soft shadow, black at a fifth, 3 across and a
// point down: it fades out past the face below and at the sides, gone a few points out.
TEST_F(ChatStreamScrollTest, TheColumnsScrollToLatestButtonCastsALightSoftShadow)
{
    ChatScrollToLatestButton button(nullptr, true);
    const ScopedEffects reducedMotion(false); // no fade: the button is there at once
    button.setPresent(true);
    const QRectF face = button.circleRect();
    ASSERT_EQ(face.width(), 28);
    QImage drawn(button.size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    button.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    const int x = int(face.center().x()), y = int(face.center().y()), bottom = int(face.bottom());
    const QColor below = drawn.pixelColor(x, bottom + 2), side = drawn.pixelColor(int(face.left()) - 2, y + 1);
    EXPECT_GT(below.alpha(), 3) << "the shadow spreads past the face below";
    EXPECT_LT(below.alpha(), 60) << "a light one";
    EXPECT_LT(std::max({below.red(), below.green(), below.blue()}), 20) << "black";
    EXPECT_GT(side.alpha(), 3) << "and at the sides, being soft";
    EXPECT_EQ(drawn.pixelColor(x, std::min(bottom + 6, drawn.height() - 1)).alpha(), 0) << "within its radius";
    EXPECT_EQ(drawn.pixelColor(0, 0).alpha(), 0);
}

} // namespace
} // namespace quorvel::testing::streamScroll
