/*
 * Runs FCPViewReader against scripted sources and a private runtime store, so that each headline
 * count, warning line, readiness flag and patch section can be traced to a value the test set. The
 * test body and the reader share both objects: a test changes them, calls readView or
 * sectionPatch, and checks the result. The workspace folder is real but holds at most empty marker
 * files, because their contents are played by the sources.
 */
#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"
#include "final-cut-agent/intents/FCPViewReader.h"

#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <stdexcept>

namespace quorvel {
namespace {

// Scripted sources: each read answers what the test set, or throws its failure text.
struct ScriptedSources final : FCPViewSources {
    // Unset means the read succeeds. A set text becomes the what() of the thrown error, which the
    // reader must place after the colon of that read's warning line.
    std::optional<QString> metadataFailure, reconcileFailure, chatFailure, targetFailure;
    FCPViewHostFields host;
    int repaired = 0;
    QSet<QUuid> liveThreadsSeen;
    FCPChatThreadsRead chat;
    FCPView::Assets assets;
    std::optional<QString> assetsWarning;
    bool manifestUnreadable = false;
    // Counted so that a test can prove an unbound folder is not asked for its chat threads.
    int chatLoads = 0;

    FCPViewHostFields readMetadataHost(const QString &) override
    {
        if (metadataFailure)
            throw std::runtime_error(metadataFailure->toStdString());
        return host;
    }
    int reconcileDanglingTurns(const QString &, const QSet<QUuid> &live, int minimumAge) override
    {
        // The reader must pass 5 here. The live set is stored before the failure check, so it is
        // recorded even when the call goes on to throw.
        EXPECT_EQ(minimumAge, 5);
        liveThreadsSeen = live;
        if (reconcileFailure)
            throw std::runtime_error(reconcileFailure->toStdString());
        return repaired;
    }
    FCPChatThreadsRead loadChatThreads(const QString &) override
    {
        ++chatLoads;
        if (chatFailure)
            throw std::runtime_error(chatFailure->toStdString());
        return chat;
    }
    FCPViewTurnTarget resolveTurnTarget(const QString &, const std::optional<QString> &,
                                        const std::optional<FCPViewHostFields> &) override
    {
        if (targetFailure)
            throw std::runtime_error(targetFailure->toStdString());
        return {QStringLiteral("library"), {}, {}, QStringLiteral("default")};
    }
    FCPView::Assets readAssets(const QString &, QStringList &warnings, bool &readable) override
    {
        // The warning and the readable flag are scripted apart, so a warning alone does not make
        // the manifest unreadable. The flag is only ever lowered here, so the caller has to pass
        // it in as true.
        if (assetsWarning)
            warnings.append(*assetsWarning);
        if (manifestUnreadable)
            readable = false;
        return assets;
    }
    FCPView::Files readFiles(const QString &, const QString &workspacePath, QStringList &) override
    {
        return {workspacePath, {}, {}};
    }
    QList<FCPMentionItem> workspaceMentionItems(const QString &) override
    {
        return {{QStringLiteral("docs/a.md"), QStringLiteral("a.md"), QStringLiteral("[docs/a.md]"), QStringLiteral("textFile")}};
    }
};

QStringList treeOf(const QString &root)
{
    QStringList entries;
    // Hidden entries at every depth are listed too, so a stray .quorvel folder would be noticed
    // when a test expects nothing to be created.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(it.next());
    return entries;
}

FCPView::Chat::Thread thread(const QUuid &id)
{
    FCPView::Chat::Thread entry;
    entry.id = id;
    entry.title = QStringLiteral("Chat");
    // The first four hex digits of the ID go into the model name, so the settings section reveals
    // which thread it was built from.
    entry.agentBinding.modelId = QStringLiteral("model-") + id.toString(QUuid::Id128).left(4);
    return entry;
}

class ViewReaderTest : public ::testing::Test {
protected:
    testing::ScratchDir scratch;
    FCPBrokerRuntimeDataStore store;
    std::shared_ptr<ScriptedSources> sources = std::make_shared<ScriptedSources>();
    // Declared after sources and store because it is built from both, and members are constructed
    // in declaration order.
    FCPViewReader reader{sources, store};

