/*
 * Keys one colour out of a frame through a precomputed lookup cube. applyChromaKey reads the key
 * colour, gets a cube from chromaCubeData and hands it with the frame to Core Image's colour cube
 * filter. chromaCubeData asks a process-wide cache first, under a text key of its rounded inputs;
 * on a miss it turns each grid colour's HSV distance from the key into an alpha and stores the
 * finished cube.
 */
#include "Quorvel/editor/rendering/compositor/ChromaKey.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "platform/foundation/NumberFormat.h"
#include "shared/timeline-model/ColorText.h"

#include <QStringList>

#include <cmath>
#include <cstdint>
#include <list>
#include <mutex>
#include <utility>

namespace quorvel {

namespace {

// One cube has 64 × 64 × 64 cells of 16 bytes, 4 MiB, so a full cache holds 32 MiB.
constexpr size_t chromaCubeCacheLimit = 8;

// The process-wide cube cache, most recently used first. The lock guards only the list: cubes
// are computed outside it, so two callers that miss on one key both compute and the later
// store wins (the results are identical).
struct ChromaCubeCache {
    std::mutex mutex;
    std::list<std::pair<QString, QByteArray>> entries;

    std::optional<QByteArray> find(const QString &key)
    {
        std::lock_guard lock(mutex);
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->first == key) {
                // splice relinks the node without copying; the returned QByteArray shares the
                // cube's bytes, so it stays valid after a later eviction.
                entries.splice(entries.begin(), entries, it);
                return entries.front().second;
            }
        }
        return std::nullopt;
    }

    void store(const QString &key, const QByteArray &data)
    {
        std::lock_guard lock(mutex);
        // Two threads that missed on one key both arrive here; dropping the older entry keeps keys
        // unique, so no slot goes to a duplicate.
        entries.remove_if([&](const auto &entry) { return entry.first == key; });
        entries.emplace_front(key, data);
        while (entries.size() > chromaCubeCacheLimit)
            entries.pop_back();
    }
};

ChromaCubeCache &chromaCubeCache()
{
    static ChromaCubeCache cache;
    return cache;
}

QString fourDecimals(double value) { return formatFixed(value, 4); }

} // namespace

std::array<float, 3> ChromaKey::parseKeyColor(const QString &text)
{
    const QColor colour = Color::fromText(text).value_or(QColor(0, 255, 0));
    return {float(colour.red()) / 255.0f, float(colour.green()) / 255.0f, float(colour.blue()) / 255.0f};
}

std::array<float, 3> ChromaKey::rgbToHSV(float red, float green, float blue)
{
    const float high = std::max({red, green, blue});
    const float low = std::min({red, green, blue});
    const float delta = high - low;
    float hue = 0;
    // Near-greys keep hue 0, which also avoids dividing by a delta of almost nothing.
    if (delta > 0.00001f) {
        if (high == red)
            hue = std::fmod((green - blue) / delta, 6.0f);
        else if (high == green)
            hue = (blue - red) / delta + 2;
        else
            hue = (red - green) / delta + 4;
        hue /= 6;
        // fmod keeps the sign, so reds leaning to blue come out negative: (1, 0, 0.5) gives -0.5,
        // then -0.083, wrapped to 0.917.
        if (hue < 0)
            hue += 1;
    }
    const float saturation = high > 0 ? delta / high : 0;
    return {hue, saturation, high};
}

QString ChromaKey::cubeCacheKey(const std::array<float, 3> &keyColor, double tolerance, double softness,
                                double spillSuppression)
{
    return QStringList{fourDecimals(keyColor[0]), fourDecimals(keyColor[1]), fourDecimals(keyColor[2]),
                       fourDecimals(tolerance), fourDecimals(softness), fourDecimals(spillSuppression)}
        .join(QLatin1Char('_'));
}

