#include "platform/foundation/SingleFlight.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quorvel {
namespace {

TEST(SingleFlightTest, ARunThatThrowsGivesItsErrorAndTheNextCallRunsAgain)
{
    SingleFlight<int> flight;
    EXPECT_THROW(flight.run([]() -> int { throw std::runtime_error("no libraries"); }), std::runtime_error);
    // A failed run leaves nothing behind: the next call runs afresh instead of finding a broken
    // promise for ever.
    EXPECT_EQ(flight.run([] { return 3; }), 3);
}

} // namespace
} // namespace quorvel
