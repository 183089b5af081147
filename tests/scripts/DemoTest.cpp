#include "platform/process/ChildProcess.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Every item below the folder with its size and modification time, so a new, changed or
// removed file shows as a difference.
QStringList snapshot(const QString &folder)
{
    QStringList items;
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QFileInfo item(walk.next());
        items.append(QStringLiteral("%1 %2 %3").arg(item.filePath()).arg(item.size())
                         .arg(item.lastModified().toMSecsSinceEpoch()));
    }
    items.sort();
    return items;
}

TEST(Demo, RunsTheAgentWithoutTouchingTheCallersHome)
{
    const QString home = quorvel::testing::isolatedHome();
    const QStringList before = snapshot(home);

    // The demo's scratch folder goes beside the test's home, not inside it, so that the socket
    // path stays short and anything the demo leaves in the home shows.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), QFileInfo(home).path());
    auto demo = ChildProcess::spawn({.program = QStringLiteral("bash"),
                                     .arguments = {quorvel::testing::sourceDir() + QStringLiteral("/scripts/demo"),
                                                   quorvel::testing::binaryDir()},
                                     .environment = environment});
    const auto output = demo->communicate({}, ChildProcess::Clock::now() + std::chrono::seconds(240));
    ASSERT_FALSE(output.timedOut);
    const ExitStatus status = demo->waitForExit();
    ASSERT_TRUE(status.succeeded()) << output.standardOutput.toStdString() << output.standardError.toStdString();
    EXPECT_TRUE(output.standardOutput.contains(R"({"ok":true)")) << output.standardOutput.toStdString();
    // The chat message went over the socket through the preparation to the agent's turn, whose
    // tools proposed the edit and imported it into the library.
    for (const char *line : {"  status: Checking workspace shape…", "  status: Capturing turn snapshot…",
                             "  status: Running agent turn…", "  the turn finished.",
                             "  $ propose_fcpxml_project --fcpxml_path fcp/proposals/demo-cut.fcpxml", "      imported: true",
                             "The library now names 2 project(s):"})
        EXPECT_TRUE(output.standardOutput.contains(line)) << line << "\n" << output.standardOutput.toStdString();

    EXPECT_EQ(snapshot(home), before);
}

} // namespace
