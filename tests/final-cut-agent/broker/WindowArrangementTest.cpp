#include "final-cut-agent/broker/FinalCutWindowArrangement.h"

#include "platform/accessibility/AccessibilityTrust.h"
#include "platform/finalcut/FinalCutHostState.h"
#include "platform/finalcut/StandinCommands.h"
#include "platform/process/ChildProcess.h"
#include "tests/fakes/FinalCutFixtures.h"
#include "tests/final-cut-agent/automation/RuntimeTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

using ArrangementReply = QuorvelFinalCutWindowArrangementReply;

class FixedTrust final : public AccessibilityTrust {
public:
    explicit FixedTrust(bool trusted) : m_trusted(trusted) {}
    bool isProcessTrusted(bool) const override { return m_trusted; }

private:
    bool m_trusted;
};

// Builds the JSON for a 1440 by 900 screen whose visible part is 875 high and starts at the
// bottom. A window at y 0 with height 875 therefore reads back with y 900 - (0 + 875) = 25, which
// is where the 25 in the expected frames comes from.
QByteArray request(double visibleWidth, double rightColumnWidth, const QString &finalCutFrame = "0, 0, 800, 875",
                   const QString &extensionFrame = "800, 0, 640, 875")
{
    // The text must hold four values parted by a comma and a space, because the split is exact and
    // v[3] is read unchecked. Values are pasted into the JSON as written, so 1e308 reaches the
    // decoder as that number.
    const auto rect = [](const QString &values) {
        const QStringList v = values.split(", ");
        return QStringLiteral(R"({"x":%1,"y":%2,"width":%3,"height":%4})").arg(v[0], v[1], v[2], v[3]);
    };
    // All five arguments are strings, so this is a single substitution pass and the text of one
    // value is not searched for place markers again.
    return QStringLiteral(R"({"screenFrame":%1,"screenVisibleFrame":%2,"finalCutFrame":%3,"extensionFrame":%4,"rightColumnWidth":%5})")
        .arg(rect("0, 0, 1440, 900"), rect(QStringLiteral("0, 0, %1, 875").arg(visibleWidth)), rect(finalCutFrame),
             rect(extensionFrame), QString::number(rightColumnWidth))
        .toUtf8();
}

// The running stand-in with the panel's window shown on the right.
class WindowArrangement : public ::testing::Test {
protected:
    void SetUp() override
    {
        library = copyOfSampleLibrary(folder.path());
        standin = ChildProcess::spawn({.program = binaryDir() + "/tools/finalcut-standin",
                                       .arguments = {"run", "--exit-with-parent", library},
                                       .standardOutput = StdioMode::null,
                                       .standardError = StdioMode::inherit});
        // The process starts asynchronously, so the state is polled until it names a library.
        // Commands sent before that point could find no control socket.
        ASSERT_TRUE(eventually([] {
            const auto state = FinalCutHostState::read();
            return state && !state->libraryPath.isEmpty();
        }));
        // The panel starts at x 1040 with width 400, so its right edge is at 1440. No successful
        // arrangement below ends at this frame, so a panel that was not moved shows up in the
        // comparison.
        ASSERT_TRUE(StandinCommands::send(FinalCutHostState::controlSocketPath(),
                                          {{"command", "showExtension"}, {"frame", "1040 25 400 875"}})
                        .value("ok")
                        .toBool());
    }
    void TearDown() override
    {
        // A fatal failure in SetUp skips the test body but still runs TearDown, possibly before
        // the process was spawned, hence the null check.
        if (standin)
            standin->terminateTree(std::chrono::seconds(2));
    }

    static std::pair<QString, QString> frames()
    {
        const auto state = FinalCutHostState::read();
        return {state->mainWindowFrame, state->extensionWindowFrame};
    }

    ScratchDir folder;
    SocketDir standinState;
    ScopedEnvironmentVariable stateFolder{"QUORVEL_FCP_STANDIN_DIR", QFile::encodeName(standinState.path())};
    QString library;
    std::unique_ptr<ChildProcess> standin;
    FinalCutWindowArrangement trusted{std::make_shared<FixedTrust>(true)};
};

} // namespace

