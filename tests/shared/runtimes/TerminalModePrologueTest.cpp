/*
 * Prepares workspaces for the terminal agents from a small set of resources and compares the
 * resulting files, modes and log lines. The fixture points the resources variable at a scratch
 * folder, sets the user settings the preparation reads, and clears the log, so a test starts from
 * known shared state. Most tests call prepareWorkspace() or one of its steps and then look at the
 * workspace, with care for what the user wrote there. The tests without the fixture cover the text
 * functions for marked blocks, the Codex configuration and help texts, and the search for an
 * agent's executable.
 */
#include "shared/runtimes/TerminalModePrologue.h"

#include "platform/foundation/FileOps.h"
#include "shared/config/DeveloperSwitches.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/config/StandardDefaults.h"
#include "shared/config/UserSettings.h"
#include "shared/workspace/SlashCommandRegistry.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/shared/process/MediaToolTestSupport.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/FileContents.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quorvel;
using namespace quorvel::TerminalModePrologue;
using quorvel::testing::writeExecutable;

namespace {

// The line that sets a managed file apart from a user's own. Tests put it at the start of content
// the preparation may replace or remove, and leave it out where a file has to survive.
const QByteArray marker = QByteArray(generatedFileMarker) + "\n";

// Reduces the mode to read and write for the owner after writing, so execute bits found later in
// the workspace come from the preparation and not from the source file.
void writeFile(const QString &path, const QByteArray &bytes)
{
    writeExecutable(path, bytes);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

// Gives 0 for a path that cannot be examined, so a missing file fails a comparison with 0755
// instead of needing a check of its own.
unsigned modeOf(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// A missing file or one without a JSON object gives an empty object, so lookups in it fail the
// expectations that follow and do not crash.
QJsonObject jsonFile(const QString &path)
{
    return QJsonDocument::fromJson(quorvel::testing::fileBytes(path)).object();
}

// Every file below a folder with its content, for comparing two preparations.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    // Hidden entries have to be included, because nearly everything the preparation writes lies in
    // folders such as .claude and .quorvel. Links to folders are not followed.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), quorvel::testing::fileBytes(path));
    }
    return files;
}

// Everything below a folder, folders included, with the files' contents.
QMap<QString, QByteArray> listing(const QString &folder)
{
    QMap<QString, QByteArray> items;
    // Unlike snapshot(), this records folders and, through the System flag, broken links too, so
    // an empty folder created in the wrong place also shows up as a difference.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        items.insert(QDir(folder).relativeFilePath(path), QFileInfo(path).isDir() ? QByteArray("<folder>") : quorvel::testing::fileBytes(path));
    }
    return items;
}

// An application resources folder with every item the preparation reads, small versions of
// the real ones; the workspace beside it.
class TerminalModePrologueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resources = scratch.filePath(QStringLiteral("Resources"));
        workspace = scratch.filePath(QStringLiteral("Project One"));
        QDir().mkpath(workspace);
        // The two settings files lie at different depths on purpose: this one in a "Resources"
        // folder inside the resources, the next one at the top, and both have to be found.
        writeFile(resources + QStringLiteral("/Resources/ClaudeCodeDefaultSettings.json"), R"({"permissions": {"allow": []}})");
        writeFile(resources + QStringLiteral("/ClaudeCodeDefaultSettingsLocal.json"), R"({"env": {}})");
        writeFile(resources + QStringLiteral("/ClaudeSlashCommands.bundle/clip.md"), marker + "Clip the video.\n");
        writeFile(resources + QStringLiteral("/ClaudeSlashCommands.bundle/copy.md"), marker + "Write copy.\n");
        writeFile(resources + QStringLiteral("/CodexSkills.bundle/clip/SKILL.md"), marker + "Clip skill.\n");
        // A skill folder without SKILL.md, which must not be deployed.
        writeFile(resources + QStringLiteral("/CodexSkills.bundle/broken/notes.txt"), "no skill file\n");
        writeFile(resources + QStringLiteral("/TERMINAL_MODE_CLAUDE.md"), "# Claude in the terminal\n");
        writeFile(resources + QStringLiteral("/TERMINAL_MODE_CODEX.md"), "# Codex in the terminal\n");
        writeFile(resources + QStringLiteral("/CLAUDE.md"), "# The chat agent\n");
        // The help text sits in a JavaScript template literal, from which the tool reference in
        // the instructions is built: the option line becomes get_draft(draft: string).
        writeFile(resources + QStringLiteral("/TerminalModeTools/get_draft.js"),
                  "const HELP = `get_draft.js \u2014 Reads the draft\n\n  --draft <path>  Draft file (required)\n`;\n");
        writeFile(resources + QStringLiteral("/TerminalModeTools/generate.js"), "// generate\n");
        // Has "debug" in its name and must stay out of the workspace, unlike the two scripts
        // before it.
        writeFile(resources + QStringLiteral("/TerminalModeTools/validate_fcpxml_debug.js"), "// debug\n");
        writeFile(resources + QStringLiteral("/GenerateToolsAgent.json"), "{}");
        writeFile(resources + QStringLiteral("/OpenCodeTools/fcpxml_identity.py"), "# identity\n");
        writeFile(resources + QStringLiteral("/OpenCodeSkills.bundle/editing/SKILL.md"), "Editing skill\n");
        writeFile(resources + QStringLiteral("/OpenCodeSkills.bundle/generate-tools-guide/SKILL.md"), "Generate guide\n");
        writeFile(resources + QStringLiteral("/RemotionTemplate/package.json"), R"({"name": "template"})");
        // These settings belong to the whole process and outlast a test, so they are put back to
        // terminal mode with Claude and no chat backend before each one.
        FeatureFlags::UserSettings::setTerminalModeEnabled(true);
        FeatureFlags::UserSettings::setTerminalModeAgent(Agent::claude);
        StandardDefaults::remove(QStringLiteral("dev.chatAgentBackend"));
        // Comes last, so that lines logged while the settings change do not end up in a test's
        // counts.
        quorvel::testing::resetApplicationLog();
    }

    QString file(const QString &relative) const { return workspace + QLatin1Char('/') + relative; }
    QStringList log() const { return quorvel::testing::applicationLogMessages(QStringLiteral("TerminalModePrologue")); }

    quorvel::testing::ScratchDir scratch;
    QString resources;
    QString workspace;
    // Spells the path out again, because member initialisers run before SetUp() and the resources
    // member is still empty at this point.
    quorvel::testing::ScopedEnvironment resourcesOverride{"QUORVEL_APP_RESOURCES_DIR", scratch.filePath(QStringLiteral("Resources")).toUtf8()};
    // Tests never start npm: the Remotion hydration is skipped under "--run-tests".
    LaunchEnvironment::ScopedOverride launch{{QStringLiteral("Quorvel"), QStringLiteral("--run-tests")}, std::nullopt};
};

