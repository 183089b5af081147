#pragma once

#include "shared/timeline-model/SegmentModel.h"

#include <QHash>
#include <QList>
#include <QUuid>

namespace quorvel {

// One stretch of the timeline rendered by an FFmpeg run of its own: whole frames [firstFrame,
// endFrame) and the segments that show in it, cut to it and timed from its start, in the order
// they were given.
struct GraphChunk {
    qint64 firstFrame = 0;
    qint64 endFrame = 0;
    QList<SegmentModel> segments;

    qint64 frameCount() const { return endFrame - firstFrame; }
};

// Every segment opens one FFmpeg input, and FFmpeg opens all the inputs of a run at once, each
// with its decoder, buffers and threads: a timeline of a thousand cuts in one run exhausts the
// machine. This cuts the timeline (`frames` frames at `fps`) into stretches that show at most
// `maximumSegments` segments each where it can: a stretch ends at a frame where a segment starts
// or ends, never inside a transition or inside a segment whose picture depends on where it was
// cut (a zoom, a looping sticker, a clip held past its source), which the stretch then takes
// whole. A clip that took a transition (`leads`, by segment, in seconds) plays the rest of its
// source over its slot as the transition in its stretch decides: it is taken whole too.
// Of the fewest stretches that allows, their sizes are made as even as they can be. One stretch
// covering everything when the whole timeline fits; none without frames.
QList<GraphChunk> planGraphChunks(const QList<SegmentModel> &segments, qint64 frames, int fps, int maximumSegments,
                                  const QHash<QUuid, double> &leads = {});

} // namespace quorvel