TEST(WindowArrangementRequests, InvalidRequestsAreRefusedBeforeAnythingMoves)
{
    const FinalCutWindowArrangement arrangement(std::make_shared<FixedTrust>(true));
    const struct {
        const char *name;
        QByteArray request;
        QString statusText;
    } cases[] = {
        {"zero-width frame", request(0, 360), "Window arrangement requires positive screen and window frames."},
        {"negative column", request(1440, -1), "Window arrangement requires a positive right-column width."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(arrangement.arrangeRightColumn(c.request), (ArrangementReply{false, c.statusText, ""}));
    }
    // Here the screen frame has no coordinates and the other fields are absent. The wording of the
    // decoding error is left open; it only has to be a failure with some text.
    const ArrangementReply undecodable = arrangement.arrangeRightColumn(QByteArray(R"({"screenFrame":{}})"));
    EXPECT_FALSE(undecodable.success);
    EXPECT_FALSE(undecodable.statusText.isEmpty());

    const FinalCutWindowArrangement untrusted(std::make_shared<FixedTrust>(false));
    EXPECT_EQ(untrusted.arrangeRightColumn(request(1440, 360)).statusText,
              "Quorvel needs Accessibility permission to resize Final Cut Pro windows. Open System Settings > Privacy & "
              "Security > Accessibility and enable Quorvel Final Cut Agent, then try again.");
    EXPECT_EQ(FinalCutWindowArrangement::roundedColumnWidth(359.5), 360);
    // A double of 1e300 does not fit in 64 bits, and a plain cast would be undefined, so the
    // rounding has to saturate at the largest value.
    EXPECT_EQ(FinalCutWindowArrangement::roundedColumnWidth(1e300), std::numeric_limits<qint64>::max());
}

TEST(WindowArrangementRequests, FinalCutMustBeRunning)
{
    // A new state folder in which nothing has been started, so no host state can be found. The
    // request itself is valid and permission is granted, which leaves the missing host as the
    // cause of the refusal.
    const SocketDir standinState;
    const ScopedEnvironmentVariable stateFolder("QUORVEL_FCP_STANDIN_DIR", QFile::encodeName(standinState.path()));
    const FinalCutWindowArrangement arrangement(std::make_shared<FixedTrust>(true));
    EXPECT_EQ(arrangement.arrangeRightColumn(request(1440, 360)), (ArrangementReply{false, "Final Cut Pro is not running.", ""}));
}

// With a 360 column, Final Cut is asked for 1440 - 360 = 1080 points, but the probe finds a
// minimum of 1000 and the panel gets 1440 - 1000 = 440. With a 600 column the leftover 440 is too
// narrow, so the panel keeps 600 and starts at 840, overlapping the main window by 160 points.
TEST_F(WindowArrangement, FinalCutShrinksToItsMinimumAndThePanelTakesTheRest)
{
    const struct {
        const char *name;
        double rightColumnWidth;
        QString detail;
        QString mainFrame;
        QString extensionFrame;
    } cases[] = {
        {"leftover wider than asked", 360, "Final Cut shrank to its minimum; Quorvel took the leftover 440 px column.",
         "0 25 1000 875", "1000 25 440 875"},
        // Final Cut is asked for 840 points and keeps its minimum of 1000.
        {"column wider than the leftover", 600, "Final Cut shrank to its minimum; Quorvel took the leftover 600 px column.",
         "0 25 1000 875", "840 25 600 875"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trusted.arrangeRightColumn(request(1440, c.rightColumnWidth)),
                  (ArrangementReply{true, "Arranged Final Cut with Quorvel on the right.", c.detail}));
        EXPECT_EQ(frames(), std::make_pair(c.mainFrame, c.extensionFrame));
    }
}

TEST_F(WindowArrangement, AMinimumNotBelowTheVisibleWidthUsesTheProposedFrames)
{
    // The minimum of 1000 is not below the visible width of 900, so no leftover can be computed
    // and the frames from the request are applied. The panel keeps its exact width of 359.5, while
    // the message shows it rounded to 360.
    EXPECT_EQ(trusted.arrangeRightColumn(request(900, 360, "0, 0, 1000, 875", "1000, 0, 359.5, 875")),
              (ArrangementReply{true, "Arranged Final Cut with Quorvel on the right.",
                     "Final Cut shrank to its minimum; Quorvel took the leftover 360 px column."}));
    EXPECT_EQ(frames(), std::make_pair(QString("0 25 1000 875"), QString("1000 25 359.5 875")));
}

// A failure after the probe leaves Final Cut's window at the probed frame (its minimum width) and
// a panel window already moved where it was put.
TEST_F(WindowArrangement, AFailedArrangementLeavesTheWindowsWhereTheyAre)
{
    // The width of 900 again selects the proposed frames. Adding y and height gives 1e308 + 1e308,
    // which overflows a double to infinity, so the flipped position is not finite. In the second
    // case the panel has already moved to x 500 when Final Cut's frame fails, which shows that the
    // panel is placed first.
    const struct {
        const char *name;
        QString finalCutFrame;
        QString extensionFrame;
        const char *message;
        QString mainFrame;
        QString panelFrame;
    } cases[] = {
        {"the panel's frame cannot be placed", "0, 0, 500, 875", "500, 1e308, 400, 1e308",
         "Could not encode the requested Quorvel Final Cut extension window frame.", "0 25 1000 875", "1040 25 400 875"},
        {"Final Cut's frame cannot be placed", "0, 1e308, 500, 1e308", "500, 0, 400, 875",
         "Could not encode the requested Final Cut Pro window frame.", "0 25 1000 875", "500 25 400 875"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the panel back before each case, since the first case expects it at this position
        // and the second one moves it.
        ASSERT_TRUE(StandinCommands::send(FinalCutHostState::controlSocketPath(),
                                          {{"command", "showExtension"}, {"frame", "1040 25 400 875"}})
                        .value("ok")
                        .toBool());
        EXPECT_EQ(trusted.arrangeRightColumn(request(900, 360, c.finalCutFrame, c.extensionFrame)),
                  (ArrangementReply{false, c.message, ""}));
        EXPECT_EQ(frames(), std::make_pair(c.mainFrame, c.panelFrame));
    }
}

TEST_F(WindowArrangement, WithoutThePanelsWindowNothingMoves)
{
    // An empty frame takes the panel's window away while the host keeps running.
    ASSERT_TRUE(StandinCommands::send(FinalCutHostState::controlSocketPath(), {{"command", "showExtension"}, {"frame", ""}})
                    .value("ok")
                    .toBool());
    // Comparing with the earlier frames shows that the panel is looked up before the probe; a
    // probe made first would have left the main window at its minimum width.
    const auto before = frames();
    EXPECT_EQ(trusted.arrangeRightColumn(request(1440, 360)),
              (ArrangementReply{false, "Could not find the Quorvel Final Cut extension window.", ""}));
    EXPECT_EQ(frames(), before);
}
