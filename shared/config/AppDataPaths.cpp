/*
 * Builds the data folders' paths from fixed names and the project's UUID text, creating them level
 * by level through madeFolder(). The creating functions mostly start at
 * applicationSupportDirectory(), which chooses the root anew on each call, so asking for a path
 * can write to the disk and can throw. The overloads that take a root only join texts, and
 * workspaceLocation() only probes. ensureWorkspaceUserLink() ties a workspace to the shared folder
 * and allows for other processes doing the same at that moment.
 */
#include "shared/config/AppDataPaths.h"

#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/ProcessRole.h"
#include "platform/foundation/UuidText.h"

#include <QFileInfo>

#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::AppDataPaths {

namespace {

const QString kDataRootName = QStringLiteral("Quorvel");
const QStringList kAssetKindFolders = {QStringLiteral("video"), QStringLiteral("audio"), QStringLiteral("image"),
                                       QStringLiteral("sticker"), QStringLiteral("other")};

// stat() follows links, so a link to a folder counts as a folder, while a dangling link or an
// unreachable path gives false.
bool isFolder(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

QString madeFolder(const QString &parent, const QString &name)
{
    const QString path = Paths::joined(parent, name);
    FileOps::makeFolders(path);
    return path;
}

// Errors of either step pass through; applicationSupportDirectory() depends on that to move on to
// its second choice.
QString madeRoot(const QString &systemFolder)
{
    FileOps::makeFolders(systemFolder);
    return madeFolder(systemFolder, kDataRootName);
}

// Runs on each call, so a kind folder deleted in the meantime comes back. Returns its argument so
// that callers can wrap their result in it.
QString withKindFolders(const QString &folder)
{
    for (const QString &kind : kAssetKindFolders)
        madeFolder(folder, kind);
    return folder;
}

// Compares path texts, not files: target must already be standardized, as resolve() does that for
// the link's side only. Something that is not a link gives false.
bool linkPointsAt(const QString &link, const QString &target)
{
    const auto destination = FileOps::linkTarget(link);
    return destination && resolve(*destination, link) == target;
}

// lstat() looks at the entry itself, so even a dangling link counts as something here, unlike in
// isFolder().
bool somethingAt(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace

namespace {

// Serves both the constructor, for what(), and description(), which keeps the two texts equal.
QString userPathDescription(const QString &userPath)
{
    return QStringLiteral("Workspace user path already exists and is not a symlink: ") + userPath
        + QStringLiteral(". Move it aside before Quorvel links the shared user directory.");
}

} // namespace

// The description is also what(), so errorText() reads it like any other error of the system.
AppDataPathsError::AppDataPathsError(QString userPath)
    : QuorvelError(userPathDescription(userPath).toStdString())
    , m_userPath(std::move(userPath))
{
}

QString AppDataPathsError::description() const
{
    return userPathDescription(m_userPath);
}

// Since the choice is not remembered, projects can end up under either root over time;
// workspaceLocation() therefore looks under both.
QString applicationSupportDirectory()
{
    try {
        return madeRoot(PlatformPaths::applicationSupportDirectory());
    } catch (const FileSystemError &error) {
        LogSink::info(QStringLiteral("AppDataPathsService"),
                      QStringLiteral("[AppDataPaths] Application Support directory unavailable: ") + error.description());
    }
    return madeRoot(PlatformPaths::moviesDirectory());
}

QStringList applicationSupportCandidates()
{
    QStringList candidates;
    for (const QString &folder : {PlatformPaths::applicationSupportDirectory(), PlatformPaths::moviesDirectory()}) {
        if (folder.isEmpty())
            continue;
        const QString candidate = Paths::joined(folder, kDataRootName);
        // Equal system folders give one entry, so the list holds at most two roots and may be
        // empty.
        if (!candidates.contains(candidate))
            candidates.append(candidate);
    }
    return candidates;
}

QString workspaceDirectory(const QUuid &projectID)
{
    const QString workspaces = madeFolder(applicationSupportDirectory(), QStringLiteral("Workspaces"));
    return madeFolder(workspaces, uuidText(projectID));
}

// Has to give the same path as the creating overload, because workspaceLocation() uses it to find
// the folders made there.
QString workspaceDirectory(const QUuid &projectID, const QString &root)
{
    return Paths::joined(Paths::joined(root, QStringLiteral("Workspaces")), uuidText(projectID));
}

QString workspaceLocation(const QUuid &projectID)
{
    const QStringList roots = applicationSupportCandidates();
    // All roots are searched for the workspace before a root is accepted for merely existing. A
    // project that lies only under Movies is thus found even when the Application Support root
    // exists too; with a single loop it would seem to be missing.
    for (const QString &root : roots) {
        const QString workspace = workspaceDirectory(projectID, root);
        if (isFolder(workspace))
            return workspace;
    }
    // The project has no folder yet: the answer is where it would be, under the first root present
    // on the disk.
    for (const QString &root : roots) {
        if (isFolder(root))
            return workspaceDirectory(projectID, root);
    }
    return workspaceDirectory(projectID, PlatformPaths::quorvelSupportDirectory());
}

QString projectsDirectory(const QString &projectIdentifier)
{
    const QString projects = madeFolder(applicationSupportDirectory(), QStringLiteral("Projects"));
    return madeFolder(projects, projectIdentifier);
}

QString assetsDirectory(const QUuid &projectID)
{
    return withKindFolders(madeFolder(workspaceDirectory(projectID), QStringLiteral("assets")));
}

QString deletedAssetsDirectory(const QUuid &projectID)
{
    return withKindFolders(madeFolder(workspaceDirectory(projectID), QStringLiteral(".deletedAssets")));
}

QString assetStagingDirectory(const QUuid &projectID)
{
    return madeFolder(workspaceDirectory(projectID), QStringLiteral(".asset-staging"));
}

QString sharedUserDirectory()
{
    // The background agent links the Final Cut workspaces to the same folder, but has no
    // Movies fallback: it takes the Application Support root or fails.
    if (processRole() == ProcessRole::backgroundAgent)
        return madeFolder(PlatformPaths::quorvelSupportDirectory(), QStringLiteral("User"));
    return madeFolder(applicationSupportDirectory(), QStringLiteral("User"));
}

QString internalAssetsDirectory(const QUuid &projectID)
{
    const QString folder = internalAssetsDirectory(projectID, PlatformPaths::quorvelSupportDirectory());
    FileOps::makeFolders(folder);
    return folder;
}

QString internalAssetsDirectory(const QUuid &projectID, const QString &root)
{
    return Paths::joined(Paths::joined(root, QStringLiteral("InternalAssets")), uuidText(projectID));
}

QString captionOverlaysDirectory(const QUuid &projectID)
{
    return madeFolder(internalAssetsDirectory(projectID), QStringLiteral("CaptionOverlays"));
}

void ensureWorkspaceUserLink(const QString &workspaceDirectory)
{
    const QString link = Paths::joined(workspaceDirectory, QStringLiteral("user"));
    // Creates the shared folder, so the link made below has something to point at.
    const QString shared = sharedUserDirectory();
    const QString target = Paths::standardized(shared);
    const QByteArray encodedLink = QFile::encodeName(link);

    if (const auto destination = FileOps::linkTarget(link)) {
        // A relative link is fine if it leads to the same place: "../../User" in
        // ROOT/Workspaces/<ID>/user resolves to ROOT/User and is kept.
        if (resolve(*destination, link) == target)
            return;
        // unlink() removes the link alone and leaves the folder it points to untouched.
        if (::unlink(encodedLink.constData()) != 0)
            throw FileSystemError::fromErrno(link, QStringLiteral("remove link"));
    } else if (somethingAt(link) && !FileOps::linkTarget(link)) {
        // Read again: a link that another thread made after the first look is no obstacle.
        throw AppDataPathsError(link);
    }

    if (::symlink(QFile::encodeName(shared).constData(), encodedLink.constData()) == 0)
        return;
    // Captured before linkPointsAt(), whose own system calls could overwrite errno and so change
    // the reported cause.
    const FileSystemError creationError = FileSystemError::fromErrno(link, QStringLiteral("create link"));
    // Another process or thread may have made the same link between the probe and now.
    if (linkPointsAt(link, target))
        return;
    throw creationError;
}

// An absolute path ignores relativeTo. Otherwise the last component of relativeTo is dropped
// first: "../User" against "/a/b/user" starts from "/a/b" and gives "/a/User".
QString resolve(const QString &path, const QString &relativeTo)
{
    if (path.startsWith(u'/'))
        return Paths::standardized(path);
    return Paths::standardized(Paths::joined(QFileInfo(relativeTo).path(), path));
}

} // namespace quorvel::AppDataPaths
