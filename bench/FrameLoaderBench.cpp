// Preview frame loads per second on a 1080p H.264 clip of 3 s made with ffmpeg with a key frame
// a second, as cameras write, beside a bare libav decode of the same span. Exact loads walk the clip in tenth-second steps, as the store's
// prewarm and a playing canvas do; skim loads jump about as a scrubbing playhead does. The frame
// cache is off, so every load decodes; the ratio lines say what the loader costs over decoding.

#include "bench/BenchKit.h"

#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "platform/foundation/OneShot.h"

#include <QDir>
#include <QProcess>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using namespace quorvel;

namespace {

// A round's loads cover the whole clip in tenth-second steps.
constexpr int kLoadsPerRound = 30;

const QString &benchClip()
{
    static const QString path = [] {
        const QString made = bench::scratchPath() + QStringLiteral("/frame-loader-1080p.mp4");
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                                QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                QStringLiteral("testsrc2=s=1920x1080:r=30:d=3"), QStringLiteral("-c:v"),
                                                QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
                                                QStringLiteral("-g"), QStringLiteral("30"), QStringLiteral("-pix_fmt"),
                                                QStringLiteral("yuv420p"), made});
        ffmpeg.waitForFinished(600000);
        return made;
    }();
    return path;
}

// Every frame of the clip decoded with libav alone: no conversion, no cache, no queue.
int bareDecode(const QString &path)
{
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return 0;
    avformat_find_stream_info(format, nullptr);
    const AVCodec *decoder = nullptr;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    AVCodecContext *codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, format->streams[index]->codecpar);
    avcodec_open2(codec, decoder, nullptr);
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    int frames = 0;
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(codec, packet) >= 0)
            while (avcodec_receive_frame(codec, frame) == 0)
                ++frames;
        av_packet_unref(packet);
    }
    avcodec_send_packet(codec, nullptr);
    while (avcodec_receive_frame(codec, frame) == 0)
        ++frames;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return frames;
}

std::shared_ptr<PreviewFrameLoader> uncachedLoader()
{
    PreviewFrameLoader::Limits limits;
    limits.mediaDirectory = bench::scratchPath() + QStringLiteral("/Media");
    auto loader = PreviewFrameLoader::create(limits);
    loader->setCachingEnabled(false);
    return loader;
}

bool loadOne(PreviewFrameLoader &loader, double time, FrameQuality quality)
{
    OneShot<ExtractionAttempt> done;
    loader.performExtractionAttempt(QStringLiteral("bench"), benchClip(), time, FrameCacheKey{QStringLiteral("bench"), time, quality},
                                    std::nullopt, std::nullopt, [done](ExtractionAttempt result) { done.resume(std::move(result)); });
    return succeeded(done.waitBlocking());
}

void BM_BareLibavDecode(benchmark::State &state)
{
    const QString &clip = benchClip();
    for (auto _ : state)
        benchmark::DoNotOptimize(bareDecode(clip));
    state.counters["loads_per_second"] = benchmark::Counter(double(kLoadsPerRound), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ExactLoadsInTenthSteps(benchmark::State &state)
{
    const std::shared_ptr<PreviewFrameLoader> loader = uncachedLoader();
    int loaded = 0;
    for (auto _ : state)
        for (int i = 0; i < kLoadsPerRound; ++i)
            loaded += loadOne(*loader, i * 0.1, FrameQuality::exact) ? 1 : 0;
    state.counters["loads_per_second"] = benchmark::Counter(double(kLoadsPerRound), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["loaded"] = double(loaded);
}

void BM_SkimLoadsWhileScrubbing(benchmark::State &state)
{
    const std::shared_ptr<PreviewFrameLoader> loader = uncachedLoader();
    int loaded = 0;
    for (auto _ : state)
        for (int i = 0; i < kLoadsPerRound; ++i)
            loaded += loadOne(*loader, double((i * 37) % kLoadsPerRound) * 0.1, FrameQuality::skim) ? 1 : 0;
    state.counters["loads_per_second"] = benchmark::Counter(double(kLoadsPerRound), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["loaded"] = double(loaded);
}

// The loads run on the loader's threads: a second of real time, not of this thread's processor time.
BENCHMARK(BM_BareLibavDecode)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(bench::repetitions)->UseRealTime();
BENCHMARK(BM_ExactLoadsInTenthSteps)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(bench::repetitions)->UseRealTime();
BENCHMARK(BM_SkimLoadsWhileScrubbing)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(bench::repetitions)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Each round of the subjects loads 30 frames; the baseline's round decodes all 90 frames of
    // the span those loads cover.
    const std::vector<bench::Ratio> ratios{
        {"exact loads over a bare decode of the span", "BM_ExactLoadsInTenthSteps", "BM_BareLibavDecode", {}},
        {"scrubbing skim loads over a bare decode of the span", "BM_SkimLoadsWhileScrubbing", "BM_BareLibavDecode", {}},
    };
    return bench::runBenchmarks(argc, argv, ratios);
}
