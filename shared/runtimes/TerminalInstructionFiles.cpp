// The one canonical instruction file of a workspace: CLAUDE.md or AGENTS.md.
#include "shared/runtimes/TerminalModePrologue.h"

#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "shared/config/DeveloperSwitches.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/runtimes/TerminalModePrologueSupport.h"

#include <QFileInfo>

#include <cstdio>

namespace quorvel::TerminalModePrologue {

using namespace detail;

namespace {

// Exactly one of these two names is canonical in a given run; the other one is then taken away
// from the workspace.
const QString claudeFile = QStringLiteral("CLAUDE.md");
const QString agentsFile = QStringLiteral("AGENTS.md");

// Everything this system may have written as an instruction file of this workspace.
QStringList generatedContents(const QString &workspace)
{
    // The same resources the write has read and reported on: nothing is said of them twice.
    const UnloggedScope unlogged;
    // The texts are rebuilt from the present resources, workspace profile and launch arguments. A
    // file written under other conditions, or edited by a single character, therefore equals none
    // of them.
    QStringList contents;
    const auto add = [&](bool claudeIsTarget, Agent agent, bool terminalModeEnabled) {
        if (const std::optional<QString> content = instructionContent(claudeIsTarget, agent, terminalModeEnabled, workspace))
            contents.append(*content);
    };
    // These three calls reach each base template once: TERMINAL_MODE_CLAUDE, TERMINAL_MODE_CODEX
    // and CLAUDE, all with _FINAL_CUT added in a Final Cut workspace. A new template in
    // instructionContent needs a call here too, or its output will be taken for the user's own
    // text.
    add(true, Agent::claude, true);
    add(false, Agent::codex, true);
    add(false, Agent::shell, false);
    return contents;
}

// A user's own instruction file is never deleted: it moves aside to a backup of a free name.
QString backupPath(const QString &path)
{
    // For CLAUDE.md the names tried are CLAUDE.md.user-backup, then CLAUDE.md.user-backup-2, -3
    // and so on. A free name is essential because rename replaces an existing file without asking.
    QString candidate = path + QStringLiteral(".user-backup");
    for (int number = 2; FileOps::itemExists(candidate); ++number)
        candidate = path + QStringLiteral(".user-backup-") + QString::number(number);
    return candidate;
}

// Deletes the other file only when its whole text equals something generated here, and otherwise
// renames it. Failures are logged and not passed on, so the preparation goes on with its next
// step.
void takeAwayOtherFile(const QString &workspace, const QString &other, const QString &canonical)
{
    try {
        const QString path = itemInside(workspace, other);
        if (!FileOps::itemExists(path))
            return;
        // Stays empty when the file can't be read or isn't UTF-8, which leads to the backup below
        // and not to the deletion.
        std::optional<QString> text;
        try {
            text = readTextFile(path);
        } catch (const std::exception &) {
            // Unreadable: treat it as the user's.
        }
        if (text && generatedContents(workspace).contains(*text)) {
            removeItem(path);
            log(QStringLiteral("Removed ") + other + QStringLiteral(" (mutual exclusion with ") + canonical + QLatin1Char(')'));
            return;
        }
        const QString backup = backupPath(path);
        // Both names are in the same folder, so this is a plain rename on one file system: no
        // content is copied, and there is no moment with half a backup.
        if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(backup).constData()) != 0)
            throw FileSystemError::fromErrno(path, QStringLiteral("rename"));
        log(QStringLiteral("Moved ") + other + QStringLiteral(" to ") + QFileInfo(backup).fileName()
            + QStringLiteral(" (mutual exclusion with ") + canonical + QStringLiteral("; it was not written by Quorvel)"));
    } catch (const std::exception &error) {
        log(QStringLiteral("Failed to remove ") + other + QStringLiteral(": ") + describe(error));
    }
}

} // namespace

