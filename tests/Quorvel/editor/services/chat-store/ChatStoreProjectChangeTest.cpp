/*
 * Drives a chat store through the project changes its bound host can publish, and checks what
 * stops, what is cleared and what starts anew. Each test edits the fake host's project or
 * workspace, then publishes it or posts a notification, and reads the result from the store's
 * threads, models, hydration and mentions. The scripted agent backend counts starts, stops and
 * cancel requests, so runs can be followed without a real server. Much of the work finishes later,
 * so tests pump events until a condition holds, or let background work settle before claiming that
 * nothing happened.
 */
#include "Quorvel/editor/services/chat-store/ChatTaskHandle.h"
#include "platform/foundation/NotificationCenter.h"
#include "shared/timeline-model/TimelineModel.h"
#include "tests/Quorvel/editor/services/backend/BackendTestSupport.h"
#include "tests/Quorvel/editor/services/chat-store/ChatStoreHostedFixture.h"
#include "tests/testkit/LoggedText.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

// Creates the parent folders first, because opening a file for writing does not make them. The
// assertion needs a void function and leaves only this helper, so a caller runs on after a failure
// here.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("text");
}

// Keeps the order of the items, so comparing the result with a list also checks the sorting.
QStringList names(const QList<MentionItem> &items)
{
    QStringList found;
    for (const MentionItem &item : items)
        found.append(item.displayName);
    return found;
}

// The store bound to a view model whose open project the test replaces and publishes.
class ChatStoreProjectChangeTest : public ChatStoreHostedFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the lines below build on its members. Project,
        // background thread and workspace must be in place before bindStore(), since the project
        // found at binding is the baseline against which later publishes count as a change.
        ChatStoreHostedFixture::SetUp();
        host.workspace = scratch.filePath(QStringLiteral("one"));
        QDir().mkpath(*host.workspace);
        host.project = Project::newEmpty(QStringLiteral("One"));
        ChatThreadModel background = FakeChatProjectHost::newThread(QStringLiteral("Background"));
        host.project->inactiveChatThreads.insert(background.id, background);
        bindStore();
    }

    // Replaces the project, and with it the project id, and points the workspace at a folder of
    // the same name. Both are set before publish(), so the store never sees the new project with
    // the old folder.
    void openProject(const QString &name)
    {
        host.project = Project::newEmpty(name);
        host.workspace = scratch.filePath(name);
        QDir().mkpath(*host.workspace);
        host.publish();
    }

    int cancelRequests() const { return int(requestsTo(QStringLiteral("/main/cancel")).size()); }
};

TEST_F(ChatStoreProjectChangeTest, OpeningAnotherProjectAbandonsBothStreamingRunsBeforeAnyWait)
{
    // Both ids are taken now because openProject() replaces host.project, after which they can no
    // longer be read from it.
    const QUuid active = host.project->chatThread.id;
    const QUuid background = host.project->inactiveChatThreads.keys().first();
    startHeldRun(QStringLiteral("one"), active);
    startHeldRun(QStringLiteral("two"), background);
    // Only the active thread gets a request id. That is why the wait below expects two agent stops
    // but a single cancel request.
    store->threads().mutateThreadState(active, [](ThreadEphemeralState &s) { s.currentRequestId = QStringLiteral("req-1"); });
    store->queueMessageForActiveThread(QStringLiteral("never sent"));
    ASSERT_EQ(store->threads().busyThreadIds().size(), 2);
    // A baseline, so the later check counts just the stops that the switch causes.
    const int stops = script->stops;

    openProject(QStringLiteral("two"));
    // Idle before the handler waited for anything; the follow-up is gone with the run.
    EXPECT_TRUE(store->threads().busyThreadIds().isEmpty());

    // The stop count is a lower bound, so additional stops do not fail the wait, while the cancel
    // count must be exactly one.
    ASSERT_TRUE(processEventsUntil([&] { return script->stops >= stops + 2 && cancelRequests() == 1; }));
    EXPECT_EQ(store->threads().activeThreadId(), host.project->chatThread.id);
    // A new empty project brings its one active thread, so a second header would be a leftover of
    // the old background thread.
    EXPECT_EQ(store->threads().threadHeaders().size(), 1);
    EXPECT_FALSE(store->hasStreamingTask(active));
    EXPECT_FALSE(store->hasStreamingTask(background));
    EXPECT_FALSE(store->backend(active));
    EXPECT_FALSE(store->backend(background));
    EXPECT_EQ(store->hydration().hydratedProjectId(), host.project->id);
    EXPECT_FALSE(script->sentPrompts.contains(QStringLiteral("never sent")));
}

