// The compositor's picture operations on one 1080p frame: every transition renderer halfway, the
// clip-effect pipeline with one effect of each type active, the chroma key and the colour filter
// chain, each as a ratio to a plain deep copy of the frame as a QImage in the same run. No goal is
// set: the figures show where a frame's time goes. Some operations take seconds a frame on two
// loaded processors, so every one runs for a tenth of a second at least, over five
// repetitions.

#include "bench/BenchKit.h"

#include "Quorvel/editor/rendering/compositor/ChromaKey.h"
#include "Quorvel/editor/rendering/compositor/ClipEffectPipeline.h"
#include "Quorvel/editor/rendering/compositor/transitions/TransitionDefinition.h"
#include "Quorvel/editor/rendering/compositor/VideoFilterPipeline.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace quorvel;

namespace {

// Every benchmark of this program: at least a tenth of a second, five repetitions.
void bounded(benchmark::internal::Benchmark *benchmark)
{
    benchmark->Unit(benchmark::kMillisecond)->MinTime(0.1)->Repetitions(bench::repetitions);
}

constexpr int frameWidth = 1920;
constexpr int frameHeight = 1080;

QImage paintedFrame(QColor from, QColor to)
{
    QImage image(frameWidth, frameHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, frameWidth, frameHeight);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    for (int x = 0; x < frameWidth; x += 64)
        painter.drawLine(x, 0, x, frameHeight);
    return image;
}

const QImage &outgoingFrame()
{
    static const QImage frame = paintedFrame(QColor(200, 40, 30), QColor(20, 60, 200));
    return frame;
}

const QImage &incomingFrame()
{
    static const QImage frame = paintedFrame(QColor(0, 255, 0), QColor(240, 220, 40));
    return frame;
}

void BM_QImageCopy(benchmark::State &state)
{
    for (auto _ : state) {
        QImage copy = outgoingFrame().copy();
        benchmark::DoNotOptimize(copy.constBits());
    }
}
BENCHMARK(BM_QImageCopy)->Apply(bounded);

void BM_Transition(benchmark::State &state, TimelineTransitionType type)
{
    const CIImage from = CIImage::fromQImage(outgoingFrame()), to = CIImage::fromQImage(incomingFrame());
    const auto renderer = TransitionDefinition::definition(type).ciRenderer;
    const QRectF extent(0, 0, frameWidth, frameHeight);
    for (auto _ : state) {
        const CIImage out = renderer->render(from, to, 0.5, extent);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_ClipEffects(benchmark::State &state)
{
    const CIImage frame = CIImage::fromQImage(outgoingFrame());
    QList<ClipEffectModel> effects;
    for (ClipEffectType type : {ClipEffectType::pulse, ClipEffectType::glitchBurst, ClipEffectType::shake,
                                ClipEffectType::zoomPunch, ClipEffectType::flash}) {
        ClipEffectModel effect;
        effect.id = QUuid::createUuid();
        effect.type = type;
        effect.duration = 0.5;
        effect.parameters = {type, 0.8};
        effects.append(effect);
    }
    for (auto _ : state) {
        const CIImage out = ClipEffectPipeline::render(effects, frame, std::nullopt, 0.06);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ClipEffects)->Apply(bounded);

void BM_ChromaKey(benchmark::State &state)
{
    const CIImage frame = CIImage::fromQImage(incomingFrame());
    const ChromaKeyConfig config;
    for (auto _ : state) {
        const CIImage out = applyChromaKey(config, frame);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ChromaKey)->Apply(bounded);

void BM_ColourFilters(benchmark::State &state)
{
    using FilterType = VideoFilterModel::FilterType;
    const CIImage frame = CIImage::fromQImage(outgoingFrame());
    QList<VideoFilterModel> filters;
    for (auto [type, value] : {std::pair{FilterType::brightness, 0.1}, {FilterType::contrast, 1.2},
                               {FilterType::temperature, 0.3}, {FilterType::highlights, -0.4},
                               {FilterType::shadows, 0.3}, {FilterType::sharpen, 0.5}, {FilterType::blur, 3.0},
                               {FilterType::vignette, 0.5}}) {
        VideoFilterModel filter;
        filter.type = type;
        filter.value = value;
        filters.append(filter);
    }
    const QRectF rect(0, 0, frameWidth, frameHeight);
    for (auto _ : state) {
        const CIImage out = VideoFilterPipeline::shared().apply(filters, frame, rect);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ColourFilters)->Apply(bounded);

// The boundary: a QImage into the layer and back out.
void BM_QImageRoundTrip(benchmark::State &state)
{
    for (auto _ : state) {
        const QImage out = CIImage::fromQImage(outgoingFrame()).toQImage();
        benchmark::DoNotOptimize(out.constBits());
    }
}
BENCHMARK(BM_QImageRoundTrip)->Apply(bounded);

} // namespace

int main(int argc, char **argv)
{
    std::vector<bench::Ratio> ratios;
    for (int i = 0; i <= int(TimelineTransitionType::morph); ++i) {
        const auto type = TimelineTransitionType(i);
        if (!TransitionDefinition::definition(type).ciRenderer)
            continue;
        const std::string name = "BM_Transition/" + transitionName(type).toStdString();
        benchmark::RegisterBenchmark(name.c_str(), BM_Transition, type)->Apply(bounded);
        ratios.push_back({transitionName(type).toStdString() + " at 1080p over a frame copy", name, "BM_QImageCopy", {}});
    }
    ratios.push_back({"clip effects at 1080p over a frame copy", "BM_ClipEffects", "BM_QImageCopy", {}});
    ratios.push_back({"chroma key at 1080p over a frame copy", "BM_ChromaKey", "BM_QImageCopy", {}});
    ratios.push_back({"colour filters at 1080p over a frame copy", "BM_ColourFilters", "BM_QImageCopy", {}});
    ratios.push_back({"QImage round trip at 1080p over a frame copy", "BM_QImageRoundTrip", "BM_QImageCopy", {}});
    return bench::runOffscreenGuiBenchmarks(argc, argv, ratios);
}