// Preparation runs again and again in the same workspace, so a second run must leave every file
// byte for byte as it was. The remaining checks go through the parts a Claude workspace consists
// of.
TEST_F(TerminalModePrologueTest, PreparingForClaudeTwiceGivesTheSameWorkspace)
{
    prepareWorkspace(Agent::claude, workspace);
    const QMap<QString, QByteArray> first = snapshot(workspace);
    prepareWorkspace(Agent::claude, workspace);
    EXPECT_EQ(snapshot(workspace), first);
    // Two lines show that the second call did go through the preparation, so the equal snapshots
    // are not the result of an early return.
    EXPECT_EQ(log().filter(QStringLiteral("[TerminalModePrologue] Preparing workspace for Claude Code at ")).size(), 2);

    const QJsonObject settings = jsonFile(file(QStringLiteral(".claude/settings.json")));
    EXPECT_TRUE(settings.contains(QStringLiteral("permissions")));
    const QJsonArray prompts = settings[QStringLiteral("hooks")][QStringLiteral("UserPromptSubmit")].toArray();
    // Still one entry after two runs: the hook is recognised as present and is not appended a
    // second time.
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_EQ(prompts[0][QStringLiteral("hooks")][0][QStringLiteral("command")].toString(), claudePromptHookCommand());
    EXPECT_EQ(prompts[0][QStringLiteral("matcher")].toString(), QString());
    EXPECT_EQ(settings[QStringLiteral("fileSuggestion")][QStringLiteral("command")].toString(), claudeFileSuggestionCommand());
    EXPECT_EQ(quorvel::testing::fileBytes(file(QStringLiteral(".claude/settings.local.json"))), R"({"env": {}})");
    for (const char *script : {".quorvel/hooks/refresh_asset_manifest.js", ".quorvel/hooks/file_suggestion.js", ".quorvel/bin/remotion"}) {
        SCOPED_TRACE(script);
        EXPECT_EQ(modeOf(file(QLatin1String(script))), 0755u);
    }

    const QString instructions = QString::fromUtf8(quorvel::testing::fileBytes(file(QStringLiteral("CLAUDE.md"))));
    // The bundled text comes first and the generated tool reference follows after one blank line.
    EXPECT_TRUE(instructions.startsWith(QStringLiteral("# Claude in the terminal\n\n## Workspace CLI Tool Reference\n")));
    EXPECT_TRUE(instructions.contains(QStringLiteral("`get_draft(draft: string)`")));
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("AGENTS.md"))));

    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral(".claude/commands/clip.md"))));
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral(".claude/skills/editing/SKILL.md"))));
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral(".quorvel/tools/fcpxml_identity.py"))));
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral(".quorvel/tools/validate_fcpxml_debug.js"))));
    EXPECT_EQ(quorvel::testing::fileBytes(file(QStringLiteral(".git/HEAD"))), "ref: refs/heads/main\n");
    EXPECT_EQ(quorvel::testing::fileBytes(file(QStringLiteral(".quorvel/remotion/package.json"))), R"({"name": "template"})");
    const QString gitignore = QString::fromUtf8(quorvel::testing::fileBytes(file(QStringLiteral(".gitignore"))));
    // In a workspace that had no .gitignore the file is exactly the list of entries, one per line
    // with a final newline, and .claudeignore gets the same bytes.
    EXPECT_EQ(gitignore, ignoreEntries().join(QLatin1Char('\n')) + QLatin1Char('\n'));
    EXPECT_EQ(quorvel::testing::fileBytes(file(QStringLiteral(".claudeignore"))), gitignore.toUtf8());
    EXPECT_TRUE(log().contains(QStringLiteral("[TerminalModePrologue] Deployed 2 CLI tool(s) to ") + file(QStringLiteral(".quorvel/tools"))));
}