TEST_F(ChatStoreProjectChangeTest, TheSameProjectOnlyResyncsAndNoProjectStopsTheHydration)
{
    // The project open at binding counts as no change: nothing is hydrated by this path.
    EXPECT_FALSE(store->hydration().hydratedProjectId());
    // The title is changed in the project and the slug only in the store. After a publish with the
    // same project id the title must come through and the slug must survive, which tells a resync
    // from a full reset.
    host.project->chatThread.title = QStringLiteral("Renamed");
    store->models().setThreadModelSlug(QStringLiteral("anthropic/claude-opus"), host.project->chatThread.id);
    host.publish();
    EXPECT_EQ(store->threads().threadHeaders().value(host.project->chatThread.id).title, QStringLiteral("Renamed"));
    EXPECT_FALSE(store->models().threadModelSlugs().isEmpty());
    EXPECT_FALSE(store->hydration().hydratedProjectId());

    // A different project id does clear the slugs, and this time the hydration takes the new id.
    openProject(QStringLiteral("two"));
    EXPECT_TRUE(store->models().threadModelSlugs().isEmpty());
    EXPECT_EQ(store->hydration().hydratedProjectId(), host.project->id);

    host.project.reset();
    host.publish();
    EXPECT_TRUE(store->threads().threadHeaders().isEmpty());
    EXPECT_FALSE(store->threads().activeThread());
    EXPECT_FALSE(store->hydration().hydratedProjectId());
}

TEST_F(ChatStoreProjectChangeTest, OnlyTheBoundViewModelsRestoreNotificationForcesAHydration)
{
    // The returned handle serves as the probe for the whole test: asking again with the same
    // arguments gives back the same handle as long as this hydration is current, and a different
    // one once it has been replaced.
    const auto first = store->hydration().startOpenCodeHydration(host.project->id, *host.workspace, false);
    ASSERT_TRUE(first);
    const QString name = projectDidCompleteCloudBackupRestoreNotification;
    QObject stranger;
    struct Case {
        const char *name;
        QVariantMap userInfo;
    };
    // Holds the right project id but no sender, so it is ignored as it stands and becomes valid
    // only when fromHost() wraps it.
    const QVariantMap ours{{QStringLiteral("projectId"), QVariant::fromValue(host.project->id)}};
    QVariantMap fromStranger = ours;
    fromStranger.insert(notificationSenderKey, QVariant::fromValue(&stranger));
    // Each entry breaks one condition, either the sender or the project id, so a case that slips
    // through points at the check that let it pass.
    const Case ignored[] = {
        {"no sender", ours},
        {"another view model", fromStranger},
        {"no project id", fromHost({})},
        {"another project", fromHost({{QStringLiteral("projectId"), QVariant::fromValue(QUuid::createUuid())}})},
    };
    for (const Case &c : ignored) {
        SCOPED_TRACE(c.name);
        NotificationCenter::defaultCenter().post(name, c.userInfo);
        QCoreApplication::processEvents();
        EXPECT_EQ(store->hydration().startOpenCodeHydration(host.project->id, *host.workspace, false), first);
    }
    NotificationCenter::defaultCenter().post(name, fromHost(ours));
    // The predicate repeats the request until the handle differs from the first one. The first
    // hydration must then be cancelled, not left running beside its successor.
    ASSERT_TRUE(processEventsUntil([&] { return store->hydration().startOpenCodeHydration(host.project->id, *host.workspace, false) != first; }));
    EXPECT_TRUE(first->cancellation.isCancelled());
}

