/*
 * Checks how the panel model takes in, shows and changes the target of a Final Cut turn, either
 * the library or a project. The first four tests push a settings section or set fields on the
 * model, then read back the tick, binding echo, chips, status line or match result. The last test
 * goes the other way: a selection leaves as an intent through the fake broker, and the scripted
 * answer returns as a settings patch or a refusal. Steps within a test share one model, so their
 * order matters.
 */
#include "PanelModelTestSupport.h"

namespace quorvel::testing {
namespace {

// Builds a settings section with a fixed event context and a turn target chosen by the caller. The
// event name is padded with spaces, which lets the chip test show that the model trims it.
FCPView::Settings settings(const QString &kind, const QString &project, const QString &event, const QString &source)
{
    FCPView::Settings s;
    s.contextKind = QStringLiteral("event");
    s.libraryPath = QStringLiteral("/L/Show 2024.fcpbundle");
    s.eventName = QStringLiteral("  Day 1  ");
    s.backendIdentifier = QStringLiteral("opencode");
    s.turnTargetKind = kind;
    s.turnTargetProjectName = project;
    s.turnTargetEventName = event;
    s.turnTargetSource = source;
    return s;
}

TEST_F(PanelModelTest, AutomaticTargetChangesRaiseTheTick)
{
    // The rows run against one model, each on top of the target the row before it left, so tick is
    // a running total and not a count per row. Reordering the rows changes the expected numbers.
    struct Case {
        const char *name;
        FCPView::Settings section;
        qint64 tick;
    };
    // The totals go 1, 1, 1, 2. The repeated target adds nothing, and neither does the manual
    // switch to the library, although it is a real change. An empty source still counts as
    // automatic, so the last row adds one.
    const Case cases[] = {
        {"library to project, sensor", settings(QStringLiteral("project"), QStringLiteral("Cut"), QStringLiteral("Day 1"), QStringLiteral("sdk")), 1},
        {"unchanged target", settings(QStringLiteral("project"), QStringLiteral("Cut"), QStringLiteral("Day 1"), QStringLiteral("sdk")), 1},
        {"manual change", settings(QStringLiteral("library"), QString(), QString(), QStringLiteral("manual")), 1},
        {"change with empty source", settings(QStringLiteral("project"), QStringLiteral("B"), QString(), QString()), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model->applySettingsSection(c.section);
        EXPECT_EQ(model->projectTargetAutoUpdateTick(), c.tick);
    }
}

TEST_F(PanelModelTest, SettingsCarryAgentAndEffortAndEchoTheBinding)
{
    const QUuid chat = QUuid::createUuid();
    FCPView::Chat section;
    // One thread that is both active and hydrated gives the binding echo a record to land on; the
    // checks on chatThreads() below read it there.
    section.threads = {wireThread(chat)};
    section.activeThreadID = chat;
    section.hydratedThreadID = chat;
    model->applyChat(section);

    auto s = settings(QStringLiteral("library"), QString(), QString(), QString());
    s.reasoningEffort = QStringLiteral("Deep"); // not a raw value
    model->applySettingsSection(s);
    // An effort that is no raw value leaves the typed selection at low, while the agent settings
    // keep the text as it came. The two may therefore disagree.
    EXPECT_EQ(model->selectedReasoningEffort(), QuorvelFinalCutReasoningEffortOption::low);
    EXPECT_FALSE(model->activeThreadBindingEcho()); // empty model id: no echo
    EXPECT_EQ(model->agentSettings().reasoningEffort, QStringLiteral("Deep"));

    // The model id is what makes the echo appear. This test sets no model label, yet the echo
    // reads "Pomrick" for the id ending in quorvel-pomrick.
    s.modelId = QStringLiteral("openrouter/quorvel-pomrick");
    s.reasoningEffort = QStringLiteral("high");
    // A null display name reaches the agent settings as no value at all, but the echo still
    // carries a label for the effort.
    s.reasoningDisplayName = QString();
    model->applySettingsSection(s);
    EXPECT_EQ(model->selectedReasoningEffort(), QuorvelFinalCutReasoningEffortOption::high);
    EXPECT_TRUE(model->agentSettings().backendDisplayName.isEmpty());
    EXPECT_FALSE(model->agentSettings().reasoningDisplayName);
    ASSERT_TRUE(model->activeThreadBindingEcho());
    EXPECT_EQ(model->activeThreadBindingEcho()->modelDisplayName, QStringLiteral("Pomrick"));
    EXPECT_EQ(model->activeThreadBindingEcho()->reasoningDisplayName, QStringLiteral("Quick"));
    EXPECT_EQ(model->chatThreads().first().agentBinding, *model->activeThreadBindingEcho());

    // The section still holds the thread as it was first built, without this binding, so applying
    // it again would wipe the binding if the model did not put the echo back.
    model->applyChat(section); // the next chat section keeps the echo on the active record
    EXPECT_EQ(model->chatThreads().first().agentBinding.modelId, QStringLiteral("openrouter/quorvel-pomrick"));
}

TEST_F(PanelModelTest, ContextChipsAndTargetLine)
{
    // An event context gives two chips, the library first. "/L/Show 2024.fcpbundle" loses its
    // folder and extension to become "Show 2024".
    model->applySettingsSection(settings(QStringLiteral("library"), QString(), QString(), QString()));
    const auto chips = model->derived().contextChip();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[0], (FinalCutContextChip{QStringLiteral("library"), QStringLiteral("Library"), QStringLiteral("Show 2024"),
                                             QStringLiteral("books.vertical")}));
    EXPECT_EQ(chips[1].value, QStringLiteral("Day 1"));
    // A library context drops the event chip even though the event name is still set.
    model->setCommittedContextKind(QStringLiteral("library"));
    EXPECT_EQ(model->derived().contextChip().size(), 1);

    using Auth = QuorvelWorkflowAuthModel;
    // The status line names the first missing step: sign-in is asked for before the workspace,
    // although the library path is already known here.
    model->workflowAuth().setState(Auth::State::expired(std::nullopt));
    EXPECT_EQ(model->derived().turnTargetStatus().text, QStringLiteral("Sign in before choosing a Final Cut target"));
    model->workflowAuth().setState(Auth::State::authenticated(QStringLiteral("me@x.y")));
    EXPECT_EQ(model->derived().turnTargetStatus().text, QStringLiteral("Waiting for Final Cut context"));
    model->setActiveWorkspacePath(QStringLiteral("/w"));
    EXPECT_EQ(model->derived().turnTargetStatus().text, QStringLiteral("Active Library: Show 2024"));
    // The root path has no last component to show, so the line falls back to the word "Library".
    model->setCommittedLibraryPath(QStringLiteral("/"));
    EXPECT_EQ(model->derived().turnTargetStatus().text, QStringLiteral("Active Library: Library"));
    model->setTurnTargetKind(QStringLiteral("project"));
    model->setTurnTargetProjectName(QStringLiteral(" Cut "));
    const auto status = model->derived().turnTargetStatus();
    EXPECT_EQ(status.text, QStringLiteral("Active project: Cut"));
    EXPECT_TRUE(status.isReady);
    EXPECT_EQ(status.iconName, QStringLiteral("film.stack"));
}

TEST_F(PanelModelTest, ProjectTargetMatching)
{
    model->setTurnTargetKind(QStringLiteral("project"));
    model->setTurnTargetProjectName(QStringLiteral("Cut"));
    // With no event in the target, a project of that name matches in whichever event it sits.
    // Names are trimmed before comparing, but case still counts, as the next check shows.
    EXPECT_TRUE(model->derived().isTurnTarget(QStringLiteral(" Cut "), QStringLiteral("any event")));
    EXPECT_FALSE(model->derived().isTurnTarget(QStringLiteral("cut"), QString()));
    // Once the target names an event, the event has to match as well, again after trimming.
    model->setTurnTargetEventName(QStringLiteral("Day 1"));
    EXPECT_TRUE(model->derived().isTurnTarget(QStringLiteral("Cut"), QStringLiteral("Day 1 ")));
    EXPECT_FALSE(model->derived().isTurnTarget(QStringLiteral("Cut"), QStringLiteral("Day 2")));
    // The project and event names stay set, so the kind alone turns the match off.
    model->setTurnTargetKind(QStringLiteral("library"));
    EXPECT_FALSE(model->derived().isTurnTarget(QStringLiteral("Cut"), QStringLiteral("Day 1")));
}

TEST_F(PanelModelTest, TargetRequestsCarryTheSelectionAndReportFailures)
{
    bindReadyWorkspace(QStringLiteral("/w"), QStringLiteral(" /L.fcpbundle"));
    // A blank event path stops the request inside the model: the user gets a note and the broker
    // sees no call. That is why calls().first() further down is the later, valid request.
    model->turnTarget().selectTurnTargetProject(QStringLiteral("Cut"), {QStringLiteral("Day"), QStringLiteral("  "), {}, false});
    EXPECT_EQ(model->lastActionNote(), QStringLiteral("Cannot target Cut: its Final Cut Event path is unknown."));
    EXPECT_TRUE(broker->calls().isEmpty());

    FCPViewPatch patch;
    patch.settings = settings(QStringLiteral("project"), QStringLiteral("Cut"), QStringLiteral("Day"), QStringLiteral("manual"));
    broker->script(QStringLiteral("setTurnTarget"), FakePanelBroker::success(patch));
    // The event name and path are sent trimmed, while the project name and the library path keep
    // their spaces, as the expected request spells out.
    model->turnTarget().selectTurnTargetProject(QStringLiteral("Cut "), {QStringLiteral(" Day "), QStringLiteral(" /L/Day "), {}, false});
    // The kind changes when the patch in the reply is applied, so waiting for it also guarantees
    // that the call has been recorded.
    ASSERT_TRUE(settle([&] { return model->turnTargetKind() == QStringLiteral("project"); }));
    const auto request = std::get<FCPIntent::SetTurnTarget>(broker->calls().first().envelope.intent.value).value;
    EXPECT_EQ(request.workspacePath, QStringLiteral("/w"));
    EXPECT_EQ(std::get<FCPTurnTargetSelectRequest::Project>(request.selection),
              (FCPTurnTargetSelectRequest::Project{QStringLiteral(" /L.fcpbundle"), QStringLiteral("Day"),
                                                   QStringLiteral("/L/Day"), QStringLiteral("Cut ")}));

    broker->script(QStringLiteral("setTurnTarget"), FakePanelBroker::refusal(QStringLiteral("busy")));
    runTask(model->turnTarget().selectLibraryScopeTarget());
    EXPECT_EQ(model->lastActionNote(), QStringLiteral("Set target failed: busy"));
    EXPECT_TRUE(std::holds_alternative<FCPTurnTargetSelectRequest::LibraryScope>(
        std::get<FCPIntent::SetTurnTarget>(broker->calls().last().envelope.intent.value).value.selection));
    EXPECT_EQ(model->turnTargetKind(), QStringLiteral("project")); // unchanged by the failure
}

} // namespace
} // namespace quorvel::testing
