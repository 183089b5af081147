#include "final-cut-agent/automation/FinalCutTimelineMentionService.h"
#include "final-cut-agent/automation/QuorvelCommandPostRuntimeCoordinator.h"
#include "platform/finalcut/FinalCutHostState.h"
#include "platform/process/ChildProcess.h"
#include "tests/fakes/FinalCutFixtures.h"
#include "tests/final-cut-agent/automation/RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

using Service = FinalCutTimelineMentionService;
using Kind = Service::ServiceError::Kind;

// A real Lua runtime whose "quorvel.timeline_mentions" answers with the reply the test scripts.
class TimelineMentionTest : public ::testing::Test {
protected:
    // The module reads scriptedReply and sets lastOperation as Lua globals, which is how chunks
    // evaluated later by the test can set the one and read the other.
    TimelineMentionTest()
    {
        folder.addModule("quorvel/timeline_mentions.lua",
                         "return { dispatch = function(request) lastOperation = request.operation return scriptedReply end }");
        host.start(folder.bootstrap(), folder.extensions(), folder.native());
    }

    // replyLua is Lua source for the reply, placed in the global before the service asks. The host
    // keeps one such global, so a later call replaces the reply for earlier services too. The
    // returned service refers to this fixture and must not outlive it.
    Service serviceAnswering(const QString &replyLua)
    {
        host.evaluateLua(QStringLiteral("scriptedReply = ") + replyLua + QStringLiteral(" return true"));
        return Service([this](const QString &chunk) { return host.evaluateLua(chunk); });
    }

    QString lastOperation() { return host.evaluateLua("return lastOperation").toString(); }

    RuntimeFolder folder;
    QuorvelCommandPostRuntimeHost host;
};

// What a call came to. Success leaves all three members empty, so a row that expects success needs
// only empty values.
struct Outcome {
    std::optional<Kind> kind;  // none: success
    QString code;
    QString message;
};

// Catches only the service's own error type; another exception passes through and fails the test,
// instead of being taken for an expected outcome.
template <typename F>
Outcome outcomeOf(F &&call)
{
    try {
        call();
    } catch (const Service::ServiceError &error) {
        return {error.kind(), error.code(), error.description()};
    }
    return {};
}

// The first text goes with invalidRuntimeReply, which carries no code. The default code and
// message stand in when a failure reply gives no usable text of its own.
const QString invalidReply = QStringLiteral("The embedded Final Cut selection runtime returned an invalid response.");
const QString defaultCode = QStringLiteral("timeline_runtime_error");
const QString defaultMessage = QStringLiteral("Final Cut current-selection read failed.");
const QString unresolved = QStringLiteral("unresolved_current_selection");
const QString invalidClip = QStringLiteral("invalid_current_selection_clip");

} // namespace

