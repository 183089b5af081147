/*
 * Drives the agent's broker service through its real socket and checks what each workspace intent
 * answers and what it leaves on disk. send() makes one PanelCall per intent and returns the
 * decoded reply; tests then compare it with files read back from the scratch workspace, often byte
 * for byte, because a refused intent must change nothing. Running turns and queued prompts are
 * planted in FCPBrokerRuntimeDataStore::shared(), the store the service consults, so it has to be
 * reset for each test. The age limit for unanswered prompts is tested without the service, by
 * calling WorkspaceViewSources::markDanglingTurns directly.
 */
#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"
#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"
#include "final-cut-agent/intents/FCPEventPolicyWriter.h"
#include "final-cut-agent/intents/FCPIntentServices.h"
#include "final-cut-agent/intents/WorkspaceViewSources.h"
#include "final-cut-agent/workspace/FCPTargetFileStore.h"
#include "final-cut-agent/workspace/QuorvelFCPChatThreadsStore.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceMetadata.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/UuidText.h"
#include "platform/xpc/XpcListener.h"
#include "tests/final-cut-agent/intents/PanelCall.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/FileContents.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {
namespace {

using Store = QuorvelFCPChatThreadsStore;
using testing::envelope;
using testing::intent;
using testing::PanelCall;
using testing::uuidJson;
using nlohmann::json;

void writeWorkspaceFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // Truncate makes the file hold exactly these bytes, whatever was there before.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QStringList entriesBelow(const QString &folder)
{
    QStringList entries;
    // QDir::System adds entries such as pipes and broken links to the listing, so that "nothing
    // was created" covers more than plain files and folders.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(it.next());
    return entries;
}

// The media subsystem's policy file, scripted: what it was asked to record, and failures on cue.
class ScriptedEventPolicy final : public FCPEventPolicyWriter {
public:
    void writeEventAssetPreprocessingPolicy(const QString &workspaceDirectory, const std::optional<QString> &libraryPath,
                                            const std::optional<QString> &eventPath, const QString &eventName,
                                            bool skipped) override
    {
        // The lock guards the call list and both failure switches, which the test shares with the
        // thread serving the intent.
        std::lock_guard lock(mutex);
        // The call is recorded before a scripted failure is thrown, so a refused write still shows
        // in the list. An absent path is written as "-".
        calls.append(QStringList{QStringLiteral("write"), workspaceDirectory, libraryPath.value_or("-"),
                                 eventPath.value_or("-"), eventName, skipped ? "skipped" : "required"}
                         .join(QLatin1Char('|')));
        if (writeFailure)
            throw std::runtime_error(writeFailure->toStdString());
    }
    void restampMediaManifestPreprocessingStatus(const QString &workspaceDirectory) override
    {
        std::lock_guard lock(mutex);
        calls.append(QStringLiteral("restamp|") + workspaceDirectory);
        if (restampFails)
            throw std::runtime_error("manifest is busy");
    }

    std::mutex mutex;
    QStringList calls;
    std::optional<QString> writeFailure;
    bool restampFails = false;
};

// The background agent's service with the real intent channel on a socket of its own, and a
// panel that sends it one intent per connection.
class WorkspaceIntentsTest : public ::testing::Test {
protected:
    WorkspaceIntentsTest() : name(testing::uniqueSocketName(QStringLiteral("intents")))
    {
        // The runtime store is shared by the whole process, so turns and prompts left by an
        // earlier test must go before this service starts to answer.
        FCPBrokerRuntimeDataStore::shared().resetForTesting();
        QuorvelFinalCutAgentBrokerService::Parts parts;
        // The channel already exists here, since member initialisers run before the constructor's
        // body.
        parts.intents = channel;
        service = std::make_unique<QuorvelFinalCutAgentBrokerService>(parts, std::make_unique<XpcListener>(name));
        service->resumeListener();
    }
    ~WorkspaceIntentsTest() override
    {
        // Listening stops first, and only then are the running intents waited for. The other way
        // round, a new request could arrive after the wait and still be at work while the
        // fixture's members are destroyed.
        service->stopListening();
        channel->waitForIdle();
    }

