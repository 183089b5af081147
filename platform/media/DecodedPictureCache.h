#pragma once

#include "platform/media/VideoTrackDecoder.h"

#include <QString>

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace quorvel {

// The pictures decoded lately from every source a reader shows, kept as the decoder made them
// (not converted, a third of the bytes of 32-bit pixels at 4:2:0), so that a scrub back over what
// was just shown or decoded on the way to a jump converts a kept picture instead of decoding
// again. Kept per source file and time; the bytes of all its pictures together never pass the
// bound it is made with, the least recently used going first. Thread-safe.
class DecodedPictureCache {
public:
    // About three seconds of 1080p 4:2:0 at 30 frames a second, or 0.7 s of 4K.
    static constexpr std::int64_t defaultByteLimit = std::int64_t(256) << 20;

    explicit DecodedPictureCache(std::int64_t byteLimit = defaultByteLimit);
    DecodedPictureCache(const DecodedPictureCache &) = delete;
    DecodedPictureCache &operator=(const DecodedPictureCache &) = delete;

    // Keeps the picture of `source` that starts at `frame.seconds` and lasts `frame.duration`;
    // a picture larger than the whole bound is not kept.
    void insert(const QString &source, const DecodedVideoFrame &frame);
    // The kept picture of `source` on screen at `seconds`: the last one starting at or before it,
    // when it still lasts at `seconds`.
    std::optional<DecodedVideoFrame> find(const QString &source, double seconds);

    std::int64_t byteLimit() const { return m_byteLimit; }
    // The bytes of the pictures kept now, counted from their buffers.
    std::int64_t bytes() const;
    int count() const;

    // The bytes a decoded picture holds in its buffers.
    static std::int64_t bytesOf(const AVFrame &frame);

private:
    struct Entry {
        QString source;
        DecodedVideoFrame frame;
        std::int64_t bytes = 0;
    };
    using Recency = std::list<Entry>; // most recently used first
    void erase(Recency::iterator entry); // under m_mutex

    const std::int64_t m_byteLimit;
    mutable std::mutex m_mutex;
    Recency m_recency;
    std::unordered_map<QString, std::map<double, Recency::iterator>> m_bySource;
    std::int64_t m_bytes = 0;
};

} // namespace quorvel
