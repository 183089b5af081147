#pragma once

#include "platform/foundation/CancellationToken.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quorvel {

// The thumbnails waiting for a worker, taken by urgency rather than by arrival: a grid scrolled
// past hundreds of tiles has its view's pictures made next, and a request whose asker stopped
// waiting (its tile left the view) is dropped without being made. Safe from any thread.
class ThumbnailRequestQueue {
public:
    // How urgent a request is, higher first; the asker may change it while the request waits.
    using Urgency = std::shared_ptr<const std::atomic<int>>;

    struct Request {
        std::function<void()> make;
        CancellationToken stop;
        Urgency urgency; // none: 0
    };

    void push(Request request);
    // The waiting request of highest urgency, the earliest asked among equals; requests whose
    // token was cancelled are dropped on the way. Nothing when none is left.
    std::optional<Request> takeNext();
    // Requests waiting, cancelled ones that were not reached yet included.
    std::size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Request> m_waiting; // guarded by m_mutex, in arrival order
};

} // namespace quorvel
