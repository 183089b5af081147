#pragma once

#include "Quorvel/editor/rendering/compositor/AlphaVideoCompositionInstruction.h"
#include "Quorvel/editor/rendering/playback/CompositionRecords.h"

#include <QList>

namespace quorvel {

class MutableComposition;

// The alpha compositor's per-track tables of time-ranged effects, from the placed segments and,
// for filters, beauty, clip effects and chroma key, from the transition windows too, so the
// transition tracks show their segments with the same effects. Each list is in start order
// (stable: at equal starts the record appended first stays first).
namespace CompositionBuilder {

using Instruction = AlphaVideoCompositionInstruction;

Instruction::Table<Instruction::FilterSegmentEntry> makeFilterSegments(const QList<VideoTrackSegmentEntry> &entries,
                                                                       const QList<TransitionRampPlan> &plans);
Instruction::Table<Instruction::FeatureZoomSegmentEntry>
makeFeatureZoomSegments(const QList<VideoTrackSegmentEntry> &entries, const MutableComposition &composition,
                        bool useSourcePreferredTransform);
Instruction::Table<Instruction::BeautyFilterSegmentEntry> makeBeautyFilterSegments(const QList<VideoTrackSegmentEntry> &entries,
                                                                                   const QList<TransitionRampPlan> &plans);
// Sorted by start, then by clip-local offset.
Instruction::Table<Instruction::ClipEffectSegmentEntry> makeClipEffectSegments(const QList<VideoTrackSegmentEntry> &entries,
                                                                               const QList<TransitionRampPlan> &plans);
Instruction::Table<Instruction::ChromaKeySegmentEntry> makeChromaKeySegments(const QList<VideoTrackSegmentEntry> &entries,
                                                                             const QList<TransitionRampPlan> &plans);
// Video segments whose alpha is below 0.999.
Instruction::Table<Instruction::OpacitySegmentEntry> makeOpacitySegments(const QList<VideoTrackSegmentEntry> &entries);

} // namespace CompositionBuilder

} // namespace quorvel
