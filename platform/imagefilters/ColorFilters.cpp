/*
 * Turns named filter inputs into colour changes made pixel by pixel, and registers each kernel
 * under its filter name. A kernel gives no result without an input image; otherwise it reads its
 * parameters once, with defaults, and hands a small function to mapPixels(), while vignette()
 * needs positions and uses pixelsOf(). Kernels whose formula is meant for straight colour divide
 * the alpha out first and multiply it back in last. Those that only scale the colour components
 * work on the premultiplied values directly.
 */
#include "platform/imagefilters/BuiltInFilters.h"
#include "platform/imagefilters/FilterSupport.h"

#include <QtEndian>

#include <cstring>

namespace quorvel::imagefilters {

namespace {

// Rows of the matrix act on straight colour; the result is premultiplied by its new alpha.
std::optional<CIImage> colorMatrix(const CIFilterInputs &inputs)
{
    const auto image = inputs.image(kCIInputImageKey);
    if (!image)
        return std::nullopt;
    const CIVector r = inputs.vector(QStringLiteral("inputRVector"), {1, 0, 0, 0});
    const CIVector g = inputs.vector(QStringLiteral("inputGVector"), {0, 1, 0, 0});
    const CIVector b = inputs.vector(QStringLiteral("inputBVector"), {0, 0, 1, 0});
    const CIVector a = inputs.vector(QStringLiteral("inputAVector"), {0, 0, 0, 1});
    const CIVector bias = inputs.vector(QStringLiteral("inputBiasVector"), {0, 0, 0, 0});
    // Converted to float once, outside the pixel loop; the fifth column is the bias.
    const std::array<std::array<float, 5>, 4> m{{
        {float(r[0]), float(r[1]), float(r[2]), float(r[3]), float(bias[0])},
        {float(g[0]), float(g[1]), float(g[2]), float(g[3]), float(bias[1])},
        {float(b[0]), float(b[1]), float(b[2]), float(b[3]), float(bias[2])},
        {float(a[0]), float(a[1]), float(a[2]), float(a[3]), float(bias[3])},
    }};
    return mapPixels(*image, [m](const CIPixel &in) {
        const CIPixel s = unpremultiplied(in);
        CIPixel out;
        // Each row reads all four old components, so the result goes to a separate pixel. A red
        // row of 2, 0, 0, 0 with bias -0.1 turns straight red 0.5 into 0.9.
        for (int row = 0; row < 4; ++row)
            out[row] = m[row][0] * s[0] + m[row][1] * s[1] + m[row][2] * s[2] + m[row][3] * s[3] + m[row][4];
        return premultiplied(out);
    });
}

std::optional<CIImage> colorClamp(const CIFilterInputs &inputs)
{
    const auto image = inputs.image(kCIInputImageKey);
    if (!image)
        return std::nullopt;
    const CIVector low = inputs.vector(QStringLiteral("inputMinComponents"), {0, 0, 0, 0});
    const CIVector high = inputs.vector(QStringLiteral("inputMaxComponents"), {1, 1, 1, 1});
    return mapPixels(*image, [low, high](const CIPixel &in) {
        CIPixel s = unpremultiplied(in);
        // Alpha is clamped as well, and the colour is then premultiplied by the clamped alpha.
        // Taking the larger of both limits keeps them in the order std::clamp requires: with
        // minimum 0.6 and maximum 0.4, every value becomes 0.6.
        for (int i = 0; i < 4; ++i)
            s[i] = std::clamp(s[i], float(low[i]), float(std::max(low[i], high[i])));
        return premultiplied(s);
    });
}

std::optional<CIImage> colorControls(const CIFilterInputs &inputs)
{
    const auto image = inputs.image(kCIInputImageKey);
    if (!image)
        return std::nullopt;
    const float brightness = float(inputs.number(kCIInputBrightnessKey, 0));
    const float contrast = float(inputs.number(kCIInputContrastKey, 1));
    const float saturation = float(inputs.number(kCIInputSaturationKey, 1));
    return mapPixels(*image, [=](const CIPixel &in) {
        CIPixel s = unpremultiplied(in);
        // Taken once from the unchanged colour; the loop overwrites the components, so computing
        // it there would shift the grey point between them.
        const float y = luma(s);
        for (int i = 0; i < 3; ++i) {
            // Saturation 0 gives the grey of equal luma, 1 changes nothing, and more pushes away
            // from grey: 0.7 around luma 0.5 at saturation 2 becomes 0.9.
            float c = y + (s[i] - y) * saturation;
            c += brightness;
            // Contrast pivots on 0.5 and comes after brightness, so it scales the brightness too:
            // 0.6 with brightness 0.1 and contrast 2 gives 0.9, while the other order would give
            // 0.8.
            c = (c - 0.5f) * contrast + 0.5f;
            s[i] = std::clamp(c, 0.0f, 1.0f);
        }
        return premultiplied(s);
    });
}

// A cube of premultiplied colours indexed by straight colour, red fastest; looked up with
// trilinear interpolation and scaled by the pixel's own alpha.
std::optional<CIImage> colorCube(const CIFilterInputs &inputs)
{
    const auto image = inputs.image(kCIInputImageKey);
    if (!image)
        return std::nullopt;
    const int n = int(inputs.number(QStringLiteral("inputCubeDimension"), 2));
    const QByteArray data = inputs.data(QStringLiteral("inputCubeData"));
    // Interpolation needs two entries on each axis, hence at least 2. The exact size test lets the
    // copy below fill the table without reading past the data: dimension 2 needs 8 entries of 16
    // bytes, 128 in all.
    if (n < 2 || n > 128 || data.size() != qsizetype(n) * n * n * 4 * qsizetype(sizeof(float)))
        return std::nullopt;
    // Held by a shared pointer, so copying the function below does not copy the table.
    auto cube = std::make_shared<std::vector<float>>(size_t(n) * n * n * 4);
    std::memcpy(cube->data(), data.constData(), size_t(data.size()));
    return mapPixels(*image, [cube, n](const CIPixel &in) {
        const CIPixel s = unpremultiplied(in);
        float f[3];
        int i0[3], i1[3];
        for (int c = 0; c < 3; ++c) {
            const float v = std::clamp(s[c], 0.0f, 1.0f) * float(n - 1);
            // Stops one short of the last entry so that the upper neighbour exists. With n = 33, a
            // component of 1 gives v = 32, cell 31 and fraction 1, which reads entry 32 at full
            // weight.
            i0[c] = std::min(int(v), n - 2);
            i1[c] = i0[c] + 1;
            f[c] = v - float(i0[c]);
        }
        const float *table = cube->data();
        // With n = 2, entry (1, 0, 1) has index (1 × 2 + 0) × 2 + 1 = 5 and starts at float 20.
        auto at = [&](int r, int g, int b) { return table + ((size_t(b) * n + size_t(g)) * n + size_t(r)) * 4; };
        CIPixel out{0, 0, 0, 0};
        // The three bits of the corner number choose the lower or upper neighbour on red, green
        // and blue. The eight weights add up to 1.
        for (int corner = 0; corner < 8; ++corner) {
            const int r = (corner & 1) ? i1[0] : i0[0];
            const int g = (corner & 2) ? i1[1] : i0[1];
            const int b = (corner & 4) ? i1[2] : i0[2];
            const float w = ((corner & 1) ? f[0] : 1 - f[0]) * ((corner & 2) ? f[1] : 1 - f[1])
                            * ((corner & 4) ? f[2] : 1 - f[2]);
            const float *entry = at(r, g, b);
            for (int c = 0; c < 4; ++c)
                out[c] += entry[c] * w;
        }
        // The entries are premultiplied already, so all four components are scaled by the pixel's
        // alpha and premultiplied() is not called.
        for (int c = 0; c < 4; ++c)
            out[c] *= s[3];
        return out;
    });
}

// The colour of a black body at `kelvin`, normalised so its largest component is 1.
std::array<float, 3> blackBodyColor(double kelvin)
{
    // Works in hundreds of kelvin, from 10 to 400; the two branches below meet at 6600 K.
    const double t = std::clamp(kelvin, 1000.0, 40000.0) / 100.0;
    double r, g, b;
    if (t <= 66) {
        r = 255;
        g = 99.4708025861 * std::log(t) - 161.1195681661;
        // Blue is 0 up to 1900 K, which also keeps the logarithm away from t = 10, where its
        // argument would be 0.
        b = t <= 19 ? 0 : 138.5177312231 * std::log(t - 10) - 305.0447927307;
    } else {
        r = 329.698727446 * std::pow(t - 60, -0.1332047592);
        g = 288.1221695283 * std::pow(t - 60, -0.0755148492);
        b = 255;
    }
    // The lower bound is 1, not 0, so every component stays above zero and temperatureAndTint()
    // can divide by it.
    const std::array<float, 3> c{float(std::clamp(r, 1.0, 255.0) / 255), float(std::clamp(g, 1.0, 255.0) / 255),
                                 float(std::clamp(b, 1.0, 255.0) / 255)};
    const float top = std::max({c[0], c[1], c[2]});
    return {c[0] / top, c[1] / top, c[2] / top};
}

// White balance: the colour that the neutral temperature and tint describe becomes the colour of
// the target's; a higher neutral temperature warms the picture, a positive tint adds magenta.
std::optional<CIImage> temperatureAndTint(const CIFilterInputs &inputs)
{
    const auto image = inputs.image(kCIInputImageKey);
    if (!image)
        return std::nullopt;
    // With the defaults both colours are equal, every gain is 1 and the picture is unchanged.
    const CIVector neutral = inputs.vector(QStringLiteral("inputNeutral"), {6500, 0});
    const CIVector target = inputs.vector(QStringLiteral("inputTargetNeutral"), {6500, 0});
    const auto from = blackBodyColor(neutral[0]);
    const auto to = blackBodyColor(target[0]);
    std::array<float, 3> gain;
    for (int i = 0; i < 3; ++i)
        gain[i] = to[i] / from[i];
    // A tint 100 above the target's multiplies green by 0.8, which leaves more magenta.
    gain[1] *= float(1.0 - 0.002 * (neutral[1] - target[1]));
    // Dividing by the largest gain leaves none above 1, so premultiplied colour that was within
    // its alpha is not pushed past it.
    const float top = std::max({gain[0], gain[1], gain[2]});
    for (float &g : gain)
        g /= top;
    return mapPixels(*image, [gain](const CIPixel &in) {
        return CIPixel{in[0] * gain[0], in[1] * gain[1], in[2] * gain[2], in[3]};
    });
}

// Five points, straight lines between them, applied to each colour component.
std::optional<CIImage> toneCurve(const CIFilterInputs &inputs)
{
    const auto image = inputs.image(kCIInputImageKey);
    if (!image)
        return std::nullopt;
    // The default points lie on the diagonal, so a curve with none set returns values between 0
    // and 1 unchanged.
    const CIVector defaults[5] = {{0, 0}, {0.25, 0.25}, {0.5, 0.5}, {0.75, 0.75}, {1, 1}};
    std::array<std::array<float, 2>, 5> points;
    for (int i = 0; i < 5; ++i) {
        const CIVector p = inputs.vector(QStringLiteral("inputPoint%1").arg(i), defaults[i]);
        points[size_t(i)] = {float(p[0]), float(p[1])};
    }
    auto curve = [points](float x) {
        // Values before the first point take its height, and values past the last point take that
        // one's; the lines are not extended.
        if (x <= points[0][0])
            return points[0][1];
        for (size_t i = 0; i + 1 < points.size(); ++i) {
            // The first right end not below x picks the segment. Between (0.25, 0.25) and (0.5,
            // 0.7), x = 0.375 is halfway and gives 0.475.
            if (x <= points[i + 1][0]) {
                const float span = points[i + 1][0] - points[i][0];
                return span <= 0 ? points[i][1]
                                 : points[i][1] + (points[i + 1][1] - points[i][1]) * (x - points[i][0]) / span;
            }
        }
        return points[4][1];
    };
    return mapPixels(*image, [curve](const CIPixel &in) {
        CIPixel s = unpremultiplied(in);
        for (int i = 0; i < 3; ++i)
            s[i] = curve(s[i]);
        return premultiplied(s);
    });
}

// Darkens towards the corners: nothing at the centre, full intensity at `radius` and beyond.
std::optional<CIImage> vignette(const CIFilterInputs &inputs)
{
    const auto image = inputs.image(kCIInputImageKey);
    // An infinite image has no usable extent and so no centre to measure from.
    if (!image || image->isInfinite())
        return std::nullopt;
    // A radius of at least 1 keeps the division below defined.
    const double radius = std::max(1.0, inputs.number(kCIInputRadiusKey, 1));
    const double intensity = inputs.number(kCIInputIntensityKey, 0);
    const QRect extent = image->extent();
    const double cx = extent.x() + extent.width() / 2.0;
    const double cy = extent.y() + extent.height() / 2.0;
    return pixelsOf(extent, [&](int x, int y) {
        const double t = std::clamp(std::hypot(x + 0.5 - cx, y + 0.5 - cy) / radius, 0.0, 1.0);
        // The curve t²(3 − 2t) is flat at both ends, so no ring shows at the centre or the radius.
        // With intensity 1 the factor is 0.75 at half the radius and 0.5 from the radius on. The
        // clamp stops a negative intensity from brightening.
        const float factor = float(std::clamp(1.0 - intensity * 0.5 * t * t * (3 - 2 * t), 0.0, 1.0));
        const CIPixel p = image->pixel(x, y);
        return CIPixel{p[0] * factor, p[1] * factor, p[2] * factor, p[3]};
    });
}

} // namespace

// Adds to the caller's table; an entry already there under one of these names is replaced.
void addColorFilters(QHash<QString, CIFilterKernel> &kernels)
{
    kernels.insert(QStringLiteral("CIColorMatrix"), colorMatrix);
    kernels.insert(QStringLiteral("CIColorClamp"), colorClamp);
    kernels.insert(QStringLiteral("CIColorControls"), colorControls);
    kernels.insert(QStringLiteral("CIColorCubeWithColorSpace"), colorCube);
    kernels.insert(QStringLiteral("CITemperatureAndTint"), temperatureAndTint);
    kernels.insert(QStringLiteral("CIToneCurve"), toneCurve);
    kernels.insert(QStringLiteral("CIVignette"), vignette);
}

} // namespace quorvel::imagefilters