// Takes one workspace from Claude to Codex to the plain shell. Each step has to remove what
// belonged to the agent before it, while the line the user added to .gitignore survives
// throughout.
TEST_F(TerminalModePrologueTest, SwitchingAgentsMovesTheFilesThatBelongToEach)
{
    prepareWorkspace(Agent::claude, workspace);
    // Appended behind the managed entries, where a user would usually add a line; the later checks
    // depend on it being the last one.
    writeFile(file(QStringLiteral(".gitignore")), quorvel::testing::fileBytes(file(QStringLiteral(".gitignore"))) + "my-renders/\n");

    // The setting changes together with the argument, because writeInstructionFiles() takes no
    // agent and picks its file from the settings.
    FeatureFlags::UserSettings::setTerminalModeAgent(Agent::codex);
    prepareWorkspace(Agent::codex, workspace);
    EXPECT_TRUE(quorvel::testing::fileBytes(file(QStringLiteral("AGENTS.md"))).startsWith("# Codex in the terminal\n"));
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("CLAUDE.md"))));
    EXPECT_TRUE(log().contains(QStringLiteral("[TerminalModePrologue] Removed CLAUDE.md (mutual exclusion with AGENTS.md)")));
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral(".claude/commands/clip.md"))));
    // The folder itself goes too, not just the skills inside it.
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral(".claude/skills"))));
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral(".codex/skills/editing/SKILL.md"))));
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral(".codex/skills/clip/SKILL.md"))));
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral(".codex/skills/broken"))));
    // There was no configuration before, so the result is the new table alone.
    EXPECT_EQ(quorvel::testing::fileBytes(file(QStringLiteral(".codex/config.toml"))), "[features]\ncodex_hooks = true\n");
    const QJsonArray prompts = jsonFile(file(QStringLiteral(".codex/hooks.json")))[QStringLiteral("hooks")][QStringLiteral("UserPromptSubmit")].toArray();
    ASSERT_EQ(prompts.size(), 1);
    // The Codex hook entry must not have a "matcher" key at all; an empty one would not do.
    EXPECT_FALSE(prompts[0].toObject().contains(QStringLiteral("matcher")));
    EXPECT_EQ(prompts[0][QStringLiteral("hooks")][0][QStringLiteral("command")].toString(), codexPromptHookCommand());
    const QString gitignore = QString::fromUtf8(quorvel::testing::fileBytes(file(QStringLiteral(".gitignore"))));
    // The block is set off from the user's last line by one blank line and ends the file.
    EXPECT_TRUE(gitignore.endsWith(QStringLiteral("my-renders/\n\n") + codexFilePickerWhitelistBlock())) << gitignore.toStdString();

    // The debug shell: no whitelist, no .claudeignore, no mirrors; the user's line stays.
    FeatureFlags::UserSettings::setTerminalModeAgent(Agent::shell);
    prepareWorkspace(Agent::shell, workspace);
    EXPECT_FALSE(quorvel::testing::fileBytes(file(QStringLiteral(".gitignore"))).contains(codexWhitelistBeginMarker));
    // Taking the block out leaves the blank line that stood before it, hence the two newlines
    // after the user's line.
    EXPECT_TRUE(quorvel::testing::fileBytes(file(QStringLiteral(".gitignore"))).endsWith("my-renders/\n\n"));
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral(".claudeignore"))));
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral(".codex/skills"))));
    // The shell has no instructions of its own, so the choice falls back to the chat agent's text,
    // as if terminal mode were off.
    EXPECT_TRUE(quorvel::testing::fileBytes(file(QStringLiteral("AGENTS.md"))).startsWith("# The chat agent\n"));
}

// Goes through the choice between CLAUDE.md and AGENTS.md first, then through what happens to
// files that already exist, and last through the workspace profile.
TEST_F(TerminalModePrologueTest, InstructionFilesFollowTheSettingsAndKeepTheUsersOwnFile)
{
    // The setting that should not count is set to the opposite answer: "terminal claude" runs with
    // the opencode backend, which alone would lead to AGENTS.md, and "chat with Claude Code" runs
    // with Codex as the terminal agent.
    const struct {
        const char *name;
        bool terminalMode;
        Agent agent;
        const char *backend;
        const char *canonical;
        QByteArray content;
    } cases[] = {
        {"terminal codex", true, Agent::codex, "claudecode", "AGENTS.md", "# Codex in the terminal\n"},
        {"terminal claude", true, Agent::claude, "opencode", "CLAUDE.md", "# Claude in the terminal\n"},
        {"chat with Claude Code", false, Agent::codex, "claudecode", "CLAUDE.md", "# Claude in the terminal\n"},
        {"chat with OpenCode", false, Agent::claude, "opencode", "AGENTS.md", "# The chat agent\n"},
        {"shell counts as off", true, Agent::shell, "opencode", "AGENTS.md", "# The chat agent\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FeatureFlags::UserSettings::setTerminalModeEnabled(c.terminalMode);
        FeatureFlags::UserSettings::setTerminalModeAgent(c.agent);
        StandardDefaults::setString(QStringLiteral("dev.chatAgentBackend"), QLatin1String(c.backend));
        // Forced, since the canonical file may be left over from the case before and would
        // otherwise be kept with its old text.
        writeInstructionFiles(workspace, true);
        const QString canonical = QLatin1String(c.canonical);
        const QString other = canonical == QLatin1String("CLAUDE.md") ? QStringLiteral("AGENTS.md") : QStringLiteral("CLAUDE.md");
        EXPECT_TRUE(quorvel::testing::fileBytes(file(canonical)).startsWith(c.content));
        // The file left by an earlier case carries generated content, so it can be deleted when
        // the other name becomes the canonical one.
        EXPECT_FALSE(QFileInfo::exists(file(other)));
    }

    // Without force an existing canonical file stays; a file the user wrote moves to a backup.
    writeFile(file(QStringLiteral("AGENTS.md")), "edited by hand\n");
    // The settings of the last case still apply, shell with opencode, so AGENTS.md is the
    // canonical file here and CLAUDE.md the one to be moved away.
    writeFile(file(QStringLiteral("CLAUDE.md")), "my own notes\n");
    writeInstructionFiles(workspace, false);
    EXPECT_EQ(quorvel::testing::fileBytes(file(QStringLiteral("AGENTS.md"))), "edited by hand\n");
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("CLAUDE.md"))));
    EXPECT_EQ(quorvel::testing::fileBytes(file(QStringLiteral("CLAUDE.md.user-backup"))), "my own notes\n");

    // A Final Cut workspace takes the Final Cut variants, and a missing one writes nothing.
    writeFile(file(QStringLiteral("workspace.json")), R"({"workspaceProfile": "final_cut"})");
    EXPECT_TRUE(isFinalCutWorkspace(workspace));
    writeInstructionFiles(workspace, true);
    // The fixture ships no Final Cut texts. The ordinary ones must not be used in their place, so
    // the write is skipped and logged.
    EXPECT_TRUE(log().contains(QStringLiteral("[TerminalModePrologue] No bundled content available for AGENTS.md — skipping write")));
    // Another profile, a value that is not a string, and an array at the top of the file count as
    // an ordinary workspace without an error.
    for (const QByteArray &profile : {QByteArray(R"({"workspaceProfile": "quorvel"})"), QByteArray(R"({"workspaceProfile": 1})"),
                                      QByteArray(R"(["final_cut"])")}) {
        writeFile(file(QStringLiteral("workspace.json")), profile);
        EXPECT_FALSE(isFinalCutWorkspace(workspace)) << profile.toStdString();
    }
}

