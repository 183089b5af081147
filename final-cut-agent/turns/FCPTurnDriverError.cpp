#include "final-cut-agent/turns/FCPTurnDriverError.h"

namespace quorvel {

FCPTurnDriverError::FCPTurnDriverError(Case errorCase, QString first, QString second)
    : m_case(errorCase), m_first(std::move(first)), m_second(std::move(second))
{
    m_what = description().toStdString();
}

FCPTurnDriverError FCPTurnDriverError::unsupportedModel(const QString &modelId)
{
    return {Case::unsupportedModel, modelId};
}

FCPTurnDriverError FCPTurnDriverError::localAPIUnavailable(const QString &detail)
{
    return {Case::localAPIUnavailable, detail};
}

FCPTurnDriverError FCPTurnDriverError::sessionBridgeCorrupt(const QString &path, const QString &detail)
{
    return {Case::sessionBridgeCorrupt, path, detail};
}

FCPTurnDriverError FCPTurnDriverError::emptyPrompt()
{
    return {Case::emptyPrompt};
}

FCPTurnDriverError FCPTurnDriverError::signInRequired()
{
    return {Case::signInRequired};
}

FCPTurnDriverError FCPTurnDriverError::missingSessionID()
{
    return {Case::missingSessionID};
}

FCPTurnDriverError FCPTurnDriverError::backendURLUnusable(const QString &address)
{
    return {Case::backendURLUnusable, address};
}

FCPTurnDriverError FCPTurnDriverError::agentFailed(const QString &reason)
{
    return {Case::agentFailed, reason};
}

QString FCPTurnDriverError::description() const
{
    switch (m_case) {
    case Case::unsupportedModel:
        return QStringLiteral("Claude Code cannot run the Final Cut thread model '") + m_first + QStringLiteral("'.");
    case Case::localAPIUnavailable:
        return QStringLiteral("QuorvelFC could not start the broker-local tool API: ") + m_first;
    case Case::sessionBridgeCorrupt:
        return QStringLiteral("Final Cut chat memory is invalid at ") + m_first + QStringLiteral(": ") + m_second;
    case Case::emptyPrompt:
        return QStringLiteral("The agent prompt was empty.");
    case Case::signInRequired:
        return QStringLiteral("Sign in to Quorvel before sending a Final Cut agent turn (the thin-client path requires "
                              "an access token on the intent envelope).");
    case Case::missingSessionID:
        return QStringLiteral("OpenCode did not return a session id for the Final Cut chat.");
    case Case::backendURLUnusable:
        return QStringLiteral("The Quorvel backend address \"") + m_first
            + QStringLiteral("\" is missing or not absolute: set --backend-base-url or QUORVEL_BACKEND_BASE_URL to an "
                             "address such as https://backend.quorvel.app.");
    case Case::agentFailed:
        return m_first;
    }
    return {};
}

} // namespace quorvel
