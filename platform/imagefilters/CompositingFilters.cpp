/*
 * Composites two images pixel by pixel and builds the table that maps filter names to kernels. A
 * compositing kernel fetches its images, settles what a missing one means, picks the output extent
 * and hands per-pixel arithmetic to combinePixels or pixelsOf. builtInFilterKernels passes one
 * hash through each group's add function in turn; an insert under a name already present replaces
 * the earlier kernel.
 */
#include "platform/imagefilters/BuiltInFilters.h"
#include "platform/imagefilters/FilterSupport.h"

namespace quorvel::imagefilters {

namespace {

std::optional<CIImage> sourceOver(const CIFilterInputs &inputs)
{
    const auto top = inputs.image(kCIInputImageKey);
    const auto bottom = inputs.image(kCIInputBackgroundImageKey);
    // One missing image leaves the other unchanged; with both missing, `bottom` is itself empty
    // and so is the result.
    if (!top || !bottom)
        return top ? top : bottom;
    return combinePixels(*top, *bottom, unitedExtent(*top, *bottom),
                         [](const CIPixel &a, const CIPixel &b) { return sourceOverPixel(a, b); });
}

std::optional<CIImage> addition(const CIFilterInputs &inputs)
{
    const auto top = inputs.image(kCIInputImageKey);
    const auto bottom = inputs.image(kCIInputBackgroundImageKey);
    if (!top || !bottom)
        return top ? top : bottom;
    // The sum saturates: alphas 0.7 and 0.6 give 1, and colours are then capped at that alpha.
    return combinePixels(*top, *bottom, unitedExtent(*top, *bottom),
                         [](const CIPixel &a, const CIPixel &b) { return additionPixel(a, b); });
}

// The input kept only where the background is: each of its components times the background's
// alpha, inside the two images' common extent.
std::optional<CIImage> sourceIn(const CIFilterInputs &inputs)
{
    const auto top = inputs.image(kCIInputImageKey);
    const auto bottom = inputs.image(kCIInputBackgroundImageKey);
    if (!top || !bottom)
        return top;
    // pixelsOf needs a finite rectangle to fill, and two infinite images offer none.
    if (top->isInfinite() && bottom->isInfinite())
        return std::nullopt;
    const QRect area = top->isInfinite() ? bottom->extent() : bottom->isInfinite() ? top->extent()
                                                                                   : top->extent().intersected(bottom->extent());
    return pixelsOf(area, [&](int x, int y) {
        const CIPixel a = top->pixel(x, y);
        // Background alpha 0.25 turns an opaque red of 0.8 into red 0.2, alpha 0.25; scaling all
        // four components keeps the colour premultiplied.
        const float keep = std::clamp(bottom->pixel(x, y)[3], 0.0f, 1.0f);
        return CIPixel{a[0] * keep, a[1] * keep, a[2] * keep, a[3] * keep};
    });
}

// The mask's grey (its red component) picks the input where white, the background where black.
std::optional<CIImage> blendWithMask(const CIFilterInputs &inputs)
{
    const auto top = inputs.image(kCIInputImageKey);
    if (!top)
        return std::nullopt;
    // A missing background counts as transparent, so the input fades out where the mask is dark.
    const CIImage bottom = inputs.image(kCIInputBackgroundImageKey).value_or(CIImage::color(0, 0, 0, 0));
    const auto mask = inputs.image(kCIInputMaskImageKey);
    if (!mask)
        return top;
    // The mask has no say in the extent; beyond its own edge it reads as 0, which picks the
    // background.
    return pixelsOf(unitedExtent(*top, bottom), [&](int x, int y) {
        return maskBlendPixel(top->pixel(x, y), bottom.pixel(x, y), std::clamp(mask->pixel(x, y)[0], 0.0f, 1.0f));
    });
}

} // namespace

void addCompositingFilters(QHash<QString, CIFilterKernel> &kernels)
{
    kernels.insert(QStringLiteral("CISourceOverCompositing"), sourceOver);
    kernels.insert(QStringLiteral("CIAdditionCompositing"), addition);
    kernels.insert(QStringLiteral("CISourceInCompositing"), sourceIn);
    kernels.insert(QStringLiteral("CIBlendWithMask"), blendWithMask);
}

} // namespace quorvel::imagefilters

namespace quorvel {

QHash<QString, CIFilterKernel> builtInFilterKernels()
{
    QHash<QString, CIFilterKernel> kernels;
    imagefilters::addCompositingFilters(kernels);
    imagefilters::addColorFilters(kernels);
    imagefilters::addBlurFilters(kernels);
    imagefilters::addDistortionFilters(kernels);
    imagefilters::addGeneratorFilters(kernels);
    imagefilters::addTransitionFilters(kernels);
    imagefilters::addRetouchFilters(kernels);
    return kernels;
}

} // namespace quorvel
