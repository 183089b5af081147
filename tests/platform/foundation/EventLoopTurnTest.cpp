#include "platform/foundation/CancelledError.h"
#include "platform/foundation/EventLoopTurn.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace quorvel;

namespace {

enum class TurnEnd { waiting, resumed, cancelled };

// Waits for the next turn and notes how the wait ended.
QCoro::Task<> noteTurn(CancellationToken token, const QObject *context, TurnEnd &end)
{
    try {
        QCoro::Task<> turn = nextEventLoopTurn(std::move(token), context);
        co_await std::move(turn);
        end = TurnEnd::resumed;
    } catch (const CancelledError &) {
        end = TurnEnd::cancelled;
    }
}

// Runs the loop until `end` has come; false after 10 s without it.
bool runUntilEnded(const TurnEnd &end)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (end == TurnEnd::waiting && elapsed.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return end != TurnEnd::waiting;
}

} // namespace

TEST(EventLoopTurn, ComesOnALaterTurnAndNeverOnceItsContextHasGone)
{
    struct Row {
        const char *name;
        bool withContext;
        bool contextGoesFirst;
        TurnEnd expected;
    };
    const Row rows[] = {
        {"no context", false, false, TurnEnd::resumed},
        {"a context that stays", true, false, TurnEnd::resumed},
        {"a context gone before the turn", true, true, TurnEnd::waiting},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto context = std::make_unique<QObject>();
        CancellationToken token;
        TurnEnd end = TurnEnd::waiting;
        QCoro::Task<> waiter = noteTurn(token, row.withContext ? context.get() : nullptr, end);
        EXPECT_EQ(end, TurnEnd::waiting) << "the turn came inside the call that asked for it";
        if (row.contextGoesFirst)
            context.reset();
        if (row.expected == TurnEnd::resumed) {
            ASSERT_TRUE(runUntilEnded(end));
            EXPECT_EQ(end, TurnEnd::resumed);
            continue;
        }
        // A turn asked for later comes after this one would have.
        TurnEnd later = TurnEnd::waiting;
        QCoro::Task<> laterWaiter = noteTurn({}, nullptr, later);
        ASSERT_TRUE(runUntilEnded(later));
        EXPECT_EQ(end, TurnEnd::waiting);
        // A wait whose turn never comes still ends with its token.
        token.cancel();
        ASSERT_TRUE(runUntilEnded(end));
        EXPECT_EQ(end, TurnEnd::cancelled);
    }
}
