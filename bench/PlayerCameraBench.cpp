// The editor's canvas playing a user's camera draft, as the page builds it: the store, the canvas
// view at the page's 964 × 542 canvas and the multisource controller around the software player,
// on the process clock with the null sink. The footage is made by ffmpeg as cameras write it,
// grain over a moving pattern at 1080p30 for 20 s: two H.264 High clips at about 32 Mb/s, the
// first dissolving into the second, and an HEVC Main10 clip at about 30 Mb/s above them as a
// picture in picture for the whole window, with a title over all. The clips are kept in the build
// folder, so a later run plays the same files without making them again.
//
// quorvel-bench-player-camera, pressing Play on the transport as a user does, measures: the time
// from the click to the first frame that moves; at 1× the distinct frames shown a second, the
// processor time of the whole process per frame shown beside ffmpeg's on the same graph (the
// three clips decoded, scaled to the canvas, cross-faded, the inset laid over and the title drawn,
// into the null muxer) on the same cores, and how far each frame shown trails the sound clock;
// at 2× and 4× the distinct frames shown a second and how far they trail the clock. A frame
// counts as shown when its picture is new: one composed again from the same pictures (a source
// played fast answering with the picture it decoded last) is not.
//
// quorvel-bench-player-camera-transitions plays each transition the inspector offers between the
// two H.264 clips on the same canvas, from half a second before its window, and counts the
// distinct frames shown within the window.
#include "bench/BenchKit.h"

#include "Quorvel/editor/rendering/playback/MultisourcePlaybackController.h"
#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/canvas/CanvasView.h"
#include "Quorvel/editor/ui/canvas/PlaybackTransportBar.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorOptions.h"
#include "platform/player/AudioOutput.h"
#include "platform/player/SoftwarePlayer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <set>

using namespace quorvel;

namespace {

constexpr double kFps = 30;
constexpr double kClipSeconds = 20;
const QSize kCanvas(964, 542);
constexpr double kInsetScale = 0.4;
const QString kTitle = QStringLiteral("Quorvel title");

// ---- The footage ------------------------------------------------------------------------------

struct CameraClip {
    const char *name;
    const char *pattern;
    int frequency;
    QStringList video; // the encoder's settings, as the camera's
};

const QStringList &h264Camera()
{
    // A long group of pictures as cameras write it: a key frame a second, two B-pictures between
    // the P-pictures, nothing referring to a B-picture. A camera keeps that pattern whatever the
    // picture; x264's scene-cut test, fed grain, would turn most of each group into P-pictures.
    static const QStringList settings{"-c:v",       "libx264",  "-profile:v", "high", "-preset", "veryfast",
                                      "-b:v",       "30M",      "-maxrate",   "34M",  "-bufsize", "34M",
                                      "-g",         "30",       "-x264-params", "b-adapt=0:bframes=2:b-pyramid=none:scenecut=0",
                                      "-pix_fmt",   "yuv420p"};
    return settings;
}

const CameraClip kFirst{"first-h264", "testsrc2", 440, h264Camera()};
const CameraClip kSecond{"second-h264", "smptehdbars", 660, h264Camera()};
const CameraClip kInset{"inset-hevc-main10", "testsrc", 550,
                        {"-c:v", "libx265", "-preset", "ultrafast", "-profile:v", "main10", "-pix_fmt", "yuv420p10le",
                         "-b:v", "30M", "-x265-params",
                         "log-level=error:keyint=30:bframes=2:b-adapt=0:b-pyramid=0:vbv-maxrate=34000:vbv-bufsize=34000",
                         "-tag:v", "hvc1"}};

// The clip as a camera writes it, made once into the build folder beside this program and kept
// there: its name carries its settings, so a changed recipe makes a new file. Empty when ffmpeg
// could not make it: the benchmarks that need it fail, never run without it.
QString cameraClip(const CameraClip &clip)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/camera-clips");
    QDir().mkpath(folder);
    const QStringList input{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("%1=s=1920x1080:r=%2:d=%3,noise=alls=16:allf=t+u")
                                .arg(QLatin1String(clip.pattern))
                                .arg(kFps)
                                .arg(kClipSeconds),
                            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("sine=frequency=%1:sample_rate=48000:duration=%2").arg(clip.frequency).arg(kClipSeconds)};
    const QStringList output = clip.video + QStringList{"-c:a", "aac", "-ac", "2", "-shortest"};
    const QString recipe = QString::fromLatin1(
        QCryptographicHash::hash((input + output).join(QLatin1Char(' ')).toUtf8(), QCryptographicHash::Md5).toHex().left(12));
    const QString path = QStringLiteral("%1/%2-%3.mp4").arg(folder, QLatin1String(clip.name), recipe);
    if (QFileInfo(path).size() > 0)
        return path;
    const QString partial = path + QStringLiteral(".part.mp4");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + input + output + QStringList{partial});
    if (!ffmpeg.waitForFinished(900000) || ffmpeg.exitCode() != 0 || !QFile::rename(partial, path)) {
        QFile::remove(partial);
        return {};
    }
    return path;
}

