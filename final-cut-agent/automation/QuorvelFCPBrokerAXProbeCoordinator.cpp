#include "final-cut-agent/automation/QuorvelFCPBrokerAXProbeCoordinator.h"

#include "final-cut-agent/automation/QuorvelFCPVisibleProjectAXProbe.h"

namespace quorvel {

namespace {

// The probe answers every outcome with a reply; this only guards the waiters against a
// failure inside it (a defaults file that cannot be read), which would otherwise leave them
// waiting for ever.
QuorvelFinalCutVisibleProjectAXProbeReply probeOrFailure(const QuorvelFCPBrokerAXProbeCoordinator::Probe &probe, bool prompt,
                                                         bool openSettingsIfUntrusted)
{
    try {
        return probe(prompt, openSettingsIfUntrusted);
    } catch (const std::exception &error) {
        auto reply = QuorvelFCPBrokerAXProbeCoordinator::shedReply();
        reply.statusText = QStringLiteral("Visible-project AX probe failed: ") + QString::fromUtf8(error.what());
        reply.accessibilityTrusted = false;
        reply.finalCutRunning = false;
        return reply;
    }
}

} // namespace

QuorvelFCPBrokerAXProbeCoordinator &QuorvelFCPBrokerAXProbeCoordinator::shared()
{
    // Lives for the life of the process: its queues may still run at exit.
    static auto *coordinator = new QuorvelFCPBrokerAXProbeCoordinator();
    return *coordinator;
}

QuorvelFCPBrokerAXProbeCoordinator::QuorvelFCPBrokerAXProbeCoordinator(Probe probe)
    : m_probe(probe ? std::move(probe) : Probe(QuorvelFCPVisibleProjectAXProbe::probe))
{
}

QuorvelFinalCutVisibleProjectAXProbeReply QuorvelFCPBrokerAXProbeCoordinator::shedReply()
{
    QuorvelFinalCutVisibleProjectAXProbeReply reply;
    reply.success = false;
    reply.statusText = QStringLiteral("Visible-project AX probe backlog saturated (%1 ticks already waiting on an in-flight "
                                      "probe); shedding this tick.")
                           .arg(maxVisibleProbeWaiters);
    reply.accessibilityTrusted = true;
    reply.finalCutRunning = true;
    reply.timelineAreaPresent = false;
    reply.probeVersion = 1;
    reply.confidence = QuorvelFinalCutVisibleProjectAXProbeReply::Confidence::unavailable;
    return reply;
}

void QuorvelFCPBrokerAXProbeCoordinator::requestVisibleProjectProbe(bool prompt, bool openSettingsIfUntrusted,
                                                                    Completion completion)
{
    if (prompt || openSettingsIfUntrusted) {
        m_serialQueue.post([this, prompt, openSettingsIfUntrusted, completion = std::move(completion)] {
            completion(probeOrFailure(m_probe, prompt, openSettingsIfUntrusted));
        });
        return;
    }
    std::unique_lock guard(m_lock);
    if (m_visibleProbeInFlight) {
        if (m_visibleProbeWaiters.size() < std::size_t(maxVisibleProbeWaiters)) {
            m_visibleProbeWaiters.push_back(std::move(completion));
            return;
        }
        guard.unlock();
        completion(shedReply());
        return;
    }
    m_visibleProbeWaiters.push_back(std::move(completion));
    m_visibleProbeInFlight = true;
    guard.unlock();
    m_serialQueue.post([this] { runJoinedProbe(); });
}


void QuorvelFCPBrokerAXProbeCoordinator::runJoinedProbe()
{
    const auto answer = probeOrFailure(m_probe, false, false);
    std::vector<Completion> waiters;
    {
        const std::lock_guard guard(m_lock);
        waiters.swap(m_visibleProbeWaiters);
        m_visibleProbeInFlight = false;
    }
    for (const auto &waiter : waiters)
        waiter(answer);
}

void QuorvelFCPBrokerAXProbeCoordinator::runOnSegmentExportQueue(std::function<void()> block)
{
    m_segmentExportQueue.post(std::move(block));
}

} // namespace quorvel
