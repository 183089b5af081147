#pragma once

#include "platform/foundation/ManualClock.h"

#include <QCoreApplication>

#include <chrono>
#include <memory>

namespace quorvel::testing {

// The clock the progress models sleep on. Each step moves it on and lets the woken task run,
// as the main thread's event loop would.
class ProgressClock {
public:
    void advance(std::chrono::milliseconds by)
    {
        clock->advance(by);
        QCoreApplication::processEvents();
    }
    void advance(std::chrono::milliseconds by, int times)
    {
        for (int i = 0; i < times; ++i)
            advance(by);
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

} // namespace quorvel::testing
