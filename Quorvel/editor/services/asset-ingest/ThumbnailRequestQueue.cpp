#include "Quorvel/editor/services/asset-ingest/ThumbnailRequestQueue.h"

#include <algorithm>

namespace quorvel {

namespace {

int urgencyOf(const ThumbnailRequestQueue::Urgency &urgency)
{
    return urgency ? urgency->load(std::memory_order_relaxed) : 0;
}

} // namespace

void ThumbnailRequestQueue::push(Request request)
{
    std::lock_guard lock(m_mutex);
    m_waiting.push_back(std::move(request));
}

std::optional<ThumbnailRequestQueue::Request> ThumbnailRequestQueue::takeNext()
{
    std::lock_guard lock(m_mutex);
    // A scroll leaves many cancelled requests behind: they go in one pass, before the choice.
    std::erase_if(m_waiting, [](const Request &request) { return request.stop.isCancelled(); });
    if (m_waiting.empty())
        return std::nullopt;
    // The first of the highest urgency is the earliest asked.
    auto best = m_waiting.begin();
    int bestUrgency = urgencyOf(best->urgency);
    for (auto entry = std::next(m_waiting.begin()); entry != m_waiting.end(); ++entry) {
        const int urgency = urgencyOf(entry->urgency);
        if (urgency > bestUrgency) {
            best = entry;
            bestUrgency = urgency;
        }
    }
    Request taken = std::move(*best);
    m_waiting.erase(best);
    return taken;
}

std::size_t ThumbnailRequestQueue::size() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting.size();
}

} // namespace quorvel
