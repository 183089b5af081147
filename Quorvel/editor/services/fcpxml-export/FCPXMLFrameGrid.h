#pragma once

#include "Quorvel/editor/services/fcpxml-export/FCPXMLSemanticPlan.h"

#include <optional>

namespace quorvel {

struct Draft;

// A draft whose frame rate is no whole number of frames a second (29.97, 23.976) keeps its
// sequence's frame duration beside its rounded fps. Such a draft is planned on a clock of the
// frame duration's denominator (30000 ticks a second for 1001/30000), with every cut moved to
// the nearest whole frame of it, so that each time is written as whole frames of the media's own
// grid ("150150/30000s") and not on the rounded rate's.
namespace FCPXMLSemanticPlanning {

// The draft's frame duration when it is a fraction whose rate rounds to the draft's fps and
// whose denominator fits the plan's clock; none otherwise (the draft is planned at its fps).
std::optional<FCPXMLSemanticPlan::RationalTime> fractionalFrameDuration(const Draft &draft);

// The draft with the frame duration's denominator as its fps and every clip's start, length
// and transition, and the draft's length, on whole frames of `frameDuration`.
Draft onFrameGrid(const Draft &draft, const FCPXMLSemanticPlan::RationalTime &frameDuration);

} // namespace FCPXMLSemanticPlanning

} // namespace quorvel
