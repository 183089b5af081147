// The editor's player with footage as cameras and phones write it, made by ffmpeg here with grain
// and 48 kHz stereo sound: two 1080p H.264 High clips at 29.97 fps at 20 Mb/s, and the same pair as
// HEVC Main10 at 25 fps and as ProRes 422 (10-bit 4:2:2, PCM sound in QuickTime); one track, a
// one-second dissolve between the two clips and a title over both, at a 960 × 540 view.
//
// In real time: played by the real SoftwarePlayer on the process clock with the null sink, the
// title painted over each frame on the player's thread as the playing canvas does. Measured each
// play: the frames shown a second, how far the sound clock (what the sink has played) runs from
// wall time, how far the picture on screen was from that clock at each paint, the frames dropped,
// and the time from Play to the first frame past the start.
//
// Flat out: the same draft (and, from the H.264 clips, with a third clip as a picture in picture
// over it) composed frame after frame through the player's frame path, beside ffmpeg decoding the
// clips, scaling them to the view, cross-fading, laying the third over and drawing the title into
// the null muxer, on the same cores.
#include "bench/BenchKit.h"
#include "bench/PlayerDrafts.h"

#include "Quorvel/editor/rendering/compositor/AlphaVideoCompositor.h"
#include "Quorvel/editor/rendering/playback-layers/PlaybackRenderingHelpers.h"
#include "Quorvel/editor/rendering/playback/CompositionBuilder.h"
#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "platform/composition/VideoCompositing.h"
#include "platform/player/CompositionSourceReader.h"
#include "platform/player/FrameComposition.h"
#include "platform/player/PlainVideoCompositor.h"
#include "platform/player/PlayerItem.h"
#include "platform/player/SoftwarePlayer.h"

#include <QEventLoop>
#include <QPainter>
#include <QProcess>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <future>
#include <map>

using namespace quorvel;

