#include "platform/foundation/ThreadPriority.h"
#include "platform/imagefilters/RowStripes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

using namespace quorvel;

namespace {

int niceOfThisThread()
{
    return ::getpriority(PRIO_PROCESS, id_t(::gettid()));
}

// Runs a loop of stripes on the calling thread and gives the nice values of the other threads
// that took a stripe. The first stripe waits (bounded) until another thread has taken one, so
// that the loop is shared whatever the machine's load.
std::set<int> nicesOfTheHelpers()
{
    std::mutex lock;
    std::condition_variable joined;
    std::set<int> helpers;
    const std::thread::id caller = std::this_thread::get_id();
    imagefilters::forEachRowStripe(32 * 8, [&](int begin, int) {
        std::unique_lock guard(lock);
        if (std::this_thread::get_id() != caller) {
            helpers.insert(niceOfThisThread());
            joined.notify_all();
        } else if (begin == 0) {
            joined.wait_for(guard, std::chrono::seconds(20), [&] { return !helpers.empty(); });
        }
    });
    return helpers;
}

} // namespace

// The helpers' threads take the nice value of whoever starts them and keep it: a still's filter
// at the default priority had its stripes done at a utility thread's once one had run a loop
// first, and a utility loop may not take helpers above its own priority either.
TEST(RowStripes, HelpersWorkAtTheCallersPriorityWhoeverRanALoopFirst)
{
    imagefilters::setRowStripeHands(4);
    const int processNice = niceOfThisThread();
    const int lowered = std::min(19, processNice + 15);
    for (int round = 0; round < 2; ++round) {
        std::set<int> utility;
        std::thread([&] {
            lowerCurrentThreadPriority(15);
            utility = nicesOfTheHelpers();
        }).join();
        const std::set<int> user = nicesOfTheHelpers();
        EXPECT_EQ(utility, std::set<int>{lowered}) << "round " << round;
        EXPECT_EQ(user, std::set<int>{processNice}) << "round " << round;
    }
    imagefilters::setRowStripeHands(0);
}