struct Footage {
    QString first = cameraClip(kFirst);
    QString second = cameraClip(kSecond);
    QString inset = cameraClip(kInset);

    bool isComplete() const { return !first.isEmpty() && !second.isEmpty() && !inset.isEmpty(); }
};

const Footage &footage()
{
    static const Footage made;
    return made;
}

// ---- The page ---------------------------------------------------------------------------------

AssetModel videoAsset(const QString &path, const QString &hash)
{
    AssetModel asset;
    asset.assetKey = QUuid::createUuid();
    asset.type = AssetModelType::video;
    asset.duration = kClipSeconds;
    asset.fileURL = QUrl::fromLocalFile(path);
    asset.workspaceContentMD5 = hash;
    asset.intrinsicWidth = 1920;
    asset.intrinsicHeight = 1080;
    asset.hasAudioTrack = true;
    return AssetModel::make(asset);
}

SegmentModel videoClip(const AssetModel &asset, const QString &track, double start, double duration, double sourceStart)
{
    SegmentModel clip;
    clip.id = QUuid::createUuid();
    clip.type = AssetModelType::video;
    clip.trackName = track;
    clip.targetStart = start;
    clip.duration = duration;
    clip.sourceStart = sourceStart;
    clip.sourceEnd = sourceStart + duration;
    clip.assetKey = asset.assetKey;
    return clip;
}

// The store, the canvas view of the page's size and its controller, made once for the run.
struct Page {
    std::shared_ptr<PreviewFrameLoader> loader;
    EditorStore store;
    NullAudioSink *sink = nullptr;
    std::unique_ptr<CanvasView> view;
    AssetModel first, second, inset;
    QString current; // the draft the store holds

    Page()
    {
        PreviewFrameLoader::Limits limits;
        limits.mediaDirectory = bench::scratchPath() + QStringLiteral("/media");
        loader = PreviewFrameLoader::create(limits);
        store.playback().setFrameLoader(loader);
        store.setDraftSize(1920, 1080, qint64(kFps));
        first = videoAsset(footage().first, QStringLiteral("camera-first"));
        second = videoAsset(footage().second, QStringLiteral("camera-second"));
        inset = videoAsset(footage().inset, QStringLiteral("camera-inset"));
        store.assetList().setAssets({first, second, inset});
        view = std::make_unique<CanvasView>(store, QSizeF(1920, 1080), [this] {
            SoftwarePlayer::Options options;
            options.makeAudioOutput = [this] {
                auto made = std::make_unique<NullAudioSink>();
                sink = made.get();
                return made;
            };
            return std::make_shared<MultisourcePlaybackController>(std::make_shared<SoftwarePlayer>(options));
        });
        // The canvas fills the width it is given less its margins: grown until it is the page's.
        QSize size(kCanvas.width(), kCanvas.height() + 2 * CanvasView::aspectBarHeight + 48);
        view->resize(size);
        view->show();
        for (int k = 0; k < 8 && view->canvasSize().toSize() != kCanvas; ++k) {
            const QSize canvas = view->canvasSize().toSize();
            size += QSize(kCanvas.width() - canvas.width(), kCanvas.height() - canvas.height());
            view->resize(size);
            QCoreApplication::processEvents();
        }
    }

