/*
 * Keeps timeline observers as weak references behind a mutex, so registering one does not keep it
 * alive, and hands out strong references that callers can use after the lock is released.
 */
#include "QuorvelDazovUreZezazadi/host/FCPXHostObjects.h"

#include <algorithm>

namespace quorvel {

void FCPXTimelineObservers::add(const std::shared_ptr<FCPXTimelineObserver> &observer)
{
    std::lock_guard lock(m_mutex);
    m_observers.push_back(observer);
}

void FCPXTimelineObservers::remove(const FCPXTimelineObserver *observer)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_observers, [observer](const std::weak_ptr<FCPXTimelineObserver> &held) {
        // Expired entries are dropped along with the requested one; current() only skips them and
        // leaves the list as it is.
        const auto alive = held.lock();
        return !alive || alive.get() == observer;
    });
}

std::vector<std::shared_ptr<FCPXTimelineObserver>> FCPXTimelineObservers::current() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<FCPXTimelineObserver>> alive;
    for (const auto &held : m_observers)
        if (auto observer = held.lock())
            alive.push_back(std::move(observer));
    return alive;
}

} // namespace quorvel
