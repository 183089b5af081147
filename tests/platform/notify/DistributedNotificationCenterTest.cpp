/*
 * Checks that a posted name reaches only its own observer, and that resetting the handle from
 * observe ends that observer's delivery alone.
 */
#include "platform/notify/DistributedNotificationCenter.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(DistributedNotificationCenterTest, ObserversReceiveOnlyTheirNameUntilReleased)
{
    // Declared before the handles, so destroyed after them: the callbacks hold references to both
    // counters.
    int updates = 0;
    int others = 0;
    QObject context;
    auto update = DistributedNotificationCenter::observe(QStringLiteral("quorvel.test.update"), &context, [&] { ++updates; });
    auto other = DistributedNotificationCenter::observe(QStringLiteral("quorvel.test.other"), &context, [&] { ++others; });
    DistributedNotificationCenter::post(QStringLiteral("quorvel.test.update"));
    ASSERT_TRUE(testing::processEventsUntil([&] { return updates == 1; }));
    EXPECT_EQ(others, 0);

    update.reset();
    DistributedNotificationCenter::post(QStringLiteral("quorvel.test.update"));
    // Posted last, so waiting for it gives the released observer's notification time to arrive,
    // which would make updates 2.
    DistributedNotificationCenter::post(QStringLiteral("quorvel.test.other"));
    ASSERT_TRUE(testing::processEventsUntil([&] { return others == 1; }));
    EXPECT_EQ(updates, 1);
}

} // namespace
} // namespace quorvel
