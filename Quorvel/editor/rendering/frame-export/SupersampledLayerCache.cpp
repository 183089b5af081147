/*
 * Spares a run from bringing down a layer again when its pixels have not changed. For each layer
 * the caller takes a buffer from fineBuffer(), draws into it and hands it to broughtDown();
 * endFrame() then closes the frame. One mutex guards the entries in all three.
 */
#include "Quorvel/editor/rendering/frame-export/SupersampledLayerCache.h"

#include <cstring>
#include <utility>

namespace quorvel {

namespace {

bool samePixels(const QImage &a, const QImage &b)
{
    return !a.isNull() && a.size() == b.size() && a.format() == b.format() && a.bytesPerLine() == b.bytesPerLine()
           && std::memcmp(a.constBits(), b.constBits(), std::size_t(a.sizeInBytes())) == 0;
}

} // namespace

QImage SupersampledLayerCache::fineBuffer(const QUuid &layer, QSize size)
{
    {
        const std::lock_guard lock(m_mutex);
        const auto entry = m_entries.find(layer);
        // The exchange leaves no second reference in the entry, which would make QImage copy the
        // pixels at the first write.
        if (entry != m_entries.end() && entry->spare.size() == size && entry->spare.format() == QImage::Format_ARGB32_Premultiplied)
            return std::exchange(entry->spare, QImage());
    }
    return QImage(size, QImage::Format_ARGB32_Premultiplied);
}

QImage SupersampledLayerCache::broughtDown(const QUuid &layer, const QRect &region, QImage fine,
                                           const std::function<QImage(const QImage &)> &bringDown)
{
    const std::lock_guard lock(m_mutex);
    Entry &entry = m_entries[layer];
    entry.drawn = true;
    if (entry.region == region && !entry.broughtDown.isNull() && samePixels(entry.fine, fine)) {
        entry.spare = std::move(fine);
        return entry.broughtDown;
    }
    // Runs with the mutex held, so bringDown must not call back into this cache.
    entry.broughtDown = bringDown(fine);
    entry.region = region;
    // The buffers rotate: frame 3's pixels are kept for comparison and frame 2's become the spare
    // for frame 4.
    entry.spare = std::exchange(entry.fine, std::move(fine));
    return entry.broughtDown;
}

void SupersampledLayerCache::endFrame()
{
    const std::lock_guard lock(m_mutex);
    for (auto entry = m_entries.begin(); entry != m_entries.end();) {
        if (!entry->drawn) {
            entry = m_entries.erase(entry);
        } else {
            entry->drawn = false;
            ++entry;
        }
    }
}

} // namespace quorvel
