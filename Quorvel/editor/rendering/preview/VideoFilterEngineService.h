#pragma once

#include "shared/timeline-model/SegmentEffects.h"
#include "shared/timeline-model/SegmentGeometryValues.h"
#include "shared/timeline-model/TimelineTransitionType.h"

#include <QImage>
#include <QList>
#include <QMutex>
#include <QUuid>

#include <memory>
#include <optional>

namespace quorvel {

class FaceBeautyPipeline;

// Turns one decoded frame of a segment into the frame the editor shows and the frame-rendered
// export writes (colour filters, chroma key, beauty filters and clip effects, in that order),
// and blends two frames into one transition frame. Frames are filtered one at a time; the
// transition operations run on the caller's thread.
class VideoFilterEngineService {
public:
    static VideoFilterEngineService &shared();

    explicit VideoFilterEngineService(std::shared_ptr<FaceBeautyPipeline> beauty);

    // The frame with the segment's active adjustments applied at its full pixel size, keeping its
    // device pixel ratio; the input image itself when nothing is active or the frame is empty.
    // `time` is seconds since the segment's start (none for stills); clip effects need it.
    QImage applyFilters(const QImage &frame, const QList<VideoFilterModel> &filters,
                        const QList<BeautyFilterModel> &beautyFilters, const QUuid &segmentID,
                        const std::optional<ChromaKeyConfig> &chromaKey, const QList<ClipEffectModel> &clipEffects,
                        std::optional<double> time);

    // Both frames fitted into width × height by their modes and blended at `progress` (clamped
    // to 0…1) by the one transition blend; none for a size that is not positive or an empty frame.
    static std::optional<QImage> renderTransitionFrame(const QImage &outgoing, VideoFitMode outgoingMode,
                                                       const QImage &incoming, VideoFitMode incomingMode,
                                                       TimelineTransitionType type, int width, int height,
                                                       double progress);
    // One frame fitted into `size` by its mode, as a side of a transition is; a null image for an
    // empty frame or size.
    static QImage fittedFrame(const QImage &frame, VideoFitMode mode, QSize size);
    // The blend at the outgoing frame's size, the incoming frame filling it; none as above.
    static std::optional<QImage> renderTransitionPreview(const QImage &outgoing, const QImage &incoming,
                                                         TimelineTransitionType type, double progress);

private:
    QMutex m_serial; // frames from every caller are filtered one after another
    std::shared_ptr<FaceBeautyPipeline> m_beauty;
};

} // namespace quorvel
