/*
 * These tests drive a ProjectViewModel through its saves and check what ends up in memory, in the
 * record handed to the saver, or on disk. Time comes from a hand-advanced clock, so throttles and
 * quiet periods end at exact moments. One fixture uses a scripted saver that can hold a write open
 * or make it fail; the other saves through the real project manager. A typical test holds a write,
 * starts a save, lets posted events run, changes the project meanwhile, releases the write, and
 * then waits for the save gate to be free before it compares results.
 */
#include "ProjectViewModelTestKit.h"

#include "Quorvel/editor/document/project-yaml/CurrentYAMLStateSerializerService.h"
#include "Quorvel/editor/document/project-yaml/ProjectFileBase.h"
#include "Quorvel/editor/project-view-model/ProjectChatEdits.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "platform/foundation/ManualClock.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/LoggedText.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace std::chrono_literals;
using quorvel::testing::processEventsUntil;
using quorvel::testing::ScriptedSaver;

namespace {

// Each call draws a new random id, so two messages with equal text are still different messages.
ChatMessageModel message(const QString &text)
{
    ChatMessageModel model;
    model.id = QUuid::createUuid();
    model.text = text;
    return model;
}

// Runs what the last step queued: the wakes it posted.
void settle()
{
    // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on
    // with the failure recorded.
    ASSERT_TRUE(quorvel::testing::runEventsPostedSoFar());
}

// Members are destroyed in reverse order, so the model goes before the saver and the clock. That
// order matters: a model that goes away with an edit pending still hands over a last save, and the
// saver has to exist to take it.
struct SavingFixture : ::testing::Test {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ScriptedSaver saver;
    std::shared_ptr<ProjectViewModel> model;
    // The starting project stays here so that a test can open it again, or alter it and pass it to
    // setCurrentProject once more.
    Project project = Project::newEmpty(QStringLiteral("Gate"));

    void SetUp() override
    {
        ProjectViewModel::Services services;
        // The scripted saver stands in for the write itself, so these tests decide when a write
        // ends and whether it throws.
        services.saveWorkspaceTruth = saver.function();
        services.clock = clock;
        model = std::make_shared<ProjectViewModel>(std::move(services));
        model->setCurrentProject(project);
    }
};

// Takes the gate and ends without releasing it, so the test must call release once for each entry
// in the order list. The task starts running inside the call: with a free gate the append has
// happened on return, otherwise the coroutine stays suspended and keeps its references to the
// model and the list, which must outlive it.
QCoro::Task<> takeGate(ProjectViewModel &model, QList<int> &order, int who)
{
    co_await model.loading().saveGate().acquire();
    order.append(who);
}

} // namespace

TEST_F(SavingFixture, GateWaitersResumeInArrivalOrderAndNewcomersQueueBehindThem)
{
    QList<int> order;
    (void)takeGate(*model, order, 0);
    // No settle is needed here, because acquiring a free gate does not suspend.
    ASSERT_EQ(order, QList<int>{0});
    (void)takeGate(*model, order, 1);
    (void)takeGate(*model, order, 2);
    (void)takeGate(*model, order, 3);
    settle();
    // Running the event queue must not let a waiter in while 0 still holds the gate.
    EXPECT_EQ(order, QList<int>{0});

    model->loading().saveGate().release();
    settle();
    // One release admits exactly one waiter; 2 and 3 stay queued.
    EXPECT_EQ(order, (QList<int>{0, 1}));
    (void)takeGate(*model, order, 4); // arrives while 2 and 3 still wait
    // The three releases end the turns of 1, 2 and 3 and admit 2, 3 and 4 in that order. The
    // settle after each one lets the admitted waiter resume and append itself before the next
    // release.
    for (int i = 0; i < 3; ++i) {
        model->loading().saveGate().release();
        settle();
    }
    EXPECT_EQ(order, (QList<int>{0, 1, 2, 3, 4}));
    // This ends the turn of 4. Nobody waits any more, so the gate becomes free and saveInFlight
    // turns false.
    model->loading().saveGate().release();
    EXPECT_FALSE(model->loading().saveInFlight());
    (void)takeGate(*model, order, 5);
    EXPECT_EQ(order.last(), 5) << "a free gate is taken at once";
    model->loading().saveGate().release();
}

