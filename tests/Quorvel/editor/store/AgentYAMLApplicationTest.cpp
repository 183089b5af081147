/*
 * Applies agent-written project YAML to an editor store through a fake host, then checks the
 * result, the track texts, the undo history and what the host was told. Each fixture test starts
 * from three text clips, loaded into both the host's project and the store, and from a snapshot of
 * that draft as the agent saw it. The agent's YAML is made by replacing text in the serialised
 * snapshot, while user edits go straight to the store. Passing the snapshot as the base leads to a
 * three-way merge; leaving it out applies the text directly.
 */
#include "FakeEditorHosts.h"

#include "tests/testkit/TestEnvironment.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

// The semantic validator measures text through the GUI platform; the test kit makes this
// application in place of its own.
std::unique_ptr<QCoreApplication> quorvel::testing::makeTestApplication(int &argc, char **argv)
{
    // Has to happen before the application is constructed, since Qt picks its platform plugin
    // then. Offscreen needs no display, and a platform already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
}

using namespace quorvel;
using quorvel::testing::FakeProjectHost;

namespace {

SegmentModel textSegment(const QString &text, double start)
{
    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.type = AssetModelType::text;
    fields.trackName = QStringLiteral("Titles");
    fields.targetStart = start;
    // With starts of 0, 3 and 6 the clips end at 2, 5 and 8, so they never touch; the warning test
    // looks for that last end in the YAML.
    fields.duration = 2;
    fields.text = text;
    return SegmentModel::make(fields);
}

QString utf8(const std::optional<QByteArray> &bytes)
{
    // A missing value turns into an empty string, so a failed serialisation shows up as a failed
    // text comparison or contains check.
    return bytes ? QString::fromUtf8(*bytes) : QString();
}

// Sets a segment's text as one user edit.
void editText(EditorStore &store, const QUuid &id, const QString &text)
{
    store.perform(QStringLiteral("Update Text"), {id}, {}, [&](EditorTransaction &t) { t.setSegmentText(text, id); });
}

// diff3 off the UI thread, with a user edit landing while the first merge runs.
QCoro::Task<YamlMerging::MergeOutcome> mergeThenEdit(QByteArray base, QByteArray alpha, QByteArray gamma,
                                                     EditorStore *store, QUuid editedID, int *merges)
{
    auto task = YamlMerging::mergeWithDiff3(std::move(base), std::move(alpha), std::move(gamma));
    // The edit comes after the merge has finished, so the outcome returned was computed from texts
    // that no longer match the store.
    YamlMerging::MergeOutcome outcome = co_await std::move(task);
    // The edit lands when the counter is 0 and not on later merges; an edit after every merge
    // would make each result stale again. The counter belongs to the test and must outlive the
    // task.
    if ((*merges)++ == 0)
        editText(*store, editedID, QStringLiteral("Later"));
    co_return outcome;
}

struct AgentYAMLFixture : ::testing::Test {
    EditorStore store;
    std::shared_ptr<FakeProjectHost> host = std::make_shared<FakeProjectHost>();
    // Built from *host, so host must stay declared above it: members are initialised in
    // declaration order.
    YamlMerging applier{*host};
    SegmentModel hello = textSegment(QStringLiteral("Hello"), 0);
    SegmentModel world = textSegment(QStringLiteral("World"), 3);
    SegmentModel third = textSegment(QStringLiteral("Third"), 6);
    // The common ancestor for merges. It is a copy, so later user edits in the store count as
    // local changes against it until a test takes it again.
    Draft baseDraft;

    void SetUp() override
    {
        Project project = Project::newEmpty(QStringLiteral("Agent test"));
        // The host's project and the store receive the same segment objects, ids included, so a
        // test can address a clip in the store through hello.id, world.id or third.id.
        project.draft.timeline.tracks = {TrackRowModel::make(QUuid::createUuid(), AssetModelType::text,
                                                             QStringLiteral("Titles"), 1.0, std::nullopt,
                                                             {hello, world, third})};
        host->project = project;
        host->store = &store;
        store.project().setProjectHost(host);
        store.setDraftSize(project.draft.width, project.draft.height, project.draft.fps);
        store.loading().load({hello, world, third}, std::nullopt, {}, {}, true);
        // Taken after the load, because this draft includes the editor's state.
        baseDraft = *host->currentDraftIncludingEditorState();
    }

