/*
 * Lets one thread take the picture another is already decoding. announce() lists an entry, await()
 * finds a matching one and sleeps on it, and withdraw(), reached from the announcement's answer()
 * or destructor, fills the entry, unlists it and wakes the sleepers. One mutex guards the list,
 * the entries' changing fields and the ask counter.
 */
#include "platform/media/FramesUnderWay.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

struct FramesUnderWay::Entry {
    QString file;
    double seconds = 0;
    double sameTime = 0;
    bool done = false;
    std::optional<DecodedVideoFrame> frame;
    int waiting = 0;
};

FramesUnderWay::Announcement::Announcement(FramesUnderWay &board, std::shared_ptr<Entry> entry)
    : m_board(board), m_entry(std::move(entry))
{
}

FramesUnderWay::Announcement::~Announcement()
{
    // Still set only if no answer was given: those waiting are then released without a picture.
    if (m_entry)
        m_board.withdraw(m_entry, std::nullopt);
}

void FramesUnderWay::Announcement::answer(const DecodedVideoFrame &frame)
{
    // Emptying m_entry makes a second answer, and later the destructor, do nothing.
    if (m_entry)
        m_board.withdraw(std::exchange(m_entry, nullptr), frame);
}

FramesUnderWay &FramesUnderWay::shared()
{
    // Never destroyed: a still left waiting on it as the process exits must not find it gone.
    static FramesUnderWay *const board = new FramesUnderWay;
    return *board;
}

std::unique_ptr<FramesUnderWay::Announcement> FramesUnderWay::announce(const QString &file, double seconds, double sameTime)
{
    auto entry = std::make_shared<Entry>();
    entry->file = file;
    entry->seconds = seconds;
    entry->sameTime = sameTime;
    const std::lock_guard lock(m_mutex);
    m_entries.push_back(entry);
    return std::make_unique<Announcement>(*this, std::move(entry));
}

void FramesUnderWay::withdraw(const std::shared_ptr<Entry> &entry, std::optional<DecodedVideoFrame> frame)
{
    {
        const std::lock_guard lock(m_mutex);
        entry->done = true;
        entry->frame = std::move(frame);
        m_entries.remove(entry);
    }
    m_changed.notify_all();
}

std::optional<DecodedVideoFrame> FramesUnderWay::await(const QString &file, double seconds, const std::function<bool()> &interrupted)
{
    std::unique_lock lock(m_mutex);
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const std::shared_ptr<Entry> &entry) {
        return entry->file == file && std::abs(entry->seconds - seconds) <= entry->sameTime;
    });
    if (found == m_entries.end())
        return std::nullopt;
    // A reference of its own: withdraw() takes the entry off the list while this thread sleeps.
    const std::shared_ptr<Entry> entry = *found;
    ++entry->waiting;
    // Woken when the picture comes, when its decoder leaves the seek, or when whatever the still
    // waits for may have left it (askAgain): no wake between them.
    while (!entry->done) {
        // Read before the mutex is let go: an askAgain() during the callback changes m_asks, so
        // the wait below returns at once and the wake is not lost.
        const quint64 asked = m_asks;
        if (interrupted) {
            lock.unlock();
            const bool left = interrupted();
            lock.lock();
            if (left)
                break;
        }
        m_changed.wait(lock, [&] { return entry->done || m_asks != asked; });
    }
    --entry->waiting;
    // A picture that came while `interrupted` was answering true is still returned.
    return entry->done ? entry->frame : std::nullopt;
}

void FramesUnderWay::askAgain()
{
    {
        const std::lock_guard lock(m_mutex);
        ++m_asks;
    }
    m_changed.notify_all();
}

int FramesUnderWay::waiting(const QString &file) const
{
    const std::lock_guard lock(m_mutex);
    int count = 0;
    // Withdrawn entries are off the list, so their waiters no longer count, even before they wake.
    for (const std::shared_ptr<Entry> &entry : m_entries)
        if (entry->file == file)
            count += entry->waiting;
    return count;
}

} // namespace quorvel