// Under "--cloud-agent" the chat agent's instructions carry the cloud addendum, and one that is
// missing is said once, also when a user's own file of the other name is looked at.
TEST_F(TerminalModePrologueTest, TheCloudAddendumFollowsTheChatAgentsInstructions)
{
    // Lies over the fixture's override for the length of this test, so "--run-tests" has to be
    // repeated here to keep npm from starting.
    LaunchEnvironment::ScopedOverride cloud{{QStringLiteral("Quorvel"), QStringLiteral("--run-tests"), QStringLiteral("--cloud-agent")},
                                            std::nullopt};
    FeatureFlags::UserSettings::setTerminalModeEnabled(false);
    StandardDefaults::setString(QStringLiteral("dev.chatAgentBackend"), QStringLiteral("opencode"));
    const QString missing = QStringLiteral("[TerminalModePrologue] Cloud agent mode active but CLAUDE_CLOUD_ADDENDUM.md not found in bundle.");
    // The order of the cases matters: the second one writes the addendum into the resources, where
    // it would stay for a case after it.
    const struct {
        const char *name;
        QByteArray addendum;
        // With an addendum the text "# The chat agent\n" is followed by two newlines and the
        // addendum, which makes two blank lines; the tool reference comes after that with its own
        // blank line.
        QByteArray start;
        qsizetype missingLines;
    } cases[] = {
        {"no addendum shipped", {}, "# The chat agent\n\n## Workspace CLI Tool Reference\n", 1},
        {"an addendum shipped", "## In the cloud\n", "# The chat agent\n\n\n## In the cloud\n\n## Workspace CLI Tool Reference\n", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.addendum.isEmpty())
            writeFile(resources + QStringLiteral("/CLAUDE_CLOUD_ADDENDUM.md"), c.addendum);
        // Written again for each case, because AGENTS.md is the canonical file here and a user's
        // CLAUDE.md is moved away by the call. The log is cleared afterwards, so the count covers
        // that call alone.
        writeFile(file(QStringLiteral("CLAUDE.md")), "my own notes\n");
        quorvel::testing::resetApplicationLog();
        writeInstructionFiles(workspace, true);
        const QByteArray written = quorvel::testing::fileBytes(file(QStringLiteral("AGENTS.md")));
        EXPECT_TRUE(written.startsWith(c.start)) << written.toStdString();
        EXPECT_EQ(log().filter(missing).size(), c.missingLines) << log().join(u'\n').toStdString();
    }
}

TEST_F(TerminalModePrologueTest, ManagedEntriesNeverTouchWhatTheUserWrote)
{
    const ManagedEntryTarget &claude = ManagedEntryTarget::claudeSlashCommands();
    writeFile(file(QStringLiteral(".claude/commands/clip.md")), "my own clip command\n");
    writeFile(file(QStringLiteral(".claude/commands/retired.md")), marker + "no longer shipped\n");
    writeFile(file(QStringLiteral(".claude/commands/mine.md")), "mine\n");
    writeFile(file(QStringLiteral(".claude/commands/notes.txt")), marker);
    deployManagedEntries(claude, workspace);

    // A shipped command with the same name does not win over the user's file; the conflict is
    // reported in the log instead.
    EXPECT_EQ(quorvel::testing::fileBytes(file(QStringLiteral(".claude/commands/clip.md"))), "my own clip command\n");
    EXPECT_TRUE(quorvel::testing::fileBytes(file(QStringLiteral(".claude/commands/copy.md"))).startsWith(marker));
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral(".claude/commands/retired.md"))));
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral(".claude/commands/mine.md"))));
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral(".claude/commands/notes.txt"))));
    const QString folder = file(QStringLiteral(".claude/commands"));
    // The whole list is compared, so counts and order are fixed: one entry deployed (copy), one
    // orphan removed (retired), one skipped (clip).
    EXPECT_EQ(log(), (QStringList{
                         QStringLiteral("[TerminalModePrologue] Deployed 1 Claude entry/entries to ") + folder,
                         QStringLiteral("[TerminalModePrologue] Removed 1 orphaned managed Claude entry/entries no longer "
                                        "shipped by this app version"),
                         QStringLiteral("[TerminalModePrologue] WARNING: Skipped overwriting user-authored Claude entry/entries in ")
                             + folder + QStringLiteral(": clip. The in-app /clip command(s) will not be available in Claude "
                                                       "terminal mode until these are removed."),
                     }));

    // Removal goes by the marker as well, which is why copy.md disappears and the user's clip.md
    // stays.
    removeManagedEntries(claude, workspace);
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral(".claude/commands/copy.md"))));
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral(".claude/commands/clip.md"))));
    quorvel::testing::resetApplicationLog();
    // This workspace has no commands folder. That is no error, and nothing is logged for it.
    removeManagedEntries(claude, scratch.filePath(QStringLiteral("Elsewhere")));
    EXPECT_EQ(log(), QStringList{});
}

