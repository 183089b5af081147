/*
 * Keeps decoded pictures in one list ordered by last use, with an index for each source from start
 * time to list entry. insert() and find() move the entry they hit to the front, and insert() drops
 * entries from the back until the total fits. List, index and byte count change together under the
 * mutex; splice() keeps the index's iterators valid.
 */
#include "platform/media/DecodedPictureCache.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>

namespace quorvel {

namespace {

// Times of one picture compare equal within this (timestamps made from rational time bases).
constexpr double kSameTime = 1e-6;

} // namespace

DecodedPictureCache::DecodedPictureCache(std::int64_t byteLimit) : m_byteLimit(std::max<std::int64_t>(0, byteLimit)) {}

// Counts whole buffers, padding included, rather than visible pixels. extended_buf holds the
// references that do not fit in the fixed array.
std::int64_t DecodedPictureCache::bytesOf(const AVFrame &frame)
{
    std::int64_t bytes = 0;
    for (const AVBufferRef *buffer : frame.buf)
        if (buffer)
            bytes += std::int64_t(buffer->size);
    for (int k = 0; k < frame.nb_extended_buf; ++k)
        if (frame.extended_buf[k])
            bytes += std::int64_t(frame.extended_buf[k]->size);
    return bytes;
}

// The index is cleared first because its keys are read from the entry, which the last step
// destroys. A source left without pictures loses its map too.
void DecodedPictureCache::erase(Recency::iterator entry)
{
    const auto source = m_bySource.find(entry->source);
    if (source != m_bySource.end()) {
        source->second.erase(entry->frame.seconds);
        if (source->second.empty())
            m_bySource.erase(source);
    }
    m_bytes -= entry->bytes;
    m_recency.erase(entry);
}

void DecodedPictureCache::insert(const QString &source, const DecodedVideoFrame &frame)
{
    if (!frame.frame)
        return;
    const std::int64_t bytes = bytesOf(*frame.frame);
    // Refused before anything changes: the eviction loop would otherwise drop every kept picture
    // and then this one.
    if (bytes > m_byteLimit)
        return;
    const std::lock_guard lock(m_mutex);
    auto &times = m_bySource[source];
    if (const auto kept = times.find(frame.seconds); kept != times.end()) {
        m_recency.splice(m_recency.begin(), m_recency, kept->second); // the same picture decoded again
        return;
    }
    m_recency.push_front(Entry{source, frame, bytes});
    times.emplace(frame.seconds, m_recency.begin());
    m_bytes += bytes;
    // With a limit of 100 and 60 (older) and 30 kept, adding 40 makes 130; dropping the 60 leaves
    // 70. The new picture is at the front and fits alone, so it stays.
    while (m_bytes > m_byteLimit && !m_recency.empty())
        erase(std::prev(m_recency.end()));
}

std::optional<DecodedVideoFrame> DecodedPictureCache::find(const QString &source, double seconds)
{
    const std::lock_guard lock(m_mutex);
    const auto times = m_bySource.find(source);
    if (times == m_bySource.end())
        return std::nullopt;
    // The step back from the first later start gives the last picture starting at or before the
    // time. For one starting at 2.0 and lasting 0.04, a request for 1.9999995 still finds it,
    // while 2.04 is refused below and belongs to the next picture.
    auto after = times->second.upper_bound(seconds + kSameTime);
    if (after == times->second.begin())
        return std::nullopt;
    const Recency::iterator entry = std::prev(after)->second;
    const DecodedVideoFrame &frame = entry->frame;
    if (!(seconds < frame.seconds + frame.duration - kSameTime))
        return std::nullopt; // it ended before: the picture on screen then is not kept
    m_recency.splice(m_recency.begin(), m_recency, entry);
    return frame;
}

std::int64_t DecodedPictureCache::bytes() const
{
    const std::lock_guard lock(m_mutex);
    return m_bytes;
}

int DecodedPictureCache::count() const
{
    const std::lock_guard lock(m_mutex);
    return int(m_recency.size());
}

} // namespace quorvel
