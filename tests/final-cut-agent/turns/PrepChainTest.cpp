/*
 * Drives a preparation chain and checks what it stores and what it sends to its client. Most tests
 * put a chain straight into the runtime store, publish through it, then compare the stored
 * projection with the events the recording sink kept. Ordering rests on sequence numbers: each
 * chain has its own sequencer, and a publish counts only if its number is higher than the stored
 * one. The later tests let registerAndRun or runTurnDispatch own the chain, so that registration,
 * cancellation and retirement happen around a body supplied by the test. The last test covers the
 * per-folder metadata lock alone.
 */
#include "final-cut-agent/turns/PrepChain.h"

#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"
#include "final-cut-agent/intents/FCPPrepChainError.h"
#include "final-cut-agent/intents/FCPTurnRegistryError.h"
#include "final-cut-agent/intents/FCPViewReader.h"
#include "final-cut-agent/intents/WorkspaceViewSources.h"
#include "final-cut-agent/turns/FCPPreparationIntents.h"
#include "final-cut-agent/workspace/WorkspaceMetadataLock.h"
#include "tests/final-cut-agent/turns/CapturedLog.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <mutex>
#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

using Recipe = FCPView::Prep::Recipe;

// Keeps each event as "kind: text", or "viewPatch[sections]" for a patch. Publishes that do not
// wait arrive from another thread, so appends are serialised.
class ChainRecordingSink final : public FCPClientEventSink {
public:
    // The kind is read with at(), so an event without one throws instead of being logged. A status
    // gives "status: six"; a patch gives its section names in brackets.
    void receiveEvent(const QByteArray &eventData) override
    {
        const std::lock_guard guard(m_mutex);
        const auto event = nlohmann::json::parse(eventData.toStdString());
        QString line = QString::fromStdString(event.at("kind").get<std::string>());
        if (event.contains("text"))
            line += QStringLiteral(": ") + QString::fromStdString(event.at("text").get<std::string>());
        if (event.contains("patch")) {
            QStringList sections;
            // nlohmann::json keeps object keys sorted, so the section list does not depend on the
            // order in which the chain filled the patch: assets comes before workspace.
            for (const auto &[key, value] : event.at("patch").items())
                sections.append(QString::fromStdString(key));
            line += QLatin1Char('[') + sections.join(QLatin1Char(',')) + QLatin1Char(']');
            // Patches without a workspace section leave the previous value in place, so
            // lastWorkspace is the latest workspace sent, not necessarily part of the latest
            // event.
            if (event.at("patch").contains("workspace"))
                lastWorkspace = event.at("patch").at("workspace");
        }
        log.append(line);
    }
    void turnFinished(const QString &) override {}

    QStringList log;
    nlohmann::json lastWorkspace;

private:
    std::mutex m_mutex;
};

// The context and registerChain's default path name the same folder, so a chain registered without
// a path belongs to the context's workspace.
class PrepChainTest : public ::testing::Test {
protected:
    PrepChainTest()
    {
        context.workspacePath = QStringLiteral("/tmp/quorvel-prep/ws");
        context.jobID = QUuid::createUuid();
        context.eventSink = sink;
    }

    // Registers a chain without running a body. Nothing retires it by itself, so a test that needs
    // it gone calls removePrepRun. The path is standardised first, since chains are matched to a
    // workspace by that form, and each tag gets a fresh sequencer whose first number is 1.
    PrepRunTag registerChain(Recipe recipe, const QString &path = QStringLiteral("/tmp/quorvel-prep/ws"))
    {
        PrepRunTag tag{QUuid::createUuid(), standardizedWorkspacePath(path), std::make_shared<PrepRunSequencer>()};
        store.perform([&](FCPBrokerRuntimeData &data) {
            data.registerPrepRun(tag.chainID, tag.normalizedWorkspacePath, false, recipe);
        });
        return tag;
    }
    // Returns a copy taken inside the store's perform. For a chain that is no longer registered,
    // value() gives a default projection, so a retired chain shows up as empty fields and not as
    // an error.
    PrepRunProjection projection(const PrepRunTag &tag)
    {
        return store.perform([&](FCPBrokerRuntimeData &data) { return data.prepChains.value(tag.chainID); });
    }
    qsizetype registeredCount()
    {
        return store.perform([](FCPBrokerRuntimeData &data) { return data.prepChains.size(); });
    }

