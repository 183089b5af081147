/*
 * Checks the chat store's own bookkeeping against a fake project host: the thread registry, tab
 * order, titles, model choice and streaming labels. Most tests change the host's project in place,
 * call syncThreads() to make the store read it again, and compare the registry with the project
 * and with the published tab and composer state. Others go the other way, changing the store and
 * looking at what reaches the project or the stored defaults. Stored defaults outlive a single
 * store, so the set-up clears the ones these tests depend on before it builds a new one.
 */
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/services/chat-store/ChatThreadOperationError.h"
#include "shared/config/DeveloperSwitches.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/config/StandardDefaults.h"
#include "tests/Quorvel/editor/services/chat-store/ChatStoreTestDoubles.h"
#include "tests/testkit/LoggedText.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>


#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

using LLMModel = FeatureFlags::Developer::LLMModel;

// Counts from a fixed moment in UTC, so creation times do not depend on the clock or the time
// zone: at(30) is thirty seconds after at(0).
QDateTime at(int seconds)
{
    return QDateTime::fromSecsSinceEpoch(1700000000 + seconds, Qt::UTC);
}

// Each call makes a new id but the same time, so such messages differ by id and text and not by
// date.
ChatMessageModel message(const QString &text)
{
    return {QUuid::createUuid(), ChatRoleModel::user, text, at(0), ChatInterruptionStatus::healthy};
}

class ChatStoreRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both keys are written by the model test below. They are removed before the store is
        // built, so a choice left by an earlier test cannot become the starting model here.
        StandardDefaults::remove(QStringLiteral("dev.openCodeModelId"));
        StandardDefaults::remove(QStringLiteral("chat.selectedReasoningEffort"));
        host.project = Project::newEmpty(QStringLiteral("Film"));
        // The active thread is the youngest. The loop below creates the others at 0 and 10
        // seconds, so creation order is "Old 0", "Old 1", "Active".
        host.project->chatThread = FakeChatProjectHost::newThread(QStringLiteral("Active"), at(30));
        for (int i = 0; i < 2; ++i) {
            ChatThreadModel thread = FakeChatProjectHost::newThread(QStringLiteral("Old %1").arg(i), at(10 * i));
            host.project->inactiveChatThreads.insert(thread.id, thread);
        }
        ChatStore::Configuration configuration;
        // Sounds are recorded by name, so a test can count them.
        configuration.playSound = [this](const QString &name) { sounds.append(name); };
        store = std::make_unique<ChatStore>(std::move(configuration));
        store->configure(&host);
    }

    // Works out the expected order from the project alone. The inactive threads are keyed by id,
    // so their container gives no creation order and the sort is needed. The creation times from
    // SetUp() are all different, which makes the result unique.
    QList<QUuid> idsByCreation() const
    {
        QList<ChatThreadModel> threads = host.project->inactiveChatThreads.values();
        threads.append(host.project->chatThread);
        std::sort(threads.begin(), threads.end(), [](const auto &a, const auto &b) { return a.createdAt < b.createdAt; });
        QList<QUuid> ids;
        for (const auto &thread : threads)
            ids.append(thread.id);
        return ids;
    }

    FakeChatProjectHost host;
    QStringList sounds;
    // Declared last and therefore destroyed first, while the host it is configured with and the
    // list its sound callback appends to still exist.
    std::unique_ptr<ChatStore> store;
};

TEST_F(ChatStoreRegistryTest, RebuildMirrorsTheProjectInCreationOrder)
{
    EXPECT_EQ(store->threads().activeThreadId(), host.project->chatThread.id);
    EXPECT_EQ(store->threads().threadHeaders().size(), 3);
    // Compared as sets, because the order in which the two containers list their keys means
    // nothing here.
    EXPECT_EQ(QSet<QUuid>(store->threads().backgroundThreads().keyBegin(), store->threads().backgroundThreads().keyEnd()),
              QSet<QUuid>(host.project->inactiveChatThreads.keyBegin(), host.project->inactiveChatThreads.keyEnd()));
    EXPECT_EQ(store->threads().threadOrder(), idsByCreation());
    EXPECT_EQ(store->threadChromeState().items().size(), 3);
    EXPECT_EQ(store->threadChromeState().activeThreadId(), host.project->chatThread.id);
}

