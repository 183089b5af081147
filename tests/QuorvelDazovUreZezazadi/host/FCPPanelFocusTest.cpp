/*
 * Checks how the panel chooses and binds a library, through a real model and client talking to a
 * fake socket broker. Binds come from three directions: the host showing a library, the user
 * picking one, and a fallback at cold start that asks the broker which libraries are open. The
 * tests script or hold the broker's replies, then check the requests it received and the state
 * left in the model and the focus object. Held replies allow answers out of order, or after the
 * focus object is gone.
 */
#include "QuorvelDazovUreZezazadi/host/FCPPanelFocus.h"
#include "QuorvelDazovUreZezazadi/host/FCPSensorCore.h"
#include "tests/QuorvelDazovUreZezazadi/host/HostTestSupport.h"
#include "tests/testkit/TestEnvironment.h"
#include "platform/foundation/JsonCoding.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quorvel {
namespace {

using testing::processEventsUntil;
using testing::runTask;

// Digs the payload out of the request envelope: for "bindLibrary" it returns the object under
// intent, bindLibrary, _0. The result is a copy because the parsed document ends with the
// statement. A missing key gives null, so comparisons against it fail.
nlohmann::json sentRequest(const testing::FakeSocketBroker::Call &call, const char *caseName)
{
    return nlohmann::json::parse(call.requestData.toStdString())["intent"][caseName]["_0"];
}

class FCPPanelFocusTest : public ::testing::Test {
protected:
    FCPPanelFocusTest()
    {
        for (const char *name : {"A.fcpbundle", "B.fcpbundle", "C.fcpbundle"})
            QDir().mkpath(scratch.filePath(name));
    }
    QString library(const char *name) const { return scratch.filePath(name); }
    // Asks the broker afresh on each call, so the size is the running total of bind requests in
    // this test.
    std::vector<testing::FakeSocketBroker::Call> binds() const { return panel.broker.calls("bindLibrary"); }

    testing::ScratchDir scratch;
    testing::PanelOverSocket panel;
    // Takes the panel's model and client, so it is declared after the panel and destroyed before
    // it.
    FCPPanelFocus focus{panel.model, panel.client};
};

TEST_F(FCPPanelFocusTest, AutoBindSendsTheLibraryOnceAndOnlyRefreshesTheWorkspaceAfterwards)
{
    // The bundle A.fcpbundle with a blank display name must reach the broker as "A".
    runTask(focus.autoBind(library("A.fcpbundle"), "/ws/a", "  "));
    ASSERT_EQ(binds().size(), 1u);
    const auto sent = sentRequest(binds().front(), "bindLibrary");
    EXPECT_EQ(sent["libraryName"], "A");  // a blank name gives the bundle's own
    EXPECT_EQ(sent["libraryPath"], library("A.fcpbundle").toStdString());
    EXPECT_EQ(QString::fromStdString(sent["workspacePath"]), panel.model.activeWorkspacePath());
    EXPECT_FALSE(nlohmann::json::parse(binds().front().requestData.toStdString()).contains("accessToken"));

    // The link, reached through a "./" path, leads to the library already bound. It must be
    // recognised as the same one: no second bind is sent, but the new workspace path is still
    // taken over.
    QFile::link(library("A.fcpbundle"), scratch.filePath("link.fcpbundle"));
    runTask(focus.autoBind(scratch.filePath("./link.fcpbundle"), "/ws/other", "A"));
    EXPECT_EQ(binds().size(), 1u);
    EXPECT_EQ(panel.model.activeWorkspacePath(), QStringLiteral("/ws/other"));

    // A path of spaces counts as no library: nothing is sent.
    runTask(focus.autoBind("   ", "/ws/x", "X"));
    EXPECT_EQ(binds().size(), 1u);
}

TEST_F(FCPPanelFocusTest, BindingMovesTheWorkspaceOfTheEarlierLayoutWithItsChats)
{
    // Earlier builds made "<name>-<hex>_library/workspace" beside the folder the companion reads.
    const QString workspace = FCPSensorCore::libraryWorkspacePath(library("A.fcpbundle"), FCPSensorCore::workspaceRootPath());
    ASSERT_TRUE(workspace.endsWith("/_library/workspace")) << workspace.toStdString();
    // Cuts the trailing "/_library/workspace" and puts "_library/workspace" directly behind the
    // folder name, so "/r/A-1f/_library/workspace" becomes "/r/A-1f_library/workspace".
    const QString earlier = workspace.chopped(QStringLiteral("/_library/workspace").size()) + "_library/workspace";
    const QByteArray chats = R"({"activeThreadId":"T","threads":[{"thread":{"id":"T","title":"Cut the intro"}}]})";
    ASSERT_TRUE(QDir().mkpath(earlier + "/.quorvel"));
    QFile file(earlier + "/.quorvel/chat_threads.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(chats);
    file.close();

    // The move is part of binding, so the chat file must be at the new place as soon as the bind
    // has reported success.
    ASSERT_EQ(runTask(focus.bind(library("A.fcpbundle"), {}, true, std::nullopt, 0, true)), FCPPanelFocus::BindOutcome::bound);
    QFile moved(workspace + "/.quorvel/chat_threads.json");
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), chats);
    // Looks at the parent, the "_library" folder itself, so an emptied shell left behind would
    // fail too.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(earlier).path())) << "the earlier folder is gone once its content moved";
    EXPECT_EQ(panel.model.activeWorkspacePath(), workspace);

