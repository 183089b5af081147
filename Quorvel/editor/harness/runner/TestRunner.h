#pragma once

#include "shared/config/SelfTestEntry.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel {

// The totals of a run; passed + failed is the number of cases run.
struct TestResults {
    qint64 passed = 0;
    qint64 failed = 0;
    // Each failed case's name and the error it threw, in run order.
    std::vector<std::pair<QString, QString>> failures;
};

// Runs one suite inside the application, one case at a time on the main thread, and ends the
// application with exit code 1 when a case failed (or no suite was named), else 0. The summary
// and the failures go to standard output, the banner and the progress to the application log.
// There is no deadline per case: a hung case keeps the run waiting, and whatever started the
// process ends it (scripts/ci/run_tests_isolated.sh gives every suite a timeout).
class TestRunner : public QObject {
    Q_OBJECT
public:
    TestRunner(std::optional<QString> testFilter, std::vector<TestCase> tests, QObject *parent = nullptr);

    bool isRunning() const { return m_isRunning; }
    QString output() const { return m_output; }
    const std::optional<TestResults> &results() const { return m_results; }
    const std::vector<TestCase> &tests() const { return m_tests; }
    const std::optional<QString> &testFilter() const { return m_testFilter; }

    // Runs the suite and asks the application to end with the run's exit code, which it also
    // returns (for a caller that drives its own event loop).
    QCoro::Task<int> runTests();

signals:
    void finished(int exitCode);

private:
    QCoro::Task<> settle();
    void writeSummary(const TestResults &results) const;

    bool m_isRunning = true;
    QString m_output;
    std::optional<TestResults> m_results;
    std::vector<TestCase> m_tests;
    std::optional<QString> m_testFilter;
};

} // namespace quorvel
