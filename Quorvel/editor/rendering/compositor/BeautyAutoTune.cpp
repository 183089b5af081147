/*
 * Proposes beauty filter intensities from the brightness of a face. `measure` reduces regions of
 * the image to averages and passes them to `proposals`, which turns each into an intensity by a
 * clamped linear formula or, for teeth, a threshold. A region too small to measure stays absent
 * and its effect keeps the default value, while a face without a usable outline gets the defaults
 * throughout.
 */
#include "Quorvel/editor/rendering/compositor/BeautyAutoTune.h"

#include "Quorvel/editor/rendering/compositor/BeautyImageOperations.h"
#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/EyeBagReduction.h"

#include <algorithm>

namespace quorvel::BeautyAutoTune {

using Type = BeautyFilterModel::BeautyEffectType;

// These are also the values at which the formulas in `proposals` apply no correction, so a change
// to one belongs in both places.
BeautyProposals defaultProposals()
{
    return {{Type::skinSmoothing, 0.32}, {Type::skinToneCorrection, 0.3}, {Type::eyeBagReduction, 0.35},
            {Type::teethWhitening, 0.28}, {Type::eyeBrightening, 0.32}};
}

BeautyProposals proposals(const Measurements &m)
{
    // A texture of 0.02 is neutral; 0.06 gives 0.32 + 0.18 = 0.5, and rougher skin stops at 0.55.
    const double smoothing = std::clamp(0.32 + 0.18 * (m.texture - 0.02) / 0.04, 0.2, 0.55);
    const double tone = std::clamp(0.3 + 0.14 * (m.variance - 0.005) / 0.01, 0.2, 0.5);
    double eyeBags = 0.35;
    if (m.underEyeLuma) {
        // Darkness is relative to the face, so exposure largely cancels out: a face at 0.5 with
        // under-eyes at 0.44 gives 0.12 and an intensity of 0.6. Under-eyes brighter than the face
        // count as 0, and the floor of 0.01 prevents division by zero on a black face.
        const double darkness = std::max(m.faceLuma - *m.underEyeLuma, 0.0) / std::max(m.faceLuma, 0.01);
        eyeBags = std::clamp(0.35 + 0.25 * (darkness - 0.03) / 0.09, 0.22, 0.65);
    }
    double eyes = 0.32;
    if (m.eyeLumas) {
        // Eyes as bright as the face give 0.32; at 85% of its brightness they reach the limit of
        // 0.5.
        const double ratio = ((m.eyeLumas->first + m.eyeLumas->second) / 2) / std::max(m.faceLuma, 0.01);
        eyes = std::clamp(0.32 + 0.18 * (1 - ratio) / 0.15, 0.22, 0.5);
    }
    double teeth = 0.28;
    // For a face at 0.5 the threshold is 0.35: a mouth at 0.4 gets 0.35, one at 0.3 gets 0.2.
    if (m.mouthLuma)
        teeth = 0.7 * m.faceLuma < *m.mouthLuma ? 0.35 : 0.2;
    return {{Type::skinSmoothing, smoothing}, {Type::skinToneCorrection, tone}, {Type::eyeBagReduction, eyeBags},
            {Type::teethWhitening, teeth}, {Type::eyeBrightening, eyes}};
}

double averageLuma(const CIImage &image, const QRectF &rect)
{
    // The filter reduces the rectangle to a single pixel, of which only red is read, so the image
    // passed in must carry its luma in that channel.
    const auto average = coreimage::filtered(QStringLiteral("CIAreaAverage"),
                                             {{kCIInputImageKey, image.cropped(rect)},
                                              {kCIInputExtentKey, CIVector{rect.x(), rect.y(), rect.width(), rect.height()}}});
    if (!average || average->isInfinite() || average->isEmpty())
        return 0.5;
    return double(average->pixel(average->extent().x(), average->extent().y())[0]);
}

double lumaVariance(const CIImage &image, const QRectF &rect)
{
    const double mean = averageLuma(image, rect);
    const CIImage grey = coreimage::colorImage(mean, mean, mean, 1, rect);
    // Squaring drops the sign of the difference. Half the pixels at 0.4 and half at 0.6 give a
    // mean of 0.5 and a variance of 0.01.
    const CIImage difference = beauty::differenced(image.cropped(rect), grey);
    return averageLuma(beauty::multiplied(difference, difference), rect);
}

BeautyProposals measure(const CIImage &image, const FaceGeometry &face)
{
    const double w = image.extent().width(), h = image.extent().height();
    const CIImage luma = beauty::lumaImage(image);
    const auto outline = beauty::regionPath(face.faceContour, w, h);
    if (!outline)
        return defaultProposals();
    // The averages cover the outline's bounding box, so whatever lies in its corners counts too.
    const QRectF f = outline->boundingRect();
    if (!(f.width() > 1 && f.height() > 1))
        return defaultProposals();

    Measurements m;
    // The shift grows with the face, keeping texture comparable across sizes: 3 pixels for a
    // height of 1000, and at least 1 for small faces.
    const CIImage shifted = image.translated(0, -std::max(1.0, 0.003 * f.height())).cropped(image.extentF());
    m.texture = averageLuma(beauty::lumaImage(beauty::differenced(image, shifted)), f);
    m.variance = lumaVariance(luma, f);
    m.faceLuma = averageLuma(luma, f);

    const QList<QPointF> contour = beauty::scaledPoints(face.faceContour, w, h);
    const auto underEyes = beauty::mergedPath({beauty::underEyeEllipse(face.leftEye, contour, w, h, 1),
                                               beauty::underEyeEllipse(face.rightEye, contour, w, h, 1)});
    if (underEyes) {
        // One box spans both ellipses, so the skin between the eyes is averaged in.
        const QRectF e = underEyes->boundingRect();
        if (e.width() > 1 && e.height() > 1)
            m.underEyeLuma = averageLuma(luma, e);
    }
    const QRectF left = beauty::pointBounds(beauty::scaledPoints(face.leftEye, w, h));
    const QRectF right = beauty::pointBounds(beauty::scaledPoints(face.rightEye, w, h));
    // Both eyes are needed because the formula uses their mean; with only one, the measurement
    // stays absent.
    if (left.width() > 1 && right.width() > 1)
        m.eyeLumas = std::pair(averageLuma(luma, left), averageLuma(luma, right));
    if (const auto mouth = beauty::regionPath(face.outerLips, w, h)) {
        const QRectF t = mouth->boundingRect();
        if (t.width() > 1 && t.height() > 1)
            m.mouthLuma = averageLuma(luma, t);
    }
    return proposals(m);
}

} // namespace quorvel::BeautyAutoTune