TEST_F(SavingFixture, TwoSavingMutationsRunOneAfterTheOtherEachWithItsOwnSave)
{
    // Held writes keep the first mutation inside the gate, so the second has to queue for as long
    // as the test wants.
    saver.holdWrites = true;
    (void)model->mutateCurrentProjectAndSave([](Project &p) { p.draft.name = QStringLiteral("one"); });
    (void)model->mutateCurrentProjectAndSave([](Project &p) { p.draft.name += QStringLiteral("+two"); });
    settle();
    EXPECT_EQ(model->project()->draft.name, QStringLiteral("one")) << "the second waits for the gate";
    saver.releaseOne();
    // The first write has left the held list by now, so the one entry waited for is the second
    // mutation's write.
    ASSERT_TRUE(processEventsUntil([&] { return saver.held.size() == 1; }, 2s));
    saver.releaseOne();
    ASSERT_TRUE(processEventsUntil([&] { return saver.written.size() == 2; }, 2s));
    settle();
    EXPECT_EQ(saver.written.at(0).draft.name, QStringLiteral("one"));
    EXPECT_EQ(saver.written.at(1).draft.name, QStringLiteral("one+two"));
    EXPECT_FALSE(model->loading().saveInFlight());
}

// A failed write must not roll the change back, must leave the save time unset and must free the
// gate, or later saves would wait forever. The test then repeats the failure through
// saveCurrentProject, and last through the metadata path with the one refusal that path ignores.
TEST_F(SavingFixture, AFailedSaveKeepsTheChangeAndIsReported)
{
    saver.failWith = [](const Project &project) {
        throw FileSystemError(FileSystemError::Kind::ioFailed, QStringLiteral("/ws/") + project.draft.name, 28);
    };
    quorvel::testing::runTask(model->mutateCurrentProjectAndSave([](Project &p) { p.draft.name = QStringLiteral("kept"); }));
    EXPECT_EQ(model->project()->draft.name, QStringLiteral("kept"));
    ASSERT_TRUE(model->errors().errorDescription());
    EXPECT_FALSE(model->autosave().lastSaveTime());
    EXPECT_FALSE(model->loading().saveInFlight());
    EXPECT_TRUE(quorvel::testing::loggedText().contains(QStringLiteral("mutateCurrentProject SAVE FAILED: ") + *model->errors().errorDescription()));

    // The saver still throws here. The plain save logs under a different prefix than the mutation,
    // and it has to lower the loading flag on failure too.
    quorvel::testing::runTask(model->saving().saveCurrentProject());
    EXPECT_FALSE(model->loading().isLoading());
    EXPECT_TRUE(quorvel::testing::loggedText().contains(QStringLiteral("[ProjectVM] SAVE FAILED: ")));

    // The metadata path ignores the serializer's refusal to empty a timeline, and nothing else.
    model->errors().setError(nullptr);
    saver.failWith = [](const Project &) {
        throw CurrentYAMLStateSerializerService::SerializationError(
            CurrentYAMLStateSerializerService::SerializationError::Kind::blockedEmptyTimelineOverwrite);
    };
    // clearChat saves through the metadata path. The refused write leaves no error behind, and the
    // new thread stays in memory.
    quorvel::testing::runTask(model->clearChat());
    EXPECT_FALSE(model->errors().errorDescription());
    EXPECT_EQ(model->project()->chatThread.title, ProjectViewModel::newChatTitle);
}

