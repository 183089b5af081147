/*
 * Drives the panel model's library, inventory and asset operations against a fake broker and
 * checks both the requests sent and the model state left behind. A test puts the model into a
 * state, either scripts an answer or holds the request, starts the operation, and waits with
 * settle until the model or broker shows the expected change. Holding a request makes the state
 * between sending and answering observable, and a held request is then answered by its index.
 * Refused operations are checked the other way round: drain runs whatever is queued, and the list
 * of calls must still be empty. Table cases share one model, so the loops put back the fields that
 * an earlier case may have changed.
 */
#include "PanelModelTestSupport.h"

namespace quorvel::testing {
namespace {

class InventoryAndDiscoveryTest : public PanelModelTest {};

// Builds one wire event whose projects are flagged by comparing them with the first name in the
// list. For {"Cut A", "Cut B"} this gives {"Cut A", true} and {"Cut B", false}; an empty list
// gives an event without projects.
FCPProjectTargetInventoryReply::Event inventoryEvent(const QString &name, const QString &path, const QStringList &projects)
{
    FCPProjectTargetInventoryReply::Event event{name, path, {}};
    for (const QString &project : projects)
        event.projects.append({project, project == projects.value(0)});
    return event;
}

TEST_F(InventoryAndDiscoveryTest, InventoryRepliesAreFoldedIntoTheMenuEvents)
{
    // The inventory is an optional part of a plain success reply, so it has to be attached here
    // before the reply is handed to the broker.
    FCPIntentReply reply = FakePanelBroker::success();
    reply.projectTargetInventory = FCPProjectTargetInventoryReply{
        QStringLiteral("/L.fcpbundle"), QStringLiteral("L"),
        {inventoryEvent(QStringLiteral("Day 1"), QStringLiteral("Day 1"), {QStringLiteral("Cut A"), QStringLiteral("Cut B")}),
         inventoryEvent(QStringLiteral("Loose"), QString(), {})}};
    model->setActiveWorkspacePath(QStringLiteral("/w"));
    // Holding the request keeps the refresh unfinished, so the refreshing flag can be seen as true
    // before the answer arrives.
    broker->hold(QStringLiteral("readProjectTargetInventory"));
    model->turnTarget().refreshProjectTargetInventory();
    EXPECT_TRUE(model->isRefreshingProjectTargetInventory());
    // The request is sent asynchronously. Without this wait, calls().last() below could run on an
    // empty list.
    ASSERT_TRUE(settle([&] { return broker->pendingCount() == 1; }));
    const auto &request =
        std::get<FCPIntent::ReadProjectTargetInventory>(broker->calls().last().envelope.intent.value).value;
    EXPECT_EQ(request.workspacePath, QStringLiteral("/w"));
    // Just the workspace path was set above, with no committed library, so the request must leave
    // the library path out.
    EXPECT_FALSE(request.libraryPath.has_value());
    broker->answer(0, reply);
    ASSERT_TRUE(settle([&] { return !model->isRefreshingProjectTargetInventory(); }));

    const auto &events = model->projectTargetInventoryEvents();
    // The size is asserted, not merely expected, because the lines below index into the list and
    // must not run when it is shorter.
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].name, QStringLiteral("Day 1"));
    // The model keeps the project names in reply order; the flag that came with them on the wire
    // is not part of this list.
    EXPECT_EQ(events[0].projects, (QStringList{QStringLiteral("Cut A"), QStringLiteral("Cut B")}));
    EXPECT_FALSE(events[0].assetPreprocessingSkipped);
    // An empty event path stays present as the empty text.
    EXPECT_EQ(events[1].path, std::optional<QString>(QString()));

    // No events empties the list.
    reply.projectTargetInventory->events.clear();
    // The hold set earlier still applies to this second request.
    model->turnTarget().refreshProjectTargetInventory();
    ASSERT_TRUE(settle([&] { return broker->pendingCount() == 1; }));
    // Indexes count the held requests from the start of the test and are not reused: pendingCount
    // is back to 1, yet the second request is number 1, not 0.
    broker->answer(1, reply);
    ASSERT_TRUE(settle([&] { return !model->isRefreshingProjectTargetInventory(); }));
    EXPECT_TRUE(model->projectTargetInventoryEvents().isEmpty());
}