    void bindWorkspace(bool withManifest)
    {
        // Opening for writing is enough to create an empty file, which the temporary closes at
        // once. Only its presence matters to the reader in these tests.
        QFile(scratch.filePath("workspace.json")).open(QIODevice::WriteOnly);
        if (withManifest) {
            QDir(scratch.path()).mkpath(".quorvel");
            QFile(scratch.filePath(".quorvel/fcp_media_manifest.json")).open(QIODevice::WriteOnly);
        }
    }
};

TEST_F(ViewReaderTest, EmptyFolderGivesTheBootstrapHeadlineAndCreatesNothing)
{
    const QUuid requested = QUuid::createUuid();
    // Queued prompts live in the runtime store and not in the folder, so they must show up even
    // where there is no workspace.json.
    store.perform([&](FCPBrokerRuntimeData &data) { data.queuedPromptsByThreadID[requested] = {QStringLiteral("next")}; });
    // The trailing slash has to survive into the headline and files.workspacePath: the view echoes
    // the path as it was sent.
    const QString path = scratch.path() + QStringLiteral("/");
    const FCPView view = reader.readView(path, std::nullopt, requested);
    EXPECT_EQ(view.workspace.summary,
              QStringLiteral("No workspace.json at ") + path + QStringLiteral(" — run Refresh to bootstrap this workspace."));
    EXPECT_FALSE(view.workspace.isReadyForChat);
    EXPECT_TRUE(view.chat.threads.isEmpty());
    EXPECT_TRUE(view.mentions.workspaceItems.isEmpty());
    EXPECT_EQ(view.chat.hydratedThreadID, requested);
    EXPECT_EQ(view.chat.queuedMessages, QList<QString>{QStringLiteral("next")});
    EXPECT_EQ(view.files.workspacePath, path);
    EXPECT_EQ(sources->chatLoads, 0);
    EXPECT_TRUE(treeOf(scratch.path()).isEmpty());
}

TEST_F(ViewReaderTest, HeadlineCountsAndWarningLinesInTheirOrder)
{
    bindWorkspace(true);
    sources->assets.analyzedCount = 3;
    sources->assets.totalCount = 5;
    sources->chat.threads = {thread(QUuid::createUuid())};
    // Several reads fail or warn in one pass to prove them independent: each adds its own line and
    // the later ones still run.
    sources->metadataFailure = QStringLiteral("bad json");
    sources->repaired = 2;
    sources->assetsWarning = QStringLiteral("⚠️ asset manifest unreadable: x");
    sources->targetFailure = QStringLiteral("bad target");
    const FCPView bound = reader.readView(scratch.path(), std::nullopt, std::nullopt);
    EXPECT_EQ(bound.workspace.summary.split('\n'),
              (QStringList{QStringLiteral("Workspace bound at ") + scratch.path()
                               + QStringLiteral(". 3 of 5 assets analyzed or skipped; 1 chat thread."),
                           QStringLiteral("⚠️ workspace.json unreadable: bad json"),
                           QStringLiteral("⚠️ Recovered 2 chat threads left mid-turn by a previous broker session (marked interrupted)."),
                           QStringLiteral("⚠️ asset manifest unreadable: x"),
                           QStringLiteral("⚠️ fcp_target.json unreadable: bad target")}));
    EXPECT_TRUE(bound.settings.assetScope.isEmpty());
    EXPECT_EQ(bound.mentions.workspaceItems.size(), 1);

    // A reconcile that throws has no count to report, so this 1 must not turn into a "Recovered"
    // line.
    sources->repaired = 1;
    sources->chatFailure = QStringLiteral("corrupt");
    sources->reconcileFailure = QStringLiteral("corrupt");
    sources->targetFailure.reset();
    sources->metadataFailure.reset();
    sources->assetsWarning.reset();
    // The noun follows the total alone, hence "3 of 1 asset", and zero threads take the plural.
    // The analyzed count is not clamped to the total.
    sources->assets.totalCount = 1;
    const FCPView broken = reader.readView(scratch.path(), std::nullopt, std::nullopt);
    EXPECT_EQ(broken.workspace.summary.split('\n'),
              (QStringList{QStringLiteral("Workspace bound at ") + scratch.path()
                               + QStringLiteral(". 3 of 1 asset analyzed or skipped; 0 chat threads."),
                           QStringLiteral("⚠️ dangling-turn reconcile failed: corrupt"),
                           QStringLiteral("⚠️ chat_threads.json unreadable: corrupt")}));
}

TEST_F(ViewReaderTest, RuntimeStateShapesChatPrepAndReadiness)
{
    bindWorkspace(true);
    const QUuid mine = QUuid::createUuid(), other = QUuid::createUuid(), job = QUuid::createUuid();
    sources->chat.threads = {thread(mine), thread(other)};
    sources->chat.activeThreadId = mine;
    FCPView::Chat::Message message;
    message.role = QStringLiteral("user");
    sources->chat.messagesByThread.insert(mine, {message});
    // Readiness holds before any runtime record exists, so the false further down comes from the
    // records added in between.
    EXPECT_TRUE(reader.readView(scratch.path(), std::nullopt, std::nullopt).workspace.isReadyForChat);

    store.perform([&](FCPBrokerRuntimeData &data) {
        data.turnRegistry.records.insert(job, FCPTurnRecord{job, mine, scratch.path(), FCPView::Chat::TurnPhase::cancelling,
                                                            QStringLiteral("Cancelling agent turn…")});
        const QUuid elsewhere = QUuid::createUuid();
        // A turn in another workspace still makes its thread live for the reconcile, but must not
        // mark that thread active in this view.
        data.turnRegistry.records.insert(elsewhere, FCPTurnRecord{elsewhere, other, QStringLiteral("/elsewhere"), {}, {}});
        data.registerPrepRun(QUuid::createUuid(), scratch.path(), false, FCPView::Prep::Recipe::refresh);
        data.registerPrepRun(QUuid::createUuid(), scratch.path(), true, FCPView::Prep::Recipe::analyze);
        // The analyze run is cancelled after both are registered, which leaves the refresh run as
        // the one the view reports.
        data.markPrepRunsCancelled(scratch.path(), FCPView::Prep::Recipe::analyze);
    });
    // The extra "/./" shows that records stored under the plain path are matched after the path is
    // normalised.
    const FCPView view = reader.readView(scratch.path() + QStringLiteral("/./"), std::nullopt, std::nullopt);
    EXPECT_EQ(sources->liveThreadsSeen, (QSet<QUuid>{mine, other}));
    EXPECT_TRUE(view.chat.threads[0].hasActiveTurn);
    EXPECT_FALSE(view.chat.threads[1].hasActiveTurn);
    ASSERT_TRUE(view.chat.activeTurn.has_value());
    EXPECT_EQ(view.chat.activeTurn->jobID, job);
    // A turn being cancelled is still the active turn, but no longer counts as sending.
    EXPECT_FALSE(view.chat.activeTurn->isSending);
    EXPECT_EQ(view.chat.messages.size(), 1);
    ASSERT_TRUE(view.workspace.prep.has_value());
    EXPECT_EQ(view.workspace.prep->recipe, FCPView::Prep::Recipe::refresh);
    EXPECT_FALSE(view.workspace.isReadyForChat);
    EXPECT_EQ(view.settings.modelId, sources->chat.threads[0].agentBinding.modelId);

    // Only the requested sections may be filled. Naming the other thread overrides the stored
    // activeThreadId, so the settings now show the second thread's model.
    const auto patch = reader.sectionPatch(scratch.path(), std::nullopt, other, {.chat = true, .settings = true});
    EXPECT_TRUE(patch.chat && patch.settings && !patch.assets && !patch.workspace && !patch.files);
    EXPECT_EQ(patch.settings->modelId, sources->chat.threads[1].agentBinding.modelId);
}

} // namespace
} // namespace quorvel
