/*
 * Checks that the ring drops its oldest lines once full, also when two threads append at the same
 * time.
 */
#include "shared/agents/BoundedLineRing.h"

#include <gtest/gtest.h>

#include <thread>

using namespace quorvel;

TEST(BoundedLineRing, KeepsTheNewestLinesInOrder)
{
    BoundedLineRing ring(12);
    for (int i = 1; i <= 13; ++i)
        ring.append(QString::number(i));
    QStringList expected;
    for (int i = 2; i <= 13; ++i)
        expected.append(QString::number(i));
    EXPECT_EQ(ring.lines(), expected);

    // With a capacity of zero an appended line is simply dropped.
    BoundedLineRing none(0);
    none.append("x");
    EXPECT_TRUE(none.lines().isEmpty());
}

TEST(BoundedLineRing, ConcurrentAppendsKeepTheLimit)
{
    BoundedLineRing ring(24);
    auto writer = [&] {
        for (int i = 0; i < 2000; ++i)
            ring.append(QStringLiteral("line"));
    };
    std::thread a(writer), b(writer);
    a.join();
    b.join();
    EXPECT_EQ(ring.lines().size(), 24);
    // 24 lines have 23 separators between them.
    EXPECT_EQ(ring.joined().count(QStringLiteral(" | ")), 23);
}
