#pragma once

#include <QImage>

namespace quorvel {

// The picture context the remove-background tool composes its masked frames with: one is made
// with the tool's store and serves it for the store's whole life, on whichever thread renders
// (the frame on show on an executor thread, every frame of an export). It holds nothing that a
// render changes, so concurrent renders share it.
class MaskCompositingContext {
public:
    // The frame with the mask as its alpha channel (ARGB32); a mask of another size is scaled to
    // the frame's.
    QImage maskedImage(const QImage &frame, const QImage &mask) const;
};

} // namespace quorvel
