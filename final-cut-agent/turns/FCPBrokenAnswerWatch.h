#pragma once

#include "shared/agents/AgentEvent.h"

#include <QString>

#include <optional>

namespace quorvel {

// Bounds the model steps of an OpenCode turn that bring nothing: when its provider's stream ends
// before the answer did, OpenCode sends the same step again at once, with no pause and no end,
// and the turn would run for ever. Every step of a sound turn but its last brings a tool call, so
// a step that begins after one without a whole tool call is the broken answer tried again: one
// that called no tool, or whose calls broke off inside their arguments (OpenCode starts such a
// call, refuses it unread and asks the model again). After a tool ran, the retries are of the
// answer that follows it: the tool does not run again. The bound is the turn's, whatever ran
// between the retries: a provider that cuts every answer that follows a tool would otherwise
// have the model call a tool, lose its answer and start again, for ever.
class FCPBrokenAnswerWatch {
public:
    // As many retries as Claude Code makes of a provider call, here for the whole turn.
    static constexpr int maxRetries = 10;

    struct Verdict {
        std::optional<QString> status;  // the retry, shown while the turn goes on
        std::optional<QString> failure; // the turn ends with these words
    };

    Verdict see(const AgentEvent &event);

    // Whether `event` tells of a call that broke off inside its arguments: news for this watch
    // alone, since its retries say what the user needs to know.
    static bool isUnreadableCall(const AgentEvent &event);

private:
    bool m_stepOpen = false;
    int m_stepCalls = 0;           // tool calls the step started
    int m_stepUnreadableCalls = 0; // of those, the ones refused unread
    int m_retries = 0;
};

} // namespace quorvel
