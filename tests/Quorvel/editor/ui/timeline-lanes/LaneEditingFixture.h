#pragma once

#include "tests/Quorvel/editor/ui/timeline-lanes/LaneTestRig.h"
#include "tests/Quorvel/editor/ui/timeline-lanes/LaneEditorSpy.h"

#include "Quorvel/editor/services/sound-feedback/SoundFeedbackService.h"
#include "platform/foundation/ManualClock.h"
#include "shared/config/UserSettings.h"
#include "shared/process/LoggingService.h"
#include "shared/ui-kit/AppKitTooltip.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel::testing {

// A small timeline of its own in the real store, bound to the real host, at 30 points a second:
//   Titles  (text)   a title 1–3 s, connected to the storyline clip under it
//   Main    (video)  10 s 0–10, 4 s 10–14, 4 s 15.5–19.5 (a 1.5 s gap before the last)
//   Overlay (video)  2–4 s and 20–22 s, empty between
//   Music   (audio)  0–6 s
class LaneEditingTest : public LaneTestRig {
protected:
    static constexpr double pointsPerSecond = 30;

    void SetUp() override
    {
        LaneTestRig::SetUp();
        if (HasFatalFailure())
            return;
        five = mediaAsset(saved, AssetModelType::video, QStringLiteral("five.mp4"), 5);
        model->mutateProjectInMemory([&](Project &project) { project.draft.timeline.assets.append(five); });
        title = clip(AssetModelType::text, QStringLiteral("Titles"), 1, 2);
        longClip = clip(AssetModelType::video, QStringLiteral("Main"), 0, 10);
        middleClip = clip(AssetModelType::video, QStringLiteral("Main"), 10, 4);
        lastClip = clip(AssetModelType::video, QStringLiteral("Main"), 15.5, 4);
        overlayClip = clip(AssetModelType::video, QStringLiteral("Overlay"), 2, 2);
        farOverlayClip = clip(AssetModelType::video, QStringLiteral("Overlay"), 20, 2);
        music = clip(AssetModelType::audio, QStringLiteral("Music"), 0, 6);
        const QList<TrackRowModel> tracks = {
            TrackRowModel::make(QUuid::createUuid(), AssetModelType::text, QStringLiteral("Titles"), 3, std::nullopt, {title}),
            TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("Main"), 0, std::nullopt,
                                {longClip, middleClip, lastClip}),
            TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("Overlay"), 1, std::nullopt,
                                {overlayClip, farOverlayClip}),
            TrackRowModel::make(QUuid::createUuid(), AssetModelType::audio, QStringLiteral("Music"), -1, std::nullopt, {music})};
        const TrackRowModel::LayerMetadata layers = TrackRowModel::trackLayerMetadata(tracks);
        store.loading().load(TrackRowModel::allSegmentsSorted(tracks), std::nullopt, layers.zIndexByLayer, layers.volumeByLayer, true);
        store.viewport().setZoomLevel(pointsPerSecond / store.viewport().pixelsPerSecond());
        host->refreshSnapshot();
        settle();
        ASSERT_NEAR(shown().pixelsPerSecond, pointsPerSecond, 1e-9);
        ASSERT_EQ(shown().tracks.size(), 4);
    }

    const TimelineSnapshot &shown() const { return content().snapshot(); }

    // The store's track holding a segment, and the segment as the store has it now.
    const TrackRowModel *trackHolding(const QUuid &segmentID) const
    {
        for (const TrackRowModel &track : store.tracks())
            for (const SegmentModel &segment : track.segments)
                if (segment.id == segmentID)
                    return &track;
        return nullptr;
    }
    QUuid trackIDOf(const SegmentModel &segment) const
    {
        const TrackRowModel *track = trackHolding(segment.id);
        return track ? track->id : QUuid();
    }
    std::optional<double> startOf(const QUuid &segmentID) const
    {
        const std::optional<SegmentModel> found = store.segment(segmentID);
        return found ? std::optional(found->targetStart) : std::nullopt;
    }
    // The segments of the track holding a segment.
    QList<SegmentModel> segmentsBeside(const QUuid &segmentID) const
    {
        const TrackRowModel *track = trackHolding(segmentID);
        return track ? track->segments : QList<SegmentModel>{};
    }
    QRectF row(const QUuid &trackID) const { return content().layoutPass().trackFrames().value(trackID); }
    QPointF at(double seconds, const QUuid &trackID) const
    {
        return QPointF(content().xForTime(seconds), row(trackID).center().y());
    }

    void send(QEvent::Type type, const QPointF &point, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = {})
    {
        QMouseEvent event(type, point, content().mapToGlobal(point), button, buttons, modifiers);
        QApplication::sendEvent(&content(), &event);
    }
    void press(const QPointF &point, Qt::KeyboardModifiers modifiers = {})
    {
        send(QEvent::MouseButtonPress, point, Qt::LeftButton, Qt::LeftButton, modifiers);
    }
    // Moves in 4-point steps, as a real pointer reports them.
    void dragTo(const QPointF &from, const QPointF &to)
    {
        const int steps = std::max(1, int(std::ceil(QLineF(from, to).length() / 4)));
        for (int i = 1; i <= steps; ++i)
            send(QEvent::MouseMove, from + (to - from) * (double(i) / steps), Qt::NoButton, Qt::LeftButton);
    }
    void release(const QPointF &point) { send(QEvent::MouseButtonRelease, point, Qt::LeftButton, Qt::NoButton); }

    // Counts the moves the lanes hand to the host, which still makes them.
    void countMoves()
    {
        spy = std::make_unique<LaneEditorSpy>(content());
        spy->moving = [this](const QUuid &id, double start, const QUuid &track) {
            ++moves;
            return spy->inner()->moveSegment(id, start, track);
        };
    }

    QImage grabbed() const { return content().grab().toImage(); }

    // Time that moves only when the test says, from the real clock's present on: the seam's
    // dwell and the rows' slides run on it while it lives.
    class SteppedDragClock {
    public:
        void advance(Clock::Duration by) { m_clock->advance(by); }

    private:
        static std::shared_ptr<ManualClock> startedNow()
        {
            auto clock = std::make_shared<ManualClock>();
            clock->advance(std::chrono::steady_clock::now().time_since_epoch() - clock->now().time_since_epoch());
            return clock;
        }
        std::shared_ptr<ManualClock> m_clock = startedNow();
        ScopedSharedClock m_scoped{m_clock};
    };
    // The lanes with every slide at its end.
    QImage grabSettled(SteppedDragClock &clock) const
    {
        clock.advance(std::chrono::seconds(1));
        return grabbed();
    }

    // The lanes' log lines of one kind about one clip, from their tag on.
    static QStringList loggedLines(const QString &tag, const QUuid &segmentID)
    {
        LoggingService::drain();
        QFile file(LoggingService::logFilePath());
        QStringList lines;
        const QString id = segmentID.toString(QUuid::WithoutBraces).toUpper();
        if (file.open(QIODevice::ReadOnly))
            for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
                if (line.contains(tag) && line.contains(id))
                    lines.append(line.mid(line.indexOf(tag)));
        return lines;
    }

    AssetModel five;
    SegmentModel title, longClip, middleClip, lastClip, overlayClip, farOverlayClip, music;
    int moves = 0;
    std::unique_ptr<LaneEditorSpy> spy;
};

