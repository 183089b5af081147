/*
 * Checks that tear-down actions run in reverse order of registration and that a new context starts
 * without any. Both cases reach the context through static calls, so it is shared state and each
 * case begins a fresh one itself.
 */
#include "Quorvel/editor/harness/runner/TestContext.h"

#include <QCoroTask>

#include <gtest/gtest.h>

using namespace quorvel;

TEST(TestContextTest, TearDownRunsLastRegisteredFirstAndDiscardsActionsAddedMeanwhile)
{
    TestContext::beginFreshContext();
    std::vector<QString> order;
    TestContext::current().addTearDown([&order]() -> QCoro::Task<> {
        order.push_back("A");
        co_return;
    });
    TestContext::current().addTearDown([&order]() -> QCoro::Task<> {
        order.push_back("B");
        // Registered while the run is under way: it neither runs nor stays listed, so the second
        // run leaves `order` at two entries.
        TestContext::current().addTearDown([&order]() -> QCoro::Task<> {
            order.push_back("registered by B");
            co_return;
        });
        co_return;
    });

    QCoro::waitFor(TestContext::runTearDownActions());

    EXPECT_EQ(order, (std::vector<QString>{"B", "A"}));
    EXPECT_TRUE(TestContext::current().tearDownActions.empty());
    QCoro::waitFor(TestContext::runTearDownActions());
    EXPECT_EQ(order.size(), 2u);
}

TEST(TestContextTest, AFreshContextReplacesTheCurrentOne)
{
    TestContext::current().addTearDown([]() -> QCoro::Task<> { co_return; });
    TestContext::beginFreshContext();
    EXPECT_TRUE(TestContext::current().tearDownActions.empty());
}
