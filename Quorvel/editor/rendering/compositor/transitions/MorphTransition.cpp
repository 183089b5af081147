#include "Quorvel/editor/rendering/compositor/transitions/MorphTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"
#include "platform/imagefilters/FilterSupport.h"
#include "shared/process/LoggingService.h"

namespace quorvel {

namespace {

constexpr double mapBlur = 20.0;

// The displacement map over the frame: noise of one value a pixel, cropped to the frame and
// blurred there. The same at every progress.
CIImage displacementMap(const QRectF &frame)
{
    const CIImage white = coreimage::colorImage(1, 1, 1, 1, frame);
    const CIImage noise =
        coreimage::filtered(QStringLiteral("CIRandomGenerator"), {{kCIInputImageKey, white}}).value_or(white).cropped(frame);
    return coreimage::blurred(noise, mapBlur, frame);
}

// How far each picture is moved by the field at p, in pixels of a displacement of one.
struct MorphScales {
    double outgoing;
    double incoming;
};

MorphScales morphScales(double p, double w, double h)
{
    const double amount = 0.05 * std::min(w, h);
    return {p <= 0.5 ? 2 * p * amount : amount, p <= 0.5 ? amount : 2 * (1 - p) * amount};
}

bool drawsMorph()
{
    if (CIFilter::named(QStringLiteral("CIDisplacementDistortion")))
        return true;
    LoggingService::log(QStringLiteral(
        "[MorphTransition] ⚠️ CIDisplacementDistortion filter unavailable — falling back to plain crossfade"));
    return false;
}

} // namespace

CIImage MorphTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const QRectF frame(0, 0, w, h);
        if (!drawsMorph())
            return crossfade(from, to, p, frame);
        const CIImage field = displacementMap(frame);
        // Each pixel moved by the map, both pictures, and their cross-fade, in one pass: the map
        // is read at pixel centres, where its samples are its pixels, unpremultiplied as the
        // displacement reads it.
        const MorphScales scale = morphScales(p, w, h);
        const PixelOpacity in(p), out(1 - p);
        return imagefilters::pixelsOf(CIImage::pixelRect(frame), [&](int x, int y) {
            const CIPixel d = imagefilters::unpremultiplied(field.pixel(x, y));
            const double cx = x + 0.5, cy = y + 0.5, mx = d[0] - 0.5, my = d[1] - 0.5;
            const CIPixel a = from.sample(cx + mx * scale.outgoing, cy + my * scale.outgoing);
            const CIPixel b = to.sample(cx + mx * scale.incoming, cy + my * scale.incoming);
            return imagefilters::additionPixel(in(b), out(a));
        });
    });
}

// The map's displacement (its red and green, unpremultiplied) at each pixel of the frame, row
// y = 0 at the bottom as the float layer counts them.
struct MorphTransition::Displacements {
    QSize size;
    std::vector<float> x;
    std::vector<float> y;
};

// Read from the very map the float layer draws, so both routes move each pixel alike.
std::shared_ptr<const MorphTransition::Displacements> MorphTransition::displacementsFor(QSize size) const
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_displacements && m_displacements->size == size)
            return m_displacements;
    }
    const int width = size.width(), height = size.height();
    const CIImage field = displacementMap(QRectF(0, 0, width, height));
    auto made = std::make_shared<Displacements>();
    made->size = size;
    made->x.resize(size_t(width) * size_t(height));
    made->y.resize(made->x.size());
    imagefilters::forEachRowStripe(height, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            for (int x = 0; x < width; ++x) {
                const size_t at = size_t(y) * size_t(width) + size_t(x);
                const CIPixel d = imagefilters::unpremultiplied(field.pixel(x, y));
                made->x[at] = d[0];
                made->y[at] = d[1];
            }
        }
    });
    const std::lock_guard lock(m_mutex);
    m_displacements = made;
    return made;
}

// The same steps on the 8-bit pictures in one pass over the frame's displacements.
std::optional<QImage> MorphTransition::renderPremultiplied(const QImage &outgoing, const QImage &incoming, double progress) const
{
    // Where a filter is missing the float layer draws what it draws without it.
    for (const char *name : {"CIDisplacementDistortion", "CIRandomGenerator", "CIGaussianBlur"})
        if (!CIFilter::named(QString::fromLatin1(name)))
            return std::nullopt;
    const int width = outgoing.width(), height = outgoing.height();
    const auto from = premultiplied::sampledPicture(outgoing), to = premultiplied::sampledPicture(incoming);
    const std::shared_ptr<const Displacements> field = displacementsFor(outgoing.size());
    const MorphScales scale = morphScales(progress, width, height);
    const PixelOpacity in(progress), out(1 - progress);
    return premultiplied::drawnByRows(outgoing.size(), [&](int row, QRgb *line) {
        const int y = height - 1 - row;
        const float *dx = field->x.data() + size_t(y) * size_t(width), *dy = field->y.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            const double cx = x + 0.5, cy = y + 0.5, mx = dx[x] - 0.5, my = dy[x] - 0.5;
            const CIPixel a = from.sample(cx + mx * scale.outgoing, cy + my * scale.outgoing);
            const CIPixel b = to.sample(cx + mx * scale.incoming, cy + my * scale.incoming);
            line[x] = imagefilters::wordOfPixel(imagefilters::additionPixel(in(b), out(a)));
        }
    });
}

} // namespace quorvel
