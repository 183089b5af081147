/*
 * Lets a test stand in for an agent's terminal: the helpers lay out a workspace, build a process
 * environment and run a tool script under Node.js. Tools have to be deployed before a run, because
 * the runner looks scripts up in the workspace's own ".quorvel/tools" folder. The child is waited
 * for on a second thread while the calling thread processes events, so Qt objects living on the
 * calling thread can answer it. A run comes back as an exit status and two raw streams, and the
 * JSON in them is parsed only on request.
 */
#pragma once

#include "tests/testkit/TestEnvironment.h"

#include "platform/process/ChildProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <future>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvel::testing {

inline QString builtResources()
{
    return binaryDir() + QStringLiteral("/Quorvel.app/Contents/Resources");
}

// A failed open is a fatal failure, but it returns only from this helper; the calling test runs
// on.
inline void writeWorkspaceBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// The build's command-line tools copied into a workspace's ".quorvel/tools", as the terminal
// preparation deploys them.
inline void deployCommandLineTools(const QString &workspace)
{
    // Without the subdirectories flag only the files directly in the folder are visited, so the
    // copies lie flat in the target.
    QDirIterator files(builtResources() + QStringLiteral("/TerminalModeTools"), QDir::Files);
    while (files.hasNext()) {
        const QString source = files.next();
        const QString target = workspace + QStringLiteral("/.quorvel/tools/") + files.fileName();
        QDir().mkpath(QFileInfo(target).path());
        // QFile::copy does not overwrite, so deploying twice into one workspace fails here.
        ASSERT_TRUE(QFile::copy(source, target)) << target.toStdString();
    }
}

struct ToolRun {
    // Stays -1 when the process did not end by a normal exit, which keeps such a run apart from an
    // ordinary exit code.
    int status = -1;
    QByteArray output;
    QByteArray errors;

    // Parses without exceptions: output that is not JSON gives a discarded value, for which
    // is_object() is false.
    nlohmann::json json() const { return nlohmann::json::parse(output.toStdString(), nullptr, false); }
    QString error() const
    {
        // Empty when the output is no JSON object or has no "error"; a present "error" has to be a
        // string.
        const nlohmann::json object = json();
        return object.is_object() && object.contains("error") ? QString::fromStdString(object["error"].get<std::string>()) : QString();
    }
};

// A terminal agent's environment: the tools' CLI of this build and no tool API address of its own.
inline QProcessEnvironment toolEnvironment()
{
    // Starting from the system's variables keeps PATH and the like. Values inherited from the
    // shell that runs the tests are then dropped, or they could point the tool at another editor
    // or workspace.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QUORVEL_LOCAL_API", "QUORVEL_LOCAL_SECRET", "QUORVEL_RUNTIME_CONFIG_PATH", "QUORVEL_WORKSPACE_PATH",
                             "QUORVEL_PROJECT_DIR", "QUORVEL_APP_RESOURCES_DIR", "QUORVEL_DRAFT_SESSION_ID"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("QUORVEL_CLI"), builtResources() + QStringLiteral("/QuorvelCLI/quorvel"));
    return env;
}

// Runs a deployed tool with Node.js while this thread turns the event loop, as the editor's main
// thread does while an agent's command waits for its answer.
inline ToolRun runWorkspaceTool(const QString &workspace, const QString &script, const QStringList &arguments,
                                const QProcessEnvironment &env)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("node"));
    // Captures by value, so the second thread works on its own copies.
    auto running = std::async(std::launch::async, [=] {
        auto child = ChildProcess::spawn({.program = program,
                                          .arguments = QStringList{workspace + QStringLiteral("/.quorvel/tools/") + script} + arguments,
                                          .environment = env,
                                          .workingDirectory = workspace});
        const auto output = child->communicate({}, ChildProcess::Clock::now() + std::chrono::minutes(5));
        const auto status = child->waitForExit(std::chrono::seconds(10));
        return ToolRun{status && status->isExit() ? status->code : -1, output.standardOutput, output.standardError};
    });
    // The child has 5 minutes for its output and 10 seconds to exit, 310 seconds together, which
    // fits into the 400 allowed here. If this wait did run out, get() below would block without
    // turning the event loop.
    processEventsUntil([&] { return running.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, std::chrono::seconds(400));
    return running.get();
}

} // namespace quorvel::testing