    // The store is declared before the chain because members are initialised in declaration order
    // and the chain is constructed from it.
    FCPBrokerRuntimeDataStore store;
    std::shared_ptr<ChainRecordingSink> sink = std::make_shared<ChainRecordingSink>();
    PrepChainContext context;
    PrepChain chain{store};
};

TEST_F(PrepChainTest, LateOlderPublishIsDroppedAndTheNewerTextStays)
{
    const PrepRunTag tag = registerChain(Recipe::refresh);
    // The first number is 1, so this is 5. Publishing 6 before 5 imitates two publishes that took
    // their numbers in order but reached the store the other way round.
    const std::uint64_t five = tag.sequencer->next() + 4;
    chain.publish(five + 1, context, tag, {{}, QStringLiteral("six"), {}, {}});
    chain.publish(five, context, tag, {{}, QStringLiteral("five"), {}, {}});

    EXPECT_EQ(projection(tag).statusText, QStringLiteral("six"));
    EXPECT_EQ(projection(tag).seq, 6u);
    // The stale publish leaves no trace here either: a refused projection update also suppresses
    // its status event and its patch.
    EXPECT_EQ(sink->log, (QStringList{QStringLiteral("status: six"), QStringLiteral("viewPatch[workspace]")}));

    // An equal seq is as stale as an older one, and a retired chain takes nothing.
    chain.publish(6, context, tag, {{}, QStringLiteral("again"), {}, {}});
    // Once the chain is removed, 7 would be new enough by number, yet it is dropped because there
    // is no projection left to update. The log stays at the two events of the first publish.
    store.perform([&](FCPBrokerRuntimeData &data) { data.removePrepRun(tag.chainID); });
    chain.publish(7, context, tag, {{}, QStringLiteral("late"), {}, {}});
    EXPECT_EQ(sink->log.size(), 2);
}

TEST_F(PrepChainTest, OnlyTheEarliestChainOfAWorkspaceSendsTheWorkspacePatch)
{
    const PrepRunTag first = registerChain(Recipe::refresh);
    // This spelling standardises to the default path, so both chains compete for one workspace.
    // Registration order decides, which is why first must be registered before second.
    const PrepRunTag second = registerChain(Recipe::analyze, QStringLiteral("/tmp/quorvel-prep/x/../ws/"));
    // The later chain still sends its status text, but no workspace patch, since the patch can
    // show just one preparation and the earlier chain holds that place.
    chain.publishStep(context, second, 2, QStringLiteral("second"));
    EXPECT_EQ(sink->log, QStringList{QStringLiteral("status: second")});

    chain.publishStep(context, first, 1, QStringLiteral("first"));
    EXPECT_EQ(sink->log.last(), QStringLiteral("viewPatch[workspace]"));
    EXPECT_EQ(sink->lastWorkspace.at("summary"), "Preparing your Final Cut workspace…");
    EXPECT_EQ(sink->lastWorkspace.at("isReadyForChat"), false);
    EXPECT_EQ(sink->lastWorkspace.at("prep").at("statusText"), "first");

    // Retiring the first chain makes the second the earliest one. The log still holds three
    // entries: both status lines and the first chain's patch.
    store.perform([&](FCPBrokerRuntimeData &data) { data.removePrepRun(first.chainID); });
    chain.publishAnalysisTotals(context, second, 4); // counts only, nothing sent
    EXPECT_EQ(sink->log.size(), 3);
    // This patch also carries the total of 4 and step 2. Both were stored while nothing was sent
    // for them, so a chain that becomes visible later shows its full state and not just its newest
    // text.
    chain.publishStatus(context, second, QStringLiteral("now shown"));
    EXPECT_EQ(sink->lastWorkspace.at("prep").at("statusText"), "now shown");
    EXPECT_EQ(sink->lastWorkspace.at("prep").at("totalCount"), 4);
    EXPECT_EQ(sink->lastWorkspace.at("prep").at("currentStep"), 2);
}

