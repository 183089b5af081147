// The editor's player on a 1080p draft of two clips with sound (ffmpeg-made), a one-second
// dissolve between them and a title, beside ffmpeg running the same graph on the same cores.
// One iteration plays the whole 8 s draft flat out through the player's own frame path (sources
// decoded ahead, composed by the player's compositor, the title painted by the playback layers)
// at a 960 × 540 view; ffmpeg decodes both clips, scales them to 960 × 540, cross-fades and draws
// the title into the null muxer. The still frame is one frame mid-dissolve at full 1080p, from
// cold decoders (a jump; beside ffmpeg's single-frame render, which decodes from the same key
// frame) and scrubbed a frame on from the decoders that showed the last one.

#include "bench/BenchKit.h"

#include "Quorvel/editor/rendering/compositor/AlphaVideoCompositor.h"
#include "Quorvel/editor/rendering/playback-layers/PlaybackRenderingHelpers.h"
#include "Quorvel/editor/rendering/playback/CompositionBuilder.h"
#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "platform/composition/VideoCompositing.h"
#include "platform/player/CompositionSourceReader.h"
#include "platform/player/FrameComposition.h"
#include "platform/player/PlainVideoCompositor.h"

#include <QPainter>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <future>

using namespace quorvel;

namespace {

constexpr double kClipSeconds = 4;
constexpr double kDissolveSeconds = 1;
constexpr int kFps = 30;
constexpr QSize kView(960, 540);
const QString kTitle = QStringLiteral("Quorvel title");

QString makeClip(const QString &name, const QString &pattern, int frequency)
{
    const QString made = bench::scratchPath() + QLatin1Char('/') + name;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                  QStringLiteral("-i"), pattern + QStringLiteral("=s=1920x1080:r=30:d=%1").arg(kClipSeconds), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("sine=frequency=%1:duration=%2").arg(frequency).arg(kClipSeconds), QStringLiteral("-c:v"),
                  QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"), QStringLiteral("-pix_fmt"),
                  QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest"), made});
    ffmpeg.waitForFinished(600000);
    return made;
}

struct BenchMedia {
    QString first = makeClip(QStringLiteral("player-first.mp4"), QStringLiteral("testsrc2"), 440);
    QString second = makeClip(QStringLiteral("player-second.mp4"), QStringLiteral("smptehdbars"), 660);
};

const BenchMedia &media()
{
    static const BenchMedia made;
    return made;
}

// The draft: the two clips on one video track, the first ending in a transition of `type`.
struct Draft {
    CompositionBuilder::Result built;
    std::shared_ptr<VideoCompositing> compositor;
    PlaybackRenderingHelpers title;
};

Draft makeDraft(const QString &transition)
{
    AlphaVideoCompositor::registerClass();
    CompositionTrackInput track{QUuid::createUuid(), AssetModelType::video, QStringLiteral("Video"), std::nullopt, 0, {}};
    QHash<QUuid, QString> hashes;
    for (int k = 0; k < 2; ++k) {
        SegmentModel segment;
        segment.id = QUuid::createUuid();
        segment.type = AssetModelType::video;
        segment.trackName = track.trackName;
        segment.targetStart = k * kClipSeconds;
        segment.duration = kClipSeconds;
        segment.assetKey = QUuid::createUuid();
        if (k == 0)
            segment.transition = SegmentTransitionModel{transition, kDissolveSeconds};
        hashes.insert(*segment.assetKey, QStringLiteral("player-bench-%1").arg(k));
        track.segments.append({segment, k == 0 ? media().first : media().second});
    }
    PreviewFrameLoader::Limits limits;
    limits.mediaDirectory = bench::scratchPath() + QStringLiteral("/media");
    const auto loader = PreviewFrameLoader::create(limits);
    Draft draft;
    draft.built = CompositionBuilder::build({track}, *loader, hashes, {}, {1920, 1080, kFps, std::nullopt}, std::nullopt);
    const QString name = draft.built.videoComposition ? draft.built.videoComposition->customVideoCompositorClass : QString();
    draft.compositor = name.isEmpty() ? std::make_shared<PlainVideoCompositor>() : VideoCompositorRegistry::make(name);

    SegmentModel title;
    title.id = QUuid::createUuid();
    title.type = AssetModelType::text;
    title.text = kTitle;
    title.duration = 2 * kClipSeconds;
    draft.title.tracks = {TrackRowModel{QUuid::createUuid(), AssetModelType::text, QStringLiteral("Titles"), 1, {}, false,
                                        false, {SegmentModel::make(title)}}};
    draft.title.draftSize = QSizeF(1920, 1080);
    return draft;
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
    draft.title.canvasSize = QSizeF(frame.size());
    draft.title.playhead = seconds;
    QPainter painter(&frame);
    paintPlaybackLayers(painter, draft.title.playbackLayers(false));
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

QStringList ffmpegGraph(const QString &scale, const QStringList &seek)
{
    const QString graph = QStringLiteral("[0:v]%1[a];[1:v]%1[b];[a][b]xfade=transition=fade:duration=%2:offset=%3,"
                                         "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:text='%4':"
                                         "fontsize=h/12:fontcolor=white:x=(w-tw)/2:y=(h-th)/2")
                              .arg(scale)
                              .arg(kDissolveSeconds)
                              .arg(kClipSeconds - kDissolveSeconds)
                              .arg(kTitle);
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), media().first,
                          QStringLiteral("-i"), media().second, QStringLiteral("-filter_complex"), graph};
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

// Mid-dissolve, from decoders opened for this frame alone.
void BM_PlayerStillFrame(benchmark::State &state)
{
    Draft draft = makeDraft(QStringLiteral("Dissolve"));
    if (!draft.built.composition) {
        state.SkipWithError("the draft has no composition");
        return;
    }
    const auto full = std::make_shared<VideoCompositionRenderContext>(QSizeF(1920, 1080));
    for (auto _ : state) {
        CompositionSourceReader reader;
        benchmark::DoNotOptimize(frameAt(draft, reader, full, kClipSeconds - kDissolveSeconds / 2).constBits());
    }
}
BENCHMARK(BM_PlayerStillFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Scrubbed: the frame after the one on screen, from the decoders that showed it.
void BM_PlayerScrubbedFrame(benchmark::State &state)
{
    Draft draft = makeDraft(QStringLiteral("Dissolve"));
    if (!draft.built.composition) {
        state.SkipWithError("the draft has no composition");
        return;
    }
    const auto full = std::make_shared<VideoCompositionRenderContext>(QSizeF(1920, 1080));
    CompositionSourceReader reader;
    double seconds = kClipSeconds - kDissolveSeconds;
    benchmark::DoNotOptimize(frameAt(draft, reader, full, seconds).constBits());
    for (auto _ : state) {
        seconds += 1.0 / kFps;
        benchmark::DoNotOptimize(frameAt(draft, reader, full, seconds).constBits());
    }
}
BENCHMARK(BM_PlayerScrubbedFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_FFmpegStillFrame(benchmark::State &state)
{
    runFFmpeg(state, ffmpegGraph(QStringLiteral("null"),
                                 {QStringLiteral("-ss"), QString::number(kClipSeconds - kDissolveSeconds / 2),
                                  QStringLiteral("-frames:v"), QStringLiteral("1")}));
}
BENCHMARK(BM_FFmpegStillFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return bench::runOffscreenGuiBenchmarks(
        argc, argv,
        {{"player frame time at 960x540 over ffmpeg's same graph (dissolve and title)", "BM_PlayerDissolveDraft",
          "BM_FFmpegDissolveDraft", {}, &bench::goals::playerAgainstFFmpeg},
         {"player frame at 960x540, dissolve and title (30 fps is 33.3 ms)", "BM_PlayerDissolveDraft", {}, "frame_ms",
          &bench::goals::playerDissolveFrame},
         {"player frame at 960x540, a compositor wipe and title (24 fps is 41.7 ms)", "BM_PlayerWipeDraft", {}, "frame_ms",
          &bench::goals::playerCompositorTransitionFrame},
         {"still 1080p frame mid-dissolve from cold decoders (a jump)", "BM_PlayerStillFrame", {}, {}, &bench::goals::stillFrame},
         {"still 1080p frame mid-dissolve scrubbed one frame on", "BM_PlayerScrubbedFrame", {}, {}, &bench::goals::stillFrame},
         {"still 1080p frame over ffmpeg's single-frame render", "BM_PlayerStillFrame", "BM_FFmpegStillFrame", {},
          &bench::goals::stillFrameAgainstFFmpeg}});
}
