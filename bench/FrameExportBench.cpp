// Frame-rendered export of a 2 s 1080p draft (a clip of camera footage filling the canvas, an
// image and a text above it): every frame composed on the output's pixels, the picture and the
// title drawn at the renderer scale (twice the output size here) in their own part of the frame
// and brought down smoothed, and streamed raw to ffmpeg, which encodes it (libx264 at 16000k),
// beside ffmpeg alone drawing the same picture with its own filters (overlay, rotate, drawtext,
// at twice the size and scaled down alike) and encoding it with the same settings. The footage
// is as cameras write it: a 1080p30 picture under grain, H.264 with x264's defaults (long groups
// of pictures, referenced B-pictures) at a camera's 30 Mb/s, tagged BT.709. Goals: the export
// in at most 0.7 of ffmpeg's time (five repetitions of each, interleaved with ffmpeg's; pin the
// program to the cores both may use), and the private temporary folders it fills during the run
// (read while it runs) at most 100 MB. And the same picture at 640 × 360 over 3 s and 18 s: the
// 18 s export's temporary folders at most 100 MB, and the peak memory it adds to a process within
// 1.2× of what the 3 s one adds (six times the length: memory that grows with it shows). Each of
// those runs in a fresh process of this program, so that what earlier runs left in the heaps (the
// frames are made and freed on several threads, each heap keeping its own) does not count.
// And a 2 s 1080p draft of two camera clips meeting with a one-second dissolve under the title,
// beside ffmpeg decoding both, cross-fading them (xfade) and drawing the title, encoded alike:
// at most 0.7 of its time too.

#include "bench/BenchKit.h"

#include "Quorvel/editor/rendering/frame-export/ImageRendererExport.h"

#include "platform/foundation/Paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>

#include <QCoroTask>
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace quorvel;

namespace {

constexpr int kFrames = 60; // the whole 2 s draft at 30 fps

// The processor seconds of `who`: RUSAGE_SELF for this process's threads, RUSAGE_CHILDREN for the
// children it has waited for (each ffmpeg). Shown beside the times: two cores can finish no sooner
// than half the processor time a run takes.
double processorSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval &value) { return double(value.tv_sec) + double(value.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A clip of an ffmpeg test picture, made once per picture, size and length with `encoding`.
QString makeClip(int width, int height, int seconds, const QString &pattern, const QString &filters, const QStringList &encoding)
{
    const QString made = bench::scratchPath()
        + QStringLiteral("/frame-export-%1-%2x%3-%4s.mp4").arg(pattern).arg(width).arg(height).arg(seconds);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                                       QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                       pattern + QStringLiteral("=s=%1x%2:r=30:d=%3").arg(width).arg(height).arg(seconds)
                                                           + filters}
                                               + encoding + QStringList{made});
    ffmpeg.waitForFinished(600000);
    return made;
}

