// A test that is no test program (the application's self-test suites, a benchmark's start, a
// Node.js suite) runs under tests/testkit/with-scratch-tmpdir, with a temporary folder and a
// runtime folder of its own: what it and its children leave there (the sound server client's
// folder, Qt's runtime files, a tool's scratch) never stays in the folders of the one who runs the
// tests.

#include "platform/process/ChildProcess.h"
#include "tests/testkit/FolderListing.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace quorvel;

TEST(ScratchFoldersTest, ATestThatIsNoTestProgramLeavesTheCallersTemporaryAndRuntimeFoldersAsItFoundThem)
{
    const QString source = quorvel::testing::sourceDir();
    const struct {
        const char *name;
        QStringList command;
    } cases[] = {
        // Its editor asks the sound server for the default output.
        {"a self-test suite of the application",
         {source + QStringLiteral("/scripts/ci/run_tests_isolated.sh"), QStringLiteral("AssetPickerModalActionDiagnosticsTests")}},
        {"a command that writes in both folders",
         {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
          QStringLiteral("mkdir \"$XDG_RUNTIME_DIR/pulse\" && echo left > \"$TMPDIR/left.txt\"")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const quorvel::testing::ScratchDir scratch;
        const QString home = scratch.filePath(QStringLiteral("home"));
        const QString temporary = scratch.filePath(QStringLiteral("tmp"));
        const QString runtime = scratch.filePath(QStringLiteral("run"));
        for (const QString &folder : {home, temporary, runtime})
            ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            environment.remove(QString::fromLatin1(variable));
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("TMPDIR"), temporary);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("QUORVEL_APP"), quorvel::testing::appExecutablePath(QStringLiteral("Quorvel")));
        auto child = ChildProcess::spawn({.program = source + QStringLiteral("/tests/testkit/with-scratch-tmpdir"),
                                          .arguments = c.command,
                                          .environment = environment});
        const auto output = child->communicate({}, ChildProcess::Clock::now() + quorvel::testing::startupWait() * 2);
        const std::string printed = output.standardOutput.toStdString() + output.standardError.toStdString();
        ASSERT_FALSE(output.timedOut) << printed;
        EXPECT_TRUE(child->waitForExit().succeeded()) << printed;
        EXPECT_EQ(quorvel::testing::folderListing(temporary), "") << printed;
        EXPECT_EQ(quorvel::testing::folderListing(runtime), "") << printed;
    }
}