// An agent replaced a folder the preparation writes into with a link to a folder of the user's
// outside the workspace: the link goes, a real folder takes its place, and the outside folder
// ends exactly as it was.
TEST_F(TerminalModePrologueTest, PlantedLinksAreReplacedAndNothingIsWrittenOutside)
{
    // The outside folder has names the preparation itself uses, such as package.json, skills and
    // AGENTS.md, so a write or a clean-up that followed the link would hit a real file and change
    // the listing.
    const QString outside = scratch.filePath(QStringLiteral("outside"));
    writeFile(outside + QStringLiteral("/package.json"), R"({"name": "not ours"})");
    writeFile(outside + QStringLiteral("/skills/keep.txt"), "keep");
    writeFile(outside + QStringLiteral("/AGENTS.md"), "the user's own notes");
    const QMap<QString, QByteArray> before = listing(outside);
    // Tries the top folders and, with ".quorvel/remotion", a link one level further down, whose
    // parent is a real folder made in the round before.
    for (const char *planted : {".quorvel", ".quorvel/remotion", ".claude", ".codex"}) {
        SCOPED_TRACE(planted);
        quorvel::testing::resetApplicationLog();
        const QString linked = file(QLatin1String(planted));
        // From the second round on, a real folder from the last preparation may stand here and has
        // to go first, because a link cannot be created over an existing entry.
        FileOps::removeItem(linked, true);
        ASSERT_TRUE(QFile::link(outside, linked));
        ASSERT_TRUE(QFile::link(outside + QStringLiteral("/AGENTS.md"), file(QStringLiteral("AGENTS.md"))));
        // Both agents run, since .claude and .codex are written for different ones, and AGENTS.md
        // is the unwanted file for the first and the canonical file for the second.
        for (const Agent agent : {Agent::claude, Agent::codex}) {
            FeatureFlags::UserSettings::setTerminalModeAgent(agent);
            prepareWorkspace(agent, workspace);
        }
        EXPECT_EQ(listing(outside), before);
        // isDir() is also true for a link to a folder, so the link check is needed to show that a
        // real folder took its place.
        EXPECT_FALSE(QFileInfo(linked).isSymLink());
        EXPECT_TRUE(QFileInfo(linked).isDir());
        EXPECT_EQ(quorvel::testing::fileBytes(file(QStringLiteral(".quorvel/remotion/package.json"))), R"({"name": "template"})");
        EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral(".quorvel/bin/remotion"))));
        // A linked file is not the preparation's to follow or remove.
        EXPECT_TRUE(QFileInfo(file(QStringLiteral("AGENTS.md"))).isSymLink());
        EXPECT_TRUE(log().contains(QStringLiteral("[TerminalModePrologue] Failed to write AGENTS.md: ") + file(QStringLiteral("AGENTS.md"))
                                   + QStringLiteral(" leads outside the workspace")));
        // Removes the link and not the file it points to, so the next round can plant it again.
        QFile::remove(file(QStringLiteral("AGENTS.md")));
    }
}

