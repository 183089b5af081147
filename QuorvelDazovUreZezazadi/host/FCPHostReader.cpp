/*
 * Runs reads of the host on a one-worker queue and hands each result to the callers waiting for
 * it. A snapshot registers a waiter, starts a read if none is in flight, and races that waiter
 * against a deadline. The finished read becomes the last known one, which later timeouts answer
 * with. Jobs and timeout callbacks capture the shared state, not the reader itself. With the kill
 * switch set, reads bypass the waiters and the in-flight flag.
 */
#include "QuorvelDazovUreZezazadi/host/FCPHostReader.h"

#include "QuorvelDazovUreZezazadi/host/FCPSensorCore.h"
#include "QuorvelDazovUreZezazadi/host/FinalCutStandInHost.h"

#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/OneShot.h"

#include <QHash>

#include <mutex>

namespace quorvel {

namespace {

using Read = std::optional<FinalCutContextSDKRead>;

bool syncReadsRequested()
{
    const QByteArray value = qgetenv(FCPHostReader::syncReadsVariable);
    return !value.isEmpty() && value != "0";
}

} // namespace

struct FCPHostReader::State {
    HostAccess hostAccess;
    bool syncReadsKillSwitch = false;

    // Guards the four fields below; never held while the host is called or a waiter runs.
    mutable std::mutex stateLock;
    bool inFlight = false;
    QHash<std::uint64_t, Waiter> waiters;
    std::uint64_t waiterIDCounter = 0;
    Read lastKnown;

    // Touched only on the queue.
    FCPXObjectRef queueObservedTimeline;
    // Weak, so the reader does not keep the observer alive; each job that uses it must lock it
    // first.
    std::weak_ptr<FCPXTimelineObserver> queueTimelineObserver;
    // Advances only for reads that find a host, so the first such read is generation 1.
    std::uint64_t generationCounter = 0;

