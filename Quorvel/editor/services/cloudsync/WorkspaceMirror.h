#pragma once

#include "Quorvel/editor/services/cloudsync/CloudSyncServices.h"

#include <QString>

#include <functional>

// Temporary mirrors of a workspace's synced entries (the engine's entry filter): copied in,
// worked on by lakectl, and copied back. Copies never follow symbolic links and skip everything
// that is neither a folder nor a regular file, so a link an agent planted in a workspace, or one
// lakectl brought from the cloud, never carries a file from elsewhere in or out. Blocking.
namespace quorvel::WorkspaceMirror {

// "quorvel-<purpose>-<UUID>" in the private temporary root ("cloud-sync" gives the engine's
// "quorvel-cloud-sync-<UUID>"). Throws FileSystemError.
QString makeTemporaryDirectory(const QString &purpose);
void removeQuietly(const QString &path);

// Copies the workspace's synced top-level entries into the mirror (created when missing).
// Throws FileSystemError on the first failure.
void copyWorkspace(const QString &workspace, const QString &mirror);

// Makes the workspace's synced entries those of the mirror. The mirror's entries are first
// copied into a staging folder beside the workspace, with the workspace's own symbolic links
// copied as links to their places where the mirror has nothing there (links never travel, so
// their absence says nothing); only then are the workspace's entries
// swapped by rename, each old entry moved aside until its replacement is in place. A failure at
// any point puts every entry back as it was and throws, so the workspace never ends up holding
// a mix or missing a file. Entries the filter skips (the markers, "user", ".quorvel", the
// ".opencode" family) are never touched.
void replaceWorkspace(const QString &workspace, const QString &mirror);

using MirrorBody = std::function<LakectlRunResult(const QString &mirror)>;
// Copies the workspace into a fresh "cloud-sync" mirror, runs the body there and, when asked,
// replaces the workspace from the mirror; the mirror is removed on every path.
LakectlRunResult withWorkspaceMirror(const QString &workspace, bool syncBack, const MirrorBody &body);
// A fresh "cloud-sync-bootstrap" folder whose "mirror" sub-folder the body creates (lakectl's
// clone); the workspace is then replaced from it. The folder is removed on every path.
LakectlRunResult withBootstrapMirror(const QString &workspace, const MirrorBody &body);

// Called with each source before it is copied; a test makes a copy fail by throwing from it.
void setCopyFaultForTesting(std::function<void(const QString &source)> fault);

} // namespace quorvel::WorkspaceMirror