TEST_F(ChatStoreProjectChangeTest, AHydrationWhoseServerFailsToStartLogsOnceWritesNothingAndStillStops)
{
    resetBackendLog();
    // Set before the hydration begins, because the scripted backend has to fail on the very first
    // start.
    script->startFailure = OpenCodeError::connectionFailed(QStringLiteral("no port"));
    const int saves = host.saves;
    const auto hydration = store->hydration().startOpenCodeHydration(host.project->id, *host.workspace, false);
    ASSERT_TRUE(hydration);
    ASSERT_TRUE(processEventsUntil([&] { return hydration->finished.isSettled(); }));

    EXPECT_EQ(script->starts, 1);
    // The agent is stopped even though its start failed, so a failed hydration leaves no agent
    // behind.
    EXPECT_EQ(script->stops, 1);
    EXPECT_EQ(host.saves, saves);
    // Counts the message instead of merely looking for it, since a second report of the same
    // failure must also fail the test. The log carries only the first eight characters of the
    // project id.
    EXPECT_EQ(loggedText().count(QStringLiteral("OpenCode session hydration failed — project_id=")
                                     + threadIdText(host.project->id).left(8)),
              1);
}

TEST_F(ChatStoreProjectChangeTest, MentionsListDocumentsOfDocsAndScriptsInCaseInsensitiveOrder)
{
    const QString workspace = *host.workspace;
    const QString outside = scratch.filePath(QStringLiteral("outside"));
    // Of these fourteen paths seven are listed. Left out are the hidden file, the .key and .rtf
    // files, the files in user and at the workspace root, and the text files inside the .app and
    // .bundle folders. The upper-case .MD shows that suffixes match in any case.
    for (const char *path : {"docs/b.md", "docs/A.txt", "docs/notes/plan.MD", "scripts/take.csv", "scripts/deck.pptx",
                             "docs/brief.pdf", "docs/letter.docx", "docs/.hidden.md", "docs/slides.key", "docs/old.rtf",
                             "user/mine.md", "notes.md", "docs/Keynote.app/Contents/readme.txt", "docs/Movie.bundle/info.txt"})
        touch(workspace + QLatin1Char('/') + QString::fromUtf8(path));
    // A folder whose name ends like a document must not be listed as one.
    QDir().mkpath(workspace + QStringLiteral("/docs/folder.md"));
    touch(outside + QStringLiteral("/secret.md"));
    touch(outside + QStringLiteral("/linked/inside.md"));
    // Links never lead the scan out of the workspace: not to a file, not into a folder.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/secret.md"), workspace + QStringLiteral("/docs/secret.md")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/linked"), workspace + QStringLiteral("/docs/linked")));

    const QList<MentionItem> items = ChatWorkspaceMentions::buildItems(host.project->id, workspace);
    // The order follows the whole relative path: docs/letter.docx comes before docs/notes/plan.MD,
    // so files of a subfolder are sorted in among the others and not put after them.
    EXPECT_EQ(names(items), (QStringList{QStringLiteral("docs/A.txt"), QStringLiteral("docs/b.md"), QStringLiteral("docs/brief.pdf"),
                                         QStringLiteral("docs/letter.docx"), QStringLiteral("docs/notes/plan.MD"),
                                         QStringLiteral("scripts/deck.pptx"), QStringLiteral("scripts/take.csv")}));
    const auto plan = std::find_if(items.cbegin(), items.cend(), [](const auto &i) { return i.displayName.endsWith(u"plan.MD"); });
    ASSERT_NE(plan, items.cend());
    EXPECT_EQ(plan->iconName, QStringLiteral("text.alignleft"));
    EXPECT_EQ(plan->tintColor, QColor(48, 209, 88)); // the system green the editor draws in
    ASSERT_TRUE(std::holds_alternative<MentionItemType::WorkspaceTextFile>(plan->type.value));
    EXPECT_EQ(std::get<MentionItemType::WorkspaceTextFile>(plan->type.value).file.relativePath, QStringLiteral("docs/notes/plan.MD"));
    // This test never creates the folder "empty", so a missing workspace gives an empty list.
    EXPECT_TRUE(ChatWorkspaceMentions::buildItems(host.project->id, scratch.filePath(QStringLiteral("empty"))).isEmpty());
}

