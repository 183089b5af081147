#pragma once

#include "shared/config/UserSettings.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

// Prepares an agent workspace for a command-line coding agent (Claude Code, Codex or the debug
// shell) from the application's resources: tools, skills, the Remotion project, hooks, settings,
// slash commands, ignore entries and the one canonical instruction file. Synchronous file work
// on the calling thread; no operation throws: each step logs its failure ("Failed to ...") and
// the preparation goes on. Every write stays inside the workspace, symbolic links resolved.
//
// Entry points for callers:
//   - prepareWorkspace(agent, workspace): before a terminal agent starts (the terminal view runs
//     it on TerminalPrologueSerializer's queue so preparations never overlap);
//   - writeInstructionFiles(workspace, force): the chat store and project manager, force off;
//   - resolveExecutableInBackground(agent) then installStatus(agent, path): the install notice.
// Resources are read from PlatformPaths::bundleResourcesDirectory(). Log lines go to the
// application log, category "TerminalModePrologue", each beginning "[TerminalModePrologue] ".
namespace quorvel::FeatureFlags::Developer {
// Declared in shared/config/DeveloperSwitches.h, kept out of this header for its JSON coding.
enum class ChatAgentBackend;
} // namespace quorvel::FeatureFlags::Developer

namespace quorvel::TerminalModePrologue {

using Agent = FeatureFlags::UserSettings::TerminalModeAgent;
using ChatAgentBackend = FeatureFlags::Developer::ChatAgentBackend;

// ---- Preparation ------------------------------------------------------------------------------

// Whether the selected agent's command-line tool is present.
struct AgentInstallStatus {
    enum class Kind { notInstalled, unknown, installed, noCheckNeeded };
    Kind kind = Kind::unknown;
    QString agentName; // notInstalled only: "claude" or "codex"

    static AgentInstallStatus notInstalled(const QString &agentName) { return {Kind::notInstalled, agentName}; }
    static AgentInstallStatus unknown() { return {Kind::unknown, {}}; }
    static AgentInstallStatus installed() { return {Kind::installed, {}}; }
    static AgentInstallStatus noCheckNeeded() { return {Kind::noCheckNeeded, {}}; }
    bool operator==(const AgentInstallStatus &) const = default;
};

// Runs the agent's whole preparation sequence; never fails.
void prepareWorkspace(Agent agent, const QString &workspace);

// Replace .claude/settings.json (settings.local.json) with ClaudeCodeDefaultSettings.json
// (ClaudeCodeDefaultSettingsLocal.json) of the resources.
void seedClaudeSettings(const QString &workspace);
void seedClaudeLocalSettings(const QString &workspace);

// workspace.json at the root is an object whose "workspaceProfile" is "final_cut".
bool isFinalCutWorkspace(const QString &workspace);
// "<name>.json" in the resources' "Resources" subfolder, else at their top level.
std::optional<QString> jsonResourceURL(const QString &name);
// The application's resources folder; empty when there is none.
QString resourcesDirectory();
// Logs "[TerminalModePrologue] " + message.
void log(const QString &message);

// ---- Managed slash commands and skills ---------------------------------------------------------

// Marks an entry as ours: an entry whose marker file lacks it was written by the user.
inline constexpr const char *generatedFileMarker =
    "<!-- GENERATED from SlashCommandRegistry by scripts/agent/generate_agent_commands \u2014 do not edit. -->";

struct ManagedEntryTarget {
    QString agentLabel;
    QString bundleName;
    QStringList relativePathComponents;
    QString invocationPrefix;
    bool entriesAreSkillFolders = false;

