#include "final-cut-agent/turns/PrepChain.h"

#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"
#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"
#include "final-cut-agent/intents/FCPIntentChannel.h"
#include "final-cut-agent/intents/FCPIntentServices.h"
#include "final-cut-agent/intents/FCPPrepChainError.h"
#include "final-cut-agent/turns/AssetMediaManifestCoordinator.h"
#include "final-cut-agent/turns/AssetPreprocessingSemanticEnrichCoordinator.h"
#include "final-cut-agent/turns/FCPPreparationIntents.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspacePaths.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/OneShot.h"
#include "platform/xpc/XpcListener.h"
#include "shared/protocol/FCPClientEvent.h"
#include "tests/final-cut-agent/intents/PanelCall.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/FileContents.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>

#include <atomic>
#include <mutex>

namespace quorvel {
namespace {

using Recipe = FCPView::Prep::Recipe;
using Coordinator = AssetPreprocessingSemanticEnrichCoordinator;

// Creates the parent folders first, so callers can name a deep path in a new directory. A failed
// ASSERT leaves just this helper: the test is marked failed but its caller goes on.
void writeStageFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The status texts a job received, in order; publishes arrive from several threads. A hook may
// act on a text the moment it arrives.
class StatusSink final : public FCPClientEventSink {
public:
    void receiveEvent(const QByteArray &eventData) override
    {
        const auto event = nlohmann::json::parse(eventData.toStdString());
        if (event.at("kind") != "status")
            return;
        const QString text = QString::fromStdString(event.at("text").get<std::string>());
        std::function<void(const QString &)> hook;
        {
            // The hook is copied under the lock and called after it is released. A hook may stop
            // or release a run, which can send another status into this same method, and a
            // std::mutex must not be locked twice by one thread.
            std::lock_guard guard(m_mutex);
            m_texts.append(text);
            hook = onStatus;
        }
        // The text is already in the list at this point, so a hook, or anything it sets going, can
        // find it through received().
        if (hook)
            hook(text);
    }
    void turnFinished(const QString &) override {}

    QStringList texts() const
    {
        std::lock_guard guard(m_mutex);
        return m_texts;
    }
    bool received(const QString &text) const { return texts().contains(text); }