// When a write ends, the record it wrote is merged back into the open project. Chat messages and
// stars are taken from memory, since they may have changed during the write; the draft comes from
// the written record.
TEST_F(SavingFixture, ChatAndStarsChangedDuringAWriteSurviveItsReconciliation)
{
    saver.holdWrites = true;
    (void)model->saving().saveCurrentProject();
    settle();
    ASSERT_EQ(saver.held.size(), 1u);
    const QUuid star = QUuid::createUuid();
    // All three changes miss the write, which already holds its own record. The first two must
    // survive the merge, and the name must fall back to "Gate".
    model->mutateProjectInMemory([&](Project &p) {
        ProjectChatEdits::upsertMessageInActiveThread(p, message(QStringLiteral("typed meanwhile")));
        ProjectChatEdits::toggleStar(p, star);
        p.draft.name = QStringLiteral("not in the write");
    });
    saver.releaseOne();
    ASSERT_TRUE(processEventsUntil([&] { return !model->loading().saveInFlight(); }, 2s));
    ASSERT_EQ(model->project()->chatThread.messages.size(), 1);
    EXPECT_TRUE(model->project()->starredAssetKeys.contains(star));
    EXPECT_EQ(model->project()->draft.name, QStringLiteral("Gate")) << "the written record wins elsewhere";
    EXPECT_TRUE(model->autosave().lastSaveTime());
}

// A waiting change belongs to the project that was open when it was requested. Applied after a
// switch it would rename the wrong project, so it has to be dropped once its turn comes.
TEST_F(SavingFixture, AMutationWhoseProjectWasReplacedWhileItWaitedIsDropped)
{
    saver.holdWrites = true;
    (void)model->saving().saveCurrentProject();
    settle();
    (void)model->mutateCurrentProjectAndSave([](Project &p) { p.draft.name = QStringLiteral("meant for the first"); });
    const Project other = Project::newEmpty(QStringLiteral("Other"));
    model->setCurrentProject(other);
    saver.releaseOne();
    ASSERT_TRUE(processEventsUntil([&] { return !model->loading().saveInFlight(); }, 2s));
    settle();
    // This covers two things: the waiting rename was not applied, and the first project's finished
    // write did not replace the project now open.
    EXPECT_EQ(model->project()->draft.name, QStringLiteral("Other"));
    EXPECT_EQ(saver.written.size(), 1);
    EXPECT_TRUE(saver.held.empty());
}

// A save refused over another program's write whose answer comes once another project is open
// (a copy kept, another one opened) speaks of the project it wrote, not of the one open: the page
// would otherwise ask again what to keep of a project nothing was refused for. With the project
// still open the refusal marks it.
TEST_F(SavingFixture, ARefusalOverAnotherProgramsWriteMarksOnlyTheProjectItWasFor)
{
    // The pass that expects no mark runs first, so a mark left by the other pass cannot disturb
    // it.
    for (const bool anotherOpened : {true, false}) {
        SCOPED_TRACE(anotherOpened ? "another project opened meanwhile" : "still open");
        // The first pass leaves the other project open, so each pass opens the refused one again.
        model->setCurrentProject(project);
        saver.holdWrites = true;
        // The id is captured by value and compared with the record being written, so only writes
        // of this project are refused.
        saver.failWith = [refused = project.id](const Project &written) {
            if (written.id == refused)
                throw ProjectFileBase::ChangedOnDisk(QStringLiteral("/ws/refused/.current_spec.yaml"));
        };
        (void)model->saving().saveCurrentProject();
        settle();
        ASSERT_EQ(saver.held.size(), 1u);
        if (anotherOpened)
            model->setCurrentProject(Project::newEmpty(QStringLiteral("Other")));
        saver.releaseOne();
        ASSERT_TRUE(processEventsUntil([&] { return !model->loading().saveInFlight(); }, 2s));
        settle();
        EXPECT_EQ(model->diskChanges().projectChangedOnDisk(), !anotherOpened);
        // Unlike an I/O failure, this refusal is not reported as an error; the disk-change mark is
        // its only sign here.
        EXPECT_FALSE(model->errors().errorDescription());
    }
}