    ~Page()
    {
        view.reset();
        store.playback().setFrameLoader(nullptr);
    }

    SoftwarePlayer &player() const { return *view->playbackController()->player(); }

    // The two H.264 clips cut from the middle of the first into the start of the second with
    // `transition`, the title over them, and with `inset` the HEVC clip above them.
    void setDraft(const QString &transition, double cut, double length, bool withInset)
    {
        // The repetitions of one draft play the composition built for the first.
        const QString draft = QStringLiteral("%1 %2 %3 %4").arg(transition).arg(cut).arg(length).arg(withInset);
        if (draft == current)
            return;
        current = draft;
        SegmentModel a = videoClip(first, QStringLiteral("Video 1"), 0, cut, 5);
        a.transition = SegmentTransitionModel{transition, 1.0};
        const SegmentModel b = videoClip(second, QStringLiteral("Video 1"), cut, length - cut, 0);
        QList<TrackRowModel> tracks{TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("Video 1"), 0,
                                                        std::nullopt, {SegmentModel::make(a), SegmentModel::make(b)})};
        if (withInset) {
            SegmentModel over = videoClip(inset, QStringLiteral("Video 2"), 0, length, 2);
            over.transform.scaleX = over.transform.scaleY = kInsetScale;
            tracks.append(TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("Video 2"), 1,
                                              std::nullopt, {SegmentModel::make(over)}));
        }
        SegmentModel title;
        title.id = QUuid::createUuid();
        title.type = AssetModelType::text;
        title.trackName = QStringLiteral("Titles");
        title.text = kTitle;
        title.duration = length;
        tracks.append(TrackRowModel::make(QUuid::createUuid(), AssetModelType::text, QStringLiteral("Titles"), 2, std::nullopt,
                                          {SegmentModel::make(title)}));
        store.setTracks(tracks);
        settle();
    }

    // Waits until the compositions asked for are built and the canvas has drawn what it shows.
    void settle()
    {
        const auto controller = view->playbackController();
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 30000 && controller->pendingRequestCount() > 0)
            spin(10);
        spin(300);
    }

    static void spin(int milliseconds)
    {
        QEventLoop loop;
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        loop.exec();
    }
};

Page *page()
{
    return &bench::keptFixture<Page>(0, [] { return std::make_unique<Page>(); });
}

// ---- Playing ----------------------------------------------------------------------------------

double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double childrenProcessorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Played {
    bool moved = false;
    double firstMovingMs = 0;
    double shownFps = 0;        // distinct frames shown a second, from the first moving one to the end
    double processorMsPerFrame = 0;
    double worstBehindFrames = 0; // how far a frame shown trailed the sound clock, in frames of item time
    double worstBehindMs = 0;     // the same in wall time
    int windowFrames = 0;         // distinct frames shown within [windowFrom, windowTo)
};

