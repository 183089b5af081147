#pragma once

#include "Quorvel/editor/rendering/compositor/FaceGeometry.h"
#include "platform/imagefilters/CIImage.h"

#include <optional>

// Four of the beauty effects: skin smoothing, skin-tone correction, teeth whitening and eye
// brightening. Each takes the working frame (at (0, 0), `width` × `height` pixels), its face and
// the filter's intensity as stored, and hands back a frame of the same extent in which only the
// pixels under its soft region mask changed. Each works on the patch of the frame around its
// region (grown by the reach of its soft edges), so its cost follows the region, not the frame.
namespace quorvel::beauty {

// The numbers each effect derives from its intensity (widths and radii as factors of the face
// or eye size where the effect measures one).
struct SkinSmoothingParameters {
    double strength = 0;          // g = 3.8 × intensity, clamped to 0…3.8
    double maskBlurFactor = 0;    // × face width, at least 2 pixels
    double erosionFactor = 0;     // × face width, at least 1 pixel
    double maskOpacity = 0;
    double noiseLevel = 0;
    double noiseSharpness = 0;
    double dissolveTime = 0;
    double stepBlurFactor = 0;    // × face width
    double sharpness = 0;
};
SkinSmoothingParameters skinSmoothingParameters(double intensity);

struct SkinToneParameters {
    double strength = 0;          // v = 1.75 × intensity, clamped to 0…1.75
    double maskBlurFactor = 0;    // × face width, at least 3 pixels
    double brightness = 0;
    double contrast = 1;
    double saturation = 1;
    double neutralX = 0;          // added to 6500
    double neutralY = 0;
};
SkinToneParameters skinToneParameters(double intensity);

struct TeethWhiteningParameters {
    double strength = 0;          // h = 2.8 × intensity, clamped to 0…2.8
    double exposure = 0;
    double brightness = 0;
    double contrast = 1;
    double saturation = 1;
    std::optional<double> tintTime; // the dissolve towards a warm white, above intensity 0.25
    double maskOpacity = 0;
};
TeethWhiteningParameters teethWhiteningParameters(double intensity);

struct EyeBrighteningParameters {
    double strength = 0;          // u = 4.5 × intensity, clamped to 0…4.5
    double exposure = 0;
    double brightness = 0;
    double contrast = 1;
    double saturation = 1;
    double maskOpacity = 0;
};
EyeBrighteningParameters eyeBrighteningParameters(double intensity);

CIImage smoothSkin(const CIImage &image, const FaceGeometry &face, double intensity, double width, double height);
CIImage correctSkinTone(const CIImage &image, const FaceGeometry &face, double intensity, double width, double height);
CIImage whitenTeeth(const CIImage &image, const FaceGeometry &face, double intensity, double width, double height);
CIImage brightenEyes(const CIImage &image, const FaceGeometry &face, double intensity, double width, double height);

} // namespace quorvel::beauty
