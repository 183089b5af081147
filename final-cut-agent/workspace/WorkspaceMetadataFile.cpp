/*
 * Reads, writes and hashes for the workspace metadata record. readMetadataFile decodes a file,
 * loadMetadata adds the checks that make it a Final Cut workspace, and writeMetadata stores what
 * encodeMetadata produces.
 */
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"

#include "final-cut-agent/workspace/DecodingErrorText.h"
#include "final-cut-agent/workspace/WorkspaceFiles.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileOps.h"

#include <QCryptographicHash>

namespace quorvel {

// Only decoding failures become invalidMetadata; an error from reading the file passes through
// unchanged. The profile is not examined here.
QuorvelFinalCutWorkspaceMetadata QuorvelFinalCutWorkspaceService::readMetadataFile(const QString &metadataPath)
{
    const QByteArray bytes = BoundedFile::read(metadataPath, WorkspaceFiles::smallFileCap);
    try {
        return coding::decodeJson<QuorvelFinalCutWorkspaceMetadata>(bytes, coding::DateStrategy::iso8601);
    } catch (const coding::DecodingError &error) {
        throw WorkspaceError::invalidMetadata(metadataPath, describeDecodingError(error));
    }
}

QuorvelFinalCutWorkspaceMetadata QuorvelFinalCutWorkspaceService::loadMetadata(const QString &workspacePath)
{
    const QuorvelFinalCutWorkspacePaths paths(workspacePath);
    // Tested first so that a folder without the file is reported as no Final Cut workspace rather
    // than as a read error.
    if (!FileOps::itemExists(paths.metadata))
        throw WorkspaceError::notFinalCutWorkspace(workspacePath);
    const QuorvelFinalCutWorkspaceMetadata metadata = readMetadataFile(paths.metadata);
    // A record that decodes but belongs to another profile gets the same error as a missing one.
    if (metadata.workspaceProfile != QuorvelWorkspaceProfile::finalCut)
        throw WorkspaceError::notFinalCutWorkspace(workspacePath);
    return metadata;
}

QByteArray QuorvelFinalCutWorkspaceService::encodeMetadata(const QuorvelFinalCutWorkspaceMetadata &metadata)
{
    // The date strategy must match the one in readMetadataFile, or stored dates would not read
    // back.
    return coding::encodeJson(metadata, coding::JsonStyle::file, coding::DateStrategy::iso8601);
}

void QuorvelFinalCutWorkspaceService::writeMetadata(const QuorvelFinalCutWorkspaceMetadata &metadata,
                                                    const QString &metadataPath)
{
    // Encoding finishes before the file is touched, so a failure there leaves the old record in
    // place.
    const QByteArray bytes = encodeMetadata(metadata);
    AtomicFile::write(metadataPath, bytes);
}

// Hashes the UTF-8 bytes and returns 64 lowercase hex digits.
QString QuorvelFinalCutWorkspaceService::sha256Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace quorvel
