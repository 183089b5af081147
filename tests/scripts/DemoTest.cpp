#include "platform/process/ChildProcess.h"
#include "tests/fakes/FakeNpmRegistry.h"
#include "tests/testkit/FolderListing.h"
#include "tests/testkit/TestEnvironment.h"

#include <QCoreApplication>
#include <QImage>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// The programs of the processes whose HOME starts with `prefix`.
QStringList processesWithHomeBelow(const QString &prefix)
{
    QStringList found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile environ(QStringLiteral("/proc/") + entry + QStringLiteral("/environ"));
        if (!entry.front().isDigit() || !environ.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &variable : environ.readAll().split('\0'))
            if (variable.startsWith("HOME=") && QString::fromUtf8(variable.mid(5)).startsWith(prefix))
                found.append(QFile::symLinkTarget(QStringLiteral("/proc/") + entry + QStringLiteral("/exe")));
    }
    return found;
}

TEST(Demo, RunsTheAgentWithoutTouchingTheCallersHome)
{
    const QString home = quorvel::testing::isolatedHome();
    // The test's own temporary folder (its fake registry packs there) is no part of the comparison.
    const QString ownTemporary = QDir::tempPath();
    const std::string before = quorvel::testing::folderListing(home, ownTemporary);

    // The demo's scratch folder goes beside the test's home, not inside it, so that the socket
    // path stays short and anything the demo leaves in the home shows; so do its pictures and
    // its npm cache. The companion it starts installs the OpenCode tool from a loopback registry.
    const QString beside = QFileInfo(home).path();
    const QDir pictures(beside + QStringLiteral("/quorvel-demo-snapshots-") + QString::number(QCoreApplication::applicationPid()));
    const QDir npmCache(beside + QStringLiteral("/quorvel-demo-npm-") + QString::number(QCoreApplication::applicationPid()));
    quorvel::testing::FakeNpmRegistry registry;
    registry.publish(QStringLiteral("opencode-ai"), QStringLiteral("1.18.33"), R"({"bin": {"opencode": "bin/opencode"}})",
                     {{QStringLiteral("bin/opencode"), {"#!/bin/sh\necho 1.18.33\n", true}}});
    // A folder of this run's own holds the demo's scratch folder, so that its processes are told
    // from those of another run.
    const QString scratchParent = beside + QStringLiteral("/qd") + QString::number(QCoreApplication::applicationPid());
    ASSERT_TRUE(QDir().mkpath(scratchParent));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), scratchParent);
    environment.insert(QStringLiteral("QUORVEL_DEMO_SNAPSHOTS"), pictures.path());
    environment.insert(QStringLiteral("QUORVEL_DEMO_NPM_CACHE"), npmCache.path());
    environment.insert(QStringLiteral("npm_config_registry"), registry.url());
    environment.insert(QStringLiteral("QUORVEL_CAPTURE_SECONDS"), QString::number(quorvel::testing::startupWait().count() * 2));
    auto demo = ChildProcess::spawn({.program = QStringLiteral("bash"),
                                     .arguments = {quorvel::testing::sourceDir() + QStringLiteral("/scripts/demo"),
                                                   quorvel::testing::binaryDir()},
                                     .environment = environment});
    const auto output = demo->communicate({}, ChildProcess::Clock::now() + quorvel::testing::startupWait() * 8);
    ASSERT_FALSE(output.timedOut);
    const ExitStatus status = demo->waitForExit();
    ASSERT_TRUE(status.succeeded()) << output.standardOutput.toStdString() << output.standardError.toStdString();
    EXPECT_TRUE(output.standardOutput.contains(R"({"ok":true)")) << output.standardOutput.toStdString();
    // The chat message went over the socket through the preparation to the agent's turn, whose
    // tools proposed the edit and imported it into the library.
    for (const char *line : {"  status: Checking workspace shape…", "  status: Capturing turn snapshot…",
                             "  status: Running agent turn…", "  the turn finished.",
                             // The candidate is judged as it will be proposed, and the new project is as long as its clips.
                             "  $ validate_fcpxml --fcpxml_path fcp/proposals/demo-cut.fcpxml --project_name \"Demo Cut\"",
                             "      blocking: false",
                             "  $ propose_fcpxml_project --fcpxml_path fcp/proposals/demo-cut.fcpxml", "      imported: true",
                             "The library now names 2 project(s):", "The project Rough Cut lasts 6 s.", "The project Demo Cut lasts 4 s.",
                             // The companion, started as a new user starts it, and the panel on the demo library.
                             "  status Final Cut Pro: Found \u00B7 12.0", "  status Extension: Installed",
                             "  status Agent: Ready", "  status Permission: Granted", "  panel library: Demo Library",
                             // The panel finds the demo's chat in the workspace it binds.
                             "  panel chats: Demo"})
        EXPECT_TRUE(output.standardOutput.contains(line)) << line << "\n" << output.standardOutput.toStdString();
    // Every process the demo started has ended: none runs with the demo's home any more.
    EXPECT_EQ(processesWithHomeBelow(scratchParent + u'/').join(u' ').toStdString(), "");
    EXPECT_TRUE(QDir(scratchParent).isEmpty()) << "the demo removed its scratch folder";
    QDir(scratchParent).removeRecursively();
    for (const char *picture : {"companion-status.png", "panel.png"})
        EXPECT_FALSE(QImage(pictures.filePath(QLatin1String(picture))).isNull()) << picture;
    QDir(pictures).removeRecursively();
    QDir(npmCache).removeRecursively();

    EXPECT_EQ(quorvel::testing::folderListing(home, ownTemporary), before);
}

} // namespace
