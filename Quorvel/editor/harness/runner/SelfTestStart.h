#pragma once

#include "Quorvel/editor/harness/runner/TestRunner.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace quorvel::SelfTestStart {

// Runs the suite named by "--test-filter=<SuiteName>" among those `casesOf` finds, inside this
// process, and returns the exit code: 0 when every case passed, 1 when one failed or no filter was
// given, 2 (naming the filter on standard error, running nothing) when the filter names no suite.
// It makes the application object itself, on the offscreen platform unless "--run-tests-visible"
// is given.
int run(int argc, char **argv, const SelfTestEntry::SuiteLookup &casesOf);

} // namespace quorvel::SelfTestStart