    // The project YAML as the agent started from it, with one text replaced.
    QString agentText(const QString &from, const QString &to) const
    {
        // Serialises the snapshot rather than the store, so a user edit made earlier in the test
        // does not leak into the agent's text.
        QString text = utf8(YamlMerging::yamlData(baseDraft, false));
        // replace() leaves the text alone when nothing matches, so without this check a test could
        // apply unedited YAML unnoticed.
        EXPECT_TRUE(text.contains(QStringLiteral("text: ") + from));
        return text.replace(QStringLiteral("text: ") + from, QStringLiteral("text: ") + to);
    }

    QStringList texts() const
    {
        // Goes track by track in segment order; a segment without text adds an empty string, so
        // the positions still line up.
        QStringList result;
        for (const TrackRowModel &track : store.tracks())
            for (const SegmentModel &segment : track.segments)
                result.append(segment.text.value_or(QString()));
        return result;
    }

    // By default the snapshot is passed as merge base and warnings are overridden, so tests about
    // merging are not stopped by the warning gate.
    YamlApplicationResult apply(YamlMerging &with, const QString &yaml, bool withBase = true, bool overrideWarnings = true)
    {
        return quorvel::testing::runTask(with.applyAIGeneratedYAML(
            yaml, withBase ? std::optional<Draft>(baseDraft) : std::nullopt, false, overrideWarnings));
    }
};

TEST_F(AgentYAMLFixture, BlankTextTouchesNothing)
{
    const YamlApplicationResult result = apply(applier, QStringLiteral(" \n\t"));
    EXPECT_EQ(result.kind, YamlApplicationResult::Kind::success);
    EXPECT_TRUE(result.resolvedYAML.isEmpty());
    // Blank input succeeds before the applying state is ever switched on, so the host sees nothing
    // at all.
    EXPECT_TRUE(host->applyingStates.isEmpty());
    EXPECT_EQ(host->mutations, 0);
}

TEST_F(AgentYAMLFixture, WithoutLocalChangesTheTextIsAppliedAsOneAgentEdit)
{
    const YamlApplicationResult result = apply(applier, agentText(QStringLiteral("Hello"), QStringLiteral("Agent")), false);
    ASSERT_EQ(result.kind, YamlApplicationResult::Kind::success) << result.errorMessage.toStdString();
    EXPECT_EQ(texts(), (QStringList{"Agent", "World", "Third"}));
    // The whole application has to be a single undo entry, so that one undo takes back everything
    // the agent changed.
    ASSERT_EQ(store.history().editorHistory().undoStack().size(), 1);
    EXPECT_EQ(store.history().editorHistory().undoStack().first().label, YamlMerging::agentEditLabel);
    // One switch on and one switch off, in that order; a missing false would leave the host in the
    // applying state.
    EXPECT_EQ(host->applyingStates, (QList<bool>{true, false}));
    EXPECT_FALSE(store.isApplyingYAML());
    ASSERT_TRUE(store.toasts().request());
    EXPECT_EQ(store.toasts().request()->message, QStringLiteral("Timeline synchronized"));
    EXPECT_EQ(store.toasts().request()->autoHideAfter, 1.0);
    EXPECT_EQ(host->abortedDrags, 1);
}

TEST_F(AgentYAMLFixture, UndoingAnAgentEditGivesBackTheLoadedTextAndFrameRate)
{
    const std::optional<QString> loaded = store.history().currentYAML();
    ASSERT_TRUE(loaded);
    const qint64 loadedFPS = store.draftFPS();
    const QString fps = QStringLiteral("fps: %1\n").arg(loadedFPS);
    QString yaml = agentText(QStringLiteral("Hello"), QStringLiteral("Agent"));
    ASSERT_TRUE(yaml.contains(fps)) << yaml.toStdString();
    // Changes a project setting along with a clip's text, so undo has to restore both. A loaded
    // rate of 30, for example, would become 60 and must return to 30.
    yaml.replace(fps, QStringLiteral("fps: %1\n").arg(loadedFPS * 2));
    const YamlApplicationResult result = apply(applier, yaml, false);
    ASSERT_EQ(result.kind, YamlApplicationResult::Kind::success) << result.errorMessage.toStdString();
    ASSERT_EQ(store.draftFPS(), loadedFPS * 2);

    store.history().undo();
    // Undo finishes through the event loop, so the values may be read only after the restoring
    // flag has cleared.
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return !store.history().isRestoringFromHistory(); }));
    EXPECT_EQ(store.draftFPS(), loadedFPS);
    EXPECT_EQ(store.history().currentYAML().value_or(QString()).toStdString(), loaded->toStdString());
}

