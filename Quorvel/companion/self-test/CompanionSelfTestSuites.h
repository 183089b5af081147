#pragma once

#include "shared/config/SelfTestEntry.h"

#include <vector>

namespace quorvel::CompanionSelfTestSuites {

// The companion's suites by name, for the program's self-test entry.
SelfTestEntry::SuiteLookup table();

// One function per suite, named exactly as the suite, beside the code it drives. The build
// generates the list from the companion's lines of scripts/ci/self-test-suites.txt.
#define QUORVEL_SELF_TEST_SUITE(suite) std::vector<TestCase> suite();
#include "SelfTestSuiteList.inc"
#undef QUORVEL_SELF_TEST_SUITE

} // namespace quorvel::CompanionSelfTestSuites
