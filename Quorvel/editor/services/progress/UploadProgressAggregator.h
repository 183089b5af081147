#pragma once

namespace quorvel {

// Folds the fractions of an upload batch's three stages into one, each clamped to 0...1.
struct UploadProgressAggregator {
    struct StepWeights {
        double step1 = 0.1;
        double step2 = 0.6;
        double step3 = 0.3;
    };
    StepWeights stepWeights;

    double weightedProgress(double step1, double step2, double step3) const;
};

} // namespace quorvel
