/*
 * Lets one holder at a time use a library, with a mutex, a condition variable and a waiting queue
 * for each normalized path. acquire() draws a numbered ticket, joins the queue and sleeps until it
 * is first in line for a free library whose quiet time has passed, or throws at the wait ceiling.
 * release() frees the library only for the ticket that holds it, and waiters themselves take it
 * back from a holder past the hold ceiling. The gate's own lock covers the key map, the ticket
 * counter and the reclaim count; a key's mutex covers its holder, queue and quiet time.
 */
#include "final-cut-agent/toolapi/FCPLibraryAccessGate.h"

#include "platform/foundation/LogSink.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/Paths.h"

#include <algorithm>

namespace quorvel {

namespace {

const QString gateLogCategory = QStringLiteral("FCPLibraryAccessGate");

double secondsOf(FCPLibraryAccessGate::Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

} // namespace

// description() reads m_key and m_waited, so m_what must stay declared after both: members are
// built in declaration order.
FCPLibraryAccessGateBusy::FCPLibraryAccessGateBusy(QString key, double waitedSeconds)
    : m_key(std::move(key))
    , m_waited(waitedSeconds)
    , m_what(description().toStdString())
{
}

QString FCPLibraryAccessGateBusy::description() const
{
    return FCPLibraryAccessGate::busyMessage(m_key, m_waited);
}

FCPLibraryAccessGate::FCPLibraryAccessGate()
    : FCPLibraryAccessGate(Ceilings{})
{
}

FCPLibraryAccessGate::FCPLibraryAccessGate(Ceilings ceilings)
    : m_ceilings(ceilings)
{
}

FCPLibraryAccessGate &FCPLibraryAccessGate::shared()
{
    // Never deleted, so a thread that is still waiting or releasing while the process exits finds
    // the gate alive.
    static auto *gate = new FCPLibraryAccessGate();
    return *gate;
}

QString FCPLibraryAccessGate::busyMessage(const QString &key, double waitedSeconds)
{
    return QStringLiteral("FCPLibraryAccessGate busy: waited ") + formatFixed(waitedSeconds, 1)
        + QStringLiteral("s for library ") + key;
}

QString FCPLibraryAccessGate::normalizedKey(const QString &libraryPath)
{
    return Paths::resolved(Paths::standardized(libraryPath));
}

qint64 FCPLibraryAccessGate::forcedReclaimCount() const
{
    std::lock_guard lock(m_lock);
    return m_forcedReclaimCount;
}

// Entries stay in the map, and the shared pointer lets callers lock the key's mutex after m_lock
// is given back. One counter numbers the tickets of all libraries from 1 up, so the 0 of a default
// Ticket matches no holder.
std::shared_ptr<FCPLibraryAccessGate::KeyState> FCPLibraryAccessGate::stateFor(const QString &key, bool create, quint64 *ticket)
{
    std::lock_guard lock(m_lock);
    auto found = m_states.find(key.toStdString());
    if (found == m_states.end()) {
        if (!create)
            return nullptr;
        found = m_states.emplace(key.toStdString(), std::make_shared<KeyState>()).first;
    }
    if (ticket)
        *ticket = m_nextTicket++;
    return found->second;
}

// The caller holds the key's mutex, and heldSince must be set because the warning reads it before
// the reset. The former holder is not told; its later release() no longer matches heldTicket and
// so clears nothing.
void FCPLibraryAccessGate::reclaimLocked(KeyState &state, const QString &key, Clock::time_point now)
{
    LogSink::warning(gateLogCategory,
                     QStringLiteral("[FCPLibraryAccessGate] WARNING: force-reclaiming library %1 from a holder that has held it "
                                    "%2s > %3s ceiling (purpose=%4); the previous holder leaked its token.")
                         .arg(key, formatFixed(secondsOf(now - *state.heldSince), 1),
                              formatFixed(secondsOf(m_ceilings.hold), 1), state.heldPurpose));
    state.heldTicket.reset();
    state.heldSince.reset();
    state.heldPurpose.clear();
    {
        // Lock order: a key's mutex may be held while taking the gate's lock, never the reverse.
        std::lock_guard lock(m_lock);
        ++m_forcedReclaimCount;
    }
    state.condition.notify_all();
}

FCPLibraryAccessGate::Ticket FCPLibraryAccessGate::acquire(const QString &libraryPath, const QString &purpose)
{
    const QString key = normalizedKey(libraryPath);
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + m_ceilings.acquireWait;
    quint64 ticket = 0;
    const std::shared_ptr<KeyState> state = stateFor(key, true, &ticket);

    std::unique_lock lock(state->mutex);
    // This push settles the place in line, not the ticket's number.
    state->waiting.push_back(ticket);
    for (;;) {
        const Clock::time_point now = Clock::now();
        // Reclaiming comes before the grant test, so one pass can do both. With the default
        // ceilings and a library held since second 0, a waiter from second 130 (deadline 250)
        // wakes at 240, reclaims, and is granted if it is first; one from second 100 gives up at
        // 220.
        if (state->heldTicket && state->heldSince && now - *state->heldSince >= m_ceilings.hold)
            reclaimLocked(*state, key, now);
        if (!state->heldTicket && !state->waiting.empty() && state->waiting.front() == ticket && now >= state->quietUntil) {
            state->heldTicket = ticket;
            state->heldSince = now;
            state->heldPurpose = purpose;
            state->waiting.pop_front();
            return {key, ticket};
        }
        if (now >= deadline) {
            // A ticket left behind would reach the front and block everyone after it. The others
            // are woken because the next one may now be first.
            state->waiting.erase(std::find(state->waiting.begin(), state->waiting.end(), ticket));
            state->condition.notify_all();
            throw FCPLibraryAccessGateBusy(key, secondsOf(now - start));
        }
        // Sleeps until the earliest of the deadline, the end of the quiet time and the hold
        // ceiling, since nobody notifies when those moments pass.
        Clock::time_point wake = deadline;
        if (state->quietUntil > now && state->quietUntil < wake)
            wake = state->quietUntil;
        if (state->heldTicket && state->heldSince && *state->heldSince + m_ceilings.hold < wake)
            wake = *state->heldSince + m_ceilings.hold;
        state->condition.wait_until(lock, wake);
    }
}

void FCPLibraryAccessGate::release(const Ticket &ticket, bool startQuietPeriod)
{
    const std::shared_ptr<KeyState> state = stateFor(ticket.key, false, nullptr);
    if (!state)
        return;
    std::lock_guard lock(state->mutex);
    if (state->heldTicket == ticket.number) {
        state->heldTicket.reset();
        state->heldSince.reset();
        state->heldPurpose.clear();
        if (startQuietPeriod)
            state->quietUntil = Clock::now() + m_ceilings.quietPeriod;
    }
    // Wakes all, because only the front waiter can go ahead and a single wake-up might reach
    // another one.
    state->condition.notify_all();
}

} // namespace quorvel
