/*
 * Creates folders and writes files on behalf of the workspace service, refusing targets whose
 * folder lies outside the workspace. writeInsideWorkspace joins the other two functions: check,
 * create the folder, check again, then write.
 */
#include "final-cut-agent/workspace/WorkspaceFiles.h"

#include "final-cut-agent/workspace/WorkspaceError.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"

#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace quorvel::WorkspaceFiles {

void createDirectories(const QString &path)
{
    const QString target = Paths::standardized(path);
    // The search starts one past the last slash, so the root is skipped. For "/a/b" the prefixes
    // are "/a" and then "/a/b", where no further slash is found and the loop ends.
    qsizetype position = 0;
    while (position >= 0) {
        position = target.indexOf(QLatin1Char('/'), position + 1);
        const QString prefix = position < 0 ? target : target.left(position);
        if (prefix.isEmpty())
            continue;
        const QByteArray native = prefix.toUtf8();
        if (::mkdir(native.constData(), 0755) == 0)
            continue;
        // Saved at once because stat may overwrite errno. stat follows links, so a link to a
        // folder is accepted, as is a folder another process made in the meantime; a plain file of
        // that name is not.
        const int error = errno;
        struct stat info {};
        if (error == EEXIST && ::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        // Puts back the error of mkdir for the exception built from errno.
        errno = error;
        throw FileSystemError::fromErrno(prefix, QStringLiteral("create folder"));
    }
}

void requireInsideWorkspace(const QString &workspaceRoot, const QString &targetPath)
{
    // Only the parent folder is tested, so the target itself need not exist yet.
    const QString folder = QFileInfo(Paths::standardized(targetPath)).path();
    if (!Paths::isInside(folder, workspaceRoot))
        throw WorkspaceError::invalidWorkspacePath(targetPath);
}

void writeInsideWorkspace(const QString &workspaceRoot, const QString &targetPath, const QByteArray &bytes)
{
    requireInsideWorkspace(workspaceRoot, targetPath);
    createDirectories(QFileInfo(Paths::standardized(targetPath)).path());
    // The folder may have been swapped for a link while it was created.
    requireInsideWorkspace(workspaceRoot, targetPath);
    AtomicFile::write(targetPath, bytes);
}

} // namespace quorvel::WorkspaceFiles
