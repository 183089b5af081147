/*
 * Tests how choosing a skill in the catalogue ends up as text in the chat composer or in a
 * terminal tab. A target is worked out from the editor's state, insertAction turns the target into
 * a callable, and calling it with a skill writes the text and a log line. The fixture supplies a
 * chat store and tab store, and the terminal tests add a manager that runs cat, so typed text can
 * be read back from the screen. The agent name lives in the settings and has to be stored before
 * the router or a terminal reads it. The target decision is tested separately, without the
 * fixture.
 */
#include "Quorvel/editor/ui/settings/SkillInsertionRouter.h"

#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/ui/terminal/TerminalInstanceManager.h"
#include "Quorvel/editor/ui/terminal/TerminalTabStore.h"
#include "platform/foundation/UuidText.h"
#include "shared/chat-widgets/skills/SkillsModalView.h"
#include "platform/terminal/widget/TerminalWidget.h"
#include "shared/config/StandardDefaults.h"
#include "shared/config/UserSettings.h"
#include "shared/process/LoggingService.h"
#include "tests/Quorvel/editor/services/chat-store/ChatStoreTestDoubles.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/LoggedText.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Target = SkillInsertionRouter::Target;
using Agent = FeatureFlags::UserSettings::TerminalModeAgent;
const QString kAgentKey = QStringLiteral("FeatureFlags.UserSettings.terminalModeAgent");

// The instruction differs from the command, so a router that inserted the instruction would fail
// the text comparisons.
SlashCommandDefinition skill(const QString &command)
{
    return {command, QStringLiteral("blurb"), QStringLiteral("the hidden instruction"), true};
}

// Passing nullopt removes the key instead of storing an empty string, which gives the state of a
// user who has not chosen an agent.
void storeAgent(const std::optional<QString> &raw)
{
    if (raw)
        StandardDefaults::setString(kAgentKey, *raw);
    else
        StandardDefaults::remove(kAgentKey);
}

// A chat store bound to a project with one active thread, and a terminal tab whose terminal
// runs `cat` on its own pseudo-terminal, as the agent's program would run.
class SkillInsertionRouterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The setting is reached through static calls and outlives a test, so it is cleared here
        // and again in TearDown.
        storeAgent(std::nullopt);
        host.workspace = folder.path();
        host.project = Project::newEmpty(QStringLiteral("Film"));
        ChatStore::Configuration configuration;
        // Startup work and sounds are switched off before the configuration is moved into the
        // store; changes made to the local variable afterwards would not reach it.
        configuration.shouldPerformStartupWork = false;
        configuration.playSound = [](const QString &) {};
        chat = std::make_unique<ChatStore>(std::move(configuration));
        chat->configure(&host);
        chat->syncThreads(true);
        // A fatal failure here keeps the test body from running, and the bodies rely on that
        // because they dereference activeThread() without checking.
        ASSERT_TRUE(chat->threads().activeThread().has_value());
    }
    void TearDown() override { storeAgent(std::nullopt); }

    // Replaces the manager's outside work: both preparation steps do nothing, and the launch spec
    // keeps the requested agent but names cat as the program. The agent's typing rules therefore
    // apply without the agent being installed.
    static editor::TerminalInstanceManager::Services catServices()
    {
        editor::TerminalInstanceManager::Services services;
        services.prepareWorkspaceStep = [](Agent, const QString &) {};
        services.ensureWorkspacePythonVenv = [](const QString &) -> QCoro::Task<> { co_return; };
        services.makeLaunchSpec = [](Agent agent, const QString &workspace, const std::optional<QString> &) {
            AgentLaunchSpec spec;
            spec.agent = agent;
            spec.workingDirectory = workspace;
            spec.shellPath = QStringLiteral("/bin/bash");
            // PATH is limited to the system directories, where cat is found, and HOME is the
            // isolated test home, so the real user's home plays no part.
            spec.environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                                {QStringLiteral("HOME"), testing::isolatedHome()}};
            spec.executableName = QStringLiteral("cat");
            return spec;
        };
        return services;
    }

    // A tab with a running terminal; the terminal agent stored before it starts.
    TerminalWidget *openCatTab(editor::TerminalInstanceManager &manager)
    {
        const QUuid tab = *tabs.createTab();
        // The preparation task is run before the view is requested, and both calls use the same
        // folder path.
        testing::runTask(manager.prepareWorkspace(folder.path()));
        TerminalWidget *view = manager.terminalView(tab, folder.path(), 12);
        EXPECT_NE(view, nullptr);
        view->resize(640, 200);
        view->show();
        return view;
    }

    // Members are destroyed in reverse order, so the chat store goes before the host whose address
    // it was given. Keep the host declared above it.
    testing::ScratchDir folder;
    testing::FakeChatProjectHost host;
    std::unique_ptr<ChatStore> chat;
    TerminalTabStore tabs;
};

