/*
 * Computes the paths of a workspace once, at construction, as plain strings, and creates nothing
 * on disk. The root is set in the initialiser list because every join in the body reads it. The
 * other members are not recomputed, so changing root later leaves them on the old folder.
 */
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspacePaths.h"

#include "platform/foundation/Paths.h"

namespace quorvel {

QuorvelFinalCutWorkspacePaths::QuorvelFinalCutWorkspacePaths(const QString &rootPath)
    : root(Paths::standardized(rootPath))
{
    metadata = join(QStringLiteral("workspace.json"));
    assetManifest = join(QStringLiteral("ASSET_MANIFEST.md"));
    currentLibraryXML = join(QStringLiteral("fcp/current_library.fcpxml"));
    deprecatedCurrentProjectXML = join(QStringLiteral("fcp/current_project.fcpxml"));
    fcpDirectory = join(QStringLiteral("fcp"));
    threadsDirectory = join(QStringLiteral("fcp/threads"));
    snapshotsDirectory = join(QStringLiteral("fcp/snapshots"));
    proposalsDirectory = join(QStringLiteral("fcp/proposals"));
    assetsDirectory = join(QStringLiteral("assets"));
    generatedDirectory = join(QStringLiteral("generated"));
    docsDirectory = join(QStringLiteral("docs"));
    scriptsDirectory = join(QStringLiteral("scripts"));
    quorvelDirectory = join(QStringLiteral(".quorvel"));
    openCodeDirectory = join(QStringLiteral(".opencode"));
}

QString QuorvelFinalCutWorkspacePaths::join(const QString &relativePath) const
{
    // Avoids a doubled slash: root "/" with "fcp" gives "/fcp", while "/w" gives "/w/fcp". The
    // relative path is appended as it stands, so ".." in it is not resolved.
    if (root == QLatin1String("/"))
        return root + relativePath;
    return root + QLatin1Char('/') + relativePath;
}

QStringList QuorvelFinalCutWorkspacePaths::directoriesToCreate() const
{
    // Parents come before their children, so folders can be made one level at a time in this
    // order. The asset subfolders have no member and are joined here.
    return {root,
            fcpDirectory,
            threadsDirectory,
            snapshotsDirectory,
            proposalsDirectory,
            assetsDirectory,
            join(QStringLiteral("assets/video")),
            join(QStringLiteral("assets/audio")),
            join(QStringLiteral("assets/image")),
            join(QStringLiteral("assets/sticker")),
            join(QStringLiteral("assets/other")),
            generatedDirectory,
            docsDirectory,
            scriptsDirectory,
            quorvelDirectory,
            openCodeDirectory};
}

} // namespace quorvel
