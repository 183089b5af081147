/*
 * Turns an intensity into filter settings and uses them to smooth skin, correct its tone, whiten
 * teeth and brighten eyes on one face. Each public effect builds its region from the normalised
 * face points, works out how far its soft edges reach and hands an in-patch function to
 * beautyInPatch, which crops the picture, re-expresses the face in the crop, runs the function and
 * pastes the result back. Both the public effect and its in-patch function compute the blur radii,
 * so these must change together or the margin stops covering the soft edge. No state is kept
 * between calls.
 */
#include "Quorvel/editor/rendering/compositor/BeautyEffects.h"

#include "Quorvel/editor/rendering/compositor/BeautyImageOperations.h"
#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"

#include <algorithm>
#include <cmath>

namespace quorvel::beauty {

// Not neutral at intensity 0: the mask opacity is still 0.16 and the sharpness 0.5. The early
// return for tiny intensities in smoothSkin is what leaves the picture untouched there.
SkinSmoothingParameters skinSmoothingParameters(double intensity)
{
    const double g = std::clamp(3.8 * intensity, 0.0, 3.8);
    SkinSmoothingParameters p;
    p.strength = g;
    p.maskBlurFactor = 0.03 + 0.02 * g;
    p.erosionFactor = 0.008 + 0.004 * g;
    // The cap takes hold near g = 2.17 (intensity 0.57). Above it the other settings go on
    // growing, but at least 8% of the original picture still shows through.
    p.maskOpacity = std::clamp(0.16 + 0.35 * g, 0.0, 0.92);
    p.noiseLevel = 0.03 + 0.06 * g;
    p.noiseSharpness = 0.12 + 0.055 * g;
    p.dissolveTime = std::clamp(0.08 + 0.07 * g, 0.0, 0.3);
    p.stepBlurFactor = g * 0.004;
    p.sharpness = std::max(0.1, 0.5 + 0.25 * g);
    return p;
}

// At intensity 0 the colour settings are neutral (brightness 0, contrast and saturation 1, no
// shift of the white point), so correctSkinTone needs no intensity check of its own.
SkinToneParameters skinToneParameters(double intensity)
{
    const double v = std::clamp(1.75 * intensity, 0.0, 1.75);
    SkinToneParameters p;
    p.strength = v;
    p.maskBlurFactor = 0.08 + 0.06 * v;
    p.brightness = 0.07 * v;
    p.contrast = 1 + 0.07 * v;
    p.saturation = 1 + 0.08 * v;
    p.neutralX = 420 * v;
    p.neutralY = 11 * v;
    return p;
}

TeethWhiteningParameters teethWhiteningParameters(double intensity)
{
    const double h = std::clamp(2.8 * intensity, 0.0, 2.8);
    TeethWhiteningParameters p;
    p.strength = h;
    p.exposure = 0.18 * h;
    p.brightness = 0.06 * h;
    p.contrast = 1 + 0.1 * h;
    // Falls fast: the floor is reached at h = 1.1875, an intensity of about 0.42, and keeps the
    // factor from going negative past h = 1.25.
    p.saturation = std::max(0.05, 1 - 0.8 * h);
    // Uses the raw intensity, not h: 0.55 gives 0.3 / 0.75 × 0.5 = 0.2, and 1 gives 0.5. At 0.25
    // or less the value stays empty and whitenTeethInPatch skips the tint.
    if (intensity > 0.25)
        p.tintTime = (intensity - 0.25) / 0.75 * 0.5;
    p.maskOpacity = std::clamp(0.4 * h, 0.0, 1.0);
    return p;
}

// At full intensity u is 4.5, which gives an exposure of 1.575, a contrast of 1.99 and a mask
// opacity of 0.81.
EyeBrighteningParameters eyeBrighteningParameters(double intensity)
{
    const double u = std::clamp(4.5 * intensity, 0.0, 4.5);
    EyeBrighteningParameters p;
    p.strength = u;
    p.exposure = 0.35 * u;
    p.brightness = 0.015 * u;
    p.contrast = 1 + 0.22 * u;
    p.saturation = 1 + 0.08 * u;
    p.maskOpacity = std::clamp(0.18 * u, 0.0, 0.85);
    return p;
}

namespace {

// Builds two pictures, a denoised one and one pulled towards the mean colour, mixes them by the
// mask, then blurs and sharpens the mix and lays it over the original by the same mask.
CIImage smoothSkinInPatch(const CIImage &image, const FaceGeometry &face, double intensity, double width, double height)
{
    const auto outline = regionPath(face.faceContour, width, height);
    if (!outline || intensity <= 0.01)
        return image;
    const QRectF box = outline->boundingRect();
    const double faceWidth = std::max(1.0, box.width());
    const SkinSmoothingParameters p = skinSmoothingParameters(intensity);
    const QRectF extent = image.extentF();

    // Eyes and mouth lie inside the outline; the even-odd rule cuts them out of it.
    QPainterPath region = *outline;
    const auto cutOuts = mergedPath({mergedPath({regionPath(face.leftEye, width, height), regionPath(face.rightEye, width, height)}),
                                     regionPath(face.outerLips, width, height), regionPath(face.innerLips, width, height)});
    if (cutOuts)
        region.addPath(*cutOuts);
    // The blur comes first, so the erosion below acts on an already soft edge and draws it inward,
    // away from hair and background.
    CIImage mask = regionMask(region, FillRule::evenOdd, width, height, std::max(2.0, p.maskBlurFactor * faceWidth));
    mask = erodedMask(mask, std::max(1.0, p.erosionFactor * faceWidth));
    mask = scaledMask(mask, p.maskOpacity);

    const CIImage smooth = denoised(image, p.noiseLevel, p.noiseSharpness).cropped(extent);
    const CIImage mean = averageColorImage(image, box, extent);
    const CIImage evened = dissolved(smooth, mean, p.dissolveTime).cropped(extent);
    // The mask is applied here and again in the return. Where it is 0.5, the evened colour ends up
    // with a weight of 0.25, the smooth picture 0.25 and the original 0.5 (blur and sharpening
    // aside), so the evening fades out faster than the smoothing.
    CIImage step = blendWithMask(evened, smooth, mask);
    // The same radius as stepBlurFactor × faceWidth, which smoothSkin counts into its margin; the
    // two must stay equal.
    step = blurredPicture(step, p.strength * faceWidth * 0.004);
    step = sharpened(step, p.sharpness).cropped(extent);
    return blendWithMask(step, image, mask);
}

CIImage correctSkinToneInPatch(const CIImage &image, const FaceGeometry &face, double intensity, double width, double height)
{
    const auto outline = regionPath(face.faceContour, width, height);
    if (!outline)
        return image;
    const double faceWidth = outline->boundingRect().width();
    const SkinToneParameters p = skinToneParameters(intensity);
    // The 3-pixel minimum keeps the edge soft on a very small face. correctSkinTone repeats this
    // expression for its margin.
    const CIImage mask = regionMask(*outline, FillRule::nonZero, width, height, std::max(3.0, p.maskBlurFactor * faceWidth));
    CIImage toned = colorAdjusted(image, p.brightness, p.contrast, p.saturation);
    toned = warmed(toned, p.neutralX, p.neutralY).cropped(image.extentF());
    return blendWithMask(toned, image, mask);
}

// Bright teeth inside the outer-lips outline: clamp(5 × (luma − the mouth's mean luma) − 0.08),
// so the lips and a dark open mouth stay out.
CIImage beautyTeethMask(const CIImage &image, const QPainterPath &mouth, const QRectF &box, double width, double height,
                        double blurRadius)
{
    const QRectF frame(0, 0, width, height);
    // Hard-edged on purpose of the order: the only blur is the one on the product below, so a
    // single radius describes the mask's reach.
    const CIImage area = regionMask(mouth, FillRule::nonZero, width, height, 0);
    const CIImage mean = averageColorImage(image, box, frame);
    // The first argument is taken away from the second, so this is the picture minus the mean.
    // With a mean of 0.4, a pixel at 0.6 gives 0.2 and then 5 × 0.2 − 0.08 = 0.92; anything less
    // than 0.016 above the mean ends at 0.
    const CIImage brighter = subtracted(lumaImage(mean), lumaImage(image));
    const CIImage lift = clampedToUnit(colorScaled(brighter, 5, -0.08));
    return blurred(multiplied(lift, area).cropped(frame), blurRadius);
}

CIImage whitenTeethInPatch(const CIImage &image, const FaceGeometry &face, double intensity, double width, double height)
{
    const auto mouth = regionPath(face.outerLips, width, height);
    if (!mouth)
        return image;
    const QRectF box = mouth->boundingRect();
    const QRectF extent = image.extentF();
    const CIImage teeth = beautyTeethMask(image, *mouth, box, width, height, std::max(2.5, 0.1 * box.width()));
    const TeethWhiteningParameters p = teethWhiteningParameters(intensity);
    CIImage white = colorAdjusted(exposed(image, p.exposure), p.brightness, p.contrast, p.saturation);
    // A separate step after the colour change: the picture, by now nearly grey, is pulled towards
    // a slightly yellow white.
    if (p.tintTime)
        white = dissolved(white, coreimage::colorImage(1, 0.98, 0.94, 1, extent), *p.tintTime);
    return blendWithMask(white.cropped(extent), image, scaledMask(teeth, p.maskOpacity));
}

// Lifts the whole eye area a little and its bright parts much more. Both eyes share one box and
// one mean colour, which therefore includes the skin between them; a face with only one eye
// outlined still works.
CIImage brightenEyesInPatch(const CIImage &image, const FaceGeometry &face, double intensity, double width, double height)
{
    const auto eyes = mergedPath({regionPath(face.leftEye, width, height), regionPath(face.rightEye, width, height)});
    if (!eyes)
        return image;
    const QRectF box = eyes->boundingRect();
    if (box.width() <= 1 || box.height() <= 1)
        return image;
    const EyeBrighteningParameters p = eyeBrighteningParameters(intensity);
    const double eh = box.height();
    const QRectF extent = image.extentF();
    const CIImage eyeArea = regionMask(*eyes, FillRule::nonZero, width, height, 0.12 * eh > 1 ? 0.12 * eh : 1.0);
    const CIImage mean = averageColorImage(image, box, extent);
    CIImage whites = clampedToUnit(colorScaled(subtracted(lumaImage(mean), lumaImage(image)), 6, 0));
    whites = multiplied(whites, eyeArea).cropped(extent);
    // This blur acts on a product that already holds the blurred eye area, so the two radii add
    // up; brightenEyes sums them for its margin.
    whites = blurred(whites, std::max(1.0, 0.1 * eh));
    // The weights add up to 1: a dark iris in the middle of the eye gets 0.35 and a bright white
    // up to 1, before the opacity scales both.
    const CIImage mask = addedClamped(scaledMask(eyeArea, 0.35), scaledMask(whites, 0.65), extent);
    const CIImage bright = colorAdjusted(exposed(image, p.exposure), p.brightness, p.contrast, p.saturation).cropped(extent);
    return blendWithMask(bright, image, scaledMask(mask, p.maskOpacity));
}

// The face normalised to `patch`, a rectangle of the width × height frame.
FaceGeometry beautyFaceInPatch(const FaceGeometry &face, double width, double height, const QRectF &patch)
{
    // The effects multiply by the patch size again, which leaves a plain shift in pixels. With a
    // 1000-pixel frame and a patch at 400 that is 200 wide, x = 0.5 becomes (500 − 400) / 200 =
    // 0.5, then pixel 100. Sizes in pixels, and so all radii, stay the same.
    auto moved = [&](const QList<QPointF> &points) {
        QList<QPointF> list;
        list.reserve(points.size());
        for (const QPointF &p : points)
            list.append(QPointF((p.x() * width - patch.left()) / patch.width(), (p.y() * height - patch.top()) / patch.height()));
        return list;
    };
    FaceGeometry out;
    const QRectF &b = face.boundingBox;
    out.boundingBox = QRectF((b.x() * width - patch.left()) / patch.width(), (b.y() * height - patch.top()) / patch.height(),
                             b.width() * width / patch.width(), b.height() * height / patch.height());
    out.faceContour = moved(face.faceContour);
    out.leftEye = moved(face.leftEye);
    out.rightEye = moved(face.rightEye);
    out.outerLips = moved(face.outerLips);
    out.innerLips = moved(face.innerLips);
    return out;
}

using BeautyPatchEffect = CIImage (*)(const CIImage &, const FaceGeometry &, double, double, double);

// Runs an effect on the part of the frame around its region, grown by `margin` (the reach of
// its masks and blurs) and moved to the origin, and pastes the result back: the picture is the
// one the whole frame would give, at the cost of the patch alone.
CIImage beautyInPatch(BeautyPatchEffect effect, const CIImage &image, const FaceGeometry &face, double intensity, double width,
                      double height, const QRectF &region, double margin)
{
    // Whole-pixel edges let the patch be moved and pasted back without resampling.
    const QRectF r = integralInFrame(region.adjusted(-margin, -margin, margin, margin), width, height);
    // Written as a negation so that a size that is not a number also returns the picture, as does
    // a region outside the frame.
    if (!(r.width() > 1 && r.height() > 1))
        return image;
    // Moved to the origin because regionMask draws its masks from (0, 0).
    const CIImage patch = image.cropped(r).translated(-r.left(), -r.top());
    const CIImage out = effect(patch, beautyFaceInPatch(face, width, height, r), intensity, r.width(), r.height());
    // The effect handed its input back, so the paste is skipped and the caller gets its own image.
    if (out.isSameImage(patch))
        return image;
    return pastedPatch(out, image, r);
}

// A margin that holds a soft edge of these blur radii (a Gaussian reaches about three radii).
double beautyReach(double blurRadii) { return std::ceil(3.5 * blurRadii) + 8; }

} // namespace

CIImage smoothSkin(const CIImage &image, const FaceGeometry &face, double intensity, double width, double height)
{
    const auto outline = regionPath(face.faceContour, width, height);
    if (!outline || intensity <= 0.01)
        return image;
    const QRectF box = outline->boundingRect();
    const double faceWidth = std::max(1.0, box.width());
    const SkinSmoothingParameters p = skinSmoothingParameters(intensity);
    // The radii of successive blurs are added, which is never too small. For a face 400 pixels
    // wide at intensity 0.5, g is 1.9 and the sum is 27.2 + 3.04 + 2 = 32.24, a margin of 113 + 8
    // = 121 pixels.
    const double reach = beautyReach(std::max(2.0, p.maskBlurFactor * faceWidth) + p.stepBlurFactor * faceWidth + 2);
    return beautyInPatch(smoothSkinInPatch, image, face, intensity, width, height, box, reach);
}

CIImage correctSkinTone(const CIImage &image, const FaceGeometry &face, double intensity, double width, double height)
{
    const auto outline = regionPath(face.faceContour, width, height);
    if (!outline)
        return image;
    const QRectF box = outline->boundingRect();
    // For a 500-pixel face at intensity 0.4, the factor is 0.122 and the radius 61, a margin of
    // 214 + 8 = 222 pixels.
    const double reach = beautyReach(std::max(3.0, skinToneParameters(intensity).maskBlurFactor * box.width()));
    return beautyInPatch(correctSkinToneInPatch, image, face, intensity, width, height, box, reach);
}

CIImage whitenTeeth(const CIImage &image, const FaceGeometry &face, double intensity, double width, double height)
{
    const auto mouth = regionPath(face.outerLips, width, height);
    if (!mouth)
        return image;
    const QRectF box = mouth->boundingRect();
    // The radius must match the one whitenTeethInPatch passes to beautyTeethMask; a mouth 100
    // pixels wide gives 10, a margin of 43.
    return beautyInPatch(whitenTeethInPatch, image, face, intensity, width, height, box, beautyReach(std::max(2.5, 0.1 * box.width())));
}

CIImage brightenEyes(const CIImage &image, const FaceGeometry &face, double intensity, double width, double height)
{
    const auto eyes = mergedPath({regionPath(face.leftEye, width, height), regionPath(face.rightEye, width, height)});
    if (!eyes)
        return image;
    const QRectF box = eyes->boundingRect();
    const double eh = box.height();
    // One term for each of the two blurs in brightenEyesInPatch: eyes 50 pixels high give 6 + 5 =
    // 11, a margin of 39 + 8 = 47.
    const double reach = beautyReach(std::max(1.0, 0.12 * eh) + std::max(1.0, 0.1 * eh));
    return beautyInPatch(brightenEyesInPatch, image, face, intensity, width, height, box, reach);
}

} // namespace quorvel::beauty
