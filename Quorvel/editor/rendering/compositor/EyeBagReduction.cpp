/*
 * Turns one intensity into a set of pass strengths, finds the skin under both eyes from the face
 * points, and regrades it in a patch cut out around it. The patch is moved to the origin, so every
 * path and mask built in frame coordinates has to move with it. Two weights steer the passes: one
 * for the whole region, raised where skin is dark or creased, and one for the dark parts alone.
 * Each pass works on the result of the one before, and y points up throughout.
 */
#include "Quorvel/editor/rendering/compositor/EyeBagReduction.h"

#include "Quorvel/editor/rendering/compositor/BeautyImageOperations.h"
#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"

#include <algorithm>
#include <cmath>

namespace quorvel::beauty {

EyeBagParameters eyeBagParameters(double intensity)
{
    // Intensity 0.5 gives s = 3: ellipses 1.1 times as high, a first pass at opacity 0.675, a
    // second at about 0.32 and no third. At s = 0 the first pass still runs at opacity 0.35, so a
    // caller wanting no change must skip the call.
    const double s = std::clamp(6 * intensity, 0.0, 6.0);
    EyeBagParameters p;
    p.strength = s;
    p.heightFactor = 1 + 0.2 * s / 6;
    p.smoothing[0] = {true, 0.3 + 0.7 * s / 6, 3, std::min(0.98, 0.35 + 0.65 * s / 6)};
    // 6 × 0.2 is a hair above 1.2 in binary; the passes start strictly above their thresholds.
    constexpr double slack = 1e-9;
    // t2 and t3 run from 0 at a pass's threshold to 1 at s = 6. Opacity starts from 0 there, so a
    // pass fades in without a jump as the intensity rises.
    const double t2 = (s - 1.2) / 4.8;
    p.smoothing[1] = {s > 1.2 + slack, 0.45 + 0.55 * t2, 4, std::clamp(0.85 * t2, 0.0, 0.85)};
    const double t3 = (s - 3) / 3;
    p.smoothing[2] = {s > 3 + slack, 0.7 + 0.8 * t3, 5, std::clamp(0.75 * t3, 0.0, 0.75)};
    p.sharpness = std::max(0.05, 0.35 - 0.05 * s);
    // The caps below take hold before full strength, evenTime's at s = 3.33 for instance, while
    // the exposures keep growing up to s = 6.
    p.evenTime = std::clamp(0.06 * s, 0.0, 0.2);
    p.evenOpacity = std::clamp(0.15 * s, 0.0, 0.5);
    p.liftExposure = 0.12 * s;
    p.liftOpacity = std::clamp(0.1 * s, 0.0, 0.4);
    p.darkEvenTime = std::clamp(0.1 * s, 0.0, 0.35);
    p.darkEvenOpacity = std::clamp(0.15 * s, 0.0, 0.55);
    p.darkLiftExposure = 0.12 * s;
    p.darkLiftOpacity = std::clamp(0.1 * s, 0.0, 0.45);
    return p;
}

std::optional<QPainterPath> underEyeEllipse(const QList<QPointF> &eye, const QList<QPointF> &contourPixels, double width,
                                            double height, double heightFactor)
{
    const QList<QPointF> points = scaledPoints(eye, width, height);
    if (points.size() <= 2)
        return std::nullopt;
    const QRectF bounds = pointBounds(points);
    const double w = bounds.width(), h = bounds.height();
    if (!(w > 0 && h > 0))
        return std::nullopt;
    const double minX = bounds.left(), maxX = bounds.right(), minY = bounds.top(); // y up: top() is the lowest y
    const double reach = 1.5 * h * heightFactor;
    std::optional<double> outlineTop;
    // Only outline points below the eye and within 0.3 eye widths of its sides count; the highest
    // of them is the nearest limit.
    for (const QPointF &p : contourPixels) {
        if (p.x() >= minX - 0.3 * w && p.x() <= maxX + 0.3 * w && p.y() < minY)
            outlineTop = std::max(outlineTop.value_or(p.y()), p.y());
    }
    // The ellipse takes at most 0.8 of the gap to the outline, but the lower bound wins over that.
    // With h = 10 and factor 1.1, a gap of 12 gives 9.6; a gap of 5 would give 4 and is raised to
    // 6.6, past the outline.
    const double depth = outlineTop ? std::max(std::min(reach, 0.8 * (minY - *outlineTop)), 0.6 * h * heightFactor)
                                    : std::min(reach, 1.2 * h * heightFactor);
    if (depth <= 1)
        return std::nullopt;
    QPainterPath ellipse;
    ellipse.addEllipse(QRectF(minX - 0.3 * w, minY - depth, w * 1.6, depth));
    return ellipse;
}

std::optional<QPainterPath> lowerLidExclusionPath(const QList<QPointF> &eye, double width, double height, double drop)
{
    const QList<QPointF> points = scaledPoints(eye, width, height);
    const QRectF bounds = pointBounds(points);
    if (points.size() <= 3 || bounds.height() == 0)
        return std::nullopt;
    double meanY = 0;
    for (const QPointF &p : points)
        meanY += p.y() / double(points.size());
    QList<QPointF> lid;
    for (const QPointF &p : points) {
        // Points at or below the mean height form the lower lid. Sorting them by x afterwards lets
        // the path run from one eye corner to the other, whatever order the points came in.
        if (p.y() <= meanY)
            lid.append(p);
    }
    if (lid.size() < 2)
        return std::nullopt;
    std::stable_sort(lid.begin(), lid.end(), [](const QPointF &a, const QPointF &b) { return a.x() < b.x(); });
    const double margin = 0.15 * bounds.width();
    QPainterPath path;
    path.moveTo(lid.front().x() - margin, lid.front().y());
    for (const QPointF &p : lid)
        path.lineTo(p.x(), p.y() - drop * bounds.height());
    path.lineTo(lid.back().x() + margin, lid.back().y());
    // Closing the path above the top of the frame takes in the eye and everything over it.
    path.lineTo(lid.back().x() + margin, height + 10);
    path.lineTo(lid.front().x() - margin, height + 10);
    path.closeSubpath();
    return path;
}

namespace {

// 1 away from the eye, 0 on and above the lower lid, with a short soft edge.
CIImage eyeBagLidGuard(const QPainterPath &path, double width, double height, double eyeHeight)
{
    const QRectF frame(0, 0, width, height);
    CIImage mask = regionMask(path, FillRule::nonZero, width, height, 0);
    mask = blurred(mask, std::max(1.0, 0.08 * eyeHeight));
    // The gain of 4 makes the mask full wherever the blur left a quarter or more, so the lid line
    // itself, at about a half, stays fully excluded and the soft edge falls outside it.
    mask = clampedToUnit(colorScaled(mask, 4, 0)).cropped(frame);
    const auto inverted = coreimage::filtered(QStringLiteral("CIColorInvert"), {{kCIInputImageKey, mask}});
    return inverted.value_or(mask).cropped(frame);
}

// One graded pass: `changed` let through `mask` scaled to `opacity` over `base`, in the patch.
CIImage eyeBagPass(const CIImage &changed, const CIImage &base, const CIImage &mask, double opacity, const QRectF &patch)
{
    return blendWithMask(changed.cropped(patch), base, scaledMask(mask, opacity)).cropped(patch);
}

} // namespace

CIImage reduceEyeBags(const CIImage &image, const FaceGeometry &face, double intensity, double width, double height)
{
    const EyeBagParameters p = eyeBagParameters(intensity);
    const QList<QPointF> contour = scaledPoints(face.faceContour, width, height);
    const auto ellipses = mergedPath({underEyeEllipse(face.leftEye, contour, width, height, p.heightFactor),
                                      underEyeEllipse(face.rightEye, contour, width, height, p.heightFactor)});
    if (!ellipses)
        return image;
    const QRectF ub = ellipses->boundingRect();
    if (!(ub.width() > 1 && ub.height() > 1))
        return image;
    // The mean eye height sets the scale of the blurs and margins; the minimum of 3 pixels keeps
    // them usable for a nearly closed eye.
    const double eh = std::max(3.0, (pointBounds(scaledPoints(face.leftEye, width, height)).height()
                                     + pointBounds(scaledPoints(face.rightEye, width, height)).height())
                                        / 2);

    // The work rectangle: the ellipses with a margin that grows with the eye, inside the frame.
    const double pad = std::ceil(2.5 * std::sqrt(2 * eh * eh + (1.5 * eh) * (1.5 * eh)) + 16);
    // The root in the margin combines the three smoothing blurs at full strength, 1, 1 and 1.5 eye
    // heights, so their spread stays inside the patch. An eye height of 10 gives a margin of 68
    // pixels.
    const QRectF r = integralInFrame(ub.adjusted(-pad, -pad, pad, pad), width, height);
    if (!(r.width() > 1 && r.height() > 1))
        return image;
    const QRectF patchRect(0, 0, r.width(), r.height());
    const CIImage patch = image.cropped(r).translated(-r.left(), -r.top());
    const QPainterPath movedEllipses = ellipses->translated(-r.left(), -r.top());

    // The region: both ellipses, kept off the eyes by the lower-lid guard.
    const CIImage ellipseMask = regionMask(movedEllipses, FillRule::nonZero, r.width(), r.height(), std::max(3.0, 0.5 * eh));
    const auto lids = mergedPath({lowerLidExclusionPath(face.leftEye, width, height, 0.3),
                                  lowerLidExclusionPath(face.rightEye, width, height, 0.3)});
    const CIImage guard = lids ? eyeBagLidGuard(lids->translated(-r.left(), -r.top()), r.width(), r.height(), eh)
                               : coreimage::colorImage(1, 1, 1, 1, patchRect);
    const CIImage m = multiplied(ellipseMask, guard).cropped(patchRect);

    // How much darker than the face and how creased each pixel is.
    const auto outline = regionPath(face.faceContour, width, height);
    // The reference lies in frame coordinates, so averages over it are taken from the full image,
    // not from the patch.
    const QRectF reference = outline ? outline->boundingRect() : ub;
    const CIImage meanLuma = averageColorImage(lumaImage(image.cropped(reference)), reference, patchRect);
    const CIImage darkness = clampedToUnit(colorScaled(subtracted(lumaImage(patch), meanLuma), 10, 0.08)).cropped(patchRect);
    // Comparing the patch with a copy moved slightly down brings out lines running across, as
    // creases do; upright edges largely cancel.
    const CIImage shifted = patch.translated(0, -std::max(1.0, 0.04 * eh)).cropped(patchRect);
    const CIImage creases = clampedToUnit(colorScaled(lumaImage(differenced(patch, shifted)), 12, 0)).cropped(patchRect);
    const CIImage bagMap = blurred(addedClamped(scaledMask(darkness, 0.55), scaledMask(creases, 0.45), patchRect),
                                   std::max(2.0, 0.25 * eh))
                               .cropped(patchRect);
    // Plain skin in the region gets weight 0.4, and darkness and creases add up to 0.6 more. Full
    // darkness without creases gives about 0.4 + 0.6 × 0.55 = 0.73.
    const CIImage working = addedClamped(scaledMask(m, 0.4), multiplied(scaledMask(bagMap, 0.6), m).cropped(patchRect), patchRect);

    // Smoothing in up to three passes, each wider and on the previous one's result.
    CIImage smooth = patch;
    for (const EyeBagPass &pass : p.smoothing) {
        if (!pass.runs)
            continue;
        smooth = eyeBagPass(blurredPicture(smooth, std::max(pass.minimumBlur, pass.blurFactor * eh)), smooth, working, pass.opacity, patchRect);
    }
    // Brings back some of the texture the blurs removed. Unlike the passes around it, this step is
    // not weighted by the mask.
    const CIImage textured = sharpened(smooth, p.sharpness).cropped(patchRect);

    // Evening and lifting towards the face's mean colour, then once more where it is darkest.
    const CIImage meanColour = averageColorImage(image, reference, patchRect);
    // The two factors multiply: at s = 3, 0.18 × 0.45 moves a pixel of full weight about 8% of the
    // way to the mean colour.
    const CIImage even = eyeBagPass(dissolved(textured, meanColour, p.evenTime), textured, working, p.evenOpacity, patchRect);
    const CIImage lifted = eyeBagPass(exposed(even, p.liftExposure), even, working, p.liftOpacity, patchRect);
    // This weight has no base share, so skin no darker than the face's mean is hardly touched by
    // the last two passes.
    const CIImage darkWeight = blurred(multiplied(darkness, m).cropped(patchRect), std::max(2.0, 0.25 * eh)).cropped(patchRect);
    const CIImage darkEven = eyeBagPass(dissolved(lifted, meanColour, p.darkEvenTime), lifted, darkWeight, p.darkEvenOpacity, patchRect);
    const CIImage darkLifted = eyeBagPass(exposed(darkEven, p.darkLiftExposure), darkEven, darkWeight, p.darkLiftOpacity, patchRect);

    return pastedPatch(darkLifted, image, r);
}

} // namespace quorvel::beauty