TEST_F(InventoryAndDiscoveryTest, FailedInventoryKeepsTheOldEvents)
{
    // Three ways to fail: a success reply that lacks the inventory, a refusal by the broker, and a
    // transport error. The first matters because a missing inventory must not be treated as an
    // empty one, which would clear the list.
    const struct {
        const char *name;
        FakePanelBroker::Answer answer;
        QString note;
    } cases[] = {
        {"no inventory in the reply", FakePanelBroker::success(),
         QStringLiteral("Chip inventory failed: ")},
        {"refused", FakePanelBroker::refusal(QStringLiteral("no library")), QStringLiteral("Chip inventory failed: no library")},
        {"timed out", BrokerWireError::timedOut(30), QStringLiteral("Chip inventory failed: ")},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QuorvelFinalCutLibraryInventoryReply::Event kept;
        kept.name = QStringLiteral("Kept");
        // The old event is put in again for each case, so a case that wrongly cleared the list
        // could not affect the result of the next one.
        model->setProjectTargetInventoryEvents({kept});
        broker->script(QStringLiteral("readProjectTargetInventory"), testCase.answer);
        model->turnTarget().refreshProjectTargetInventory();
        // This wait depends on the refresh raising its flag before the call returns. If the flag
        // were raised later, the condition would hold at once and the checks would run too early.
        ASSERT_TRUE(settle([&] { return !model->isRefreshingProjectTargetInventory(); }));
        // A prefix is compared because two of the cases fix just the heading and leave the detail
        // text after the colon open.
        EXPECT_TRUE(model->lastActionNote().startsWith(testCase.note)) << model->lastActionNote().toStdString();
        ASSERT_EQ(model->projectTargetInventoryEvents().size(), 1);
        EXPECT_EQ(model->projectTargetInventoryEvents()[0].name, QStringLiteral("Kept"));
    }
}

TEST_F(InventoryAndDiscoveryTest, DiscoveryAppliesLibrariesAndOpensThePickerOnlyWithAPatch)
{
    FCPViewPatch patch;
    // One library, with the loading flag set to true, so the patch itself contradicts the finished
    // state expected at the end.
    patch.libraries = FCPView::Libraries{{{QStringLiteral("/A.fcpbundle"), 1, std::nullopt}}, true, std::nullopt};
    // The picker opens when two things hold together: the caller asked for it and the reply
    // carried a patch. The first three rows take one of these away in turn, and the last shows
    // that a transport error leaves the picker closed and writes a note.
    const struct {
        const char *name;
        FakePanelBroker::Answer answer;
        bool opensPicker;
        bool pickerShown;
        qsizetype libraryCount;
        QString note;
    } cases[] = {
        {"patch, picker asked", FakePanelBroker::success(patch), true, true, 1, QString()},
        {"patch, picker not asked", FakePanelBroker::success(patch), false, false, 1, QString()},
        {"no patch", FakePanelBroker::success(), true, false, 0, QString()},
        {"failure", BrokerWireError::connectionFailed(QStringLiteral("gone")), true, false, 0,
         QStringLiteral("Library discovery failed: ")},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The model outlives the loop body. Without this reset the library found by the first two
        // cases would still be listed in "no patch", where the expected count is 0.
        model->setShowsLibraryPicker(false);
        model->setDiscoveredLibraries({});
        model->setLastActionNote(QString());
        broker->script(QStringLiteral("discoverOpenLibraries"), testCase.answer);
        model->discoverLibraries(testCase.opensPicker);
        EXPECT_TRUE(model->isLoadingLibraries());
        // The patch says it is still loading; the operation's end overrides it.
        ASSERT_TRUE(settle([&] { return !model->isLoadingLibraries(); }));
        EXPECT_EQ(model->showsLibraryPicker(), testCase.pickerShown);
        EXPECT_EQ(model->discoveredLibraries().size(), testCase.libraryCount);
        EXPECT_TRUE(model->lastActionNote().startsWith(testCase.note)) << model->lastActionNote().toStdString();
    }
}

