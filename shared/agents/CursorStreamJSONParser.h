#pragma once

#include "shared/agents/AgentEvent.h"

#include <QString>

#include <functional>

namespace quorvel {

// Turns the Cursor agent's stream-json output, one line at a time, into agent events and the
// session id the tool reports. Partial assistant lines stream the text as it is written; the
// complete line that follows repeats it, so only what was not yet delivered goes on. Made once
// per turn and used by the standard-output reader alone. Never fails.
class CursorStreamJSONParser {
public:
    CursorStreamJSONParser(std::function<void(const AgentEvent &)> onEvent, std::function<void(const QString &)> onSessionId);

    void parseLine(const QString &line);
    // How many times either callback has been called.
    int eventCount() const { return m_eventCount; }

private:
    void emitEvent(AgentEvent event);
    void parseAssistant(const nlohmann::json &message, bool partial);
    void parseResult(const nlohmann::json &object);

    std::function<void(const AgentEvent &)> m_onEvent;
    std::function<void(const QString &)> m_onSessionId;
    QString m_emittedAssistantText;
    int m_eventCount = 0;
};

} // namespace quorvel
