/*
 * Checks the panel model on its own state: starting values, the action note that clears itself,
 * what a workspace change resets, and the set of unseen threads. No test here waits for a broker
 * reply. The note tests move the fixture's clock by hand and then call drain or settle, so that
 * work queued by a timer has run before the state is read. The last test needs no model at all and
 * checks how enum values map to and from their raw strings.
 */
#include "PanelModelTestSupport.h"

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(PanelModelTest, FreshModelStartsWithItsDocumentedValues)
{
    EXPECT_EQ(model->playheadSummary(), QStringLiteral("Finding playhead..."));
    EXPECT_EQ(model->playheadMentionSyntax(), QStringLiteral("[playhead: unknown]"));
    EXPECT_EQ(model->workspaceSettlingStatusText(), QStringLiteral("Final Cut context selected."));
    EXPECT_EQ(model->assetAnalysisStatusText(), QStringLiteral("Assets pending"));
    EXPECT_EQ(model->selectedPaneTab(), QuorvelFCPPaneTab::chat);
    EXPECT_EQ(model->agentSettings().backendIdentifier, QStringLiteral("opencode"));
    EXPECT_EQ(model->agentSettings().modelId, QStringLiteral("openrouter/quorvel-auto"));
    EXPECT_EQ(model->agentSettings().modelShortLabel, QStringLiteral("Auto"));
    EXPECT_EQ(model->agentSettings().reasoningDisplayName, QStringLiteral("Quick"));
    EXPECT_EQ(model->runWithMode(), FCPRunWithMode::quorvel);
    EXPECT_EQ(model->selectedReasoningEffort(), QuorvelFinalCutReasoningEffortOption::low);
    EXPECT_TRUE(model->isClaudeCodeProviderVisible());
    EXPECT_TRUE(model->isOpenAICodexProviderVisible());
    EXPECT_FALSE(model->timelineMentionRefreshID().isNull());
    EXPECT_TRUE(broker->calls().isEmpty()); // creation reads nothing and calls nothing
}

TEST_F(PanelModelTest, NotesClearAfterTheirDelayUnlessReplaced)
{
    struct Case {
        const char *name;
        QString note;
        // The loop stops 1 ms short of this delay and then crosses it, which pins it exactly: a
        // 6000 ms note is still there at 5999 and gone at 6000.
        std::chrono::milliseconds stays;
    };
    // A note stays longer when it begins with "Error" or has "failed" anywhere in it. Case
    // matters: "error: not a failure note" matches neither test and leaves after 2500 ms.
    const Case cases[] = {
        {"error prefix", QStringLiteral("Error: disk full"), 6000ms},
        {"failed anywhere", QStringLiteral("Select chat failed: gone"), 6000ms},
        {"plain note", QStringLiteral("Opened Quorvel. Sign in there, then return to Final Cut."), 2500ms},
        {"lower-case error word", QStringLiteral("error: not a failure note"), 2500ms},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model->setLastActionNote(c.note);
        clock->advance(c.stays - 1ms);
        drain();
        EXPECT_EQ(model->lastActionNote(), c.note);
        clock->advance(1ms);
        EXPECT_TRUE(settle([&] { return model->lastActionNote().isEmpty(); }));
    }
}

TEST_F(PanelModelTest, ANewerNoteCancelsTheOlderTimerAndAnUnchangedNoteKeepsIt)
{
    model->setLastActionNote(QStringLiteral("A"));
    clock->advance(1s);
    model->setLastActionNote(QStringLiteral("B"));
    clock->advance(2s); // A's timer would have fired here
    drain();
    EXPECT_EQ(model->lastActionNote(), QStringLiteral("B"));
    model->setLastActionNote(QStringLiteral("B")); // same text: the timer keeps running from its first write
    // B was written at 1 s, so its 2500 ms end at 3.5 s. The clock now goes from 3 s to 3.5 s; had
    // the second write of B restarted the timer, the note would stay until 5.5 s.
    clock->advance(500ms);
    EXPECT_TRUE(settle([&] { return model->lastActionNote().isEmpty(); }));

    model->setLastActionNote(QStringLiteral("C"));
    model->setLastActionNote(QString()); // an empty note cancels and starts nothing
    EXPECT_EQ(clock->pendingTimerCount(), 0u);
}

TEST_F(PanelModelTest, BindingAnotherWorkspaceWaitsForItsViewAndRestoresItsPane)
{
    model->setSelectedPaneTabRemembered(QStringLiteral("/w/two"), QuorvelFCPPaneTab::files);
    model->setActiveWorkspacePath(QStringLiteral("/w/one"));
    model->setHasHydratedFirstView(true);
    model->setSelectedPaneTab(QuorvelFCPPaneTab::files);

    model->setActiveWorkspacePath(QStringLiteral("/w/one")); // same path: nothing happens
    EXPECT_TRUE(model->hasHydratedFirstView());

    model->setActiveWorkspacePath(QStringLiteral("/w/two"));
    // The flag falls with the change of path, since the view hydrated so far belonged to /w/one.
    EXPECT_FALSE(model->hasHydratedFirstView());
    EXPECT_EQ(model->selectedPaneTab(), QuorvelFCPPaneTab::files);

    model->setActiveWorkspacePath(QStringLiteral("/w/three")); // first visit
    // No tab was remembered for /w/three, so the pane goes back to chat instead of carrying over
    // the files tab shown a moment before.
    EXPECT_EQ(model->selectedPaneTab(), QuorvelFCPPaneTab::chat);
}

TEST_F(PanelModelTest, MarkingAnUnseenThreadTwiceNotifiesOnce)
{
    FieldRecorder spy(model.get());
    const QUuid thread = QUuid::createUuid();
    model->markThreadUnseen(thread);
    model->markThreadUnseen(thread);
    // The second mark finds the id already in the set and must not announce a change, or observers
    // would refresh for nothing.
    EXPECT_EQ(spy.count(Field::unseenChatThreadIDs), 1);
    EXPECT_TRUE(model->unseenChatThreadIDs().contains(thread));
}

TEST(PanelValueTypes, RawValuesAreExact)
{
    EXPECT_EQ(fromRaw<QuorvelFinalCutReasoningEffortOption>(QStringLiteral("high")),
              QuorvelFinalCutReasoningEffortOption::high);
    // Raw strings match exactly, with no trimming and no case folding, so a near miss gives no
    // value instead of a guessed one. The streamed raw text tells which spelling failed.
    for (const char *raw : {"LOW", " low", "Low", ""})
        EXPECT_FALSE(fromRaw<QuorvelFinalCutReasoningEffortOption>(QString::fromLatin1(raw))) << raw;
    EXPECT_EQ(reasoningEffortDisplayName(QuorvelFinalCutReasoningEffortOption::low), QStringLiteral("Quick"));
    EXPECT_EQ(reasoningEffortDisplayName(QuorvelFinalCutReasoningEffortOption::high), QStringLiteral("Deep"));
    EXPECT_FALSE(fromRaw<QuorvelFCPFeedbackClient::Sentiment>(QStringLiteral("Up")));
    EXPECT_EQ(fromRaw<QuorvelFCPFeedbackClient::ReportCategory>(QStringLiteral("bug")),
              QuorvelFCPFeedbackClient::ReportCategory::bug);
    EXPECT_EQ(toRaw(QuorvelDazovUreZezazadiModel::AssetScope::library), QStringLiteral("library"));
}

} // namespace
} // namespace quorvel::testing
