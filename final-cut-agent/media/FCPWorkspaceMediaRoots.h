#pragma once

#include "final-cut-agent/media/QuorvelFCPDiscoveredMedia.h"

#include <QList>
#include <QString>
#include <QStringList>

// The background agent's own record of the folders that hold each workspace's library media:
// the folders of the media its discovery found when it last wrote the workspace's manifest.
// Kept in memory, never read back from a workspace file, because the running agent can
// rewrite every file of its workspace (the manifest included). The tool routes accept
// absolute media paths only inside the workspace or one of these folders.
namespace quorvel::FCPWorkspaceMediaRoots {

// Replaces the workspace's folders with those of the media: the folder of each file's
// standardized source and resolved path; the file-system root is never one.
void record(const QString &workspacePath, const QList<QuorvelFCPDiscoveredMedia> &media);
// The folders recorded for the workspace, sorted; none before its first record.
QStringList roots(const QString &workspacePath);
// Forgets every workspace (for tests).
void clear();

} // namespace quorvel::FCPWorkspaceMediaRoots
