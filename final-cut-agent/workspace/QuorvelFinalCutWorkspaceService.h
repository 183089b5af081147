#pragma once

#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceMetadata.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspacePaths.h"
#include "final-cut-agent/workspace/WorkspaceError.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

// One prompt resource and the workspace-relative path that receives its copy.
struct PromptResourceSeed {
    QString resourceName;
    QString relativePath;
};

// A project cut out of a library export, in canonical form.
struct ExtractedProjectXML {
    QString xml;
    std::optional<QString> projectName;
};

// The per-thread snapshot files written for one turn.
struct ThreadSnapshotWriteResult {
    QString librarySnapshotURL;
    std::optional<QString> projectSnapshotURL;
};

// The request fields a workspace bootstrap records as the workspace's host.
struct WorkspaceBootstrapHost {
    std::optional<QString> libraryPath;
    std::optional<QString> eventPath;
    std::optional<QString> eventName;
    std::optional<QString> projectName;
    std::optional<QString> contextKind;
    std::optional<QString> assetScope;
};

struct WorkspaceBootstrapOptions {
    bool reuseExistingMetadata = true;
    bool writeLibraryFile = true;
};

// The operations on a Final Cut chat workspace folder. Stateless: callers serialise the work on
// one workspace (the metadata lock around every read-modify-write of "workspace.json"). Every
// write checks first that its folder still lies inside the workspace. Errors are WorkspaceError,
// the file helpers' FileSystemError and FCPXMLProfileError of the canonical form.
struct QuorvelFinalCutWorkspaceService {
    // ---- Layout and seeding ----
    static void createWorkspaceDirectories(const QuorvelFinalCutWorkspacePaths &paths);
    // The application's "<name>.md" prompt file, or nothing when none exists.
    static std::optional<QString> promptResourceURL(const QString &name);
    static const QList<PromptResourceSeed> &promptResourceSeeds();
    static void removeDeprecatedWorkspaceFiles(const QuorvelFinalCutWorkspacePaths &paths);
    static void writePlaceholderAssetManifestIfMissing(const QuorvelFinalCutWorkspacePaths &paths);
    static QString placeholderAssetManifestText();
    // Like writes, removals first check that the item's folder, links followed, lies inside the
    // workspace: an agent's link must not turn a clean-up into a deletion elsewhere.
    static void removeItemIfExists(const QString &workspaceRoot, const QString &path);
    // The normalised workspace-relative FCPXML path an agent may read or write, or
    // missingExplicitFCPXMLPath / rejectedSharedSnapshotPath. Never touches the disk.
    static QString fcpxmlFileName(const QString &requestedPath);

    // ---- workspace.json ----
    static QuorvelFinalCutWorkspaceMetadata loadMetadata(const QString &workspacePath);
    // The file read and decoded whatever its profile: FileSystemError when it cannot be read,
    // WorkspaceError::invalidMetadata when it cannot be decoded.
    static QuorvelFinalCutWorkspaceMetadata readMetadataFile(const QString &metadataPath);
    // Replaces the file atomically, without a lock file: other processes only read it and see the
    // old file or the new one. Writers in this process hold the workspace's metadata lock.
    static void writeMetadata(const QuorvelFinalCutWorkspaceMetadata &metadata, const QString &metadataPath);
    static QByteArray encodeMetadata(const QuorvelFinalCutWorkspaceMetadata &metadata);
    static QString sha256Hex(const QString &text);

    // ---- Project FCPXML ----
    // Nothing when the scope is "library" or "event" (any case, trimmed).
    static std::optional<ExtractedProjectXML> extractProjectXML(const QString &libraryXML,
                                                                const std::optional<QString> &projectName,
                                                                const std::optional<QString> &eventName,
                                                                const std::optional<QString> &scope);
    static QString projectXML(const QString &libraryXML, const QString &projectName,
                              const std::optional<QString> &eventName);
    static QString readCurrentProjectXML(const QString &workspacePath);
    static QString writeFCPXMLDocument(const QString &workspacePath, const QString &name, const QString &xml);

    // ---- Bootstrap, seeding and per-thread snapshots ----
    // The folder below which every Final Cut workspace lives: "FinalCutWorkspaces" in the
    // application support folder "Quorvel" (under XDG_DATA_HOME, which tests point elsewhere).
    static QString finalCutWorkspacesRoot();
    // A requested workspace path, "~" expanded and standardized. Blank: missingWorkspacePath;
    // "/" or anything not strictly inside workspacesRoot: invalidWorkspacePath with the text as
    // given, so seeding never writes into a home folder or a source tree.
    static QString resolveWorkspaceURL(const std::optional<QString> &path);
    static QString resolveWorkspaceURL(const std::optional<QString> &path, const QString &workspacesRoot);
    // A thread id from a request as a UUID, before it names a folder; anything else is refused
    // as an invalid workspace path.
    static QUuid parseThreadID(const QString &workspacePath, const QString &threadID);
    static void seedWorkspace(const QString &workspacePath);
    static ThreadSnapshotWriteResult writeThreadSnapshots(const QString &workspacePath, const QUuid &threadID,
                                                          const QString &libraryXML,
                                                          const std::optional<QString> &projectXML);
    // Call inside withWorkspaceMetadataLock for the workspace.
    static QuorvelFinalCutWorkspaceMetadata bootstrapWorkspace(const QString &workspacePath, const QString &libraryXML,
                                                               const WorkspaceBootstrapHost &host,
                                                               const WorkspaceBootstrapOptions &options,
                                                               const QDateTime &now = QDateTime::currentDateTimeUtc());
};

} // namespace quorvel