// Plays the page's draft at `rate` from `from` until the clock passes `until`, Play pressed on the
// transport; frames are counted between `windowFrom` and `windowTo` of item time too.
Played play(Page &page, float rate, double from, double until, double windowFrom = 0, double windowTo = 0)
{
    Played played;
    SoftwarePlayer &player = page.player();
    page.store.setPlayhead(from);
    page.settle();
    page.view->playbackController()->setPlaybackRate(rate);
    std::set<qint64> shown, inWindow;
    QImage lastPicture; // a frame counts as shown when its picture is new, not its time alone
    QElapsedTimer wall;
    double movedAt = 0, processorAtMove = 0;
    std::optional<double> startTime;
    QEventLoop loop;
    const QMetaObject::Connection frames = QObject::connect(&player, &SoftwarePlayer::frameChanged, &loop, [&] {
        if (player.rate() == 0 || !player.presentedFrameTime())
            return;
        const double at = player.presentedFrameTime()->seconds();
        const double now = wall.nsecsElapsed() / 1e6;
        if (!startTime)
            startTime = at;
        if (!played.moved && at > *startTime + 1e-6) {
            played.moved = true;
            played.firstMovingMs = now;
            movedAt = now;
            processorAtMove = processorSeconds();
        }
        const bool newPicture = player.presentedFrame() != lastPicture;
        lastPicture = player.presentedFrame();
        if (!played.moved || !newPicture)
            return;
        const qint64 frame = std::llround(at * kFps);
        shown.insert(frame);
        if (at + 1e-6 >= windowFrom && at < windowTo - 1e-6)
            inWindow.insert(frame);
        const double behind = player.currentTime().seconds() - at;
        played.worstBehindFrames = std::max(played.worstBehindFrames, behind * kFps);
        played.worstBehindMs = std::max(played.worstBehindMs, behind / double(rate) * 1000);
    });
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (player.currentTime().seconds() >= until || wall.elapsed() > 60000 || !page.store.playback().isPlaying())
            loop.quit();
    });
    wall.start();
    page.view->playbackTransportBar()->playbackButton()->click();
    QTimer::singleShot(200, &loop, [&] { watch.start(5); }); // the store starts playing after the click
    loop.exec();
    const double endedAt = wall.nsecsElapsed() / 1e6;
    const double processor = processorSeconds() - processorAtMove;
    QObject::disconnect(frames);
    if (page.store.playback().isPlaying())
        page.view->playbackTransportBar()->playbackButton()->click();
    page.view->playbackController()->setPlaybackRate(1);
    if (!played.moved) {
        played.firstMovingMs = endedAt; // nothing moved in the whole play
        return played;
    }
    // Over the whole play from the first moving frame: a picture that stops moving counts as such.
    const double seconds = std::max(1e-3, (endedAt - movedAt) / 1000);
    played.shownFps = double(shown.size()) / seconds;
    played.processorMsPerFrame = processor * 1000 / double(std::max<size_t>(1, shown.size()));
    played.windowFrames = int(inWindow.size());
    return played;
}

// The window the real-time benchmarks play: the first clip dissolving into the second at 5 s.
constexpr double kPlayedSeconds = 10;
constexpr double kCut = 5;

void playAtRate(benchmark::State &state, float rate)
{
    if (!footage().isComplete()) {
        state.SkipWithError("ffmpeg could not make the camera clips");
        return;
    }
    Page &shown = *page();
    shown.setDraft(QStringLiteral("Dissolve"), kCut, kPlayedSeconds, true);
    Played played;
    for (auto _ : state) {
        played = play(shown, rate, 0, kPlayedSeconds - 0.1);
    }
    state.counters["first_moving_ms"] = played.firstMovingMs;
    state.counters["shown_fps"] = played.shownFps;
    state.counters["frame_ms"] = played.processorMsPerFrame;
    state.counters["behind_frames"] = played.worstBehindFrames;
    state.counters["behind_ms"] = played.worstBehindMs;
}

// ffmpeg on the same graph over the same window: its processor time per frame.
void runFFmpegGraph(benchmark::State &state)
{
    if (!footage().isComplete()) {
        state.SkipWithError("ffmpeg could not make the camera clips");
        return;
    }
    const QString scale = QStringLiteral("scale=%1:%2").arg(kCanvas.width()).arg(kCanvas.height());
    const QString graph =
        QStringLiteral("[0:v]%1[a];[1:v]%1[b];[a][b]xfade=transition=fade:duration=1:offset=%2[m];[2:v]scale=%3:%4[c];"
                       "[m][c]overlay=(W-w)/2:(H-h)/2,drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:"
                       "text='%5':fontsize=h/12:fontcolor=white:x=(w-tw)/2:y=(h-th)/2")
            .arg(scale)
            .arg(kCut - 1)
            .arg(int(kCanvas.width() * kInsetScale))
            .arg(int(kCanvas.height() * kInsetScale))
            .arg(kTitle);
    const QStringList arguments{"-v", "error", "-ss", "5", "-t", QString::number(kCut), "-i", footage().first,
                                "-t", QString::number(kPlayedSeconds - kCut + 1), "-i", footage().second,
                                "-ss", "2", "-t", QString::number(kPlayedSeconds), "-i", footage().inset,
                                "-filter_complex", graph, "-an", "-f", "null", "-"};
    double perFrame = 0;
    for (auto _ : state) {
        const double before = childrenProcessorSeconds();
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
        if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        perFrame = (childrenProcessorSeconds() - before) * 1000 / ((kPlayedSeconds - 0.1) * kFps);
    }
    state.counters["frame_ms"] = perFrame;
}