TEST_F(ChatStoreRegistryTest, BindingTheSameViewModelAgainChangesNothingAndUnbindingEmptiesTheRegistry)
{
    // Binding starts one upload, though not necessarily at once. Waiting for it first means that a
    // count still at one after the second configure() shows the repeat did nothing.
    ASSERT_TRUE(processEventsUntil([&] { return host.uploadStarts == 1; }));
    store->configure(&host);
    QCoreApplication::processEvents();
    EXPECT_EQ(host.uploadStarts, 1);
    // Passing null unbinds the store, and threads, order and tabs all go with the project.
    store->configure(nullptr);
    EXPECT_FALSE(store->threads().activeThread());
    EXPECT_TRUE(store->threads().threadHeaders().isEmpty());
    EXPECT_TRUE(store->threads().threadOrder().isEmpty());
    EXPECT_TRUE(store->threadChromeState().items().isEmpty());
}

TEST_F(ChatStoreRegistryTest, MentionsFollowAnAssetsNewPathAndOfferUntypedTracksInGray)
{
    AssetModel clip;
    clip.assetKey = QUuid::createUuid();
    clip.type = AssetModelType::video;
    clip.fileURL = QUrl::fromLocalFile(QStringLiteral("/elsewhere/clip.mov"));
    // While this flag is set the mention token carries the file's full path. Once it is cleared
    // below, the token becomes assets/video/clip.mov, built from the asset's type and file name.
    clip.isExternalPathReference = true;
    // The track's type is deliberately left unset, so the fallback icon and gray tint are what the
    // list must offer.
    TrackRowModel untyped;
    untyped.id = QUuid::createUuid();
    untyped.trackName = QStringLiteral("track");
    host.project->draft.timeline.assets = {clip};
    host.project->draft.timeline.tracks = {untyped};
    store->syncThreads(false);
    const QList<MentionItem> &items = store->composerState().availableMentionItems();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(mentionSyntax(items[0]), QStringLiteral("[/elsewhere/clip.mov]"));
    EXPECT_EQ(items[1].iconName, QStringLiteral("line.3.horizontal"));
    EXPECT_EQ(items[1].tintColor, QColor(142, 142, 147));

    // Copied into the workspace: same key, same file name, a new token the composer must insert.
    host.project->draft.timeline.assets[0].isExternalPathReference = false;
    // Asset key and file name are the same as before, so an update that compared only those would
    // leave the old token in the list.
    store->syncThreads(false);
    ASSERT_EQ(store->composerState().availableMentionItems().size(), 2);
    EXPECT_EQ(mentionSyntax(store->composerState().availableMentionItems()[0]), QStringLiteral("[assets/video/clip.mov]"));
}

TEST_F(ChatStoreRegistryTest, StoredOrderDropsUnknownIdsAndAppendsMissingOnes)
{
    const QList<QUuid> byCreation = idsByCreation();
    // Stored are the third thread, an id no thread has, and the first thread. The unknown id is
    // dropped and the second thread, missing from the list, is added at the end: third, first,
    // second.
    host.project->chatThreadOrder = {byCreation[2], QUuid::createUuid(), byCreation[0]};
    store->syncThreads(false);
    EXPECT_EQ(store->threads().threadOrder(), (QList<QUuid>{byCreation[2], byCreation[0], byCreation[1]}));
}

TEST_F(ChatStoreRegistryTest, RebuildKeepsABusyThreadsMessagesAndAnIdleThreadsInput)
{
    const QUuid active = *store->threads().activeThreadId();
    const QUuid background = store->threads().backgroundThreads().keys().first();
    // Both threads get a draft and a message that exist only in the store. Whatever survives the
    // rebuild was therefore kept by the store and not read from the project.
    for (const QUuid &id : {active, background}) {
        store->threads().mutateThreadState(id, [](ThreadEphemeralState &s) {
            s.chatInput = QStringLiteral("draft");
            s.thread.messages.append(message(QStringLiteral("streaming")));
        });
    }
    // Being busy is the one thing that sets the two threads apart, and it decides whether the
    // messages come from the store or the project.
    store->setThreadBusy(background, true);
    host.project->chatThread.title = QStringLiteral("Renamed elsewhere");
    store->syncThreads(false);

    // The idle active thread takes the project's copy but keeps its working fields.
    EXPECT_TRUE(store->threads().activeThread()->thread.messages.isEmpty());
    EXPECT_EQ(store->threads().activeThread()->thread.title, QStringLiteral("Renamed elsewhere"));
    EXPECT_EQ(store->threads().activeThread()->chatInput, QStringLiteral("draft"));
    // The busy background thread keeps what its run streamed.
    EXPECT_EQ(store->threads().backgroundThreads()[background].thread.messages.size(), 1);
    EXPECT_TRUE(store->threads().threadHeaders()[background].isBusy);
}