TEST_F(SkillInsertionRouterTest, TypedTextPerAgent)
{
    // The agent column is both the name expected from the settings and the input to typedText. An
    // unknown or missing name becomes claude, while shell keeps its name but types as claude does.
    // For codex a leading slash becomes a dollar, so "/compact" gives "$compact", and "compact"
    // stays unchanged because there is no slash to replace.
    const struct {
        const char *name;
        std::optional<QString> storedAgent;
        QString command;
        QString agent;
        QString typed;
    } cases[] = {
        {"claude", QStringLiteral("claude"), "/compact", "claude", "/compact "},
        {"shell as claude", QStringLiteral("shell"), "/compact", "shell", "/compact "},
        {"codex takes a dollar and no space", QStringLiteral("codex"), "/compact", "codex", "$compact"},
        {"codex, the slash alone", QStringLiteral("codex"), "/", "codex", "$"},
        {"codex, no slash", QStringLiteral("codex"), "compact", "codex", "compact"},
        {"an unknown agent counts as claude", QStringLiteral("gemini"), "/compact", "claude", "/compact "},
        {"no agent stored", std::nullopt, "/compact", "claude", "/compact "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        storeAgent(c.storedAgent);
        EXPECT_EQ(SkillInsertionRouter::terminalAgentName(), c.agent);
        EXPECT_EQ(SkillInsertionRouter::typedText(c.command, c.agent), c.typed);
    }
    EXPECT_EQ(SkillInsertionRouter::quotedDebugText(QStringLiteral("a\"b\\c\td\x01")), QStringLiteral("\"a\\\"b\\\\c\\td\\u{1}\""));
}

TEST_F(SkillInsertionRouterTest, ChatTargetReplacesTheComposerText)
{
    // Existing text in the composer tells replacing from appending: the result must be exactly
    // "/compact ", with nothing left of the draft.
    chat->threads().setActiveThreadChatInput(QStringLiteral("half a thought"));
    const auto action = SkillInsertionRouter::insertAction(Target::chat, *chat, tabs, nullptr);
    ASSERT_TRUE(action);
    action(skill(QStringLiteral("/compact")));
    EXPECT_EQ(chat->threads().activeThread()->chatInput, QStringLiteral("/compact "));
    EXPECT_TRUE(quorvel::testing::loggedText().contains(QStringLiteral("[SkillsInsert] chat closure fired for /compact")));

    // No action without a target, or for a terminal without a terminal instance manager.
    EXPECT_FALSE(SkillInsertionRouter::insertAction(Target::none, *chat, tabs, nullptr));
    EXPECT_FALSE(SkillInsertionRouter::insertAction(Target::terminal, *chat, tabs, nullptr));
    EXPECT_TRUE(quorvel::testing::loggedText().contains(
        QStringLiteral("[SkillsInsert] .terminal target but TerminalInstanceManager is nil — hiding insert button")));
}

TEST_F(SkillInsertionRouterTest, RealTerminalShowsTheTypedText)
{
    const struct {
        const char *name;
        QString agent;
        QString shown;      // what cat's terminal echoes
        int cursorColumn;   // after the text, and after the TAB for codex
    } cases[] = {
        {"claude", QStringLiteral("claude"), QStringLiteral("/compact"), 9},
        {"shell", QStringLiteral("shell"), QStringLiteral("/compact"), 9},
        {"codex", QStringLiteral("codex"), QStringLiteral("$compact"), 16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        storeAgent(c.agent);
        editor::TerminalInstanceManager manager(catServices());
        TerminalWidget *view = openCatTab(manager);
        ASSERT_TRUE(view && view->isProcessRunning());
        const auto action = SkillInsertionRouter::insertAction(Target::terminal, *chat, tabs, &manager);
        ASSERT_TRUE(action);
        action(skill(QStringLiteral("/compact")));
        // No events are processed between the action and this check, so text on the screen here
        // would mean it was typed synchronously. Anything that runs the event loop in between
        // would break the check.
        EXPECT_FALSE(view->screenText().contains(c.shown)) << "typed on a later turn, after the catalogue closed";
        ASSERT_TRUE(testing::processEventsUntil([&] { return view->screenText().contains(c.shown); }));
        // The text match cannot see a trailing space or TAB, but the cursor can. "/compact " is
        // nine characters, leaving column 9; "$compact" ends at column 8 and the TAB moves on to
        // the next stop, 16. Waiting for this also means the TAB has been sent before the log is
        // read.
        ASSERT_TRUE(testing::processEventsUntil([&] { return view->session()->screen().cursorColumn() == c.cursorColumn; }));
        // Each round has its own tab id, so a log line from an earlier round cannot satisfy the
        // checks below.
        const QString tab = uuidText(*tabs.activeTabId());
        const QString log = quorvel::testing::loggedText();
        const QString typed = SkillInsertionRouter::typedText(QStringLiteral("/compact"), c.agent);
        EXPECT_TRUE(log.contains(QStringLiteral("[SkillsInsert] injected \"") + typed + QStringLiteral("\" into terminal tab ") + tab
                                 + QStringLiteral(" (agent=") + c.agent + QLatin1Char(')')));
        // Comparing two booleans also requires that the TAB line is absent for claude and shell.
        EXPECT_EQ(log.contains(QStringLiteral("[SkillsInsert] sent TAB keystroke after \"$compact\" into terminal tab ") + tab),
                  c.agent == QLatin1String("codex"));
        // The tab store outlives this round's manager, so the tab is closed before the next round
        // opens its own.
        tabs.closeTab(*tabs.activeTabId());
    }
}

TEST_F(SkillInsertionRouterTest, TerminalFailuresLeaveOneLineAndTypeNothing)
{
    editor::TerminalInstanceManager manager(catServices());
    // The action is made while no tab exists and is used for both failures. The second call
    // reports the new tab, which shows that the active tab is looked up when the action is called,
    // not when it is made.
    const auto action = SkillInsertionRouter::insertAction(Target::terminal, *chat, tabs, &manager);
    ASSERT_TRUE(action);
    action(skill(QStringLiteral("/zooms")));
    EXPECT_TRUE(quorvel::testing::loggedText().contains(QStringLiteral("[SkillsInsert] no active terminal tab — cannot inject /zooms")));

    const QUuid tab = *tabs.createTab(); // a tab whose terminal was never made
    action(skill(QStringLiteral("/music")));
    EXPECT_TRUE(quorvel::testing::loggedText().contains(QStringLiteral("[SkillsInsert] no TerminalWidget for active tab ") + uuidText(tab)
                                   + QStringLiteral(" — cannot inject /music")));
    EXPECT_EQ(chat->threads().activeThread()->chatInput, QString()) << "the chat is not a fallback";
}

TEST_F(SkillInsertionRouterTest, TheEditorsCatalogueInsertsIntoTheComposerAndCloses)
{
    chat->threads().setActiveThreadChatInput(QStringLiteral("draft text"));
    // The first flag is false, which means a collapsed chat column and so no target. The modal
    // further down sets it to true with terminal mode off, which selects the chat.
    std::unique_ptr<SkillsModalView> collapsed(makeEditorSkillsModal({false, false, false, {}, {}}, *chat, tabs, nullptr));
    for (SkillRowView *row : collapsed->rows())
        EXPECT_EQ(row->insertButton(), nullptr) << "no target, no insert button";

    std::unique_ptr<SkillsModalView> modal(makeEditorSkillsModal({true, false, false, {}, {}}, *chat, tabs, nullptr));
    modal->show();
    ASSERT_FALSE(modal->rows().isEmpty());
    SkillRowView *row = modal->rows().last();
    ASSERT_NE(row->insertButton(), nullptr);
    int dismissed = 0;
    // The order can be checked only inside this handler, since after the click both the insertion
    // and the closing are done.
    QObject::connect(modal.get(), &SkillsModalView::dismissed, [&] {
        EXPECT_EQ(chat->threads().activeThread()->chatInput, row->command().command + QLatin1Char(' ')) << "inserted before closing";
        ++dismissed;
    });
    QTest::mouseClick(row->insertButton(), Qt::LeftButton);
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(chat->threads().activeThread()->chatInput, row->command().command + QLatin1Char(' '));
}

TEST(EditorSkillInsertionTargetTest, FollowsHowThePageShowsItsChat)
{
    // Each row settles the target at a later condition than the one before. A collapsed column
    // wins even when all else points to a terminal; then terminal mode off or a missing manager
    // gives the chat. The claudecodePTY backend leads to the chat only together with claude: with
    // codex the target is still the terminal.
    const struct {
        const char *name;
        EditorSkillInsertionState state;
        Target target;
    } cases[] = {
        {"column collapsed", {false, true, true, "codex", "opencode"}, Target::none},
        {"terminal mode off", {true, false, true, "codex", "opencode"}, Target::chat},
        {"no terminal instance manager", {true, true, false, "codex", "opencode"}, Target::chat},
        {"Claude Code terminal chat", {true, true, true, "claude", "claudecodePTY"}, Target::chat},
        {"claude in a terminal tab", {true, true, true, "claude", "claudecode"}, Target::terminal},
        {"codex in a terminal tab", {true, true, true, "codex", "claudecodePTY"}, Target::terminal},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(editorSkillInsertionTarget(c.state), c.target);
    }
}

TEST(EditorSkillInsertionTargetTest, ATerminalAgentNeverChosenIsClaudeAsTheSettingsHaveIt)
{
    StandardDefaults::remove(QStringLiteral("FeatureFlags.UserSettings.terminalModeAgent"));
    StandardDefaults::setString(QStringLiteral("dev.chatAgentBackend"), QStringLiteral("claudecodePTY"));
    FeatureFlags::UserSettings::setTerminalModeEnabled(true);
    ASSERT_EQ(FeatureFlags::UserSettings::terminalModeAgent(), FeatureFlags::UserSettings::TerminalModeAgent::claude);
    // The agent key is absent, yet the raw name must read "claude". That default, combined with
    // the claudecodePTY backend, is what leads to the chat target.
    const EditorSkillInsertionState state = EditorSkillInsertionState::fromSettings(true, true);
    EXPECT_EQ(state.terminalModeAgentRaw, QStringLiteral("claude"));
    EXPECT_EQ(editorSkillInsertionTarget(state), Target::chat) << "the chat column hosts the Claude Code terminal chat";
    StandardDefaults::remove(QStringLiteral("dev.chatAgentBackend"));
    EXPECT_EQ(EditorSkillInsertionState::fromSettings(true, true).chatAgentBackendRaw, QStringLiteral("opencode"));
    // There is no fixture here to restore the settings, so the test turns terminal mode off
    // itself; the backend key was already removed above.
    FeatureFlags::UserSettings::setTerminalModeEnabled(false);
}

} // namespace
} // namespace quorvel
