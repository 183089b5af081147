#include "tests/fakes/FinalCutFixtures.h"

#include "platform/finalcut/FinalCutHostState.h"
#include "platform/process/ChildProcess.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

struct ToolRun {
    int status = -1;
    QString output;
};

// Both waits are bounded, 30 s for the output and 10 s for the exit. A run that does not exit
// normally in time yields -1, which matches neither the 0 nor the 1 the case table expects.
// Standard error is appended after standard output, not interleaved with it.
ToolRun runStandinTool(const QString &program, const QStringList &arguments)
{
    auto child = ChildProcess::spawn({.program = program, .arguments = arguments});
    const auto output = child->communicate({}, ChildProcess::Clock::now() + std::chrono::seconds(30));
    const auto status = child->waitForExit(std::chrono::seconds(10));
    return {status && status->isExit() ? status->code : -1, QString::fromUtf8(output.standardOutput + output.standardError)};
}

ToolRun standin(const QStringList &arguments)
{
    return runStandinTool(QStringLiteral(QUORVEL_FCP_STANDIN_TOOL), arguments);
}

} // namespace

TEST(StandinProcessTest, ReadersTolerateAMissingOrBrokenStateFile)
{
    ScratchDir scratch;
    EXPECT_FALSE(FinalCutHostState::read(scratch.filePath("state.json")));
    QFile broken(scratch.filePath("broken.json"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The text stops after a key, so the file opens and reads fine but cannot parse as JSON.
    broken.write("{\"pid\": ");
    broken.close();
    EXPECT_FALSE(FinalCutHostState::read(broken.fileName()));
}

TEST(StandinProcessTest, AnOpenedLibraryIsFoundByPgrepAndLsofAndTheSelectionIsPublished)
{
    ScratchDir scratch;
    const QString library = copyOfSampleLibrary(scratch.path(), QStringLiteral("My Library.fcpbundle"));
    auto running = ChildProcess::spawn({.program = QStringLiteral(QUORVEL_FCP_STANDIN_TOOL),
                                        .arguments = {QStringLiteral("run"), QStringLiteral("--exit-with-parent"), library},
                                        .standardOutput = StdioMode::null, .standardError = StdioMode::inherit});
    std::optional<FinalCutHostState> state;
    // Comparing the path makes the wait last until this library is the published one. The
    // assignment inside the condition leaves the matching state in `state` for the checks below.
    ASSERT_TRUE(eventually([&] { return (state = FinalCutHostState::read()) && state->libraryPath == library; }));
    EXPECT_EQ(state->pid, running->pid());
    EXPECT_EQ(state->eventName, "Day 1");
    EXPECT_EQ(state->projectName, "Rough Cut");
    EXPECT_DOUBLE_EQ(state->sequenceDurationSeconds, 4.0);

    const ToolRun pgrep = runStandinTool(QStringLiteral("pgrep"), {QStringLiteral("-x"), QStringLiteral("Final Cut Pro")});
    EXPECT_EQ(pgrep.status, 0);
    // Whole lines are compared, so pid 123 is not found inside 1234, and further processes of the
    // same name do no harm.
    EXPECT_TRUE(pgrep.output.split('\n').contains(QString::number(running->pid()))) << pgrep.output.toStdString();

    const ToolRun lsof = runStandinTool(QStringLiteral("lsof"), {QStringLiteral("-n"), QStringLiteral("-p"), QString::number(running->pid())});
    EXPECT_TRUE(lsof.output.contains(library + "/CurrentVersion.flexolibrary")) << lsof.output.toStdString();

    struct Case {
        const char *name;
        QStringList arguments;
        int status;
    };
    // The rows run in order against one process and their effects add up. The first selects Clip
    // 2, the second moves the playhead to 99, which ends at 4.0, and the three refused ones must
    // change neither; the state read after the loop shows all of this at once.
    const Case cases[] = {
        {"playhead and clips", {"select", "--playhead", "1.5", "--clip", "Clip 2"}, 0},
        {"playhead past the end is clamped", {"select", "--playhead", "99"}, 0},
        {"unknown clip", {"select", "--clip", "Nope"}, 1},
        {"unknown project", {"select", "--project", "Nope"}, 1},
        {"library that is not open", {"select", "--library", scratch.filePath("Other.fcpbundle")}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(standin(c.arguments).status, c.status);
    }
    state = FinalCutHostState::read();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->selectedClips, QStringList{"Clip 2"});
    EXPECT_DOUBLE_EQ(state->playheadSeconds, 4.0);
    ASSERT_TRUE(state->mainWindow);
    // Elements are reached by position, as first or last child, so adding one at either end of a
    // level points these checks at another element.
    const auto &container = state->mainWindow->children.back();
    EXPECT_EQ(container.children.front().children.front().title, "Rough Cut");
    EXPECT_EQ(container.children.front().children.back().value, "00:00:04:00");
    EXPECT_EQ(container.children.back().subrole, "AXTimeline");
    // The storyline's clips lie in the timeline area by their place in the project; the
    // selected one is marked.
    EXPECT_EQ(state->timelineClips, (std::vector<FinalCutTimelineClip>{{"Clip 1", 0, 2}, {"Clip 2", 2, 2}}));
    const auto &items = container.children.back().children;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].title, "Clip 2");
    EXPECT_EQ(items[1].frame, "500 620 500 40");
    EXPECT_FALSE(items[0].selected);
    EXPECT_TRUE(items[1].selected);

    EXPECT_EQ(standin({QStringLiteral("quit")}).status, 0);
    // Waiting for the exit keeps the next two checks from racing the shutdown.
    EXPECT_TRUE(running->waitForExit(std::chrono::seconds(10)));
    EXPECT_FALSE(FinalCutHostState::read()) << "the state file goes with the process";
    EXPECT_NE(standin({QStringLiteral("quit")}).status, 0) << "no stand-in answers any more";
}
