#pragma once

#include "tests/Quorvel/editor/ui/timeline-lanes/LaneTestRig.h"
#include "tests/Quorvel/editor/ui/timeline-lanes/LaneEditorSpy.h"

#include "Quorvel/editor/store/timeline-rules/TimelineSnapping.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "platform/foundation/NumberFormat.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/config/UserSettings.h"
#include "shared/process/LoggingService.h"
#include "tests/shared/ui-kit/TestWidgets.h"

#include <QApplication>
#include <QFile>
#include <QScrollBar>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel::testing {

// Pointer gestures on empty lane space and on the playhead, sent as real mouse events to the
// lanes bound to the real host over the real project's store.
class LaneGestureTest : public LaneTestRig {
protected:
    void SetUp() override
    {
        LaneTestRig::SetUp();
        if (HasFatalFailure())
            return;
        host->refreshSnapshot(); // the store's own timeline
        settle();
        ASSERT_FALSE(shown().tracks.isEmpty());
    }

    // A selected video clip alone on its track, 1 s to 5 s over its 4 s of source, at 50 points a second.
    TimelineSnapshot publishLoneSelectedClip()
    {
        TimelineSegmentSnapshot clip = clipAt(1, 4);
        clip.id = trackOfType(AssetModelType::video).segments.first().id;
        clip.sourceStart = 0;
        clip.sourceEnd = 4;
        clip.isSelected = true;
        TimelineSnapshot snapshot = snapshotOf({laneOf(QStringLiteral("Shots"), QStringLiteral("video"), {clip})});
        snapshot.pixelsPerSecond = 50;
        snapshot.projectDuration = 30;
        publish(snapshot);
        return snapshot;
    }

    void TearDown() override
    {
        FeatureFlags::UserSettings::setPlayheadSnappingEnabled(true);
        LaneTestRig::TearDown();
    }

    const TimelineSnapshot &shown() const { return content().snapshot(); }
    double pps() const { return shown().pixelsPerSecond; }
    double belowRows() const
    {
        double bottom = 0;
        for (const QRectF &frame : content().layoutPass().trackFrames())
            bottom = std::max(bottom, frame.bottom());
        return bottom;
    }
    // A clip boundary with no other boundary within 40 points on either side.
    double lonelyBoundary() const
    {
        QList<double> times;
        for (const TimelineTrackSnapshot &track : shown().tracks)
            for (const TimelineSegmentSnapshot &segment : track.segments)
                times << segment.start << segment.start + segment.duration;
        std::sort(times.begin(), times.end());
        for (qsizetype i = 1; i + 1 < times.size(); ++i)
            if ((times[i] - times[i - 1]) * pps() > 40 && (times[i + 1] - times[i]) * pps() > 40
                && content().xForTime(times[i]) < 700 && times[i] > 0)
                return times[i];
        ADD_FAILURE() << "no lonely boundary";
        return 0;
    }
    QPoint onPlayheadRow(double seconds, double dx = 0) const
    {
        return QPointF(content().xForTime(seconds) + dx, belowRows() / 2).toPoint();
    }
    // Every applied playhead time, passed on to the lanes' own editor.
    void recordPlayheadUpdates()
    {
        spy = std::make_unique<LaneEditorSpy>(content());
        spy->seeking = [this](double seconds) {
            applied.append(seconds);
            if (spy->inner())
                spy->inner()->seekTo(seconds);
        };
    }
    QImage grabbed() const { return content().grab().toImage(); }
    // An ended trim's readout fades out over 0.15 s, then hides: still shown at once, fading.
    void expectReadoutFadesOut() const
    {
        const layers::Layer::Ptr &readout = content().trimReadout().speedTrimHUDLayer();
        ASSERT_TRUE(readout);
        EXPECT_FALSE(readout->isHidden()) << "not dropped at once";
        const std::optional<layers::BasicAnimation> fade = readout->animation(QStringLiteral("opacity"));
        ASSERT_TRUE(fade) << "it fades";
        EXPECT_DOUBLE_EQ(fade->toValue, 0);
        EXPECT_DOUBLE_EQ(fade->duration, 0.15);
        EXPECT_TRUE(processEventsUntil([&] { return readout->isHidden(); }, std::chrono::seconds(1)))
            << "hidden once faded";
    }

    QList<double> applied;
    std::unique_ptr<LaneEditorSpy> spy;
};

class MagneticLaneGestureTest : public LaneGestureTest {
protected:
    const LaunchEnvironment::ScopedOverride look{magneticLook, std::nullopt};
};

} // namespace quorvel::testing
