/*
 * Keeps a workspace's media manifest as JSON at one fixed place below the workspace folder.
 * Reading and writing find it through the same path helper; reading stops at the large-file cap,
 * and writing goes through the workspace's own guarded write.
 */
#include "final-cut-agent/media/MediaManifestFile.h"

#include "final-cut-agent/workspace/WorkspaceFiles.h"
#include "platform/foundation/Paths.h"

namespace quorvel::MediaManifestFile {

QString relativePath()
{
    return QStringLiteral(".quorvel/fcp_media_manifest.json");
}

QString path(const QString &workspacePath)
{
    return Paths::standardized(workspacePath) + QLatin1Char('/') + relativePath();
}

QByteArray encode(const QuorvelFCPMediaManifestState &state)
{
    return coding::encodeJson(state, coding::JsonStyle::file);
}

QuorvelFCPMediaManifestState decode(const QByteArray &bytes)
{
    return coding::decodeJson<QuorvelFCPMediaManifestState>(bytes);
}

QuorvelFCPMediaManifestState read(const QString &workspacePath)
{
    return decode(BoundedFile::read(path(workspacePath), WorkspaceFiles::largeFileCap));
}

void write(const QString &workspacePath, const QuorvelFCPMediaManifestState &state)
{
    // Encoding comes first, so a failure there leaves the file on disk untouched.
    const QByteArray bytes = encode(state);
    WorkspaceFiles::writeInsideWorkspace(Paths::standardized(workspacePath), path(workspacePath), bytes);
}

} // namespace quorvel::MediaManifestFile