TEST_F(ChatStoreRegistryTest, TheNinthThreadIsRefusedAndNothingChanges)
{
    // Each new thread's place is saved before the next one is made.
    auto create = [&] {
        runTask(store->startNewThread());
        // Waits until the project holds the same order as the store. A failed assertion leaves
        // only the lambda, so the size checks that follow are what end the test.
        ASSERT_TRUE(processEventsUntil([&] { return host.project->chatThreadOrder == store->threads().threadOrder(); }));
    };
    // Three threads from SetUp() and four new ones make seven. One more reaches the limit of
    // eight.
    for (int i = 0; i < 4; ++i)
        create();
    ASSERT_EQ(store->threads().threadHeaders().size(), 7);
    create();
    ASSERT_EQ(store->threads().threadHeaders().size(), 8);
    // A new thread becomes the active one at once and takes the last place in the order.
    EXPECT_EQ(store->threads().activeThreadId(), host.project->chatThread.id);
    EXPECT_EQ(store->threads().threadOrder().last(), host.project->chatThread.id);

    // A copy, so that the comparison after the refusal is against the state before it.
    const auto headers = store->threads().threadHeaders();
    const auto error = taskError<ChatThreadOperationError>(store->startNewThread());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), ChatThreadOperationError::Case::maxThreadLimitReached);
    EXPECT_EQ(error->description(),
              QStringLiteral("You can have up to 8 chat threads per project. Close an existing thread to create a new one."));
    EXPECT_EQ(store->threads().threadHeaders(), headers);
    // Seven inactive threads and the active one make eight, so the refused call did not push the
    // active thread into the background.
    EXPECT_EQ(host.project->inactiveChatThreads.size(), 7);
}

TEST_F(ChatStoreRegistryTest, MutationsOfTheActiveThreadRepublishBackgroundOnesStayQuiet)
{
    int stream = 0;
    int tabs = 0;
    QObject::connect(&store->streamState(), &ChatStreamState::streamingLabelChanged, [&] { ++stream; });
    QObject::connect(&store->threadChromeState(), &ChatThreadChromeState::itemsChanged, [&] { ++tabs; });
    // The signal count is read right after this call without running events, so the change has to
    // be published within the call itself.
    store->threads().mutateThreadState(*store->threads().activeThreadId(), [](ThreadEphemeralState &s) { s.streamingLabel = QStringLiteral("Thinking…"); });
    EXPECT_EQ(stream, 1);
    EXPECT_EQ(store->streamState().values().streamingLabel, QStringLiteral("Thinking…"));

    const QUuid background = store->threads().backgroundThreads().keys().first();
    // The change is stored and reported as made, yet the stream state, which mirrors the active
    // thread, sends no signal.
    const auto changed = store->threads().mutateThreadState(background, [](ThreadEphemeralState &s) { s.streamingLabel = QStringLiteral("x"); });
    ASSERT_TRUE(changed);
    EXPECT_EQ(store->threads().backgroundThreads()[background].streamingLabel, QStringLiteral("x"));
    EXPECT_EQ(stream, 1);
    store->syncThreadChrome();
    // A streaming label is not part of what a tab shows, so even an explicit sync of the tabs
    // finds nothing to publish.
    EXPECT_EQ(tabs, 0);

    // An unknown id is reported as not changed and creates no thread.
    EXPECT_FALSE(store->threads().mutateThreadState(QUuid::createUuid(), [](ThreadEphemeralState &) {}));
}

