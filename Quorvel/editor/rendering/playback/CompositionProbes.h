#pragma once

#include "Quorvel/editor/document/canvas-geometry/SegmentGeometrySnapshot.h"
#include "Quorvel/editor/rendering/playback/CompositionRecords.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace quorvel {

class PreviewFrameLoader;

// The facts about a timeline and its files that decide how a composition is drawn, and where a
// segment's crop lies in its source's stored pixels.
namespace CompositionBuilder {

// Some video track's file carries alpha (asked of the frame loader, which remembers it).
bool videoSourcesContainAlpha(const QList<CompositionTrackInput> &tracks, PreviewFrameLoader &frameLoader,
                              const QHash<QUuid, QString> &assetContentHashes);
// Some segment of a video track has a colour filter off its neutral value, a beauty filter, an
// active clip effect or a chroma key.
bool videoTracksHaveVisualEffects(const QList<CompositionTrackInput> &tracks);
// Some video segment sits in a layout slot without native fit.
bool segmentsUseLayoutSlots(const QList<SegmentModel> &segments);
// The plans whose transition the alpha compositor renders pairwise.
QList<TransitionRampPlan> compositorTransitionPlans(const QList<TransitionRampPlan> &plans);
// The draft size, whatever the sources are.
QSizeF primaryRenderSize(int draftWidth, int draftHeight);
bool segmentsHaveCrop(const QList<SegmentModel> &segments);

// The segment's crop in the source's stored frame; without a usable crop the whole stored frame
// when asked for, else none.
std::optional<QRectF> encodedCropRect(const SegmentModel &segment, const VideoSourceGeometry &source,
                                      bool fullFrameWhenUncropped);
// The same for a given crop; an absent, full or empty one falls back to the segment's own.
std::optional<QRectF> encodedCropRect(const std::optional<SegmentCropRect> &crop, const SegmentModel &segment,
                                      const VideoSourceGeometry &source, bool fullFrameWhenUncropped);

// A rectangle of the display frame mapped back into the stored frame and clipped to it (the
// mapped rectangle alone when they do not meet).
QRectF displayToEncodedRect(const QRectF &displayRect, const VideoSourceGeometry &source);

} // namespace CompositionBuilder

} // namespace quorvel
