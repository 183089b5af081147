#pragma once

// What setEventPolicy needs of media indexing: recording an event as skipped or required for
// asset preprocessing, then re-stamping the media manifest's records from that policy.

#include <QString>

#include <memory>
#include <optional>

namespace quorvel {

class FCPEventPolicyWriter {
public:
    virtual ~FCPEventPolicyWriter() = default;
    // Throws an error whose what() is its one-line description, for instance when no event
    // identity can be formed from the names and paths given.
    virtual void writeEventAssetPreprocessingPolicy(const QString &workspaceDirectory,
                                                    const std::optional<QString> &libraryPath,
                                                    const std::optional<QString> &eventPath, const QString &eventName,
                                                    bool skipped) = 0;
    // Rewrites each manifest record's preprocessing status from the policy. Throws.
    virtual void restampMediaManifestPreprocessingStatus(const QString &workspaceDirectory) = 0;
};

// The media subsystem's policy store, each write on the workspace's manifest queue.
std::shared_ptr<FCPEventPolicyWriter> makeFCPEventPolicyWriter();

} // namespace quorvel
