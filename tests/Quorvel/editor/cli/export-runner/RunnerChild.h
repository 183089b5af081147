#pragma once

// export_to_video_impl run from outside, as its callers run it: a child process with its
// standard output and standard error captured and the application log it wrote read back.

#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

namespace quorvel::testing {

struct RunnerChildRun {
    QStringList arguments;
    QString workingFolder;                // the scratch folder when empty
    QMap<QString, QString> environment;   // laid over the test's own
    QStringList unset;                    // removed from it, beside the display's
    int timeoutMilliseconds = 600000;
};

struct RunnerChild {
    int status = -1; // -1 when it did not exit normally
    QByteArray standardOutput;
    QByteArray standardError;
    QString log; // the application log of the run, whole
};

// The run's application log lives in `scratch`'s "data" folder (emptied first) and its private
// folders below "tmp", with no display to draw on.
inline RunnerChild runRunnerChild(const ScratchDir &scratch, const RunnerChildRun &run)
{
    const QString data = scratch.filePath("data");
    QDir(data).removeRecursively();
    QDir().mkpath(scratch.filePath("tmp"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", data);
    environment.insert("TMPDIR", scratch.filePath("tmp"));
    for (const QString &name : QStringList{"DISPLAY", "WAYLAND_DISPLAY"} + run.unset)
        environment.remove(name);
    for (auto it = run.environment.cbegin(); it != run.environment.cend(); ++it)
        environment.insert(it.key(), it.value());
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(run.workingFolder.isEmpty() ? scratch.path() : run.workingFolder);
    process.start(binaryDir() + "/Quorvel.app/Contents/Resources/export_to_video_impl", run.arguments);
    EXPECT_TRUE(process.waitForFinished(run.timeoutMilliseconds));
    RunnerChild child;
    child.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    child.standardOutput = process.readAllStandardOutput();
    child.standardError = process.readAllStandardError();
    QFile log(data + "/Quorvel/logs/quorvel.log");
    if (log.open(QIODevice::ReadOnly))
        child.log = QString::fromUtf8(log.readAll());
    return child;
}

} // namespace quorvel::testing