class ClassicLaneEditingTest : public LaneEditingTest {
protected:
    const LaunchEnvironment::ScopedOverride look{classicLook, std::nullopt};
};

class MagneticLaneEditingTest : public LaneEditingTest {
protected:
    const LaunchEnvironment::ScopedOverride look{magneticLook, std::nullopt};
};

// Sends a drag of assets to the lanes as the window system would.
class AssetDropSender {
public:
    AssetDropSender(QWidget &target, const AssetDragPayload &payload) : m_target(target) { payload.writeTo(m_mime); }
    Qt::DropAction moveTo(const QPointF &point)
    {
        QDragMoveEvent event(point.toPoint(), Qt::CopyAction, &m_mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&m_target, &event);
        return event.isAccepted() ? event.dropAction() : Qt::IgnoreAction;
    }
    Qt::DropAction enter(const QPointF &point)
    {
        QDragEnterEvent event(point.toPoint(), Qt::CopyAction, &m_mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&m_target, &event);
        return moveTo(point);
    }
    bool drop(const QPointF &point)
    {
        QDropEvent event(point, Qt::CopyAction, &m_mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&m_target, &event);
        return event.isAccepted();
    }

private:
    QWidget &m_target;
    QMimeData m_mime;
};

} // namespace quorvel::testing
