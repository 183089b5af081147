#pragma once

#include "final-cut-agent/media/QuorvelFCPDiscoveredMedia.h"

#include <QList>
#include <QString>
#include <QStringList>

// The background agent's own record of each workspace's library media: the media files its
// discovery found when it last wrote the workspace's manifest. Kept in memory, never read back
// from a workspace file, because the running agent can rewrite every file of its workspace (the
// manifest included). The tool routes read, beside the workspace, these files alone, never the
// rest of the folders they lie in: a clip on the Desktop or in the home folder opens no other
// file there.
namespace quorvel::FCPWorkspaceMediaRoots {

// Replaces the workspace's media with the files of these: each one's standardized source and
// resolved path.
void record(const QString &workspacePath, const QList<QuorvelFCPDiscoveredMedia> &media);
// The media files recorded for the workspace, sorted; none before its first record.
QStringList roots(const QString &workspacePath);
// Forgets every workspace (for tests).
void clear();

} // namespace quorvel::FCPWorkspaceMediaRoots
