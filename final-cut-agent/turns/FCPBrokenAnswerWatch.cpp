#include "final-cut-agent/turns/FCPBrokenAnswerWatch.h"

namespace quorvel {

FCPBrokenAnswerWatch::Verdict FCPBrokenAnswerWatch::see(const AgentEvent &event)
{
    if (std::holds_alternative<AgentEvents::ToolStart>(event)) {
        m_stepCalledATool = true;
        return {};
    }
    if (!std::holds_alternative<AgentEvents::MessageStart>(event))
        return {};
    const bool retried = m_stepOpen && !m_stepCalledATool;
    m_stepOpen = true;
    m_stepCalledATool = false;
    if (!retried)
        return {};
    ++m_retries;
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