// The long runs' small test picture, quick to decode: they measure disk and memory, not time.
QString smallClip(int width, int height, int seconds)
{
    return makeClip(width, height, seconds, QStringLiteral("testsrc2"), {},
                    {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"});
}

// 2 s of 1080p30 camera footage: the picture under grain, x264's defaults at 30 Mb/s, BT.709.
QString cameraClip(const QString &pattern)
{
    return makeClip(1920, 1080, 2, pattern, QStringLiteral(",noise=alls=16:allf=t+u"),
                    {"-c:v", "libx264", "-b:v", "30M", "-maxrate", "34M", "-bufsize", "34M", "-pix_fmt", "yuv420p", "-colorspace",
                     "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv"});
}

QString clipPath()
{
    static const QString made = cameraClip(QStringLiteral("testsrc2"));
    return made;
}

QString secondClipPath()
{
    static const QString made = cameraClip(QStringLiteral("smptehdbars"));
    return made;
}

QString picturePath() { return bench::scratchPath() + QStringLiteral("/frame-export-picture.png"); }

AssetModel videoAsset(const QString &clipFile, double seconds)
{
    AssetModel video;
    video.assetKey = QUuid::createUuid();
    video.fileURL = QUrl::fromLocalFile(clipFile);
    video.type = AssetModelType::video;
    video.duration = seconds;
    return video;
}

// The title above the picture for `seconds`: white, bordered, in the lower part of the frame.
SegmentModel titleSegment(double seconds)
{
    SegmentModel title;
    title.id = QUuid::createUuid();
    title.type = AssetModelType::text;
    title.trackName = QStringLiteral("Titles");
    title.duration = seconds;
    title.text = QStringLiteral("Frame export");
    title.borderWidth = 150;
    title.transform = SegmentTransformModel{0, -0.6, 1, 1, 0, 1};
    return SegmentModel::make(title);
}

// The clip filling the canvas, a turned half-transparent picture (written at `picturePath`) and a
// title above it, for `seconds`.
Draft makeDraft(const QString &clipFile, double seconds, int width, int height, const QString &pictureFile = picturePath())
{
    const AssetModel video = videoAsset(clipFile, seconds);
    QImage picture(640, 360, QImage::Format_RGB32);
    picture.fill(QColor(30, 160, 90));
    picture.save(pictureFile);
    AssetModel image;
    image.assetKey = QUuid::createUuid();
    image.fileURL = QUrl::fromLocalFile(pictureFile);
    image.type = AssetModelType::image;
    image.workspaceContentMD5 = QStringLiteral("frame-export-bench-picture");

    auto segment = [seconds](AssetModelType type, const QString &track, std::optional<QUuid> key) {
        SegmentModel fields;
        fields.id = QUuid::createUuid();
        fields.type = type;
        fields.trackName = track;
        fields.duration = seconds;
        fields.assetKey = key;
        return fields;
    };
    SegmentModel clip = segment(AssetModelType::video, QStringLiteral("Video"), video.assetKey);
    SegmentModel still = segment(AssetModelType::image, QStringLiteral("Images"), image.assetKey);
    still.transform = SegmentTransformModel{0.5, 0.5, 0.3, 0.3, 10, 0.9};
    const SegmentModel title = titleSegment(seconds);

    Draft made;
    made.width = width;
    made.height = height;
    made.fps = 30;
    made.duration = seconds;
    made.timeline.assets = {video, image};
    made.timeline.tracks = {
        TrackRowModel{QUuid::createUuid(), AssetModelType::video, QStringLiteral("Video"), 0, {}, false, false, {clip}},
        TrackRowModel{QUuid::createUuid(), AssetModelType::image, QStringLiteral("Images"), 1, {}, false, false, {still}},
        TrackRowModel{QUuid::createUuid(), AssetModelType::text, QStringLiteral("Titles"), 2, {}, false, false, {title}}};
    return made;
}

// The two 2 s clips on one track, a second of each, meeting at 1 s with a one-second dissolve
// (0.5 s to 1.5 s), and the title above them.
const Draft &dissolveDraft()
{
    static const Draft draft = [] {
        Draft made;
        made.width = 1920;
        made.height = 1080;
        made.fps = 30;
        made.duration = 2;
        TrackRowModel video{QUuid::createUuid(), AssetModelType::video, QStringLiteral("Video"), 0, {}, false, false, {}};
        for (const QString &clip : {clipPath(), secondClipPath()}) {
            const AssetModel asset = videoAsset(clip, 2);
            made.timeline.assets.append(asset);
            SegmentModel segment;
            segment.id = QUuid::createUuid();
            segment.type = AssetModelType::video;
            segment.trackName = video.trackName;
            segment.targetStart = double(video.segments.size());
            segment.duration = 1;
            segment.assetKey = asset.assetKey;
            if (video.segments.isEmpty())
                segment.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 1};
            video.segments.append(segment);
        }
        made.timeline.tracks = {video, TrackRowModel{QUuid::createUuid(), AssetModelType::text, QStringLiteral("Titles"), 1, {},
                                                     false, false, {titleSegment(2)}}};
        return made;
    }();
    return draft;
}

const Draft &benchDraft()
{
    static const Draft draft = makeDraft(clipPath(), 2, 1920, 1080);
    return draft;
}

// The most the run's working folders ("image_renderer_export_…" in the private temporary root,
// which this program has to itself) held, and this process's largest resident size, while `work`
// ran, in bytes; and the most that resident size grew over what it was when `work` began, with
// the pages earlier runs freed given back first, so that what they left does not count.
struct HighWater {
    qint64 temporaryBytes = 0;
    double residentBytes = 0;
    double addedBytes = 0;
};

template <class Work>
HighWater highWater(Work work)
{
    malloc_trim(0);
    const double before = bench::residentBytes();
    std::atomic<bool> done{false};
    std::atomic<qint64> most{0};
    std::atomic<double> resident{0};
    std::thread watcher([&] {
        const QString root = Paths::privateTemporaryRoot();
        while (!done) {
            qint64 bytes = 0;
            for (const QString &folder : QDir(root).entryList({QStringLiteral("image_renderer_export_*")}, QDir::Dirs))
                for (QDirIterator files(root + u'/' + folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); files.hasNext();)
                    bytes += QFileInfo(files.next()).size();
            most = std::max(most.load(), bytes);
            resident = std::max(resident.load(), bench::residentBytes());
            // The watcher shares the two cores with the export it measures, which ffmpeg's own
            // command does not bear: it looks every 50 ms, often enough for folders that fill
            // over seconds (at every 5 ms its walks took a tenth of the export's own processor
            // time).
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    work();
    done = true;
    watcher.join();
    return {most, resident, resident - before};
}

// Exports the draft frame by frame, without sound, for each iteration; its counters are the
// largest temporary folders and resident size of the runs.
void exportFrames(benchmark::State &state, const Draft &draft, qint64 frames)
{
    const QString output = bench::scratchPath() + QStringLiteral("/frame-rendered.mp4");
    ImageRendererExportConfig config(QUrl::fromLocalFile(output));
    config.noAudio = true;
    HighWater most;
    double own = 0;
    double encoder = 0;
    for (auto _ : state) {
        QFile::remove(output);
        const double ownBefore = processorSeconds(RUSAGE_SELF);
        const double encoderBefore = processorSeconds(RUSAGE_CHILDREN);
        ImageRendererExportResult result;
        const HighWater run = highWater([&] {
            result = QCoro::waitFor(ImageRendererExport::exportToVideoViaImageRenderer(draft, QUrl::fromLocalFile(output),
                                                                                     ImageRendererExport::SingleRunOptions{config}));
        });
        own += processorSeconds(RUSAGE_SELF) - ownBefore;
        encoder += processorSeconds(RUSAGE_CHILDREN) - encoderBefore;
        most = {std::max(most.temporaryBytes, run.temporaryBytes), std::max(most.residentBytes, run.residentBytes),
                std::max(most.addedBytes, run.addedBytes)};
        if (!result.success || result.frameCount != frames)
            state.SkipWithError("the export failed");
    }
    state.counters["temporary_mb"] = double(most.temporaryBytes) / (1024 * 1024);
    state.counters["peak_resident_mb"] = most.residentBytes / (1024 * 1024);
    state.counters["peak_added_mb"] = most.addedBytes / (1024 * 1024);
    state.counters["processor_s"] = own + encoder;
    state.counters["encoder_s"] = encoder;
}

void BM_FrameRenderedExport(benchmark::State &state) { exportFrames(state, benchDraft(), kFrames); }

void BM_DissolveFrameRenderedExport(benchmark::State &state) { exportFrames(state, dissolveDraft(), kFrames); }

// The argument that makes this program one export of the 640 × 360 draft in a process of its own.
constexpr char kMeasureExport[] = "--measure-export";

// In the measuring process: exports `seconds` of the draft over `clip` to `output` and prints the
// most its resident size grew over what it was when the export began, in bytes. Its status is 0
// when the export wrote every frame.
int measureExport(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QString clip = QString::fromLocal8Bit(argv[2]);
    const int seconds = std::atoi(argv[3]);
    const QString output = QString::fromLocal8Bit(argv[4]);
    const Draft draft = makeDraft(clip, seconds, 640, 360, QFileInfo(output).path() + QStringLiteral("/frame-export-measured.png"));
    ImageRendererExportConfig config(QUrl::fromLocalFile(output));
    config.noAudio = true;
    const double before = bench::residentBytes();
    bench::resetResidentPeak();
    const ImageRendererExportResult result = QCoro::waitFor(
        ImageRendererExport::exportToVideoViaImageRenderer(draft, QUrl::fromLocalFile(output), ImageRendererExport::SingleRunOptions{config}));
    std::printf("%.0f\n", bench::residentPeakBytes() - before);
    return result.success && result.frameCount == qint64(seconds) * 30 ? 0 : 1;
}

// Exports `seconds` of the 640 × 360 draft in a fresh process of this program for each iteration;
// its counters are the largest temporary folders of the runs and the most memory one added.
void BM_LongFrameRenderedExport(benchmark::State &state, int seconds)
{
    static const QString clip = smallClip(640, 360, 18);
    const QString output = bench::scratchPath() + QStringLiteral("/frame-rendered-long.mp4");
    qint64 temporary = 0;
    double added = 0;
    for (auto _ : state) {
        QFile::remove(output);
        QProcess measuring;
        measuring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const HighWater run = highWater([&] {
            measuring.start(QCoreApplication::applicationFilePath(),
                            {QString::fromLatin1(kMeasureExport), clip, QString::number(seconds), output});
            measuring.waitForFinished(600000);
        });
        bool read = false;
        const double bytes = QString::fromLatin1(measuring.readAllStandardOutput()).trimmed().toDouble(&read);
        if (measuring.exitStatus() != QProcess::NormalExit || measuring.exitCode() != 0 || !read) {
            state.SkipWithError("the export failed");
            return;
        }
        temporary = std::max(temporary, run.temporaryBytes);
        added = std::max(added, bytes);
    }
    state.counters["temporary_mb"] = double(temporary) / (1024 * 1024);
    state.counters["peak_added_mb"] = added / (1024 * 1024);
}

// ffmpeg reading `inputs`, drawing the picture with `graph` (ending in "[out]") and encoding 2 s of
// it as the export does, once per iteration.
void runFFmpegGraph(benchmark::State &state, const QStringList &inputs, const QString &graph)
{
    const QString output = bench::scratchPath() + QStringLiteral("/ffmpeg-graph.mp4");
    const QStringList head{"-y", "-hide_banner", "-loglevel", "error"};
    const QStringList tail{"-filter_complex", graph, "-map", "[out]", "-t", "2", "-c:v", "libx264", "-b:v", "16000k",
                           "-pix_fmt", "yuv420p", "-an", output};
    double processor = 0;
    for (auto _ : state) {
        const double before = processorSeconds(RUSAGE_CHILDREN);
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), head + inputs + tail);
        ffmpeg.waitForFinished(600000);
        processor += processorSeconds(RUSAGE_CHILDREN) - before;
        if (ffmpeg.exitCode() != 0)
            state.SkipWithError("ffmpeg failed");
    }
    state.counters["processor_s"] = processor;
}

// ffmpeg draws the picture as the export's renderer scale draws its edges, its layers and title at
// twice the size on a canvas of twice the size, and its bicubic scaler brings it down.
const QString upscaled = QStringLiteral("scale=3840:2160");
const QString titleFilter = QStringLiteral("drawtext=text='Frame export':fontsize=108:fontcolor=white:borderw=12:"
                                           "bordercolor=black:x=(w-tw)/2:y=h*0.2,scale=1920:1080:flags=bicubic[out]");

void BM_FFmpegSameGraph(benchmark::State &state)
{
    benchDraft(); // makes the clip and the picture
    runFFmpegGraph(state, {"-i", clipPath(), "-loop", "1", "-i", picturePath()},
                   QStringLiteral("[0:v]") + upscaled
                       + QStringLiteral("[base];[1:v]scale=1152:648,format=rgba,colorchannelmixer=aa=0.9,"
                                        "rotate=10*PI/180:c=none:ow=rotw(10*PI/180):oh=roth(10*PI/180)[picture];"
                                        "[base][picture]overlay=(W-w)/2+W/4:(H-h)/2+H/4,")
                       + titleFilter);
}

// ffmpeg on the dissolve draft: both clips cross-faded over 0.5 s to 1.5 s, the title drawn.
void BM_FFmpegDissolveGraph(benchmark::State &state)
{
    dissolveDraft(); // makes the clips
    runFFmpegGraph(state, {"-i", clipPath(), "-i", secondClipPath()},
                   QStringLiteral("[0:v]") + upscaled + QStringLiteral("[a];[1:v]") + upscaled
                       + QStringLiteral("[b];[a][b]xfade=transition=fade:duration=1:offset=0.5,") + titleFilter);
}

// Every run takes seconds: five repetitions.
BENCHMARK(BM_FFmpegSameGraph)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(bench::repetitions)->UseRealTime();
BENCHMARK(BM_FrameRenderedExport)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(bench::repetitions)->UseRealTime();
BENCHMARK(BM_FFmpegDissolveGraph)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(bench::repetitions)->UseRealTime();
BENCHMARK(BM_DissolveFrameRenderedExport)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(bench::repetitions)->UseRealTime();
BENCHMARK_CAPTURE(BM_LongFrameRenderedExport, 3s, 3)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(bench::repetitions)->UseRealTime();
BENCHMARK_CAPTURE(BM_LongFrameRenderedExport, 18s, 18)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(bench::repetitions)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], kMeasureExport) == 0)
        return measureExport(argc, argv);
    // A temporary folder of this program's own, so that the disk it measures is only its export's.
    char folder[] = "/tmp/quorvel-bench-frame-export-XXXXXX";
    if (::mkdtemp(folder))
        qputenv("TMPDIR", folder);
    const std::vector<bench::Ratio> ratios{
        {"frame-rendered export against ffmpeg drawing and encoding the same picture", "BM_FrameRenderedExport", "BM_FFmpegSameGraph", {},
         &bench::goals::frameRenderedExport},
        {"frame-rendered export of two clips with a dissolve and a title against ffmpeg's same graph", "BM_DissolveFrameRenderedExport",
         "BM_FFmpegDissolveGraph", {}, &bench::goals::frameRenderedExport},
        {"temporary disk of the frame-rendered export", "BM_FrameRenderedExport", {}, "temporary_mb",
         &bench::goals::frameRenderedExportDisk},
        {"temporary disk of an 18 s frame-rendered export", "BM_LongFrameRenderedExport/18s", {}, "temporary_mb",
         &bench::goals::frameRenderedExportDisk},
        {"peak memory added by an 18 s against a 3 s frame-rendered export", "BM_LongFrameRenderedExport/18s", "BM_LongFrameRenderedExport/3s",
         "peak_added_mb", &bench::goals::frameRenderedExportMemoryGrowth},
    };
    const int status = bench::runOffscreenGuiBenchmarks(argc, argv, ratios);
    QDir(QString::fromLocal8Bit(folder)).removeRecursively();
    return status;
}