// With the first save at 0 ms, both edits come at 500 ms, inside the window. Nothing may be
// written at 999 ms, and one save must follow at 1000 ms, when the window ends.
TEST_F(SavingFixture, AThrottledEditIsSavedByOneTrailingAutosave)
{
    quorvel::testing::runTask(model->saving().saveCurrentProject());
    ASSERT_EQ(saver.written.size(), 1);
    clock->advance(500ms);
    model->scheduleAutosave(); // inside the 1 s window
    model->scheduleAutosave();
    settle();
    EXPECT_EQ(saver.written.size(), 1);
    clock->advance(499ms);
    settle();
    EXPECT_EQ(saver.written.size(), 1);
    clock->advance(1ms);
    ASSERT_TRUE(processEventsUntil([&] { return saver.written.size() == 2; }, 2s));
    // The pending flag has to drop as well, otherwise a later edit could be taken as already
    // covered.
    ASSERT_TRUE(processEventsUntil([&] { return !model->autosave().hasPendingAutosave(); }, 2s));
    clock->advance(5s);
    settle();
    EXPECT_EQ(saver.written.size(), 2) << "one trailing save, not one per refused edit";

    model->scheduleAutosave(); // outside the window: at once
    ASSERT_TRUE(processEventsUntil([&] { return saver.written.size() == 3; }, 2s));
    model->autosave().setAutosaveEnabled(false);
    // Passing the window first rules out the throttle, so the missing fourth save can only come
    // from autosave being switched off.
    clock->advance(5s);
    model->scheduleAutosave();
    settle();
    EXPECT_EQ(saver.written.size(), 3);
}

// An edit made while an autosave runs is saved: by that autosave when it has yet to read the
// project, else by one trailing autosave once the write is done and the throttle has passed.
TEST_F(SavingFixture, AnEditMadeWhileAnAutosaveRunsIsSaved)
{
    struct Case {
        const char *name;
        bool whileWriting; // the edit comes once the autosave holds the gate and writes
        qsizetype saves;
        double duration;   // what the edit makes the draft's length
    };
    // The two durations differ, so the second pass cannot succeed on a value left by the first.
    for (const Case &c : {Case{"before the autosave reads the project", false, 1, 10},
                          Case{"while the autosave writes", true, 2, 20}}) {
        SCOPED_TRACE(c.name);
        saver.written.clear();
        saver.holdWrites = true;
        // Five seconds put the clock past the throttle window of the previous pass, so the
        // autosave starts at once instead of trailing.
        clock->advance(5s);
        model->scheduleAutosave();
        // Only the second case lets events run before the edit. In the first, the autosave is
        // scheduled but has not yet read the project, so its single write already contains the
        // edit.
        if (c.whileWriting) {
            ASSERT_TRUE(processEventsUntil([&] { return saver.held.size() == 1; }, 2s));
        }
        model->mutateProjectInMemory([&](Project &p) { p.draft.duration = c.duration; });
        // This call is part of the scenario: in the reconciliation test above, a draft change made
        // during a write without it gives way to the written record.
        model->scheduleAutosave();
        // In the second case this is still the same held write, which lacks the edit.
        ASSERT_TRUE(processEventsUntil([&] { return saver.held.size() == 1; }, 2s));
        saver.releaseOne();
        ASSERT_TRUE(processEventsUntil([&] { return saver.written.size() == 1 && !model->loading().saveInFlight(); }, 2s));
        // One second is the whole throttle window, enough for a trailing autosave to come due.
        clock->advance(1s);
        if (c.saves > 1) {
            ASSERT_TRUE(processEventsUntil([&] { return saver.held.size() == 1; }, 2s)) << "a trailing autosave";
            saver.releaseOne();
        }
        ASSERT_TRUE(processEventsUntil([&] { return !model->loading().saveInFlight() && !model->autosave().hasPendingAutosave(); }, 2s));
        // More time with nothing pending shows that no extra save follows.
        clock->advance(5s);
        settle();
        EXPECT_EQ(saver.written.size(), c.saves);
        EXPECT_EQ(saver.written.last().draft.duration, c.duration) << "the last save holds the edit";
    }
}

