#include "Quorvel/editor/rendering/compositor/transitions/DisintegrateTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/BlurredNoise.h"
#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"
#include "platform/imagefilters/FilterSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quorvel {

namespace {

// Noise of one value a pixel, blurred from beyond the frame: noise cropped to the frame before
// the blur fades at its edges, which let the incoming picture through there from the start. The
// margin is wider than the blur reaches.
constexpr int grainMargin = 12;
constexpr double grainBlur = 3.0;
const CIVector lumaRow{0.299, 0.587, 0.114, 0};

// The grain's level below which the outgoing picture has gone at p.
double threshold(double p) { return 1.2 * p; }

// The blurred grain's luma over the frame and its margin, bottom row first: the recipe's noise,
// blurred and made grey, computed on one channel.
std::vector<float> grainField(int width, int height)
{
    const QRect area(-grainMargin, -grainMargin, width + 2 * grainMargin, height + 2 * grainMargin);
    return blurredNoise(area, 1.0, grainBlur, CIPixel{float(lumaRow[0]), float(lumaRow[1]), float(lumaRow[2]), 0.0f});
}

} // namespace

CIImage DisintegrateTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                       const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const QRectF frame(0, 0, w, h);
        const QRectF reach = frame.adjusted(-grainMargin, -grainMargin, grainMargin, grainMargin);
        const CIImage white = coreimage::colorImage(1, 1, 1, 1, frame);
        CIImage noise = coreimage::filtered(QStringLiteral("CIRandomGenerator"), {{kCIInputImageKey, white}})
                            .value_or(white)
                            .cropped(reach);
        noise = coreimage::blurred(noise, grainBlur, reach).cropped(frame);
        const CIImage luma = coreimage::colorMatrix(noise, lumaRow, lumaRow, lumaRow, {0, 0, 0, 1}, {0, 0, 0, 0});
        auto clamped = [&](const CIImage &image) {
            return coreimage::filtered(QStringLiteral("CIColorClamp"), {{kCIInputImageKey, image},
                                                                        {QStringLiteral("inputMinComponents"), CIVector{0, 0, 0, 0}},
                                                                        {QStringLiteral("inputMaxComponents"), CIVector{1, 1, 1, 1}}})
                .value_or(image)
                .cropped(frame);
        };
        const double c = threshold(p);
        const CIImage lowered = clamped(
            coreimage::colorMatrix(luma, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {-c, -c, -c, 0}));
        const CIImage mask = clamped(
            coreimage::colorMatrix(lowered, {10, 0, 0, 0}, {0, 10, 0, 0}, {0, 0, 10, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}));
        return coreimage::throughMask(from, mask, to, frame);
    });
}

std::shared_ptr<const DisintegrateTransition::Grain> DisintegrateTransition::grainFor(QSize size) const
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_grain && m_grain->size == size)
            return m_grain;
    }
    auto made = std::make_shared<Grain>(Grain{size, grainField(size.width(), size.height())});
    const std::lock_guard lock(m_mutex);
    m_grain = made;
    return made;
}

// The same steps in one pass over the pictures, from the grain's luma: the mask, steep, is the
// outgoing picture alone or the incoming one alone at most pixels, whose words are kept as they are.
std::optional<QImage> DisintegrateTransition::renderPremultiplied(const QImage &outgoing, const QImage &incoming,
                                                                  double progress) const
{
    const QImage from = premultiplied::inPictureForm(outgoing), to = premultiplied::inPictureForm(incoming);
    const int width = from.width(), height = from.height();
    const std::shared_ptr<const Grain> grain = grainFor(from.size());
    const std::vector<float> &field = grain->field;
    const float bias = float(-threshold(progress));
    return premultiplied::drawnByRows(from.size(), [&](int row, QRgb *line) {
        const QRgb *a = premultiplied::wordsOf(from, row), *b = premultiplied::wordsOf(to, row);
        const float *grain = field.data() + size_t(height - 1 - row + grainMargin) * size_t(width + 2 * grainMargin) + grainMargin;
        for (int column = 0; column < width; ++column) {
            const float level = std::clamp(grain[column] + bias, 0.0f, 1.0f);
            const float m = std::clamp(10.0f * level, 0.0f, 1.0f);
            if (m <= 0.0f || m >= 1.0f) {
                line[column] = m <= 0.0f ? b[column] : a[column];
                continue;
            }
            line[column] = imagefilters::wordOfPixel(
                imagefilters::maskBlendPixel(imagefilters::pixelOfWord(a[column]), imagefilters::pixelOfWord(b[column]), m));
        }
    });
}

} // namespace quorvel