// The settings file is rewritten whole with every key and number it held, or, when it holds no
// JSON object, left as it is with the failure in the log.
TEST_F(TerminalModePrologueTest, SettingsFilesAreRewrittenWholeOrLeftAlone)
{
    // Each case installs one setting into a prepared file. An empty file counts as an empty
    // object, but blanks, a number or a list do not and have to stay as they are.
    const QString settings = file(QStringLiteral(".claude/settings.json"));
    const struct {
        const char *name;
        QByteArray content;
        // The installer under test, given the workspace folder; both installers write to the same
        // settings file.
        void (*install)(const QString &);
        QString logStart;
        QByteArray kept; // empty: rewritten
    } cases[] = {
        {"an empty file", "", installClaudeFileSuggestion, "[TerminalModePrologue] Installed Claude fileSuggestion whitelist", ""},
        {"only blanks", "  \n", installClaudeFileSuggestion, "[TerminalModePrologue] Failed to install Claude fileSuggestion: ", "  \n"},
        {"a number", "3", installClaudeUserPromptSubmitHook, "[TerminalModePrologue] Failed to install Claude UserPromptSubmit hook: ", "3"},
        {"a list", R"([{"model": "x"}])", installClaudeUserPromptSubmitHook,
         "[TerminalModePrologue] Failed to install Claude UserPromptSubmit hook: ", R"([{"model": "x"}])"},
        {"a 64-bit identifier", R"({"id": 12345678901234567890, "ratio": 0.1})", installClaudeUserPromptSubmitHook,
         "[TerminalModePrologue] Installed Claude UserPromptSubmit manifest hook", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(settings, c.content);
        quorvel::testing::resetApplicationLog();
        c.install(workspace);
        // One line per call, either the success or the failure, so a failed installation cannot
        // also report itself as installed.
        ASSERT_EQ(log().size(), 1);
        EXPECT_TRUE(log().front().startsWith(c.logStart)) << log().front().toStdString();
        const QByteArray written = quorvel::testing::fileBytes(settings);
        if (!c.kept.isEmpty()) {
            EXPECT_EQ(written, c.kept);
            continue;
        }
        // Only rewritten files get here; those with kept content were compared and left above.
        EXPECT_TRUE(QJsonDocument::fromJson(written).isObject()) << written.toStdString();
        if (c.content.contains("id")) {
            // The number is larger than a signed 64-bit integer can hold (9223372036854775807),
            // and a double would round it. Finding all its digits again shows that numbers are
            // carried over as text or at full width.
            EXPECT_TRUE(written.contains("\"id\": 12345678901234567890,")) << written.toStdString();
            // No comma follows 0.1, so it is the last key of the object, and it keeps its short
            // form without extra digits.
            EXPECT_TRUE(written.contains("\"ratio\": 0.1\n")) << written.toStdString();
        }
    }

    // A line added to an empty file goes on a line of its own after the file's (empty) text.
    writeFile(file(QStringLiteral(".gitignore")), "");
    appendLineIfMissing(QStringLiteral(".gitignore"), QStringLiteral(".opencode/"), workspace);
    EXPECT_EQ(quorvel::testing::fileBytes(file(QStringLiteral(".gitignore"))), "\n.opencode/\n");
}

// A stray end marker ahead of the block used to hide it, so each preparation added another.
TEST_F(TerminalModePrologueTest, PreparingTwiceLeavesOneManagedBlockBehindAStrayEndMarker)
{
    const QByteArray end = QByteArray(codexWhitelistEndMarker) + "\n";
    // The file starts with an end marker that has no begin marker before it, followed by a line of
    // the user's.
    writeFile(file(QStringLiteral(".gitignore")), end + "my-renders/\n");
    FeatureFlags::UserSettings::setTerminalModeAgent(Agent::codex);
    prepareWorkspace(Agent::codex, workspace);
    const QByteArray first = quorvel::testing::fileBytes(file(QStringLiteral(".gitignore")));
    prepareWorkspace(Agent::codex, workspace);
    const QByteArray second = quorvel::testing::fileBytes(file(QStringLiteral(".gitignore")));
    // Compared as std::string, so that a failure prints readable text instead of a list of bytes.
    EXPECT_EQ(second.toStdString(), first.toStdString());
    EXPECT_EQ(second.count(codexWhitelistBeginMarker), 1);
    // The stray line is the user's to remove: it stays, and the block is written once after it.
    EXPECT_EQ(second.count(codexWhitelistEndMarker), 2);
    // The user's two lines keep their place at the top; the managed entries and the block are
    // added below them.
    EXPECT_TRUE(second.startsWith(end + "my-renders/\n")) << second.toStdString();
    EXPECT_TRUE(second.endsWith(codexFilePickerWhitelistBlock().toUtf8()));
}

// The resources the build ships: every command of the chat's table as a Claude Code command and
// a Codex skill that give the agent what the chat would send, and the cloud addendum.
TEST_F(TerminalModePrologueTest, TheChatsCommandsAndTheCloudAddendumAreShipped)
{
    // Replaces the fixture's small resources with the ones staged by the build, so this test fails
    // when a shipped file is missing or out of step with the command table.
    quorvel::testing::ScopedEnvironment shipped{"QUORVEL_APP_RESOURCES_DIR", QUORVEL_STAGED_RESOURCES_DIR};
    deployManagedEntries(ManagedEntryTarget::claudeSlashCommands(), workspace);
    deployManagedEntries(ManagedEntryTarget::codexSkills(), workspace);
    const QList<SlashCommandDefinition> &commands = SlashCommandRegistry::visibleCommands();
    // The number is fixed so that a new or dropped command is noticed here; the two log lines
    // checked below contain the same 16.
    ASSERT_EQ(commands.size(), 16);
    for (const SlashCommandDefinition &command : commands) {
        SCOPED_TRACE(command.command.toStdString());
        // Drops the leading slash of the command, so "/clip" gives the file clip.md and the skill
        // folder clip.
        const QString name = command.command.mid(1);
        // The instruction is searched for as one piece with its tags and line breaks, so a
        // reworded or shortened copy in a shipped file does not pass.
        const QByteArray block =
            ("<system_instruction>\n" + command.systemInstruction + "\n</system_instruction>\n").toUtf8();
        // The same command in its two shapes: one Markdown file for Claude Code, and a folder with
        // SKILL.md for Codex.
        for (const QString &entry : {workspace + QStringLiteral("/.claude/commands/") + name + QStringLiteral(".md"),
                                     workspace + QStringLiteral("/.codex/skills/") + name + QStringLiteral("/SKILL.md")}) {
            const QByteArray text = quorvel::testing::fileBytes(entry);
            EXPECT_TRUE(text.contains(generatedFileMarker)) << entry.toStdString();
            EXPECT_TRUE(text.contains(block)) << entry.toStdString();
            EXPECT_TRUE(text.contains(command.blurb.toUtf8())) << entry.toStdString();
        }
    }
    EXPECT_TRUE(log().contains(QStringLiteral("[TerminalModePrologue] Deployed 16 Claude entry/entries to ")
                               + file(QStringLiteral(".claude/commands"))))
        << log().join(u'\n').toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("[TerminalModePrologue] Deployed 16 Codex entry/entries to ")
                               + file(QStringLiteral(".codex/skills"))));

    const QByteArray addendum = quorvel::testing::fileBytes(QStringLiteral(QUORVEL_STAGED_RESOURCES_DIR "/CLAUDE_CLOUD_ADDENDUM.md"));
    // Stops the test on an empty addendum, because the search at the end would then look for two
    // newlines, which the instructions contain anyway.
    ASSERT_FALSE(addendum.isEmpty());
    LaunchEnvironment::ScopedOverride cloud{{QStringLiteral("Quorvel"), QStringLiteral("--run-tests"), QStringLiteral("--cloud-agent")},
                                            std::nullopt};
    FeatureFlags::UserSettings::setTerminalModeEnabled(false);
    StandardDefaults::setString(QStringLiteral("dev.chatAgentBackend"), QStringLiteral("opencode"));
    writeInstructionFiles(workspace, true);
    // The addendum has to appear complete and unchanged, set off by the two newlines that join it
    // to the chat agent's text.
    EXPECT_TRUE(quorvel::testing::fileBytes(file(QStringLiteral("AGENTS.md"))).contains("\n\n" + addendum));
}

