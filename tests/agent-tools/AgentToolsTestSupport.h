#pragma once

#include "tests/testkit/TestEnvironment.h"

#include "platform/process/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvel::testing {

// The application's resources folder of this build, where the tools are copied.
inline QString builtResources()
{
    return binaryDir() + QStringLiteral("/Quorvel.app/Contents/Resources");
}

inline QString nodeProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("node"));
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

struct NodeRun {
    int status = -1;
    QByteArray output;
    QByteArray errors;

    nlohmann::json json() const { return nlohmann::json::parse(output.toStdString(), nullptr, false); }
};

// Runs a Node.js program (a tool script, or "-e" code) as a child process, at most two minutes.
inline NodeRun runNode(const QStringList &arguments, const QProcessEnvironment &environment, const QString &folder = {})
{
    auto child = ChildProcess::spawn({.program = nodeProgram(), .arguments = arguments, .environment = environment,
                                      .workingDirectory = folder});
    const auto output = child->communicate({}, ChildProcess::Clock::now() + std::chrono::minutes(2));
    const auto status = child->waitForExit(std::chrono::seconds(10));
    return {status && status->isExit() ? status->code : -1, output.standardOutput, output.standardError};
}

} // namespace quorvel::testing