namespace {

constexpr double kClipSeconds = 5;
constexpr double kDissolveSeconds = 1;
constexpr double kFps = 30000.0 / 1001;
constexpr QSize kView(960, 540);
const QString kTitle = QStringLiteral("Quorvel title");

// How a camera writes its footage: the picture rate, the container, and the encoders' settings.
struct CameraFormat {
    const char *name; // in benchmark names
    const char *label; // as printed
    QString rate;     // as ffmpeg takes it
    double fps;
    QString extension;
    QStringList codecs; // video and sound
};

enum class Camera { h264, hevcMain10, prores422 };

const CameraFormat &format(Camera camera)
{
    using L = QStringList;
    static const CameraFormat h264{"", "H.264 High", QStringLiteral("30000/1001"), 30000.0 / 1001, QStringLiteral("mp4"),
                                   L{"-c:v", "libx264", "-profile:v", "high", "-preset", "veryfast", "-b:v", "20M", "-maxrate",
                                     "20M", "-bufsize", "40M", "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "aac"}};
    static const CameraFormat hevc{"HevcMain10", "HEVC Main10", QStringLiteral("25"), 25, QStringLiteral("mp4"),
                                   L{"-c:v", "libx265", "-preset", "ultrafast", "-profile:v", "main10", "-pix_fmt", "yuv420p10le",
                                     "-b:v", "20M", "-x265-params", "log-level=error:keyint=25", "-tag:v", "hvc1", "-c:a", "aac"}};
    static const CameraFormat prores{"ProRes422", "ProRes 422", QStringLiteral("30000/1001"), 30000.0 / 1001,
                                     QStringLiteral("mov"),
                                     L{"-c:v", "prores_ks", "-profile:v", "2", "-pix_fmt", "yuv422p10le", "-c:a", "pcm_s24le"}};
    return camera == Camera::h264 ? h264 : camera == Camera::hevcMain10 ? hevc : prores;
}

// Grain over a moving pattern, as a camera's sensor gives it, written as `camera` writes it.
QString makeCameraClip(Camera camera, const QString &name, const QString &pattern, int frequency)
{
    const CameraFormat &f = format(camera);
    const QString made = bench::scratchPath() + QLatin1Char('/') + name + QLatin1Char('.') + f.extension;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                             QStringLiteral("lavfi"), QStringLiteral("-i"),
                             pattern + QStringLiteral("=s=1920x1080:r=%1:d=%2,noise=alls=24:allf=t+u").arg(f.rate).arg(kClipSeconds),
                             QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                             QStringLiteral("sine=frequency=%1:sample_rate=48000:duration=%2").arg(frequency).arg(kClipSeconds)}
                     + f.codecs + QStringList{QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-shortest"), made});
    // Empty when ffmpeg could not make it: the benchmarks that need it fail, never run without it.
    return ffmpeg.waitForFinished(600000) && ffmpeg.exitCode() == 0 ? made : QString();
}

struct CameraMedia {
    QString first;
    QString second;
    QString third; // the H.264 footage only
};

// Each camera's clips, made the first time a benchmark asks for them.
const CameraMedia &media(Camera camera = Camera::h264)
{
    static std::map<Camera, CameraMedia> made;
    auto found = made.find(camera);
    if (found == made.end()) {
        const QString prefix = QStringLiteral("camera-%1").arg(int(camera));
        CameraMedia clips{makeCameraClip(camera, prefix + QStringLiteral("-first"), QStringLiteral("testsrc2"), 440),
                          makeCameraClip(camera, prefix + QStringLiteral("-second"), QStringLiteral("smptehdbars"), 660),
                          camera == Camera::h264
                              ? makeCameraClip(camera, prefix + QStringLiteral("-third"), QStringLiteral("testsrc"), 550)
                              : QString()};
        found = made.emplace(camera, std::move(clips)).first;
    }
    return found->second;
}

// The third layer: a picture in picture of this scale, centred, over the whole draft.
constexpr double kInsetScale = 0.4;

using Draft = bench::PlayerDraft;

// The camera's two clips with the dissolve and the title; with `inset`, the third clip over them.
// No composition when a clip is missing.
Draft makeDraft(Camera camera, bool inset = false)
{
    const CameraMedia &clips = media(camera);
    if (clips.first.isEmpty() || clips.second.isEmpty() || (inset && clips.third.isEmpty()))
        return {};
    QHash<QUuid, QString> hashes;
    const CompositionTrackInput track = bench::twoClipTrack(QStringLiteral("Dissolve"), kClipSeconds, kDissolveSeconds,
                                                            clips.first, clips.second,
                                                            QStringLiteral("camera-bench-%1-").arg(int(camera)), hashes);
    QList<CompositionTrackInput> tracks{track};
    if (inset) {
        CompositionTrackInput over{QUuid::createUuid(), AssetModelType::video, QStringLiteral("Inset"), std::nullopt, 1, {}};
        SegmentModel segment;
        segment.id = QUuid::createUuid();
        segment.type = AssetModelType::video;
        segment.trackName = over.trackName;
        segment.duration = kClipSeconds;
        segment.assetKey = QUuid::createUuid();
        segment.transform.scaleX = segment.transform.scaleY = kInsetScale;
        hashes.insert(*segment.assetKey, QStringLiteral("camera-bench-inset"));
        over.segments.append({segment, clips.third});
        tracks.append(over);
    }
    return bench::buildPlayerDraft(tracks, hashes, 30, kTitle, 2 * kClipSeconds);
}

void playInRealTime(benchmark::State &state, Camera camera)
{
    Draft draft = makeDraft(camera);
    if (!draft.built.composition) {
        state.SkipWithError("the draft has no composition");
        return;
    }
    double shownRate = 0, soundOff = 0, behind = 0, dropped = 0, firstMoving = 0;
    for (auto _ : state) {
        NullAudioSink *sink = nullptr;
        SoftwarePlayer::Options options;
        options.makeAudioOutput = [&sink] {
            auto made = std::make_unique<NullAudioSink>();
            sink = made.get();
            return made;
        };
        SoftwarePlayer player(options);
        auto item = std::make_shared<PlayerItem>(draft.built.composition);
        item->setVideoComposition(draft.built.videoComposition);
        item->setAudioMix(draft.built.audioMix);
        player.setPreviewSize(kView);
        player.replaceCurrentItem(item);
        QEventLoop ready;
        QObject::connect(&player, &SoftwarePlayer::frameChanged, &ready, &QEventLoop::quit);
        QTimer::singleShot(std::chrono::seconds(30), &ready, &QEventLoop::quit);
        if (!player.presentedFrameTime())
            ready.exec();

        QEventLoop loop;
        using Instant = std::chrono::steady_clock::time_point;
        // The wall time and the sound played at the first moving frame, and at the latest paint.
        std::optional<std::pair<Instant, double>> moving, latest;
        double worst = 0;
        const auto pressed = std::chrono::steady_clock::now();
        QObject::connect(&player, &SoftwarePlayer::frameChanged, [&] {
            if (player.rate() == 0 || !player.presentedFrameTime())
                return;
            const std::pair<Instant, double> now{std::chrono::steady_clock::now(), sink ? sink->playedSeconds() : 0};
            if (!moving && player.presentedFrameTime()->seconds() > 0)
                moving = now;
            if (moving)
                latest = now;
            worst = std::max(worst, std::abs(player.currentTime().seconds() - player.presentedFrameTime()->seconds()) * kFps);
            bench::paintTitleOverPresentedFrame(draft, player);
        });
        QObject::connect(&player, &SoftwarePlayer::itemDidPlayToEndTime, &loop, &QEventLoop::quit);
        QTimer::singleShot(std::chrono::seconds(120), &loop, &QEventLoop::quit); // a stuck run ends
        const quint64 shownBefore = player.presentedFrameCount();
        const quint64 droppedBefore = player.droppedFrameCount();
        player.play();
        loop.exec();
        if (!moving || !latest) {
            state.SkipWithError("the player showed no moving frame");
            return;
        }
        const double wall = std::chrono::duration<double>(latest->first - moving->first).count();
        const double played = latest->second - moving->second;
        shownRate = double(player.presentedFrameCount() - shownBefore) / std::max(1e-3, wall);
        soundOff = wall > 0 ? 100 * std::abs(wall - played) / wall : 100;
        behind = std::round(worst * 100) / 100;
        firstMoving = std::chrono::duration<double, std::milli>(moving->first - pressed).count();
        dropped = double(player.droppedFrameCount() - droppedBefore);
    }
    state.counters["shown_fps"] = shownRate;
    state.counters["sound_off_pct"] = soundOff;
    state.counters["frames_behind"] = behind;
    state.counters["dropped"] = dropped;
    state.counters["first_moving_ms"] = firstMoving;
}

// The draft composed flat out, frame after frame, through the player's own frame path (sources
// decoded ahead and converted for the view, the compositor, the title painted over), at the view.
void playFlatOut(benchmark::State &state, Camera camera, bool inset)
{
    Draft draft = makeDraft(camera, inset);
    if (!draft.built.composition) {
        state.SkipWithError("the draft has no composition");
        return;
    }
    const auto context = std::make_shared<VideoCompositionRenderContext>(
        QSizeF(kView), QTransform::fromScale(kView.width() / 1920.0, kView.height() / 1080.0));
    const int frames = int(2 * kClipSeconds * 30);
    for (auto _ : state) {
        CompositionSourceReader reader;
        reader.setKeepsDecodedPictures(false); // as the player reads while it plays
        for (int k = 0; k < frames; ++k) {
            const CompositionTime time = CompositionTime::fromSeconds(k / 30.0);
            std::promise<QImage> composed;
            composeFrame(reader, *draft.built.composition, draft.compositor, context,
                         instructionAt(draft.built.videoComposition, time),
                         time, [&composed](QImage frame) { composed.set_value(std::move(frame)); });
            QImage frame = composed.get_future().get();
            if (frame.isNull())
                continue;
            bench::paintTitle(draft, frame, time.seconds());
        }
    }
    state.counters["frame_ms"] = benchmark::Counter(double(frames) * double(state.iterations()) / 1000,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ffmpeg on the same graph: both clips scaled to the view, cross-faded, with `inset` the third
// scaled and laid over the middle, the title drawn, into the null muxer.
void runFFmpegDraft(benchmark::State &state, Camera camera, bool inset)
{
    const CameraMedia &clips = media(camera);
    const QString scale = QStringLiteral("scale=%1:%2").arg(kView.width()).arg(kView.height());
    const QString over = inset ? QStringLiteral("[m];[2:v]scale=%1:%2[c];[m][c]overlay=(W-w)/2:(H-h)/2:eof_action=pass,")
                                     .arg(int(kView.width() * kInsetScale))
                                     .arg(int(kView.height() * kInsetScale))
                               : QStringLiteral(",");
    const QString graph = QStringLiteral("[0:v]%1[a];[1:v]%1[b];[a][b]xfade=transition=fade:duration=%2:offset=%3%4"
                                         "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:text='%5':"
                                         "fontsize=h/12:fontcolor=white:x=(w-tw)/2:y=(h-th)/2")
                              .arg(scale)
                              .arg(kDissolveSeconds)
                              .arg(kClipSeconds - kDissolveSeconds)
                              .arg(over)
                              .arg(kTitle);
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), clips.first,
                          QStringLiteral("-i"), clips.second};
    if (inset)
        arguments << QStringLiteral("-i") << clips.third;
    arguments << QStringLiteral("-filter_complex") << graph << QStringLiteral("-an") << QStringLiteral("-f") << QStringLiteral("null")
              << QStringLiteral("-");
    for (auto _ : state) {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
        if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    // Its frame time, beside the player's: the draft's frames over the run.
    const double frames = (2 * kClipSeconds - kDissolveSeconds) * format(camera).fps;
    state.counters["frame_ms"] = benchmark::Counter(frames * double(state.iterations()) / 1000,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Each benchmark of a camera: the H.264 footage's names carry no camera, the others' end in it.
void registerCamera(Camera camera)
{
    const std::string suffix = format(camera).name;
    auto add = [&](const std::string &name, auto run) {
        benchmark::RegisterBenchmark((name + suffix).c_str(), run)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1)
            ->Repetitions(bench::repetitions);
    };
    add("BM_PlayerCameraRealTime", [camera](benchmark::State &state) { playInRealTime(state, camera); });
    add("BM_PlayerCameraFlatOut", [camera](benchmark::State &state) { playFlatOut(state, camera, false); });
    add("BM_FFmpegCameraDraft", [camera](benchmark::State &state) { runFFmpegDraft(state, camera, false); });
    if (camera == Camera::h264) {
        add("BM_PlayerCameraFlatOutThreeLayers", [](benchmark::State &state) { playFlatOut(state, Camera::h264, true); });
        add("BM_FFmpegCameraDraftThreeLayers", [](benchmark::State &state) { runFFmpegDraft(state, Camera::h264, true); });
    }
}

// The ratios judged for a camera's footage.
void addRatios(std::vector<bench::Ratio> &ratios, Camera camera)
{
    const std::string suffix = format(camera).name, label = format(camera).label;
    const std::string realTime = "BM_PlayerCameraRealTime" + suffix;
    ratios.push_back({"player in real time, " + label + " camera clips at 960x540, dissolve and title: frames shown a second",
                      realTime, {}, "shown_fps", &bench::goals::playerShownRate});
    ratios.push_back({"player in real time, " + label + ": the sound clock away from wall time, in percent", realTime, {},
                      "sound_off_pct", &bench::goals::playerSoundClock});
    ratios.push_back({"player in real time, " + label + ": how far the picture was from the sound clock, in frames", realTime,
                      {}, "frames_behind", &bench::goals::playerFramesFromClock});
    ratios.push_back({"player in real time, " + label + ": frames dropped", realTime, {}, "dropped", nullptr});
    ratios.push_back({"player in real time, " + label + ": Play to the first moving frame", realTime, {}, "first_moving_ms",
                      &bench::goals::playStart});
    ratios.push_back({"player frame time flat out, " + label + " camera clips at 960x540, dissolve and title, over ffmpeg's same graph",
                      "BM_PlayerCameraFlatOut" + suffix, "BM_FFmpegCameraDraft" + suffix, "frame_ms",
                      &bench::goals::playerAgainstFFmpeg});
}

} // namespace

int main(int argc, char **argv)
{
    // The H.264 footage in quorvel-bench-player-camera, the other codecs in
    // quorvel-bench-player-camera-codecs: each program then ends within the time one is given.
#ifdef QUORVEL_BENCH_OTHER_CAMERA_CODECS
    const std::vector<Camera> cameras{Camera::hevcMain10, Camera::prores422};
#else
    const std::vector<Camera> cameras{Camera::h264};
#endif
    std::vector<bench::Ratio> ratios;
    for (const Camera camera : cameras) {
        registerCamera(camera);
        addRatios(ratios, camera);
    }
    if (cameras.front() == Camera::h264)
        ratios.push_back({"the same with a third layer (a picture in picture) over ffmpeg's same graph",
                          "BM_PlayerCameraFlatOutThreeLayers", "BM_FFmpegCameraDraftThreeLayers", "frame_ms",
                          &bench::goals::playerAgainstFFmpeg});
    return bench::runOffscreenGuiBenchmarks(argc, argv, ratios);
}