// Separates two kinds of failure: a reply of the wrong shape is invalidRuntimeReply, while a table
// that does not report success is invalidRequest with the runtime's code and message or the
// defaults.
TEST_F(TimelineMentionTest, StatusRepliesAreCheckedAndConverted)
{
    struct Case {
        const char *name;
        QString reply;
        // Empty when the row expects success; only then is count compared.
        std::optional<Kind> kind;
        QString code;
        QString message;
        qint64 count = 0;
    };
    // A count of 2.9 becomes 2 and '+3' becomes 3, but -1 is refused as number and as text.
    // Success must be a boolean or a number: the text 'true' is treated as a failure although the
    // other fields are good. The doubled backslashes reach Lua as escapes, so the first project
    // name ends in a real newline that must be trimmed.
    const Case cases[] = {
        {"boolean success", "{ success = true, selection_count = 2, displayed_project_name = '  Rough Cut\\n' }", {}, {}, {}, 2},
        {"numeric success", "{ success = 1, selection_count = 0, displayed_project_name = 'Rough Cut' }", {}, {}, {}, 0},
        {"fractional count is cut", "{ success = true, selection_count = 2.9, displayed_project_name = 'Rough Cut' }", {}, {}, {}, 2},
        {"count as signed text", "{ success = true, selection_count = '+3', displayed_project_name = 'Rough Cut' }", {}, {}, {}, 3},
        {"negative count", "{ success = true, selection_count = -1, displayed_project_name = 'Rough Cut' }", Kind::invalidRuntimeReply, {}, invalidReply},
        {"negative count as text", "{ success = true, selection_count = '-1', displayed_project_name = 'Rough Cut' }", Kind::invalidRuntimeReply, {}, invalidReply},
        {"count missing", "{ success = true, displayed_project_name = 'Rough Cut' }", Kind::invalidRuntimeReply, {}, invalidReply},
        {"blank project name", "{ success = true, selection_count = 1, displayed_project_name = ' \\t ' }", Kind::invalidRuntimeReply, {}, invalidReply},
        {"success as text", "{ success = 'true', selection_count = 1, displayed_project_name = 'Rough Cut' }", Kind::invalidRequest, defaultCode, defaultMessage},
        {"success zero", "{ success = 0 }", Kind::invalidRequest, defaultCode, defaultMessage},
        {"runtime's own failure", "{ success = false, error = { code = 'final_cut_not_running', message = 'Final Cut Pro is not running.' } }",
         Kind::invalidRequest, "final_cut_not_running", "Final Cut Pro is not running."},
        {"numeric message takes the default", "{ success = false, error = { code = 'busy', message = 5 } }", Kind::invalidRequest, "busy", defaultMessage},
        {"empty texts are kept", "{ success = false, error = { code = '', message = '' } }", Kind::invalidRequest, "", ""},
        {"reply that is not a table", "'fine'", Kind::invalidRuntimeReply, {}, invalidReply},
        {"reply that is a list", "{ true, 2 }", Kind::invalidRuntimeReply, {}, invalidReply},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Service service = serviceAnswering(c.reply);
        // Declared outside the lambda because outcomeOf hands back only the error, not the call's
        // result.
        Service::SelectionStatus status;
        const Outcome outcome = outcomeOf([&] { status = service.currentSelectionStatus(); });
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.message, c.message);
        if (!c.kind) {
            EXPECT_EQ(status.selectionCount, c.count);
            EXPECT_EQ(status.displayedProjectName, "Rough Cut");
        }
        // Checked for failing rows as well: the right operation must have reached the runtime
        // whatever became of its reply.
        EXPECT_EQ(lastOperation(), "current_selection_status");
    }
}

