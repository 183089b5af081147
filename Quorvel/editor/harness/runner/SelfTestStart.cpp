#include "Quorvel/editor/harness/runner/SelfTestStart.h"

#include "Quorvel/editor/harness/runner/TestRunner.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/ui-kit/Theme.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace quorvel::SelfTestStart {

namespace {

// The exit code of a run whose filter names no suite; 1 stays a failed or unnamed run.
constexpr int unknownSuiteExitCode = 2;

// The text after the first "--test-filter="; an empty text is a given filter.
std::optional<QString> testFilterAmong(const QStringList &arguments)
{
    const QString flag = QStringLiteral("--test-filter=");
    for (const QString &argument : arguments) {
        if (argument.startsWith(flag))
            return argument.mid(flag.size());
    }
    return std::nullopt;
}

} // namespace

int run(int argc, char **argv, const SelfTestEntry::SuiteLookup &casesOf)
{
    const QStringList arguments = LaunchEnvironment::arguments();
    if (!arguments.contains(QStringLiteral("--run-tests-visible")))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    Theme::useDarkAppearance(application); // the suites see the page as the application shows it
    // The suites open and close windows of their own; the run alone decides when the process
    // ends and with which code, not the last of those windows going away.
    QApplication::setQuitOnLastWindowClosed(false);
    const std::optional<QString> filter = testFilterAmong(arguments);
    std::optional<std::vector<TestCase>> cases;
    if (filter) {
        // A name that is no suite is a mistake of whoever started the run, not an empty pass.
        cases = casesOf(*filter);
        if (!cases) {
            std::fprintf(stderr, "No self-test suite is named \"%s\"\n", filter->toUtf8().constData());
            return unknownSuiteExitCode;
        }
    }
    TestRunner runner(filter, cases.value_or(std::vector<TestCase>{}));
    // Started inside the event loop, so the run's request to end it is seen.
    std::optional<QCoro::Task<int>> running;
    QTimer::singleShot(0, &runner, [&] { running.emplace(runner.runTests()); });
    return application.exec();
}

} // namespace quorvel::SelfTestStart
