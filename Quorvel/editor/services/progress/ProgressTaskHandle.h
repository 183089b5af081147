#pragma once

#include "platform/foundation/CancellationToken.h"

#include <optional>

namespace quorvel {

// The handle of one timed task of a progress model. The task holds a copy of the token and
// checks it, on the model's thread, before each write: cancelling ends it before it writes
// again. Dropping the handle cancels the task, so no task outlives its model's interest in it.
class ProgressTaskHandle {
public:
    ProgressTaskHandle() = default;
    ~ProgressTaskHandle() { cancel(); }
    ProgressTaskHandle(const ProgressTaskHandle &) = delete;
    ProgressTaskHandle &operator=(const ProgressTaskHandle &) = delete;

    // Cancels the running task, if any, and gives the token of the next one.
    CancellationToken restart()
    {
        cancel();
        m_token.emplace();
        return *m_token;
    }
    void cancel()
    {
        if (m_token)
            m_token->cancel();
        m_token.reset();
    }
    bool isRunning() const { return m_token.has_value(); }

private:
    std::optional<CancellationToken> m_token;
};

} // namespace quorvel
