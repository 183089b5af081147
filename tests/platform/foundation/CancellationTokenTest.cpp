/*
 * Checks a cancellation token whose copies share one state. The first cancel() wins and runs the
 * registered callbacks once; a callback registered after that runs immediately. Callbacks can be
 * withdrawn by id or by a scoped registration. Withdrawing one that is already running blocks
 * until it has finished, so the caller may then free what it captured.
 */
#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/CancelledError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace quorvel;

TEST(CancellationToken, CallbacksRunExactlyOnceUnderRacingCancels)
{
    CancellationToken token;
    std::atomic<int> calls{0};
    for (int i = 0; i < 10; ++i)
        token.onCancel([&] { ++calls; });
    std::atomic<int> cancellers{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&, copy = token]() mutable { cancellers += copy.cancel(); });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(calls.load(), 10);
    EXPECT_EQ(cancellers.load(), 1);
    EXPECT_TRUE(token.isCancelled());
    EXPECT_FALSE(token.cancel());
    EXPECT_EQ(calls.load(), 10);
}

TEST(CancellationToken, RegistrationAfterCancelRunsAtOnce)
{
    CancellationToken token;
    token.cancel();
    int calls = 0;
    // The callback runs inside onCancel(), so nothing stays registered and the id is 0, which
    // unregister() then refuses.
    EXPECT_EQ(token.onCancel([&] { ++calls; }), 0u);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(token.unregister(0));
}

TEST(CancellationToken, UnregisteredCallbackNeverRuns)
{
    CancellationToken token;
    int kept = 0, removed = 0;
    token.onCancel([&] { ++kept; });
    const auto registration = token.onCancel([&] { ++removed; });
    EXPECT_TRUE(token.unregister(registration));
    EXPECT_FALSE(token.unregister(registration));
    {
        CancellationRegistration scoped(token, [&] { ++removed; });
    }
    token.cancel();
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(removed, 0);
}

TEST(CancellationToken, UnregisterWaitsForACallbackRunningElsewhere)
{
    CancellationToken token;
    std::atomic<bool> entered{false}, release{false}, finished{false};
    const auto registration = token.onCancel([&] {
        entered = true;
        while (!release.load()) {}
        finished = true;
    });
    std::thread canceller([&] { token.cancel(); });
    // Without this wait, unregister() could remove the callback before it started and return true.
    // A separate thread releases it because this one is about to block.
    while (!entered.load()) {}
    std::thread releaser([&] { release = true; });
    EXPECT_FALSE(token.unregister(registration));
    EXPECT_TRUE(finished.load());
    canceller.join();
    releaser.join();
}

TEST(CancellationToken, ThrowIfCancelledThrowsTheOneCancelledError)
{
    CancellationToken token;
    EXPECT_NO_THROW(token.throwIfCancelled());
    token.cancel();
    try {
        token.throwIfCancelled();
        FAIL() << "not thrown";
    } catch (const CancelledError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("The operation was cancelled."));
    }
}
