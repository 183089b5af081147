#include "final-cut-agent/broker/FinalCutChatGPTAuthJob.h"

#include "platform/foundation/TextUtilities.h"

namespace quorvel {

FinalCutChatGPTAuthJob::FinalCutChatGPTAuthJob(QString jobID)
    : jobID(std::move(jobID))
{
}

bool FinalCutChatGPTAuthJob::storeProcess(std::shared_ptr<ChildProcess> process)
{
    std::lock_guard lock(m_lock);
    m_process = std::move(process);
    return !m_didCancel;
}

std::shared_ptr<ChildProcess> FinalCutChatGPTAuthJob::cancel()
{
    std::lock_guard lock(m_lock);
    m_didCancel = true;
    return m_process;
}

bool FinalCutChatGPTAuthJob::didCancel() const
{
    std::lock_guard lock(m_lock);
    return m_didCancel;
}

QString FinalCutChatGPTAuthOutputState::append(const QString &chunk)
{
    std::lock_guard lock(m_lock);
    m_accumulatedOutput += chunk;
    // Counted in characters as the user sees them, so that the cut never splits an emoji or an
    // accented letter; UTF-16 units are at least as many, so a text within them is within both.
    if (m_accumulatedOutput.size() > keptCharacters && Text::graphemeCount(m_accumulatedOutput) > keptCharacters)
        m_accumulatedOutput = Text::graphemeSuffix(m_accumulatedOutput, keptCharacters);
    return m_accumulatedOutput;
}

bool FinalCutChatGPTAuthOutputState::claimAuthorizationURL()
{
    std::lock_guard lock(m_lock);
    return !std::exchange(m_hasOpenedAuthorizationURL, true);
}

QString FinalCutChatGPTAuthOutputState::accumulatedOutput() const
{
    std::lock_guard lock(m_lock);
    return m_accumulatedOutput;
}

} // namespace quorvel
