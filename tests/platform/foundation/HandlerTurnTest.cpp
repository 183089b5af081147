#include "platform/foundation/HandlerTurn.h"
#include "platform/foundation/OneShot.h"
#include "platform/foundation/ThreadHop.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include <thread>

using namespace quorvel;

namespace {

// Waits for the value and notes when its frame goes on.
QCoro::Task<> noteWhenSettled(OneShot<int> value, QStringList &order)
{
    QCoro::Task<int> waiting = value.wait();
    const int got = co_await std::move(waiting);
    order.append(QStringLiteral("resumed with %1").arg(got));
}

} // namespace

TEST(HandlerTurn, WorkPostedDuringTheTurnRunsAsItEndsAfterWhatTheLoopHadQueued)
{
    QCoreApplication::processEvents();
    QStringList order;
    const ThreadHop here = ThreadHop::current();
    OneShot<int> reply;
    QCoro::Task<> waiter = noteWhenSettled(reply, order);
    here.post([&] { order.append(QStringLiteral("queued before")); });
    {
        const HandlerTurn turn;
        here.post([&] { order.append(QStringLiteral("first")); });
        reply.resume(7);
        here.post([&] { order.append(QStringLiteral("second")); });
        order.append(QStringLiteral("handler"));
        // Nothing runs inside the frames that posted it.
        EXPECT_EQ(order, QStringList{"handler"});
    }
    EXPECT_EQ(order, (QStringList{"handler", "queued before", "first", "resumed with 7", "second"}));
    EXPECT_TRUE(waiter.isReady());
}

TEST(HandlerTurn, KeepsOnlyWhatThisThreadPostsDuringTheTurn)
{
    QCoreApplication::processEvents();
    QStringList order;
    const ThreadHop here = ThreadHop::current();
    {
        // Another thread's post goes to the loop, as ever.
        const HandlerTurn turn;
        std::thread([&] { here.post([&] { order.append(QStringLiteral("from another thread")); }); }).join();
    }
    EXPECT_TRUE(order.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(order, QStringList{"from another thread"});

    order.clear();
    {
        // What the kept work posts once the turn is over goes to the loop too: a coroutine that
        // keeps posting itself cannot hold the thread in one turn.
        const HandlerTurn turn;
        here.post([&] {
            order.append(QStringLiteral("kept"));
            here.post([&] { order.append(QStringLiteral("next turn")); });
        });
    }
    EXPECT_EQ(order, QStringList{"kept"});
    QCoreApplication::processEvents();
    EXPECT_EQ(order, (QStringList{"kept", "next turn"}));
}

TEST(HandlerTurn, ANestedTurnRunsWhatTheOuterKeptAsANestedLoopWould)
{
    QCoreApplication::processEvents();
    QStringList order;
    const ThreadHop here = ThreadHop::current();
    {
        const HandlerTurn outer;
        here.post([&] { order.append(QStringLiteral("outer's")); });
        {
            const HandlerTurn inner;
            here.post([&] { order.append(QStringLiteral("inner's")); });
        }
        EXPECT_EQ(order, (QStringList{"outer's", "inner's"}));
        here.post([&] { order.append(QStringLiteral("outer's last")); });
    }
    EXPECT_EQ(order, (QStringList{"outer's", "inner's", "outer's last"}));
}