class AssetControlTest : public PanelModelTest {
protected:
    // Sets the authenticated state directly, without running a sign-in.
    void signIn() { model->workflowAuth().setState(QuorvelWorkflowAuthModel::State::authenticated(QStringLiteral("a@b.c"))); }
};

TEST_F(AssetControlTest, RefreshRefusalsInOrder)
{
    // The checks run from left to right in the order of the columns. Most rows also set a flag
    // that is tested later, so the note proves which check came first: "prep" also has discovering
    // set, and must still report the workspace preparation.
    const struct {
        const char *name;
        bool ready, settling, prep, discovering, analyzing, refreshing;
        const char *note;
    } cases[] = {
        {"no workspace", false, true, true, true, true, true, "Open a Final Cut Library before refreshing assets."},
        {"settling before prep", true, true, true, false, false, false, "Wait for the library switch to finish."},
        {"prep", true, false, true, true, false, false, "Finish the current workspace preparation before refreshing."},
        {"discovering", true, false, false, true, true, false, "Asset discovery is already running."},
        {"analyzing", true, false, false, false, true, true, "Finish asset analysis before refreshing."},
        {"library switch refresh", true, false, false, false, false, true, "Asset refresh is already in progress."},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The workspace path and the committed library path are set or cleared together, so "no
        // workspace" lacks both.
        model->setActiveWorkspacePath(testCase.ready ? QStringLiteral("/w") : QString());
        model->setCommittedLibraryPath(testCase.ready ? QStringLiteral("/L.fcpbundle") : QString());
        model->setIsWorkspaceSettling(testCase.settling);
        model->setIsPrepActive(testCase.prep);
        model->setIsDiscoveringAssets(testCase.discovering);
        model->setIsAnalyzingAssets(testCase.analyzing);
        model->setIsRefreshingAssetAnalysis(testCase.refreshing);
        // The status text is taken before the call because a refused refresh may change the note
        // but must leave the status as it was.
        const QString status = model->assetAnalysisStatusText();
        model->assets().refreshAssets();
        EXPECT_EQ(model->lastActionNote(), QString::fromUtf8(testCase.note));
        EXPECT_EQ(model->assetAnalysisStatusText(), status);
        // A refusal must not touch the flag either: it stays true in the rows that set it and
        // false in the others.
        EXPECT_EQ(model->isDiscoveringAssets(), testCase.discovering);
    }
    // Sending is asynchronous, so an empty call list means something only after the queued work
    // has run.
    drain();
    EXPECT_TRUE(broker->calls().isEmpty());
}

TEST_F(AssetControlTest, RefreshStreamsALibraryDiscoveryAndNotesAFailureAfterAReload)
{
    bindReadyWorkspace();
    broker->hold(QStringLiteral("pressRefresh"));
    model->assets().refreshAssets();
    // The flag and the status text change inside the call itself, before the broker has seen the
    // request.
    EXPECT_TRUE(model->isDiscoveringAssets());
    EXPECT_EQ(model->assetAnalysisStatusText(), QStringLiteral("Refreshing\u2026"));
    ASSERT_TRUE(settle([&] { return broker->pendingCount() == 1; }));
    const auto &call = broker->calls().last();
    EXPECT_TRUE(call.isStreaming);
    const auto &request = std::get<FCPIntent::PressRefresh>(call.envelope.intent.value).value;
    EXPECT_EQ(request.workspacePath, QStringLiteral("/work/space"));
    // The scope is the whole library, yet the request identifies its target by the workspace path
    // alone and carries no library path.
    EXPECT_EQ(request.assetScope, QStringLiteral("library"));
    EXPECT_FALSE(request.libraryPath.has_value());

    // The failed refresh makes the model reload its view, so the reload's answer must be scripted
    // before the refresh is answered. Letting the reload fail as well shows that its own error
    // does not end up as the final note.
    broker->script(QStringLiteral("viewRequest"), BrokerWireError::connectionFailed(QStringLiteral("gone")));
    broker->answer(0, FakePanelBroker::refusal(QStringLiteral("busy")));
    // Waiting for this note also covers the reload, as the note is written after it; the single
    // viewRequest can then be counted straight away.
    ASSERT_TRUE(settle([&] { return model->lastActionNote() == QStringLiteral("Discover assets failed: busy"); }));
    EXPECT_EQ(broker->calls(QStringLiteral("viewRequest")).size(), 1);
}

