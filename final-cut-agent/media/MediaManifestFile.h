#pragma once

#include "final-cut-agent/media/QuorvelFCPMediaManifest.h"

#include <QByteArray>
#include <QString>

// Reading and writing a workspace's media manifest file.
namespace quorvel::MediaManifestFile {

// ".quorvel/fcp_media_manifest.json", relative to the workspace folder.
QString relativePath();
// The manifest's absolute path inside the workspace folder.
QString path(const QString &workspacePath);

// Pretty-printed, keys sorted, "/" unescaped; absent optional fields leave no key.
QByteArray encode(const QuorvelFCPMediaManifestState &state);
// Throws coding::DecodingError when a required key is missing or a value has the wrong type.
QuorvelFCPMediaManifestState decode(const QByteArray &bytes);

// Throws FileSystemError when the file cannot be read, coding::DecodingError when it cannot be
// decoded.
QuorvelFCPMediaManifestState read(const QString &workspacePath);

// Creates ".quorvel" when missing and replaces the file in one step, so a reader sees the old
// manifest or the new one, never half of one. Agents can plant symbolic links in their
// workspace, so the write is refused (WorkspaceError::invalidWorkspacePath) when the folder
// would lie outside the workspace. Throws FileSystemError for the file system's failures.
void write(const QString &workspacePath, const QuorvelFCPMediaManifestState &state);

} // namespace quorvel::MediaManifestFile
