// The editor's player on a 1080p draft of two clips with sound (ffmpeg-made), a one-second
// dissolve between them and a title, beside ffmpeg running the same graph on the same cores.
// One iteration plays the whole 8 s draft flat out through the player's own frame path (sources
// decoded ahead, composed by the player's compositor, the title painted by the playback layers)
// at a 960 × 540 view; ffmpeg decodes both clips, scales them to 960 × 540, cross-fades and draws
// the title into the null muxer.
//
// The still frames are composed at full 1080p as the dissolve begins, as a paused editor shows them: from
// cold decoders (the files opened for it), after a jump (the files open, their decoders showing
// other times), scrubbed back and forth over the dissolve (the playhead dragged), and one frame
// on. They are measured on clips with a key frame every second, as phone and camera footage has,
// and the cold jump also on clips made with ffmpeg's default key frame interval (250 frames: one
// key frame in the 4 s clip), each beside ffmpeg rendering that frame alone: every input seeked to
// its source time (a seek to the key frame before it and a decode on), the two mixed (blend, as
// xfade's fade mixes them), the title drawn, one frame to the null muxer.
#include "bench/BenchKit.h"
#include "bench/PlayerDrafts.h"

#include "Quorvel/editor/rendering/compositor/AlphaVideoCompositor.h"
#include "Quorvel/editor/rendering/playback-layers/PlaybackRenderingHelpers.h"
#include "Quorvel/editor/rendering/playback/CompositionBuilder.h"
#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "platform/composition/MutableComposition.h"
#include "platform/composition/VideoCompositing.h"
#include "platform/media/MediaAsset.h"
#include "platform/player/CompositionSourceReader.h"
#include "platform/player/FrameComposition.h"
#include "platform/player/PlainVideoCompositor.h"
#include "platform/player/PlayerItem.h"
#include "platform/player/SoftwarePlayer.h"
#include "shared/timeline-model/SegmentEffects.h"

#include <QEventLoop>
#include <QPainter>
#include <QProcess>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <future>

using namespace quorvel;

