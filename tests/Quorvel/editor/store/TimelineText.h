#pragma once

#include "shared/timeline-model/TrackRowModel.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

// Timelines written as text, so a test reads like the timeline it draws:
//   "video main: A 0-4 B 4-8 | text Titles: T 5-6 | - Track@0.5: "
// Each track is "<type or -> <name>[@zIndex]: <label> <start>-<end> ...", in list order; clips on
// an untyped track are video clips. Labels name the clips in test assertions.
struct TimelineText {
    QList<quorvel::TrackRowModel> tracks;
    QHash<QString, QUuid> ids;
    QHash<QUuid, QString> labels;

    static TimelineText parse(const QString &text);

    QUuid id(const QString &label) const { return ids.value(label); }
    QUuid trackID(const QString &name) const;
    quorvel::SegmentModel segment(const QString &label) const;
    // The tracks in list order, each "name: A 0-4 B 4-8" with clips in timeline order.
    QString render(const QList<quorvel::TrackRowModel> &tracks) const;
    QString render() const { return render(tracks); }
    QStringList labelsOf(const QList<QUuid> &ids) const; // sorted
    QStringList labelsOf(const QSet<QUuid> &ids) const { return labelsOf(QList<QUuid>(ids.cbegin(), ids.cend())); }
};
