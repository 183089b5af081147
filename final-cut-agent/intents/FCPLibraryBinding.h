#pragma once

// Which Final Cut library a chat workspace belongs to: reading it from "workspace.json",
// recording it there, and checking a project name against the library on disk. Shared by the
// intents that report what Final Cut shows, pick the turn target and list mentions.

#include "shared/broker-protocol/BrokerReplyRecords.h"
#include "final-cut-agent/workspace/QuorvelFinalCutProjectTargetResolver.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceMetadata.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace quorvel {

struct QuorvelFinalCutWorkspacePaths;

namespace FCPLibraryBinding {

// The defaults key of the switch that keeps peer-named workspaces inside the Final Cut
// workspaces root; on unless it holds false.
inline constexpr const char *confineWorkspacesKey = "finalCutAgent.confineWorkspacesToRoot";

// The workspace folder a peer named, standardized. While the switch is on, a folder outside
// the Final Cut workspaces root (or the root itself) is refused with WorkspaceError.
QString confinedWorkspacePath(const QString &workspacePath);

// The decoded "workspace.json" of the workspace, or nothing when it is missing; an unreadable or
// corrupt file is logged and counts as missing. Never throws.
std::optional<QuorvelFinalCutWorkspaceMetadata> readWorkspaceMetadataIfPresent(const QString &workspacePath);

// The requested library when it is present and not empty (as sent, untrimmed), else the one
// the workspace is bound to, else nothing.
std::optional<QString> resolveLibraryPath(const std::optional<QString> &requested, const QString &workspacePath);

// The bound library of metadata: host.libraryPath when present and not empty.
std::optional<QString> boundLibraryPath(const std::optional<QuorvelFinalCutWorkspaceMetadata> &metadata);

// The refusal of a read when the workspace names no library.
QString noLibraryText();

// What the reading intents need of a workspace's library: its path, its inventory and the turn
// target; or, in refusal, why it cannot be read.
struct BoundLibraryRead {
    QString libraryPath;
    QuorvelFinalCutLibraryInventoryReply inventory;
    FCPResolvedTurnTarget target;
    std::optional<QString> refusal;
};

// The requested or bound library read for the workspace. Refuses when there is none or its
// inventory fails; the resolver's errors are thrown.
BoundLibraryRead readBoundLibrary(const QString &workspacePath, const std::optional<QString> &requestedLibrary);

// Whether the library on disk holds a project of exactly that name (in that event when one is
// named), outside the trash events.
bool isBackedByLibraryInventory(const QString &projectName, const QString &eventName, const QString &libraryPath);

// Events named exactly "_Trash" or "__Trash" are Final Cut's own bins, never offered.
bool isTrashEvent(const QString &eventName);

// The library's bundle name without its extension ("/L/Trip.fcpbundle" gives "Trip").
QString libraryFileName(const QString &libraryPath);

// The library path trimmed, standardized, links resolved and standardized again.
QString canonicalLibraryPath(const QString &libraryPath);

// Creates the workspace's folders and records the library in "workspace.json" under the
// workspace's metadata lock. Throws the folder, read and decode errors.
void bindWorkspaceLibrary(const QString &workspacePath, const QString &libraryPath,
                          const QDateTime &now = QDateTime::currentDateTimeUtc());

// The write itself (call under the metadata lock): a missing file is made new; an existing one
// is rewritten only when its library, context kind, asset scope or app needs filling or changing.
void writeLibraryBinding(const QuorvelFinalCutWorkspacePaths &paths, const QString &canonicalLibrary,
                         const QDateTime &now);

} // namespace FCPLibraryBinding

} // namespace quorvel
