#include "final-cut-agent/intents/FCPIntentHandler.h"

namespace quorvel {

FCPIntentHandler::FCPIntentHandler(ViewReading readView) : m_readView(std::move(readView)) {}

void FCPIntentHandler::install(const QString &caseName, CaseHandler handler)
{
    m_handlers.insert(caseName, std::move(handler));
}

FCPIntentReply FCPIntentHandler::handle(const FCPIntentEnvelope &envelope, const FCPClientEventSinkHandle &sink) const
{
    if (const auto *view = std::get_if<FCPIntent::ViewRequest>(&envelope.intent.value)) {
        const auto &request = view->value;
        return FCPIntentReply::fullView(m_readView(request.workspacePath, request.libraryPath, request.threadID));
    }
    QString caseName = envelope.intent.caseName();
    // setAgentOption is another name of setThreadAgent: one handler, one effect, one reply.
    if (const auto *option = std::get_if<FCPIntent::SetAgentOption>(&envelope.intent.value)) {
        const auto found = m_handlers.constFind(QStringLiteral("setThreadAgent"));
        if (found == m_handlers.constEnd())
            return notAvailable(caseName);
        const auto &o = option->value;
        const FCPThreadAgentRequest same{o.workspacePath, o.threadID, o.backendIdentifier, o.modelID, o.reasoningEffort};
        return (*found)(FCPIntentEnvelope{FCPIntent(FCPIntent::SetThreadAgent{same}), envelope.accessToken}, sink);
    }
    const auto found = m_handlers.constFind(caseName);
    if (found == m_handlers.constEnd())
        return notAvailable(caseName);
    return (*found)(envelope, sink);
}

FCPIntentReply FCPIntentHandler::notAvailable(const QString &caseName)
{
    return FCPIntentReply::refusal(QStringLiteral("The Final Cut agent cannot handle \"") + caseName
                                   + QStringLiteral("\" in this build yet."));
}

} // namespace quorvel
