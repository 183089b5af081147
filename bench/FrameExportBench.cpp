// Frame-rendered export of a 1080p draft (a clip made by ffmpeg filling the canvas, an image and a
// text above it): frames composed, painted at the renderer scale and written as PNG files per
// second, beside ffmpeg encoding the very same PNG files alone. The ratio line says what drawing
// and writing a frame costs against the encode that every run ends with.

#include "bench/BenchKit.h"

#include "Quorvel/editor/rendering/frame-export/ImageRendererExport.h"

#include <QDir>
#include <QImage>
#include <QProcess>

#include <QCoroTask>
#include <benchmark/benchmark.h>

using namespace quorvel;

namespace {

constexpr int kFramesPerRound = 30; // one second of the draft at 30 fps

QString makeClip()
{
    const QString made = bench::scratchPath() + QStringLiteral("/frame-export-1080p.mp4");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                                            QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc2=s=1920x1080:r=30:d=2"),
                                            QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                                            QStringLiteral("veryfast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), made});
    ffmpeg.waitForFinished(600000);
    return made;
}

const Draft &benchDraft()
{
    static const Draft draft = [] {
        AssetModel video;
        video.assetKey = QUuid::createUuid();
        video.fileURL = QUrl::fromLocalFile(makeClip());
        video.type = AssetModelType::video;
        video.duration = 2;
        QImage picture(640, 360, QImage::Format_RGB32);
        picture.fill(QColor(30, 160, 90));
        const QString picturePath = bench::scratchPath() + QStringLiteral("/frame-export-picture.png");
        picture.save(picturePath);
        AssetModel image;
        image.assetKey = QUuid::createUuid();
        image.fileURL = QUrl::fromLocalFile(picturePath);
        image.type = AssetModelType::image;
        image.workspaceContentMD5 = QStringLiteral("frame-export-bench-picture");

        auto segment = [](AssetModelType type, const QString &track, std::optional<QUuid> key) {
            SegmentModel fields;
            fields.id = QUuid::createUuid();
            fields.type = type;
            fields.trackName = track;
            fields.duration = 2;
            fields.assetKey = key;
            return fields;
        };
        SegmentModel clip = segment(AssetModelType::video, QStringLiteral("Video"), video.assetKey);
        SegmentModel still = segment(AssetModelType::image, QStringLiteral("Images"), image.assetKey);
        still.transform = SegmentTransformModel{0.5, 0.5, 0.3, 0.3, 10, 0.9};
        SegmentModel title = segment(AssetModelType::text, QStringLiteral("Titles"), std::nullopt);
        title.text = QStringLiteral("Frame export");
        title.borderWidth = 150;
        title.transform = SegmentTransformModel{0, -0.6, 1, 1, 0, 1};
        title = SegmentModel::make(title);

        Draft made;
        made.width = 1920;
        made.height = 1080;
        made.fps = 30;
        made.duration = 2;
        made.timeline.assets = {video, image};
        made.timeline.tracks = {
            TrackRowModel{QUuid::createUuid(), AssetModelType::video, QStringLiteral("Video"), 0, {}, false, false, {clip}},
            TrackRowModel{QUuid::createUuid(), AssetModelType::image, QStringLiteral("Images"), 1, {}, false, false, {still}},
            TrackRowModel{QUuid::createUuid(), AssetModelType::text, QStringLiteral("Titles"), 2, {}, false, false, {title}}};
        return made;
    }();
    return draft;
}

ImageRendererExportResult renderPNGs(const QString &folder)
{
    QDir(folder).removeRecursively();
    ImageRendererExportConfig config(QUrl::fromLocalFile(folder + QStringLiteral("/unused.mp4")));
    config.pngOnly = true;
    config.pngOutputDirectory = folder;
    config.timeSlice = std::pair(0.0, double(kFramesPerRound) / 30);
    ImageRendererExport::SingleRunOptions options{config};
    return QCoro::waitFor(ImageRendererExport::exportToVideoViaImageRenderer(benchDraft(), QUrl::fromLocalFile(folder + "/unused.mp4"), options));
}

void BM_DrawAndWriteFrames(benchmark::State &state)
{
    const QString folder = bench::scratchPath() + QStringLiteral("/drawn");
    qint64 frames = 0;
    for (auto _ : state)
        frames += renderPNGs(folder).frameCount;
    state.counters["frames_per_second"] = benchmark::Counter(double(kFramesPerRound), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["frames"] = double(frames);
}

void BM_FFmpegEncodesThePNGsAlone(benchmark::State &state)
{
    static const QString folder = [] {
        const QString made = bench::scratchPath() + QStringLiteral("/encoded");
        renderPNGs(made);
        return made;
    }();
    const QString output = bench::scratchPath() + QStringLiteral("/encoded.mp4");
    for (auto _ : state) {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                                QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("image2"),
                                                QStringLiteral("-framerate"), QStringLiteral("30"), QStringLiteral("-i"),
                                                folder + QStringLiteral("/frame_%05d.png"), QStringLiteral("-vf"),
                                                QStringLiteral("scale=1920:1080"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                                                QStringLiteral("-b:v"), QStringLiteral("16000k"), QStringLiteral("-pix_fmt"),
                                                QStringLiteral("yuv420p"), QStringLiteral("-an"), output});
        ffmpeg.waitForFinished(600000);
    }
    state.counters["frames_per_second"] = benchmark::Counter(double(kFramesPerRound), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_FFmpegEncodesThePNGsAlone)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();
BENCHMARK(BM_DrawAndWriteFrames)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    const std::vector<bench::Ratio> ratios{
        {"frames drawn and written over ffmpeg encoding the same PNGs", "BM_DrawAndWriteFrames", "BM_FFmpegEncodesThePNGsAlone", {}},
    };
    return bench::runOffscreenGuiBenchmarks(argc, argv, ratios);
}
