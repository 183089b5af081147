/*
 * Prepares a workspace for the agent about to run in it, and holds the file helpers that the steps
 * share. prepareWorkspace standardizes the path and hands it to one of three sequences, whose
 * order matters because some steps replace files or folders that others fill. The helpers turn
 * file system errors into StepError; most steps here catch failures and log them, so the sequence
 * goes on. Log lines pass through one function, which a per-thread counter can silence.
 */
#include "shared/runtimes/TerminalModePrologue.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/BundledRuntimePaths.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/process/LoggingService.h"
#include "shared/runtimes/RemotionWorkspace.h"
#include "shared/runtimes/TerminalModePrologueSupport.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace quorvel::TerminalModePrologue {

namespace detail {

// The two known types are tried first because their description() is the text meant for the log;
// any other exception gives its what(), read as UTF-8.
QString describe(const std::exception &error)
{
    if (const auto *fileError = dynamic_cast<const FileSystemError *>(&error))
        return fileError->description();
    if (const auto *pathError = dynamic_cast<const BundledRuntimePaths::PathError *>(&error))
        return pathError->description();
    return QString::fromUtf8(error.what());
}

QString workspaceRoot(const QString &workspace)
{
    return Paths::standardized(workspace);
}

// Builds the path and refuses it when it isn't inside the root, so callers can pass relative names
// on to writes and removals. It creates nothing, and the item need not exist.
QString itemInside(const QString &workspace, const QString &relative)
{
    const QString root = workspaceRoot(workspace);
    const QString item = root + QLatin1Char('/') + relative;
    if (!Paths::isInside(item, root))
        throw StepError(item + QStringLiteral(" leads outside the workspace"));
    return item;
}

QString makeFolderInside(const QString &workspace, const QString &relative)
{
    return FileOps::makeFolderInside(workspaceRoot(workspace), relative);
}

// Nothing means that the file isn't there; a file that exists but can't be read, or isn't UTF-8,
// throws. Callers rely on the difference: a missing file is free to write, an unreadable one is
// treated as the user's.
std::optional<QString> readTextFile(const QString &path)
{
    if (!FileOps::itemExists(path))
        return std::nullopt;
    QByteArray bytes;
    try {
        bytes = BoundedFile::read(path, 8 * BoundedFile::mebibyte);
    } catch (const FileSystemError &error) {
        throw StepError(error.description());
    }
    // Strict decoding refuses bad bytes. A lenient one would put replacement characters in their
    // place, and a text written back would then differ from the file.
    std::optional<QString> text = Text::strictUtf8(bytes);
    if (!text)
        throw StepError(path + QStringLiteral(" is not UTF-8 text"));
    return text;
}

void writeFileAtomically(const QString &path, const QByteArray &bytes, std::optional<unsigned> mode)
{
    try {
        // Without a mode the choice of permissions is left to AtomicFile.
        if (mode)
            AtomicFile::write(path, bytes, static_cast<mode_t>(*mode));
        else
            AtomicFile::write(path, bytes);
    } catch (const FileSystemError &error) {
        throw StepError(error.description());
    }
}

void removeItem(const QString &path)
{
    try {
        FileOps::removeItem(path);
    } catch (const FileSystemError &error) {
        throw StepError(error.description());
    }
}

void copyItem(const QString &source, const QString &destination)
{
    try {
        FileOps::copyItem(source, destination);
    } catch (const FileSystemError &error) {
        throw StepError(error.description());
    }
}

bool isFolder(const QString &path)
{
    return QFileInfo(path).isDir();
}

bool exists(const QString &path)
{
    return QFileInfo::exists(path);
}

std::optional<QString> resourceFile(const QString &name, const QString &extension)
{
    const QString resources = resourcesDirectory();
    if (resources.isEmpty())
        return std::nullopt;
    const QString fileName = name + QLatin1Char('.') + extension;
    // For "CLAUDE" and "md" this tries <resources>/Resources/CLAUDE.md, then
    // <resources>/CLAUDE.md. A folder of that name doesn't count.
    for (const QString &candidate : {resources + QStringLiteral("/Resources/") + fileName, resources + QLatin1Char('/') + fileName})
        if (QFileInfo(candidate).isFile())
            return candidate;
    return std::nullopt;
}

} // namespace detail

