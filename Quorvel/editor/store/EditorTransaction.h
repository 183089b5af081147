#pragma once

#include "Quorvel/editor/store/EditorStoreTypes.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

// The editable copy of the store that an edit's body changes; the store commits it afterwards.
struct EditorTransaction {
    QList<TrackRowModel> tracks;
    std::optional<TimelineSelection> selection;
    qint64 draftWidth = 0;
    qint64 draftHeight = 0;
    qint64 draftFPS = 0;
    QString actionLabel;
    QList<QUuid> affectedSegmentIDs;
    QMap<QString, QString> metadata;
    // Only whether it is empty is read: a non-empty list asks the timeline to animate a reorder.
    QList<QUuid> pendingTrackAutoReorderAnimationRequests;

    // A selected storyline edge whose clips were touched is derived again from the edited tracks,
    // or cleared when its clips are gone.
    void refreshStorylineEdgeSelection(const QSet<QUuid> &affectedSegmentIDs);
};

} // namespace quorvel
