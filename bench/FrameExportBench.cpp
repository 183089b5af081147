// Frame-rendered export of a 2 s 1080p draft (a clip made by ffmpeg filling the canvas, an image
// and a text above it): every frame composed, painted at the output size and streamed raw to
// ffmpeg, which encodes it (libx264 at 16000k), beside ffmpeg alone drawing the same picture with
// its own filters (overlay, rotate, drawtext) and encoding it with the same settings. Goals: the
// export within 3x of ffmpeg's time, and the private temporary folders it fills during the run
// (read while it runs) at most 100 MB.

#include "bench/BenchKit.h"

#include "Quorvel/editor/rendering/frame-export/ImageRendererExport.h"

#include "platform/foundation/Paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>

#include <QCoroTask>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <cstdlib>

using namespace quorvel;

namespace {

constexpr int kFrames = 60; // the whole 2 s draft at 30 fps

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

QString clipPath()
{
    static const QString made = makeClip();
    return made;
}

QString picturePath() { return bench::scratchPath() + QStringLiteral("/frame-export-picture.png"); }

const Draft &benchDraft()
{
    static const Draft draft = [] {
        AssetModel video;
        video.assetKey = QUuid::createUuid();
        video.fileURL = QUrl::fromLocalFile(clipPath());
        video.type = AssetModelType::video;
        video.duration = 2;
        QImage picture(640, 360, QImage::Format_RGB32);
        picture.fill(QColor(30, 160, 90));
        picture.save(picturePath());
        AssetModel image;
        image.assetKey = QUuid::createUuid();
        image.fileURL = QUrl::fromLocalFile(picturePath());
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

// The largest size the run's working folders ("image_renderer_export_…" in the private temporary
// root, which this program has to itself) reached while `work` ran, in bytes.
template <class Work>
qint64 temporaryHighWater(Work work)
{
    std::atomic<bool> done{false};
    std::atomic<qint64> most{0};
    std::thread watcher([&] {
        const QString root = Paths::privateTemporaryRoot();
        while (!done) {
            qint64 bytes = 0;
            for (const QString &folder : QDir(root).entryList({QStringLiteral("image_renderer_export_*")}, QDir::Dirs))
                for (QDirIterator files(root + u'/' + folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); files.hasNext();)
                    bytes += QFileInfo(files.next()).size();
            most = std::max(most.load(), bytes);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    work();
    done = true;
    watcher.join();
    return most;
}

void BM_FrameRenderedExport(benchmark::State &state)
{
    const QString output = bench::scratchPath() + QStringLiteral("/frame-rendered.mp4");
    ImageRendererExportConfig config(QUrl::fromLocalFile(output));
    config.noAudio = true;
    qint64 mostBytes = 0;
    for (auto _ : state) {
        QFile::remove(output);
        const ImageRendererExportResult result = [&] {
            ImageRendererExportResult made;
            mostBytes = std::max(mostBytes, temporaryHighWater([&] {
                made = QCoro::waitFor(ImageRendererExport::exportToVideoViaImageRenderer(benchDraft(), QUrl::fromLocalFile(output),
                                                                                        ImageRendererExport::SingleRunOptions{config}));
            }));
            return made;
        }();
        if (!result.success || result.frameCount != kFrames)
            state.SkipWithError("the export failed");
    }
    state.counters["temporary_mb"] = double(mostBytes) / (1024 * 1024);
}

void BM_FFmpegSameGraph(benchmark::State &state)
{
    benchDraft(); // makes the clip and the picture
    const QString output = bench::scratchPath() + QStringLiteral("/ffmpeg-graph.mp4");
    const QString graph = QStringLiteral(
        "[1:v]scale=576:324,format=rgba,colorchannelmixer=aa=0.9,rotate=10*PI/180:c=none:ow=rotw(10*PI/180):oh=roth(10*PI/180)[picture];"
        "[0:v][picture]overlay=(W-w)/2+W/4:(H-h)/2+H/4,"
        "drawtext=text='Frame export':fontsize=54:fontcolor=white:borderw=6:bordercolor=black:x=(w-tw)/2:y=h*0.2[out]");
    for (auto _ : state) {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-y", "-hide_banner", "-loglevel", "error", "-i", clipPath(), "-loop", "1", "-i", picturePath(), "-filter_complex",
                      graph, "-map", "[out]", "-t", "2", "-c:v", "libx264", "-b:v", "16000k", "-pix_fmt", "yuv420p", "-an", output});
        ffmpeg.waitForFinished(600000);
        if (ffmpeg.exitCode() != 0)
            state.SkipWithError("ffmpeg failed");
    }
}

BENCHMARK(BM_FFmpegSameGraph)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FrameRenderedExport)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // A temporary folder of this program's own, so that the disk it measures is only its export's.
    char folder[] = "/tmp/quorvel-bench-frame-export-XXXXXX";
    if (::mkdtemp(folder))
        qputenv("TMPDIR", folder);
    const std::vector<bench::Ratio> ratios{
        {"frame-rendered export against ffmpeg drawing and encoding the same picture", "BM_FrameRenderedExport", "BM_FFmpegSameGraph", {},
         &bench::goals::frameRenderedExport},
        {"temporary disk of the frame-rendered export", "BM_FrameRenderedExport", {}, "temporary_mb",
         &bench::goals::frameRenderedExportDisk},
    };
    const int status = bench::runOffscreenGuiBenchmarks(argc, argv, ratios);
    QDir(QString::fromLocal8Bit(folder)).removeRecursively();
    return status;
}
