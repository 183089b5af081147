/*
 * Checks the panel actions that reach outside the panel, opening an asset in another application
 * and docking beside Final Cut, and also the pane choice kept for each workspace. Both actions
 * test their preconditions first and leave a note instead of a request when one fails, except that
 * a blank asset id is dropped silently. Accepted requests go to the fake broker, whose answer the
 * test supplies, and the outcome is read from the last action note. Replies arrive asynchronously,
 * so the tests drain or settle before they look.
 */
#include "PanelModelTestSupport.h"

#include "platform/foundation/JsonCoding.h"

namespace quorvel::testing {
namespace {

// Adds nothing to the fixture; the separate type gives these tests a suite name of their own.
class WindowsTest : public PanelModelTest {};

TEST_F(WindowsTest, OpeningAnAssetNeedsAFilesWorkspaceAndAnId)
{
    // The first row breaks both rules and expects the workspace note, which fixes the order of the
    // checks: workspace before id. A blank id with a good workspace leaves no note.
    const struct {
        const char *name;
        std::optional<QString> filesWorkspace;
        QString assetID;
        QString note;
        bool sends;
    } cases[] = {
        {"no files workspace, blank id", std::nullopt, QStringLiteral(" "),
         QStringLiteral("Open a Final Cut Library before opening assets."), false},
        {"blank files workspace", QStringLiteral(" \n"), QStringLiteral("a1"),
         QStringLiteral("Open a Final Cut Library before opening assets."), false},
        {"blank id", QStringLiteral("/w"), QStringLiteral("\t\n"), QString(), false},
        {"sent trimmed", QStringLiteral(" /w "), QStringLiteral(" a1\n"), QString(), true},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Clears the note of the row before; otherwise the blank id row would still see the
        // workspace message.
        model->setLastActionNote(QString());
        model->setFilesWorkspacePath(testCase.filesWorkspace);
        // The broker's call list grows over the whole test, so each row compares against its size
        // just before the action.
        const qsizetype before = broker->calls().size();
        model->assets().openAsset(testCase.assetID);
        drain();
        EXPECT_EQ(model->lastActionNote(), testCase.note);
        EXPECT_EQ(broker->calls().size() - before, testCase.sends ? 1 : 0);
    }
    // The last row is the one that sends, so the last call belongs to it. Both the path and the id
    // arrive trimmed.
    const auto &sent = std::get<FCPIntent::OpenAssetInExternalApp>(broker->calls().last().envelope.intent.value).value;
    EXPECT_EQ(sent, (FCPAssetOpenRequest{QStringLiteral("/w"), QStringLiteral("a1")}));
    EXPECT_FALSE(broker->calls().last().envelope.accessToken.has_value());

    broker->script(QStringLiteral("openAssetInExternalApp"), FakePanelBroker::refusal(QStringLiteral("asset not found")));
    model->assets().openAsset(QStringLiteral("a2"));
    ASSERT_TRUE(settle([&] {
        return model->lastActionNote() == QStringLiteral("Could not open asset in QuickTime: asset not found");
    }));
    // A refused call must also leave the in-flight count, or the model would look busy for good.
    EXPECT_EQ(model->inFlightCount(), 0);
}

// The visible frame has another origin and height than the full frame, so a calculation that mixes
// up the two gives wrong numbers in the checks below.
FCPPanelDisplay displayOfWidth(double width)
{
    return {{0, 0, width, 1000}, {10, 20, width, 900}};
}

QByteArray arrangementReply(bool success, const QString &status, const QString &detail)
{
    return coding::encodeJson(QuorvelFinalCutWindowArrangementReply{success, status, detail}, coding::JsonStyle::wire);
}

TEST_F(WindowsTest, TheDockColumnIsNinetyPercentOfTheVisibleWidthWithinItsBounds)
{
    // Ninety percent of the width is held between 120 and 180: 150 gives 135, 100 gives 90 and is
    // raised to 120, 201 gives 180.9 and is cut to 180. At a width of 100 the column is thus wider
    // than the display.
    const struct {
        const char *name;
        double visibleWidth;
        double column;
    } cases[] = {
        {"narrow display", 150, 135}, {"very narrow display", 100, 120}, {"lower bound", 120, 120},
        {"just over 200", 201, 180}, {"ordinary display", 1440, 180},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_DOUBLE_EQ(PanelWindowDocking::rightColumnWidth(testCase.visibleWidth), testCase.column);
    }
    // Both windows are laid out from the visible frame. Final Cut keeps 1440 - 180 = 1260 from x =
    // 10, and the panel starts where it ends, at 10 + 1260 = 1270.
    const auto request = PanelWindowDocking::rightColumnRequest(displayOfWidth(1440));
    EXPECT_EQ(request.screenFrame, (QuorvelFinalCutWindowRect{0, 0, 1440, 1000}));
    EXPECT_EQ(request.screenVisibleFrame, (QuorvelFinalCutWindowRect{10, 20, 1440, 900}));
    EXPECT_EQ(request.finalCutFrame, (QuorvelFinalCutWindowRect{10, 20, 1260, 900}));
    EXPECT_EQ(request.extensionFrame, (QuorvelFinalCutWindowRect{1270, 20, 180, 900}));
    EXPECT_DOUBLE_EQ(request.rightColumnWidth, 180);
}

TEST_F(WindowsTest, DockingNeedsAWindowAndADisplay)
{
    const struct {
        const char *name;
        FCPPanelWindowLookup lookup;
        const char *note;
    } cases[] = {
        {"no window", {false, displayOfWidth(1000)}, "Error: Could not find the Quorvel Final Cut window to resize."},
        {"no display", {true, std::nullopt}, "Error: Could not determine which display contains Quorvel Final Cut."},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The locator outlives this statement inside the model, so it captures its own copy of the
        // lookup.
        model->docking().setPanelWindowLocator([lookup = testCase.lookup] { return lookup; });
        model->docking().dockToRightSide();
        EXPECT_EQ(model->lastActionNote(), QString::fromUtf8(testCase.note));
        // A failed precondition must not leave the arranging flag set, since that flag makes later
        // docking calls do nothing.
        EXPECT_FALSE(model->isArrangingWindows());
    }
    EXPECT_TRUE(broker->arrangementRequests().isEmpty());
}

TEST_F(WindowsTest, DockingReportsTheArrangementOutcome)
{
    model->docking().setPanelWindowLocator([] { return FCPPanelWindowLookup{true, displayOfWidth(1440)}; });
    const struct {
        const char *name;
        FakePanelBroker::Answer answer;
        // Compared as a prefix, because the decoder's own message follows the last row's text. On
        // success the detail is dropped; on refusal it is trimmed and appended, and a blank one
        // adds no trailing space.
        QString note;
    } cases[] = {
        {"arranged", arrangementReply(true, QStringLiteral("Docked."), QStringLiteral("ignored")), QStringLiteral("Docked.")},
        {"refused with detail", arrangementReply(false, QStringLiteral("No access."), QStringLiteral(" Grant it.\n")),
         QStringLiteral("Error: No access. Grant it.")},
        {"refused without detail", arrangementReply(false, QStringLiteral("No window."), QStringLiteral(" ")),
         QStringLiteral("Error: No window.")},
        {"call failed", BrokerWireError::timedOut(30),
         QStringLiteral("Error: Could not arrange Final Cut windows: Final Cut agent broker call timed out after 30.0s")},
        {"undecodable reply", QByteArray("{"), QStringLiteral("Error: Could not arrange Final Cut windows: ")},
    };
    qsizetype index = 0;
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The flag and the progress note are set before the call returns, so they are checked
        // without settling.
        model->docking().dockToRightSide();
        EXPECT_TRUE(model->isArrangingWindows());
        EXPECT_EQ(model->lastActionNote(), QStringLiteral("Docking Quorvel to the right side of Final Cut."));
        model->docking().dockToRightSide(); // ignored while one runs
        // The request has to reach the broker before it can be answered; index is both the number
        // answered so far and the position of the pending one.
        ASSERT_TRUE(settle([&] { return broker->arrangementRequests().size() == index + 1; }));
        broker->answerArrangement(index++, testCase.answer);
        ASSERT_TRUE(settle([&] { return !model->isArrangingWindows(); }));
        EXPECT_TRUE(model->lastActionNote().startsWith(testCase.note)) << model->lastActionNote().toStdString();
    }
    drain();
    // Ten docking calls were made, two per row, and five requests went out, which shows that the
    // second call of each row was neither sent nor queued.
    EXPECT_EQ(broker->arrangementRequests().size(), index);
    const auto sent = coding::decodeJson<QuorvelFinalCutArrangeRightColumnRequest>(broker->arrangementRequests().first());
    EXPECT_EQ(sent, PanelWindowDocking::rightColumnRequest(displayOfWidth(1440)));
}

TEST_F(WindowsTest, APaneChoiceIsRememberedPerWorkspace)
{
    // Without an active workspace the choice takes effect but is not recorded, so it does not
    // carry over to the first workspace opened below.
    model->selectPaneTab(QuorvelFCPPaneTab::files);
    EXPECT_EQ(model->selectedPaneTab(), QuorvelFCPPaneTab::files);
    EXPECT_TRUE(model->selectedPaneTabByWorkspacePath().isEmpty());

    model->setActiveWorkspacePath(QStringLiteral("/w/one"));
    EXPECT_EQ(model->selectedPaneTab(), QuorvelFCPPaneTab::chat);
    model->selectPaneTab(QuorvelFCPPaneTab::files);
    // A workspace with no recorded choice starts on chat, whatever the previous one showed. Going
    // back to the first brings its files pane back.
    model->setActiveWorkspacePath(QStringLiteral("/w/two"));
    EXPECT_EQ(model->selectedPaneTab(), QuorvelFCPPaneTab::chat);
    model->setActiveWorkspacePath(QStringLiteral("/w/one"));
    EXPECT_EQ(model->selectedPaneTab(), QuorvelFCPPaneTab::files);
}

} // namespace
} // namespace quorvel::testing
