#pragma once

#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneView.h"
#include "shared/config/LaunchEnvironment.h"
#include "tests/Quorvel/editor/ui/timeline/TimelineProjectFixture.h"
#include "tests/Quorvel/editor/ui/timeline/TimelineTestTracks.h"

#include <memory>

namespace quorvel::testing {

// The real-size project of the timeline host's tests, its store served by the real host, and the
// lanes shown offscreen and bound to that host.
class LaneTestRig : public TimelineProjectFixture {
protected:
    static constexpr QSize laneViewSize{900, 420};

    void SetUp() override
    {
        TimelineProjectFixture::SetUp();
        if (HasFatalFailure())
            return;
        settle(); // the host's own first refresh lands before the tests publish theirs
        lanes = makeLanes();
    }

    void TearDown() override
    {
        lanes.reset();
        TimelineProjectFixture::TearDown();
    }

    std::unique_ptr<TimelineLaneView> makeLanes(QSize size = laneViewSize)
    {
        auto view = std::make_unique<TimelineLaneView>();
        view->resize(size);
        view->show();
        view->bind(host.get());
        view->contentView()->layoutPass().layoutIfNeeded();
        settle();
        return view;
    }

    LaneContentView &content() const { return *lanes->contentView(); }

    // The event loop's deliveries and the layout pass they ask for. A store change reaches the
    // lanes through the host's debounced refresh, a timer a loaded machine may run well after its
    // interval: each round waits for that refresh to have run before it delivers and lays out what
    // it published, and rounds go on while the pass's own reports ask for another refresh.
    void settle() const
    {
        for (int round = 0; round < 4; ++round) {
            processEventsUntil([this] { return !refreshScheduled(); }, std::chrono::seconds(10));
            backgroundWorkSettled();
            if (lanes)
                lanes->contentView()->layoutPass().layoutIfNeeded();
            // What the pass reported reaches the host a turn later.
            runEventsPostedSoFar();
            if (!refreshScheduled())
                return;
        }
    }

    bool refreshScheduled() const { return host && host->isRefreshScheduled(); }

    // Published by the host as its own snapshots are, and laid out.
    void publish(const TimelineSnapshot &snapshot) const
    {
        host->setLatestSnapshot(snapshot);
        settle();
    }

    // A layer's frame in the lane content view's coordinates.
    static QRectF inContent(const layers::Layer &layer)
    {
        QRectF frame = layer.frame();
        for (const layers::Layer *parent = layer.superlayer(); parent && parent->superlayer(); parent = parent->superlayer())
            frame.translate(parent->frame().topLeft());
        return frame;
    }

    // The store's track of a kind (the spine's name depends on the look it was loaded in).
    const TrackRowModel &trackOfType(AssetModelType type) const
    {
        for (const TrackRowModel &track : store.tracks())
            if (track.type == type)
                return track;
        ADD_FAILURE() << "no track of " << toRaw(type).toStdString();
        static const TrackRowModel none;
        return none;
    }

    const TimelineTrackSnapshot &laneNamed(const TimelineSnapshot &snapshot, const QString &name) const
    {
        for (const TimelineTrackSnapshot &track : snapshot.tracks)
            if (track.name.compare(name, Qt::CaseInsensitive) == 0)
                return track;
        ADD_FAILURE() << "no lane " << name.toStdString();
        static const TimelineTrackSnapshot none;
        return none;
    }

    std::unique_ptr<TimelineLaneView> lanes;
};

// Three or four lanes of a few clips each, at the given metrics.
inline TimelineSnapshot smallSnapshot(const QStringList &types, double trackHeight = 58, double pixelsPerSecond = 120)
{
    QList<TimelineTrackSnapshot> tracks;
    for (int i = 0; i < types.size(); ++i)
        tracks.append(laneOf(QStringLiteral("Lane %1").arg(i), types[i],
                             {clipAt(0.5 + i, 2, types[i]), clipAt(4 + i, 1.5, types[i])}, double(-i)));
    TimelineSnapshot snapshot = snapshotOf(tracks);
    snapshot.trackHeight = trackHeight;
    snapshot.pixelsPerSecond = pixelsPerSecond;
    snapshot.projectDuration = 10;
    return snapshot;
}

} // namespace quorvel::testing
