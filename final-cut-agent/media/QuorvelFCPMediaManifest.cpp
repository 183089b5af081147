/*
 * Counts a manifest's ready records by scanning the list on each call, so no total is stored.
 */
#include "final-cut-agent/media/QuorvelFCPMediaManifest.h"

#include <algorithm>

namespace quorvel {

qint64 QuorvelFCPMediaManifestState::readyCount() const
{
    return std::count_if(records.begin(), records.end(),
                         [](const QuorvelFCPMediaManifestRecord &record) { return record.isReady(); });
}

} // namespace quorvel
