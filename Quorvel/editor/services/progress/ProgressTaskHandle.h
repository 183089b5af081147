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

    // Cancels the running task, if any, and gives the token of the next one, which the model's
    // own token (its TaskScope's) cancels too.
    CancellationToken restart(CancellationToken owner)
    {
        cancel();
        m_token.emplace();
        m_ownerLink.emplace(std::move(owner), [token = *m_token]() mutable { token.cancel(); });
        return *m_token;
    }
    void cancel()
    {
        m_ownerLink.reset();
        if (m_token)
            m_token->cancel();
        m_token.reset();
    }
    bool isRunning() const { return m_token.has_value(); }

private:
    std::optional<CancellationToken> m_token;
    std::optional<CancellationRegistration> m_ownerLink;
};

} // namespace quorvel