TEST_F(AssetControlTest, AnalyzeGatesAndStartsOnceForTwoQuickPresses)
{
    // Missing or expired passes do not block an analysis, while a check in progress or a failed
    // check does.
    const struct {
        const char *name;
        QuorvelWorkflowAuthModel::State state;
        bool starts;
    } cases[] = {
        {"missing passes", QuorvelWorkflowAuthModel::State::missing(), true},
        {"expired passes", QuorvelWorkflowAuthModel::State::expired(std::nullopt), true},
        {"checking refused", QuorvelWorkflowAuthModel::State::checking(), false},
        {"failed refused", QuorvelWorkflowAuthModel::State::failed(QStringLiteral("x")), false},
    };
    bindReadyWorkspace();
    // The analyses stay unanswered, so no reply can change the flag or the note while the table
    // runs.
    broker->hold(QStringLiteral("analyzeAssets"));
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Clears the flag by hand because the held request of an earlier case never finishes;
        // otherwise the next press would be refused as already running.
        model->setIsAnalyzingAssets(false);
        model->setLastActionNote(QString());
        model->workflowAuth().setState(testCase.state);
        model->assets().analyzeAssets();
        EXPECT_EQ(model->isAnalyzingAssets(), testCase.starts);
        if (testCase.starts) {
            EXPECT_EQ(model->assetAnalysisStatusText(), QStringLiteral("Analyzing assets\u2026"));
            // The second press comes before the event loop has run. It is refused because the
            // first press has already set the flag, not because a request was seen at the broker.
            model->assets().analyzeAssets();
            EXPECT_EQ(model->lastActionNote(), QStringLiteral("Asset analysis is already running."));
        } else {
            EXPECT_EQ(model->lastActionNote(), QStringLiteral("Sign in to Quorvel to continue."));
        }
    }
    // Two of the four cases start and both press twice, so exactly 2 requests prove that neither
    // the second presses nor the refused states sent anything.
    ASSERT_TRUE(settle([&] { return broker->pendingCount() == 2; }));
    for (const auto &call : broker->calls(QStringLiteral("analyzeAssets")))
        EXPECT_EQ(std::get<FCPIntent::AnalyzeAssets>(call.envelope.intent.value).value.assetScope, QStringLiteral("library"));

    // The last case above left the state at failed, which is refused with the sign-in note and
    // would hide the notes tested next.
    signIn();
    // Again the order of checks is tested: "no workspace" also has prep and discovering set, and
    // "prep" also has discovering set, but the earliest check supplies the note.
    const struct {
        const char *name;
        bool ready, prep, discovering;
        const char *note;
    } refusals[] = {
        {"no workspace", false, true, true, "Open a Final Cut Library before analyzing assets."},
        {"prep", true, true, true, "Finish the current workspace preparation before analyzing."},
        {"discovering", true, false, true, "Finish asset discovery before analyzing."},
    };
    for (const auto &testCase : refusals) {
        SCOPED_TRACE(testCase.name);
        model->setIsAnalyzingAssets(false);
        model->setCommittedLibraryPath(testCase.ready ? QStringLiteral("/L.fcpbundle") : QString());
        model->setIsPrepActive(testCase.prep);
        model->setIsDiscoveringAssets(testCase.discovering);
        model->assets().analyzeAssets();
        EXPECT_EQ(model->lastActionNote(), QString::fromUtf8(testCase.note));
        EXPECT_FALSE(model->isAnalyzingAssets());
    }
}

