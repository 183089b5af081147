#pragma once

#include "shared/agents/AgentBackend.h"
#include "shared/opencode/OpenCodeStreamOptions.h"
#include "shared/opencode/OpenCodeStreamState.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>

namespace quorvel {

struct OpenCodeNormalizedSSEEvent;

// Turns the OpenCode server's events for one prompt into agent events: one messageStart per
// assistant message, text as deltas that never repeat however many routes (deltas, snapshots,
// session.next events, older dialects) carry it, reasoning as a growing thought, tool calls
// opened once and closed, session titles, and the end of the answer. Runs on the stream's thread.
class OpenCodeEventMapper {
public:
    using DrainStarter = std::function<void(const QString &label)>;

    // The reason of the status events that tell of the server's retries of a failed provider call.
    static inline const QString retryReason = QStringLiteral("retry");
    // The reason of the status event that tells of a tool call the server refused because it
    // could not read its arguments (a provider whose answer broke off inside them): the call
    // started, but its tool never ran. One such event follows each such call's start.
    static inline const QString unreadableToolCallReason = QStringLiteral("tool_call_unreadable");

    OpenCodeEventMapper(std::shared_ptr<OpenCodeStreamState> state, AgentEventStream::Sender sender,
                        OpenCodeStreamOptions options, DrainStarter startZeroTextIdleDrain);

    // Applies one event that the reader let through. `eventSessionId` is the session the reader
    // found in it (none when it carried none). True when the event is one of the answer's own
    // (a message, part, session, tool or thought event of any dialect); false for keep-alives,
    // the connection notice and types the mapping does not know.
    bool dispatchEvent(const OpenCodeNormalizedSSEEvent &event, const nlohmann::json &payload,
                       const std::optional<QString> &eventSessionId);

    // Text helpers, exposed for the reader and tests.
    static QString extractText(const nlohmann::json &value);
    static QString extractPartText(const nlohmann::json &part);
    static bool isReasoningPartType(const QString &type);
    static bool isThoughtPart(const nlohmann::json &part, const QString &type);
    static std::optional<QString> findRole(const nlohmann::json &object, int depth = 0);
    static std::optional<QString> findSessionId(const nlohmann::json &object, int depth = 0);
    std::optional<QString> findTitle(const nlohmann::json &object, int depth = 0) const;
    static bool isTitlePatchPath(const nlohmann::json &value);

private:
    void yield(AgentEvent event);
    void cancelDrain();
    void finishAnswer();

    void handleMessageUpdated(const nlohmann::json &properties);
    void handlePartUpdated(const nlohmann::json &properties);
    void handlePartDelta(const nlohmann::json &properties);
    void handleSessionNext(const QString &type, const nlohmann::json &properties);
    void handleSessionStatus(const QString &type, const nlohmann::json &properties);
    void handleSessionIdle(const std::optional<QString> &eventSessionId);
    void handleSessionTitle(const QString &type, const nlohmann::json &properties, const nlohmann::json &payload);
    void handleLegacyDelta(const nlohmann::json &properties);
    void handleMessageStop(const nlohmann::json &properties);
    void handleLegacyTool(const QString &type, const nlohmann::json &properties);
    void handleLegacyThought(const QString &type, const nlohmann::json &properties, const nlohmann::json &payload);
    void handleSessionError(const nlohmann::json &properties);
    bool isPromptRecord(const QString &messageId, const nlohmann::json &properties) const;
    void handleToolPart(const nlohmann::json &part);
    void noteUnreadableCall(const QString &toolId, const QString &name, const nlohmann::json &part);

    void associateAssistantMessage(const QString &messageId, const QString &source);
    QString ensureSessionNextAssistantMessage();
    QString emitAssistantDelta(const QString &text, const QString &messageId);
    void appendAssistantDelta(const QString &delta, const QString &messageId);
    void applyAssistantSnapshot(const QString &text, const QString &messageId);
    void emitThoughtUpdate(const QString &text);
    void applyReasoningDelta(const QString &delta);
    void applyReasoningSnapshot(const QString &text);
    void routeReasoningPart(const nlohmann::json &part, const QString &messageId);
    void logThoughtSource(const QString &label, const QString &text, const QString &source) const;
    void closeReasoningForText(const QString &messageId, const QString &transitionText);
    void startTool(const QString &toolId, const QString &name, const nlohmann::json &part, bool inStep);
    void completeTool(const QString &toolId, const QString &name, const QString &output);

    std::shared_ptr<OpenCodeStreamState> m_state;
    AgentEventStream::Sender m_sender;
    OpenCodeStreamOptions m_options;
    DrainStarter m_startDrain;
};

} // namespace quorvel
