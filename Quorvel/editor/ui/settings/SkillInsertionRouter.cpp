/*
 * Puts a skill's slash command into either the chat input or the active terminal tab, and decides
 * which of the two applies. Settings and layout are captured in a state, the state is reduced to a
 * target, and the target becomes a callback that is handed to the skills modal. The target is
 * therefore fixed when the modal is built, while the active tab and the terminal agent's spelling
 * are looked up when the callback runs. Terminal insertion is spread over later event loop turns,
 * so its steps recheck that the widget still exists.
 */
#include "Quorvel/editor/ui/settings/SkillInsertionRouter.h"

#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/ui/terminal/TerminalInstanceManager.h"
#include "Quorvel/editor/ui/terminal/TerminalTabStore.h"
#include "shared/chat-widgets/skills/SkillsModalView.h"
#include "platform/foundation/UuidText.h"
#include "platform/terminal/widget/TerminalWidget.h"
#include "shared/config/EnumCases.h"
#include "shared/config/StandardDefaults.h"
#include "shared/config/UserSettings.h"
#include "shared/process/LoggingService.h"

#include <QTimer>

namespace quorvel {

namespace SkillInsertionRouter {

namespace {

const QString kTerminalModeAgentKey = QStringLiteral("FeatureFlags.UserSettings.terminalModeAgent");

void logRouter(const QString &line)
{
    LoggingService::log(line);
}

// Writes the raw TAB byte straight to the session's process, whereas the command text goes through
// the screen's typeText. The view and its session are checked again because either may have gone
// since the text was typed.
void sendTabKeystroke(QPointer<TerminalWidget> view, const QString &typed, const QUuid &tab)
{
    if (!view || !view->session())
        return;
    view->session()->process().write(QByteArray(1, '\x09'));
    logRouter(QStringLiteral("[SkillsInsert] sent TAB keystroke after ") + quotedDebugText(typed)
              + QStringLiteral(" into terminal tab ") + uuidText(tab));
}

void typeIntoTerminal(QPointer<TerminalWidget> view, const SlashCommandDefinition &skill, const QUuid &tab)
{
    if (!view)
        return;
    // A hidden view still receives the text below; it just doesn't take the focus.
    if (view->isVisible()) {
        // Keyboard input then goes to the terminal, as the user's next keys would.
        view->window()->activateWindow();
        view->setFocus(Qt::OtherFocusReason);
    }
    // Read once, so the spelling, the TAB decision and the log line all agree on the same agent.
    const QString agent = terminalAgentName();
    const QString typed = typedText(skill.command, agent);
    if (view->session())
        view->session()->screen().typeText(typed);
    if (agent == QLatin1String("codex")) {
        // The zero timer lets the typed text go first and sends TAB on a later event loop turn.
        // With the view as context object, the call is dropped if the view is destroyed before
        // then.
        QTimer::singleShot(0, view, [view, typed, tab] { sendTabKeystroke(view, typed, tab); });
    }
    logRouter(QStringLiteral("[SkillsInsert] injected ") + quotedDebugText(typed) + QStringLiteral(" into terminal tab ")
              + uuidText(tab) + QStringLiteral(" (agent=") + agent + QLatin1Char(')'));
}

} // namespace

QString terminalAgentName()
{
    using FeatureFlags::UserSettings::TerminalModeAgent;
    const std::optional<QString> stored = StandardDefaults::stringValue(kTerminalModeAgentKey);
    if (stored) {
        // The stored text must parse as a known agent; an absent or unrecognised value falls
        // through to Claude.
        if (const auto agent = fromRaw<TerminalModeAgent>(*stored))
            return toRaw(*agent);
    }
    return toRaw(TerminalModeAgent::claude);
}

// Spells a command for the terminal agent. "/review" becomes "/review " for Claude, but "$review"
// for codex, without the trailing space because typeIntoTerminal follows it with TAB. A codex
// command that has no leading slash is left unchanged.
QString typedText(const QString &command, const QString &terminalAgentRaw)
{
    if (terminalAgentRaw != QLatin1String("codex"))
        return command + QLatin1Char(' ');
    if (command.startsWith(QLatin1Char('/')))
        return QLatin1Char('$') + command.mid(1);
    return command;
}

QString quotedDebugText(const QString &text)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar character : text) {
        switch (character.unicode()) {
        case '"': quoted += QStringLiteral("\\\""); break;
        case '\\': quoted += QStringLiteral("\\\\"); break;
        case '\n': quoted += QStringLiteral("\\n"); break;
        case '\r': quoted += QStringLiteral("\\r"); break;
        case '\t': quoted += QStringLiteral("\\t"); break;
        case 0: quoted += QStringLiteral("\\0"); break;
        default:
            if (character.unicode() < 0x20 || (character.unicode() >= 0x7F && character.unicode() < 0xA0))
                quoted += QStringLiteral("\\u{%1}").arg(character.unicode(), 0, 16);
            else
                quoted += character;
        }
    }
    return quoted + QLatin1Char('"');
}

void insertIntoChat(ChatStore &chatStore, const SlashCommandDefinition &skill)
{
    logRouter(QStringLiteral("[SkillsInsert] chat closure fired for ") + skill.command);
    // The chat keeps the slash spelling and trailing space whichever terminal agent is set.
    chatStore.threads().setActiveThreadChatInput(skill.command + QLatin1Char(' '));
}