    std::function<void(const QString &)> onStatus;

private:
    mutable std::mutex m_mutex;
    QStringList m_texts;
};

// A stand-in for the hosted analysis: reports one finished summary, then returns once released
// or cancelled, counting how many runs overlap.
struct FakeAnalysis {
    // calls is raised by the callback the fixture installs, running and mostAtOnce by the fake run
    // itself.
    std::atomic<int> calls = 0;
    std::atomic<int> running = 0;
    std::atomic<int> mostAtOnce = 0;
    OneShot<> release;
    // False lets a run finish at once. With true, it waits for release, for cancellation or for
    // the time limit, whichever comes first.
    bool waitForRelease = false;
};

QCoro::Task<FCPSemanticAssetPreflightSummary> fakePreflight(SemanticPreflightInputs inputs,
                                                            std::shared_ptr<FakeAnalysis> fake)
{
    // The count includes this run, so a run on its own records 1 and two overlapping runs would
    // record 2.
    const int now = ++fake->running;
    fake->mostAtOnce = std::max(fake->mostAtOnce.load(), now);
    // Sent before the wait, so a hook on this text acts while the run is certainly still in
    // flight.
    inputs.onStatus(QStringLiteral("Saved AI asset summary for clip.wav"));
    if (fake->waitForRelease) {
        OneShot<> done = fake->release;
        // Cancellation ends the wait in the same way as a release does. A cancelled run therefore
        // returns its summary normally and does not throw, and the caller has to tell the two
        // apart by itself.
        CancellationRegistration onCancel(inputs.cancellation, [done] { done.resume(); });
        // A test that goes wrong fails instead of hanging.
        TimerHandle bound = Clock::shared()->scheduleAfter(std::chrono::seconds(60), [done] { done.resume(); });
        co_await done.wait();
        bound.cancel();
    }
    --fake->running;
    // One asset ready and no errors, as the closing status line repeats. Nothing is written to the
    // manifest, so the asset remains pending and a later stage finds it again.
    co_return FCPSemanticAssetPreflightSummary{1, 1, 0, 0};
}

// A workspace inside the workspaces root bound to a library bundle holding one audio file, and
// the export tool's stand-in answering with a library document.
class PrepStagesTest : public ::testing::Test {
public:
    PrepStagesTest()
    {
        // The folder has to lie under the workspaces root, or the refresh refuses it. The random
        // name gives each test a coordinator of its own, since coordinators are looked up by path
        // and outlive a fixture.
        workspace = QuorvelFinalCutWorkspaceService::finalCutWorkspacesRoot() + QStringLiteral("/ws-")
            + QUuid::createUuid().toString(QUuid::Id128);
        library = scratch.filePath(QStringLiteral("Trip.fcpbundle"));
        // Sixty-four filler bytes are enough: indexing counts the file as a ready media item
        // without needing playable audio.
        writeStageFile(library + QStringLiteral("/Day 1/Original Media/clip.wav"), QByteArray(64, 'a'));
        document = scratch.filePath(QStringLiteral("export.fcpxml"));
        writeStageFile(document, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n<fcpxml version=\"1.13\">\n"
                            "  <resources/>\n  <library location=\"file:///Trip.fcpbundle/\">\n"
                            "    <event name=\"Day 1\"/>\n  </library>\n</fcpxml>\n");
        setVariable("QUORVEL_CLI", testing::sourceDir() + QStringLiteral("/tests/fakes/bin/quorvel"));
        setVariable("FAKE_QUORVEL_DOCUMENT", document);
        setVariable("QUORVEL_APP_RESOURCES_DIR", testing::sourceDir() + QStringLiteral("/resources/final-cut-agent"));
        context.workspacePath = workspace;
        context.libraryPath = library;
        context.accessToken = QStringLiteral("session-token");
        context.jobID = QUuid::createUuid();
        context.eventSink = sink;
        // The stages look the coordinator up by the same path and so run this fake. The callback
        // holds a shared pointer to the fake and not the fixture. A test that changes workspace
        // afterwards gets a coordinator without it, which is fine as long as it only refreshes.
        Coordinator::coordinator(workspace)->setPreflightRun(
            [fake = fake](SemanticPreflightInputs inputs, SemanticPreflight::ManifestWrite) {
                ++fake->calls;
                return fakePreflight(std::move(inputs), fake);
            });
    }
    ~PrepStagesTest() override
    {
        // A run's progress lines are published by work it posts and never waits for, and that
        // work reaches this fixture's store: the store must outlive it.
        EXPECT_TRUE(testing::backgroundWorkSettled());
        // Comes after the wait above, so background work does not see the environment change under
        // it. A name that was set twice is unset twice, which does no harm.
        for (const QByteArray &name : m_set)
            qunsetenv(name.constData());
    }
    void setVariable(const char *name, const QString &value)
    {
        qputenv(name, value.toUtf8());
        m_set.append(name);
    }

    // Reads workspace at the time of the call, so a test can point the fixture at another folder
    // between runs. It must change context.workspacePath along with it, because the stages work
    // from the context.
    QCoro::Task<> runChain(Recipe recipe, std::function<QCoro::Task<>(PrepRunState &)> body)
    {
        return chain.registerAndRun(workspace, recipe, false, std::move(body));
    }
    void refresh()
    {
        testing::runTask(runChain(Recipe::refresh, [this](PrepRunState &state) { return chain.refreshStages(context, state); }));
    }
    // explicitRequest separates a user's own request from an automatic one. The recipe stays
    // turnDispatch in both cases, so differences in the outcome come from that flag alone.
    void assetStage(bool explicitRequest)
    {
        testing::runTask(runChain(Recipe::turnDispatch, [this, explicitRequest](PrepRunState &state) {
            return chain.runAssetStage(context, state, explicitRequest);
        }));
    }
    // Empty until an analysis of the current workspace has been recorded as complete; skipped,
    // stopped and failed runs leave it as it was.
    std::optional<QDateTime> lastEnrichment()
    {
        return store.perform([&](FCPBrokerRuntimeData &data) { return data.lastSemanticEnrichCompletion(workspace); });
    }