TEST_F(ChatStoreRegistryTest, AThreadFinishingInTheBackgroundIsUnseenAndSendsItsFollowUp)
{
    const QUuid background = store->threads().backgroundThreads().keys().first();
    // Identifies the run. finishRun() acts only when it is given the token the thread holds, so a
    // late finish from an earlier run cannot end the current one.
    const QUuid token = QUuid::createUuid();
    store->threads().mutateThreadState(background, [&](ThreadEphemeralState &s) {
        s.activeRunToken = token;
        s.queuedMessage = QStringLiteral("next");
    });
    store->setThreadBusy(background, true);
    EXPECT_TRUE(store->threads().backgroundThreads()[background].queuedMessage) << "setting busy never sends the follow-up";

    store->finishRun(background, QUuid::createUuid(), true);
    EXPECT_TRUE(store->threads().threadHeaders()[background].isBusy) << "a stale token changes nothing";
    EXPECT_TRUE(sounds.isEmpty());

    store->finishRun(background, token, true);
    EXPECT_FALSE(store->threads().threadHeaders()[background].isBusy);
    // The run ended in a thread that was not on screen, so it is marked unseen, one sound is
    // played and the queued message is taken out for sending.
    EXPECT_TRUE(store->threads().unseenThreadIds().contains(background));
    EXPECT_FALSE(store->threads().backgroundThreads()[background].queuedMessage);
    EXPECT_EQ(sounds, QStringList{QStringLiteral("Purr")});
    // The run has already ended, so the same token a second time has no effect and no second sound
    // is played.
    store->finishRun(background, token, true);
    EXPECT_EQ(sounds.size(), 1);
    // The follow-up is sent to the thread as its next message (no workspace here: it fails soon).
    ASSERT_TRUE(processEventsUntil([&] { return !host.project->inactiveChatThreads[background].messages.isEmpty(); }));
    EXPECT_EQ(host.project->inactiveChatThreads[background].messages.first().text, QStringLiteral("next"));
}

TEST(ChatThreadRegistry, ThoughtShowsTheLastFourNonEmptyLines)
{
    // The non-empty lines are a, b, c, d and e. The last four remain, and the empty line between b
    // and c disappears without using up one of the four places.
    EXPECT_EQ(displayedThought(QStringLiteral("a\nb\n\nc\nd\ne\n")), QStringLiteral("b\nc\nd\ne"));
    // A line made of spaces is not empty, so it is counted and kept as it is.
    EXPECT_EQ(displayedThought(QStringLiteral("a\n  \nb")), QStringLiteral("a\n  \nb"));
    ThreadEphemeralState state;
    state.streamingLabel = QStringLiteral("Thinking…");
    // Stores the full text next to the shortened one and clears the label, so a thought takes the
    // place of "Thinking…".
    state.setThought(QStringLiteral("1\n2\n\n3\n4\n5\n"));
    EXPECT_EQ(state.streamingThought, QStringLiteral("2\n3\n4\n5"));
    EXPECT_EQ(state.streamingThoughtRaw, QStringLiteral("1\n2\n\n3\n4\n5\n"));
    EXPECT_TRUE(state.streamingLabel.isEmpty());
}