void insertIntoTerminal(TerminalTabStore &tabStore, editor::TerminalInstanceManager &terminalManager,
                        const SlashCommandDefinition &skill)
{
    logRouter(QStringLiteral("[SkillsInsert] terminal closure fired for ") + skill.command);
    const std::optional<QUuid> tab = tabStore.activeTabId();
    if (!tab) {
        logRouter(QStringLiteral("[SkillsInsert] no active terminal tab — cannot inject ") + skill.command);
        return;
    }
    TerminalWidget *view = terminalManager.terminalView(*tab);
    if (!view) {
        logRouter(QStringLiteral("[SkillsInsert] no TerminalWidget for active tab ") + uuidText(*tab)
                  + QStringLiteral(" — cannot inject ") + skill.command);
        return;
    }
    // Typed on a later turn, so the catalogue closes before the terminal takes the keys.
    QPointer<TerminalWidget> held(view);
    // The skill and tab id are copied into the closure, since the caller's reference may no longer
    // be valid when the timer fires.
    QTimer::singleShot(0, view, [held, skill, tab = *tab] { typeIntoTerminal(held, skill, tab); });
}

// Builds the callback for a target; an empty one means there is nowhere to insert. The two stores
// are captured as plain pointers and must outlive the callback, while the manager is tracked by a
// QPointer, so the callback does nothing once it is destroyed.
InsertAction insertAction(Target target, ChatStore &chatStore, TerminalTabStore &tabStore,
                          editor::TerminalInstanceManager *terminalManager)
{
    switch (target) {
    case Target::none:
        return {};
    case Target::chat:
        return [store = &chatStore](const SlashCommandDefinition &skill) { insertIntoChat(*store, skill); };
    case Target::terminal:
        if (!terminalManager) {
            logRouter(QStringLiteral(
                "[SkillsInsert] .terminal target but TerminalInstanceManager is nil — hiding insert button"));
            return {};
        }
        return [tabs = &tabStore, manager = QPointer<editor::TerminalInstanceManager>(terminalManager)](
                   const SlashCommandDefinition &skill) {
            if (manager)
                insertIntoTerminal(*tabs, *manager, skill);
        };
    }
    return {};
}

} // namespace SkillInsertionRouter

// Takes a snapshot, so later settings changes need a new state. The stored strings are kept as
// they are, without the parsing done in terminalAgentName.
EditorSkillInsertionState EditorSkillInsertionState::fromSettings(bool chatColumnExpanded, bool hasTerminalInstanceManager)
{
    EditorSkillInsertionState state;
    state.chatColumnExpanded = chatColumnExpanded;
    state.terminalModeEnabled = FeatureFlags::UserSettings::terminalModeEnabled();
    state.hasTerminalInstanceManager = hasTerminalInstanceManager;
    // Never chosen, each stands at the value the settings themselves take then: Claude for the
    // terminal agent, OpenCode for the chat backend.
    state.terminalModeAgentRaw = StandardDefaults::stringValue(QStringLiteral("FeatureFlags.UserSettings.terminalModeAgent"))
                                     .value_or(QStringLiteral("claude"));
    state.chatAgentBackendRaw =
        StandardDefaults::stringValue(QStringLiteral("dev.chatAgentBackend")).value_or(QStringLiteral("opencode"));
    return state;
}

// With the column expanded, terminal mode on, a manager present and agent "claude", backend
// "opencode" gives terminal, while "claudecodePTY" gives chat. A collapsed column gives none
// before any other setting is considered.
SkillInsertionRouter::Target editorSkillInsertionTarget(const EditorSkillInsertionState &state)
{
    using SkillInsertionRouter::Target;
    if (!state.chatColumnExpanded)
        return Target::none;
    // With Claude Code in a terminal as the chat backend, the chat column itself hosts the
    // terminal conversation.
    const bool claudeCodeTerminalChat = state.terminalModeEnabled && state.terminalModeAgentRaw == QLatin1String("claude")
                                        && state.chatAgentBackendRaw == QLatin1String("claudecodePTY");
    if (!state.terminalModeEnabled || !state.hasTerminalInstanceManager || claudeCodeTerminalChat)
        return Target::chat;
    return Target::terminal;
}

SkillInsertionRouter::InsertAction editorSkillInsertAction(const EditorSkillInsertionState &state, ChatStore &chatStore,
                                                           TerminalTabStore &tabStore,
                                                           editor::TerminalInstanceManager *terminalManager)
{
    return SkillInsertionRouter::insertAction(editorSkillInsertionTarget(state), chatStore, tabStore, terminalManager);
}

SkillsModalView *makeEditorSkillsModal(const EditorSkillInsertionState &state, ChatStore &chatStore,
                                       TerminalTabStore &tabStore, editor::TerminalInstanceManager *terminalManager,
                                       QWidget *parent)
{
    return new SkillsModalView(editorSkillInsertAction(state, chatStore, tabStore, terminalManager),
                               SkillsModalView::Flavor::editor, parent);
}

} // namespace quorvel