    testing::ScratchDir scratch;
    QString workspace, library, document;
    FCPBrokerRuntimeDataStore store;
    std::shared_ptr<StatusSink> sink = std::make_shared<StatusSink>();
    std::shared_ptr<FakeAnalysis> fake = std::make_shared<FakeAnalysis>();
    PrepChainContext context;
    PrepChain chain{store};

private:
    QList<QByteArray> m_set;
};

TEST_F(PrepStagesTest, RefreshShapesExportsWritesAndIndexesTheWorkspace)
{
    refresh();

    const QuorvelFinalCutWorkspacePaths paths(workspace);
    EXPECT_TRUE(QFileInfo(paths.metadata).isFile());
    EXPECT_TRUE(quorvel::testing::fileBytes(paths.currentLibraryXML).contains("<event name=\"Day 1\""));
    EXPECT_TRUE(QFileInfo(paths.join(QStringLiteral(".quorvel/fcp_media_manifest.json"))).isFile());
    QStringList steps;
    // The walk's progress lines come from the indexer's own thread and may or may not be shown.
    for (const QString &text : sink->texts())
        if (text.endsWith(QStringLiteral("…")) && !text.startsWith(QStringLiteral("Indexing files (")))
            steps.append(text);
    EXPECT_EQ(steps, (QStringList{QStringLiteral("Checking workspace shape…"),
                           QStringLiteral("Exporting Final Cut library-scoped FCPXML…"),
                           QStringLiteral("Writing library sidecar…"), QStringLiteral("Indexing media…")}));
    EXPECT_TRUE(sink->received(QStringLiteral("Exported Final Cut library-scoped FCPXML.")));
    EXPECT_TRUE(sink->received(QStringLiteral("Indexed 1 ready media item.")));
    // A refresh indexes the asset but does not analyse it. The other tests rely on this one
    // pending asset to give the asset stage something to do.
    EXPECT_EQ(PrepChain::pendingAnalysisCount(workspace), 1);
    EXPECT_TRUE(store.perform([](FCPBrokerRuntimeData &data) { return data.prepChains.isEmpty(); }));
}

TEST_F(PrepStagesTest, BindingComesFromTheRequestElseFromWorkspaceJson)
{
    refresh(); // the fresh workspace.json names the request's library
    // A path of blanks counts as no path at all, so the binding falls back to the workspace.json
    // that the refresh wrote.
    context.libraryPath = QStringLiteral("   ");
    EXPECT_EQ(PrepChain::resolveBindingFacts(context).libraryPath, library);

    // The first refresh exported; the unbound one below must not export again.
    const auto exports = [&] { return sink->texts().count(QStringLiteral("Exporting Final Cut library-scoped FCPXML…")); };
    const auto exportsBefore = exports();
    // Both names move to a folder that has no workspace.json, and the request's path is still
    // blank, so neither source names a library.
    workspace = context.workspacePath = workspace + QStringLiteral("-unbound");
    try {
        refresh();
        FAIL() << "prepared without a library";
    } catch (const FCPPrepChainError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("No Final Cut library binding is known for workspace '")
                                           + workspace
                                           + QStringLiteral("' (neither the request nor workspace.json names a "
                                                            ".fcpbundle). Bind a library first."));
    }
    // The status list keeps growing over both refreshes, so the counts are compared. An equal
    // count means that the missing binding was found before the export stage began.
    EXPECT_EQ(exports(), exportsBefore);
}

// A new workspace.json holds the library path the request gave, blanks and all; nothing else
// of the run has rewritten it yet when the shape check is the only stage that ran.
TEST_F(PrepStagesTest, AFreshWorkspaceJsonKeepsTheRequestsLibraryPathAsGiven)
{
    // Only the shape check runs here, as a complete refresh could rewrite the file and hide what
    // was first stored.
    context.libraryPath = QStringLiteral(" ") + library + QStringLiteral(" ");
    testing::runTask(runChain(Recipe::refresh, [this](PrepRunState &state) { return chain.checkWorkspaceShape(context, state); }));
    const auto metadata = QuorvelFinalCutWorkspaceService::readMetadataFile(QuorvelFinalCutWorkspacePaths(workspace).metadata);
    EXPECT_EQ(metadata.host.libraryPath, context.libraryPath);
}

TEST_F(PrepStagesTest, WorkspaceOutsideTheWorkspacesRootIsRefusedBeforeAnythingIsWritten)
{
    context.workspacePath = workspace = scratch.filePath(QStringLiteral("elsewhere"));
    EXPECT_ANY_THROW(refresh());
    // The folder itself must not exist either: the refusal has to come before any directory is
    // created.
    EXPECT_FALSE(QFileInfo::exists(workspace));
}

// What the agent finds after a failed export is this run's document, the synthesized one, in a
// workspace with an earlier export as in a new one.
TEST_F(PrepStagesTest, ADegradedExportIsTheLibraryDocumentTheAgentFinds)
{
    refresh();
    const QByteArray good = quorvel::testing::fileBytes(QuorvelFinalCutWorkspacePaths(workspace).currentLibraryXML);
    // Shows that the earlier export named an event. The missing event after the failed export then
    // proves that the old document was replaced and not left in place.
    ASSERT_TRUE(good.contains("<event")) << good.toStdString();

    setVariable("FAKE_QUORVEL_EXIT", QStringLiteral("3"));
    const QString earlier = workspace;
    for (const QString &path : {earlier, earlier + QStringLiteral("-fresh")}) {
        SCOPED_TRACE(path.toStdString());
        // First the workspace with a good export, then a new one. Each must end with a document
        // written by its own run.
        workspace = context.workspacePath = path;
        refresh();
        EXPECT_TRUE(sink->received(QStringLiteral("⚠️ Final Cut library-scoped export unavailable (exit 3); indexing "
                                                  "on-disk media only, without Final Cut browser metadata.")));
        const QByteArray placeholder = quorvel::testing::fileBytes(QuorvelFinalCutWorkspacePaths(workspace).currentLibraryXML);
        EXPECT_TRUE(placeholder.contains("<library location=\"file://")) << placeholder.toStdString();
        // The binding names no event here, so the synthesized document holds the library alone.
        // That is what tells it from the export, which contains "Day 1".
        EXPECT_FALSE(placeholder.contains("<event")) << placeholder.toStdString();
    }
}

TEST_F(PrepStagesTest, AutomaticAnalysisWaitsTwentySecondsAfterTheLastOne)
{
    refresh();
    auto clock = std::make_shared<ManualClock>();
    // Puts the manual clock in place of the shared one for the rest of the test, so time moves
    // only through advance() and the limit can be tested exactly.
    const ScopedSharedClock scoped(clock);
    const QDateTime finished = clock->wallNowDateTime();
    // Recorded by hand, so the waiting time starts at a known instant without a run of the fake.
    store.perform([&](FCPBrokerRuntimeData &data) { data.recordSemanticEnrichCompletion(workspace, finished); });

    // At 19 seconds the stage still reports the pending asset, then skips the analysis. It neither
    // publishes the manifest nor moves the recorded time, so skipped requests do not prolong the
    // wait.
    clock->advance(std::chrono::seconds(19));
    assetStage(false);
    EXPECT_TRUE(sink->received(QStringLiteral("1 asset needs AI analysis.")));
    EXPECT_TRUE(sink->received(QStringLiteral("Skipping asset analysis — library was enriched recently.")));
    EXPECT_FALSE(sink->received(QStringLiteral("Publishing asset manifest…")));
    EXPECT_EQ(fake->calls, 0);
    EXPECT_EQ(lastEnrichment(), finished);

    // Exactly 20 seconds have now passed, and that is enough: the limit itself belongs to the
    // allowed side.
    clock->advance(std::chrono::seconds(1));
    assetStage(false);
    EXPECT_EQ(fake->calls, 1);
    // The closing line is shown before the chain moves on to the manifest.
    const QStringList texts = sink->texts();
    // indexOf gives -1 for a missing text, which would satisfy this comparison if the closing line
    // were never sent. The contains() check after it rules that out.
    EXPECT_LT(texts.indexOf(QStringLiteral("Finished AI asset analysis: 1 ready, 0 error(s).")),
              texts.indexOf(QStringLiteral("Publishing asset manifest…")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Finished AI asset analysis: 1 ready, 0 error(s).")));
    EXPECT_EQ(lastEnrichment(), clock->wallNowDateTime());

    // An explicit request never waits.
    assetStage(true);
    EXPECT_EQ(fake->calls, 2);
}

TEST_F(PrepStagesTest, PendingAssetsNeedASignedInUser)
{
    refresh();
    // A token of white space counts as not being signed in. The request is explicit, which shows
    // that asking directly does not get round the sign-in.
    context.accessToken = QStringLiteral(" \n");
    try {
        assetStage(true);
        FAIL() << "analysed without a token";
    } catch (const FCPPrepChainError &error) {
        EXPECT_EQ(error.errorCase(), FCPPrepChainError::Case::signInRequired);
    }
    // The failure ends the stage before the manifest, and no completion is recorded, so the next
    // attempt after signing in is not delayed as a recent one.
    EXPECT_FALSE(sink->received(QStringLiteral("Publishing asset manifest…")));
    EXPECT_FALSE(lastEnrichment());
}

TEST_F(PrepStagesTest, SecondRequestJoinsTheRunInFlightInsteadOfOverlappingIt)
{
    refresh();
    // Keeps the first run in flight until the hook below sees the waiting text, so the second
    // request is sure to meet it.
    fake->waitForRelease = true;
    // The first run is released only once the second request has said that it waits.
    sink->onStatus = [fake = fake](const QString &text) {
        if (text == QStringLiteral("Waiting for an in-flight asset analysis to finish…"))
            fake->release.resume();
    };
    auto both = [](PrepStagesTest *test) -> QCoro::Task<> {
        // A QCoro task starts as soon as it is created, so the first chain is already in its
        // analysis, suspended at the fake's wait, when the second one is made.
        QCoro::Task<> first = test->runChain(Recipe::analyze, [test](PrepRunState &state) {
            return test->chain.runAssetStage(test->context, state, true);
        });
        QCoro::Task<> second = test->runChain(Recipe::turnDispatch, [test](PrepRunState &state) {
            return test->chain.runAssetStage(test->context, state, false);
        });
        // The exception is kept for later because co_await is not allowed inside a catch block,
        // and the first task must still be finished before the test leaves.
        std::exception_ptr failure;
        try {
            co_await std::move(second);
        } catch (...) {
            failure = std::current_exception();
        }
        // Needed when the second request fails without ever saying that it waits: the first run
        // would otherwise hang until its time limit. After a normal course this is a second resume
        // and changes nothing.
        test->fake->release.resume();
        co_await std::move(first);
        if (failure)
            std::rethrow_exception(failure);
    };
    testing::runTask(both(this));
    // The second run starts only after the first has ended. It does not block although
    // waitForRelease is still true, since release has already been resumed.
    EXPECT_EQ(fake->mostAtOnce, 1);
    EXPECT_EQ(fake->calls, 2); // the fake leaves the asset pending, so the second looks again and runs
}

TEST_F(PrepStagesTest, UserStopHoldsBackAutomaticRequestsUntilAnExplicitOne)
{
    refresh();
    fake->waitForRelease = true;
    const auto coordinator = Coordinator::coordinator(workspace);
    // With no run in flight there is nothing to stop, and the call says so by returning false.
    EXPECT_FALSE(coordinator->stopInFlightAnalysisByUser());
    // Stops the run when its first summary is reported, which the fake sends before it waits. The
    // one finished summary is therefore counted as kept.
    sink->onStatus = [coordinator](const QString &text) {
        if (text.startsWith(QStringLiteral("Saved AI asset summary for ")))
            coordinator->stopInFlightAnalysisByUser();
    };
    assetStage(true);
    EXPECT_TRUE(
        sink->received(QStringLiteral("Asset analysis stopped: 1 summary finished and kept; re-run to analyze the rest.")));
    // A stop by the user does not fail the stage: the manifest is still published. No completion
    // is recorded, however, because assets were left over.
    EXPECT_TRUE(sink->received(QStringLiteral("Publishing asset manifest…")));
    EXPECT_FALSE(lastEnrichment());

    sink->onStatus = {};
    // No completion time exists, so the twenty-second wait cannot be what prevents this run. The
    // user's stop does, and the call count stays at 1.
    assetStage(false);
    EXPECT_TRUE(sink->received(
        QStringLiteral("⚠️ Asset analysis was stopped — 1 asset still pending. Run Analyze to resume.")));
    EXPECT_EQ(fake->calls, 1);
    EXPECT_FALSE(lastEnrichment());

    fake->waitForRelease = false;
    // An explicit request lifts the hold and runs to its end, which records the completion that
    // the stopped run did not.
    assetStage(true);
    EXPECT_EQ(fake->calls, 2);
    EXPECT_TRUE(lastEnrichment());
}

TEST_F(PrepStagesTest, CancellingTheOwningTurnStopsOnlyItsOwnRun)
{
    refresh();
    const auto coordinator = Coordinator::coordinator(workspace);
    fake->waitForRelease = true;
    sink->onStatus = [coordinator, job = context.jobID](const QString &text) {
        if (text.startsWith(QStringLiteral("Saved AI asset summary for "))) {
            // A foreign job id is refused and leaves the run alone; the id from the context, which
            // started the run, cancels it. Checking in this order shows that the first call had no
            // effect.
            EXPECT_FALSE(coordinator->cancelIfOwned(QUuid::createUuid()));
            EXPECT_TRUE(coordinator->cancelIfOwned(job));
        }
    };
    assetStage(false);
    // Without clearing the hook, the next run would be cancelled at its first summary as well.
    sink->onStatus = {};
    fake->waitForRelease = false;
    assetStage(true);
    EXPECT_EQ(fake->calls, 2); // a turn's cancel does not hold back later runs
}

// The panel's side: one call on the agent's socket, its events and its reply.
struct PanelResult {
    FCPIntentReply reply;
    QList<FCPClientEvent> events;
};

// Blocks until the reply arrives, at most two minutes, and throws after that so the test fails
// with a message. The events are collected after the reply, so those sent during the call are
// included.
PanelResult callAgent(const QString &service, const QByteArray &request)
{
    testing::PanelCall call(service, request);
    auto replied = call.state->replied.get_future();
    if (replied.wait_for(std::chrono::minutes(2)) != std::future_status::ready)
        throw std::runtime_error("no reply");
    PanelResult result{coding::decodeJson<FCPIntentReply>(replied.get()), {}};
    for (const QByteArray &event : call.events())
        result.events.append(coding::decodeJson<FCPClientEvent>(event));
    return result;
}

TEST_F(PrepStagesTest, PressRefreshOverTheSocketStreamsProgressAndRepliesWithThePatch)
{
    // This store is shared by the whole process, unlike the fixture's own, so it is emptied of
    // what other tests may have left.
    FCPBrokerRuntimeDataStore::shared().resetForTesting();
    FCPIntentServices services;
    // Only the preparation intents are installed; the socket test needs no others.
    services.installers.append([](FCPIntentHandler &handler, const std::shared_ptr<const FCPViewReader> &reader,
                                  FCPBrokerRuntimeDataStore &shared) { installPreparationIntents(handler, reader, shared); });
    const std::shared_ptr<FCPIntentChannel> channel = makeFCPIntentChannel(std::move(services));
    // A random service name keeps this listener apart from others on the machine.
    const QString name = QStringLiteral("test.prep.") + QUuid::createUuid().toString(QUuid::Id128);
    QuorvelFinalCutAgentBrokerService::Parts parts;
    parts.intents = channel;
    QuorvelFinalCutAgentBrokerService service(parts, std::make_unique<XpcListener>(name));
    service.resumeListener();

    const QUuid job = QUuid::createUuid();
    // The request carries no access token. A refresh works without one, while the analysis at the
    // end has to fail for that reason.
    const nlohmann::json request{{"jobID", testing::uuidJson(job)},
                                 {"workspacePath", workspace.toStdString()},
                                 {"libraryPath", library.toStdString()}};
    const PanelResult refreshed = callAgent(name, testing::envelope(testing::intent("pressRefresh", request)));
    ASSERT_TRUE(refreshed.reply.success) << refreshed.reply.errorText.value_or(QString()).toStdString();
    ASSERT_TRUE(refreshed.reply.patch && refreshed.reply.patch->workspace && refreshed.reply.patch->assets);
    EXPECT_EQ(refreshed.reply.patch->assets->totalCount, 1);
    // The reply's patch is built after the chain has been retired, so it shows the workspace with
    // no preparation in progress.
    EXPECT_FALSE(refreshed.reply.patch->workspace->prep); // the run is over

    QStringList statuses;
    int progressPatches = 0;
    for (const FCPClientEvent &event : refreshed.events) {
        EXPECT_EQ(event.jobID, job);
        if (event.kind == FCPClientEvent::Kind::status)
            statuses.append(event.text.value_or(QString()));
        else if (event.patch && event.patch->workspace && event.patch->workspace->prep) {
            ++progressPatches;
            EXPECT_EQ(event.patch->workspace->prep->recipe, FCPView::Prep::Recipe::refresh);
        }
    }
    EXPECT_EQ(statuses.first(), QStringLiteral("Checking workspace shape…"));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Indexed 1 ready media item.")));
    // This is the workspace's only chain, so each status text comes with one workspace patch that
    // shows the preparation. The closing patch is not counted, as it has no prep.
    EXPECT_EQ(progressPatches, statuses.size());
    // The closing patch is the one without a running preparation, and it is the reply's.
    QList<FCPViewPatch> closing;
    for (const FCPClientEvent &event : refreshed.events)
        if (event.patch && event.patch->workspace && !event.patch->workspace->prep)
            closing.append(*event.patch);
    // Exactly one such patch may arrive: a second would mean that the end was announced twice, or
    // that a patch was sent while no chain was registered.
    ASSERT_EQ(closing.size(), 1);
    // Compared in encoded form, so the check covers the whole content of both patches as the
    // client receives it.
    EXPECT_EQ(coding::encodeJson(closing.first(), coding::JsonStyle::wire),
              coding::encodeJson(*refreshed.reply.patch, coding::JsonStyle::wire));

    // Analysis of pending assets without a signed-in user fails the call, with no closing patch.
    const PanelResult analyzed = callAgent(name, testing::envelope(testing::intent("analyzeAssets", request)));
    EXPECT_FALSE(analyzed.reply.success);
    EXPECT_EQ(analyzed.reply.errorText, FCPPrepChainError::signInRequired().description());
    for (const FCPClientEvent &event : analyzed.events) {
        if (event.patch && event.patch->workspace) {
            // A failed call still sends its progress, but a workspace patch without prep would
            // tell the panel that the preparation had ended normally.
            EXPECT_TRUE(event.patch->workspace->prep);
        }
    }

    // Listening stops first so that no new call can come in; then the channel finishes what it
    // has, before the workspace and the variables are taken away.
    service.stopListening();
    channel->waitForIdle();
}

TEST(AssetMediaManifestCoordinatorTest, OneCoordinatorPerSpellingOfAFolder)
{
    // The pointers are compared, so equal means one and the same coordinator. A trailing slash and
    // dot segments are folded away, but letter case is kept: A and a have separate ones.
    const auto plain = AssetMediaManifestCoordinator::coordinator(QStringLiteral("/tmp/quorvel-ws/A"));
    EXPECT_EQ(AssetMediaManifestCoordinator::coordinator(QStringLiteral("/tmp/quorvel-ws/A/")), plain);
    EXPECT_EQ(AssetMediaManifestCoordinator::coordinator(QStringLiteral("/tmp/quorvel-ws/./B/../A")), plain);
    EXPECT_NE(AssetMediaManifestCoordinator::coordinator(QStringLiteral("/tmp/quorvel-ws/a")), plain);
    EXPECT_EQ(plain->workspacePath(), QStringLiteral("/tmp/quorvel-ws/A"));
}

TEST(AssetMediaManifestCoordinatorTest, UnreadableWorkspaceJsonOnlyDropsTheExclusions)
{
    testing::ScratchDir scratch;
    // First the file is absent, then it is broken JSON. Both give an empty list and no exception,
    // so indexing can go on with no events excluded.
    EXPECT_EQ(AssetMediaManifestCoordinator::readExcludedEventNames(scratch.path()), QStringList());
    writeStageFile(scratch.filePath(QStringLiteral("workspace.json")), "{ not json");
    EXPECT_EQ(AssetMediaManifestCoordinator::readExcludedEventNames(scratch.path()), QStringList());
}

TEST(AssetMediaManifestCoordinatorTest, MissingLibraryDocumentFailsTheIndexAndWritesNothing)
{
    testing::ScratchDir scratch;
    const auto coordinator = AssetMediaManifestCoordinator::coordinator(scratch.path());
    AssetMediaManifestCoordinator::IndexRequest request;
    // This document is never written. Indexing has to throw before it saves anything, so a failed
    // run leaves no manifest that could pass for a finished one.
    request.libraryXMLPath = scratch.filePath(QStringLiteral("fcp/current_library.fcpxml"));
    request.workspacePath = scratch.path();
    request.scope = QStringLiteral("library");
    EXPECT_ANY_THROW(testing::runTask(coordinator->indexWorkspace(request)));
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath(QStringLiteral(".quorvel/fcp_media_manifest.json"))));
}

} // namespace
} // namespace quorvel
