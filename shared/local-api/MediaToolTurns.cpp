/*
 * Shares a fixed number of places in arrival order. take() claims a free place or queues a waiter
 * and sleeps; giveBack(), run when a handle's last copy dies, passes the place to the first waiter
 * not cancelled.
 */
#include "shared/local-api/MediaToolTurns.h"

namespace quorvel {

MediaToolTurns::MediaToolTurns(int places) : m_free(places)
{
}

std::shared_ptr<void> MediaToolTurns::take(const CancellationToken &cancellation)
{
    // The handle keeps a bare pointer, so this object must outlive it.
    const auto turn = [this] { return std::shared_ptr<void>(this, [](MediaToolTurns *turns) { turns->giveBack(); }); };
    std::unique_lock lock(m_lock);
    if (m_free > 0 && m_waiting.empty()) {
        --m_free;
        return turn();
    }
    auto waiter = std::make_shared<Waiter>();
    m_waiting.push_back(waiter);
    lock.unlock();
    // Run at once when the token is already cancelled: the lock is not held here.
    const CancellationRegistration leave(cancellation, [this, waiter] {
        const std::lock_guard guard(m_lock);
        waiter->cancelled = true;
        m_changed.notify_all();
    });
    lock.lock();
    m_changed.wait(lock, [&] { return waiter->granted || waiter->cancelled; });
    // A grant wins over a simultaneous cancellation.
    if (waiter->granted)
        return turn();
    std::erase(m_waiting, waiter);
    return nullptr;
}

void MediaToolTurns::giveBack()
{
    const std::lock_guard guard(m_lock);
    while (!m_waiting.empty()) {
        const std::shared_ptr<Waiter> next = m_waiting.front();
        m_waiting.pop_front();
        if (next->cancelled)
            continue;
        next->granted = true;
        m_changed.notify_all();
        return;
    }
    // Reached only when nobody is left waiting; a place handed on directly never shows in m_free.
    ++m_free;
}

} // namespace quorvel
