#include "platform/foundation/ForegroundActivity.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using namespace quorvel;

// A background thread of the idle class may be descheduled by a busy machine at any point of its
// check whether it may go on, for as long as the cores stay busy; a Play or Pause that claims or
// releases meanwhile must not wait for it. The check held here stands for such a thread.
TEST(ForegroundActivity, APlayOrPauseNeverWaitsForABackgroundThreadsCheck)
{
    std::optional<ForegroundActivity::Claim> playing;
    playing.emplace();
    std::atomic<bool> checking{false}, claimed{false}, sawClaim{false};
    std::thread background([&] {
        ForegroundActivity::waitWhileActive([&] {
            checking = true;
            // Held until the claims below are made, or long past any load, so that a claim that
            // waits for the check shows as one the check never saw.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!claimed && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            sawClaim = claimed.load();
            return true;
        });
    });
    while (!checking)
        std::this_thread::yield();
    {
        const ForegroundActivity::Claim next; // Play again
        playing.reset();                     // the first play's pause
        EXPECT_TRUE(ForegroundActivity::isActive());
    }
    claimed = true;
    background.join();
    EXPECT_TRUE(sawClaim) << "a claim waited for a background thread's check";
    EXPECT_FALSE(ForegroundActivity::isActive());
}

// A waiter wakes when the last claim goes, and leaves at once when nothing is claimed.
TEST(ForegroundActivity, WaitersGoOnWhenTheLastClaimGoes)
{
    ForegroundActivity::waitWhileActive({});
    auto playing = std::make_optional<ForegroundActivity::Claim>();
    std::atomic<bool> done{false};
    std::thread background([&] {
        ForegroundActivity::waitWhileActive({});
        done = true;
    });
    EXPECT_FALSE(done);
    playing.reset();
    background.join();
    EXPECT_TRUE(done);
}
