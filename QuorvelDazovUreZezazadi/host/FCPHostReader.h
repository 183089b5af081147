#pragma once

#include "QuorvelDazovUreZezazadi/host/FCPXHostObjects.h"
#include "QuorvelDazovUreZezazadi/host/FinalCutBinding.h"

#include "platform/foundation/Clock.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class BlockingExecutor;

// The one gateway through which the host sensor reads Final Cut's host, whose calls can stall
// while Final Cut is busy. Every host access runs on the reader's own serial queue; at most one
// read runs at a time and callers that arrive meanwhile share its result; a caller that waits
// past its timeout gets the last finished read, marked stale, while the stalled read goes on
// and refreshes that last read when it ends. The timeline observer follows the host's timeline
// from read to read. With QUORVEL_FCP_SYNC_READS set (to anything but "" or "0") reads run
// synchronously instead and block their caller.
class FCPHostReader {
public:
    struct Snapshot {
        std::optional<FinalCutContextSDKRead> read;
        bool stale = false;  // the timeout answered, with the last finished read
    };
    // The workflow-extension host, or null when none is running. Called on the reader's queue.
    using HostAccess = std::function<FCPXObjectRef()>;

    static constexpr std::chrono::milliseconds defaultTimeout{250};
    static constexpr const char *syncReadsVariable = "QUORVEL_FCP_SYNC_READS";

    explicit FCPHostReader(HostAccess hostAccess, std::shared_ptr<Clock> clock = Clock::shared());
    // Over the Final Cut stand-in that publishes its state at `statePath`.
    explicit FCPHostReader(QString statePath, std::shared_ptr<Clock> clock = Clock::shared());
    // Waits for a read still running on the queue.
    ~FCPHostReader();
    FCPHostReader(const FCPHostReader &) = delete;
    FCPHostReader &operator=(const FCPHostReader &) = delete;

    // `reason` labels the caller and does not change the read.
    QCoro::Task<Snapshot> snapshot(QString reason, Clock::Duration timeout = defaultTimeout);
    // Starts a read, unless one is in flight, so that the last read is fresh. Any thread.
    void requestRead(const QString &reason);
    // Both run on the queue: the next read adds the observer to the host's timeline; detaching
    // removes it from the observed timeline and forgets both.
    void attachTimelineObserver(std::weak_ptr<FCPXTimelineObserver> observer);
    void detachTimelineObserver(std::weak_ptr<FCPXTimelineObserver> observer);

    bool syncReadsKillSwitch() const;
    bool inFlight() const;
    // The result of the most recently finished read; nothing when that read found no host.
    std::optional<FinalCutContextSDKRead> lastKnown() const;

private:
    struct State;
    using Waiter = std::function<void(const std::optional<FinalCutContextSDKRead> &read)>;

    std::uint64_t enqueueWaiter(const QString &reason, Waiter completion);
    void startRead(const QString &reason);
    static std::optional<FinalCutContextSDKRead> performRead(State &state, const QString &reason);

    std::shared_ptr<State> m_state;
    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<BlockingExecutor> m_queue;  // the reader's serial queue
};

} // namespace quorvel