TEST_F(AgentYAMLFixture, LocalAndAgentChangesOnDifferentLinesMerge)
{
    editText(store, world.id, QStringLiteral("Mine"));
    const YamlApplicationResult result = apply(applier, agentText(QStringLiteral("Hello"), QStringLiteral("Agent")));
    ASSERT_EQ(result.kind, YamlApplicationResult::Kind::success) << result.errorMessage.toStdString();
    // Against the base, the user changed the World line and the agent the Hello line, so both
    // changes survive and Third stays as it was.
    EXPECT_EQ(texts(), (QStringList{"Agent", "Mine", "Third"}));
    EXPECT_TRUE(result.resolvedYAML.contains(QStringLiteral("text: Mine")));
}

TEST_F(AgentYAMLFixture, ChangesOfTheSameLineConflictAndNothingChanges)
{
    editText(store, hello.id, QStringLiteral("Mine"));
    // Taken after the user's edit, so the comparison below also proves that "Mine" survives the
    // refused merge.
    const QList<TrackRowModel> before = store.tracks();
    const YamlApplicationResult result = apply(applier, agentText(QStringLiteral("Hello"), QStringLiteral("Agent")));
    EXPECT_EQ(result.kind, YamlApplicationResult::Kind::mergeConflict);
    EXPECT_EQ(result.errorMessage, QStringLiteral("YAML merge produced conflicts. Local changes conflict with AI-generated changes."));
    // A conflict result carries all three sides: the store's current text, the agent's text and
    // the common base.
    EXPECT_TRUE(result.currentYAML.contains(QStringLiteral("text: Mine")));
    EXPECT_TRUE(result.aiYAML.contains(QStringLiteral("text: Agent")));
    EXPECT_TRUE(result.baseYAML.contains(QStringLiteral("text: Hello")));
    EXPECT_EQ(store.tracks(), before);
    // The conflict is found before applying begins, so the host sees neither the applying state
    // nor a mutation.
    EXPECT_TRUE(host->applyingStates.isEmpty());
    EXPECT_EQ(host->mutations, 0);
}

TEST_F(AgentYAMLFixture, AnEditMadeDuringTheMergeIsKept)
{
    editText(store, world.id, QStringLiteral("Mine"));
    int merges = 0;
    YamlMerging racing(*host, [&](QByteArray base, QByteArray alpha, QByteArray gamma) {
        return mergeThenEdit(std::move(base), std::move(alpha), std::move(gamma), &store, third.id, &merges);
    });
    const YamlApplicationResult result = apply(racing, agentText(QStringLiteral("Hello"), QStringLiteral("Agent")));
    ASSERT_EQ(result.kind, YamlApplicationResult::Kind::success) << result.errorMessage.toStdString();
    // The first merge combines "Mine" and "Agent", then "Later" lands in the third clip. That
    // makes the outcome stale, so a second merge runs on the current text and picks up all three
    // changes.
    EXPECT_EQ(merges, 2);
    EXPECT_EQ(texts(), (QStringList{"Agent", "Mine", "Later"}));
}

TEST_F(AgentYAMLFixture, AnEditDuringTheMergeThatConflictsIsReported)
{
    editText(store, world.id, QStringLiteral("Mine"));
    int merges = 0;
    YamlMerging racing(*host, [&](QByteArray base, QByteArray alpha, QByteArray gamma) {
        // The late edit hits the line the agent changed: the first merge is clean, and the
        // repeated one conflicts.
        return mergeThenEdit(std::move(base), std::move(alpha), std::move(gamma), &store, hello.id, &merges);
    });
    const YamlApplicationResult result = apply(racing, agentText(QStringLiteral("Hello"), QStringLiteral("Agent")));
    EXPECT_EQ(result.kind, YamlApplicationResult::Kind::mergeConflict);
    // The user's late text stays and the agent's is not applied, not even in part.
    EXPECT_EQ(texts(), (QStringList{"Later", "Mine", "Third"}));
    EXPECT_TRUE(host->applyingStates.isEmpty());
}

