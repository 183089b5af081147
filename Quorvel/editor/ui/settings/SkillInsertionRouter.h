#pragma once

// Where a skill chosen in the skills catalogue goes: into the active chat thread's composer, or
// typed into the agent of the active terminal tab, as if the user had typed it.

#include "shared/workspace-base/SlashCommandDefinition.h"

#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>

class QWidget;

namespace quorvel {

class ChatStore;
class SkillsModalView;
class TerminalTabStore;
class TerminalWidget;
namespace editor {
class TerminalInstanceManager;
}

namespace SkillInsertionRouter {

enum class Target { none, chat, terminal };
using InsertAction = std::function<void(const SlashCommandDefinition &)>;

// The insert action for target, or none (the catalogue then offers no insert button). The
// action holds the stores it was given for as long as its owner keeps it.
InsertAction insertAction(Target target, ChatStore &chatStore, TerminalTabStore &tabStore,
                          editor::TerminalInstanceManager *terminalManager);

// The composer of the active thread holds the command and one space afterwards.
void insertIntoChat(ChatStore &chatStore, const SlashCommandDefinition &skill);
// Looks up the active tab's terminal and types into it on a later turn of the event loop.
void insertIntoTerminal(TerminalTabStore &tabStore, editor::TerminalInstanceManager &terminalManager,
                        const SlashCommandDefinition &skill);
// The text typed for a command: "/cmd " for claude and shell, "$cmd" for codex.
QString typedText(const QString &command, const QString &terminalAgentRaw);
// The terminal agent as typing reads it: the stored agent, claude when absent or unknown.
QString terminalAgentName();
// Text in double quotes with quotes, backslashes and control characters escaped.
QString quotedDebugText(const QString &text);

} // namespace SkillInsertionRouter

// Where the editor page sends a chosen skill, given how it shows its chat.
struct EditorSkillInsertionState {
    bool chatColumnExpanded = false;
    bool terminalModeEnabled = false;
    bool hasTerminalInstanceManager = false;
    QString terminalModeAgentRaw;
    QString chatAgentBackendRaw;

    // The page's stored settings, and whether it has a terminal instance manager.
    static EditorSkillInsertionState fromSettings(bool chatColumnExpanded, bool hasTerminalInstanceManager);
};
SkillInsertionRouter::Target editorSkillInsertionTarget(const EditorSkillInsertionState &state);
// The insert callback the page hands to its toolbar, or none.
SkillInsertionRouter::InsertAction editorSkillInsertAction(const EditorSkillInsertionState &state, ChatStore &chatStore,
                                                           TerminalTabStore &tabStore,
                                                           editor::TerminalInstanceManager *terminalManager);
// The skills catalogue as the editor's toolbar shows it: the editor's flavour with the page's
// insert action (no insert buttons when the page has no target).
SkillsModalView *makeEditorSkillsModal(const EditorSkillInsertionState &state, ChatStore &chatStore,
                                       TerminalTabStore &tabStore, editor::TerminalInstanceManager *terminalManager,
                                       QWidget *parent = nullptr);

} // namespace quorvel
