/*
 * Opens a file once under the sandbox's read rules, then checks type and size on that same
 * descriptor, so a path swapped in between changes nothing. The returned object owns the
 * descriptor, which keeps the file reachable through openablePath. Refusals made here name the
 * file as the request did, not by its resolved path.
 */
#include "shared/local-api/JudgedMediaFile.h"

#include "shared/local-api/FFmpegSandbox.h"
#include "shared/local-api/LocalHTTPServerError.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/sandbox/OpenSupervisor.h"

#include <QFile>

#include <cerrno>

#include <sys/stat.h>

namespace quorvel {

std::shared_ptr<const JudgedMediaFile> JudgedMediaFile::open(const QString &path, const QString &shown,
                                                             const LocalAPIMediaPaths::Scope &scope, qint64 maxBytes)
{
    const QStringList mediaRoots = scope.mediaRoots ? scope.mediaRoots() : QStringList();
    int error = 0;
    UniqueFd file = OpenSupervisor::openForReading(*FFmpegSandbox::readRules(scope.workspacePath, mediaRoots),
                                                   QFile::encodeName(path).toStdString(), error);
    // Tested before the general failure below, so that this error gets the explanation about links
    // and media files.
    if (error == EACCES)
        throw LocalHTTPServerError::serverFailure(
            QStringLiteral("Refusing to read %1 for the tool: it is neither a file of the %2 with a single link nor one of the "
                           "library's media files (a second link may be a file outside)")
                .arg(shown, scope.workspaceName));
    if (!file.isValid())
        throw LocalHTTPServerError::serverFailure(FileSystemError(FileSystemError::Kind::ioFailed, shown, error, QStringLiteral("open")).description());
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        throw LocalHTTPServerError::serverFailure(QStringLiteral("Path is not a regular file: ") + shown);
    if (maxBytes >= 0 && info.st_size > maxBytes)
        throw LocalHTTPServerError::serverFailure(FileSystemError(FileSystemError::Kind::tooLarge, shown, 0, QString::number(maxBytes)).description());
    // The constructor is private, which std::make_shared could not call; the object is filled in
    // here and handed out as const.
    std::shared_ptr<JudgedMediaFile> judged(new JudgedMediaFile);
    judged->m_file = std::move(file);
    judged->m_path = path;
    judged->m_size = qint64(info.st_size);
    return judged;
}

QString JudgedMediaFile::openablePath() const
{
    // Means this file only within this process and while this object lives: once the descriptor
    // closes, its number may be reused for another file.
    return QStringLiteral("/proc/self/fd/%1").arg(m_file.get());
}

} // namespace quorvel
