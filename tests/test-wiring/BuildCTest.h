#pragma once

#include "platform/process/ChildProcess.h"
#include "tests/testkit/TestEnvironment.h"

#include <optional>

namespace quorvel::testing {

// The ctest of this build (generated from CTestCommand.cpp.in).
QString ctestCommand();

// Runs the build's ctest with `arguments` from `scratch`, a folder that names the build as its one
// subfolder, so that ctest writes its log there, not beside the log of the CTest run that may be
// running this test. What it printed, or nullopt when it did not end within a few minutes.
inline std::optional<ChildProcess::Output> runBuildCTest(const ScratchDir &scratch, const QStringList &arguments,
                                                         const QProcessEnvironment &environment)
{
    QFile testFile(scratch.filePath(QStringLiteral("CTestTestfile.cmake")));
    if (!testFile.open(QIODevice::WriteOnly))
        return std::nullopt;
    testFile.write("subdirs([==[" + binaryDir().toUtf8() + "]==])\n");
    testFile.close();
    auto child = ChildProcess::spawn({.program = ctestCommand(),
                                      .arguments = QStringList{QStringLiteral("--test-dir"), scratch.path()} + arguments,
                                      .environment = environment});
    auto output = child->communicate({}, ChildProcess::Clock::now() + std::chrono::minutes(4));
    if (output.timedOut) {
        child->terminateTree(std::chrono::seconds(2));
        return std::nullopt;
    }
    (void)child->waitForExit();
    return output;
}

} // namespace quorvel::testing
