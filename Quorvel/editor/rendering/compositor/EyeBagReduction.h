#pragma once

#include "Quorvel/editor/rendering/compositor/FaceGeometry.h"
#include "platform/imagefilters/CIImage.h"

#include <QPainterPath>

#include <optional>

// The eye-bag reduction: lightens and smooths the dark, creased skin under both eyes inside a
// patch around them, in up to three graded smoothing passes and four colour passes. Pixels
// outside the patch never change.
namespace quorvel::beauty {

struct EyeBagPass {
    bool runs = false;
    double blurFactor = 0;  // × eye height
    double minimumBlur = 0; // pixels
    double opacity = 0;
};

struct EyeBagParameters {
    double strength = 0;     // s = 6 × intensity, clamped to 0…6
    double heightFactor = 1; // of the under-eye ellipses: 1 + 0.2 × s / 6
    EyeBagPass smoothing[3];
    double sharpness = 0;
    double evenTime = 0, evenOpacity = 0;
    double liftExposure = 0, liftOpacity = 0;
    double darkEvenTime = 0, darkEvenOpacity = 0;
    double darkLiftExposure = 0, darkLiftOpacity = 0;
};
EyeBagParameters eyeBagParameters(double intensity);

// The ellipse under an eye (points normalised, contour in pixels), as wide as 1.6 eye widths and
// never reaching below the face outline's nearest point by more than the rules allow; none for a
// degenerate eye.
std::optional<QPainterPath> underEyeEllipse(const QList<QPointF> &eye, const QList<QPointF> &contourPixels, double width,
                                            double height, double heightFactor);
// The area on and above an eye's lower lid, moved down by `drop` eye heights.
std::optional<QPainterPath> lowerLidExclusionPath(const QList<QPointF> &eye, double width, double height, double drop);

CIImage reduceEyeBags(const CIImage &image, const FaceGeometry &face, double intensity, double width, double height);

} // namespace quorvel::beauty