// One bad clip must fail the whole read; it may not be skipped in favour of the good clip beside
// it.
TEST_F(TimelineMentionTest, ResolutionChecksEveryClip)
{
    // The padded name checks trimming, as the successful row expects "Interview".
    const QString good = "{ name = ' Interview ', frame = { x = 10, y = 20, width = 100, height = 40 },"
                         " normalized_timeline_start = 0.25, normalized_duration = 0.5 }";
    // Both arguments are pasted in as Lua source, so a text needs its own quotes and nil can stand
    // for a missing name.
    const auto reply = [](const QString &name, const QString &clips) {
        return QStringLiteral("{ success = true, displayed_project_name = %1, clips = %2 }").arg(name, clips);
    };
    // Puts the clip under test after the good one, so a check of the first clip alone would not
    // pass these rows.
    const auto withClip = [&](const QString &clip) { return reply("'Rough Cut'", "{ " + good + ", " + clip + " }"); };
    struct Case {
        const char *name;
        QString reply;
        std::optional<Kind> kind;
        QString code;
    };
    // Faults of the reply as a whole, including a list entry that is no table, give the unresolved
    // code; faults inside a clip's table give the invalid clip code. In Lua 0/0 is not a number
    // and math.huge is infinite, and both are refused. Number text must be plain decimal: '12.5'
    // passes, ' 12.5', '12.5px' and '0x10' do not. The last row shows the limits of the checks: a
    // start of -0.5 and a duration of 0 are accepted, though a width of 0 is not.
    const Case cases[] = {
        {"blank project name", reply("'  '", "{ " + good + " }"), Kind::invalidRequest, unresolved},
        {"no project name", reply("nil", "{ " + good + " }"), Kind::invalidRequest, unresolved},
        {"no clips", reply("'Rough Cut'", "{}"), Kind::invalidRequest, unresolved},
        {"clips that are not a list", reply("'Rough Cut'", "{ first = " + good + " }"), Kind::invalidRequest, unresolved},
        {"a clip that is not a table", reply("'Rough Cut'", "{ " + good + ", 'B-roll' }"), Kind::invalidRequest, unresolved},
        {"zero width", withClip("{ name = 'B', frame = { x = 0, y = 0, width = 0, height = 1 }, normalized_timeline_start = 0, normalized_duration = 1 }"),
         Kind::invalidRequest, invalidClip},
        {"x not finite", withClip("{ name = 'B', frame = { x = 0/0, y = 0, width = 1, height = 1 }, normalized_timeline_start = 0, normalized_duration = 1 }"),
         Kind::invalidRequest, invalidClip},
        {"infinite start", withClip("{ name = 'B', frame = { x = 0, y = 0, width = 1, height = 1 }, normalized_timeline_start = math.huge, normalized_duration = 1 }"),
         Kind::invalidRequest, invalidClip},
        {"blank name", withClip("{ name = ' ', frame = { x = 0, y = 0, width = 1, height = 1 }, normalized_timeline_start = 0, normalized_duration = 1 }"),
         Kind::invalidRequest, invalidClip},
        {"frame missing", withClip("{ name = 'B', normalized_timeline_start = 0, normalized_duration = 1 }"), Kind::invalidRequest, invalidClip},
        {"number text with a leading blank", withClip("{ name = 'B', frame = { x = ' 12.5', y = 0, width = 1, height = 1 }, normalized_timeline_start = 0, normalized_duration = 1 }"),
         Kind::invalidRequest, invalidClip},
        {"number text with letters after it", withClip("{ name = 'B', frame = { x = '12.5px', y = 0, width = 1, height = 1 }, normalized_timeline_start = 0, normalized_duration = 1 }"),
         Kind::invalidRequest, invalidClip},
        {"hexadecimal number text", withClip("{ name = 'B', frame = { x = '0x10', y = 0, width = 1, height = 1 }, normalized_timeline_start = 0, normalized_duration = 1 }"),
         Kind::invalidRequest, invalidClip},
        {"number text, boolean and negative start are fine",
         withClip("{ name = 'B-roll', frame = { x = '12.5', y = true, width = 1, height = 1 }, normalized_timeline_start = -0.5, normalized_duration = 0 }"),
         {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Service service = serviceAnswering(c.reply);
        Service::CurrentSelectionRead read;
        const Outcome outcome = outcomeOf([&] { read = service.resolveCurrentSelection(); });
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(lastOperation(), "current_selection_resolve");
        if (!c.kind) {
            EXPECT_EQ(read.displayedProjectName, "Rough Cut");
            // Candidates keep the reply's order and carry name, start and duration. The values
            // 0.25, 0.5 and -0.5 are exact in binary, so comparing for equality is sound.
            EXPECT_EQ(read.candidates, (std::vector<FCPCurrentSelectionCandidate>{{"Interview", 0.25, 0.5}, {"B-roll", -0.5, 0}}));
        }
    }
}

// Two causes, a Lua error and a runtime that cannot be found, must both surface as
// runtimeUnavailable and not as a bad reply.
TEST_F(TimelineMentionTest, RuntimeFailuresBecomeRuntimeUnavailable)
{
    folder.addModule("quorvel/broken_mentions.lua", "error('selection module broke')");
    // Ignores the service's own chunk and loads the raising module instead, so the failure happens
    // while Lua runs.
    const Service raising([this](const QString &) { return host.evaluateLua("return require('quorvel.broken_mentions')"); });
    const Outcome raised = outcomeOf([&] { raising.currentSelectionStatus(); });
    EXPECT_EQ(raised.kind, Kind::runtimeUnavailable);
    // Only the start is compared, since the rest carries the details of the Lua error.
    EXPECT_TRUE(raised.message.startsWith("Embedded CommandPost Lua failed: ")) << raised.message.toStdString();

    ScratchDir nowhere;
    // Points into a new scratch folder where no runtime was placed. The failure is expected from
    // evaluateLua, as the constructor runs outside outcomeOf.
    QuorvelCommandPostRuntimeCoordinator missing({nowhere.filePath("bin/agent"), {}});
    const Service unavailable([&](const QString &chunk) { return missing.evaluateLua(chunk); });
    const Outcome notFound = outcomeOf([&] { unavailable.resolveCurrentSelection(); });
    EXPECT_EQ(notFound.kind, Kind::runtimeUnavailable);
    EXPECT_TRUE(notFound.message.startsWith("Embedded CommandPost runtime was not found. Searched: "));
}

// The shipped runtime reads the running Final Cut stand-in's timeline through Accessibility.
TEST(TimelineMentionRuntimeTest, TheBuiltRuntimeReadsTheStandinsSelection)
{
    ScratchDir folder;
    const SocketDir standinState;
    const ScopedEnvironmentVariable stateFolder("QUORVEL_FCP_STANDIN_DIR", QFile::encodeName(standinState.path()));
    const QString contents = binaryDir() + "/Quorvel.app/Contents";
    QuorvelCommandPostRuntimeCoordinator coordinator({contents + "/MacOS/QuorvelFinalCutAgent", contents});
    const Service service([&](const QString &chunk) { return coordinator.evaluateLua(chunk); });

    const Outcome notRunning = outcomeOf([&] { service.currentSelectionStatus(); });
    EXPECT_EQ(notRunning.kind, Kind::invalidRequest);
    EXPECT_EQ(notRunning.code, "final_cut_not_running");

    const QString standin = binaryDir() + "/tools/finalcut-standin";
    const QString library = copyOfSampleLibrary(folder.path());
    auto running = ChildProcess::spawn({.program = standin, .arguments = {"run", "--exit-with-parent", library},
                                        .standardOutput = StdioMode::null, .standardError = StdioMode::inherit});
    // Spawning does not wait for the library to open, so the state is polled; it may be absent at
    // first and is tested before its project name is read.
    ASSERT_TRUE(eventually([&] {
        const auto state = FinalCutHostState::read();
        return state && state->projectName == "Rough Cut";
    }));
    // An empty selection is a valid status with a count of 0, but resolving it is refused because
    // there is no clip to return.
    EXPECT_EQ(service.currentSelectionStatus(), (Service::SelectionStatus{0, "Rough Cut"}));
    EXPECT_EQ(outcomeOf([&] { service.resolveCurrentSelection(); }).code, unresolved);

    auto select = ChildProcess::spawn({.program = standin, .arguments = {"select", "--clip", "Clip 2"}});
    ASSERT_TRUE(select->waitForExit(std::chrono::seconds(30)));
    // The command's exit alone is not taken as proof that the selection has arrived, so the state
    // is polled as well. It can be dereferenced here because the earlier wait saw it present.
    ASSERT_TRUE(eventually([&] { return FinalCutHostState::read()->selectedClips == QStringList{"Clip 2"}; }));
    EXPECT_EQ(service.currentSelectionStatus(), (Service::SelectionStatus{1, "Rough Cut"}));
    const Service::CurrentSelectionRead read = service.resolveCurrentSelection();
    EXPECT_EQ(read.displayedProjectName, "Rough Cut");
    // Positions are fractions of the timeline: the second of the two clips starts at 0.5 and lasts
    // 0.5, which ends it at 1.
    EXPECT_EQ(read.candidates, (std::vector<FCPCurrentSelectionCandidate>{{"Clip 2", 0.5, 0.5}}));

    auto quit = ChildProcess::spawn({.program = standin, .arguments = {"quit"}});
    quit->waitForExit(std::chrono::seconds(30));
    running->waitForExit(std::chrono::seconds(30));
}