    // When both layouts hold a folder, neither is touched.
    ASSERT_TRUE(QDir().mkpath(earlier));
    runTask(focus.bind(library("A.fcpbundle"), {}, true, std::nullopt, 0, true));
    EXPECT_TRUE(QFileInfo(earlier).isDir());
    EXPECT_TRUE(QFileInfo::exists(workspace + "/.quorvel/chat_threads.json"));
}

// Bind requests over the test: A makes one and the pick of B a second. C is ignored, and B shown
// by the host ends the stickiness without a new request. C then makes the third.
TEST_F(FCPPanelFocusTest, ManualPickSticksUntilTheHostShowsIt)
{
    focus.selectLibrary("  ");
    EXPECT_EQ(panel.model.lastActionNote(), QStringLiteral("Cannot select library: empty path."));
    runTask(focus.autoBind(library("A.fcpbundle"), {}, "A"));
    focus.selectLibrary(library("B.fcpbundle"));
    // selectLibrary() hands back no task to wait for, so events are pumped until the pick has
    // registered.
    ASSERT_TRUE(processEventsUntil([&] { return !focus.manualLibraryStickyPath().isEmpty(); }));
    runTask(focus.autoBind(library("C.fcpbundle"), {}, "C"));
    EXPECT_EQ(binds().size(), 2u);  // C is ignored while B sticks
    runTask(focus.autoBind(library("B.fcpbundle"), {}, "B"));
    EXPECT_TRUE(focus.manualLibraryStickyPath().isEmpty());
    runTask(focus.autoBind(library("C.fcpbundle"), {}, "C"));
    EXPECT_EQ(binds().size(), 3u);
    EXPECT_EQ(focus.lastBoundLibraryPath(), library("C.fcpbundle"));
}

TEST_F(FCPPanelFocusTest, OnlyTheNewestOfOverlappingPicksTakesEffect)
{
    // Replies are now sent by hand, which lets the test answer the second pick before the first.
    panel.hold("bindLibrary");
    focus.selectLibrary(library("A.fcpbundle"));
    ASSERT_TRUE(testing::eventually([&] { return binds().size() == 1; }));
    focus.selectLibrary(library("B.fcpbundle"));
    ASSERT_TRUE(processEventsUntil([&] { return binds().size() == 2; }));
    // Answers B first. The focus must accept it although the older request for A is still open.
    binds()[1].reply({QByteArray("{\"success\":true}")});
    ASSERT_TRUE(processEventsUntil([&] { return !focus.lastBoundLibraryPath().isEmpty(); }));
    // The late success for A must change nothing: B stays both the bound and the sticky library.
    binds()[0].reply({QByteArray("{\"success\":true}")});
    // There is no event to wait for when nothing should happen, so the late reply gets 100 ms to
    // do damage before the checks.
    processEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(focus.lastBoundLibraryPath(), library("B.fcpbundle"));
    EXPECT_EQ(focus.manualLibraryStickyPath(), library("B.fcpbundle"));
}

