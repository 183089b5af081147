/*
 * Turns a path string from an agent into a standardized local path or throws. A media reference
 * goes straight to the scope's resolver; other strings are trimmed, standardized and tested
 * against the workspace and, when absolute, the media roots, before the file itself is looked at.
 * The scope carries what the checks depend on, so nothing is kept between calls. Content types
 * come from a table keyed by extension and touch no file.
 */
#include "shared/local-api/LocalAPIMediaPaths.h"

#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/local-api/LocalHTTPServerError.h"

#include <QFileInfo>
#include <QHash>

namespace quorvel::LocalAPIMediaPaths {

namespace {

[[noreturn]] void failResolving(const QString &message)
{
    throw LocalHTTPServerError(QString::fromLatin1(LocalHTTPServerError::serverDomain), 1, message);
}

} // namespace

Scope workspaceOnly(const QString &workspacePath, const QString &workspaceName)
{
    Scope scope;
    // Standardized here because liesInWorkspaceOrMediaRoot compares against this value as it
    // stands.
    scope.workspacePath = Paths::standardized(workspacePath);
    scope.workspaceName = workspaceName;
    return scope;
}

bool liesInWorkspaceOrMediaRoot(const QString &candidate, const Scope &scope)
{
    if (Paths::isInside(candidate, scope.workspacePath))
        return true;
    // Calling an empty std::function throws, so a scope without media roots has to end here.
    if (!scope.mediaRoots)
        return false;
    // The roots are asked for only once the workspace test has failed, so a path inside the
    // workspace never costs a listing.
    for (const QString &root : scope.mediaRoots()) {
        if (Paths::isInside(candidate, root))
            return true;
    }
    return false;
}

QString resolveWorkspaceFile(const QString &path, const Scope &scope, Options options)
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(path);
    // Tested before the path rules: a reference that does not begin with "/" would otherwise be
    // taken for a path relative to the workspace.
    if (scope.isReference(trimmed)) {
        if (!options.mustExist)
            failResolving(QStringLiteral("FCP media references can only be used as existing input files: ") + path);
        return scope.resolveReference(trimmed, ReferenceWording::namingReference);
    }
    // A NUL would end the name early in system calls, so the path opened could differ from the
    // path checked.
    if (trimmed.isEmpty() || trimmed.contains(QChar(u'\0')))
        failResolving(QStringLiteral("File path is empty or malformed: ") + path);

    const QString root = Paths::standardized(scope.workspacePath);
    QString candidate;
    if (trimmed.startsWith(u'/')) {
        if (!options.allowAbsolute)
            failResolving(QStringLiteral("Absolute paths are only allowed for existing media inputs, not as an output/destination path: ") + path);
        candidate = Paths::standardized(trimmed);
        if (!liesInWorkspaceOrMediaRoot(candidate, scope))
            failResolving(QStringLiteral("Absolute paths must name media inside the %1 or the library's media files: ").arg(scope.workspaceName) + path);
    } else {
        // Compared piece by piece, so "a/../b" is refused while a file called "take..2.mov"
        // passes.
        if (trimmed.split(u'/', Qt::SkipEmptyParts).contains(QStringLiteral("..")))
            failResolving(QStringLiteral("Workspace path must not contain '..': ") + path);
        // The slash added to the root below keeps siblings apart: with root "/w/proj",
        // "/w/project2/a.mov" fails. A candidate equal to the root fails too.
        candidate = Paths::standardized(Paths::joined(root, trimmed));
        // The lexical check keeps the path's own pieces inside; the resolved one keeps a
        // symbolic link the agent planted from leading out.
        if (!candidate.startsWith(root + u'/') || !Paths::isInside(candidate, root))
            failResolving(QStringLiteral("Workspace path escaped the %1: ").arg(scope.workspaceName) + path);
    }
    if (options.mustExist) {
        const QFileInfo info(candidate);
        if (!info.exists())
            failResolving(QStringLiteral("File not found: ") + path);
        if (info.isDir())
            failResolving(QStringLiteral("Path is a directory, not a file: ") + path);
        // A named pipe or a device would hold the route (and the tool it starts) until a writer
        // comes, or read forever.
        if (!info.isFile())
            failResolving(QStringLiteral("Path is not a regular file: ") + path);
    }
    return candidate;
}

QString mediaContentType(const QString &path)
{
    static const QHash<QString, QString> types{
        {"mov", "video/quicktime"}, {"mp4", "video/mp4"}, {"m4v", "video/mp4"}, {"webm", "video/webm"},
        {"mkv", "video/x-matroska"}, {"avi", "video/x-msvideo"}, {"m4a", "audio/mp4"}, {"mp3", "audio/mpeg"},
        {"wav", "audio/wav"}, {"aac", "audio/aac"}, {"flac", "audio/flac"}, {"ogg", "audio/ogg"},
        {"aiff", "audio/aiff"}, {"aif", "audio/aiff"}, {"png", "image/png"}, {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"}, {"gif", "image/gif"}, {"webp", "image/webp"},
    };
    const QString name = QFileInfo(path).fileName();
    // Zero or less covers a name without a dot (-1) and one whose only dot leads, such as ".mov"
    // (0). "clip.final.MOV" is looked up as "mov".
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return QStringLiteral("application/octet-stream");
    return types.value(name.mid(dot + 1).toLower(), QStringLiteral("application/octet-stream"));
}

} // namespace quorvel::LocalAPIMediaPaths