// Each edit restarts the 250 ms wait. Edits come 100 ms apart, so the event stays pending
// throughout, although a wait counted from the first edit would have ended in the third step. The
// last edit is at 900 ms and the clock stands at 1000 ms after the loop, so the next 150 ms reach
// 1150 ms, exactly 250 ms after it.
TEST_F(SavingFixture, EditLogWaitsForAQuarterSecondOfQuiet)
{
    for (int i = 0; i < 10; ++i) {
        model->editLog().recordEditorEdit(QStringLiteral("d"), QStringLiteral("s"), QStringLiteral("Edit %1").arg(i));
        clock->advance(100ms);
        settle();
        EXPECT_TRUE(model->editLog().hasPendingEditorEvent());
    }
    clock->advance(150ms);
    settle();
    EXPECT_FALSE(model->editLog().hasPendingEditorEvent());
}

// Sleeping timers must not own the model, or it would live on until they fire. The pending edit
// must still be saved during destruction, because no timer is left to do it.
TEST_F(SavingFixture, AModelDestroyedWhileItsTimersWaitEndsThemWithIt)
{
    quorvel::testing::runTask(model->saving().saveCurrentProject());
    ASSERT_EQ(saver.written.size(), 1);
    // A trailing autosave and the edit log's quiet period both sleep on the clock.
    clock->advance(500ms);
    model->scheduleAutosave();
    model->editLog().recordEditorEdit(QStringLiteral("d"), QStringLiteral("s"), QStringLiteral("Edit"));
    settle();
    ASSERT_TRUE(model->autosave().hasPendingAutosave());
    ASSERT_TRUE(model->editLog().hasPendingEditorEvent());
    const std::weak_ptr<ProjectViewModel> weak = model;

    model.reset();
    EXPECT_TRUE(weak.expired());
    // No events are run between the reset and this check, so the save must be handed over before
    // the reset returns.
    ASSERT_EQ(saver.written.size(), 2) << "the edit its autosave waited for is handed over as the model goes";
    // This passes both deadlines, so a wake that outlived the model would show up as a third
    // write.
    clock->advance(5s);
    settle();
    EXPECT_EQ(saver.written.size(), 2) << "no save after the model went";
}

TEST_F(SavingFixture, ClearChatKeepsAThreadWithMessagesAndDropsAnEmptyOne)
{
    const QUuid order = QUuid::createUuid();
    model->mutateProjectInMemory([&](Project &p) {
        // The id matches no thread of this test; the point is that clearing the chat leaves the
        // order list as it was.
        p.chatThreadOrder = {order};
        ProjectChatEdits::upsertMessageInActiveThread(p, message(QStringLiteral("hi")));
    });
    const QUuid first = model->project()->chatThread.id;
    quorvel::testing::runTask(model->clearChat());
    const Project &after = *model->project();
    EXPECT_TRUE(after.inactiveChatThreads.contains(first));
    EXPECT_NE(after.chatThread.id, first);
    EXPECT_EQ(after.chatThread.title, QStringLiteral("New chat"));
    EXPECT_TRUE(after.chatThread.messages.isEmpty());
    EXPECT_EQ(after.chatThreadOrder, QList<QUuid>{order});

    // The id is copied out first, because the reference above points into the model's project,
    // which the next call changes.
    const QUuid empty = after.chatThread.id;
    quorvel::testing::runTask(model->clearChat());
    EXPECT_FALSE(model->project()->inactiveChatThreads.contains(empty));
    // The one entry is the thread with the message; the empty thread was replaced without being
    // kept.
    EXPECT_EQ(model->project()->inactiveChatThreads.size(), 1);
    EXPECT_EQ(saver.written.size(), 2);
    EXPECT_EQ(saver.written.last().chatThread.id, model->project()->chatThread.id);
}