using namespace detail;

namespace {

const QString codexWhitelistBegin = QString::fromLatin1(codexWhitelistBeginMarker);
const QString codexWhitelistEnd = QString::fromLatin1(codexWhitelistEndMarker);

QString remotionTemplate()
{
    return BundledRuntimePaths::remotionTemplateDirectory();
}

// The folder that holds node and npm: the managed or shipped Node.js executable's folder.
QString nodeFolder()
{
    return QFileInfo(BundledRuntimePaths::nodeExecutableURL()).path();
}

// Replaces the target with the bundled file on every run, so edits made in the workspace copy
// don't survive. The resource is looked up first: when it is missing, the existing file stays
// untouched.
void seedSettings(const QString &workspace, const QString &resourceName, const QString &fileName, const QString &copiedText,
                  const QString &failureText)
{
    const std::optional<QString> resource = jsonResourceURL(resourceName);
    if (!resource) {
        log(QStringLiteral("Bundled ") + resourceName + QStringLiteral(".json missing — skipping ") + fileName
            + QStringLiteral(" seed"));
        return;
    }
    try {
        makeFolderInside(workspace, QStringLiteral(".claude"));
        const QString target = itemInside(workspace, QStringLiteral(".claude/") + fileName);
        if (FileOps::itemExists(target))
            removeItem(target);
        copyItem(*resource, target);
        log(copiedText);
    } catch (const std::exception &error) {
        log(failureText + describe(error));
    }
}

// The Remotion steps shared by the claude and codex sequences.
void prepareRemotion(const QString &workspace)
{
    // The template and Node.js lookups are handed over as functions, not as results, so they
    // aren't evaluated here, where an exception would leave the whole sequence.
    RemotionWorkspace::deployRemotionWorkspace(workspace, remotionTemplate, log);
    const bool runningTests = LaunchEnvironment::arguments().contains(QStringLiteral("--run-tests"));
    RemotionWorkspace::hydrateRemotionWorkspaceIfNeeded(workspace, runningTests, nodeFolder, log, std::chrono::seconds(180));
    RemotionWorkspace::deployRemotionWrapperScript(workspace, log);
}

// The two seeds replace .claude/settings.json and .claude/settings.local.json as a whole, so a
// step that edits either file has to come after them.
void prepareForClaude(const QString &workspace)
{
    deployCLITools(workspace);
    deployBundledSkills(workspace);
    prepareRemotion(workspace);
    deployAssetManifestHookScript(workspace);
    ensureGitMarker(workspace);
    seedClaudeSettings(workspace);
    seedClaudeLocalSettings(workspace);
    // The whitelist block is for codex only: this sequence and the shell's take it out, and the
    // codex sequence puts it in.
    removeManagedBlock(QStringLiteral(".gitignore"), codexWhitelistBegin, codexWhitelistEnd, workspace);
    writeInstructionFiles(workspace, true);
    installClaudeUserPromptSubmitHook(workspace);
    deployFileSuggestionScript(workspace);
    installClaudeFileSuggestion(workspace);
    deployManagedEntries(ManagedEntryTarget::claudeSlashCommands(), workspace);
    ensureIgnoreEntries({QStringLiteral(".claudeignore"), QStringLiteral(".gitignore")}, workspace);
    syncNativeSkillMirror(Agent::claude, workspace);
}

// Claude's slash commands are removed here, so switching agents leaves no managed ones behind;
// commands written by the user stay.
void prepareForCodex(const QString &workspace)
{
    deployCLITools(workspace);
    deployBundledSkills(workspace);
    prepareRemotion(workspace);
    deployAssetManifestHookScript(workspace);
    writeInstructionFiles(workspace, true);
    installCodexUserPromptSubmitHook(workspace);
    removeManagedEntries(ManagedEntryTarget::claudeSlashCommands(), workspace);
    ensureIgnoreEntries({QStringLiteral(".gitignore")}, workspace);
    upsertCodexFilePickerWhitelist(workspace);
    syncNativeSkillMirror(Agent::codex, workspace);
    // After the mirror step, which replaces .codex/skills as a whole.
    deployManagedEntries(ManagedEntryTarget::codexSkills(), workspace);
}

// The shell gets no tools, skills or hooks deployed; apart from the instruction file, this
// sequence mainly clears what the other agents' preparation left.
void prepareForShell(const QString &workspace)
{
    removeManagedBlock(QStringLiteral(".gitignore"), codexWhitelistBegin, codexWhitelistEnd, workspace);
    removeManagedEntries(ManagedEntryTarget::claudeSlashCommands(), workspace);
    writeInstructionFiles(workspace, true);
    removeClaudeIgnore(workspace);
    syncNativeSkillMirror(Agent::shell, workspace);
}

// The UnloggedScope objects alive on this thread.
thread_local int unloggedScopes = 0;

} // namespace

