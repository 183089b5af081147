/*
 * Puts raw values into a panel model and checks what its derived getters answer: library
 * readiness, the agent lock, the chat list gates and asset analysis. Three further tests cover
 * clearing of turn progress, the in-flight count after an exception and the conversion of a files
 * section. The getters are read straight after the setters, so their answers must follow the
 * fields without a turn of the event loop. A value set early in a test stays in force for its
 * later steps, which is why counters and flags are put back before the next check.
 */
#include "PanelModelTestSupport.h"

namespace quorvel::testing {
namespace {

class DerivedStateTest : public PanelModelTest {
protected:
    // Two listed chats, A active.
    void listTwoChats()
    {
        FCPView::Chat chat;
        chat.threads = {wireThread(a), wireThread(b)};
        chat.activeThreadID = a;
        chat.hydratedThreadID = a;
        model->applyChat(chat);
    }
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
};

TEST_F(DerivedStateTest, LibraryReadinessAndCreationReasons)
{
    // libraryIfSet and reason are optional because "no value" is itself an expected answer: a
    // ready workspace has no blocking reason at all, not an empty one.
    struct Case {
        const char *name;
        QString library, workspace;
        bool ready;
        std::optional<QString> libraryIfSet, reason;
    };
    // Blankness is judged on the trimmed text, but the path is handed back untrimmed. Three spaces
    // count as no library even with a workspace set, while " /L.fcpbundle " comes back with both
    // of its spaces and is held up only by the missing workspace.
    const Case cases[] = {
        {"spaces only", QStringLiteral("   "), QStringLiteral("/w"), false, std::nullopt,
         QStringLiteral("Select a Final Cut library before creating a chat.")},
        {"no workspace", QStringLiteral(" /L.fcpbundle "), QString(), false, QStringLiteral(" /L.fcpbundle "),
         QStringLiteral("Final Cut library workspace is not ready yet.")},
        {"ready", QStringLiteral("/L.fcpbundle"), QStringLiteral("/w"), true, QStringLiteral("/L.fcpbundle"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One model serves all rows, so both paths are written each time; otherwise a row would
        // inherit the previous row's value.
        model->setCommittedLibraryPath(c.library);
        model->setActiveWorkspacePath(c.workspace);
        EXPECT_EQ(model->derived().isLibraryWorkspaceReady(), c.ready);
        EXPECT_EQ(model->derived().committedLibraryPathIfSet(), c.libraryIfSet);
        EXPECT_EQ(model->derived().chatCreationBlockedReason(), c.reason);
    }
}

TEST_F(DerivedStateTest, AgentLockAndLabel)
{
    // An active id whose record is not listed.
    model->setActiveChatThreadID(QUuid::createUuid());
    // Without a record the agent counts as locked, and the label falls back to its default text.
    EXPECT_FALSE(model->derived().activeChatThread());
    EXPECT_FALSE(model->derived().canChangeActiveChatAgent());
    EXPECT_EQ(model->derived().agentMenuDisabledReason(), QStringLiteral("Agent is locked after first message."));
    EXPECT_EQ(model->derived().activeAgentLabel(), QStringLiteral("Quorvel : Auto"));

    listTwoChats();
    EXPECT_TRUE(model->derived().canChangeActiveChatAgent()); // a new chat: not begun, no turn, no refresh

    // A pending refresh locks the menu with a reason of its own. The count returns to 0 before
    // sending is tested, so that only one cause is active at a time.
    model->setRefreshingChatThreadsCount(1);
    EXPECT_FALSE(model->derived().canChangeActiveChatAgent());
    EXPECT_EQ(model->derived().agentMenuDisabledReason(), QStringLiteral("Wait for the chat switch to finish."));
    model->setRefreshingChatThreadsCount(0);

    model->setIsSending(true);
    EXPECT_FALSE(model->derived().canChangeActiveChatAgent());
    EXPECT_EQ(model->derived().agentMenuDisabledReason(), QStringLiteral("Models cannot be switched after a thread has started."));
    EXPECT_TRUE(model->derived().threadHasActiveTurn(a));
    EXPECT_FALSE(model->derived().threadHasActiveTurn(b)); // the broker's entry decides for other chats
    model->setIsSending(false);

    // Sending is off again here, so the begun flag alone has to keep the agent locked.
    model->setHasChatBegunByThreadID({{a, true}});
    EXPECT_FALSE(model->derived().canChangeActiveChatAgent());

    // records is a copy, so the edits reach the model only through setChatThreads. Index 0 is the
    // active chat because listTwoChats puts a first. The spaces around the identifier must not
    // stop it from matching.
    auto records = model->chatThreads();
    records[0].agentBinding.backendIdentifier = QStringLiteral(" claudecodePTY ");
    records[0].agentBinding.modelDisplayName = QStringLiteral("Opus");
    model->setChatThreads(records);
    EXPECT_EQ(model->derived().activeAgentLabel(), QStringLiteral("Claude Code : Opus"));
}

TEST_F(DerivedStateTest, ChatListGates)
{
    bindReadyWorkspace();
    EXPECT_FALSE(model->derived().canCreateChat()); // not hydrated yet
    model->setHasHydratedFirstView(true);
    EXPECT_TRUE(model->derived().canCreateChat());
    // The list is still empty, so one refresh both blocks creation and shows as loading.
    model->setRefreshingChatThreadsCount(1);
    EXPECT_FALSE(model->derived().canCreateChat());
    EXPECT_TRUE(model->derived().isLoadingChatThreads());
    model->setRefreshingChatThreadsCount(0);

    // Discovery alone also counts as loading while the list is empty. The flag stays on, so both
    // causes are active when the two listed chats turn the answer to false.
    model->setIsDiscoveringAssets(true);
    EXPECT_TRUE(model->derived().isLoadingChatThreads());
    listTwoChats();
    model->setRefreshingChatThreadsCount(1);
    EXPECT_FALSE(model->derived().isLoadingChatThreads()); // a non-empty list is never loading
    model->setRefreshingChatThreadsCount(0);

    // Deleting needs more than one listed chat: two allow it, and the one-chat section below takes
    // it away although the active chat is the same.
    EXPECT_TRUE(model->derived().canDeleteActiveChat());
    FCPView::Chat single;
    single.threads = {wireThread(a)};
    single.activeThreadID = a;
    single.hydratedThreadID = a;
    model->applyChat(single);
    EXPECT_FALSE(model->derived().canDeleteActiveChat());
}

TEST_F(DerivedStateTest, AnalysisNeedsAnIdleReadyWorkspaceAndAnAdmittedSignIn)
{
    using Auth = QuorvelWorkflowAuthModel;
    bindReadyWorkspace();
    struct Case {
        const char *name;
        Auth::State state;
        bool expected;
    };
    // Missing and expired sign-ins admit analysis just as an authenticated one does; checking,
    // signing in and failed shut it.
    const Case cases[] = {
        {"missing", Auth::State::missing(), true},
        {"expired", Auth::State::expired(std::nullopt), true},
        {"authenticated", Auth::State::authenticated(QStringLiteral("a@b.c")), true},
        {"checking", Auth::State::checking(), false},
        {"signing in", Auth::State::signingIn(QStringLiteral("Google")), false},
        {"failed", Auth::State::failed(QStringLiteral("x")), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model->workflowAuth().setState(c.state);
        EXPECT_EQ(model->derived().canAnalyzeAssets(), c.expected);
    }
    model->setIsPrepActive(true);
    EXPECT_FALSE(model->derived().canAnalyzeAssets());
}

TEST_F(DerivedStateTest, TurnProgressIsClearedOnlyForTheShownChatOrWhenNotSending)
{
    listTwoChats();
    model->setStreamingThoughtText(QStringLiteral("thinking"));
    model->setCurrentTurnStatusText(QStringLiteral("status"));
    // b is not the shown chat, so its id clears nothing even though no turn is running.
    model->clearTurnProgress(b);
    EXPECT_EQ(model->streamingThoughtText(), QStringLiteral("thinking"));
    // Without an id, a running turn protects the text. Naming the shown chat clears it even while
    // sending is still on.
    model->setIsSending(true);
    model->clearTurnProgress(std::nullopt);
    EXPECT_EQ(model->currentTurnStatusText(), QStringLiteral("status"));
    model->clearTurnProgress(a);
    EXPECT_TRUE(model->streamingThoughtText().isEmpty());
    EXPECT_TRUE(model->currentTurnStatusText().isEmpty());
}

TEST_F(DerivedStateTest, InFlightCountReturnsAfterAFailure)
{
    // The unreachable co_return is what makes the lambda a coroutine. The exception is then stored
    // in its task and surfaces when that is awaited, instead of escaping from the call that
    // creates it.
    EXPECT_THROW(runTask(model->operations().withInFlightCount([]() -> QCoro::Task<> {
                     throw std::runtime_error("boom");
                     co_return;
                 })),
                 std::runtime_error);
    EXPECT_EQ(model->inFlightCount(), 0);
}

TEST_F(DerivedStateTest, FilesSectionConvertsKindsAndClearsAnEmptyError)
{
    FCPView::Files files;
    files.workspacePath = QStringLiteral("/w");
    FCPView::Files::Node folder{QStringLiteral("docs/"), QStringLiteral("docs"), QStringLiteral("docs"),
                                QStringLiteral("docs"), true, QString(), 0, {}};
    // One child for each outcome: md goes to the default app, csv to the text preview, an empty
    // kind becomes an absent one, and exe has no preview.
    const char *kinds[] = {"md", "csv", "", "exe"};
    for (const char *kind : kinds)
        folder.children.append({QString::fromLatin1(kind), QString::fromLatin1(kind), QStringLiteral("docs/f.") + QString::fromLatin1(kind),
                                QStringLiteral("docs"), false, QString::fromLatin1(kind), 7, {}});
    files.documentRoots = {folder};
    // The section carries no error, so applying it has to remove this old one.
    model->setFilesLoadError(QStringLiteral("old"));
    model->applyFilesSection(files);

    // Asserted rather than expected, because first() on an empty list is undefined.
    ASSERT_EQ(model->filesDocumentRoots().size(), 1);
    const auto &children = model->filesDocumentRoots().first().children;
    EXPECT_EQ(children[0].previewKind, WorkspaceDocumentPreviewKind::nativeDefaultApp);
    EXPECT_EQ(children[1].previewKind, WorkspaceDocumentPreviewKind::quorvelTextPreview);
    EXPECT_FALSE(children[2].fileKind);
    EXPECT_FALSE(children[3].previewKind);
    EXPECT_EQ(children[0].url, QStringLiteral("/w/docs/f.md"));
    EXPECT_EQ(model->filesWorkspacePath(), QStringLiteral("/w"));
    EXPECT_FALSE(model->filesLoadError());

    // Attached after the first apply, so it counts only what the second one reports.
    FieldRecorder spy(model.get());
    model->applyFilesSection(files);
    EXPECT_EQ(spy.count(), 0); // an unchanged section notifies nobody
}

} // namespace
} // namespace quorvel::testing