    FCPIntentReply send(const json &intentObject) { return PanelCall(name, envelope(intentObject)).reply(); }
    // Fills in the fixture's workspace path, replacing one the caller gave. Tests that need a
    // different spelling of the path, or another workspace, build the whole intent themselves.
    FCPIntentReply send(const char *caseName, json request)
    {
        request["workspacePath"] = workspace.toStdString();
        return send(intent(caseName, request));
    }

    void bind()
    {
        const auto metadata = QuorvelFinalCutWorkspaceMetadata::makeNew(QStringLiteral("/Libraries/Trip.fcpbundle"),
                                                                          std::nullopt, QDateTime::currentDateTimeUtc());
        QuorvelFinalCutWorkspaceService::writeMetadata(metadata, scratch.filePath("workspace.json"));
    }
    QString threadsFile() const { return scratch.filePath(".quorvel/chat_threads.json"); }
    // Decodes the file's bytes directly instead of calling Store::load, so the checks see what was
    // written and not what loading might add.
    FCPChatThreadsSidecar onDisk() const
    {
        return coding::decodeJson<FCPChatThreadsSidecar>(quorvel::testing::fileBytes(threadsFile()), coding::DateStrategy::iso8601);
    }
    // An empty result means that no record has this ID, which is different from a thread whose
    // title is empty.
    std::optional<QString> titleOnDisk(const QUuid &id) const
    {
        for (const auto &record : onDisk().threads)
            if (record.thread.id == id)
                return record.thread.title;
        return std::nullopt;
    }

