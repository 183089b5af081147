#pragma once

#include <QString>
#include <QStringList>

namespace quorvel::SelfTestEntry {

// Whether the launch arguments ask for a self-test run instead of the application.
inline bool isRequested(const QStringList &arguments)
{
    return arguments.contains(QStringLiteral("--run-tests"));
}

// Runs the suite named by "--test-filter=<SuiteName>" inside this process and returns the exit
// code (0 when every case passed, 1 when one failed or no suite was named). It makes the
// application object itself, on the offscreen platform unless "--run-tests-visible" is given.
// Defined by the editor's test harness, which only the application links: the companion starts
// it without knowing the editor.
int run(int argc, char **argv);

} // namespace quorvel::SelfTestEntry
