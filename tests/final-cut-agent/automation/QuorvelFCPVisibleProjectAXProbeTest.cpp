#include "final-cut-agent/automation/QuorvelFCPVisibleProjectAXProbe.h"
#include "platform/accessibility/AccessibilityElement.h"
#include "platform/accessibility/AccessibilityTrust.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/finalcut/FinalCutHostState.h"
#include "platform/process/ChildProcess.h"
#include "tests/fakes/FinalCutFixtures.h"
#include "tests/final-cut-agent/automation/RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>

using namespace quorvel;
using namespace quorvel::testing;
namespace Probe = quorvel::QuorvelFCPVisibleProjectAXProbe;

namespace {

using Reply = QuorvelFinalCutVisibleProjectAXProbeReply;
using Confidence = Reply::Confidence;

const QString buttonIdentifier = QStringLiteral("editor/timelineContainer/toolbar/projectNamePopUpButton");
const QString infoIdentifier = QStringLiteral("editor/timelineContainer/toolbar/projectInfo");

Probe::AXNode node(const QString &path, const QString &role, const QString &identifier = {})
{
    Probe::AXNode made;
    made.path = path;
    made.role = role;
    made.identifier = identifier;
    return made;
}

// Makes the toolbar button that carries the project name. The help text matters only when the
// title is blank.
Probe::AXNode button(const QString &title, const QString &help = {})
{
    auto made = node("mainWindow/1/0/0", "AXPopUpButton", buttonIdentifier);
    made.title = title;
    made.help = help;
    return made;
}

// The description is set whatever the identifier, so passing an empty identifier gives a node that
// can be recognised by its description alone.
Probe::AXNode info(const QString &value, const QString &identifier = infoIdentifier)
{
    auto made = node("mainWindow/1/0/1", "AXStaticText", identifier);
    made.value = value;
    made.description = QStringLiteral("ProjectInfo");
    return made;
}

// Role and subrole together mark the timeline; the node carries no identifier or title.
Probe::AXNode timelineArea()
{
    auto made = node("mainWindow/1/1", "AXLayoutArea");
    made.subrole = QStringLiteral("AXTimeline");
    return made;
}

FinalCutWindowNode windowNode(const QString &role, const QString &identifier = {}, const QString &title = {})
{
    FinalCutWindowNode made;
    made.role = role;
    made.identifier = identifier;
    made.title = title;
    return made;
}

// Points the stand-in's state folder at a folder of the test's own in the short runtime folder
// (where its control socket fits) and sets the trust setting, for one test; both are restored after.
class StandinStateTest : public ::testing::Test {
protected:
    StandinStateTest() { setTrusted(true); }
    // Removes the key instead of writing false, since a stored false would make later probes in
    // this process answer as untrusted.
    ~StandinStateTest() override { UserDefaults::standard()->remove(AccessibilityTrust::settingKey); }

    static void setTrusted(bool trusted) { UserDefaults::standard()->set(AccessibilityTrust::settingKey, trusted); }

    // A state of this very process, so the stand-in reads as running.
    static FinalCutHostState runningState(const QString &projectName, double duration = 83)
    {
        FinalCutHostState state;
        state.pid = ::getpid();
        state.libraryName = QStringLiteral("Trip");
        state.projectName = projectName;
        state.sequenceDurationSeconds = duration;
        // Built last, because the window tree is made from the names and duration set above.
        // Changing those fields afterwards would not alter the window.
        state.mainWindow = finalCutMainWindow(state);
        return state;
    }

    // Writes to the folder the environment variable points at, which is where probe() looks.
    void publish(const FinalCutHostState &state) { state.write(FinalCutHostState::statePath(standinState.path())); }

    ScratchDir folder;
    // Must be declared before stateFolder, whose initializer reads this path; members are
    // initialized in the order they are declared.
    SocketDir standinState;
    ScopedEnvironmentVariable stateFolder{"QUORVEL_FCP_STANDIN_DIR", QFile::encodeName(standinState.path())};
};

} // namespace