// Each path that saves must cope with no open project: no change, no write, no error from the
// call, and no gate left held.
TEST_F(SavingFixture, WithoutAProjectNothingIsChangedOrWritten)
{
    model->setCurrentProject(std::nullopt);
    quorvel::testing::runTask(model->saving().saveCurrentProject());
    quorvel::testing::runTask(model->mutateCurrentProjectAndSave([](Project &p) { p.draft.name = QStringLiteral("x"); }));
    quorvel::testing::runTask(model->mutateProjectMetadata([](Project &p) { p.draft.name = QStringLiteral("x"); }));
    quorvel::testing::runTask(model->clearChat());
    EXPECT_FALSE(model->project());
    EXPECT_TRUE(saver.written.isEmpty());
    EXPECT_FALSE(model->loading().saveInFlight());
    EXPECT_FALSE(model->autosave().lastSaveTime());
}

// Unlike mutateCurrentProjectAndSave, which waits for the gate before it applies its change,
// mutateCurrentProject applies it before returning and leaves only the save for later.
TEST_F(SavingFixture, AHostMutationMadeWhileTheGateIsHeldIsAppliedAtOnceAndSavedAfterTheWrite)
{
    saver.holdWrites = true;
    (void)model->saving().saveCurrentProject();
    settle();
    {
        // The caller's change refers to its own locals, which are gone before the gate frees.
        const QString name = QStringLiteral("from the agent");
        model->mutateCurrentProject([&name](Project &p) { p.draft.name = name; });
    }
    EXPECT_EQ(model->project()->draft.name, QStringLiteral("from the agent"));
    // The write released here began before the rename, so its record still says "Gate". Merging it
    // back must not undo the rename, which the second write then has to carry.
    saver.releaseOne();
    ASSERT_TRUE(processEventsUntil([&] { return saver.held.size() == 1; }, 2s));
    saver.releaseOne();
    ASSERT_TRUE(processEventsUntil([&] { return saver.written.size() == 2 && !model->loading().saveInFlight(); }, 2s));
    EXPECT_EQ(saver.written.last().draft.name, QStringLiteral("from the agent"));
    EXPECT_EQ(model->project()->draft.name, QStringLiteral("from the agent"));
}

// The host's edit has to survive the end of a write that lacks it, but restoring the whole draft
// as it stood right after that edit would lose the upload recorded later. Both changes must be
// present at the end.
TEST_F(SavingFixture, AReplayedHostMutationKeepsTheUploadMadeMeanwhile)
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(QStringLiteral("/nowhere/clip.mp4"));
    fields.type = AssetModelType::video;
    fields.humanReadableFileName = QStringLiteral("clip.mp4");
    const AssetModel clip = AssetModel::make(fields);
    project.draft.timeline.assets = {clip};
    // The model was given the project in SetUp, before the clip was added, so it is set again.
    model->setCurrentProject(project);

    saver.holdWrites = true;
    (void)model->saving().saveCurrentProject();
    settle();
    // The agent's edit arrives while the save runs; then the upload of the clip finishes.
    model->mutateCurrentProject([](Project &p) { p.draft.name = QStringLiteral("from the agent"); });
    model->mutateProjectInMemory([](Project &p) {
        AssetModel &asset = p.draft.timeline.assets.first();
        asset.gcsUri = QStringLiteral("gs://bucket/clip");
        asset.runtimeCheckpointState.uploaded = true;
    });
    saver.releaseOne();
    ASSERT_TRUE(processEventsUntil([&] { return saver.held.size() == 1; }, 2s));
    saver.releaseOne();
    ASSERT_TRUE(processEventsUntil([&] { return saver.written.size() == 2 && !model->loading().saveInFlight(); }, 2s));

    // The open project and the last written record must agree, since either could have lost one of
    // the changes by itself.
    for (const Project &seen : {*model->project(), saver.written.last()}) {
        EXPECT_EQ(seen.draft.name, QStringLiteral("from the agent"));
        ASSERT_EQ(seen.draft.timeline.assets.size(), 1);
        EXPECT_EQ(seen.draft.timeline.assets[0].gcsUri, QStringLiteral("gs://bucket/clip"));
    }
    EXPECT_TRUE(model->project()->draft.timeline.assets[0].runtimeCheckpointState.uploaded);
}

