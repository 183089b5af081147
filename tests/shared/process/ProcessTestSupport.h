#pragma once

#include "tests/testkit/TestEnvironment.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>

namespace quorvel::testing {

// Turns the test thread's event loop until `condition` holds, bounded (never a fixed sleep).
inline bool pumpUntil(const std::function<bool()> &condition,
                      std::chrono::milliseconds bound = std::chrono::seconds(20))
{
    return processEventsUntil(condition, bound);
}

// Lets queued resumptions run, so a test can check that something did NOT happen.
inline void pumpPending()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

} // namespace quorvel::testing
