/*
 * Runs a single-shot timer through five scenarios on a hand-driven clock. Each row starts a 60 ms
 * timer, advances 30 ms, applies one action and then counts timeouts at 60 ms and 90 ms. Advancing
 * the clock only queues a timeout, and processEvents() on the owner's thread delivers it, so the
 * two steps are checked separately.
 */
#include "platform/foundation/ClockSingleShot.h"
#include "platform/foundation/ManualClock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

using namespace quorvel;
using namespace std::chrono_literals;

TEST(ClockSingleShot, FiresOnceOnTheOwnersThreadWhenItsClockReachesItsLatestStart)
{
    enum class Then { nothing, restartAt30, stop, ownerGoes, timerGoes };
    struct Row {
        const char *name;
        Then then;
        // Timeouts after 60 ms on the clock, then after 90 ms.
        int firedAt60;
        int firedAt90;
    };
    const Row rows[] = {
        {"left alone", Then::nothing, 1, 1},
        {"started again after 30 ms", Then::restartAt30, 0, 1},
        {"stopped", Then::stop, 0, 0},
        {"its owner gone", Then::ownerGoes, 0, 0},
        {"itself gone", Then::timerGoes, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto clock = std::make_shared<ManualClock>();
        auto owner = std::make_unique<QObject>();
        int fired = 0;
        auto timer = std::make_unique<ClockSingleShot>(owner.get(), [&] { ++fired; }, clock);
        timer->start(60ms);
        EXPECT_TRUE(timer->isActive());
        clock->advance(30ms);
        switch (row.then) {
        case Then::nothing:
            break;
        case Then::restartAt30:
            // Restarting replaces the earlier start: the timeout moves from 60 ms to 30 + 60 = 90
            // ms, and nothing fires at 60 ms.
            timer->start(60ms);
            break;
        case Then::stop:
            timer->stop();
            break;
        case Then::ownerGoes:
            owner.reset();
            break;
        case Then::timerGoes:
            timer.reset();
            break;
        }
        clock->advance(29ms);
        QCoreApplication::processEvents();
        EXPECT_EQ(fired, 0) << "before its time";
        // The clock now stands at 30 + 29 + 1 = 60 ms, exactly the first due time.
        clock->advance(1ms);
        // The clock's callback queues the timeout to the owner's thread; it runs there.
        EXPECT_EQ(fired, 0) << "inside the clock's callback";
        QCoreApplication::processEvents();
        EXPECT_EQ(fired, row.firedAt60);
        clock->advance(30ms);
        QCoreApplication::processEvents();
        EXPECT_EQ(fired, row.firedAt90);
        // The pointer is null only in the row that destroyed the timer. With the owner gone the
        // timer object still exists and must report itself inactive.
        if (timer) {
            EXPECT_FALSE(timer->isActive());
        }
        clock->advance(1s);
        QCoreApplication::processEvents();
        EXPECT_EQ(fired, row.firedAt90) << "a single shot";
    }
}
