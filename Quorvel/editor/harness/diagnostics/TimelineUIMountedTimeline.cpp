#include "Quorvel/editor/harness/diagnostics/TimelineUIMountedTimeline.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneView.h"

#include <QVBoxLayout>

namespace quorvel {

TimelineUIMountedTimeline::TimelineUIMountedTimeline(EditorStore &store, QSize size)
    : store(store), coordinator(std::make_shared<TimelineHost>(store)), window(std::make_unique<QWidget>())
{
    coordinator->playSound = {}; // a mounted timeline under test stays silent
    store.setTimelineCoordinator(coordinator);
    window->setWindowTitle(QStringLiteral("Timeline"));
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    laneView = new TimelineLaneView;
    layout->addWidget(laneView);
    window->resize(size);
    window->show();
    laneView->bind(coordinator.get());
    // The host builds its first snapshot of the store's timeline now; later ones follow the store.
    coordinator->refreshSnapshot();
}

TimelineUIMountedTimeline::~TimelineUIMountedTimeline()
{
    laneView->unbind();
    window.reset();
    store.setTimelineCoordinator(nullptr);
    coordinator.reset();
}

} // namespace quorvel
