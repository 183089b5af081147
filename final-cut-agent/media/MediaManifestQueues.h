#pragma once

#include "platform/foundation/SerialQueue.h"

#include <QString>

namespace quorvel::MediaManifestQueues {

// The one serial queue of a workspace (keyed by its standardized path) on which every write of
// its media manifest, event policy and ASSET_MANIFEST.md runs, so that two read-modify-writes
// of one workspace never interleave while other workspaces go on. Queues are made on first use
// and live as long as the process.
SerialQueue &forWorkspace(const QString &workspacePath);

} // namespace quorvel::MediaManifestQueues
