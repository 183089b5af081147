/*
 * Counts the tool calls of each model step and judges a step only when the next message start
 * arrives, so a turn's last step is never judged. Events must reach see() in order, and its
 * verdict is empty except at a retry.
 */
#include "final-cut-agent/turns/FCPBrokenAnswerWatch.h"

#include "shared/opencode/OpenCodeEventMapper.h"

namespace quorvel {

bool FCPBrokenAnswerWatch::isUnreadableCall(const AgentEvent &event)
{
    const auto *status = std::get_if<AgentEvents::Status>(&event);
    return status && status->reason == OpenCodeEventMapper::unreadableToolCallReason;
}

FCPBrokenAnswerWatch::Verdict FCPBrokenAnswerWatch::see(const AgentEvent &event)
{
    if (std::holds_alternative<AgentEvents::ToolStart>(event)) {
        ++m_stepCalls;
        return {};
    }
    if (isUnreadableCall(event)) {
        ++m_stepUnreadableCalls;
        return {};
    }
    if (!std::holds_alternative<AgentEvents::MessageStart>(event))
        return {};
    // Two calls with both refused (2 <= 2) or none at all (0 <= 0) make a retry; two with one
    // refused do not. m_stepOpen exempts the first message start.
    const bool retried = m_stepOpen && m_stepCalls <= m_stepUnreadableCalls;
    m_stepOpen = true;
    m_stepCalls = 0;
    m_stepUnreadableCalls = 0;
    if (!retried)
        return {};
    ++m_retries;
    // Retries 1 to 10 return a status; the 11th returns the failure.
    if (m_retries > maxRetries)
        return {std::nullopt, QStringLiteral("The model's answer kept breaking off before its end, so the turn stopped after %1 "
                                             "tries. Try again in a moment.")
                                  .arg(m_retries)};
    return {QStringLiteral("Retrying (attempt %1 of %2): the model's answer broke off before its end.")
                .arg(m_retries)
                .arg(maxRetries),
            std::nullopt};
}

} // namespace quorvel