    static const ManagedEntryTarget &claudeSlashCommands();
    static const ManagedEntryTarget &codexSkills();
};

struct SlashCommandBundledEntry {
    QString name;
    QString sourceEntry;
};

struct ShippedEntries {
    QString bundleFolder;
    QList<SlashCommandBundledEntry> entries;
};

void deployManagedEntries(const ManagedEntryTarget &target, const QString &workspace);
void removeManagedEntries(const ManagedEntryTarget &target, const QString &workspace);
std::optional<ShippedEntries> loadShippedEntries(const ManagedEntryTarget &target);
// (name, path) of the target folder's entries that carry the marker, in listing order.
QList<QPair<QString, QString>> listManagedEntries(const ManagedEntryTarget &target, const QString &workspace);
QString targetDirectory(const ManagedEntryTarget &target, const QString &workspace);

// ---- Workspace CLI tool reference ---------------------------------------------------------------

struct TerminalCLIToolArgument {
    QString name;
    QString type; // "string", "number", "json" or "boolean"
    bool isRequired = false;
    QString description;
    bool operator==(const TerminalCLIToolArgument &) const = default;
};

struct TerminalCLIToolReference {
    QString toolName;
    QString scriptName;
    QString summary;
    QString signature;
    QList<TerminalCLIToolArgument> arguments;
};

// The scripts the reference covers, for a Final Cut workspace or an editor project.
QStringList cliToolScripts(bool finalCut);
// `text` with the "Workspace CLI Tool Reference" section appended; unchanged when no tool's help
// text can be read.
QString appendCLIToolReference(const QString &text, bool finalCut);
std::optional<TerminalCLIToolReference> makeToolReference(const QString &scriptName);
// The help literal of the script in TerminalModeTools, else of fcpxml_tool_core.js.
std::optional<QString> cliHelpText(const QString &scriptName);
QList<TerminalCLIToolArgument> parseArguments(const QString &helpText);
QString inferArgumentType(const std::optional<QString> &placeholder, const QString &optionName);
// The text of the backtick literal that follows the first `marker` in `source`.
std::optional<QString> backtickLiteral(const QString &source, const QString &marker);

// ---- Instruction files ----------------------------------------------------------------------------

// Writes the canonical CLAUDE.md or AGENTS.md (always with force, else only when missing) and
// takes the other file away: removed when it holds what this system writes, otherwise kept as
// "<name>.user-backup" so nothing a user wrote is lost.
void writeInstructionFiles(const QString &workspace, bool force);
bool isClaudeInstructionTarget(bool terminalModeEnabled, Agent agent, ChatAgentBackend backend);
std::optional<QString> instructionContent(bool claudeIsTarget, Agent agent, bool terminalModeEnabled,
                                          const QString &workspace);
// "<name>.md" in the resources' "Resources" subfolder, else at their top level, as UTF-8.
std::optional<QString> markdownResource(const QString &name);

// ---- Tools and skills -------------------------------------------------------------------------------

void deployCLITools(const QString &workspace);
void deployBundledSkills(const QString &workspace);
void syncNativeSkillMirror(Agent agent, const QString &workspace);

// ---- Hooks, file suggestion and managed blocks ------------------------------------------------------

inline constexpr const char *codexWhitelistBeginMarker = "# >>> QUORVEL CODEX FILE PICKER WHITELIST >>>";
inline constexpr const char *codexWhitelistEndMarker = "# <<< QUORVEL CODEX FILE PICKER WHITELIST <<<";
QString codexFilePickerWhitelistBlock();
QStringList ignoreEntries();

QString claudePromptHookCommand();
QString claudeFileSuggestionCommand();
QString codexPromptHookCommand();
// The Node.js scripts written to .quorvel/hooks.
QString assetManifestHookScript();
QString fileSuggestionScript();

void deployAssetManifestHookScript(const QString &workspace);
void deployFileSuggestionScript(const QString &workspace);
void installClaudeUserPromptSubmitHook(const QString &workspace);
void installClaudeFileSuggestion(const QString &workspace);
void installCodexUserPromptSubmitHook(const QString &workspace);
void ensureGitMarker(const QString &workspace);
void removeManagedBlock(const QString &fileName, const QString &beginMarker, const QString &endMarker,
                        const QString &workspace);
void upsertManagedBlock(const QString &fileName, const QString &beginMarker, const QString &endMarker,
                        const QString &block, const QString &workspace);
void appendLineIfMissing(const QString &fileName, const QString &line, const QString &workspace);
void ensureIgnoreEntries(const QStringList &fileNames, const QString &workspace);
void upsertCodexFilePickerWhitelist(const QString &workspace);
void removeClaudeIgnore(const QString &workspace);

// Pure text edits behind the file steps: the text without its managed blocks (each end marker
// pairs with the last begin marker before it; an end marker line without one is dropped), and
// config.toml with codex_hooks switched on.
QString textWithoutManagedBlock(const QString &text, const QString &beginMarker, const QString &endMarker);
QString configWithCodexHooksEnabled(const QString &text);

// ---- Executable resolution ---------------------------------------------------------------------------

// The agent's tool as the user's login shell finds it ("command -v" after sourcing the start-up
// file), bounded to 10 s with the shell's whole process tree ended; nothing for the shell agent.
std::optional<QString> resolveExecutable(Agent agent);
// The same on a background thread; the caller is suspended, not blocked.
QCoro::Task<std::optional<QString>> resolveExecutableInBackground(Agent agent);
AgentInstallStatus installStatus(Agent agent, const std::optional<QString> &resolvedPath);

} // namespace quorvel::TerminalModePrologue
