#include "shared/process/LoggingService.h"

#include <gtest/gtest.h>

namespace {

// The log writer runs on a thread of its own: let it finish before the process tears down.
class LogDrainEnvironment : public ::testing::Environment {
public:
    void TearDown() override { quorvel::LoggingService::drain(); }
};

[[maybe_unused]] ::testing::Environment *const logDrain = ::testing::AddGlobalTestEnvironment(new LogDrainEnvironment);

} // namespace
