/*
 * Applies a segment's colour, tone, sharpness, blur and vignette settings to one image. The steps
 * run in a fixed order, each taking the previous one's output, whatever the order of the filter
 * list. Each step looks up its own filters, clamps their values and returns its input unchanged
 * when the setting is neutral or the Core Image filter is unavailable, so one failed step does not
 * stop the rest.
 */
#include "Quorvel/editor/rendering/compositor/VideoFilterPipeline.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"

#include <cmath>
#include <optional>

namespace quorvel {

namespace {

using FilterType = VideoFilterModel::FilterType;
constexpr double filterEpsilon = 1e-4;

// Decides which duplicate counts: the first entry of a type wins here, while brightness, contrast
// and saturation take the last. The pointer refers into the list and is valid as long as the list
// is unchanged.
const VideoFilterModel *firstOf(const QList<VideoFilterModel> &filters, FilterType type)
{
    for (const VideoFilterModel &filter : filters) {
        if (filter.type == type)
            return &filter;
    }
    return nullptr;
}

const VideoFilterModel *lastOf(const QList<VideoFilterModel> &filters, FilterType type)
{
    for (auto it = filters.rbegin(); it != filters.rend(); ++it) {
        if (it->type == type)
            return &*it;
    }
    return nullptr;
}

// A filter's value clamped to its range; absent (or not a number) gives `neutral`.
double clampedValue(const VideoFilterModel *filter, double low, double high, double neutral)
{
    // NaN has to be caught before the clamp, which would hand it through, since its comparisons
    // are all false.
    if (!filter || std::isnan(filter->value))
        return neutral;
    return std::clamp(filter->value, low, high);
}

bool nearly(double value, double target) { return std::abs(value - target) <= filterEpsilon; }

// The named filter's output, or the image it was given when the step cannot run.
CIImage step(const CIImage &image, const QString &name, std::initializer_list<std::pair<QString, CIFilterValue>> inputs)
{
    // A new filter for each call, so no inputs carry over from an earlier step or frame.
    std::optional<CIFilter> filter = CIFilter::named(name);
    if (!filter)
        return image;
    filter->setValue(kCIInputImageKey, image);
    for (const auto &[key, value] : inputs)
        filter->setValue(key, value);
    return filter->outputImage().value_or(image);
}

CIImage colorControls(const QList<VideoFilterModel> &filters, const CIImage &image)
{
    const double brightness = clampedValue(lastOf(filters, FilterType::brightness), -1, 1, 0);
    const double contrast = clampedValue(lastOf(filters, FilterType::contrast), 0.1, 2, 1);
    const double saturation = clampedValue(lastOf(filters, FilterType::saturation), 0, 2, 1);
    // All three share one filter, so it is skipped only when none of them would change the
    // picture.
    if (nearly(brightness, 0) && nearly(contrast, 1) && nearly(saturation, 1))
        return image;
    return step(image, QStringLiteral("CIColorControls"), {{kCIInputBrightnessKey, brightness},
                                                            {kCIInputContrastKey, contrast},
                                                            {kCIInputSaturationKey, saturation}});
}

CIImage temperatureAndTint(const QList<VideoFilterModel> &filters, const CIImage &image)
{
    const double temperature = clampedValue(firstOf(filters, FilterType::temperature), -1, 1, 0);
    const double tint = clampedValue(firstOf(filters, FilterType::tint), -1, 1, 0);
    if (nearly(temperature, 0) && nearly(tint, 0))
        return image;
    // At zero both neutrals would be equal and nothing would shift. Temperature 1 with tint 0.5
    // moves the source neutral to (8000, 40) against the fixed target (6500, 0).
    return step(image, QStringLiteral("CITemperatureAndTint"),
                {{QStringLiteral("inputNeutral"), CIVector{6500 + 1500 * temperature, 80 * tint}},
                 {QStringLiteral("inputTargetNeutral"), CIVector{6500, 0}}});
}

CIImage toneCurve(const CIImage &image, const CIVector (&points)[5])
{
    return step(image, QStringLiteral("CIToneCurve"), {{QStringLiteral("inputPoint0"), points[0]},
                                                       {QStringLiteral("inputPoint1"), points[1]},
                                                       {QStringLiteral("inputPoint2"), points[2]},
                                                       {QStringLiteral("inputPoint3"), points[3]},
                                                       {QStringLiteral("inputPoint4"), points[4]}});
}

double unit(double value) { return std::clamp(value, 0.0, 1.0); }

CIImage highlights(const QList<VideoFilterModel> &filters, const CIImage &image)
{
    const double value = clampedValue(firstOf(filters, FilterType::highlights), -1, 1, 0);
    if (nearly(value, 0))
        return image;
    const double h = 0.2 * value;
    // The points up to 0.5 stay put, so dark tones are kept. Value 1 lifts 0.75 to 0.85, while the
    // end point's 1.2 is clipped to 1; value −1 lowers them to 0.65 and 0.8.
    const CIVector points[5] = {{0, 0}, {0.25, 0.25}, {0.5, 0.5}, {0.75, unit(0.75 + 0.5 * h)}, {1, unit(1 + h)}};
    return toneCurve(image, points);
}

CIImage shadows(const QList<VideoFilterModel> &filters, const CIImage &image)
{
    const double value = clampedValue(firstOf(filters, FilterType::shadows), -1, 1, 0);
    if (nearly(value, 0))
        return image;
    const double s = 0.25 * value;
    // Mirrors the highlights curve at the dark end: value 1 raises 0 to 0.25 and 0.25 to 0.375.
    // With −1 the first point is clipped at 0 and the second drops to 0.125.
    const CIVector points[5] = {{0, unit(s)}, {0.25, unit(0.25 + 0.5 * s)}, {0.5, 0.5}, {0.75, 0.75}, {1, 1}};
    return toneCurve(image, points);
}

CIImage sharpen(const QList<VideoFilterModel> &filters, const CIImage &image)
{
    const double value = clampedValue(firstOf(filters, FilterType::sharpen), 0, 2, 0);
    // The clamp starts at 0, so a one-sided test is enough.
    if (value <= filterEpsilon)
        return image;
    return step(image, QStringLiteral("CISharpenLuminance"), {{kCIInputSharpnessKey, value}});
}

CIImage blur(const QList<VideoFilterModel> &filters, const CIImage &image, const QRectF &frameRect)
{
    const double value = clampedValue(firstOf(filters, FilterType::blur), 0, 8, 0);
    if (value <= filterEpsilon)
        return image;
    std::optional<CIFilter> filter = CIFilter::named(QStringLiteral("CIGaussianBlur"));
    if (!filter)
        return image;
    filter->setValue(kCIInputImageKey, image);
    filter->setValue(kCIInputRadiusKey, value);
    const std::optional<CIImage> out = filter->outputImage();
    // A Gaussian blur spreads the image beyond its edges; the crop brings the extent back to the
    // frame. Without an output, the image passes on uncropped.
    return out ? out->cropped(frameRect) : image;
}

CIImage vignette(const QList<VideoFilterModel> &filters, const CIImage &image, const QRectF &frameRect)
{
    const VideoFilterModel *filter = firstOf(filters, FilterType::vignette);
    if (!filter || std::isnan(filter->value))
        return image;
    // Just the upper end is limited, as negative values leave through the next test.
    const double value = std::min(filter->value, 1.0);
    if (value <= filterEpsilon)
        return image;
    const std::optional<double> secondary = filter->secondaryValue;
    // The second value sets the radius as a share of the frame's longer side, 0.6 when absent or
    // NaN: 0.5 on a 1920 × 1080 frame gives 960.
    const double factor = secondary && !std::isnan(*secondary) ? std::clamp(*secondary, 0.1, 1.0) : 0.6;
    return step(image, QStringLiteral("CIVignette"),
                {{kCIInputRadiusKey, factor * std::max(frameRect.width(), frameRect.height())},
                 {kCIInputIntensityKey, 2 * value}});
}

} // namespace

const VideoFilterPipeline &VideoFilterPipeline::shared()
{
    static const VideoFilterPipeline pipeline;
    return pipeline;
}

CIImage VideoFilterPipeline::apply(const QList<VideoFilterModel> &filters, const CIImage &image,
                                   const QRectF &frameRect) const
{
    if (filters.isEmpty())
        return image;
    // Sharpening comes before blurring, so it does not work against the blur, and the vignette
    // comes last, so its shading is not altered by the other steps.
    CIImage out = colorControls(filters, image);
    out = temperatureAndTint(filters, out);
    out = highlights(filters, out);
    out = shadows(filters, out);
    out = sharpen(filters, out);
    out = blur(filters, out, frameRect);
    return vignette(filters, out, frameRect);
}

} // namespace quorvel
