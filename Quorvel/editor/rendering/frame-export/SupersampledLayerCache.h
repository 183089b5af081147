#pragma once

#include <QHash>
#include <QImage>
#include <QRect>
#include <QUuid>

#include <functional>
#include <mutex>

namespace quorvel {

// What a run keeps of its frames' supersampled layers (titles, pictures, stickers, captions drawn
// on the renderer scale's finer pixels and brought down to the frame's) from one frame to the
// next. A layer whose finer pixels come out exactly as in the frame before (a title that stands
// still, a picture that does not move) is laid over the frame as it was brought down then: the
// bringing down, most of such a layer's cost, is done once for as long as it stands still. The
// pixels are compared, not the layer's settings, so that what a frame shows never depends on
// what the cache guesses. Only the layers drawn in the last frame are kept.
class SupersampledLayerCache {
public:
    // A premultiplied ARGB32 picture of `size` for layer `layer`'s finer pixels, its contents
    // undefined: the buffer its last picture but one was drawn in where that has the size.
    QImage fineBuffer(const QUuid &layer, QSize size);
    // `fine` (the layer's finer pixels for `region` of the frame) brought down by `bringDown`, or
    // what it gave the last time the layer was drawn there from the same pixels.
    QImage broughtDown(const QUuid &layer, const QRect &region, QImage fine, const std::function<QImage(const QImage &)> &bringDown);
    // Forgets the layers that were not drawn since the last call: called after each frame.
    void endFrame();

private:
    struct Entry {
        QRect region;
        QImage fine;
        QImage broughtDown;
        QImage spare;
        bool drawn = false;
    };

    std::mutex m_mutex;
    QHash<QUuid, Entry> m_entries;
};

} // namespace quorvel
