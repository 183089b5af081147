#pragma once

#include <QSize>
#include <QWidget>

#include <memory>

namespace quorvel {

class EditorStore;
class TimelineHost;
class TimelineLaneView;

// The timeline's lanes mounted in a real window of their own and bound to a host coordinator
// over the store, as the editor page mounts them, for as long as the holder lives. The store is
// the caller's and outlives the holder.
class TimelineUIMountedTimeline {
public:
    explicit TimelineUIMountedTimeline(EditorStore &store, QSize size = {900, 420});
    ~TimelineUIMountedTimeline();
    TimelineUIMountedTimeline(const TimelineUIMountedTimeline &) = delete;
    TimelineUIMountedTimeline &operator=(const TimelineUIMountedTimeline &) = delete;

    EditorStore &store;
    std::shared_ptr<TimelineHost> coordinator;
    TimelineLaneView *laneView = nullptr; // owned by the window
    std::unique_ptr<QWidget> window;
};

} // namespace quorvel