TEST_F(AssetControlTest, StopSendsAnAbortAndLeavesTheFlagToTheAgent)
{
    bindReadyWorkspace();
    // Nothing is being analyzed yet, so stopping must do nothing at all.
    model->assets().stopAssetAnalysis();
    drain();
    EXPECT_TRUE(broker->calls().isEmpty());

    model->setIsAnalyzingAssets(true);
    broker->hold(QStringLiteral("abortAnalysis"));
    model->assets().stopAssetAnalysis();
    // The status changes on the press itself, without waiting for the broker to accept the abort.
    EXPECT_EQ(model->assetAnalysisStatusText(), QStringLiteral("Stopping analysis \u2014 keeping finished summaries..."));
    ASSERT_TRUE(settle([&] { return broker->pendingCount() == 1; }));
    // The abort is pending at the broker here and still is not counted as an operation in flight.
    EXPECT_EQ(model->inFlightCount(), 0);
    EXPECT_EQ(std::get<FCPIntent::AbortAnalysis>(broker->calls().last().envelope.intent.value).workspacePath,
              QStringLiteral("/work/space"));
    broker->answer(0, FakePanelBroker::refusal(QStringLiteral("nothing to abort")));
    ASSERT_TRUE(settle([&] { return model->lastActionNote() == QStringLiteral("Abort failed: nothing to abort"); }));
    // Neither the press nor the refused abort clears the flag. The model goes on showing a running
    // analysis, since a refused abort does not mean that it ended.
    EXPECT_TRUE(model->isAnalyzingAssets());
}

TEST_F(AssetControlTest, EventPolicySendsTheLibraryOnlyWhenCommittedAndAppliesTheReply)
{
    // Sets the workspace but commits no library, which is the case where the library path must be
    // left out.
    model->setActiveWorkspacePath(QStringLiteral("/w"));
    FCPViewPatch patch;
    patch.assets = FCPView::Assets{};
    // The count of 4 serves as a marker: once the model shows it, the patch in the reply has been
    // applied.
    patch.assets->totalCount = 4;
    broker->script(QStringLiteral("setEventPolicy"), FakePanelBroker::success(patch));
    model->assets().setEventPolicy(QStringLiteral("Day 1"), std::nullopt, true);
    ASSERT_TRUE(settle([&] { return model->assetTotalCount() == 4; }));
    const auto &call = broker->calls().last();
    // Looks at the raw request to show that the key is absent altogether, and not present with a
    // null value.
    EXPECT_FALSE(call.requestData.contains("libraryPath"));
    const auto &sent = std::get<FCPIntent::SetEventPolicy>(call.envelope.intent.value).value;
    EXPECT_EQ(sent, (FCPEventPolicyRequest{QStringLiteral("/w"), std::nullopt, QStringLiteral("Day 1"), std::nullopt, true}));
    // A policy change must not show up as a refresh of the chat list.
    EXPECT_EQ(model->refreshingChatThreadsCount(), 0);

    // With a library committed, the same operation has to send its path. The refusal gives this
    // second call a note of its own to wait for.
    model->setCommittedLibraryPath(QStringLiteral("/L.fcpbundle"));
    broker->script(QStringLiteral("setEventPolicy"), FakePanelBroker::refusal(QStringLiteral("unknown event")));
    model->assets().setEventPolicy(QStringLiteral("Day 2"), QStringLiteral("Day 2"), false);
    ASSERT_TRUE(settle([&] { return model->lastActionNote() == QStringLiteral("Update event policy failed: unknown event"); }));
    EXPECT_EQ(std::get<FCPIntent::SetEventPolicy>(broker->calls().last().envelope.intent.value).value.libraryPath,
              std::optional<QString>(QStringLiteral("/L.fcpbundle")));

    // A path of spaces is not empty: it is sent as it is stored.
    model->setCommittedLibraryPath(QStringLiteral("   "));
    broker->script(QStringLiteral("setEventPolicy"), FakePanelBroker::success(patch));
    // The total is already 4 from the first reply and could not show that this call was sent.
    // Counting the calls does, and it keeps last() from returning the "Day 2" request.
    const qsizetype before = broker->calls().size();
    model->assets().setEventPolicy(QStringLiteral("Day 3"), std::nullopt, true);
    ASSERT_TRUE(settle([&] { return broker->calls().size() > before; }));
    EXPECT_EQ(std::get<FCPIntent::SetEventPolicy>(broker->calls().last().envelope.intent.value).value.libraryPath,
              std::optional<QString>(QStringLiteral("   ")));
}

} // namespace
} // namespace quorvel::testing
