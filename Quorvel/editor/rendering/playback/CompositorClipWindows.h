#pragma once

#include "Quorvel/editor/rendering/compositor/AlphaVideoCompositionInstruction.h"
#include "Quorvel/editor/rendering/playback/CompositionRecords.h"

#include <QRectF>
#include <QSizeF>

#include <optional>

namespace quorvel {

// The windows the alpha compositor limits each video segment's pixels to: a layout slot's fixed
// rectangle in render pixels, a native-fit segment's source rectangle, or the segment itself (its
// render frame, worked out live for each frame).
namespace CompositionBuilder {

using ClipTable = AlphaVideoCompositionInstruction::Table<AlphaVideoCompositionInstruction::ClipSegmentEntry>;

// Per track, sorted by start; empty when a size is not positive.
ClipTable makeClipSegments(const QList<VideoTrackSegmentEntry> &entries, QSizeF draftSize, QSizeF renderSize);
std::optional<AlphaVideoCompositionInstruction::ClipSegmentEntry> makeClipSegmentEntry(const VideoTrackSegmentEntry &entry,
                                                                                        QSizeF renderSize, QSizeF draftSize);
// The crop (or the whole display frame) in the source's stored frame; none for an empty crop.
std::optional<QRectF> nativeSourceRect(const VideoTrackSegmentEntry &entry);

} // namespace CompositionBuilder

} // namespace quorvel
