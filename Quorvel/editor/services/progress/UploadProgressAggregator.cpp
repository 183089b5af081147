/*
 * Weighs three clamped fractions into one: by default 1, 0.5 and 0 give 0.1 + 0.3 + 0 = 0.4.
 */
#include "Quorvel/editor/services/progress/UploadProgressAggregator.h"

namespace quorvel {

double UploadProgressAggregator::weightedProgress(double step1, double step2, double step3) const
{
    const auto clamp = [](double value) { return value <= 0 ? 0.0 : value > 1 ? 1.0 : value; };
    return (clamp(step1) * stepWeights.step1 + clamp(step2) * stepWeights.step2) + clamp(step3) * stepWeights.step3;
}

} // namespace quorvel