TEST(VisibleProjectProbeTest, ProjectInfoReadsAsATimecode)
{
    struct Case {
        const char *name;
        QString text;
        std::optional<double> seconds;
    };
    // The number of numeric fields decides the units. 01:02:03:15 is 3600 + 120 + 3 + 15/30 =
    // 3723.5, while three fields mean minutes, seconds and frames, so 1:02:03 is 62 + 3/30 = 62.1.
    // A field that is no number drops out before counting: 1:x:3 leaves 1 and 3, read as 63
    // seconds, and 02:30s leaves a single field, which is not enough. Hexadecimal and infinity
    // need their own rows because C's strtod accepts both.
    const Case cases[] = {
        {"hours, minutes, seconds and frames at 30", "01:02:03:15", 3723.5},
        {"semicolons read at 29.97", "01;02;03;15", 3723 + 15 / 29.97},
        {"minutes, seconds and frames", " 1:02:03 \n", 62 + 3 / 30.0},
        {"minutes and seconds", "02:30", 150},
        {"a field that is no number is dropped", "1:x:3", 63},
        {"zero", "00:00:00:00", 0},
        {"one field", "5", std::nullopt},
        {"no numeric field", "Untitled", std::nullopt},
        {"five fields", "1:2:3:4:5", std::nullopt},
        {"a number with a unit is no number", "02:30s", std::nullopt},
        {"a hexadecimal field is no number", "0x10:30", std::nullopt},
        {"an infinity is no number", "inf:30", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto seconds = Probe::parseDuration(c.text);
        // Stops the test on a mismatch, so the value below is read only when both sides have one.
        ASSERT_EQ(seconds.has_value(), c.seconds.has_value());
        if (seconds) {
            EXPECT_NEAR(*seconds, *c.seconds, 1e-9);
        }
    }
}

TEST(VisibleProjectProbeTest, OneWindowsAnswerFollowsWhatItShows)
{
    struct Case {
        const char *name;
        std::vector<Probe::AXNode> nodes;
        Confidence confidence;
        std::optional<QString> title;
        std::optional<double> duration;
        QString status;
    };
    // Confidence counts what was found beside the title: timeline, duration, both or neither. A
    // zero duration is passed on in the reply but does not raise the confidence. Without a title
    // it stays at noVisibleTimeline, whatever else was found, and the status text then depends on
    // whether a timeline area was seen.
    const Case cases[] = {
        {"title, timeline and duration", {button("Rough Cut"), info("00:01:00:00"), timelineArea()},
         Confidence::titleTimelineAndDuration, "Rough Cut", 60, "Visible Final Cut project candidate: Rough Cut."},
        {"a zero duration is reported but does not count", {button("Rough Cut"), info("00:00:00:00"), timelineArea()},
         Confidence::titleAndTimeline, "Rough Cut", 0, "Visible Final Cut project candidate: Rough Cut."},
        {"title and duration without a timeline", {button("Rough Cut"), info("02:30")},
         Confidence::titleAndDuration, "Rough Cut", 150, "Visible Final Cut project candidate: Rough Cut."},
        {"a one-field duration falls back to the title", {button("Rough Cut"), info("5")},
         Confidence::titleOnly, "Rough Cut", std::nullopt, "Visible Final Cut project candidate: Rough Cut."},
        {"a blank title gives way to the help text", {button(" ", " Final Cut Edit\n"), timelineArea()},
         Confidence::titleAndTimeline, "Final Cut Edit", std::nullopt, "Visible Final Cut project candidate: Final Cut Edit."},
        {"a timeline area with an empty project button", {button(""), timelineArea()},
         Confidence::noVisibleTimeline, std::nullopt, std::nullopt, "Final Cut exposes a timeline area, but no project title."},
        {"info found by its description, duration kept without a title", {info("00:00:10:00", {})},
         Confidence::noVisibleTimeline, std::nullopt, 10, "Final Cut exposes no visible project timeline."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The source window name is given by hand and must come back unchanged in the reply.
        const Reply reply = Probe::reply({QStringLiteral("focusedWindow"), c.nodes});
        EXPECT_TRUE(reply.success);
        EXPECT_EQ(reply.confidence, c.confidence);
        EXPECT_EQ(reply.projectTitle, c.title);
        EXPECT_EQ(reply.parsedDurationSeconds.has_value(), c.duration.has_value());
        // Checks both optionals again because the EXPECT above does not stop the test, and reading
        // an empty one would be undefined.
        if (c.duration && reply.parsedDurationSeconds) {
            EXPECT_NEAR(*reply.parsedDurationSeconds, *c.duration, 1e-9);
        }
        EXPECT_EQ(reply.statusText, c.status);
        EXPECT_EQ(reply.sourceWindow, "focusedWindow");
        EXPECT_EQ(reply.probeVersion, 1);
    }
}

TEST_F(StandinStateTest, ProbeReadsTheStandinsWindowState)
{
    FinalCutHostState noWindow = runningState("Rough Cut");
    // The process still counts as running; only its window tree is gone.
    noWindow.mainWindow.reset();

    // A window whose project button lies deeper than 20 levels, and one whose button sits under
    // the timeline area: neither is read.
    FinalCutHostState tooDeep = runningState("");
    // Always points at the newest node. Nothing is added to a child list once the pointer has
    // moved into it, as growing that list could move the node it points at.
    FinalCutWindowNode *level = &*tooDeep.mainWindow;
    for (int depth = 0; depth < 22; ++depth) {
        level->children.push_back(windowNode("AXGroup"));
        level = &level->children.back();
    }
    // With the window at level 0, the groups fill levels 1 to 22 and the button lands at level 23,
    // beyond the 20 that are read.
    level->children.push_back(windowNode("AXPopUpButton", buttonIdentifier, "Buried"));
    // An empty project name gives a window without a timeline of its own, so the area added below
    // is the only one and its nested button the only possible title.
    FinalCutHostState underTimeline = runningState("");
    auto area = windowNode("AXLayoutArea");
    area.subrole = QStringLiteral("AXTimeline");
    area.children.push_back(windowNode("AXPopUpButton", buttonIdentifier, "Inside"));
    underTimeline.mainWindow->children.push_back(area);

    struct Case {
        const char *name;
        // No value means that no state file is written for the case.
        std::optional<FinalCutHostState> state;
        bool success;
        Confidence confidence;
        std::optional<QString> title;
        QString status;
    };
    const Case cases[] = {
        {"project visible", runningState("Rough Cut"), true, Confidence::titleTimelineAndDuration, "Rough Cut",
         "Visible Final Cut project candidate: Rough Cut."},
        {"no project open", runningState(""), true, Confidence::noVisibleTimeline, std::nullopt,
         "Final Cut exposes no visible project timeline."},
        {"no window", noWindow, false, Confidence::unavailable, std::nullopt,
         "Final Cut Pro is running, but no Accessibility window tree was readable."},
        {"no state file", std::nullopt, false, Confidence::finalCutNotRunning, std::nullopt, "Final Cut Pro is not running."},
        {"button deeper than the walk goes", tooDeep, true, Confidence::noVisibleTimeline, std::nullopt,
         "Final Cut exposes no visible project timeline."},
        {"button inside the timeline area", underTimeline, true, Confidence::noVisibleTimeline, std::nullopt,
         "Final Cut exposes a timeline area, but no project title."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the file of the previous row, which would otherwise still answer for the row
        // without a state.
        QFile::remove(FinalCutHostState::statePath(standinState.path()));
        if (c.state)
            publish(*c.state);
        const Reply reply = Probe::probe(false, false);
        EXPECT_EQ(reply.success, c.success);
        EXPECT_EQ(reply.confidence, c.confidence);
        EXPECT_EQ(reply.projectTitle, c.title);
        EXPECT_EQ(reply.statusText, c.status);
        EXPECT_TRUE(reply.accessibilityTrusted);
        // Finding no window is a failure too, but Final Cut still counts as running there; only
        // the row without a state file reports it as not running.
        EXPECT_EQ(reply.finalCutRunning, c.confidence != Confidence::finalCutNotRunning);
    }

    // The visible project's answer names its nodes; the main window, which is also the focused
    // one, is read once.
    publish(runningState("Rough Cut", 83));
    const Reply visible = Probe::probe(false, false);
    EXPECT_EQ(visible.sourceWindow, "mainWindow");
    EXPECT_EQ(visible.projectButtonIdentifier, buttonIdentifier);
    // A path is the window's name followed by child positions counted from zero, so this is child
    // 1 of the window, its child 0, and that one's child 0.
    EXPECT_EQ(visible.projectButtonPath, "mainWindow/1/0/0");
    EXPECT_EQ(visible.projectInfoPath, "mainWindow/1/0/1");
    // The 83 seconds come back as 1 minute, 23 seconds and no frames, and parse to 83 again.
    EXPECT_EQ(visible.projectInfoText, "00:01:23:00");
    EXPECT_NEAR(*visible.parsedDurationSeconds, 83, 1e-9);
    const AccessibilityElement application = AccessibilityElement::application(::getpid());
    // The main and focused windows are the same element, so two snapshots here would mean that one
    // tree was walked twice.
    EXPECT_EQ(Probe::windowSnapshots(application).size(), 1u);
}

TEST_F(StandinStateTest, StaleBrokenOrUntrustedStatesAnswerWithoutReading)
{
    // A state left behind by a process that has ended.
    auto ended = ChildProcess::spawn({.program = QStringLiteral("true")});
    // The wait comes first so that the pid written below belongs to a child that has already
    // ended. The state itself is complete and readable, which leaves the dead process as the only
    // reason to reject it.
    ASSERT_TRUE(ended->waitForExit(std::chrono::seconds(10)));
    FinalCutHostState stale = runningState("Rough Cut");
    stale.pid = ended->pid();
    publish(stale);
    EXPECT_EQ(Probe::probe(false, false).confidence, Confidence::finalCutNotRunning);

    // Overwrites the stale state with JSON that breaks off in the middle. An unreadable file
    // counts as Final Cut not running, not as an error of its own.
    QFile broken(FinalCutHostState::statePath(standinState.path()));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("{\"pid\": ");
    // Closing flushes the text to disk before the probe reads it.
    broken.close();
    EXPECT_EQ(Probe::probe(false, false).confidence, Confidence::finalCutNotRunning);

    // A good state is put back first, so the missing permission alone decides the next answers.
    publish(runningState("Rough Cut"));
    setTrusted(false);
    // Asking to open the settings must not change the reply. Final Cut is reported as not running
    // even though the state says otherwise, because without permission nothing is looked up.
    for (const bool openSettings : {false, true}) {
        const Reply untrusted = Probe::probe(false, openSettings);
        EXPECT_FALSE(untrusted.success);
        EXPECT_EQ(untrusted.confidence, Confidence::permissionMissing);
        EXPECT_EQ(untrusted.statusText, "Accessibility permission is not granted for the Final Cut agent broker.");
        EXPECT_FALSE(untrusted.accessibilityTrusted);
        EXPECT_FALSE(untrusted.finalCutRunning);
        EXPECT_FALSE(untrusted.projectTitle);
    }
}

TEST_F(StandinStateTest, ProbeFollowsTheRunningStandin)
{
    const QString standin = binaryDir() + QStringLiteral("/tools/finalcut-standin");
    // Works on a copy, so the sample library itself stays as it is for other tests.
    const QString library = copyOfSampleLibrary(folder.path());
    auto running = ChildProcess::spawn({.program = standin,
                                        .arguments = {QStringLiteral("run"), QStringLiteral("--exit-with-parent"), library},
                                        .standardOutput = StdioMode::null, .standardError = StdioMode::inherit});
    Reply reply;
    ASSERT_TRUE(eventually([&] { return (reply = Probe::probe(false, false)).projectTitle == QStringLiteral("Rough Cut"); }));
    EXPECT_EQ(reply.confidence, Confidence::titleTimelineAndDuration);
    EXPECT_NEAR(*reply.parsedDurationSeconds, 4.0, 1e-9);

    // True only for a normal exit with code 0 within 30 seconds; a timeout or a death by signal
    // counts as a failure.
    const auto select = [&](const QStringList &arguments) {
        auto child = ChildProcess::spawn({.program = standin, .arguments = QStringList{QStringLiteral("select")} + arguments});
        const auto status = child->waitForExit(std::chrono::seconds(30));
        return status && status->isExit() && status->code == 0;
    };
    ASSERT_TRUE(select({QStringLiteral("--project"), QString()}));
    EXPECT_EQ(Probe::probe(false, false).confidence, Confidence::noVisibleTimeline);

    auto quit = ChildProcess::spawn({.program = standin, .arguments = {QStringLiteral("quit")}});
    ASSERT_TRUE(quit->waitForExit(std::chrono::seconds(30)));
    ASSERT_TRUE(running->waitForExit(std::chrono::seconds(30)));
    EXPECT_EQ(Probe::probe(false, false).confidence, Confidence::finalCutNotRunning);
}
