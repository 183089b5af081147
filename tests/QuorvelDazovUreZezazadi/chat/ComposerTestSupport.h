/*
 * Gives composer tests a chat view state over a model that is bound, hydrated and signed in before
 * the test body runs. The chat section and the running turn take their ids from constants of the
 * fixture, so a section applied later describes the same chat again instead of a new one.
 */
#pragma once

#include "QuorvelDazovUreZezazadi/chat/QuorvelFinalCutChatViewState.h"
#include "tests/QuorvelDazovUreZezazadi/chat/ChatGrab.h"
#include "tests/QuorvelDazovUreZezazadi/model/PanelModelTestSupport.h"

#include <QWidget>

namespace quorvel::testing {

// A chat view's state over a model bound to a ready workspace with one chat, signed in.
class ComposerTest : public PanelModelTest {
protected:
    using Auth = QuorvelWorkflowAuthModel;
    using State = QuorvelFinalCutChatViewState;

    ComposerTest()
    {
        // The state comes last because it is built on the model by reference and should start from
        // the finished setup.
        bindReadyWorkspace();
        model->setHasHydratedFirstView(true);
        model->workflowAuth().setState(Auth::State::authenticated(QStringLiteral("me@example.com")));
        model->hostHooks().setAccessTokenProvider([]() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("tok"); });
        model->applyChat(chatSection());
        state = std::make_unique<State>(*model);
    }
    ~ComposerTest() override { state.reset(); }

    // With running set, the thread is marked running and an active turn carrying runningJob is
    // added; otherwise activeTurn stays unset.
    FCPView::Chat chatSection(bool running = false, QStringList queued = {}) const
    {
        FCPView::Chat chat;
        chat.threads = {wireThread(thread, QStringLiteral("A"), running)};
        chat.activeThreadID = thread;
        chat.hydratedThreadID = thread;
        if (running)
            chat.activeTurn =
                FCPView::Chat::ActiveTurn{runningJob, FCPView::Chat::TurnPhase::running, QStringLiteral("Running"), true};
        chat.queuedMessages = std::move(queued);
        return chat;
    }

    // Every call makes a fresh id, so two triggers with the same kind and query still differ.
    static MentionTriggerState trigger(MentionTriggerKind kind, const QString &query,
                                       MentionTextRange range = {0, 1})
    {
        return {QUuid::createUuid(), kind, query, QPointF(4, 20), range};
    }

    // For example, item("a.md") points at docs/a.md and is written as [docs/a.md].
    static PanelMentionItem item(const QString &name, bool enabled = true)
    {
        PanelMentionItem mention;
        mention.id = QUuid::createUuid();
        mention.type = PanelWorkspaceTextFileMention{QStringLiteral("docs/") + name};
        mention.displayName = name;
        mention.iconName = QStringLiteral("doc.text");
        mention.mentionSyntaxOverride = QStringLiteral("[docs/") + name + QLatin1Char(']');
        mention.isEnabled = enabled;
        return mention;
    }

    const QUuid thread = QUuid::createUuid();
    const QUuid runningJob = QUuid::createUuid();
    std::unique_ptr<State> state;
};

} // namespace quorvel::testing