TEST_F(ChatStoreProjectChangeTest, MentionsListEveryDocumentHoweverManyEntriesTheFoldersHold)
{
    // An agent's frames beside the brief: 20,500 pictures in docs, then the scripts.
    const QString workspace = *host.workspace;
    const QString frames = workspace + QStringLiteral("/docs/frames");
    ASSERT_TRUE(QDir().mkpath(frames));
    // Opening for writing is enough to create each empty picture. The QFile goes out of scope on
    // every pass, so the handles do not pile up.
    for (int i = 0; i < 20500; ++i) {
        QFile picture(frames + QStringLiteral("/frame-%1.png").arg(i));
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    }
    // One document lies among the pictures and one in the other folder. A scan that gave up after
    // a number of entries could miss either of them.
    touch(workspace + QStringLiteral("/docs/frames/notes.md"));
    touch(workspace + QStringLiteral("/scripts/take2.csv"));
    EXPECT_EQ(names(ChatWorkspaceMentions::buildItems(host.project->id, workspace)),
              (QStringList{QStringLiteral("docs/frames/notes.md"), QStringLiteral("scripts/take2.csv")}));
}

TEST_F(ChatStoreProjectChangeTest, TheInventoryNotificationRescansOnlyForTheBoundProjectAndStaleScansAreDropped)
{
    namespace Key = WorkspaceDocumentMentionNotificationUserInfoKey;
    const QString workspace = *host.workspace;
    // Lets the scan begun by binding end before the first document is written. Otherwise that scan
    // could pick up brief.md, and the later wait would succeed without any notification.
    ASSERT_TRUE(processEventsUntil([&] { return !store->workspaceMentions().isScanning(); }));
    EXPECT_TRUE(store->workspaceMentions().cachedItems().isEmpty());
    touch(workspace + QStringLiteral("/docs/brief.md"));

    const QVariantMap right{{Key::projectId(), QVariant::fromValue(host.project->id)}, {Key::workspaceURL(), workspace}};
    // Takes the map by value, so the shared one stays without a sender. The const_cast only gives
    // the variant a plain QObject pointer to hold.
    const auto sentBy = [](const QObject *sender, QVariantMap userInfo) {
        userInfo.insert(notificationSenderKey, QVariant::fromValue(const_cast<QObject *>(sender)));
        return userInfo;
    };
    FakeChatProjectHost otherViewModel;
    QObject importer;
    struct Case {
        const char *name;
        QVariantMap userInfo;
        bool handled;
        const char *warning; // logged once, or none
    };
    // A sender counts against the notice only when it is a different view model. A missing sender
    // or a plain QObject is accepted, unlike with the restore notification above. Project id and
    // workspace folder must both be present and match.
    const Case cases[] = {
        {"the bound view model's", fromHost(right), true, nullptr},
        {"no sender", right, true, nullptr},
        {"a sender that is no view model", sentBy(&importer, right), true, nullptr},
        {"another view model's", sentBy(&otherViewModel, right), false, nullptr},
        {"another project", fromHost({{Key::projectId(), QVariant::fromValue(QUuid::createUuid())}, {Key::workspaceURL(), workspace}}),
         false, nullptr},
        {"another workspace folder", fromHost({{Key::projectId(), QVariant::fromValue(host.project->id)}, {Key::workspaceURL(), scratch.path()}}),
         false, nullptr},
        {"no workspace folder", {{Key::projectId(), QVariant::fromValue(host.project->id)}}, false,
         "Workspace document mention refresh notification missing workspaceURL."},
        {"no project id", fromHost({{Key::workspaceURL(), workspace}}), false,
         "Workspace document mention refresh notification missing projectId."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        resetBackendLog();
        EXPECT_EQ(store->shouldHandleWorkspaceDocumentMentionRefresh(c.userInfo), c.handled);
        const QString warnings = loggedText();
        // Counts the part common to both warnings, so a refused notice that is merely foreign logs
        // nothing and an incomplete one logs exactly one line. The check below then tells which.
        EXPECT_EQ(warnings.count(QStringLiteral("Workspace document mention refresh notification missing")), c.warning ? 1 : 0);
        if (c.warning) {
            EXPECT_TRUE(warnings.contains(QLatin1String(c.warning)));
        }
    }

    // Posted with no sender, as an import that is no view model posts it: the documents are scanned again.
    NotificationCenter::defaultCenter().post(Key::notificationName(), right);
    ASSERT_TRUE(processEventsUntil([&] { return store->workspaceMentions().cachedItems().size() == 1; }));
    EXPECT_TRUE(names(store->composerState().availableMentionItems()).contains(QStringLiteral("docs/brief.md")));
    touch(workspace + QStringLiteral("/scripts/take2.csv"));
    NotificationCenter::defaultCenter().post(Key::notificationName(), sentBy(&otherViewModel, right));
    // Nothing can be awaited for a notice that is ignored, so queued events and background work
    // are run out first. A wrongly started scan would by then have found take2.csv and raised the
    // count to two.
    ASSERT_TRUE(runEventsPostedSoFar());
    ASSERT_TRUE(backgroundWorkSettled());
    EXPECT_EQ(store->workspaceMentions().cachedItems().size(), 1) << "another view model's notice rescans nothing";
    NotificationCenter::defaultCenter().post(Key::notificationName(), fromHost(right));
    ASSERT_TRUE(processEventsUntil([&] { return store->workspaceMentions().cachedItems().size() == 2; }));

    // A scan overtaken by a switch to another project delivers nothing: the new key shows only
    // the new project's documents.
    touch(workspace + QStringLiteral("/docs/second.md"));
    // Starts a scan of the old project's folder that the next line overtakes. That folder holds
    // three documents by now, and none of them may appear in the final list.
    store->workspaceMentions().refresh(true);
    openProject(QStringLiteral("two"));
    touch(*host.workspace + QStringLiteral("/scripts/other.txt"));
    store->workspaceMentions().refresh(true);
    ASSERT_TRUE(processEventsUntil([&] { return !store->workspaceMentions().isScanning(); }));
    EXPECT_EQ(names(store->workspaceMentions().cachedItems()), QStringList{QStringLiteral("scripts/other.txt")});
}

TEST_F(ChatStoreProjectChangeTest, AStoreDestroyedWhileItsHydrationStartsTheAgentEndsTheHydrationWithIt)
{
    resetBackendLog();
    // Holds the agent's start open, so the store can be destroyed while the hydration is still
    // waiting for it.
    script->startGate.emplace();
    const int saves = host.saves;
    const auto hydration = store->hydration().startOpenCodeHydration(host.project->id, *host.workspace, false);
    ASSERT_TRUE(hydration);
    ASSERT_TRUE(processEventsUntil([&] { return script->starts == 1; }));

    store.reset();
    EXPECT_TRUE(hydration->finished.isSettled()) << "the hydration ends inside the store's teardown";
    // The hydration's own agent still stops, and its late start writes nothing.
    ASSERT_TRUE(processEventsUntil([&] { return script->stops == 1; }));
    // Released only after the stop has been seen, so the start returns when the store is long
    // gone. The save count then shows that it wrote nothing.
    script->startGate->resume();
    ASSERT_TRUE(backgroundWorkSettled());
    EXPECT_EQ(host.saves, saves);
    EXPECT_FALSE(loggedText().contains(QStringLiteral("ignored cancellation")));
}

TEST_F(ChatStoreProjectChangeTest, AStoreDestroyedMidWaitEndsItsProjectChangeAndItsMentionScanWithIt)
{
    struct Case {
        const char *name;
        bool projectChange; // another project is delivered just before the store goes
    };
    // The first case destroys the store from SetUp(). The second finds none and binds a new one to
    // the same host.
    const Case cases[] = {{"mention scan on its thread", false}, {"project change and its scan", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!store)
            bindStore();
        touch(*host.workspace + QStringLiteral("/docs/brief.md"));
        resetBackendLog();
        if (c.projectChange)
            openProject(QStringLiteral("switched"));
        store->workspaceMentions().refresh(true); // the walk is on its thread
        // No events are run between the refresh and this reset, so the store goes before any
        // result of the scan can reach it through the event loop.
        store.reset();
        // What goes on without the store (the walk) writes nothing of it.
        ASSERT_TRUE(backgroundWorkSettled());
        EXPECT_FALSE(loggedText().contains(QStringLiteral("ignored cancellation")));
    }
}

} // namespace
} // namespace quorvel::testing
