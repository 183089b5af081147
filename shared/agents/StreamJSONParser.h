#pragma once

#include "shared/agents/AgentEvent.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <functional>

namespace quorvel {

// Turns the stream-json standard output of one Claude Code print-mode run, one line at a time,
// into agent events, and reports the session id the run announces. It calls its callbacks
// synchronously on the thread that feeds it and keeps no other state than its counters and
// whether partial-message events have been seen.
class StreamJSONParser {
public:
    using EventCallback = std::function<void(const AgentEvent &)>;
    using SessionIdCallback = std::function<void(const QString &)>;

    StreamJSONParser(EventCallback onEvent, SessionIdCallback onSessionId);

    // One line without its line feed (and without a trailing carriage return). Never throws.
    void parse(const QString &line);

    // Every counter as "events=N,malformed=N,...", for the run's log.
    QString diagnosticsSummary() const;

    qint64 eventCount = 0;
    qint64 malformedLineCount = 0;
    qint64 unknownEnvelopeCount = 0;
    qint64 systemEnvelopeCount = 0;
    qint64 assistantEnvelopeCount = 0;
    qint64 userEnvelopeCount = 0;
    qint64 streamEventEnvelopeCount = 0;
    qint64 resultEnvelopeCount = 0;
    qint64 resultErrorEnvelopeCount = 0;
    qint64 rateLimitEventCount = 0;
    qint64 messageStartCount = 0;
    qint64 messageContentCount = 0;
    qint64 messageContentCharacters = 0;
    qint64 toolStartCount = 0;
    qint64 toolOutputCount = 0;
    qint64 toolStopCount = 0;
    qint64 thinkingCount = 0;
    qint64 capturedSessionIdCount = 0;
    bool sawStreamEvents = false;
    // The error text of the last "result" line with "is_error" true, empty when there was none.
    // Claude Code tells of a missing sign-in only there; its standard error stays empty.
    QString resultErrorText;

    // The error text of a "result" line with "is_error" true.
    static QString resultErrorMessage(const nlohmann::json &object);
    // The text of a "tool_result" block.
    static QString toolResultText(const nlohmann::json &block);

private:
    void deliver(AgentEvent event);
    void deliverContent(const QString &text);
    void handleStreamEvent(const nlohmann::json &object);
    void handleAssistantMessage(const nlohmann::json &message);
    void handleUserMessage(const nlohmann::json &message);
    void handleResult(const nlohmann::json &object);
    void handleSystem(const nlohmann::json &object);

    EventCallback m_onEvent;
    SessionIdCallback m_onSessionId;
};

} // namespace quorvel