    // Serves the synchronous paths; startRead writes the value itself, because it must change the
    // waiters and the flag under the same lock.
    void storeLastKnown(const Read &read)
    {
        std::lock_guard lock(stateLock);
        lastKnown = read;
    }
};

FCPHostReader::FCPHostReader(HostAccess hostAccess, std::shared_ptr<Clock> clock)
    : m_state(std::make_shared<State>()), m_clock(std::move(clock)), m_queue(std::make_unique<BlockingExecutor>(1))
{
    m_state->hostAccess = std::move(hostAccess);
    // Read once here, so a later change of the variable does not affect this reader.
    m_state->syncReadsKillSwitch = syncReadsRequested();
    if (m_state->syncReadsKillSwitch)
        LogSink::warning(QStringLiteral("QuorvelFCPSensor"),
                         QStringLiteral("FCPHostReader KILL-SWITCH ACTIVE: QUORVEL_FCP_SYNC_READS is set; Final Cut "
                                        "host reads run SYNCHRONOUSLY (blocking the caller). This restores the "
                                        "pre-fix behavior and CAN re-freeze the panel while Final Cut stalls."));
}

FCPHostReader::FCPHostReader(QString statePath, std::shared_ptr<Clock> clock)
    : FCPHostReader(
          [standIn = std::make_shared<FinalCutStandInHost>(std::move(statePath))] { return standIn->host(); },
          std::move(clock))
{
}

// Defined here because the unique_ptr needs the complete BlockingExecutor, which the header only
// declares.
FCPHostReader::~FCPHostReader() = default;

bool FCPHostReader::syncReadsKillSwitch() const
{
    return m_state->syncReadsKillSwitch;
}

bool FCPHostReader::inFlight() const
{
    std::lock_guard lock(m_state->stateLock);
    return m_state->inFlight;
}

std::optional<FinalCutContextSDKRead> FCPHostReader::lastKnown() const
{
    std::lock_guard lock(m_state->stateLock);
    return m_state->lastKnown;
}

// Must run on the queue, since it touches the queue-only fields without a lock.
std::optional<FinalCutContextSDKRead> FCPHostReader::performRead(State &state, const QString &reason)
{
    Q_UNUSED(reason);
    const FCPXObjectRef host = state.hostAccess ? state.hostAccess() : nullptr;
    const auto observer = state.queueTimelineObserver.lock();
    if (!host || host->kind != FCPXObject::Kind::host) {
        if (state.queueObservedTimeline && observer)
            state.queueObservedTimeline->observers->remove(observer.get());
        // Forgetting the timeline makes the next one found count as new, so the observer is added
        // again.
        state.queueObservedTimeline.reset();
        return std::nullopt;
    }
    const FCPXObjectRef timeline = host->timeline;
    bool didAttach = false;
    // Timelines are compared by identity. When the host goes from A to B, the observer leaves A,
    // joins B, and this read reports didAttach as true.
    if (timeline != state.queueObservedTimeline) {
        if (state.queueObservedTimeline && observer)
            state.queueObservedTimeline->observers->remove(observer.get());
        if (timeline && observer) {
            timeline->observers->add(observer);
            didAttach = true;
        }
        state.queueObservedTimeline = timeline;
    }
    return FCPSensorCore::read(*host, timeline, ++state.generationCounter, didAttach);
}

void FCPHostReader::startRead(const QString &reason)
{
    m_queue->post([state = m_state, reason] {
        const Read read = performRead(*state, reason);
        QHash<std::uint64_t, Waiter> served;
        {
            std::lock_guard lock(state->stateLock);
            state->lastKnown = read;
            // Taking the waiters and clearing the flag under one lock leaves no gap: a caller
            // arriving earlier is served by this read, a later one starts its own.
            served.swap(state->waiters);
            state->inFlight = false;
        }
        // The lock is released by now, so a waiter may call back into the reader without
        // deadlocking.
        for (const Waiter &waiter : std::as_const(served))
            waiter(read);
    });
}

std::uint64_t FCPHostReader::enqueueWaiter(const QString &reason, Waiter completion)
{
    std::uint64_t waiterID = 0;
    bool starts = false;
    {
        std::lock_guard lock(m_state->stateLock);
        waiterID = ++m_state->waiterIDCounter;
        m_state->waiters.insert(waiterID, std::move(completion));
        // The exchange returns the old flag: the first caller gets false and starts the read, a
        // second one gets true and just waits.
        starts = !std::exchange(m_state->inFlight, true);
    }
    if (starts)
        startRead(reason);
    return waiterID;
}

QCoro::Task<FCPHostReader::Snapshot> FCPHostReader::snapshot(QString reason, Clock::Duration timeout)
{
    if (m_state->syncReadsKillSwitch) {
        // The caller blocks until the host answers.
        OneShot<Read> done;
        // The timeout plays no part on this path, and the result is never marked stale.
        m_queue->post([state = m_state, reason, done] { done.resume(performRead(*state, reason)); });
        const Read read = done.waitBlocking();
        m_state->storeLastKnown(read);
        co_return Snapshot{read, false};
    }

    // Whichever of the read and the timeout settles the race first answers the caller.
    OneShot<Snapshot> race;
    const std::uint64_t waiterID =
        enqueueWaiter(reason, [race](const Read &read) { race.resume(Snapshot{read, false}); });
    // With a 250 ms timeout and a 400 ms read, the caller gets the previous result at 250 ms and
    // the new one is stored at 400 ms. Before any read has finished, the stale answer holds no
    // read.
    auto answerWithLastKnown = [state = m_state, waiterID, race] {
        Read lastKnown;
        {
            std::lock_guard lock(state->stateLock);
            // Finds nothing when the read has already taken the waiters; the race then keeps
            // whichever answer came first.
            state->waiters.remove(waiterID);
            lastKnown = state->lastKnown;
        }
        race.resume(Snapshot{std::move(lastKnown), true});
    };
    TimerHandle deadline;
    if (timeout > Clock::Duration::zero())
        deadline = m_clock->scheduleAfter(timeout, answerWithLastKnown);
    else
        answerWithLastKnown();
    // A zero or negative timeout has already settled the race here, yet the read it started still
    // refreshes the last known value.
    QCoro::Task<Snapshot> waiting = race.wait();
    Snapshot result = co_await std::move(waiting);
    deadline.cancel();
    co_return result;
}

void FCPHostReader::requestRead(const QString &reason)
{
    if (m_state->syncReadsKillSwitch) {
        m_queue->post([state = m_state, reason] { state->storeLastKnown(performRead(*state, reason)); });
        return;
    }
    {
        std::lock_guard lock(m_state->stateLock);
        // The read in flight will refresh the last known value, so no second one is queued.
        if (std::exchange(m_state->inFlight, true))
            return;
    }
    startRead(reason);
}

void FCPHostReader::attachTimelineObserver(std::weak_ptr<FCPXTimelineObserver> observer)
{
    m_queue->post([state = m_state, observer = std::move(observer)] { state->queueTimelineObserver = observer; });
}

void FCPHostReader::detachTimelineObserver(std::weak_ptr<FCPXTimelineObserver> observer)
{
    // An expired observer cannot be removed by pointer, but both fields are cleared all the same.
    m_queue->post([state = m_state, observer = std::move(observer)] {
        if (const auto alive = observer.lock(); alive && state->queueObservedTimeline)
            state->queueObservedTimeline->observers->remove(alive.get());
        state->queueObservedTimeline.reset();
        state->queueTimelineObserver.reset();
    });
}

} // namespace quorvel