// Removes just what lies between a begin marker and the end marker that closes it. Markers without
// a partner are the user's text and stay, as do the lines around them.
TEST(TerminalManagedBlocks, EachEndMarkerClosesTheNearestBeginMarker)
{
    const QString begin = QString::fromLatin1(codexWhitelistBeginMarker);
    const QString end = QString::fromLatin1(codexWhitelistEndMarker);
    const QString block = codexFilePickerWhitelistBlock();
    // In the first case the line break after the block goes with it: "a\n\n", the block and
    // "\nb\n" become "a\n\nb\n", so no second blank line is left. Two blocks in a row are both
    // removed.
    const struct {
        const char *name;
        QString text;
        QString expected;
    } cases[] = {
        {"block between user lines", QStringLiteral("a\n\n") + block + QStringLiteral("\nb\n"), QStringLiteral("a\n\nb\n")},
        {"only a begin marker", QStringLiteral("a\n") + begin + QStringLiteral("\nb\n"), QStringLiteral("a\n") + begin + QStringLiteral("\nb\n")},
        {"a stray begin marker before the block keeps the user line between",
         begin + QStringLiteral("\nkeep-me\n") + block, begin + QStringLiteral("\nkeep-me\n")},
        {"a lone end marker and a lone begin after it stay", end + QStringLiteral("\n") + begin + QStringLiteral("\n"),
         end + QStringLiteral("\n") + begin + QStringLiteral("\n")},
        {"a lone end marker between user lines stays", QStringLiteral("user\n") + end + QStringLiteral("\nmore\n"),
         QStringLiteral("user\n") + end + QStringLiteral("\nmore\n")},
        {"a stray end marker before the block does not hide it",
         QStringLiteral("a\n") + end + QStringLiteral("\nb\n\n") + block + block, QStringLiteral("a\n") + end + QStringLiteral("\nb\n\n")},
        {"an end marker inside a user's line is not a line of ours", QStringLiteral("x ") + end + QStringLiteral("\n"),
         QStringLiteral("x ") + end + QStringLiteral("\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // In the case with the stray begin marker, pairing the end with the first begin would
        // delete "keep-me"; pairing it with the nearest one removes the real block and keeps that
        // line.
        EXPECT_EQ(textWithoutManagedBlock(c.text, begin, end), c.expected);
    }
}

// The text is edited line by line instead of being parsed and written anew, so comments, order and
// unknown keys survive. What changes is the one key in the features table.
TEST(TerminalCodexConfig, CodexHooksSwitchedOnWithEveryOtherLineKept)
{
    // The cases cover a missing table, an existing key, an existing table without the key, a
    // header with blanks and a comment, a key with a longer name, and an empty text.
    const struct {
        const char *name;
        QString text;
        QString expected;
    } cases[] = {
        {"no features table, no final newline", QStringLiteral("model = \"o3\""),
         QStringLiteral("model = \"o3\"\n\n[features]\ncodex_hooks = true\n")},
        {"false becomes true", QStringLiteral("[features]\ncodex_hooks = false\nother = 1\n"),
         QStringLiteral("[features]\ncodex_hooks = true\nother = 1\n")},
        {"inserted before the next table", QStringLiteral("[features]\nother = 1\n[profiles.fast]\nmodel = \"x\"\n"),
         QStringLiteral("[features]\nother = 1\ncodex_hooks = true\n[profiles.fast]\nmodel = \"x\"\n")},
        {"a header with blanks and a comment", QStringLiteral("[ features ] # toggles\ncodex_hooks=false\n"),
         QStringLiteral("[ features ] # toggles\ncodex_hooks = true\n")},
        {"a key that only starts alike stays", QStringLiteral("[features]\ncodex_hooks_extra = 1"),
         QStringLiteral("[features]\ncodex_hooks_extra = 1\ncodex_hooks = true\n")},
        {"empty file", QString(), QStringLiteral("[features]\ncodex_hooks = true\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // For "model = \"o3\"" without a final newline, the line is ended first, then a blank line
        // and the new table follow. With a table after features, the key goes in before that
        // table's header, as it would otherwise belong to [profiles.fast].
        EXPECT_EQ(configWithCodexHooksEnabled(c.text), c.expected);
    }
}

// Turns the help text of a tool into the arguments listed in the agent's instructions. Three parts
// are checked in turn: finding options, inferring their types, and cutting the help text out of a
// script.
TEST(TerminalCLIToolReference, ArgumentsFromHelpTexts)
{
    using Argument = TerminalCLIToolArgument;
    // The spacing decides a lot here: an option without a placeholder needs two blanks before its
    // description, otherwise the line is read as prose and gives no argument.
    const struct {
        const char *name;
        QString help;
        QList<Argument> expected;
    } cases[] = {
        {"option lines", QStringLiteral("  --input <file>  Input FCPXML (required)\n  --dry-run  Only print\n"),
         {{QStringLiteral("input"), QStringLiteral("string"), true, QStringLiteral("Input FCPXML (required)")},
          {QStringLiteral("dry-run"), QStringLiteral("boolean"), false, QStringLiteral("Only print")}}},
        {"required for does not count", QStringLiteral("--out <path> Output file, required for previews"),
         {{QStringLiteral("out"), QStringLiteral("string"), false, QStringLiteral("Output file, required for previews")}}},
        {"always required name", QStringLiteral("--source <clip>"), {{QStringLiteral("source"), QStringLiteral("string"), true, QString()}}},
        {"one blank makes prose", QStringLiteral("--verbose Print more"), {}},
        {"two blanks make an option", QStringLiteral("--verbose  Print more"),
         {{QStringLiteral("verbose"), QStringLiteral("boolean"), false, QStringLiteral("Print more")}}},
        // The expressions' white space is ICU's: a no-break space is white space, and a word
        // goes on through letters beyond ASCII.
        {"two no-break spaces make an option", QStringLiteral("--verbose\u00a0\u00a0Print more"),
         {{QStringLiteral("verbose"), QStringLiteral("boolean"), false, QStringLiteral("Print more")}}},
        {"an option line indented with no-break spaces", QStringLiteral("\u00a0\u00a0--input <file>  In"),
         {{QStringLiteral("input"), QStringLiteral("string"), false, QStringLiteral("In")}}},
        {"required, a no-break space and for does not count", QStringLiteral("--out <path>  required\u00a0for previews"),
         {{QStringLiteral("out"), QStringLiteral("string"), false, QStringLiteral("required\u00a0for previews")}}},
        {"required before a word that only begins with for counts", QStringLiteral("--out <path>  required for\u00e7age"),
         {{QStringLiteral("out"), QStringLiteral("string"), true, QStringLiteral("required for\u00e7age")}}},
        {"continuation lines",
         QStringLiteral("--mode <name>  The mode\n    to use, required\n  ignored two-space line\n    not joined\n"),
         {{QStringLiteral("mode"), QStringLiteral("string"), true, QStringLiteral("The mode to use, required")}}},
        {"usage lines", QStringLiteral("tool.js --input <f> [--limit <n>]\ntool.js --input <f> --limit <n> --all\n"),
         {{QStringLiteral("input"), QStringLiteral("string"), true, QString()},
          {QStringLiteral("limit"), QStringLiteral("number"), false, QString()},
          {QStringLiteral("all"), QStringLiteral("boolean"), false, QString()}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The order counts as well as the content. In the usage case "limit" stands in brackets on
        // the first line and bare on the second; it comes out once, as a number that is not
        // required.
        EXPECT_EQ(parseArguments(c.help), c.expected);
    }

    // The placeholder is stronger than the option's name: "<fps>" makes "rate" a number, while
    // "<rate>" leaves "fps" a string. The name matters for a vague placeholder, where "<value>" is
    // json for "config-json" but a string for "config".
    const struct {
        const char *placeholder;
        const char *option;
        const char *type;
    } types[] = {
        {"<fps>", "rate", "number"},   {"<rate>", "fps", "string"},     {"{...}", "spec", "json"},
        {"<n>", "limit", "number"},    {"<a|b>", "mode", "string"},     {"<value>", "config", "string"},
        {"<value>", "config-json", "json"}, {"<>", "flag", "boolean"},  {"<seconds>", "at", "number"},
    };
    for (const auto &t : types) {
        SCOPED_TRACE(t.placeholder);
        EXPECT_EQ(inferArgumentType(QLatin1String(t.placeholder), QLatin1String(t.option)), QLatin1String(t.type));
    }
    // Without a placeholder the option is a plain switch, even when its name is "json".
    EXPECT_EQ(inferArgumentType(std::nullopt, QStringLiteral("json")), QStringLiteral("boolean"));
    // An escaped backtick and an escaped backslash are resolved, while \n and ${x} stay as
    // written. The text after the closing backtick is left out.
    EXPECT_EQ(backtickLiteral(QStringLiteral("const HELP = `a \\` b\\\\ \\n ${x}` rest"), QStringLiteral("const HELP = `")),
              QStringLiteral("a ` b\\ n ${x}"));
    // A literal that is not closed gives no value instead of the rest of the file.
    EXPECT_EQ(backtickLiteral(QStringLiteral("const HELP = `never closed"), QStringLiteral("const HELP = `")), std::nullopt);
}

// Maps the result of a search to a status. The shell needs no check, so a missing path is no
// problem for it.
TEST(TerminalExecutableResolution, InstallStatusValues)
{
    EXPECT_EQ(installStatus(Agent::shell, std::nullopt), AgentInstallStatus::noCheckNeeded());
    EXPECT_EQ(installStatus(Agent::claude, QStringLiteral("/usr/local/bin/claude")), AgentInstallStatus::installed());
    // An empty path counts as not found, just like no value at all.
    EXPECT_EQ(installStatus(Agent::claude, QString()), AgentInstallStatus::notInstalled(QStringLiteral("claude")));
    EXPECT_EQ(installStatus(Agent::codex, std::nullopt), AgentInstallStatus::notInstalled(QStringLiteral("codex")));
    // The name of the missing tool is part of the comparison, so two agents that are not installed
    // still differ.
    EXPECT_NE(AgentInstallStatus::notInstalled(QStringLiteral("claude")), AgentInstallStatus::notInstalled(QStringLiteral("codex")));
}

// The user's ~/.bashrc (in the test's own home) is what puts the tool on PATH.
TEST(TerminalExecutableResolution, TheLoginShellFindsToolsItsStartupFileAddsAndGivesUpAfterItsLimit)
{
    // The tool lies in a folder that just the start-up file below adds to PATH, so finding it
    // proves that the user's shell was asked.
    quorvel::testing::ScratchDir scratch;
    const QString bin = scratch.filePath(QStringLiteral("tools"));
    writeExecutable(bin + QStringLiteral("/claude"));
    const QString startupFile = QDir::homePath() + QStringLiteral("/.bashrc");
    writeFile(startupFile, "export PATH=\"" + bin.toUtf8() + ":$PATH\"\n");
    // Sets the shell to bash, which reads the .bashrc written above; another login shell on the
    // machine would ignore that file.
    LaunchEnvironment::ScopedOverride launch({QStringLiteral("Quorvel")},
                                             QHash<QString, QString>{{QStringLiteral("SHELL"), QStringLiteral("/bin/bash")}});
    // The background form has to give the same answer as the direct call, so the successful search
    // goes through it and the others call directly.
    EXPECT_EQ(quorvel::testing::runTask(resolveExecutableInBackground(Agent::claude)), bin + QStringLiteral("/claude"));
    EXPECT_EQ(resolveExecutable(Agent::codex), std::nullopt);
    // The shell agent has no executable of its own to look for, so there is no value.
    EXPECT_EQ(resolveExecutable(Agent::shell), std::nullopt);

    // A start-up file that never finishes and ignores SIGTERM, leaving a process that holds the
    // output open: the probe ends at its 10 s, never waiting for the tree to go.
    writeFile(startupFile, "trap '' TERM\nsleep 60 &\nsleep 60\n");
    // A steady clock, because a change of the system time during the probe would distort the
    // measured span.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(resolveExecutable(Agent::claude), std::nullopt);
    // Two seconds above the probe's limit leave room for starting and ending processes, yet stay
    // far below the 60 seconds the start-up file would take.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(12));
    // The file lies in the home folder and not in the scratch folder, so it would slow down any
    // later bash start there if it stayed.
    QFile::remove(startupFile);
}

} // namespace
