#pragma once

#include <QString>
#include <QStringList>

namespace quorvel {

// Every path of one Final Cut chat workspace. The root is standardized lexically (dot
// segments and doubled separators removed, symbolic links kept), and every other path is
// appended to it.
struct QuorvelFinalCutWorkspacePaths {
    explicit QuorvelFinalCutWorkspacePaths(const QString &root);

    QString root;
    QString metadata;                    // workspace.json
    QString assetManifest;               // ASSET_MANIFEST.md
    QString currentLibraryXML;           // fcp/current_library.fcpxml
    QString deprecatedCurrentProjectXML; // fcp/current_project.fcpxml
    QString fcpDirectory;
    QString threadsDirectory;
    QString snapshotsDirectory;
    QString proposalsDirectory;
    QString assetsDirectory;
    QString generatedDirectory;
    QString docsDirectory;
    QString scriptsDirectory;
    QString quorvelDirectory;  // .quorvel
    QString openCodeDirectory; // .opencode

    // The root joined with a workspace-relative path.
    QString join(const QString &relativePath) const;

    // The 16 folders a workspace has, in the order they are created.
    QStringList directoriesToCreate() const;
};

} // namespace quorvel
