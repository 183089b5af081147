// The playback compositor on the frames of a busy timeline: three stacked 1080p layers, two of
// them in a pairwise transition, composed into one output frame. The figure is the time one frame
// takes over the 30 fps budget (a sleep of 1/30 s measured in the same run); at or under 1 the
// compositor keeps up with playback.

#include "bench/BenchKit.h"

#include "Quorvel/editor/rendering/compositor/AlphaVideoCompositor.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

using namespace quorvel;

namespace {

// Composes the same frame over and over and sets its time against a sleep as long as one frame
// lasts. The source images, the instruction and the render context are built once before the loop;
// each pass makes a new request from them, hands it to the compositor and receives the picture
// through the request's callback. Track ids 1, 2 and 3 tie the parts together: the frames, layers,
// priorities and transition all refer to them.
constexpr int benchWidth = 1920;
constexpr int benchHeight = 1080;

QImage gradientFrame(QColor from, QColor to)
{
    // QImage leaves new pixels uninitialised; the fill below covers the whole rectangle with
    // opaque colours, so none of them reach the compositor.
    QImage image(benchWidth, benchHeight, videoFramePixelFormat);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, benchWidth, benchHeight);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    return image;
}

std::shared_ptr<const AlphaVideoCompositionInstruction> busyInstruction()
{
    AlphaVideoCompositionInstruction::Contents contents;
    contents.timeRange = {CompositionTime::zero(), CompositionTime::fromSeconds(10)};
    contents.draftSize = QSizeF(benchWidth, benchHeight);
    for (std::int32_t track : {1, 2, 3}) {
        auto layer = std::make_shared<VideoCompositionLayerInstruction>(track);
        // Track 1 is fully opaque while 2 and 3 are at 0.8, so what lies beneath them still shows
        // through and has to be blended.
        layer->setOpacity(track == 1 ? 1.0 : 0.8, CompositionTime::zero());
        contents.layerInstructions.append(layer);
        contents.instructionTrackIDs.append(track);
    }
    contents.trackPriorityMap = {{1, 3}, {2, 2}, {3, 1}};
    AlphaVideoCompositionInstruction::TransitionSegmentEntry transition;
    // The range is a start and a length, so the wipe runs from 4 s to 6 s. The benchmark asks for
    // the frame at 5 s, halfway through: (5 - 4) / 2 = 0.5. Moving either time out of step would
    // drop the transition from the measurement.
    transition.timeRange = {CompositionTime::fromSeconds(4), CompositionTime::fromSeconds(2)};
    transition.type = TimelineTransitionType::wipeLeft;
    transition.outgoingTrackID = 2;
    transition.incomingTrackID = 3;
    contents.transitionSegments = {transition};
    return std::make_shared<AlphaVideoCompositionInstruction>(contents);
}

void BM_ComposeThreeLayersWithTransition(benchmark::State &state)
{
    const QHash<std::int32_t, QImage> frames = {{1, gradientFrame(Qt::black, Qt::darkBlue)},
                                                {2, gradientFrame(Qt::red, Qt::yellow)},
                                                {3, gradientFrame(Qt::green, Qt::cyan)}};
    const auto instruction = busyInstruction();
    const auto context = std::make_shared<VideoCompositionRenderContext>(QSizeF(benchWidth, benchHeight));
    AlphaVideoCompositor compositor;
    for (auto _ : state) {
        QImage composed;
        // The callback writes to a local of this pass, and that local is read straight after
        // composeFrame, so the measurement relies on the request being finished by the time the
        // call returns.
        AsynchronousVideoCompositionRequest request(CompositionTime::fromSeconds(5), context, instruction, frames,
                                                    [&composed](AsynchronousVideoCompositionRequest::Outcome outcome) {
                                                        // Any other outcome leaves the image null, and
                                                        // constBits() then gives a null pointer.
                                                        if (std::holds_alternative<QImage>(outcome))
                                                            composed = std::get<QImage>(outcome);
                                                    });
        compositor.composeFrame(request);
        benchmark::DoNotOptimize(composed.constBits());
    }
}
BENCHMARK(BM_ComposeThreeLayersWithTransition)->Unit(benchmark::kMillisecond)->UseRealTime();

// The budget of one frame at 30 fps.
void BM_ThirtyFpsFrameBudget(benchmark::State &state)
{
    // 33333 µs is 1/30 s rounded down. sleep_for waits at least that long, so the measured budget
    // can come out slightly above it.
    for (auto _ : state)
        std::this_thread::sleep_for(std::chrono::microseconds(33333));
}
// Wall-clock time is essential here, as a sleeping thread uses almost no processor time. The
// compositor benchmark uses the same clock, which keeps the two comparable.
BENCHMARK(BM_ThirtyFpsFrameBudget)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // A frame of 25 ms against a budget of 33.3 ms gives 0.75 and keeps up; 40 ms gives 1.2 and
    // falls behind.
    return bench::runOffscreenGuiBenchmarks(
        argc, argv,
        {{"one frame of three 1080p layers with a transition over the 30 fps budget (at most 1 keeps up)",
          "BM_ComposeThreeLayersWithTransition", "BM_ThirtyFpsFrameBudget", {}, &bench::goals::compositorFrame}});
}
