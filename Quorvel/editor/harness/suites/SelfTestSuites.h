#pragma once

#include "Quorvel/editor/harness/runner/TestRunner.h"

#include <QString>

#include <optional>
#include <vector>

namespace quorvel::SelfTestSuites {

// The editor's suites by name, for the program's self-test entry.
SelfTestEntry::SuiteLookup table();

// One function per suite, named exactly as the suite, kept beside the doubles it drives. The
// build generates the list from the editor's lines of scripts/ci/self-test-suites.txt, so the
// table of suites, the isolation script and the CTest tests read one list.
#define QUORVEL_SELF_TEST_SUITE(suite) std::vector<TestCase> suite();
#include "SelfTestSuiteList.inc"
#undef QUORVEL_SELF_TEST_SUITE

} // namespace quorvel::SelfTestSuites