TEST(ChatThreadRegistry, FirstMessageTitles)
{
    // Exactly at the limit: fifty characters stay as they are, and the fifty-first brings the cut
    // and the three dots.
    const QString fifty(50, QLatin1Char('x'));
    // One visible character made of two code points, which take four UTF-16 units. A cut after
    // fifty units would end in the middle of the thirteenth flag.
    const QString flag = QStringLiteral("🇫🇷");
    const struct {
        QString source;
        QString title;
    } cases[] = {
        {fifty, fifty},
        {fifty + QStringLiteral("y"), fifty + QStringLiteral("...")},
        {QStringLiteral("Short"), QStringLiteral("Short")},
        // Cut by characters, never inside one: 51 flags keep 50 whole ones.
        {flag.repeated(51), flag.repeated(50) + QStringLiteral("...")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(firstMessageTitle(c.source), c.title) << c.source.toStdString();
}

TEST(ChatThreadRegistry, DefaultAgentTitles)
{
    // Space around the title is ignored, but case is not: "New session - " marks a default title
    // and "New Session - " does not. A blank title counts as default too.
    const struct {
        const char *title;
        bool isDefault;
    } cases[] = {
        {"  New session - 2026-12-18T10:00:00Z \n", true},
        {"New Session - 2026", false},
        {"Quorvel Session", true},
        {"New chat", true},
        {"Child session - x", true},
        {"   ", true},
        {"Cut the intro", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isDefaultAgentTitle(QString::fromUtf8(c.title)), c.isDefault) << c.title;
}

TEST_F(ChatStoreRegistryTest, DraggingATabMovesItBesideTheTarget)
{
    const QList<QUuid> threeIds = store->threads().threadOrder();
    runTask(store->startNewThread());
    const QList<QUuid> order = store->threads().threadOrder();
    ASSERT_EQ(order.size(), 4);
    const QUuid A = order[0], B = order[1], C = order[2], D = order[3];
    // Dragging towards the end places the tab after its target, dragging towards the start places
    // it before. A onto C gives B, C, A, D, and D onto B gives A, D, B, C. A tab dropped on itself
    // or on an unknown id moves nothing and returns false.
    const struct {
        QUuid dragged;
        QUuid target;
        bool moves;
        QList<QUuid> result;
    } cases[] = {
        {A, C, true, {B, C, A, D}},
        {D, B, true, {A, D, B, C}},
        {B, B, false, {A, B, C, D}},
        {A, QUuid::createUuid(), false, {A, B, C, D}},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(store->threads().moveThread(A, A) == false);
        // Back to A, B, C, D before each case.
        host.project->chatThreadOrder = order;
        store->syncThreads(false);
        EXPECT_EQ(store->threads().moveThread(c.dragged, c.target), c.moves);
        EXPECT_EQ(store->threads().threadOrder(), c.result);
        // Read with no sync after the move, so moveThread() has to bring the tab bar up to date by
        // itself.
        QList<QUuid> tabs;
        for (const auto &item : store->threadChromeState().items())
            tabs.append(item.id);
        EXPECT_EQ(tabs, c.result);
    }
    Q_UNUSED(threeIds);
}

TEST_F(ChatStoreRegistryTest, RenamingTrimsAndReachesEveryPlace)
{
    const QUuid background = store->threads().backgroundThreads().keys().first();
    // The trimmed title must arrive in the header, in the thread's state and in the project. A
    // place left out would show the old name until the next rebuild, or lose the new one.
    runTask(store->titles().renameThread(background, QStringLiteral("  Intro cut \n")));
    EXPECT_EQ(store->threads().threadHeaders()[background].title, QStringLiteral("Intro cut"));
    EXPECT_EQ(store->threads().backgroundThreads()[background].thread.title, QStringLiteral("Intro cut"));
    EXPECT_EQ(host.project->inactiveChatThreads[background].title, QStringLiteral("Intro cut"));

    const int saves = host.saves;
    // Nothing is left of this title after trimming. It is refused before anything is saved, so the
    // save count stays the same.
    runTask(store->titles().renameThread(background, QStringLiteral(" \n ")));
    EXPECT_EQ(host.project->inactiveChatThreads[background].title, QStringLiteral("Intro cut"));
    EXPECT_EQ(host.saves, saves);
}

TEST_F(ChatStoreRegistryTest, ModelChoicesUnderOpenCode)
{
    EXPECT_EQ(store->models().selectedModel(), LLMModel::claudeOpus);
    // This model cannot be chosen under OpenCode. The call leaves the selection alone and, just as
    // important, stores nothing that a later start would read.
    store->models().selectModel(LLMModel::claudeFable);
    EXPECT_EQ(store->models().selectedModel(), LLMModel::claudeOpus);
    EXPECT_FALSE(StandardDefaults::hasObject(QStringLiteral("dev.openCodeModelId")));

    store->models().selectModel(LLMModel::gpt55);
    EXPECT_EQ(store->models().selectedModel(), LLMModel::gpt55);
    EXPECT_EQ(StandardDefaults::stringValue(QStringLiteral("dev.openCodeModelId")), LLMModel(LLMModel::gpt55).rawValue());

    store->models().setSelectedReasoningEffort(ChatReasoningEffortOption::low);
    EXPECT_EQ(StandardDefaults::stringValue(QStringLiteral("chat.selectedReasoningEffort")), QStringLiteral("low"));
    EXPECT_EQ(store->composerState().selectedReasoningEffort(), ChatReasoningEffortOption::low);

    // A thread's stored model follows it; one only Claude Code runs is substituted, slug kept.
    const QUuid thread = *store->threads().activeThreadId();
    // The slug is stored trimmed. Applying it keeps gpt55 selected because this model does not run
    // here, while the slug itself stays on the thread.
    store->models().setThreadModelSlug(QStringLiteral("  anthropic/claude-fable-5 "), thread);
    EXPECT_EQ(store->models().threadModelSlugs()[thread], QStringLiteral("anthropic/claude-fable-5"));
    store->models().applyStoredModel(thread);
    EXPECT_EQ(store->models().selectedModel(), LLMModel::gpt55);
    store->models().setThreadModelSlug(QStringLiteral("anthropic/claude-opus-4-8"), thread);
    store->models().applyStoredModel(thread);
    EXPECT_EQ(store->models().selectedModel(), LLMModel::claudeOpus);
    // A blank slug is no choice and does not erase the one already stored.
    store->models().setThreadModelSlug(QStringLiteral("   "), thread);
    EXPECT_EQ(store->models().threadModelSlugs()[thread], QStringLiteral("anthropic/claude-opus-4-8"));
}

// Under Claude Code only its own three models can be chosen, yet a thread keeps any model Claude
// Code can run; the choice is stored (and mirrored to the other processes) only when it changes.
TEST_F(ChatStoreRegistryTest, ModelChoicesUnderClaudeCode)
{
    // The store was built in SetUp() before these arguments applied, so the backend has to be
    // looked up at each call and not remembered from construction. The override must be a named
    // variable, since a temporary would end on this very line.
    LaunchEnvironment::ScopedOverride arguments({QStringLiteral("Quorvel"), QStringLiteral("--use-claude-code-agent")});
    StandardDefaults::remove(QStringLiteral("dev.claudeCodeModelId"));
    const QString mirror = FeatureFlags::Developer::agentSettingsSnapshotPath();
    QFile::remove(mirror);

    store->models().selectModel(LLMModel::claudeSonnet5);
    EXPECT_EQ(store->models().selectedModel(), LLMModel::claudeSonnet5);
    EXPECT_EQ(StandardDefaults::stringValue(QStringLiteral("dev.claudeCodeModelId")), QStringLiteral("anthropic/claude-sonnet-5"));
    EXPECT_TRUE(QFile::exists(mirror));

    // The file's presence is the sign of a write, so it is removed before each step that is to be
    // judged by it.
    QFile::remove(mirror);
    store->models().selectModel(LLMModel::claudeSonnet5);
    EXPECT_FALSE(QFile::exists(mirror)) << "the stored model again writes and mirrors nothing";
    // Neither model may be picked by hand here, although a thread that has claudeOpus stored keeps
    // it in the cases below. Selection and stored default both stay at claudeSonnet5.
    store->models().selectModel(LLMModel::claudeOpus);
    store->models().selectModel(LLMModel::gpt55);
    EXPECT_EQ(store->models().selectedModel(), LLMModel::claudeSonnet5);
    EXPECT_EQ(StandardDefaults::stringValue(QStringLiteral("dev.claudeCodeModelId")), QStringLiteral("anthropic/claude-sonnet-5"));
    EXPECT_TRUE(loggedText().contains(
        QStringLiteral("Ignoring non-Claude model selection while Claude Code backend is active: anthropic/claude-opus-4-8")));

    const QUuid active = *store->threads().activeThreadId();
    // Any background thread will do, as none of them has been given a slug.
    const QUuid fresh = host.project->inactiveChatThreads.constBegin().key();
    const struct {
        const char *name;
        QUuid thread;
        std::optional<QString> slug;
        LLMModel::Case expected;
        QString logged;
    } cases[] = {
        {"a model Claude Code runs is kept", active, QStringLiteral("anthropic/claude-opus-4-8"), LLMModel::claudeOpus,
         QStringLiteral("[ChatStore] 🤖 Applying stored model for thread ") + threadIdText(active).left(8)
             + QStringLiteral("...: anthropic/claude-opus-4-8")},
        {"an unknown slug changes nothing", active, QStringLiteral("acme/model-9"), LLMModel::claudeOpus,
         QStringLiteral("Thread model slug not recognized: acme/model-9; leaving selectedModel as-is")},
        {"a thread without slug takes the settings model", fresh, std::nullopt, LLMModel::claudeSonnet5,
         QStringLiteral("[ChatStore] Resetting model to Settings default for fresh thread ") + threadIdText(fresh).left(8)},
        {"a model Claude Code cannot run is substituted", active, LLMModel(LLMModel::gpt55).rawValue(), LLMModel::claudeSonnet5,
         QStringLiteral("Thread model slug ") + LLMModel(LLMModel::gpt55).rawValue()
             + QStringLiteral(" cannot run on the active chat backend; substituting anthropic/claude-sonnet-5")},
    };
    // In order: each case starts from the model the one before left.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The fresh thread is skipped so that it really has no slug, which is what sends it to the
        // settings model.
        if (c.thread == active)
            store->models().setThreadModelSlug(c.slug, c.thread);
        store->models().applyStoredModel(c.thread);
        EXPECT_EQ(store->models().selectedModel(), c.expected);
        // The last case expects the model the one before already left, so only the logged text
        // proves that a substitution took place. The log is not cleared between cases, but every
        // expected text is different.
        EXPECT_TRUE(loggedText().contains(c.logged));
        if (c.slug) {
            EXPECT_EQ(store->models().threadModelSlugs().value(c.thread), *c.slug) << "the slug is kept";
        }
    }
}

} // namespace
} // namespace quorvel::testing

