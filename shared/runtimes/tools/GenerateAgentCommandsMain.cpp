// generate_agent_commands <resources folder>: writes the chat's slash commands as the terminal
// agents' own entries into the application's resources, from the same table the chat expands:
// ClaudeSlashCommands.bundle/<name>.md for Claude Code and CodexSkills.bundle/<name>/SKILL.md for
// Codex. Each entry carries the marker by which workspace preparation knows it as its own and
// gives the agent the instruction block the chat would send; a Claude command then the user's words.
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "shared/runtimes/TerminalModePrologue.h"
#include "shared/workspace/SlashCommandRegistry.h"

#include <QDir>

#include <cstdio>

namespace {

using namespace quorvel;

// A YAML scalar in double quotes, so a blurb's "&" or ":" stays text.
QString quoted(const QString &text)
{
    QString escaped = text;
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return u'"' + escaped + u'"';
}

QString instructionBlock(const SlashCommandDefinition &definition)
{
    return QStringLiteral("<system_instruction>\n") + definition.systemInstruction + QStringLiteral("\n</system_instruction>\n");
}

QString claudeCommand(const SlashCommandDefinition &definition)
{
    return QStringLiteral("---\ndescription: ") + quoted(definition.blurb) + QStringLiteral("\n---\n")
           + QString::fromUtf8(TerminalModePrologue::generatedFileMarker) + QStringLiteral("\n\n")
           + instructionBlock(definition) + QStringLiteral("\n$ARGUMENTS\n");
}

QString codexSkill(const QString &name, const SlashCommandDefinition &definition)
{
    return QStringLiteral("---\nname: ") + name + QStringLiteral("\ndescription: ") + quoted(definition.blurb)
           + QStringLiteral("\n---\n") + QString::fromUtf8(TerminalModePrologue::generatedFileMarker)
           + QStringLiteral("\n\n") + instructionBlock(definition);
}

// The bundle anew: an entry the table no longer holds must not ship.
QString freshBundle(const QString &resources, const QString &name)
{
    const QString bundle = QDir(resources).filePath(name);
    FileOps::removeItem(bundle, true);
    FileOps::makeFolders(bundle);
    return bundle;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: generate_agent_commands <resources folder>\n", stderr);
        return 2;
    }
    const QString resources = QString::fromLocal8Bit(argv[1]);
    try {
        const QString commands = freshBundle(resources, TerminalModePrologue::ManagedEntryTarget::claudeSlashCommands().bundleName);
        const QString skills = freshBundle(resources, TerminalModePrologue::ManagedEntryTarget::codexSkills().bundleName);
        for (const SlashCommandDefinition &definition : SlashCommandRegistry::visibleCommands()) {
            const QString name = definition.command.mid(1);
            AtomicFile::write(QDir(commands).filePath(name + QStringLiteral(".md")), claudeCommand(definition).toUtf8());
            FileOps::makeFolders(QDir(skills).filePath(name));
            AtomicFile::write(QDir(skills).filePath(name + QStringLiteral("/SKILL.md")), codexSkill(name, definition).toUtf8());
        }
    } catch (const FileSystemError &error) {
        std::fprintf(stderr, "generate_agent_commands: %s\n", error.description().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
