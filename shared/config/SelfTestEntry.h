#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel {

// One named asynchronous case of a suite: it passes by returning and fails by throwing.
struct TestCase {
    QString name;
    std::function<QCoro::Task<>()> runner;
};

namespace SelfTestEntry {

// Whether the launch arguments ask for a self-test run instead of the application.
inline bool isRequested(const QStringList &arguments)
{
    return arguments.contains(QStringLiteral("--run-tests"));
}

// The cases of the suite named `suiteName`, in run order; none when no suite has that name.
using SuiteLookup = std::function<std::optional<std::vector<TestCase>>(const QString &suiteName)>;
// A suite: the function, named as the suite, that makes its cases.
using Suite = std::vector<TestCase> (*)();

// A lookup over a table of named suites, such as a part of the program generates from
// scripts/ci/self-test-suites.txt.
SuiteLookup lookupAmong(std::vector<std::pair<QString, Suite>> suites);

// A self-test runner: runs the suite named by "--test-filter=<SuiteName>" among the registered
// suites (casesOf()) inside this process and returns the exit code (0 when every case passed, 1
// when one failed or no suite was named, 2 when the name is no registered suite). It makes the
// application object itself, on the offscreen platform unless "--run-tests-visible" is given.
using Runner = int (*)(int argc, char **argv);

// Makes `runner` the one run() calls. A test harness linked into the program registers itself
// while the program starts, so the program starts it without knowing whose harness it is.
void registerRunner(Runner runner);

// Adds the suites of one part of the program, which registers them while the program starts;
// each part hosts the suites of its own code, and they meet here.
void registerSuites(SuiteLookup suites);

// The cases of the named suite among every registered part's suites.
std::optional<std::vector<TestCase>> casesOf(const QString &suiteName);

// Runs the registered runner and returns its exit code; without one, says so on standard error
// and returns 1.
int run(int argc, char **argv);

} // namespace SelfTestEntry

} // namespace quorvel