namespace quorvel::testing {
namespace {

TEST_F(ChatStoreRegistryTest, StatusLabelsNeverOverwriteReplyText)
{
    const QUuid thread = *store->threads().activeThreadId();
    const ChatMessageModel placeholder{QUuid::createUuid(), ChatRoleModel::assistant, QString(), at(0), ChatInterruptionStatus::healthy};
    // Syncing replaces a "Thinking…" placeholder with the current label but leaves "Booting up…"
    // alone. Only promotion changes that one, and always to "Thinking…", even when the label says
    // "Processing…". Any other text counts as the reply, including "thinking about it", which
    // merely resembles a status.
    const struct {
        QString shown;
        QString label;
        bool promote;
        QString result;
    } cases[] = {
        {QStringLiteral("Thinking…"), QStringLiteral("Processing…"), false, QStringLiteral("Processing…")},
        {QStringLiteral("Thinking…"), QStringLiteral("Using terminal…"), false, QStringLiteral("Using terminal…")},
        {QStringLiteral("Booting up…"), QStringLiteral("Processing…"), false, QStringLiteral("Booting up…")},
        {QStringLiteral("Booting up…"), QStringLiteral("Processing…"), true, QStringLiteral("Thinking…")},
        {QStringLiteral("Trimmed the intro"), QStringLiteral("Thinking…"), true, QStringLiteral("Trimmed the intro")},
        {QStringLiteral("thinking about it"), QStringLiteral("Processing…"), false, QStringLiteral("thinking about it")},
    };
    for (const auto &c : cases) {
        store->threads().mutateThreadState(thread, [&](ThreadEphemeralState &s) {
            ChatMessageModel shown = placeholder;
            shown.text = c.shown;
            // Replaces the whole list, so each case starts with one message. Its id must be the
            // one set as the streaming message, which is how the store finds the placeholder.
            s.thread.messages = {shown};
            s.streamingAssistantMessageId = placeholder.id;
            s.streamingLabel = c.label;
        });
        if (c.promote)
            store->promoteBootingPlaceholderToThinking(thread);
        else
            store->syncStreamingLabelToPlaceholder(thread);
        EXPECT_EQ(store->threads().activeThread()->thread.messages.first().text, c.result) << c.shown.toStdString();
        // Checks the table itself: a label typed with three dots would not be the same text as one
        // ending in the single ellipsis character.
        EXPECT_FALSE(c.label.contains(QStringLiteral("..."))) << "status texts end with one U+2026";
    }
}

} // namespace
} // namespace quorvel::testing