namespace {

// A view model over the real project manager: every write goes to disk through the save queue.
struct DiskSavingFixture : ::testing::Test {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ProjectManagerService> manager = std::make_shared<ProjectManagerService>(
        ProjectManagerService::Dependencies{nullptr, nullptr, [](const QString &) {}});
    std::shared_ptr<ProjectViewModel> model;
    // This is the record that the manager returned from the first save, not the one passed in; its
    // id is what finds the project on disk again.
    Project saved;

    // A project of its own on disk, open in a new view model; `shape` may change it first.
    void open(const std::function<void(Project &)> &shape = {})
    {
        Project fresh = Project::newEmpty(QStringLiteral("Before"));
        if (shape)
            shape(fresh);
        // The project is written before it is opened, so the model starts from a state that
        // already exists on disk.
        saved = quorvel::testing::runTask(manager->saveWorkspaceTruth(fresh));
        ProjectViewModel::Services services;
        services.projectManager = manager;
        services.clock = clock;
        model = std::make_shared<ProjectViewModel>(std::move(services));
        model->setCurrentProject(saved);
    }
    // Waiting here keeps a queued write from running on into the next test.
    void TearDown() override { EXPECT_TRUE(ProjectManagerService::waitForBackgroundWrites(30s)); }

    // The project as a new session of the editor opens it.
    Project reopened() const
    {
        // A read before the queue is empty could return the state from before the last edit.
        EXPECT_TRUE(ProjectManagerService::waitForBackgroundWrites(30s));
        // A new manager shares no instance state with the one that wrote, so the result has to
        // come from the files.
        const ProjectManagerService fresh(ProjectManagerService::Dependencies{nullptr, nullptr, [](const QString &) {}});
        return quorvel::testing::runTask(fresh.loadWorkspaceBackedProject(saved.id));
    }
};

} // namespace

