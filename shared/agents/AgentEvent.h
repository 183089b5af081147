#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <variant>

namespace quorvel {

// One unit of streamed agent output. Every backend turns its agent's output into these, in
// order; the chat store shows them as they arrive.
namespace AgentEvents {

struct MessageStart {
    QString messageId;
    bool operator==(const MessageStart &) const = default;
};
struct MessageContent {
    QString content;
    bool operator==(const MessageContent &) const = default;
};
struct MessageStop {
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    bool operator==(const MessageStop &) const = default;
};
struct ToolStart {
    QString toolId;
    QString toolName;
    // The call's argument object as parsed; absent when the agent gave none.
    std::optional<nlohmann::json> input;
    bool operator==(const ToolStart &) const = default;
};
struct ToolOutput {
    QString toolId;
    QString output;
    bool operator==(const ToolOutput &) const = default;
};
struct ToolStop {
    QString toolId;
    bool operator==(const ToolStop &) const = default;
};
struct Error {
    QString message;
    std::optional<QString> code;
    bool operator==(const Error &) const = default;
};
struct Thinking {
    QString content;
    bool operator==(const Thinking &) const = default;
};
struct Status {
    QString status;
    std::optional<QString> reason;
    bool operator==(const Status &) const = default;
};
struct SessionTitleUpdated {
    QString sessionId;
    QString title;
    bool operator==(const SessionTitleUpdated &) const = default;
};

} // namespace AgentEvents

using AgentEvent = std::variant<AgentEvents::MessageStart, AgentEvents::MessageContent, AgentEvents::MessageStop,
                                AgentEvents::ToolStart, AgentEvents::ToolOutput, AgentEvents::ToolStop,
                                AgentEvents::Error, AgentEvents::Thinking, AgentEvents::Status,
                                AgentEvents::SessionTitleUpdated>;

// A one-line readable form ("messageContent(hello)") for logs and test failures.
QString describeAgentEvent(const AgentEvent &event);

} // namespace quorvel
