/*
 * Carries out policy writes and manifest re-stamps on the workspace's manifest queue, where they
 * take their turn with the other work queued there. Both calls wait for their step to finish.
 */
#include "final-cut-agent/intents/FCPEventPolicyWriter.h"

#include "final-cut-agent/media/EventAssetPreprocessingPolicy.h"
#include "final-cut-agent/media/MediaManifestQueues.h"

namespace quorvel {
namespace {

class MediaEventPolicyWriter final : public FCPEventPolicyWriter {
public:
    void writeEventAssetPreprocessingPolicy(const QString &workspaceDirectory, const std::optional<QString> &libraryPath,
                                            const std::optional<QString> &eventPath, const QString &eventName,
                                            bool skipped) override
    {
        // Capturing by reference is sound because runSync() returns only after the block has run.
        MediaManifestQueues::forWorkspace(workspaceDirectory).runSync([&] {
            EventAssetPreprocessingPolicy::write(workspaceDirectory, libraryPath, eventPath, eventName, skipped);
        });
    }
    void restampMediaManifestPreprocessingStatus(const QString &workspaceDirectory) override
    {
        // This is a queue entry of its own, so other work may run between the policy write and the
        // re-stamp. The policy must be written first, since the statuses are derived from it.
        MediaManifestQueues::forWorkspace(workspaceDirectory).runSync([&] {
            EventAssetPreprocessingPolicy::restampMediaManifestPreprocessingStatus(workspaceDirectory);
        });
    }
};

} // namespace

std::shared_ptr<FCPEventPolicyWriter> makeFCPEventPolicyWriter()
{
    return std::make_shared<MediaEventPolicyWriter>();
}

} // namespace quorvel
