#pragma once

#include "Quorvel/editor/rendering/compositor/FaceGeometry.h"
#include "platform/imagefilters/CIImage.h"
#include "shared/timeline-model/SegmentEffects.h"

#include <QList>

#include <optional>
#include <utility>

namespace quorvel {

// A proposed intensity per beauty effect, in the order skin smoothing, skin-tone correction,
// eye-bag reduction, teeth whitening, eye brightening.
using BeautyProposals = QList<std::pair<BeautyFilterModel::BeautyEffectType, double>>;

namespace BeautyAutoTune {

// What the auto-tune measures on a face; a region that could not be measured is absent.
struct Measurements {
    double texture = 0;                          // mean luma change between neighbouring rows
    double variance = 0;                         // mean squared luma deviation over the face
    double faceLuma = 0.5;
    std::optional<double> underEyeLuma;          // the under-eye ellipses, when wider and taller than 1 pixel
    std::optional<std::pair<double, double>> eyeLumas; // left and right, when both eye boxes are wider than 1 pixel
    std::optional<double> mouthLuma;             // when the mouth box is wider and taller than 1 pixel
};

// The proposals used when the face has no usable outline.
BeautyProposals defaultProposals();
BeautyProposals proposals(const Measurements &measured);

// The mean red component of `image` over `rect` (0.5 when it cannot be computed).
double averageLuma(const CIImage &image, const QRectF &rect);
// The mean squared deviation of `image`'s red component from its mean over `rect`.
double lumaVariance(const CIImage &image, const QRectF &rect);

// The proposals for a face on the image (at its own extent): the defaults when the outline is
// missing or degenerate.
BeautyProposals measure(const CIImage &image, const FaceGeometry &face);

} // namespace BeautyAutoTune

} // namespace quorvel
