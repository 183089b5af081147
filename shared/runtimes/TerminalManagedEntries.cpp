// The application's slash commands as Claude Code commands and Codex skills in a workspace.
#include "shared/runtimes/TerminalModePrologue.h"

#include "platform/foundation/FileOps.h"
#include "shared/runtimes/TerminalModePrologueSupport.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace quorvel::TerminalModePrologue {

using namespace detail;

namespace {

// A marker file that does not exist may be written; one that exists is ours only when it holds
// the marker (a file that is not UTF-8 text counts as the user's).
bool isManaged(const QString &markerFile)
{
    // QFileInfo::exists follows links, so a link whose target is gone counts as absent and may be
    // replaced.
    if (!FileOps::itemExists(markerFile) || !QFileInfo::exists(markerFile))
        return true;
    try {
        const std::optional<QString> text = readTextFile(markerFile);
        // An empty result means that the file vanished after the test above, which again leaves
        // the place free. The marker may stand anywhere in the text.
        return !text || text->contains(QString::fromUtf8(generatedFileMarker));
    } catch (const std::exception &) {
        return false;
    }
}

// For an entry "export" this gives "<folder>/export.md" for commands and the folder
// "<folder>/export" for skills.
QString destinationOf(const ManagedEntryTarget &target, const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name + (target.entriesAreSkillFolders ? QString() : QStringLiteral(".md"));
}

// Ownership of a skill folder is judged by its SKILL.md alone; a command is a single file and
// carries the marker itself.
QString markerFileOf(const ManagedEntryTarget &target, const QString &destination)
{
    return target.entriesAreSkillFolders ? destination + QStringLiteral("/SKILL.md") : destination;
}

QString countedEntries(qsizetype count)
{
    return QString::number(count) + QLatin1Char(' ');
}

QStringList prefixed(const QStringList &names, const QString &prefix)
{
    QStringList result;
    for (const QString &name : names)
        result.append(prefix + name);
    return result;
}

} // namespace

// The last value, false, makes each entry one ".md" file. The "/" isn't part of any path: it only
// shows users in the log how a command is called. The object is built on the first call and lives
// until the program ends, so the reference can be kept.
const ManagedEntryTarget &ManagedEntryTarget::claudeSlashCommands()
{
    static const ManagedEntryTarget target{QStringLiteral("Claude"), QStringLiteral("ClaudeSlashCommands.bundle"),
                                           {QStringLiteral(".claude"), QStringLiteral("commands")}, QStringLiteral("/"),
                                           false};
    return target;
}

// Here true makes each entry a folder with a SKILL.md, and the log shows its name as "$name".
const ManagedEntryTarget &ManagedEntryTarget::codexSkills()
{
    static const ManagedEntryTarget target{QStringLiteral("Codex"), QStringLiteral("CodexSkills.bundle"),
                                           {QStringLiteral(".codex"), QStringLiteral("skills")}, QStringLiteral("$"), true};
    return target;
}

QString targetDirectory(const ManagedEntryTarget &target, const QString &workspace)
{
    return workspaceRoot(workspace) + QLatin1Char('/') + target.relativePathComponents.join(QLatin1Char('/'));
}

// No result and an empty list mean different things. Without a result deployManagedEntries stops
// before its orphan sweep, so an unreachable bundle never causes installed entries to be removed;
// a bundle folder that exists but is empty would let the sweep remove every managed entry.
std::optional<ShippedEntries> loadShippedEntries(const ManagedEntryTarget &target)
{
    const QString resources = resourcesDirectory();
    if (resources.isEmpty()) {
        log(QStringLiteral("Could not locate app bundle Resources directory — skipping ") + target.agentLabel
            + QStringLiteral(" slash-command operation"));
        return std::nullopt;
    }
    ShippedEntries shipped;
    shipped.bundleFolder = resources + QLatin1Char('/') + target.bundleName;
    if (!isFolder(shipped.bundleFolder)) {
        log(target.bundleName + QStringLiteral(" Resources directory not found at ") + shipped.bundleFolder
            + QStringLiteral(" — skipping ") + target.agentLabel + QStringLiteral(" slash-command operation"));
        return std::nullopt;
    }
    QStringList names = QDir(shipped.bundleFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Sorting by plain character values keeps the order of deployment and log lines the same in
    // every locale.
    std::sort(names.begin(), names.end());
    for (const QString &name : std::as_const(names)) {
        const QString source = shipped.bundleFolder + QLatin1Char('/') + name;
        if (!target.entriesAreSkillFolders) {
            // "export.md" becomes the entry "export"; anything without that ending is passed over
            // silently, while a skill folder without SKILL.md is logged below.
            if (name.endsWith(QStringLiteral(".md")))
                shipped.entries.append({name.chopped(3), source});
            continue;
        }
        if (!isFolder(source))
            continue;
        if (QFileInfo::exists(source + QStringLiteral("/SKILL.md")))
            shipped.entries.append({name, source});
        else
            log(QStringLiteral("Bundled ") + target.agentLabel + QStringLiteral(" skill ") + name
                + QStringLiteral(" is missing SKILL.md — skipping"));
    }
    return shipped;
}

// Finds entries by looking at the disk and not at the bundle, so it also sees those that an
// earlier deployment left behind. A folder that doesn't exist simply yields an empty list.
QList<QPair<QString, QString>> listManagedEntries(const ManagedEntryTarget &target, const QString &workspace)
{
    QList<QPair<QString, QString>> managed;
    const QString folder = targetDirectory(target, workspace);
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                     QDir::Unsorted);
    for (const QString &name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        if (!target.entriesAreSkillFolders) {
            if (name.endsWith(QStringLiteral(".md")) && isManaged(path))
                managed.append({name.chopped(3), path});
            continue;
        }
        const QString skill = path + QStringLiteral("/SKILL.md");
        // The existence test must stand before isManaged, which answers true for a missing file:
        // without it, a user's folder that has no SKILL.md would be listed as managed and then
        // removed.
        if (isFolder(path) && QFileInfo::exists(skill) && isManaged(skill))
            managed.append({name, path});
    }
    return managed;
}

