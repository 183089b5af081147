// The editor screen of the demo: the editor page over the open project, offscreen; a short play
// through the software player on a null sink, then the page written as a picture.
#include "tools/editor-demo/EditorDemo.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/rendering/playback/MultisourcePlaybackController.h"
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "shared/agents/AgentBackend.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/canvas/CanvasView.h"
#include "Quorvel/editor/ui/editor-page/EditorPage.h"
#include "Quorvel/editor/ui/terminal/TerminalTabStore.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneView.h"
#include "Quorvel/editor/ui/timeline/TimelineHost.h"
#include "platform/foundation/Clock.h"
#include "platform/player/AudioOutput.h"
#include "platform/player/SoftwarePlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QImage>
#include <QThread>
#include <QWidget>

namespace quorvel::EditorDemo {

namespace {

// Wide enough for the chat column (1,400 points and more).
constexpr QSize editorWindowSize{1440, 860};

// Turns the event loop until `done` holds or `seconds` have passed; whether it holds.
bool spinUntil(const std::function<bool()> &done, double seconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < qint64(seconds * 1000)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

void settle(double seconds) { spinUntil([] { return false; }, seconds); }

// A layer's frame in the coordinates of the view that hosts the layer tree.
QRectF inHostView(const layers::Layer &layer)
{
    QRectF frame = layer.frame();
    for (const layers::Layer *parent = layer.superlayer(); parent && parent->superlayer(); parent = parent->superlayer())
        frame.translate(parent->frame().topLeft());
    return frame;
}

// Where each clip of the lanes lies in `window`, as drawn now.
QList<ShownClip> shownClips(const TimelineLaneView &lanes, const QWidget &window)
{
    QList<ShownClip> clips;
    LaneContentView &content = *lanes.contentView();
    const QRect shownLanes(lanes.mapTo(&window, QPoint(0, 0)), lanes.size());
    const TimelineSnapshot &shown = content.snapshot();
    for (const TimelineTrackSnapshot &track : shown.tracks) {
        const TrackRenderContext context = content.layers().trackContexts().value(track.id);
        for (const TimelineSegmentSnapshot &segment : track.segments) {
            const std::shared_ptr<SegmentLayer> layer = context.segmentLayers.value(segment.id);
            if (!layer)
                continue;
            const QRectF frame = inHostView(*layer);
            const QPoint topLeft = content.mapTo(&window, frame.topLeft().toPoint());
            const QRect rect = QRect(topLeft, frame.size().toSize()).intersected(shownLanes);
            if (!rect.isEmpty())
                clips.append({track.name, segment.type, rect});
        }
    }
    return clips;
}

} // namespace

EditorScreenResult showEditorScreen(EditorStore &store, const std::shared_ptr<ProjectViewModel> &model,
                                    const QString &pictures, double playSeconds)
{
    // The player plays in real time, its sound into a sink without a device.
    EditorPage::Dependencies dependencies;
    dependencies.projectViewModel = model;
    dependencies.playbackController = [] {
        SoftwarePlayer::Options options;
        options.clock = Clock::shared();
        options.makeAudioOutput = [] { return std::make_unique<NullAudioSink>(Clock::shared()); };
        return std::make_shared<MultisourcePlaybackController>(std::make_shared<SoftwarePlayer>(options));
    };
    ChatStore::Configuration chat;
    chat.shouldPerformStartupWork = false;
    chat.playSound = [](const QString &) {};
    ChatStore chatStore(std::move(chat));
    TerminalTabStore terminalTabs;
    auto page = std::make_unique<EditorPage>(store, chatStore, terminalTabs, nullptr, nullptr,
                                             QSizeF(store.draftWidth(), store.draftHeight()), std::move(dependencies));
    QWidget &window = *page;
    window.setWindowTitle(QStringLiteral("Quorvel"));
    window.resize(editorWindowSize);
    window.show();
    if (!spinUntil([&] { return page->lastSyncedProjectSignature().has_value(); }, 20))
        throw DemoFailure("The editor page did not take the open project.");
    CanvasView *canvas = page->canvas();
    TimelineLaneView *lanes = page->lanes();
    TimelineHost &host = page->timelineCoordinator();
    host.playSound = {};
    host.refreshSnapshot();
    settle(0.3);
    // The whole timeline in view, from its start.
    if (host.fitToFullTimelineHandler)
        host.fitToFullTimelineHandler();
    settle(0.3);
    lanes->scrollView()->horizontalScrollBar()->setValue(0);
    settle(0.2);

    // Play from the start as the play button does: the canvas shows the player while it plays.
    store.setPlayhead(0);
    store.setCanvasMode(EditorStore::CanvasMode::playback);
    store.playback().setIsPlaying(true);
    QElapsedTimer played;
    played.start();
    const bool reached = spinUntil([&] { return store.playhead() >= playSeconds; }, playSeconds * 5 + 10);
    store.playback().setIsPlaying(false);
    settle(0.2);
    if (!reached)
        throw DemoFailure(QStringLiteral("The player did not play %1 s: the playhead stopped at %2 s.")
                              .arg(playSeconds)
                              .arg(store.playhead(), 0, 'f', 2)
                              .toStdString());

    EditorScreenResult result;
    result.playedSeconds = store.playhead();
    // Stopped, the canvas is back in edit mode and draws every layer at the playhead, the title
    // included. The thumbnails and waveforms of the lanes arrive in the background; the picture
    // waits a moment for them.
    store.setCanvasMode(EditorStore::CanvasMode::edit);
    settle(1.0);
    // The lanes followed the playhead while it played; the picture shows them from the start.
    lanes->scrollView()->horizontalScrollBar()->setValue(0);
    settle(0.2);
    lanes->contentView()->layoutPass().layoutIfNeeded();
    const QImage picture = window.grab().toImage();
    result.picture = QDir(pictures).filePath(QStringLiteral("editor.png"));
    if (!picture.save(result.picture))
        throw DemoFailure(QStringLiteral("Could not write %1.").arg(result.picture).toStdString());
    result.size = picture.size();
    result.clips = shownClips(*lanes, window);
    result.canvas = QRect(canvas->mapTo(&window, canvas->canvasRect().topLeft().toPoint()), canvas->canvasRect().size().toSize());

    page.reset();
    ProjectManagerService::waitForThumbnailRefreshes(std::chrono::seconds(10));
    settle(0.1);
    return result;
}

} // namespace quorvel::EditorDemo
