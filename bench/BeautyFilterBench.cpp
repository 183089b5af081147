// The beauty filters on one 1080p frame of a real face (dlib's example photograph scaled into a
// full-HD frame): finding the face with its landmarks, each of the five effects on its own, and
// the whole pipeline with all five, each as a ratio to the face detector alone on the
// downscaled copy that the pipeline scans. No goal is set: the figures show where a frame's
// time goes.

#include "bench/BenchKit.h"

#include "Quorvel/editor/rendering/compositor/BeautyEffects.h"
#include "Quorvel/editor/rendering/compositor/EyeBagReduction.h"
#include "Quorvel/editor/rendering/compositor/FaceBeautyPipeline.h"
#include "shared/toolkit/FaceDetector.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <functional>

using namespace quorvel;

namespace {

using BeautyType = BeautyFilterModel::BeautyEffectType;

const QImage &faceFrame()
{
    static const QImage frame = [] {
        QImage image(1920, 1080, QImage::Format_RGBA8888_Premultiplied);
        image.fill(QColor(90, 100, 110));
        const QImage photo = QImage(QStringLiteral("/usr/share/doc/libdlib19.1/examples/faces/2008_002506.jpg"))
                                 .scaledToHeight(1080, Qt::SmoothTransformation);
        QPainter painter(&image);
        painter.drawImage((1920 - photo.width()) / 2, 0, photo);
        return image;
    }();
    return frame;
}

const CIImage &faceImage()
{
    static const CIImage image = CIImage::fromQImage(faceFrame());
    return image;
}

const FaceGeometry &faceGeometry()
{
    static const FaceGeometry face = FaceBeautyPipeline::shared()->detectFace(faceImage()).value_or(FaceGeometry());
    return face;
}

// The baseline: dlib's detector alone on the grey copy scaled to the pipeline's scan size.
void BM_DetectorOnScanCopy(benchmark::State &state)
{
    const QImage scan = faceFrame()
                            .convertToFormat(QImage::Format_Grayscale8)
                            .scaled(FaceBeautyPipeline::detectionEdge, FaceBeautyPipeline::detectionEdge, Qt::KeepAspectRatio,
                                    Qt::SmoothTransformation);
    for (auto _ : state) {
        const QList<QRect> boxes = FaceDetector::faceBoxes(scan);
        benchmark::DoNotOptimize(boxes.size());
    }
}
BENCHMARK(BM_DetectorOnScanCopy)->Unit(benchmark::kMillisecond);

// Detection and landmarks from the full frame: conversion, scaling, detector, shape predictor.
void BM_DetectFace(benchmark::State &state)
{
    for (auto _ : state) {
        const auto face = FaceBeautyPipeline::shared()->detectFace(faceImage());
        benchmark::DoNotOptimize(face.has_value());
    }
}
BENCHMARK(BM_DetectFace)->Unit(benchmark::kMillisecond);

using BeautyEffect = std::function<CIImage(const CIImage &, const FaceGeometry &, double, double, double)>;

void BM_Effect(benchmark::State &state, BeautyEffect effect)
{
    for (auto _ : state) {
        const CIImage out = effect(faceImage(), faceGeometry(), 1, 1920, 1080);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK_CAPTURE(BM_Effect, skinSmoothing, beauty::smoothSkin)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Effect, skinToneCorrection, beauty::correctSkinTone)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Effect, teethWhitening, beauty::whitenTeeth)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Effect, eyeBrightening, beauty::brightenEyes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Effect, eyeBagReduction, beauty::reduceEyeBags)->Unit(benchmark::kMillisecond);

// The whole pipeline with all five effects, as a segment's frame meets it.
void BM_ApplyAllFive(benchmark::State &state)
{
    const QList<BeautyFilterModel> filters{{BeautyType::skinSmoothing, 0.5}, {BeautyType::skinToneCorrection, 0.4},
                                           {BeautyType::teethWhitening, 0.3}, {BeautyType::eyeBrightening, 0.3},
                                           {BeautyType::eyeBagReduction, 0.4}};
    const QUuid segment = QUuid::createUuid();
    for (auto _ : state) {
        const CIImage out = FaceBeautyPipeline::shared()->apply(filters, faceImage(), segment);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ApplyAllFive)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    std::vector<bench::Ratio> ratios;
    const std::string baseline = "BM_DetectorOnScanCopy";
    ratios.push_back({"face and landmarks from a 1080p frame over the detector on the scan copy", "BM_DetectFace", baseline, {}});
    for (const char *effect : {"skinSmoothing", "skinToneCorrection", "teethWhitening", "eyeBrightening", "eyeBagReduction"})
        ratios.push_back({std::string(effect) + " at 1080p over the detector on the scan copy", std::string("BM_Effect/") + effect, baseline, {}});
    ratios.push_back({"all five through the pipeline at 1080p over the detector on the scan copy", "BM_ApplyAllFive", baseline, {}});
    return bench::runOffscreenGuiBenchmarks(argc, argv, ratios);
}