detail::UnloggedScope::UnloggedScope()
{
    // A counter and not a flag, so scopes can nest: with two alive it is 2, and logging resumes
    // only when the outer one ends too. Each thread has its own, so one thread's scope doesn't
    // hide another's messages.
    ++unloggedScopes;
}

detail::UnloggedScope::~UnloggedScope()
{
    --unloggedScopes;
}

// Messages sent while a scope is alive are dropped, not kept for later.
void log(const QString &message)
{
    if (unloggedScopes > 0)
        return;
    LoggingService::log(QStringList{QStringLiteral("[TerminalModePrologue] ") + message}, QStringLiteral(" "),
                        QStringLiteral("TerminalModePrologue"));
}

QString resourcesDirectory()
{
    return PlatformPaths::bundleResourcesDirectory();
}

void prepareWorkspace(Agent agent, const QString &workspaceFolder)
{
    // Standardized once here, so the log line and all the steps use the same path.
    const QString workspace = workspaceRoot(workspaceFolder);
    log(QStringLiteral("Preparing workspace for ") + FeatureFlags::UserSettings::displayName(agent) + QStringLiteral(" at ")
        + workspace);
    switch (agent) {
    case Agent::claude:
        prepareForClaude(workspace);
        return;
    case Agent::codex:
        prepareForCodex(workspace);
        return;
    case Agent::shell:
        prepareForShell(workspace);
        return;
    }
}

void seedClaudeSettings(const QString &workspace)
{
    seedSettings(workspace, QStringLiteral("ClaudeCodeDefaultSettings"), QStringLiteral("settings.json"),
                 QStringLiteral("Copied bundled Claude settings to workspace"),
                 QStringLiteral("Failed to copy Claude settings: "));
}

void seedClaudeLocalSettings(const QString &workspace)
{
    seedSettings(workspace, QStringLiteral("ClaudeCodeDefaultSettingsLocal"), QStringLiteral("settings.local.json"),
                 QStringLiteral("Copied bundled Claude local settings to workspace"),
                 QStringLiteral("Failed to copy Claude local settings: "));
}

// Reads the profile from the workspace's own file on each call, so a change takes effect at the
// next preparation. A missing or unreadable file, malformed JSON or a "workspaceProfile" that
// isn't text all give false, which selects the ordinary templates.
bool isFinalCutWorkspace(const QString &workspace)
{
    QByteArray bytes;
    try {
        bytes = BoundedFile::read(workspaceRoot(workspace) + QStringLiteral("/workspace.json"), 8 * BoundedFile::mebibyte);
    } catch (const FileSystemError &) {
        return false;
    }
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    // object() on a document that holds no object gives an empty one, so the lookup is harmless
    // even before isObject() is tested.
    const QJsonValue profile = document.object().value(QStringLiteral("workspaceProfile"));
    return document.isObject() && profile.isString() && profile.toString() == QLatin1String("final_cut");
}

std::optional<QString> jsonResourceURL(const QString &name)
{
    return resourceFile(name, QStringLiteral("json"));
}

} // namespace quorvel::TerminalModePrologue
