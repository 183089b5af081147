/*
 * Checks that total upload progress weighs its three steps 0.1, 0.6 and 0.3 after clamping them to
 * 0..1.
 */
#include "Quorvel/editor/services/progress/UploadProgressAggregator.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(UploadProgressAggregatorTest, WeighsClampedStages)
{
    const UploadProgressAggregator aggregator;
    struct Case {
        double step1, step2, step3, expected;
    };
    // In the last case -0.5 counts as 0 and 2 as 1: 0 + 0.6 + 0.15 = 0.75.
    for (const Case c : {Case{0, 0, 0, 0}, Case{1, 0, 0, 0.1}, Case{1, 1, 0, 0.7}, Case{1, 1, 1, 1}, Case{1, 0.5, 0, 0.4},
                         Case{-0.5, 2, 0.5, 0.75}}) {
        SCOPED_TRACE(c.expected);
        EXPECT_NEAR(aggregator.weightedProgress(c.step1, c.step2, c.step3), c.expected, 1e-12);
    }
}

} // namespace
} // namespace quorvel
