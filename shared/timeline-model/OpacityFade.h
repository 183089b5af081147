#pragma once

#include "shared/timeline-model/SegmentModel.h"

// A segment's opacity fades (`opacityFadeIn`, `opacityFadeOut`, their `opacityFadeCurve`): the
// fade from transparent at its start and the fade to transparent at its end, read alike by the
// canvas, the player and both exports, so one frame time is one level in every route.
namespace quorvel::OpacityFade {

// The curve's level at `progress` (clamped to 0…1) of a fade from transparent to opaque: linear
// p, easeIn p² (slow from transparent), easeInOut p²·(3 − 2p). A fade out is the same curve run
// backwards towards its end.
double curveLevel(SegmentFadeCurve curve, double progress);

// Whether the segment fades in or out at all (a fade of 0 s or less, or not a finite length,
// is none).
bool hasFades(const SegmentModel &segment);

// The level the fades give the segment at `time` on the timeline, 0 to 1: 1 outside its fades,
// the product of both where they overlap; before its start and after its end, the level there.
double level(const SegmentModel &segment, double time);

} // namespace quorvel::OpacityFade