// Each case leaves its edit at a different stage of saving when the last owner lets go of the
// model. The edit must reach the disk every time, without anything keeping the model alive for it.
TEST_F(DiskSavingFixture, AModelDestroyedRightAfterAnEditLeavesTheEditOnDisk)
{
    const auto rename = [](Project &p) { p.draft.name = QStringLiteral("Edited"); };
    struct Case {
        const char *name;
        std::function<void(ProjectViewModel &, ManualClock &)> edit;
        bool retitlesChat;
    };
    const Case cases[] = {
        {"an edit whose autosave waits for its turn",
         [&](ProjectViewModel &m, ManualClock &) {
             // No events run between the edit and the reset, so the scheduled autosave has had no
             // turn yet.
             m.mutateProjectInMemory(rename);
             m.scheduleAutosave();
         },
         false},
        {"an edit inside the autosave window",
         [&](ProjectViewModel &m, ManualClock &c) {
             // The finished save opens the one-second window; at 200 ms the edit falls inside it,
             // and its autosave can only wait.
             quorvel::testing::runTask(m.saving().saveCurrentProject());
             c.advance(200ms);
             m.mutateProjectInMemory(rename);
             m.scheduleAutosave();
             settle();
             ASSERT_TRUE(m.autosave().hasPendingAutosave());
         },
         false},
        {"a saving mutation whose write is still queued",
         [&](ProjectViewModel &m, ManualClock &) { (void)m.mutateCurrentProjectAndSave(rename); }, false},
        {"a chat change waiting for the gate behind a running save",
         [&](ProjectViewModel &m, ManualClock &) {
             m.mutateProjectInMemory(rename);
             (void)m.saving().saveCurrentProject();
             // The save holds the gate by the time its call returns, so the title change below
             // really has to queue. Both the rename and the title must be on disk afterwards.
             ASSERT_TRUE(m.loading().saveInFlight());
             (void)m.mutateProjectMetadata([](Project &p) { p.chatThread.title = QStringLiteral("Kept title"); });
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own project named "Before", so an edit saved by an earlier case
        // cannot satisfy the check.
        open();
        c.edit(*model, *clock);
        const std::weak_ptr<ProjectViewModel> weak = model;
        model.reset();
        EXPECT_TRUE(weak.expired()) << "nothing it started keeps it alive";
        // Any timer left behind comes due here, before the disk is read.
        clock->advance(5s);
        settle();

        const Project onDisk = reopened();
        EXPECT_EQ(onDisk.draft.name, QStringLiteral("Edited"));
        EXPECT_EQ(onDisk.chatThread.title, c.retitlesChat ? QStringLiteral("Kept title") : saved.chatThread.title);
    }
}

// An agent's edit of a 29.97 draft to 25 fps, undone in the editor: the draft on disk is 29.97
// again, its whole rate of 30 with the frame duration that makes it 29.97, not plain 30.
TEST_F(DiskSavingFixture, UndoingAnAgentsFrameRateEditBringsBackTheFrameDuration)
{
    // A rate of 30 with frames of 1001/30000 s is 30000/1001, about 29.97 frames per second. The
    // whole number alone cannot tell it from plain 30.
    open([](Project &p) {
        p.draft.fps = 30;
        p.draft.frameDuration = QStringLiteral("1001/30000s");
    });
    // With autosave off, the explicit save near the end is what ensures that the undone draft is
    // on disk.
    model->autosave().setAutosaveEnabled(false);
    EditorStore store;
    // The link is made in both directions: the agent's edit has to reach the store's history, and
    // the undo has to travel back to the model's project.
    store.project().setProjectHost(model);
    model->attachEditorStore(&store);
    // As the editor page loads an open project into its store.
    store.loading().load({}, std::nullopt, {}, {}, true);
    // The store must know the frame duration before the edit, or the undo would have only the rate
    // to restore.
    store.setDraftSize(saved.draft.width, saved.draft.height, saved.draft.fps, saved.draft.frameDuration);

    Draft toPAL = *model->currentDraftIncludingEditorState();
    toPAL.fps = 25;
    // The old duration must go with the old rate, or the draft would claim 25 while its frames
    // still last 1001/30000 s.
    toPAL.frameDuration = std::nullopt;
    const std::optional<QByteArray> yaml = YamlMerging::yamlData(toPAL, false);
    ASSERT_TRUE(yaml);
    ASSERT_EQ(model->yamlMerging().applyYAMLToDraft(QString::fromUtf8(*yaml)), std::nullopt);
    // Both conditions are needed: the new rate must be in the store, and an undo step must exist
    // before undo is called.
    ASSERT_TRUE(processEventsUntil([&] { return store.draftFPS() == 25 && store.history().canUndo(); }, 5s));
    ASSERT_EQ(model->project()->draft.fps, 25);

    store.history().undo();
    // The store and the model's project are waited for together, since the save below writes the
    // model's project.
    ASSERT_TRUE(processEventsUntil([&] { return store.draftFPS() == 30 && model->project()->draft.fps == 30; }, 5s));
    quorvel::testing::runTask(model->saving().saveCurrentProject());
    for (const Project &seen : {*model->project(), reopened()}) {
        EXPECT_EQ(seen.draft.fps, 30);
        // The rate check alone would also pass for plain 30; this one shows that the undo restored
        // the pair.
        EXPECT_EQ(seen.draft.frameDuration, QStringLiteral("1001/30000s"));
    }
}
