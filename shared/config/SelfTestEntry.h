#pragma once

#include <QString>
#include <QStringList>

namespace quorvel::SelfTestEntry {

// Whether the launch arguments ask for a self-test run instead of the application.
inline bool isRequested(const QStringList &arguments)
{
    return arguments.contains(QStringLiteral("--run-tests"));
}

// A self-test runner: runs the suite named by "--test-filter=<SuiteName>" inside this process and
// returns the exit code (0 when every case passed, 1 when one failed or no suite was named). It
// makes the application object itself, on the offscreen platform unless "--run-tests-visible" is
// given.
using Runner = int (*)(int argc, char **argv);

// Makes `runner` the one run() calls. A test harness linked into the program registers itself
// while the program starts, so the program starts it without knowing whose harness it is.
void registerRunner(Runner runner);

// Runs the registered runner and returns its exit code; without one, says so on standard error
// and returns 1.
int run(int argc, char **argv);

} // namespace quorvel::SelfTestEntry
