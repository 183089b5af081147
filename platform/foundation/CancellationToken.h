#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace quorvel {

// A cancellation flag shared by copies: whoever holds a copy may cancel, and every holder sees it.
// Callbacks run exactly once, on the thread that cancels, or at once on the registering thread
// when the token is already cancelled.
class CancellationToken {
public:
    using Registration = std::uint64_t;

    CancellationToken();

    // Returns true for the call that actually cancelled.
    bool cancel();
    bool isCancelled() const;

    // Throws CancelledError once cancelled.
    void throwIfCancelled() const;

    // Returns 0 when the callback already ran because the token was cancelled.
    Registration onCancel(std::function<void()> callback);

    // Returns true when the callback was removed before it ran. When it is running on another
    // thread, waits for it to return, so whatever it touches may be destroyed afterwards.
    bool unregister(Registration registration);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// Keeps a cancellation callback registered for its own lifetime.
class [[nodiscard]] CancellationRegistration {
public:
    CancellationRegistration(CancellationToken token, std::function<void()> callback);
    ~CancellationRegistration();
    CancellationRegistration(const CancellationRegistration &) = delete;
    CancellationRegistration &operator=(const CancellationRegistration &) = delete;

    bool unregister();

private:
    CancellationToken m_token;
    CancellationToken::Registration m_registration;
};

} // namespace quorvel