namespace {

constexpr double kClipSeconds = 4;
constexpr double kDissolveSeconds = 1;
constexpr int kFps = 30;
constexpr QSize kView(960, 540);
const QString kTitle = QStringLiteral("Quorvel title");

// A key frame a second, as cameras and phones write; empty: ffmpeg's default interval.
const QStringList kCameraKeyFrames{QStringLiteral("-g"), QStringLiteral("30")};

QString makeClip(const QString &name, const QString &pattern, int frequency, const QStringList &keyFrames = {})
{
    const QString made = bench::scratchPath() + QLatin1Char('/') + name;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                  QStringLiteral("-i"), pattern + QStringLiteral("=s=1920x1080:r=30:d=%1").arg(kClipSeconds), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("sine=frequency=%1:duration=%2").arg(frequency).arg(kClipSeconds), QStringLiteral("-c:v"),
                  QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"), QStringLiteral("-pix_fmt"),
                  QStringLiteral("yuv420p")}
                     + keyFrames + QStringList{QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest"), made});
    ffmpeg.waitForFinished(600000);
    return made;
}

struct ClipPair {
    QString first;
    QString second;
};

struct BenchMedia {
    ClipPair oneKeyFrame{makeClip(QStringLiteral("player-first.mp4"), QStringLiteral("testsrc2"), 440),
                         makeClip(QStringLiteral("player-second.mp4"), QStringLiteral("smptehdbars"), 660)};
    ClipPair camera{makeClip(QStringLiteral("player-camera-first.mp4"), QStringLiteral("testsrc2"), 440, kCameraKeyFrames),
                    makeClip(QStringLiteral("player-camera-second.mp4"), QStringLiteral("smptehdbars"), 660, kCameraKeyFrames)};
};

const BenchMedia &media()
{
    static const BenchMedia made;
    return made;
}

enum class Footage { oneKeyFrame, camera };

const ClipPair &clips(Footage footage)
{
    return footage == Footage::camera ? media().camera : media().oneKeyFrame;
}

// The draft: the two clips on one video track, the first ending in a transition of `type`.
using Draft = bench::PlayerDraft;

Draft makeDraft(const QString &transition, Footage footage = Footage::oneKeyFrame)
{
    QHash<QUuid, QString> hashes;
    const CompositionTrackInput track =
        bench::twoClipTrack(transition, kClipSeconds, kDissolveSeconds, clips(footage).first, clips(footage).second,
                            QStringLiteral("player-bench-%1-").arg(int(footage)), hashes);
    return bench::buildPlayerDraft({track}, hashes, kFps, kTitle, 2 * kClipSeconds);
}

// One frame as the playing canvas shows it: the player's picture with the title over it.
QImage frameAt(Draft &draft, CompositionSourceReader &reader, const std::shared_ptr<const VideoCompositionRenderContext> &context,
               double seconds)
{
    const CompositionTime time = CompositionTime::fromSeconds(seconds);
    std::promise<QImage> composed;
    composeFrame(reader, *draft.built.composition, draft.compositor, context,
                 instructionAt(draft.built.videoComposition, time), time, [&composed](QImage frame) { composed.set_value(std::move(frame)); });
    QImage frame = composed.get_future().get();
    if (frame.isNull())
        return frame;
    bench::paintTitle(draft, frame, seconds);
    return frame;
}

std::shared_ptr<const VideoCompositionRenderContext> viewContext()
{
    return std::make_shared<VideoCompositionRenderContext>(QSizeF(kView),
                                                           QTransform::fromScale(kView.width() / 1920.0, kView.height() / 1080.0));
}

void playDraft(benchmark::State &state, const QString &transition)
{
    Draft draft = makeDraft(transition);
    if (!draft.built.composition) {
        state.SkipWithError("the draft has no composition");
        return;
    }
    const auto context = viewContext();
    const int frames = int(2 * kClipSeconds * kFps);
    for (auto _ : state) {
        CompositionSourceReader reader;
        reader.setKeepsDecodedPictures(false); // as the player reads while it plays
        for (int k = 0; k < frames; ++k)
            benchmark::DoNotOptimize(frameAt(draft, reader, context, double(k) / kFps).constBits());
    }
    state.counters["frame_ms"] = benchmark::Counter(double(frames) * double(state.iterations()) / 1000,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PlayerDissolveDraft(benchmark::State &state)
{
    playDraft(state, QStringLiteral("Dissolve"));
}
BENCHMARK(BM_PlayerDissolveDraft)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_PlayerWipeDraft(benchmark::State &state)
{
    playDraft(state, QStringLiteral("Wipe_left"));
}
BENCHMARK(BM_PlayerWipeDraft)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The draft played in real time by the editor's player as the playing canvas shows it: its sound
// (a null output, on the process clock) is the master clock, frames are composed at the 960 × 540
// view and the title painted over each on the player's thread as it comes. Counted: the frames of
// the draft never shown (dropped for coming late, or passed over while one was composed), and how
// far the picture on screen was from the audio clock when each came (ahead or behind), in frames.
void BM_PlayerRealTimeDissolveDraft(benchmark::State &state)
{
    Draft draft = makeDraft(QStringLiteral("Dissolve"));
    if (!draft.built.composition) {
        state.SkipWithError("the draft has no composition");
        return;
    }
    double missed = 0, lag = 0, shownRate = 0;
    for (auto _ : state) {
        SoftwarePlayer::Options options;
        options.makeAudioOutput = [] { return std::make_unique<NullAudioSink>(); };
        SoftwarePlayer player(options);
        auto item = std::make_shared<PlayerItem>(draft.built.composition);
        item->setVideoComposition(draft.built.videoComposition);
        item->setAudioMix(draft.built.audioMix);
        player.setPreviewSize(kView);
        player.replaceCurrentItem(item);
        QEventLoop loop;
        double behind = 0;
        QObject::connect(&player, &SoftwarePlayer::frameChanged, [&] {
            if (player.rate() == 0 || !player.presentedFrameTime())
                return;
            behind = std::max(behind, std::abs(player.currentTime().seconds() - player.presentedFrameTime()->seconds()) * kFps);
            bench::paintTitleOverPresentedFrame(draft, player);
        });
        QObject::connect(&player, &SoftwarePlayer::itemDidPlayToEndTime, &loop, &QEventLoop::quit);
        QTimer::singleShot(std::chrono::seconds(120), &loop, &QEventLoop::quit); // a stuck run ends
        const quint64 before = player.presentedFrameCount();
        const auto started = std::chrono::steady_clock::now();
        player.play();
        loop.exec();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const double shown = double(player.presentedFrameCount() - before);
        missed = std::max(0.0, 2 * kClipSeconds * kFps - shown);
        lag = std::round(behind * 100) / 100; // to a hundredth of a frame: an offset of one frame is within one
        shownRate = shown / seconds;
    }
    state.counters["frames_missed"] = missed;
    state.counters["frames_behind"] = lag;
    state.counters["shown_fps"] = shownRate;
}
BENCHMARK(BM_PlayerRealTimeDissolveDraft)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(bench::repetitions);

// A 4K clip with sound (ffmpeg's default encoder settings, one key frame) played in real time at
// the 960 × 540 view for 8 s: frames shown a second, as the source's 30 would be, the decoder
// reading on with frame threads and converting straight to the view's size.
QString make4kClip()
{
    const QString made = bench::scratchPath() + QStringLiteral("/player-4k.mp4");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                             QStringLiteral("-i"), QStringLiteral("testsrc2=size=3840x2160:rate=30"), QStringLiteral("-f"),
                             QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=f=1000"), QStringLiteral("-t"),
                             QStringLiteral("9"), QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                             QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"), made});
    ffmpeg.waitForFinished(600000);
    return made;
}

std::shared_ptr<MutableComposition> clipComposition(const QString &path, double seconds)
{
    auto composition = std::make_shared<MutableComposition>();
    const auto asset = MediaAsset::open(path);
    if (!asset)
        return nullptr;
    for (const CompositionMediaType type : {CompositionMediaType::video, CompositionMediaType::audio}) {
        const auto source = type == CompositionMediaType::video ? CompositionSourceTrack::video(*asset.value())
                                                                : CompositionSourceTrack::audio(*asset.value());
        if (!source || composition->addMutableTrack(type)->insertTimeRange(
                           {CompositionTime::zero(), CompositionTime::fromSeconds(seconds)}, *source, CompositionTime::zero()))
            return nullptr;
    }
    return composition;
}

void BM_PlayerRealTime4kClip(benchmark::State &state)
{
    constexpr double kPlaySeconds = 8;
    static const QString clip = make4kClip(); // made once for every repetition
    const auto composition = clipComposition(clip, kPlaySeconds);
    if (!composition) {
        state.SkipWithError("the 4K clip did not open");
        return;
    }
    double shownRate = 0;
    for (auto _ : state) {
        SoftwarePlayer::Options options;
        options.makeAudioOutput = [] { return std::make_unique<NullAudioSink>(); };
        SoftwarePlayer player(options);
        player.setPreviewSize(kView);
        player.replaceCurrentItem(std::make_shared<PlayerItem>(composition));
        QEventLoop loop;
        QObject::connect(&player, &SoftwarePlayer::itemDidPlayToEndTime, &loop, &QEventLoop::quit);
        QTimer::singleShot(std::chrono::seconds(60), &loop, &QEventLoop::quit); // a stuck run ends
        const quint64 before = player.presentedFrameCount();
        const auto started = std::chrono::steady_clock::now();
        player.play();
        loop.exec();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        shownRate = double(player.presentedFrameCount() - before) / seconds;
        state.counters["dropped"] = double(player.droppedFrameCount());
    }
    state.counters["shown_fps"] = shownRate;
}
BENCHMARK(BM_PlayerRealTime4kClip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(bench::repetitions);

// The compositor's transitions (every one but the two drawn as opacity ramps), each played
// through its window alone at the 960 × 540 view as playback reaches it: a few frames before the
// window are played first, untimed, with the incoming clip readied as the player readies it.
// Five repetitions each (34 transitions), a median two stray repetitions cannot carry off.
const QStringList &compositorTransitions()
{
    static const QStringList names = [] {
        QStringList all = allTransitionNames();
        all.removeAll(QStringLiteral("Dissolve"));
        all.removeAll(QStringLiteral("Black_Fade"));
        return all;
    }();
    return names;
}

constexpr int kWarmFrames = 5;

void playTransitionWindow(benchmark::State &state, const QString &transition)
{
    Draft draft = makeDraft(transition, Footage::camera);
    if (!draft.built.composition) {
        state.SkipWithError("the draft has no composition");
        return;
    }
    const auto context = viewContext();
    const double windowStart = kClipSeconds - kDissolveSeconds;
    const int frames = int(kDissolveSeconds * kFps);
    for (auto _ : state) {
        state.PauseTiming();
        CompositionSourceReader reader;
        reader.setKeepsDecodedPictures(false);
        const CompositionTime ready = CompositionTime::fromSeconds(windowStart);
        for (int k = -kWarmFrames; k < 0; ++k) {
            frameAt(draft, reader, context, windowStart + double(k) / kFps);
            prepareFrame(reader, *draft.built.composition, draft.compositor, instructionAt(draft.built.videoComposition, ready), ready);
        }
        state.ResumeTiming();
        for (int k = 0; k < frames; ++k)
            benchmark::DoNotOptimize(frameAt(draft, reader, context, windowStart + double(k) / kFps).constBits());
    }
    state.counters["frame_ms"] = benchmark::Counter(double(frames) * double(state.iterations()) / 1000,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const bool transitionWindowsRegistered = [] {
    for (const QString &name : compositorTransitions())
        benchmark::RegisterBenchmark(("BM_PlayerTransitionWindow/" + name).toStdString().c_str(),
                                     [name](benchmark::State &state) { playTransitionWindow(state, name); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1)
            ->Repetitions(bench::repetitions);
    return true;
}();

QStringList ffmpegGraph(const QString &scale, const QStringList &seek)
{
    const QString graph = QStringLiteral("[0:v]%1[a];[1:v]%1[b];[a][b]xfade=transition=fade:duration=%2:offset=%3,"
                                         "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:text='%4':"
                                         "fontsize=h/12:fontcolor=white:x=(w-tw)/2:y=(h-th)/2")
                              .arg(scale)
                              .arg(kDissolveSeconds)
                              .arg(kClipSeconds - kDissolveSeconds)
                              .arg(kTitle);
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), media().oneKeyFrame.first,
                          QStringLiteral("-i"), media().oneKeyFrame.second, QStringLiteral("-filter_complex"), graph};
    return arguments + seek + QStringList{QStringLiteral("-an"), QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")};
}

void runFFmpeg(benchmark::State &state, const QStringList &arguments)
{
    for (auto _ : state) {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
        if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
}

void BM_FFmpegDissolveDraft(benchmark::State &state)
{
    runFFmpeg(state, ffmpegGraph(QStringLiteral("scale=%1:%2").arg(kView.width()).arg(kView.height()), {}));
}
BENCHMARK(BM_FFmpegDissolveDraft)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

const auto kFullSize = std::make_shared<VideoCompositionRenderContext>(QSizeF(1920, 1080));
// The dissolve's first frame: the outgoing clip half a second past its key frame (half the work a
// jump into a one-second key frame interval costs at most), the incoming one on its first.
constexpr double kStillSeconds = kClipSeconds - kDissolveSeconds / 2;

// From decoders opened for this frame alone.
void stillFromColdDecoders(benchmark::State &state, Footage footage)
{
    Draft draft = makeDraft(QStringLiteral("Dissolve"), footage);
    if (!draft.built.composition) {
        state.SkipWithError("the draft has no composition");
        return;
    }
    for (auto _ : state) {
        CompositionSourceReader reader;
        benchmark::DoNotOptimize(frameAt(draft, reader, kFullSize, kStillSeconds).constBits());
    }
}

void BM_PlayerColdStill(benchmark::State &state)
{
    stillFromColdDecoders(state, Footage::camera);
}
BENCHMARK(BM_PlayerColdStill)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PlayerColdStillOneKeyFrame(benchmark::State &state)
{
    stillFromColdDecoders(state, Footage::oneKeyFrame);
}
BENCHMARK(BM_PlayerColdStillOneKeyFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A jump: both files open, their decoders showing a second before and after the dissolve (as the
// paused editor did), then the playhead put on the dissolve.
void BM_PlayerJumpedStill(benchmark::State &state)
{
    Draft draft = makeDraft(QStringLiteral("Dissolve"), Footage::camera);
    if (!draft.built.composition) {
        state.SkipWithError("the draft has no composition");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto reader = std::make_unique<CompositionSourceReader>();
        frameAt(draft, *reader, kFullSize, 1.0);
        frameAt(draft, *reader, kFullSize, kClipSeconds + 1.5);
        state.ResumeTiming();
        benchmark::DoNotOptimize(frameAt(draft, *reader, kFullSize, kStillSeconds).constBits());
        state.PauseTiming();
        reader.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlayerJumpedStill)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The playhead dragged over the dissolve: on a few frames at a time through it, then back over
// what was shown. One still per iteration, from decoders that showed the one before.
void BM_PlayerScrubbedStill(benchmark::State &state)
{
    Draft draft = makeDraft(QStringLiteral("Dissolve"), Footage::camera);
    if (!draft.built.composition) {
        state.SkipWithError("the draft has no composition");
        return;
    }
    CompositionSourceReader reader;
    constexpr int kStepFrames = 3;
    constexpr int kSteps = 8; // each way
    const double from = kStillSeconds - kStepFrames * kSteps / 2.0 / kFps;
    frameAt(draft, reader, kFullSize, from);
    int step = 0;
    for (auto _ : state) {
        ++step;
        const int along = step % (2 * kSteps);
        const int frames = kStepFrames * (along <= kSteps ? along : 2 * kSteps - along);
        benchmark::DoNotOptimize(frameAt(draft, reader, kFullSize, from + double(frames) / kFps).constBits());
    }
}
BENCHMARK(BM_PlayerScrubbedStill)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(16);

// Scrubbed: the frame after the one on screen, from the decoders that showed it.
void BM_PlayerScrubbedFrame(benchmark::State &state)
{
    Draft draft = makeDraft(QStringLiteral("Dissolve"), Footage::camera);
    if (!draft.built.composition) {
        state.SkipWithError("the draft has no composition");
        return;
    }
    CompositionSourceReader reader;
    double seconds = kClipSeconds - kDissolveSeconds;
    benchmark::DoNotOptimize(frameAt(draft, reader, kFullSize, seconds).constBits());
    for (auto _ : state) {
        seconds += 1.0 / kFps;
        benchmark::DoNotOptimize(frameAt(draft, reader, kFullSize, seconds).constBits());
    }
}
BENCHMARK(BM_PlayerScrubbedFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// ffmpeg's render of the still alone: each source the player reads there seeked to its time on
// the input, the two blended, the title drawn, one frame.
QStringList ffmpegStill(Footage footage)
{
    const Draft draft = makeDraft(QStringLiteral("Dissolve"), footage);
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error")};
    int inputs = 0;
    const CompositionTime time = CompositionTime::fromSeconds(kStillSeconds);
    for (const MutableCompositionTrack *track : draft.built.composition->tracks(CompositionMediaType::video)) {
        for (const CompositionTrackSegment &segment : track->segments()) {
            if (segment.isEmpty() || !segment.target.containsTime(time))
                continue;
            arguments << QStringLiteral("-ss") << QString::number(sourceSecondsAt(segment, time), 'f', 4) << QStringLiteral("-i")
                      << segment.sourcePath;
            ++inputs;
        }
    }
    const QString title = QStringLiteral("drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:text='%1':"
                                         "fontsize=h/12:fontcolor=white:x=(w-tw)/2:y=(h-th)/2")
                              .arg(kTitle);
    const QString graph = inputs >= 2 ? QStringLiteral("[0:v][1:v]blend=all_mode=average,") + title : QStringLiteral("[0:v]") + title;
    return arguments + QStringList{QStringLiteral("-filter_complex"), graph, QStringLiteral("-frames:v"), QStringLiteral("1"),
                                   QStringLiteral("-an"), QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")};
}

void BM_FFmpegStill(benchmark::State &state)
{
    runFFmpeg(state, ffmpegStill(Footage::camera));
}
BENCHMARK(BM_FFmpegStill)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FFmpegStillOneKeyFrame(benchmark::State &state)
{
    runFFmpeg(state, ffmpegStill(Footage::oneKeyFrame));
}
BENCHMARK(BM_FFmpegStillOneKeyFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    std::vector<bench::Ratio> ratios{
        {"player frame time at 960x540 over ffmpeg's same graph (dissolve and title)", "BM_PlayerDissolveDraft",
          "BM_FFmpegDissolveDraft", {}, &bench::goals::playerAgainstFFmpeg},
         {"player frame at 960x540, dissolve and title (30 fps is 33.3 ms)", "BM_PlayerDissolveDraft", {}, "frame_ms",
          &bench::goals::playerDissolveFrame},
         {"player frame at 960x540, a compositor wipe and title (24 fps is 41.7 ms)", "BM_PlayerWipeDraft", {}, "frame_ms",
          &bench::goals::playerCompositorTransitionFrame},
         {"player in real time at 960x540, dissolve and title: frames of the draft never shown", "BM_PlayerRealTimeDissolveDraft",
          {}, "frames_missed", &bench::goals::playerFramesMissed},
         {"player in real time: how far the picture was from the audio clock, in frames", "BM_PlayerRealTimeDissolveDraft", {},
          "frames_behind", &bench::goals::playerFramesFromClock},
         {"player in real time: frames shown a second", "BM_PlayerRealTimeDissolveDraft", {}, "shown_fps", nullptr},
         {"player in real time, a 4K clip at 960x540: frames shown a second (the source has 30)", "BM_PlayerRealTime4kClip", {},
          "shown_fps", nullptr},
         {"still 1080p frame in the dissolve after a jump, files open (a key frame a second)", "BM_PlayerJumpedStill", {}, {},
          &bench::goals::stillFrame},
         {"still 1080p frame in the dissolve from cold decoders (a key frame a second)", "BM_PlayerColdStill", {}, {},
          &bench::goals::stillFrame},
         {"still 1080p frame scrubbed back and forth over the dissolve (a key frame a second)", "BM_PlayerScrubbedStill", {}, {},
          &bench::goals::stillFrame},
         {"still 1080p frame in the dissolve scrubbed one frame on", "BM_PlayerScrubbedFrame", {}, {}, &bench::goals::stillFrame},
         {"still 1080p frame from cold decoders over ffmpeg's render of it alone (a key frame a second)", "BM_PlayerColdStill",
          "BM_FFmpegStill", {}, &bench::goals::stillFrameAgainstFFmpeg},
         {"still 1080p frame from cold decoders, one key frame in the clip (ffmpeg's default interval)",
          "BM_PlayerColdStillOneKeyFrame", {}, {}, nullptr},
         {"the same over ffmpeg's render of it alone", "BM_PlayerColdStillOneKeyFrame", "BM_FFmpegStillOneKeyFrame", {},
          &bench::goals::stillFrameAgainstFFmpeg}};
    for (const QString &name : compositorTransitions())
        ratios.push_back({"player frame at 960x540 in the window of " + name.toStdString() + " (24 fps is 41.7 ms)",
                          "BM_PlayerTransitionWindow/" + name.toStdString(), {}, "frame_ms",
                          &bench::goals::playerCompositorTransitionFrame});
    return bench::runOffscreenGuiBenchmarks(argc, argv, ratios);
}
