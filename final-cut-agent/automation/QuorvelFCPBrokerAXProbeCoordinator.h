#pragma once

#include "shared/protocol/QuorvelFinalCutVisibleProjectAXProbeReply.h"
#include "platform/foundation/SerialQueue.h"

#include <functional>
#include <mutex>
#include <vector>

namespace quorvel {

// Runs visible-project probes off the callers' threads, one at a time, and keeps a burst of
// plain requests from piling up: requests that arrive while a plain probe is in flight share
// its answer, up to maxVisibleProbeWaiters callers; the rest are answered at once with a
// "backlog saturated" reply. Also owns the queue on which the broker runs the project exports
// behind timeline clip matching, so a slow export never delays a probe.
class QuorvelFCPBrokerAXProbeCoordinator {
public:
    using Completion = std::function<void(const QuorvelFinalCutVisibleProjectAXProbeReply &)>;
    using Probe = std::function<QuorvelFinalCutVisibleProjectAXProbeReply(bool prompt, bool openSettingsIfUntrusted)>;

    static constexpr int maxVisibleProbeWaiters = 8;

    static QuorvelFCPBrokerAXProbeCoordinator &shared();

    // The real probe unless another is given.
    explicit QuorvelFCPBrokerAXProbeCoordinator(Probe probe = {});

    // Returns at once; completion is called exactly once: on the probe queue with the probe's
    // answer, or, for a shed request, on the calling thread before this returns.
    void requestVisibleProjectProbe(bool prompt, bool openSettingsIfUntrusted, Completion completion);
    void runOnSegmentExportQueue(std::function<void()> block);

    static QuorvelFinalCutVisibleProjectAXProbeReply shedReply();

private:
    void runJoinedProbe();

    Probe m_probe;
    std::mutex m_lock;  // guards the next two fields only; never held while probing or completing
    bool m_visibleProbeInFlight = false;
    std::vector<Completion> m_visibleProbeWaiters;
    SerialQueue m_serialQueue{QStringLiteral("ai.quorvel.finalcut.agent-broker.ax-probe")};
    SerialQueue m_segmentExportQueue{QStringLiteral("ai.quorvel.finalcut.agent-broker.ax-probe.segment-export")};
};

} // namespace quorvel