QByteArray ChromaKey::chromaCubeData(const std::array<float, 3> &keyColor, double tolerance, double softness,
                                     double spillSuppression)
{
    const QString key = cubeCacheKey(keyColor, tolerance, softness, spillSuppression);
    if (std::optional<QByteArray> cached = chromaCubeCache().find(key))
        return *cached;

    const auto [keyHue, keySat, keyVal] = rgbToHSV(keyColor[0], keyColor[1], keyColor[2]);
    // The floor keeps the band open: with tolerance and softness both 0, upper is 0.001, so the
    // exact key colour still lies below it and turns transparent.
    const float soft = float(std::max(softness, 0.001));
    const float tol = float(tolerance);
    const float spill = float(spillSuppression);
    const float lower = std::max(tol - soft, 0.0f);
    const float upper = tol + soft;
    const float band = upper - lower;
    const int n = cubeDimension;
    QByteArray data(qsizetype(n) * n * n * 4 * qsizetype(sizeof(float)), Qt::Uninitialized);
    auto *out = reinterpret_cast<float *>(data.data());
    for (int b = 0; b < n; ++b) {
        for (int g = 0; g < n; ++g) {
            for (int r = 0; r < n; ++r, out += 4) {
                float red = float(r) / float(n - 1), green = float(g) / float(n - 1), blue = float(b) / float(n - 1);
                const auto [hue, sat, val] = rgbToHSV(red, green, blue);
                float hueDiff = std::abs(hue - keyHue);
                // Hue is a circle, so the shorter way round counts: 0.95 and 0.05 differ by 0.1,
                // not 0.9.
                hueDiff = std::min(hueDiff, 1 - hueDiff);
                // Hue weighs most, up to 1 against 0.3 for saturation and 0.1 for value, so
                // shadows on the backdrop stay close to the key: half-bright green is only 0.05
                // from pure green.
                const float distance = 2 * hueDiff + 0.3f * std::abs(sat - keySat) + 0.1f * std::abs(val - keyVal);
                float alpha;
                if (distance < lower) {
                    alpha = 0;
                } else if (distance >= upper) {
                    alpha = 1;
                } else {
                    // Smoothstep across the band: tolerance 0.4 and softness 0.1 give 0.3 to 0.5,
                    // so distance 0.35 has t = 0.25 and alpha of about 0.16.
                    const float t = (distance - lower) / band;
                    alpha = t * t * (3 - 2 * t);
                }
                // Pulls the colour towards its own grey, more so the more transparent the cell;
                // alpha 0.5 with spill 0.5 moves it a quarter of the way. Opaque cells keep their
                // colour.
                if (spill > 0 && alpha < 1) {
                    const float luma = 0.2126f * red + 0.7152f * green + 0.0722f * blue;
                    const float k = (1 - alpha) * spill;
                    red += (luma - red) * k;
                    green += (luma - green) * k;
                    blue += (luma - blue) * k;
                }
                // Premultiplied last, because the luma above needs the full-strength colour.
                out[0] = red * alpha;
                out[1] = green * alpha;
                out[2] = blue * alpha;
                out[3] = alpha;
            }
        }
    }
    chromaCubeCache().store(key, data);
    return data;
}

CIImage applyChromaKey(const ChromaKeyConfig &config, const CIImage &image)
{
    // A number that is not finite would make every cell's alpha undefined; it keys as its default.
    auto finiteOr = [](double value, double fallback) { return std::isfinite(value) ? value : fallback; };
    const std::array<float, 3> keyColor = ChromaKey::parseKeyColor(config.keyColor);
    const QByteArray cube = ChromaKey::chromaCubeData(
        keyColor, finiteOr(config.tolerance, ChromaKeyConfig::defaultTolerance),
        finiteOr(config.softness, ChromaKeyConfig::defaultSoftness),
        finiteOr(config.spillSuppression, ChromaKeyConfig::defaultSpillSuppression));
    // The colour space makes the filter look frame colours up as sRGB values, the terms in which
    // the cells were measured.
    const auto out = coreimage::filtered(QStringLiteral("CIColorCubeWithColorSpace"),
                                         {{QStringLiteral("inputCubeDimension"), double(ChromaKey::cubeDimension)},
                                          {QStringLiteral("inputCubeData"), cube},
                                          {kCIInputImageKey, image},
                                          {QStringLiteral("inputColorSpace"), QStringLiteral("sRGB")}});
    return out.value_or(image);
}

} // namespace quorvel