TEST_F(AgentYAMLFixture, WarningsBlockUnlessOverridden)
{
    // The third text ends where it starts: a zero-length clip is a warning, not an error.
    QString yaml = agentText(QStringLiteral("Third"), QStringLiteral("Zero"));
    // Of the three clips only Third ends at 8. If the number were written differently, nothing
    // would be replaced and the blocked result below would not come.
    yaml.replace(QStringLiteral("end: 8.0"), QStringLiteral("end: 6.0"));
    const YamlApplicationResult blocked = apply(applier, yaml, false, false);
    ASSERT_EQ(blocked.kind, YamlApplicationResult::Kind::semanticValidationError);
    EXPECT_TRUE(blocked.errorMessage.startsWith(
        QStringLiteral("Blocked by 1 warning(s). Pass `override_warnings: true` to apply anyway.\n• Text segment on track 'Titles'")))
        << blocked.errorMessage.toStdString();
    EXPECT_EQ(texts(), (QStringList{"Hello", "World", "Third"}));
    EXPECT_TRUE(host->applyingStates.isEmpty());

    // The same YAML passes once warnings are overridden, which shows that the warning alone held
    // it back.
    const YamlApplicationResult applied = apply(applier, yaml, false, true);
    ASSERT_EQ(applied.kind, YamlApplicationResult::Kind::success) << applied.errorMessage.toStdString();
    EXPECT_EQ(texts().last(), QStringLiteral("Zero"));
}

TEST_F(AgentYAMLFixture, TheEditorsOwnTextWithPunctuationPassesTheWarningGate)
{
    editText(store, hello.id, QStringLiteral("50%"));
    // Takes the snapshot again after the edit, so "50%" belongs to the base the agent starts from
    // and is not a local change.
    baseDraft = *host->currentDraftIncludingEditorState();
    const QString own = utf8(YamlMerging::yamlData(baseDraft, false));
    // An empty optional means nothing blocks. Warnings are not overridden here, so even one would
    // give a refusal text.
    const std::optional<QString> refusal = YamlMerging::semanticValidation(own, baseDraft.timeline.assets, false);
    EXPECT_FALSE(refusal) << refusal.value_or(QString()).toStdString() << "\n" << own.toStdString();

    const YamlApplicationResult result = apply(applier, agentText(QStringLiteral("World"), QStringLiteral("Agent")), true, false);
    ASSERT_EQ(result.kind, YamlApplicationResult::Kind::success) << result.errorMessage.toStdString();
    EXPECT_EQ(texts(), (QStringList{"50%", "Agent", "Third"}));
}

TEST_F(AgentYAMLFixture, TheApplyingStateIsClearedOnEveryFailure)
{
    // An unknown step makes parsing fail after the applying state is on, so the error path has to
    // switch it off again.
    const std::optional<QString> parse = applier.applyYAMLToDraft(QStringLiteral("steps:\n- add_nothing: {}\n"));
    ASSERT_TRUE(parse);
    EXPECT_TRUE(parse->startsWith(QStringLiteral("YAML parse failed: "))) << parse->toStdString();
    EXPECT_EQ(host->applyingStates, (QList<bool>{true, false}));
    EXPECT_EQ(texts(), (QStringList{"Hello", "World", "Third"}));

    host->project.reset();
    // Cleared so that the next check sees the second failure's switches alone. The agent's text
    // can still be built without a project, because the snapshot is a copy.
    host->applyingStates.clear();
    EXPECT_EQ(applier.applyYAMLToDraft(agentText(QStringLiteral("Hello"), QStringLiteral("Agent"))),
              QStringLiteral("Current project is unavailable; cannot apply YAML."));
    EXPECT_EQ(host->applyingStates, (QList<bool>{true, false}));
    EXPECT_FALSE(store.isApplyingYAML());
}

TEST(YamlMerging, FindingLinesCountStepsFromOne)
{
    // Step indexes are stored from zero and shown from one: index 0 reads "step 1". Without an
    // index the suffix is dropped, and the severity does not appear in either line.
    EXPECT_EQ(YamlMerging::findingLine({SemanticValidationWarning::Severity::error, QStringLiteral("Bad"), 0}),
              QStringLiteral("• Bad (step 1)"));
    EXPECT_EQ(YamlMerging::findingLine({SemanticValidationWarning::Severity::warning, QStringLiteral("Odd"), std::nullopt}),
              QStringLiteral("• Odd"));
}

} // namespace