// Each offered transition between the two H.264 clips, its one-second window ending at the cut.
void playTransition(benchmark::State &state, const QString &transition)
{
    if (!footage().isComplete()) {
        state.SkipWithError("ffmpeg could not make the camera clips");
        return;
    }
    constexpr double cut = 3, length = 5;
    Page &shown = *page();
    shown.setDraft(transition, cut, length, false);
    Played played;
    for (auto _ : state) {
        played = play(shown, 1, cut - 1.5, cut + 0.05, cut - 1, cut);
    }
    state.counters["window_fps"] = played.windowFrames;
}

void add(const std::string &name, std::function<void(benchmark::State &)> run)
{
    benchmark::RegisterBenchmark(name.c_str(), std::move(run))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(bench::repetitions);
}

QStringList offeredTransitions()
{
    QStringList names;
    using namespace InspectorOptions;
    for (const QList<TransitionOption> *options : {&standardTransitionOptions(), &furtherTransitionOptions()})
        for (const TransitionOption &option : *options)
            names.append(option.name);
    return names;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<bench::Ratio> ratios;
#ifdef QUORVEL_BENCH_CAMERA_TRANSITIONS
    for (const QString &name : offeredTransitions()) {
        const std::string benchmark = "BM_CanvasTransition/" + name.toStdString();
        add(benchmark, [name](benchmark::State &state) { playTransition(state, name); });
        ratios.push_back({"canvas at 964x542, camera clips: frames shown in the one-second window of " + name.toStdString(),
                          benchmark, {}, "window_fps", &bench::goals::playerTransitionShownRate});
    }
    // Each transition's figure stands alone, against no baseline: its repetitions run one after
    // another on the composition built for the first, so the program ends within its time.
    static char inOrder[] = "--benchmark_enable_random_interleaving=false";
    std::vector<char *> arguments{argv[0], inOrder};
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    return bench::runOffscreenWidgetBenchmarks(int(arguments.size()), arguments.data(), ratios);
#else
    add("BM_CanvasCameraPlay", [](benchmark::State &state) { playAtRate(state, 1); });
    add("BM_CanvasCameraPlay2x", [](benchmark::State &state) { playAtRate(state, 2); });
    add("BM_CanvasCameraPlay4x", [](benchmark::State &state) { playAtRate(state, 4); });
    add("BM_FFmpegCameraGraph", runFFmpegGraph);
    const std::string draft = "canvas at 964x542, two camera layers (H.264 High dissolving, HEVC Main10 inset) and a title";
    ratios.push_back({draft + ": Play to the first moving frame", "BM_CanvasCameraPlay", {}, "first_moving_ms",
                      &bench::goals::playStart});
    ratios.push_back({draft + ": frames shown a second", "BM_CanvasCameraPlay", {}, "shown_fps", &bench::goals::playerShownRate});
    ratios.push_back({draft + ": processor time per frame shown over ffmpeg's on the same graph", "BM_CanvasCameraPlay",
                      "BM_FFmpegCameraGraph", "frame_ms", &bench::goals::playerAgainstFFmpeg});
    ratios.push_back({draft + ": how far a frame shown trailed the sound clock", "BM_CanvasCameraPlay", {}, "behind_frames",
                      &bench::goals::playerFramesFromClock});
    for (const char *rate : {"2x", "4x"}) {
        const std::string benchmark = std::string("BM_CanvasCameraPlay") + rate;
        ratios.push_back({draft + ", at " + rate + ": distinct frames shown a second", benchmark, {}, "shown_fps",
                          &bench::goals::playerFastShownRate});
        ratios.push_back({draft + ", at " + rate + ": how far a frame shown trailed the clock, in wall time", benchmark, {},
                          "behind_ms", &bench::goals::playerFastBehind});
    }
#endif
    return bench::runOffscreenWidgetBenchmarks(argc, argv, ratios);
}