TEST_F(FCPPanelFocusTest, FailedManualBindReportsAndKeepsThePreviousBinding)
{
    // Gives the failing bind something to fall back to; without it the last check could not tell a
    // kept binding from an empty one.
    runTask(focus.autoBind(library("A.fcpbundle"), {}, "A"));
    panel.scriptAnswer("bindLibrary", R"({"success":false,"errorText":"No such library."})");
    // The two texts end up in different places: the broker's error goes into the action note
    // behind a fixed prefix, and the text passed here becomes the asset status.
    const auto outcome = runTask(focus.bind(library("B.fcpbundle"), {}, true, QStringLiteral("Library switch failed."), 0, true));
    EXPECT_EQ(outcome, FCPPanelFocus::BindOutcome::failed);
    EXPECT_EQ(panel.model.lastActionNote(), QStringLiteral("Select library failed: No such library."));
    EXPECT_EQ(panel.model.assetAnalysisStatusText(), QStringLiteral("Library switch failed."));
    EXPECT_FALSE(panel.model.isRefreshingAssetAnalysis());
    EXPECT_EQ(focus.lastBoundLibraryPath(), library("A.fcpbundle"));
}

TEST_F(FCPPanelFocusTest, ABindIntoAnIdleWorkspaceWithNoAssetsStartsTheAssetRefresh)
{
    struct Case {
        const char *name;
        qint64 assetTotalCount;
        bool isPrepActive;
        bool refreshes;
    };
    // The first case is the one that refreshes; each of the others breaks one condition, a count
    // above zero or a running preparation.
    const Case cases[] = {{"idle, no assets", 0, false, true},
                          {"assets already counted", 3, false, false},
                          {"preparation running", 0, true, false}};
    FCPViewSettings settings;
    // The patch names the library in its settings, so the model learns of the new library from the
    // reply, as it would from the agent.
    settings.libraryPath = library("A.fcpbundle");
    const QByteArray reply = "{\"success\":true,\"patch\":{\"settings\":"
                             + coding::encodeJson(settings, coding::JsonStyle::wire) + "}}";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testing::PanelOverSocket fresh;
        fresh.scriptAnswer("bindLibrary", reply);  // the agent commits the library
        // Keeps the refresh unanswered so that isDiscoveringAssets() can still be seen as true
        // after autoBind() has finished.
        fresh.hold("pressRefresh");
        fresh.model.setAssetTotalCount(c.assetTotalCount);
        fresh.model.setIsPrepActive(c.isPrepActive);
        FCPPanelFocus freshFocus(fresh.model, fresh.client);
        runTask(freshFocus.autoBind(library("A.fcpbundle"), {}, "A"));
        EXPECT_EQ(fresh.model.isDiscoveringAssets(), c.refreshes);
        if (c.refreshes) {
            // The refresh is sent on its own, outside the awaited bind, so it may reach the broker
            // a little later.
            EXPECT_TRUE(processEventsUntil([&] { return fresh.broker.calls("pressRefresh").size() == 1; }));
        }
    }
}

