#pragma once

#include "platform/imagefilters/CIFilter.h"
#include "platform/process/ChildProcess.h"
#include "shared/toolkit/VideoFrameSampler.h"
#include "tests/testkit/TestEnvironment.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quorvel::testing {

// A straight colour as the layer stores it (premultiplied), for comparisons.
inline CIPixel rgba(float r, float g, float b, float a = 1) { return {r * a, g * a, b * a, a}; }

inline CIImage solidImage(int width, int height, float r, float g, float b, float a = 1)
{
    return CIImage::color(r, g, b, a).cropped(QRectF(0, 0, width, height));
}

// A picture with structure: red grows to the right, green upward, blue in a checker.
inline CIImage patternImage(int width, int height, bool flip = false)
{
    std::vector<float> pixels(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float *p = pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
            const float u = float(x) / float(width - 1), v = float(y) / float(height - 1);
            p[0] = flip ? 1 - v : u;
            p[1] = flip ? u : v;
            p[2] = ((x / 8 + y / 8) % 2) ? 0.8f : 0.2f;
            p[3] = 1;
        }
    }
    return CIImage::fromPixels(QRect(0, 0, width, height), std::move(pixels));
}

inline float pixelDistance(const CIPixel &a, const CIPixel &b)
{
    float d = 0;
    for (int i = 0; i < 4; ++i)
        d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

// The largest component difference over both extents.
inline float maxDifference(const CIImage &a, const CIImage &b)
{
    const QRect area = a.extent().united(b.extent());
    float d = 0;
    for (int y = area.y(); y < area.y() + area.height(); ++y)
        for (int x = area.x(); x < area.x() + area.width(); ++x)
            d = std::max(d, pixelDistance(a.pixel(x, y), b.pixel(x, y)));
    return d;
}

// The mean absolute component difference over `a`'s extent.
inline double meanDifference(const CIImage &a, const CIImage &b)
{
    const QRect area = a.extent();
    if (a.data() && b.data() && a.extent() == b.extent()) {
        double sum = 0;
        const size_t count = size_t(area.width()) * size_t(area.height()) * 4;
        for (size_t i = 0; i < count; ++i)
            sum += std::abs(a.data()[i] - b.data()[i]);
        return sum / double(std::max<size_t>(1, count));
    }
    double sum = 0;
    for (int y = area.y(); y < area.y() + area.height(); ++y)
        for (int x = area.x(); x < area.x() + area.width(); ++x) {
            const CIPixel p = a.pixel(x, y), q = b.pixel(x, y);
            for (int i = 0; i < 4; ++i)
                sum += std::abs(p[i] - q[i]);
        }
    return sum / (4.0 * std::max(1, area.width() * area.height()));
}

// Takes a filter out of the shared registry for one scope and puts it back afterwards.
class ScopedFilterRemoval {
public:
    explicit ScopedFilterRemoval(QString name)
        : m_name(std::move(name)), m_kernel(CIFilterRegistry::shared().takeFilter(m_name))
    {
    }
    ~ScopedFilterRemoval()
    {
        if (m_kernel)
            CIFilterRegistry::shared().registerFilter(m_name, *m_kernel);
    }
    ScopedFilterRemoval(const ScopedFilterRemoval &) = delete;
    ScopedFilterRemoval &operator=(const ScopedFilterRemoval &) = delete;

private:
    QString m_name;
    std::optional<CIFilterKernel> m_kernel;
};

inline void runCompositorFfmpeg(const QStringList &arguments)
{
    using namespace std::chrono_literals;
    SpawnOptions options;
    options.program = QStringLiteral("ffmpeg");
    options.arguments = QStringList{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                    QStringLiteral("-y")}
                        + arguments;
    auto child = ChildProcess::spawn(options);
    const auto output = child->communicate({}, ChildProcess::Clock::now() + 120s);
    ASSERT_TRUE(child->waitForExit(10s).value_or(ExitStatus::exited(-1)).succeeded()) << output.standardError.constData();
}

// One frame of a clip that ffmpeg draws from a lavfi source, encoded as H.264 and decoded
// again by the frame sampler: a real decoded frame of the given size.
inline QImage decodedFrame(const ScratchDir &scratch, const QString &name, const QString &source)
{
    const QString clip = scratch.filePath(name + QStringLiteral(".mp4"));
    runCompositorFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source,
                         QStringLiteral("-frames:v"), QStringLiteral("3"), QStringLiteral("-pix_fmt"),
                         QStringLiteral("yuv444p"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                         QStringLiteral("-qp"), QStringLiteral("0"), clip});
    const auto sampler = VideoFrameSampler::open(clip);
    if (!sampler)
        return {};
    return sampler->frameAt(0, 0.1, QSize(4096, 4096)).value_or(QImage());
}

} // namespace quorvel::testing
