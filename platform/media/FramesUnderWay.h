#pragma once

#include "platform/media/VideoTrackDecoder.h"

#include <QString>

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace quorvel {

// The frames the process's playing decoders are seeking to right now, each until its picture
// comes, so that a still asked of the same frame of the same file meanwhile takes that picture
// instead of decoding it again beside it (a project just opened: the page's still at the playhead
// and the player readied there decode the same 4K key frame, a quarter of a second of a core each,
// on the same two cores). Thread-safe.
class FramesUnderWay {
public:
    struct Entry;
    // Announced while a decoder seeks to `seconds` of `file`; its picture is handed to those
    // waiting with answer(), and the frame leaves the board when the announcement goes.
    class Announcement {
    public:
        Announcement(FramesUnderWay &board, std::shared_ptr<Entry> entry);
        ~Announcement();
        Announcement(const Announcement &) = delete;
        Announcement &operator=(const Announcement &) = delete;
        void answer(const DecodedVideoFrame &frame);

    private:
        FramesUnderWay &m_board;
        std::shared_ptr<Entry> m_entry;
    };

    static FramesUnderWay &shared();

    std::unique_ptr<Announcement> announce(const QString &file, double seconds, double sameTime);
    // The picture of the frame at `seconds` of `file` that a decoder is seeking to now, once it
    // comes; none when no decoder is, when it ends without a picture, or once `interrupted`
    // answers true. It is asked as the wait begins and at every askAgain(), never in between.
    std::optional<DecodedVideoFrame> await(const QString &file, double seconds, const std::function<bool()> &interrupted);
    // Wakes every still waiting for a picture to ask its `interrupted` again: called by whatever
    // makes one answer true (a request superseded, a run cancelled).
    void askAgain();
    // How many wait for a frame of `file` now; for tests and diagnostics.
    int waiting(const QString &file) const;

private:
    void withdraw(const std::shared_ptr<Entry> &entry, std::optional<DecodedVideoFrame> frame);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::list<std::shared_ptr<Entry>> m_entries;
    quint64 m_asks = 0; // askAgain() calls so far
};

} // namespace quorvel