TEST_F(FCPPanelFocusTest, ColdStartFallbackOutcomes)
{
    // An empty note means that the note is not checked; binds says whether the fallback goes on to
    // bind a library.
    struct Case {
        const char *name;
        QByteArray reply;
        QString note;
        bool binds;
    };
    const QList<Case> cases{
        {"no patch", R"({"success":true})",
         QStringLiteral("Library auto-bind: open-library discovery returned no patch."), false},
        {"none selected", R"({"success":true,"patch":{"libraries":{"libraries":[{"path":"/L/A.fcpbundle","openFileCount":1}],"isLoading":false}}})",
         QStringLiteral("Library auto-bind: open libraries found, but none was selected. Use Pick a Library."), false},
        {"none open", R"({"success":true,"patch":{"libraries":{"libraries":[],"isLoading":false}}})",
         QStringLiteral("Library auto-bind: no open Final Cut library found. Open a library or use Pick a Library."),
         false},
        {"refused", R"({"success":false,"errorText":"Agent busy."})",
         QStringLiteral("Library auto-bind (open-library fallback) failed: Agent busy."), false},
        {"selected", R"({"success":true,"patch":{"libraries":{"libraries":[],"isLoading":false,"selectedLibraryPath":" /L/Sel.fcpbundle "}}})",
         QString(), true},
    };
    // Each case gets its own panel and focus, because the fallback asks for open libraries once
    // per focus object.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testing::PanelOverSocket fresh;
        FCPPanelFocus coldFocus(fresh.model, fresh.client);
        fresh.scriptAnswer("discoverOpenLibraries", c.reply);
        runTask(coldFocus.attemptColdStartBrokerFallback());
        if (!c.note.isEmpty()) {
            EXPECT_EQ(fresh.model.lastActionNote(), c.note);
        }
        ASSERT_EQ(fresh.broker.calls("bindLibrary").size(), c.binds ? 1u : 0u);
        if (c.binds) {
            // The reply's path is " /L/Sel.fcpbundle " with spaces around it; they must be trimmed
            // before the name "Sel" is taken from it.
            EXPECT_EQ(sentRequest(fresh.broker.calls("bindLibrary").front(), "bindLibrary")["libraryName"], "Sel");
        }
        // Holds for refused and empty answers as well: the first attempt uses up the fallback
        // whatever its outcome.
        runTask(coldFocus.attemptColdStartBrokerFallback());  // never a second time
        EXPECT_EQ(fresh.broker.calls("discoverOpenLibraries").size(), 1u);
    }
}

TEST(FCPPanelFocusLifetimeTest, WaitsEndWithTheirFocusAndTouchThePanelNoMore)
{
    struct Case {
        const char *name;
        // The request left unanswered, which fixes the point where the focus is waiting when it is
        // destroyed.
        QByteArray heldIntent;
        const char *discoverReply;
        bool manualPick;  // else the cold-start fallback
    };
    const Case cases[] = {
        {"fallback waiting for discovery", "discoverOpenLibraries", R"({"success":true})", false},
        {"fallback waiting for the bind",
         "bindLibrary", R"({"success":true,"patch":{"libraries":{"libraries":[],"isLoading":false,"selectedLibraryPath":"/L/Sel.fcpbundle"}}})", false},
        {"manual pick waiting for the bind", "bindLibrary", R"({"success":true})", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScratchDir scratch;
        QDir().mkpath(scratch.filePath("Picked.fcpbundle"));
        testing::PanelOverSocket fresh;
        fresh.hold(c.heldIntent);
        fresh.scriptAnswer("discoverOpenLibraries", c.discoverReply);
        auto focus = std::make_unique<FCPPanelFocus>(fresh.model, fresh.client);
        // Filled for the fallback cases only, since a manual pick returns no task to look at.
        std::optional<QCoro::Task<>> fallback;
        if (c.manualPick)
            focus->selectLibrary(scratch.filePath("Picked.fcpbundle"));
        else
            fallback.emplace(focus->attemptColdStartBrokerFallback());
        // The request must have reached the broker first; otherwise the focus would be destroyed
        // before its wait had begun.
        ASSERT_TRUE(processEventsUntil([&] { return !fresh.broker.calls(c.heldIntent.constData()).empty(); },
                                   std::chrono::seconds(5)));
        // The state is recorded during the wait, so the later comparison covers just what happens
        // from the destruction on.
        const QString noteBefore = fresh.model.lastActionNote();
        const QString workspaceBefore = fresh.model.activeWorkspacePath();
        const QString statusBefore = fresh.model.assetAnalysisStatusText();

        focus.reset();
        if (fallback) {
            // Destroying the focus must finish the waiting coroutine at once; a caller awaiting it
            // would otherwise hang.
            EXPECT_TRUE(fallback->isReady());
        }
        // The replies are failures on purpose: a wait that still acted would write "late" into a
        // note or status, and the comparison below would show it.
        for (auto held : fresh.broker.calls(c.heldIntent.constData()))
            held.reply({QByteArray(R"({"success":false,"errorText":"late"})")});
        processEventsUntil([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_EQ(fresh.model.lastActionNote(), noteBefore);
        EXPECT_EQ(fresh.model.activeWorkspacePath(), workspaceBefore);
        EXPECT_EQ(fresh.model.assetAnalysisStatusText(), statusBefore);
    }
}

} // namespace
} // namespace quorvel
