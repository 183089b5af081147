#pragma once

// The long timeline of the timeline benchmarks, and the event loop's turns they run after each step.

#include "shared/timeline-model/TrackRowModel.h"

#include <QCoreApplication>

#include <optional>
#include <utility>

namespace quorvel::bench {

constexpr int timelineTrackCount = 20;
constexpr double timelineClipPitch = 2.5; // seconds from one clip's start to the next

// 20 tracks of every kind in turn, each of `clipsPerTrack` two-second clips, a dissolve on every
// tenth; with `window` set, only the clips meeting that time range.
inline QList<TrackRowModel> timelineTracks(int clipsPerTrack, std::optional<std::pair<double, double>> window = std::nullopt)
{
    static const QList<AssetModelType> kinds{AssetModelType::video, AssetModelType::audio, AssetModelType::text,
                                             AssetModelType::image, AssetModelType::sticker};
    QList<TrackRowModel> tracks;
    for (int t = 0; t < timelineTrackCount; ++t) {
        const AssetModelType type = kinds[t % kinds.size()];
        const QString name = t == 0 ? QStringLiteral("main") : QStringLiteral("Track %1").arg(t);
        QList<SegmentModel> segments;
        for (int c = 0; c < clipsPerTrack; ++c) {
            const double start = c * timelineClipPitch;
            if (window && (start + 2 < window->first || start > window->second))
                continue;
            SegmentModel fields;
            fields.id = QUuid::createUuid();
            fields.type = type;
            fields.trackName = name;
            fields.targetStart = start;
            fields.duration = 2;
            fields.sourceEnd = 2;
            if (type == AssetModelType::text)
                fields.text = QStringLiteral("Title %1").arg(c);
            if (c % 10 == 0)
                fields.transition = SegmentTransitionModel{QStringLiteral("cross-dissolve"), 0.5};
            segments.append(SegmentModel::make(fields));
        }
        tracks.append(TrackRowModel::make(QUuid::createUuid(), type, name, -t, std::nullopt, segments));
    }
    return tracks;
}

// Two turns of the event loop over what is posted: the first delivers every event posted before
// it began, the second what those posted in turn (the lanes' layout request after their apply).
// All of them, as the loop does: Qt frees the places of delivered events in the thread's queue
// only when a delivery takes every receiver and type, so delivering one receiver's or one type's
// events leaves a queue that grows with the run and slows every later delivery.
inline void runEventLoopTurns()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
}

} // namespace quorvel::bench
