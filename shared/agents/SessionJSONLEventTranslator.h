#pragma once

#include "shared/agents/AgentEvent.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

// Turns the lines of a Claude Code session transcript, as Claude Code appends them while it
// works in a terminal, into agent events, and marks the end of a turn with messageStop (the
// "turn_duration" system line). Driven from one thread, the tailer's.
class SessionJSONLEventTranslator {
public:
    explicit SessionJSONLEventTranslator(std::function<void(const AgentEvent &)> onEvent);

    // True when the line produced at least one event.
    bool ingest(const QString &line);

private:
    void emitEvent(AgentEvent event);
    void handleUser(const nlohmann::json &object);
    void handleAssistant(const nlohmann::json &object);
    void handleSystem(const nlohmann::json &object);
    void handleTitle(const nlohmann::json &object);

    std::function<void(const AgentEvent &)> m_onEvent;
    std::optional<std::pair<qint64, qint64>> m_latestAssistantUsage;
    std::optional<QString> m_lastEmittedMessageId;
    QHash<QString, QString> m_latestToolNameById;
    bool m_produced = false;
};

} // namespace quorvel