    // The order of these members matters: workspace is taken from scratch, and channel is built
    // from eventPolicy.
    quorvel::testing::ScratchDir scratch;
    QString workspace = scratch.path();
    std::shared_ptr<ScriptedEventPolicy> eventPolicy = std::make_shared<ScriptedEventPolicy>();
    std::shared_ptr<FCPIntentChannel> channel = makeFCPIntentChannel({nullptr, eventPolicy});
    QString name;
    std::unique_ptr<QuorvelFinalCutAgentBrokerService> service;
};

TEST_F(WorkspaceIntentsTest, UndecodableRequestsAreRefusedAndTouchNothing)
{
    bind();
    const QByteArray before = quorvel::testing::fileBytes(scratch.filePath("workspace.json"));
    // The first body is JSON cut off in the middle. The second is complete, but its intent names
    // two cases at once, so there is no single request to carry out.
    const QList<QByteArray> requests{
        QByteArray("{\"intent\": "),
        envelope({{"createThread", {{"_0", {{"workspacePath", workspace.toStdString()}, {"threadID", uuidJson(QUuid::createUuid())}}}}},
                  {"deleteThread", {{"_0", {{"workspacePath", workspace.toStdString()}}}}}}),
    };
    for (const auto &request : requests) {
        const auto reply = PanelCall(name, request).reply();
        EXPECT_FALSE(reply.success);
        EXPECT_TRUE(reply.errorText.value_or(QString()).startsWith(QStringLiteral("Failed to decode FCPIntentEnvelope: ")));
    }
    // The joined listing must be the one file bind() wrote. Even an empty .quorvel folder would
    // fail this.
    EXPECT_EQ(entriesBelow(workspace).join(QLatin1Char(' ')).toStdString(), scratch.filePath("workspace.json").toStdString());
    EXPECT_EQ(quorvel::testing::fileBytes(scratch.filePath("workspace.json")), before);
}

TEST_F(WorkspaceIntentsTest, ViewOfAnEmptyFolderCreatesNothing)
{
    // No such thread exists, yet its ID must come back as the hydrated one, and no default thread
    // may be made up for an unbound folder.
    const QUuid asked = QUuid::createUuid();
    const auto reply = send("viewRequest", {{"threadID", uuidJson(asked)}});
    ASSERT_TRUE(reply.success);
    ASSERT_TRUE(reply.view.has_value());
    EXPECT_EQ(reply.view->workspace.summary,
              QStringLiteral("No workspace.json at ") + workspace + QStringLiteral(" — run Refresh to bootstrap this workspace."));
    EXPECT_FALSE(reply.view->workspace.isReadyForChat);
    EXPECT_TRUE(reply.view->chat.threads.isEmpty());
    EXPECT_EQ(reply.view->chat.hydratedThreadID, asked);
    EXPECT_EQ(reply.view->files.workspacePath, workspace);
    EXPECT_TRUE(entriesBelow(workspace).isEmpty());
}

TEST_F(WorkspaceIntentsTest, ThreadLifecycleIsWrittenToDisk)
{
    bind();
    const QUuid id = QUuid::createUuid();
    auto reply = send("createThread", {{"threadID", uuidJson(id)}, {"title", "Cut"}});
    ASSERT_TRUE(reply.success) << reply.errorText.value_or("").toStdString();
    ASSERT_TRUE(reply.patch.has_value());
    EXPECT_TRUE(reply.patch->chat && reply.patch->settings);
    EXPECT_FALSE(reply.patch->assets || reply.patch->workspace || reply.patch->files);
    // A created thread becomes the active one on disk and the one whose messages the patch
    // carries.
    EXPECT_EQ(onDisk().activeThreadId, id);
    EXPECT_EQ(reply.patch->chat->hydratedThreadID, id);
    EXPECT_EQ(titleOnDisk(id), QStringLiteral("Cut"));

    // Trimming comes before the cut to 80 characters: the 90 letters become 80. Cutting first
    // would count the two leading spaces and leave 78.
    reply = send("renameThread", {{"threadID", uuidJson(id)}, {"title", "  " + std::string(90, 'x') + "  "}});
    ASSERT_TRUE(reply.success);
    EXPECT_EQ(titleOnDisk(id), QString(80, QLatin1Char('x')));
    // Whitespace alone counts as an empty title. The bytes are compared because a refused rename
    // must not even rewrite the file with equal contents.
    const QByteArray beforeBlank = quorvel::testing::fileBytes(threadsFile());
    EXPECT_EQ(send("renameThread", {{"threadID", uuidJson(id)}, {"title", " \n "}}).errorText,
              QStringLiteral("Thread title cannot be empty."));
    EXPECT_EQ(quorvel::testing::fileBytes(threadsFile()), beforeBlank);

    // Besides the created thread the file holds the store's default one, whose ID can only be
    // learned from disk.
    QUuid first;
    for (const auto &record : onDisk().threads)
        if (record.thread.id != id)
            first = record.thread.id;
    ASSERT_FALSE(first.isNull());
    ASSERT_TRUE(send("setActiveThread", {{"threadID", uuidJson(first)}}).success);
    EXPECT_EQ(onDisk().activeThreadId, first);

    // A turn of this thread in any workspace keeps it, and its queued follow-ups, in place.
    FCPBrokerRuntimeDataStore::shared().perform([&](FCPBrokerRuntimeData &data) {
        // The default thread's ID merely serves as the job ID here; the turn belongs to the
        // created thread. The later removeTurn(first) ends this same turn.
        data.turnRegistry.records.insert(first, FCPTurnRecord{first, id, "/elsewhere", {}, {}});
        data.queuedPromptsByThreadID.insert(id, {QStringLiteral("and the outro")});
    });
    // The refusal must come before anything is removed: both the record on disk and the queued
    // prompt are checked afterwards.
    EXPECT_EQ(send("deleteThread", {{"threadID", uuidJson(id)}}).errorText,
              QStringLiteral("Cannot delete a chat while a turn is running on it. Cancel the turn first."));
    EXPECT_TRUE(titleOnDisk(id).has_value());
    EXPECT_EQ(FCPBrokerRuntimeDataStore::shared().snapshot().queuedPromptsByThreadID.value(id).size(), 1);

    FCPBrokerRuntimeDataStore::shared().perform([&](FCPBrokerRuntimeData &data) { data.removeTurn(first); });
    // With the turn gone, the same request succeeds, drops the queued prompts along with the
    // thread, and moves the panel to whichever thread is now active.
    reply = send("deleteThread", {{"threadID", uuidJson(id)}});
    ASSERT_TRUE(reply.success) << reply.errorText.value_or("").toStdString();
    EXPECT_FALSE(titleOnDisk(id).has_value());
    EXPECT_TRUE(FCPBrokerRuntimeDataStore::shared().snapshot().queuedPromptsByThreadID.value(id).isEmpty());
    EXPECT_EQ(reply.patch->chat->hydratedThreadID, onDisk().activeThreadId);

    // Deleting the last thread leaves the store's default one.
    reply = send("deleteThread", {{"threadID", uuidJson(first)}});
    ASSERT_TRUE(reply.success);
    ASSERT_EQ(onDisk().threads.size(), 1);
    // The replacement has a new ID, so the deleted thread did not simply survive, and the panel is
    // not left with an empty list.
    EXPECT_NE(onDisk().threads.first().thread.id, first);
    EXPECT_EQ(reply.patch->chat->threads.size(), 1);
}

TEST_F(WorkspaceIntentsTest, SixteenThreadsAtMostAndUnsupportedModelsAreRefused)
{
    bind();
    std::optional<QString> refusal;
    // Stops at the first refusal. The default thread takes one of the 16 places, so 15 creations
    // fit and the sixteenth should be refused; 17 rounds leave a margin.
    for (int i = 0; i < 17 && !refusal; ++i) {
        const auto reply = send("createThread", {{"threadID", uuidJson(QUuid::createUuid())}});
        if (!reply.success)
            refusal = reply.errorText;
    }
    EXPECT_EQ(refusal, QStringLiteral("Final Cut chat is limited to 16 threads in one workspace."));
    EXPECT_EQ(onDisk().threads.size(), Store::threadLimit);

    const QUuid id = onDisk().threads.first().thread.id;
    const QByteArray before = quorvel::testing::fileBytes(threadsFile());
    // Both intents must reject the unknown model before they save, which the byte comparison after
    // the loop confirms.
    for (const char *caseName : {"setThreadAgent", "setAgentOption"}) {
        const auto refused = send(caseName, {{"threadID", uuidJson(id)}, {"modelID", "no-such-model"}});
        EXPECT_FALSE(refused.success) << caseName;
        EXPECT_TRUE(refused.errorText.has_value()) << caseName;
    }
    EXPECT_EQ(quorvel::testing::fileBytes(threadsFile()), before);
}

TEST_F(WorkspaceIntentsTest, SetAgentOptionIsSetThreadAgent)
{
    bind();
    // The test has written no threads file, so the view is what supplies the ID of the default
    // thread.
    const auto view = send("viewRequest", json::object());
    ASSERT_EQ(view.view->chat.threads.size(), 1);
    const QUuid id = view.view->chat.threads.first().id;
    const json request{{"threadID", uuidJson(id)}, {"modelID", "anthropic/claude-opus-5"}};
    const auto agent = send("setThreadAgent", request);
    ASSERT_TRUE(agent.success) << agent.errorText.value_or("").toStdString();
    // Kept before the second intent runs, because that one writes the same file again and the
    // first result could no longer be read.
    const QByteArray afterAgent = quorvel::testing::fileBytes(threadsFile());
    const auto option = send("setAgentOption", request);
    ASSERT_TRUE(option.success);
    EXPECT_EQ(option.patch->settings, agent.patch->settings);
    EXPECT_EQ(option.patch->chat->threads, agent.patch->chat->threads);
    // Only the modification time may differ between the two writes.
    auto strip = [](FCPChatThreadsSidecar sidecar) {
        for (auto &record : sidecar.threads)
            record.thread.updatedAt = {};
        return sidecar;
    };
    EXPECT_EQ(strip(onDisk()), strip(coding::decodeJson<FCPChatThreadsSidecar>(afterAgent, coding::DateStrategy::iso8601)));
}

TEST_F(WorkspaceIntentsTest, SettingIntentsEditWorkspaceJsonOnlyWhenBound)
{
    // Sent with a trailing slash because the refusal must quote the path as the panel spelled it.
    // The checks also show that a refused setting does not create workspace.json.
    const QString sent = workspace + QStringLiteral("/");
    const auto unbound = send(intent("setAssetScope", {{"workspacePath", sent.toStdString()}, {"assetScope", "library"}}));
    EXPECT_EQ(unbound.errorText, QStringLiteral("Cannot set asset scope: no workspace.json at ") + sent
                                     + QStringLiteral(". Run Refresh first."));
    const auto unboundEvents = send("setExcludedEvents", {{"excludedEventNames", json::array({"A"})}});
    EXPECT_EQ(unboundEvents.errorText, QStringLiteral("Cannot set excluded Events: no workspace.json at ") + workspace
                                           + QStringLiteral(". Run Refresh first."));
    EXPECT_TRUE(entriesBelow(workspace).isEmpty());

    bind();
    const auto excluded =
        send("setExcludedEvents", {{"excludedEventNames", json::array({" B-Roll ", "b-roll", "", "Interviews"})}});
    ASSERT_TRUE(excluded.success) << excluded.errorText.value_or("").toStdString();
    EXPECT_TRUE(excluded.patch->settings && excluded.patch->assets);
    EXPECT_FALSE(excluded.patch->chat.has_value());
    auto metadata = QuorvelFinalCutWorkspaceService::loadMetadata(workspace);
    EXPECT_EQ(metadata.host.excludedEventNames, (QList<QString>{QStringLiteral("B-Roll"), QStringLiteral("Interviews")}));

    // When nothing is left after trimming, the key disappears from the file instead of holding an
    // empty list, so "no exclusions" has a single form on disk.
    ASSERT_TRUE(send("setExcludedEvents", {{"excludedEventNames", json::array({"  ", "\n"})}}).success);
    EXPECT_FALSE(QuorvelFinalCutWorkspaceService::loadMetadata(workspace).host.excludedEventNames.has_value());
    EXPECT_FALSE(quorvel::testing::fileBytes(scratch.filePath("workspace.json")).contains("excludedEventNames"));

    const auto scope = send("setAssetScope", {{"assetScope", " Event "}});
    ASSERT_TRUE(scope.success);
    // Unlike Event names, the scope comes back with its spaces and capital letter as sent.
    EXPECT_EQ(scope.patch->settings->assetScope, QStringLiteral(" Event "));
    EXPECT_EQ(scope.patch->settings->libraryPath, QStringLiteral("/Libraries/Trip.fcpbundle"));
    // A change of scope refreshes the settings only, whereas excluding Events also sent the
    // assets.
    EXPECT_FALSE(scope.patch->assets.has_value());
}

TEST_F(WorkspaceIntentsTest, EventPolicyIsRecordedThenTheManifestRestamped)
{
    bind();
    // The writer must receive the normalised folder: the expected calls below carry the plain
    // workspace path without "/./".
    const json request{{"workspacePath", (workspace + "/./").toStdString()},
                       {"libraryPath", "/Libraries/Trip.fcpbundle"},
                       {"eventName", "Day 1"},
                       {"skipped", true}};
    // The "-" stands for the eventPath that the request leaves out.
    const QString written = QStringLiteral("write|") + workspace + QStringLiteral("|/Libraries/Trip.fcpbundle|-|Day 1|skipped");
    struct Case {
        const char *name;
        std::optional<QString> writeFailure;
        bool restampFails;
        QStringList calls;
        std::optional<QString> errorText;
    };
    // The write decides the outcome. Once the policy is recorded, a failing restamp is not passed
    // on and the intent still succeeds; a refused write fails the intent with its own text and no
    // restamp is attempted.
    const Case cases[] = {
        {"recorded", std::nullopt, false, {written, "restamp|" + workspace}, std::nullopt},
        {"restamp fails", std::nullopt, true, {written, "restamp|" + workspace}, std::nullopt},
        {"policy refused", QStringLiteral("Cannot update Event asset preprocessing without an Event identity."), false,
         {written}, QStringLiteral("Cannot update Event asset preprocessing without an Event identity.")},
    };
    for (const auto &c : cases) {
        {
            // The inner block gives the mutex back before send(), because the writer needs it
            // while this thread waits for the reply.
            std::lock_guard lock(eventPolicy->mutex);
            eventPolicy->calls.clear();
            eventPolicy->writeFailure = c.writeFailure;
            eventPolicy->restampFails = c.restampFails;
        }
        const auto reply = send(intent("setEventPolicy", request));
        EXPECT_EQ(reply.success, !c.errorText) << c.name;
        EXPECT_EQ(reply.errorText, c.errorText) << c.name;
        EXPECT_EQ(eventPolicy->calls, c.calls) << c.name;
        if (reply.success) {
            EXPECT_TRUE(reply.patch->settings && reply.patch->assets) << c.name;
            EXPECT_FALSE(reply.patch->chat.has_value()) << c.name;
        }
    }
}

// An unreadable threads file must cost the view only a warning line and its thread list, and no
// request may overwrite it.
TEST_F(WorkspaceIntentsTest, CorruptChatThreadsFileIsReportedAndLeftByteIdentical)
{
    bind();
    writeWorkspaceFile(threadsFile(), "{ not json");
    const auto reply = send("viewRequest", json::object());
    ASSERT_TRUE(reply.success);
    const QStringList lines = reply.view->workspace.summary.split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Workspace bound at ") + workspace));
    // The store's own error is provoked a second time and its text expected in the summary, so the
    // test follows that wording instead of copying it. The search is in a list of lines, so a
    // whole line has to match.
    EXPECT_TRUE(lines.contains(QStringLiteral("⚠️ chat_threads.json unreadable: ") + [&] {
        try {
            std::lock_guard guard(Store::lock(workspace));
            Store::load(workspace);
        } catch (const std::exception &error) {
            return QString::fromUtf8(error.what());
        }
        return QString();
    }())) << reply.view->workspace.summary.toStdString();
    EXPECT_TRUE(reply.view->chat.threads.isEmpty());
    EXPECT_EQ(quorvel::testing::fileBytes(threadsFile()), QByteArray("{ not json"));
    // Creating a thread has to fail as well, since saving a fresh list would replace contents that
    // could not be read.
    EXPECT_FALSE(send("createThread", {{"threadID", uuidJson(QUuid::createUuid())}}).success);
    EXPECT_EQ(quorvel::testing::fileBytes(threadsFile()), QByteArray("{ not json"));
}

TEST_F(WorkspaceIntentsTest, DanglingTurnIsRepairedOnce)
{
    bind();
    FCPChatThreadsSidecar sidecar;
    {
        // Load, change and save happen under one hold of the store's lock, so no other holder can
        // write in between. The block ends that hold before the view request, whose repair changes
        // the same file.
        std::lock_guard guard(Store::lock(workspace));
        sidecar = Store::load(workspace);
        ChatMessageModel prompt;
        prompt.id = QUuid::createUuid();
        prompt.role = ChatRoleModel::user;
        prompt.text = QStringLiteral("trim the intro");
        // Backdated by ten seconds, past the five-second limit, so the prompt counts as abandoned
        // without the test having to wait.
        prompt.timestamp = Store::now().addSecs(-10);
        sidecar.threads.first().thread.messages.append(prompt);
        Store::save(sidecar, workspace);
    }
    const auto first = send("viewRequest", json::object());
    EXPECT_TRUE(first.view->workspace.summary.contains(QStringLiteral(
        "\n⚠️ Recovered 1 chat thread left mid-turn by a previous broker session (marked interrupted).")))
        << first.view->workspace.summary.toStdString();
    // The repair appends an empty assistant message marked as failed. The thread then no longer
    // ends in a user prompt, which is why the second view finds nothing to repair.
    ASSERT_EQ(first.view->chat.messages.size(), 2);
    EXPECT_EQ(first.view->chat.messages.last().role, QStringLiteral("assistant"));
    EXPECT_EQ(first.view->chat.messages.last().text, QString());
    EXPECT_EQ(first.view->chat.messages.last().interruptionStatus, ChatInterruptionStatus::failed);
    EXPECT_EQ(onDisk().threads.first().thread.messages.size(), 2);

    // Equal bytes after the second view show that a read with nothing to repair does not rewrite
    // the file.
    const QByteArray afterRepair = quorvel::testing::fileBytes(threadsFile());
    const auto second = send("viewRequest", json::object());
    EXPECT_FALSE(second.view->workspace.summary.contains(QStringLiteral("Recovered")));
    EXPECT_EQ(second.view->chat.messages.size(), 2);
    EXPECT_EQ(quorvel::testing::fileBytes(threadsFile()), afterRepair);
}

TEST(DanglingTurns, OnlyUnansweredPromptsFiveSecondsOldWithoutALiveTurn)
{
    // One fixed time is used both to date the messages and as the "now" of the call, so the ages
    // are exact and the four- and five-second rows cannot drift.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Case {
        const char *name;
        int ageSeconds;
        ChatRoleModel lastRole;
        bool live;
        bool repaired;
    };
    // The limit itself counts as old enough: 4 is left alone and 5 is repaired. The last two rows
    // are 60 seconds old, so only the live turn or the later message can be what holds the repair
    // back.
    const Case cases[] = {
        {"four seconds old", 4, ChatRoleModel::user, false, false},
        {"five seconds old", 5, ChatRoleModel::user, false, true},
        {"owned by a live turn", 60, ChatRoleModel::user, true, false},
        {"answered by a system line", 60, ChatRoleModel::system, false, false},
    };
    for (const auto &c : cases) {
        FCPChatThreadsSidecar sidecar;
        FCPChatThreadRecord record;
        record.thread.id = QUuid::createUuid();
        ChatMessageModel prompt;
        prompt.role = ChatRoleModel::user;
        prompt.timestamp = now.addSecs(-c.ageSeconds);
        record.thread.messages.append(prompt);
        // A second message is added only when the case wants another last role; otherwise the
        // prompt stays unanswered at the end of the thread.
        if (c.lastRole != ChatRoleModel::user) {
            ChatMessageModel answer;
            answer.role = c.lastRole;
            answer.timestamp = now.addSecs(-c.ageSeconds);
            record.thread.messages.append(answer);
        }
        // Taken before the call so that growth can be measured: a repair adds exactly one message,
        // turning 1 into 2, and the other rows must stay as long as they were.
        const qsizetype before = record.thread.messages.size();
        sidecar.threads.append(record);
        const QSet<QUuid> live = c.live ? QSet<QUuid>{record.thread.id} : QSet<QUuid>{};
        EXPECT_EQ(WorkspaceViewSources::markDanglingTurns(sidecar, live, 5, now), c.repaired ? 1 : 0) << c.name;
        EXPECT_EQ(sidecar.threads.first().thread.messages.size(), before + (c.repaired ? 1 : 0)) << c.name;
    }
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// What the running agent can leave in place of a workspace file, and what the view then says.
struct PlantedItem {
    const char *name;
    // Places the item and tells whether that worked. The path must be free, because making a pipe,
    // a link or a folder fails where something already exists.
    std::function<bool(const QString &path)> plant;
    // A piece of the warning expected in the summary, not the whole line.
    const char *reason;
};

// An ordinary read could stall or swell on these: opening a pipe to read waits for a writer, and
// /dev/zero has no end. They must therefore be turned down by type or size before their contents
// are read in.
const PlantedItem plantedItems[] = {
    {"named pipe", [](const QString &p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; },
     "it is not a regular file"},
    {"link to /dev/zero", [](const QString &p) { return QFile::link(QStringLiteral("/dev/zero"), p); },
     "it is not a regular file"},
    {"100 MB file", [](const QString &p) {
         // resize() sets the length without the test writing any data, which keeps the large file
         // quick to make.
         QFile file(p);
         return file.open(QIODevice::WriteOnly) && file.resize(100LL * 1024 * 1024);
     }, "it is larger than"},
    {"folder", [](const QString &p) { return QDir().mkdir(p); }, "it is not a regular file"},
};

TEST_F(WorkspaceIntentsTest, PlantedItemsInPlaceOfWorkspaceFilesGiveTheirErrorAndStallNothing)
{
    bind();
    // A second, intact workspace served by the same agent, used to show that trouble in the first
    // one does not hold it up.
    quorvel::testing::ScratchDir other;
    QuorvelFinalCutWorkspaceService::writeMetadata(
        QuorvelFinalCutWorkspaceMetadata::makeNew(QStringLiteral("/Libraries/Other.fcpbundle"), std::nullopt,
                                                  QDateTime::currentDateTimeUtc()),
        other.filePath("workspace.json"));
    // The files the view reads in this build (asset analysis, which reads the manifest, is not in it).
    const QString files[] = {scratch.filePath("workspace.json"), threadsFile(), FCPTargetFileStore::fileLocation(workspace)};
    for (const QString &file : files) {
        for (const PlantedItem &item : plantedItems) {
            // Three files times four items give twelve rounds through the same checks, so a
            // failure has to say which pair it belongs to.
            SCOPED_TRACE(file.toStdString() + " as " + item.name);
            FileOps::removeItem(file, true);
            // The file's folder may not exist yet, and none of the planting calls would create it.
            QDir().mkpath(QFileInfo(file).path());
            ASSERT_TRUE(item.plant(file));

            // PanelCall waits a bounded time for its reply and throws without one.
            const auto reply = send("viewRequest", json::object());
            // A planted item costs a warning, not the reply: the view request itself still
            // succeeds.
            ASSERT_TRUE(reply.success);
            const QString &summary = reply.view->workspace.summary;
            // The name and the reason are searched for separately, so the words around them may
            // vary.
            EXPECT_TRUE(summary.contains(QFileInfo(file).fileName() + QStringLiteral(": ")) && summary.contains(QLatin1String(item.reason)))
                << summary.toStdString();

            // Another workspace and the health call are answered meanwhile.
            const auto otherView = PanelCall(name, envelope(intent("viewRequest", {{"workspacePath", other.path().toStdString()}}))).reply();
            ASSERT_TRUE(otherView.success);
            EXPECT_TRUE(otherView.view->workspace.summary.startsWith(QStringLiteral("Workspace bound at ") + other.path()))
                << otherView.view->workspace.summary.toStdString();
            // The whole health answer is compared, so it must be unaffected by the planted item.
            EXPECT_EQ(testing::healthReply(name), QByteArray(R"({"ok":true,"accessibilityTrusted":false})"));

            // Takes the item away and writes workspace.json again. When that was the file
            // replaced, the next round needs the folder bound once more; for the other files it is
            // simply rewritten.
            FileOps::removeItem(file);
            bind();
        }
    }
}

} // namespace
} // namespace quorvel