TEST_F(PrepChainTest, AssetsRefreshSendsTheRowsAndLogsWhatCouldNotBeRead)
{
    testing::ScratchDir scratch;
    const QString workspace = scratch.filePath(QStringLiteral("ws"));
    ASSERT_TRUE(QDir().mkpath(workspace + QStringLiteral("/.quorvel")));
    QFile manifest(workspace + QStringLiteral("/.quorvel/fcp_media_manifest.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    // The JSON is cut off on purpose, so that reading the assets fails while the publish itself
    // has to go on.
    manifest.write("{\"records\": [truncated");
    manifest.close();
    context.workspacePath = workspace;
    const auto reader = std::make_shared<const FCPViewReader>(std::make_shared<WorkspaceViewSources>(), store);
    // The fixture's chain is built from the store alone; this one also gets a view reader, which
    // it needs to build the assets section.
    const PrepChain reading = preparationChain(store, reader);

    const PrepRunTag display = registerChain(Recipe::refresh, workspace);
    const PrepRunTag other = registerChain(Recipe::analyze, workspace);
    testing::CapturedLog log;
    // The final true asks for the assets section. A chain that is not the displayed one sends that
    // section alone, while the displayed chain puts assets and workspace into a single patch.
    reading.publish(other.sequencer->next(), context, other, {{}, QStringLiteral("analysing"), {}, {}}, true);
    reading.publish(display.sequencer->next(), context, display, {{}, QStringLiteral("indexing"), {}, {}}, true);

    EXPECT_EQ(sink->log, (QStringList{QStringLiteral("status: analysing"), QStringLiteral("viewPatch[assets]"),
                                      QStringLiteral("status: indexing"), QStringLiteral("viewPatch[assets,workspace]")}));
    EXPECT_EQ(sink->lastWorkspace.at("summary"), "Preparing your Final Cut workspace…");
    // One line for each of the two publishes: the unreadable manifest is logged every time it is
    // read, and neither publish is lost because of it.
    EXPECT_EQ(log.text().count(QStringLiteral("[FinalCutAgentBroker] prep assets slice: ⚠️ asset manifest unreadable: ")), 2)
        << log.text().toStdString();
}

TEST_F(PrepChainTest, PublishTextsCountTheirItems)
{
    const PrepRunTag tag = registerChain(Recipe::analyze);
    struct Case {
        const char *name;
        std::function<void()> publish;
        QString text;
    };
    // The cases cover singular and plural, with zero taking the plural, and a note that is
    // appended to the summary as given, including its leading space.
    const Case cases[] = {
        {"one ready item", [&] { chain.publishIndexSummary(context, tag, 1, {}); },
         QStringLiteral("Indexed 1 ready media item.")},
        {"no ready items", [&] { chain.publishIndexSummary(context, tag, 0, QStringLiteral(" ⚠️ bounded")); },
         QStringLiteral("Indexed 0 ready media items. ⚠️ bounded")},
        {"one held back", [&] { chain.publishAnalysisHeldBack(context, tag, 1); },
         QStringLiteral("⚠️ Asset analysis was stopped — 1 asset still pending. Run Analyze to resume.")},
        {"three held back", [&] { chain.publishAnalysisHeldBack(context, tag, 3); },
         QStringLiteral("⚠️ Asset analysis was stopped — 3 assets still pending. Run Analyze to resume.")},
        {"export finished", [&] { chain.publishExportFinished(context, tag, QStringLiteral("event")); },
         QStringLiteral("Exported Final Cut event-scoped FCPXML.")},
    };
    // The cases share one chain and run in order, each replacing the status text of the one
    // before.
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        testCase.publish();
        EXPECT_EQ(projection(tag).statusText, testCase.text);
    }
    // The total comes from the case with three held back. The export text published after it
    // changes the status and leaves the count alone.
    EXPECT_EQ(projection(tag).totalCount, 3);
}

TEST_F(PrepChainTest, IndexProgressFromOtherThreadsNeverOverwritesALaterStage)
{
    const PrepRunTag tag = registerChain(Recipe::refresh);
    const auto progress = chain.indexProgressSink(context, tag);
    progress(10, 2);
    // The progress callback returns before its publish has reached the store, so the test polls.
    // The number 1 shows that the callback took the chain's first sequence number.
    ASSERT_TRUE(testing::eventually([&] { return projection(tag).seq == 1; }));
    EXPECT_EQ(projection(tag).statusText, QStringLiteral("Indexing files (10 scanned, 2 media found)…"));

    // A callback whose seq was taken before the stage's publish reaches the store after it.
    const std::uint64_t early = tag.sequencer->next();
    chain.publishStep(context, tag, 5, QStringLiteral("Scanning assets…"));
    chain.publish(early, context, tag, {{}, QStringLiteral("Indexing files (11 scanned, 2 media found)…"), {}, {}});
    EXPECT_EQ(projection(tag).statusText, QStringLiteral("Scanning assets…"));
}

TEST_F(PrepChainTest, CancelChainsSparesTheRecipeItIsTold)
{
    registerChain(Recipe::turnDispatch);
    // The result tells whether a chain was newly cancelled. The only chain here has the spared
    // recipe, so the answer is false.
    EXPECT_FALSE(chain.cancelChains(context.workspacePath, Recipe::turnDispatch));

    const PrepRunTag refresh = registerChain(Recipe::refresh);
    const PrepRunTag analyze = registerChain(Recipe::analyze);
    const PrepRunTag elsewhere = registerChain(Recipe::refresh, QStringLiteral("/tmp/quorvel-prep/other"));
    // The trailing slash does not prevent a match. The refresh and analyze chains are cancelled,
    // while the chain of the other folder is left alone.
    EXPECT_TRUE(chain.cancelChains(context.workspacePath + QLatin1Char('/'), Recipe::turnDispatch));
    EXPECT_TRUE(projection(refresh).isCancelled);
    EXPECT_TRUE(projection(analyze).isCancelled);
    EXPECT_FALSE(projection(elsewhere).isCancelled);
    // A repeated call finds just chains that are cancelled already or spared, and so returns
    // false. Without a recipe to spare, the dispatch chain is cancelled too, which makes the next
    // call true.
    EXPECT_FALSE(chain.cancelChains(context.workspacePath, Recipe::turnDispatch));
    EXPECT_TRUE(chain.cancelChains(context.workspacePath, std::nullopt));
}

TEST_F(PrepChainTest, ChainIsRetiredOnEveryExitAndCancelStopsAtTheNextStage)
{
    int stagesRun = 0;
    // The body cancels its own chain between two stages. Cancelling only marks the chain: the
    // status after it is still published, and the next stageFrame throws, so the second increment
    // is never reached.
    auto run = [&]() -> QCoro::Task<> {
        co_await chain.registerAndRun(context.workspacePath, Recipe::refresh, false,
                                      [&](PrepRunState &state) -> QCoro::Task<> {
                                          chain.stageFrame(context, state, 1, QStringLiteral("one"));
                                          ++stagesRun;
                                          chain.cancelChains(context.workspacePath, Recipe::turnDispatch);
                                          chain.publishStatus(context, state.tag, QStringLiteral("still publishing"));
                                          chain.stageFrame(context, state, 2, QStringLiteral("two"));
                                          ++stagesRun;
                                          co_return;
                                      });
    };
    try {
        testing::runTask(run());
        FAIL() << "the cancelled chain went on";
    } catch (const FCPTurnRegistryError &error) {
        EXPECT_EQ(error.errorCase(), FCPTurnRegistryError::Case::cancelledDuringPrep);
    }
    EXPECT_EQ(stagesRun, 1);
    // The chain left through an exception and is still gone from the store, so callers of
    // registerAndRun need no cleanup of their own.
    EXPECT_EQ(registeredCount(), 0);
    EXPECT_TRUE(sink->log.contains(QStringLiteral("status: still publishing")));
}

TEST_F(PrepChainTest, TurnDispatchNeedsPromptThreadAndBinding)
{
    bool ran = false;
    PrepChain dispatching(store, [&](FCPTurnRunContext, FCPTurnRunEnvironment) -> QCoro::Task<> {
        ran = true;
        co_return;
    });
    // Prompt and thread are set and the agent binding is left out, so the binding alone causes the
    // refusal.
    context.prompt = QStringLiteral("cut it");
    context.threadID = QUuid::createUuid();
    try {
        testing::runTask(dispatching.runTurnDispatch(context));
        FAIL() << "dispatched without a binding";
    } catch (const FCPPrepChainError &error) {
        EXPECT_EQ(error.description(),
                  QStringLiteral("PrepChain.turnDispatch requires a resolved thread, prompt, and agent binding in its "
                                 "context."));
    }
    EXPECT_FALSE(ran);
    // The registration counter is still 0, so the check comes before the chain is registered and a
    // refused dispatch leaves nothing to retire.
    EXPECT_EQ(store.perform([](FCPBrokerRuntimeData &data) { return data.nextPrepRegistrationOrder; }), 0u);
}

TEST_F(PrepChainTest, TurnDispatchHandsThePreparedWorkspaceToTheTurn)
{
    std::optional<FCPTurnRunEnvironment> received;
    std::optional<qsizetype> registeredDuringTurn;
    PrepChain dispatching(
        store,
        [&](FCPTurnRunContext turn, FCPTurnRunEnvironment environment) -> QCoro::Task<> {
            EXPECT_EQ(turn.prompt, QStringLiteral("cut it"));
            received = std::move(environment);
            // Counted from inside the turn: the chain stays registered while the turn runs, not
            // just while the workspace is prepared, and is retired after it.
            registeredDuringTurn = registeredCount();
            co_return;
        },
        [](const PrepChainContext &, PrepRunState &state) -> QCoro::Task<> {
            state.bindingFacts = FCPWorkspaceBindingFacts{QStringLiteral("/L.fcpbundle"), std::nullopt,
                                                          QStringLiteral("Day 1"), std::nullopt};
            state.turnTarget = FCPResolvedTurnTarget{QStringLiteral("project"), QStringLiteral("Cut"), std::nullopt,
                                                     std::nullopt, QStringLiteral("binding")};
            state.librarySnapshotPath = QStringLiteral("/ws/fcp/threads/t/library.fcpxml");
            co_return;
        });
    context.prompt = QStringLiteral("cut it");
    context.threadID = QUuid::createUuid();
    context.agentBinding = FCPThreadAgentBinding{};
    testing::runTask(dispatching.runTurnDispatch(context));

    ASSERT_TRUE(received);
    EXPECT_EQ(registeredDuringTurn, 1);
    EXPECT_EQ(registeredCount(), 0);
    EXPECT_EQ(received->librarySnapshotPath, QStringLiteral("/ws/fcp/threads/t/library.fcpxml"));
    // The map is compared whole, so the optional values left empty above must not appear as
    // variables. The library path and event name come from the binding facts, the kind and project
    // name from the turn target.
    EXPECT_EQ(received->finalCutEnvironment,
              (QMap<QString, QString>{{QStringLiteral("QUORVEL_FCP_LIBRARY_PATH"), QStringLiteral("/L.fcpbundle")},
                                      {QStringLiteral("QUORVEL_FCP_CONTEXT_KIND"), QStringLiteral("project")},
                                      {QStringLiteral("QUORVEL_FCP_EVENT_NAME"), QStringLiteral("Day 1")},
                                      {QStringLiteral("QUORVEL_FCP_PROJECT_NAME"), QStringLiteral("Cut")}}));
    EXPECT_TRUE(sink->log.contains(QStringLiteral("status: Running agent turn…")));
}

TEST_F(PrepChainTest, FailedExportGoesOnWithTheSynthesizedLibrary)
{
    testing::ScratchDir scratch;
    qputenv("QUORVEL_CLI", (testing::sourceDir() + QStringLiteral("/tests/fakes/bin/quorvel")).toUtf8());
    qputenv("FAKE_QUORVEL_EXIT", "3");
    context.workspacePath = scratch.path();
    // The blanks and the capital are deliberate: the scope has to come out as "event" in the state
    // and in the status texts.
    context.assetScope = QStringLiteral(" Event ");
    auto run = [&]() -> QCoro::Task<std::optional<PrepRunState>> {
        std::optional<PrepRunState> finished;
        co_await chain.registerAndRun(context.workspacePath, Recipe::refresh, false,
                                      [&](PrepRunState &state) -> QCoro::Task<> {
                                          state.bindingFacts = FCPWorkspaceBindingFacts{
                                              scratch.filePath(QStringLiteral("L.fcpbundle")), std::nullopt,
                                              QStringLiteral("Day 1"), std::nullopt};
                                          co_await chain.exportLibraryStage(context, state);
                                          // The state is copied while the body still runs, because
                                          // the reference belongs to a chain that ends with
                                          // registerAndRun.
                                          finished = state;
                                      });
        co_return finished;
    };
    const std::optional<PrepRunState> state = testing::runTask(run());
    // Cleared before the first ASSERT, which leaves the test at once on failure; the variables
    // would otherwise stay set for later tests in this process.
    qunsetenv("FAKE_QUORVEL_EXIT");
    qunsetenv("QUORVEL_CLI");

    ASSERT_TRUE(state);
    EXPECT_TRUE(state->libraryExportDegraded);
    EXPECT_EQ(state->libraryScope, QStringLiteral("event"));
    // The synthesized document takes its event from the binding facts, so the rest of the chain
    // can go on without the export.
    EXPECT_TRUE(state->libraryExportXML->contains(QStringLiteral("<event name=\"Day 1\"/>")));
    EXPECT_EQ(sink->log.filter(QStringLiteral("status:")),
              (QStringList{QStringLiteral("status: Exporting Final Cut event-scoped FCPXML…"),
                           QStringLiteral("status: ⚠️ Final Cut event-scoped export unavailable (exit 3); indexing "
                                          "on-disk media only, without Final Cut browser metadata.")}));
}

TEST(WorkspaceMetadataLockTest, SpellingsOfOneFolderShareOneLock)
{
    // Compares addresses: equal ones mean that both spellings wait for each other, and different
    // folders do not.
    EXPECT_EQ(&workspaceMetadataMutex(QStringLiteral("/tmp/a/b")), &workspaceMetadataMutex(QStringLiteral("/tmp/a/x/../b/")));
    EXPECT_NE(&workspaceMetadataMutex(QStringLiteral("/tmp/a/b")), &workspaceMetadataMutex(QStringLiteral("/tmp/a/c")));
    EXPECT_EQ(withWorkspaceMetadataLock(QStringLiteral("/tmp/a/b"), [] { return 7; }), 7);
    EXPECT_THROW(withWorkspaceMetadataLock(QStringLiteral("/tmp/a/b"), [] { throw std::runtime_error("x"); }),
                 std::runtime_error);
    // After the throwing call the mutex can be taken again, so the lock is released when the
    // callback fails. It is unlocked by hand because try_lock leaves no guard behind.
    EXPECT_TRUE(workspaceMetadataMutex(QStringLiteral("/tmp/a/b")).try_lock());
    workspaceMetadataMutex(QStringLiteral("/tmp/a/b")).unlock();
}

} // namespace
} // namespace quorvel
