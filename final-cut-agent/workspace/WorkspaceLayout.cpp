/*
 * Holds the fixed layout of a workspace: its folders, the prompts seeded into it, the outdated
 * files cleared from it and the placeholder manifest. It also decides which FCPXML paths a request
 * may name. seedWorkspace combines promptResourceSeeds with promptResourceURL, and
 * bootstrapWorkspace calls the folder, cleanup and manifest steps. Deletions go through
 * removeItemIfExists, which checks the location first.
 */
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"

#include "final-cut-agent/workspace/WorkspaceFiles.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/TextUtilities.h"

#include <QDir>

namespace quorvel {

namespace {

// Kept in lower case because fcpxmlFileName compares a lowercased path with them.
const QStringList &sharedFCPXMLNames()
{
    static const QStringList names = {
        QStringLiteral("fcp/current_project.fcpxml"),
        QStringLiteral("current_project.fcpxml"),
        QStringLiteral("fcp/current_library.fcpxml"),
        QStringLiteral("current_library.fcpxml"),
    };
    return names;
}

} // namespace

void QuorvelFinalCutWorkspaceService::createWorkspaceDirectories(const QuorvelFinalCutWorkspacePaths &paths)
{
    for (const QString &folder : paths.directoriesToCreate())
        WorkspaceFiles::createDirectories(folder);
}

// Takes a name without extension: "FCPXML_SPEC" is looked up as "FCPXML_SPEC.md". The first
// candidate that exists wins, and nullopt means that none does, which seedWorkspace turns into an
// error.
std::optional<QString> QuorvelFinalCutWorkspaceService::promptResourceURL(const QString &name)
{
    const QString fileName = name + QStringLiteral(".md");
    QStringList candidates;
    // The running bundle's own resources first, then the folder the background agent names
    // for its children.
    if (const QString contents = PlatformPaths::bundleContentsDirectory(); !contents.isEmpty())
        candidates << contents + QStringLiteral("/Resources/") + fileName;
    if (const QString overridden = PlatformPaths::appResourcesDirectoryOverride(); !overridden.isEmpty())
        candidates << QDir(overridden).filePath(fileName);
    for (const QString &candidate : std::as_const(candidates)) {
        if (FileOps::itemExists(candidate))
            return candidate;
    }
    return std::nullopt;
}

// Each entry pairs a resource name with its destination relative to the workspace root. An entry
// added here is also required: seedWorkspace throws when its resource cannot be found. Subfolders
// such as ".quorvel" are created during the write.
const QList<PromptResourceSeed> &QuorvelFinalCutWorkspaceService::promptResourceSeeds()
{
    static const QList<PromptResourceSeed> seeds = {
        {QStringLiteral("FCPXML_SPEC"), QStringLiteral("FCPXML_SPEC.md")},
        {QStringLiteral("CLAUDE_FINAL_CUT"), QStringLiteral("CLAUDE.md")},
        {QStringLiteral("TERMINAL_MODE_CLAUDE_FINAL_CUT"), QStringLiteral(".quorvel/TERMINAL_MODE_CLAUDE.md")},
        {QStringLiteral("TERMINAL_MODE_CODEX_FINAL_CUT"), QStringLiteral(".quorvel/TERMINAL_MODE_CODEX.md")},
    };
    return seeds;
}

// Runs on each bootstrap, reused metadata or not, so a file still in use must not be listed.
// "fcp/current_library.fcpxml" is absent because it is the authoritative document.
void QuorvelFinalCutWorkspaceService::removeDeprecatedWorkspaceFiles(const QuorvelFinalCutWorkspacePaths &paths)
{
    const QStringList deprecated = {
        paths.join(QStringLiteral("raw_source.fcpxml")),
        paths.join(QStringLiteral("current_project.fcpxml")),
        paths.join(QStringLiteral("candidate_spec.fcpxml")),
        paths.join(QStringLiteral("current_spec.fcpxml")),
        paths.join(QStringLiteral("fcp/source.fcpxml")),
        paths.deprecatedCurrentProjectXML,
    };
    for (const QString &path : deprecated)
        removeItemIfExists(paths.root, path);
}

QString QuorvelFinalCutWorkspaceService::placeholderAssetManifestText()
{
    return QStringLiteral("# ASSET_MANIFEST\n\nScope: event\n\nNo Final Cut assets have been preprocessed yet.");
}

void QuorvelFinalCutWorkspaceService::writePlaceholderAssetManifestIfMissing(const QuorvelFinalCutWorkspacePaths &paths)
{
    // An existing manifest is kept whatever it contains, so a repeated bootstrap does not replace
    // real content with the placeholder.
    if (FileOps::itemExists(paths.assetManifest))
        return;
    WorkspaceFiles::writeInsideWorkspace(paths.root, paths.assetManifest, placeholderAssetManifestText().toUtf8());
}

void QuorvelFinalCutWorkspaceService::removeItemIfExists(const QString &workspaceRoot, const QString &path)
{
    if (!FileOps::itemExists(path))
        return;
    // If a parent folder is a link leading out of the workspace, the removal would hit a file
    // elsewhere, so this check must precede it.
    WorkspaceFiles::requireInsideWorkspace(workspaceRoot, path);
    FileOps::removeItem(path);
}

// Cleans a requested path and returns it relative to the workspace, or throws. "
// ./fcp//snapshots/A.fcpxml " becomes "fcp/snapshots/A.fcpxml". Nothing here looks at the disk, so
// the file may not exist.
QString QuorvelFinalCutWorkspaceService::fcpxmlFileName(const QString &requestedPath)
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(requestedPath);
    if (trimmed.isEmpty())
        throw WorkspaceError::missingExplicitFCPXMLPath();
    // Refuses two dots anywhere, even inside a name such as "a..b.fcpxml", so the folder prefixes
    // tested below cannot be left again by a later piece.
    if (trimmed.contains(QStringLiteral("..")))
        throw WorkspaceError::rejectedSharedSnapshotPath(trimmed);
    // Dropping empty pieces also removes a leading slash, so "/fcp/threads/x.fcpxml" is read as
    // relative to the workspace.
    QStringList pieces = trimmed.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    pieces.removeAll(QStringLiteral("."));
    // Inputs such as "/" or "./." have nothing left at this point and count as no path given.
    if (pieces.isEmpty())
        throw WorkspaceError::missingExplicitFCPXMLPath();
    const QString normalised = pieces.join(QLatin1Char('/'));
    const QString lower = normalised.toLower();
    if (sharedFCPXMLNames().contains(lower))
        throw WorkspaceError::rejectedSharedSnapshotPath(normalised);
    // Both the extension and one of the three folders are required, so "fcp/snapshots/a.xml" is
    // refused. The test ignores case, but the path is returned in the case it was given.
    if (lower.endsWith(QStringLiteral(".fcpxml"))
        && (lower.startsWith(QStringLiteral("fcp/snapshots/")) || lower.startsWith(QStringLiteral("fcp/proposals/"))
            || lower.startsWith(QStringLiteral("fcp/threads/")))) {
        return normalised;
    }
    throw WorkspaceError::rejectedSharedSnapshotPath(normalised);
}

} // namespace quorvel