// Copies the shipped entries first and sweeps orphans afterwards. With a and b shipped, b written
// by the user and a managed c left in the folder, a is replaced, b is skipped with a warning and c
// is removed.
void deployManagedEntries(const ManagedEntryTarget &target, const QString &workspace)
{
    const std::optional<ShippedEntries> shipped = loadShippedEntries(target);
    if (!shipped)
        return;
    const QString folder = targetDirectory(target, workspace);
    try {
        makeFolderInside(workspace, target.relativePathComponents.join(QLatin1Char('/')));
    } catch (const std::exception &error) {
        log(QStringLiteral("Failed to create ") + folder + QStringLiteral(": ") + describe(error));
        return;
    }
    QStringList shippedNames;
    QStringList skipped;
    qsizetype deployed = 0;
    for (const SlashCommandBundledEntry &entry : shipped->entries) {
        // The name is noted before anything can skip or fail, so the sweep below never takes a
        // shipped entry for an orphan just because it couldn't be deployed this time.
        shippedNames.append(entry.name);
        const QString destination = destinationOf(target, folder, entry.name);
        if (!isManaged(markerFileOf(target, destination))) {
            skipped.append(entry.name);
            continue;
        }
        try {
            // The old entry goes as a whole before the copy, so files that a skill folder no
            // longer ships don't linger. Each entry has its own try block, and a failure doesn't
            // stop the others.
            if (FileOps::itemExists(destination))
                removeItem(destination);
            copyItem(entry.sourceEntry, destination);
            ++deployed;
        } catch (const std::exception &error) {
            log(QStringLiteral("Failed to deploy ") + target.agentLabel + QStringLiteral(" entry ") + entry.name
                + QStringLiteral(": ") + describe(error));
        }
    }
    qsizetype orphans = 0;
    // The folder is listed again after the copies. Only entries with the marker appear, so a
    // user's own commands are never candidates for removal.
    for (const auto &[name, path] : listManagedEntries(target, workspace)) {
        if (shippedNames.contains(name))
            continue;
        try {
            removeItem(path);
            ++orphans;
        } catch (const std::exception &error) {
            log(QStringLiteral("Failed to remove orphaned managed ") + target.agentLabel + QStringLiteral(" entry ") + name
                + QStringLiteral(": ") + describe(error));
        }
    }
    log(QStringLiteral("Deployed ") + countedEntries(deployed) + target.agentLabel + QStringLiteral(" entry/entries to ")
        + folder);
    if (orphans > 0)
        log(QStringLiteral("Removed ") + countedEntries(orphans) + QStringLiteral("orphaned managed ") + target.agentLabel
            + QStringLiteral(" entry/entries no longer shipped by this app version"));
    if (!skipped.isEmpty())
        log(QStringLiteral("WARNING: Skipped overwriting user-authored ") + target.agentLabel + QStringLiteral(" entry/entries in ")
            + folder + QStringLiteral(": ") + skipped.join(QStringLiteral(", ")) + QStringLiteral(". The in-app ")
            + prefixed(skipped, target.invocationPrefix).join(QStringLiteral(", ")) + QStringLiteral(" command(s) will not be available in ")
            + target.agentLabel + QStringLiteral(" terminal mode until these are removed."));
}

// Used when a workspace is prepared for an agent that doesn't use these entries. Files without the
// marker stay, and so does the folder itself.
void removeManagedEntries(const ManagedEntryTarget &target, const QString &workspace)
{
    const QList<QPair<QString, QString>> managed = listManagedEntries(target, workspace);
    if (managed.isEmpty())
        return;
    qsizetype removed = 0;
    for (const auto &[name, path] : managed) {
        try {
            // Called for its check alone: it throws when the path leads outside the workspace, and
            // the removal below is then not reached.
            itemInside(workspace, QDir(workspaceRoot(workspace)).relativeFilePath(path));
            removeItem(path);
            ++removed;
        } catch (const std::exception &error) {
            log(QStringLiteral("Failed to remove managed ") + target.agentLabel + QStringLiteral(" entry ") + name
                + QStringLiteral(": ") + describe(error));
        }
    }
    // The number covers successful removals only, so a run in which all of them fail logs just the
    // failures.
    if (removed > 0)
        log(QStringLiteral("Removed ") + countedEntries(removed) + QStringLiteral("managed ") + target.agentLabel
            + QStringLiteral(" entry/entries from ") + targetDirectory(target, workspace));
}

} // namespace quorvel::TerminalModePrologue
