#include "tests/Quorvel/editor/ui/canvas/CanvasTestKit.h"

#include "Quorvel/editor/rendering/playback/MultisourcePlaybackController.h"
#include "platform/foundation/ManualClock.h"
#include "platform/player/AudioOutput.h"
#include "platform/player/SoftwarePlayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace quorvel::testing {

CanvasView::ControllerFactory quietCanvasController()
{
    return [] {
        auto clock = std::make_shared<ManualClock>();
        SoftwarePlayer::Options options;
        options.clock = clock;
        options.makeAudioOutput = [clock] { return std::make_unique<NullAudioSink>(clock); };
        return std::make_shared<MultisourcePlaybackController>(std::make_shared<SoftwarePlayer>(options));
    };
}

bool canvasSpinUntil(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 20000) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return done();
}

} // namespace quorvel::testing