// In terminal mode the agent decides for claude and codex, whatever the chat backend is. The shell
// has no instruction file of its own, so it follows the backend, as does everything outside
// terminal mode: shell with the claudecode backend gives true, hence CLAUDE.md.
bool isClaudeInstructionTarget(bool terminalModeEnabled, Agent agent, ChatAgentBackend backend)
{
    if (terminalModeEnabled && agent == Agent::claude)
        return true;
    if (terminalModeEnabled && agent == Agent::codex)
        return false;
    return backend == ChatAgentBackend::claudecode;
}

// A missing resource gives nothing without a log line, so the caller must report it if it matters;
// only a failed read is logged here.
std::optional<QString> markdownResource(const QString &name)
{
    const std::optional<QString> path = resourceFile(name, QStringLiteral("md"));
    if (!path)
        return std::nullopt;
    try {
        return readTextFile(*path);
    } catch (const std::exception &error) {
        log(QStringLiteral("Failed to read bundled ") + name + QStringLiteral(".md: ") + describe(error));
        return std::nullopt;
    }
}

// Chooses the template, then adds the cloud addendum and the tool reference. AGENTS.md for
// anything but terminal-mode codex is made from the same CLAUDE template.
std::optional<QString> instructionContent(bool claudeIsTarget, Agent agent, bool terminalModeEnabled, const QString &workspace)
{
    const bool finalCut = isFinalCutWorkspace(workspace);
    QString name = QStringLiteral("CLAUDE");
    if (claudeIsTarget)
        name = QStringLiteral("TERMINAL_MODE_CLAUDE");
    else if (terminalModeEnabled && agent == Agent::codex)
        name = QStringLiteral("TERMINAL_MODE_CODEX");
    if (finalCut)
        name += QStringLiteral("_FINAL_CUT");
    std::optional<QString> text = markdownResource(name);
    if (!text)
        return std::nullopt;
    // The name is compared after the suffix was added, so the addendum goes to the plain CLAUDE
    // template only, not to CLAUDE_FINAL_CUT or the terminal-mode ones. A missing addendum is
    // logged and the text is used without it.
    if (name == QLatin1String("CLAUDE") && LaunchEnvironment::arguments().contains(QStringLiteral("--cloud-agent"))) {
        if (const std::optional<QString> addendum = markdownResource(QStringLiteral("CLAUDE_CLOUD_ADDENDUM")))
            *text += QStringLiteral("\n\n") + *addendum;
        else
            log(QStringLiteral("Cloud agent mode active but CLAUDE_CLOUD_ADDENDUM.md not found in bundle."));
    }
    return appendCLIToolReference(*text, finalCut);
}

void writeInstructionFiles(const QString &workspace, bool force)
{
    const bool terminalModeEnabled = FeatureFlags::UserSettings::terminalModeEnabled();
    const Agent agent = FeatureFlags::UserSettings::terminalModeAgent();
    const bool claudeIsTarget =
        isClaudeInstructionTarget(terminalModeEnabled, agent, FeatureFlags::Developer::chatAgentBackend());
    const QString canonical = claudeIsTarget ? claudeFile : agentsFile;
    const QString other = claudeIsTarget ? agentsFile : claudeFile;
    try {
        const QString path = itemInside(workspace, canonical);
        // Without force an existing canonical file is kept, whatever its text.
        if (force || !FileOps::itemExists(path)) {
            const std::optional<QString> content = instructionContent(claudeIsTarget, agent, terminalModeEnabled, workspace);
            if (!content) {
                log(QStringLiteral("No bundled content available for ") + canonical + QStringLiteral(" — skipping write"));
            } else {
                writeFileAtomically(path, content->toUtf8());
                log(QStringLiteral("Wrote canonical instructions file: ") + canonical);
            }
        }
    } catch (const std::exception &error) {
        log(QStringLiteral("Failed to write ") + canonical + QStringLiteral(": ") + describe(error));
    }
    takeAwayOtherFile(workspace, other, canonical);
}

} // namespace quorvel::TerminalModePrologue
